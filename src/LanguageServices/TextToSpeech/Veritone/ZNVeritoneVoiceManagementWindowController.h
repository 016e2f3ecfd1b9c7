#pragma once

#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneVoice.h"
#include "Platform/ObjectGraph/ObjectId.h"

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QJsonObject>
#include <QPointer>

#include <deque>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace zn {

class Document;
class UserDefaults;
class ZNVeritoneTTSService;

// One row of the character list: a character and its voice in the selected language.
struct ZNVeritoneCharacterVoice {
    ObjectId character;
    QString name;
    std::shared_ptr<ZNVeritoneVoice> voice;
    QString description() const { return QStringLiteral("%1: %2").arg(name, voice ? voice->title : QString()); }
};

// The sheet in which each character gets a synthesis voice per project language. Every change is
// written at once into the project's voice configuration. Voices are fetched per language and kept
// while the sheet is open; until a language's voices came, its voice controls stay disabled.
class ZNVeritoneVoiceManagementWindowController final : public QDialog {
    Q_OBJECT
public:
    ZNVeritoneVoiceManagementWindowController(std::shared_ptr<ZNVeritoneTTSService> service, Document& document,
                                              UserDefaults& defaults, QWidget* sheetOwner);
    ~ZNVeritoneVoiceManagementWindowController() override;

    // Codes of the project's languages in the order shown.
    QStringList projectLanauges() const { return m_languageCodes; }
    QString selectedLanguageCode() const;
    void selectLanguage(int index);
    bool voiceReady() const { return m_voiceReady; }
    bool isLoadingVoices() const { return m_loadingVoices; }
    const std::vector<ZNVeritoneCharacterVoice>& characterVoices() const { return m_characterVoices; }
    const std::vector<std::shared_ptr<ZNVeritoneVoice>>& voicesInSelectedLanguage() const
    {
        return m_voicesInSelectedLanguage;
    }
    const QJsonObject& languageCharacterVoiceConfigurations() const { return m_configurations; }

    void refreshVoices();
    void forceRefreshVoices();
    // Opens the voice list for the row's character.
    void selectVoice(int row);
    // The voice at the row of the (filtered) voice list becomes the editing character's.
    void chooseVoice(int voiceRow);
    void removeVoice(int row);
    void doneDidClick() { done(1); }

    QTableWidget* characterVoiceTableView() const { return m_characterTable; }
    QListWidget* voiceSelectionTableView() const { return m_voiceList; }
    QLineEdit* voiceSearchField() const { return m_search; }
    QWidget* voiceSelectionPopover() const { return m_popover; }
    QLabel* progressMessage() const { return m_message; }

private:
    void reloadVoices();
    void reloadCharacterVoice();
    std::shared_ptr<ZNVeritoneVoice> voiceForCharacter(const QString& name) const;
    void syncLanguageCharacterVoices();
    void showProgressWithMessage(const QString& message);
    void hideProgress();
    void refreshVoiceList();
    void askForSomePictures();
    void showPictureOf(const std::shared_ptr<ZNVeritoneVoice>& voice);
    void refreshControls();

    std::shared_ptr<ZNVeritoneTTSService> m_service;
    QPointer<Document> m_document;
    UserDefaults& m_defaults;
    QStringList m_languageCodes;
    int m_selectedLanguage = -1;
    QHash<QString, std::vector<std::shared_ptr<ZNVeritoneVoice>>> m_languageVoices; // fetched, by code
    std::vector<std::shared_ptr<ZNVeritoneVoice>> m_voicesInSelectedLanguage;
    std::vector<std::shared_ptr<ZNVeritoneVoice>> m_arrangedVoices; // as the filter shows them
    std::vector<ZNVeritoneCharacterVoice> m_characterVoices;
    std::deque<std::weak_ptr<ZNVeritoneVoice>> m_picturesToAsk;
    int m_editingRow = -1;
    QJsonObject m_configurations;
    bool m_voiceReady = false;
    bool m_loadingVoices = false;
    QString m_whyNoVoices;
    int m_fetches = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    QListWidget* m_languages = nullptr;
    QTableWidget* m_characterTable = nullptr;
    QWidget* m_popover = nullptr;
    QLineEdit* m_search = nullptr;
    QListWidget* m_voiceList = nullptr;
    QIcon m_noPicture;
    QProgressBar* m_progress = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_refresh = nullptr;
};

} // namespace zn
