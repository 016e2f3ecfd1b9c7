/*
 * Declares the sheet that gathers what a detection pass needs before it starts and hands it back
 * as one value. The media lists, the defaults and the features object come from outside and are
 * held by plain pointer or reference, so they have to outlive the sheet; the document is held
 * through a QPointer instead. Script lines are kept in m_scriptNodes, with the language choices
 * beside them in m_languageCodes. The answer leaves through the completion or cancel callback,
 * which the owner sets before opening the sheet.
 */
#pragma once

#include "Common/Language/ZNLanguageTemplate.h"
#include "GenericImport/Readers/ZNOfficeTables.h"
#include "GenericImport/Sheet/ZNAutoDetectionCSVScriptImportWindowController.h"
#include "GenericImport/Sheet/ZNMultipleTableDataSelectWindowController.h"
#include "Models/ZNAutoDetectionImportScriptNode.h"

#include <QDialog>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace zn {

class Document;
class UserDefaults;
class ZNApplicationFeature;
class ZNMediaFile;
class ZNMediaImportController;

// The project's media files and the audio tracks of one, as the project settings list them.
class ZNAutoDetectionMediaLists {
public:
    virtual ~ZNAutoDetectionMediaLists() = default;
    virtual std::vector<ZNMediaFile*> allMediaFiles() const = 0;
    virtual QStringList audioTrackNamesOfMediaFile(const ZNMediaFile* file) const = 0;
};

// What the start sheet hands to the assistant.
struct ZNAutoDetectionAssetSelection {
    // A plain pointer that the struct does not delete, null until one is filled in. The assistant
    // window passes it on to its controller as it stands.
    ZNMediaFile* mediaFile = nullptr;
    std::vector<ZNAutoDetectionImportScriptNode> scriptNodes;
    // The assistant window turns this into an engine constant: true becomes kEngineCloud, false
    // becomes kEngineLocal.
    bool useCloudRecognition = false;
    bool shouldPerformVoiceRecognition = true;
    // "auto_sync_lan_code" and "auto_sync_can_merge_diff_char_lines".
    QVariantMap options;
};

// The first step of a detection pass: the media file, the script (read here from a text,
// delimited-text, Word or Excel file), its language and the recogniser. A window-modal sheet
// on the assistant; its owner sets the callbacks and closes it from them.
class ZNAutoDetectionImportAssetSelectWindowController final : public QDialog {
    Q_OBJECT
public:
    ZNAutoDetectionImportAssetSelectWindowController(Document* document, ZNAutoDetectionMediaLists* mediaLists,
                                                     UserDefaults& defaults, ZNApplicationFeature& features,
                                                     QWidget* parent = nullptr);
    // Declared here and defined elsewhere because m_mediaImport is a unique_ptr to a class that is
    // only forward declared; destroying it needs the complete type.
    ~ZNAutoDetectionImportAssetSelectWindowController() override;

    // The window's handler hides the sheet and calls deleteLater on it from inside this call, so
    // the sheet object lives on until control is back in the event loop.
    std::function<void(const ZNAutoDetectionAssetSelection& selection)> completion;
    std::function<void()> cancel;
    // What opens the outside-services settings; none turns the button off.
    void setConfigureServices(std::function<void()> configure);
    QPushButton* servicesButton() const { return m_servicesButton; }

