#pragma once

#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneProject.h"

#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zn {

class Document;
class UserDefaults;
class ZNApplicationFeature;
class ZNVeritoneTTSService;

// The Veritone key, the voice project of the open project, whether and which clips the synthesis
// run converts, and the way to the voice and clip sheets.
class ZNVeritoneAPIConfigViewController final : public QWidget {
    Q_OBJECT
public:
    ZNVeritoneAPIConfigViewController(ZNApplicationFeature& features, UserDefaults& defaults, Document* document,
                                      std::shared_ptr<ZNVeritoneTTSService> service, QWidget* sheetOwner);
    ~ZNVeritoneAPIConfigViewController() override;

    QLineEdit* textFieldForAPIKey() const { return m_key; }
    QComboBox* projectChoice() const { return m_projects; }
    const std::vector<ZNVeritoneProject>& veritoneProjectList() const { return m_projectList; }
    const QJsonObject& configurations() const { return m_configurations; }
    bool isLoadingProjects() const { return m_loading; }
    // 0: only new clips are converted, 1: all.
    int indexOfSelectedConvertAudioOption() const;
    const std::shared_ptr<ZNVeritoneTTSService>& veritoneService() const { return m_service; }

    void apiKeyDidChange();
    void reloadProjects();
    void selectedProjectDidChange(int index);
    void convertOptionDidChange(int index);
    void showVoiceManagementWindow();
    void showClipManagementWindow();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    ZNApplicationFeature& m_features;
    UserDefaults& m_defaults;
    QPointer<Document> m_document;
    std::shared_ptr<ZNVeritoneTTSService> m_service;
    QPointer<QWidget> m_sheetOwner;
    QJsonObject m_configurations;
    std::vector<ZNVeritoneProject> m_projectList;
    bool m_loading = false;
    int m_fetches = 0; // an answer to an older fetch is dropped
    QLineEdit* m_key = nullptr;
    QComboBox* m_projects = nullptr;
    QLabel* m_loadingLabel = nullptr;
    QCheckBox* m_convert = nullptr;
    QComboBox* m_convertOption = nullptr;
    QPushButton* m_voices = nullptr;
    QPushButton* m_clips = nullptr;
};

} // namespace zn