    const std::vector<ZNAutoDetectionImportScriptNode>& scriptNodes() const { return m_scriptNodes; }
    const std::vector<ZNLanguageTemplate>& languageCodes() const { return m_languageCodes; }
    qsizetype indexOfSelectedLanguageCode() const;
    void setIndexOfSelectedLanguageCode(qsizetype index);
    bool languageLoaded() const { return !m_languageCodes.empty(); }
    QStringList possibleVoiceRecognitionServices() const;
    qsizetype indexOfSelectedVoiceRecognitionService() const;
    void setIndexOfSelectedVoiceRecognitionService(qsizetype index);
    bool shouldPerformVoiceRecognition() const;
    bool canMergeLinesOfDifferentCharacters() const;
    bool shouldPresentImportMediaFileAlert() const { return m_shouldPresentImportMediaFileAlert; }
    bool shouldImportMediaFile() const { return m_shouldImportMediaFile; }
    // Null when there is no such sheet: the QPointer behind it clears itself when the sheet is
    // destroyed. The next accessor works the same way.
    ZNAutoDetectionCSVScriptImportWindowController* csvScriptImportWindowController() const { return m_csvSheet; }
    ZNMultipleTableDataSelectWindowController* multipleTableDataSelectWindowController() const { return m_chooser; }
    ZNMediaImportController* mediaImportController() const { return m_mediaImport.get(); }
    QLabel* scriptStatusLabel() const { return m_scriptStatusLabel; }
    QPushButton* processButton() const { return m_processButton; }

    void didClickTextImport();
    void didClickImportMSOffice();
    void configureExternalVoiceRecognitionServices();
    void didTapChoose();
    void didTapCancel();

    // The sheet became the key window: the missing-media alert, then the media import.
    void windowDidShow();
    void showImportMediaController();
    void importTextFileFromURL(const QString& path);
    void startImportMSOfficeFromURL(const QString& path);
    // The refiner is shared, so it can stay alive after the caller has let go of its own
    // reference.
    void startImportDataFromMSOfficeFileAt(const QString& path, const ZNFlatTable& table,
                                           std::shared_ptr<const ZNRawDataRefiner> refiner);
    void updateLanguageComboBox(const QStringList& codes);
    void reloadMediaLists();

protected:
    // QDialog routes Escape and the window's close button here, and its own version would just
    // hide the dialog. Going through didTapCancel makes those ways out the same as the cancel
    // button.
    void reject() override { didTapCancel(); }
    bool event(QEvent* event) override;

private:
    void updateStatus();
    void beginImportGenericTextWithURL(const QString& path);
    void beginImportCSVTextWithURL(const QString& path, QChar delimiter);
    void prepareScriptNodesInSelectedLanguage();
    void showAlertMessage(const QString& title, const QString& message);
    void loadLastSelectedVoiceRecognitionServiceFromUserDefaults();
    void saveLastSelectedVoiceRecognitionServiceToUserDefaults();
    void reloadRecognisers();
    ZNMediaFile* selectedMediaFile() const;

    QPointer<Document> m_document;
    ZNAutoDetectionMediaLists* m_mediaLists;
    UserDefaults& m_defaults;
    ZNApplicationFeature& m_features;
    std::vector<ZNAutoDetectionImportScriptNode> m_scriptNodes;
    std::vector<ZNLanguageTemplate> m_languageCodes;
    std::vector<ZNMediaFile*> m_mediaFiles;
    bool m_shouldPresentImportMediaFileAlert = true;
    bool m_shouldImportMediaFile = false;
    QPointer<ZNAutoDetectionCSVScriptImportWindowController> m_csvSheet;
    QPointer<ZNMultipleTableDataSelectWindowController> m_chooser;
    std::unique_ptr<ZNMediaImportController> m_mediaImport;
    // A shared_ptr to void remembers the deleter of the type it was created with, so the cleanup
    // runs when the last reference goes, without this header naming that type.
    std::shared_ptr<void> m_temporaryFolder; // the table of an office file, while it is read

    // The widget pointers from here on have no initial value, so the constructor has to set each
    // one before any method reads it.
    QComboBox* m_assetTrackPopUpButton;
    QComboBox* m_waveFormTrackPopUpButton;
    QLabel* m_scriptStatusLabel;
    QComboBox* m_languagePopUpButton;
    QComboBox* m_enginePopupButton;
    QPushButton* m_servicesButton;
    std::function<void()> m_configureServices;
    QCheckBox* m_performVoiceRecognitionCheckBox;
    QCheckBox* m_mergeCheckBox;
    QPushButton* m_processButton;
    QPushButton* m_cancelButton;
};

} // namespace zn
