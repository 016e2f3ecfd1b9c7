/*
 * Lets the user enter the Veritone key, pick a voice project for the open document, set how clips
 * are converted and open the voice and clip sheets. Project names come from the service through a
 * callback: reloadProjects starts a fetch, and its answer fills m_projectList and the combo box in
 * the same order, so a row number is also an index into the list. The choice goes to the
 * document's voice configuration, while the key goes to the feature store and the conversion
 * settings to the user defaults. Without a document, the project box and the voices button are
 * disabled.
 */
#include "LanguageServices/ExternalAPIServiceConfiguration/ZNVeritoneAPIConfigViewController.h"

#include "Common/ServiceProviders/ZNApplicationFeature.h"
#include "Document/Document.h"
#include "LanguageServices/LanguageServicesLog.h"
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneClipManagementWindowController.h"
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneTTSService.h"
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneVoiceManagementWindowController.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace zn {

ZNVeritoneAPIConfigViewController::ZNVeritoneAPIConfigViewController(ZNApplicationFeature& features,
                                                                     UserDefaults& defaults, Document* document,
                                                                     std::shared_ptr<ZNVeritoneTTSService> service,
                                                                     QWidget* sheetOwner)
    : QWidget(sheetOwner), m_features(features), m_defaults(defaults), m_document(document),
      m_service(std::move(service)), m_sheetOwner(sheetOwner)
{
    setObjectName(QStringLiteral("veritoneConfigView"));
    // Without a document m_configurations stays empty, and the project lookup then falls back to
    // its default.
    if (m_document)
        m_configurations = ZNVeritoneProject::loadVeritoneConfigurationFileFor(*m_document, m_defaults);
    // Runs before the first fetch at the end of the constructor, so the service has been given the
    // document, or null, when it is asked for projects.
    m_service->setZnDocument(m_document);

    auto* layout = new QFormLayout(this);
    m_key = new QLineEdit(this);
    m_key->setObjectName(QStringLiteral("veritoneAPIKey"));
    m_key->setEchoMode(QLineEdit::Password);
    m_key->setText(m_features.veritoneDecryptedAPIKey());
    connect(m_key, &QLineEdit::editingFinished, this, &ZNVeritoneAPIConfigViewController::apiKeyDidChange);
    layout->addRow(tr("API Key:"), m_key);

    auto* projectRow = new QHBoxLayout;
    m_projects = new QComboBox(this);
    m_projects->setObjectName(QStringLiteral("veritoneProject"));
    m_projects->setEnabled(m_document != nullptr);
    // The activated signal is emitted only for a choice by the user, so the setCurrentIndex call
    // made after a fetch does not write the project back to the document.
    connect(m_projects, &QComboBox::activated, this, &ZNVeritoneAPIConfigViewController::selectedProjectDidChange);
    auto* reload = new QPushButton(tr("Reload"), this);
    reload->setObjectName(QStringLiteral("reloadProjects"));
    connect(reload, &QPushButton::clicked, this, &ZNVeritoneAPIConfigViewController::reloadProjects);
    m_loadingLabel = new QLabel(tr("Loading projects..."), this);
    m_loadingLabel->setVisible(false);
    projectRow->addWidget(m_projects, 1);
    projectRow->addWidget(reload);
    projectRow->addWidget(m_loadingLabel);
    layout->addRow(tr("Voice Project:"), projectRow);

    m_convert = new QCheckBox(tr("Convert clips to audio after synthesis"), this);
    m_convert->setObjectName(QStringLiteral("zn_veritone_convert_audio"));
    // Set before the signal is connected, so showing the stored value does not write it again.
    m_convert->setChecked(m_defaults.boolForKey(QLatin1String(kZNVeritoneConvertAudioKey)));
    connect(m_convert, &QCheckBox::toggled, this,
            [this](bool on) { m_defaults.setBool(QLatin1String(kZNVeritoneConvertAudioKey), on); });
    layout->addRow(QString(), m_convert);
    m_convertOption = new QComboBox(this);
    m_convertOption->setObjectName(QStringLiteral("veritoneConvertOption"));
    m_convertOption->addItems({tr("New clips only"), tr("All clips")});
    // Only the exact value "all" selects row 1; a missing or different value shows as new clips
    // only.
    m_convertOption->setCurrentIndex(
        m_defaults.stringForKey(QLatin1String(kZNVeritoneConvertOptionKey)) == QLatin1String("all") ? 1 : 0);
    connect(m_convertOption, &QComboBox::activated, this, &ZNVeritoneAPIConfigViewController::convertOptionDidChange);
    layout->addRow(tr("Convert:"), m_convertOption);

    auto* windows = new QHBoxLayout;
    m_voices = new QPushButton(tr("Voices…"), this);
    m_voices->setObjectName(QStringLiteral("showVoiceManagementWindow"));
    m_voices->setEnabled(m_document != nullptr);
    connect(m_voices, &QPushButton::clicked, this, &ZNVeritoneAPIConfigViewController::showVoiceManagementWindow);
    m_clips = new QPushButton(tr("Clips…"), this);
    m_clips->setObjectName(QStringLiteral("showClipManagementWindow"));
    connect(m_clips, &QPushButton::clicked, this, &ZNVeritoneAPIConfigViewController::showClipManagementWindow);
    windows->addWidget(m_voices);
    windows->addWidget(m_clips);
    windows->addStretch(1);
    layout->addRow(QString(), windows);

    reloadProjects();
}

ZNVeritoneAPIConfigViewController::~ZNVeritoneAPIConfigViewController() = default;

int ZNVeritoneAPIConfigViewController::indexOfSelectedConvertAudioOption() const
{
    return m_convertOption->currentIndex();
}

// Leaving the field without a change can also end up here, so the comparison avoids a needless
// store and fetch. A changed key is stored before the projects are asked for again.
void ZNVeritoneAPIConfigViewController::apiKeyDidChange()
{
    if (m_key->text() == m_features.veritoneDecryptedAPIKey())
        return;
    m_features.updateVeritoneAPIKey(m_key->text());
    reloadProjects();
}

void ZNVeritoneAPIConfigViewController::reloadProjects()
{
    m_loading = true;
    m_loadingLabel->setVisible(true);
    // Numbers this fetch so that only the latest answer counts. If Reload is pressed while fetch 1
    // is running, m_fetches becomes 2 and the answer to 1 is dropped, even if it arrives last; the
    // loading state stays until answer 2.
    const int fetch = ++m_fetches;
    QPointer<ZNVeritoneAPIConfigViewController> self(this);
    m_service->fetchAllProjects(
        [self, fetch](bool success, std::vector<ZNVeritoneProject> projects, const ZNError& error) {
            // The view can be destroyed before the answer comes; the QPointer is then null and
            // must be tested before m_fetches is read.
            if (!self || fetch != self->m_fetches)
                return;
            if (!success) {
                qCWarning(lcLanguageServices).noquote() << "The voice projects could not be fetched:" << error.message;
                // After a failure the list holds only the placeholder, so the box still has a row
                // to show. The stored project_id is untouched.
                projects = {ZNVeritoneProject::notSelectedPlaceholder()};
            }
            self->m_projectList = std::move(projects);
            const QString chosen =
                self->m_configurations.value(QLatin1String("project_id")).toString(QStringLiteral("N/A"));
            // Row 0 is kept when no uid matches, for example because the stored project is not in
            // the fetched list. Only the display falls back; the configuration keeps its value.
            int selected = 0;
            for (std::size_t i = 0; i < self->m_projectList.size(); ++i) {
                if (self->m_projectList[i].uid == chosen) {
                    selected = int(i);
                    break;
                }
            }
            self->m_projects->clear();
            for (const ZNVeritoneProject& project : self->m_projectList)
                self->m_projects->addItem(project.name);
            self->m_projects->setCurrentIndex(selected);
            self->m_loading = false;
            self->m_loadingLabel->setVisible(false);
        });
}

void ZNVeritoneAPIConfigViewController::selectedProjectDidChange(int index)
{
    // The document is held by a QPointer and may be gone by now. The index is checked against the
    // list, and the negative test has to come before the cast to an unsigned type.
    if (index < 0 || std::size_t(index) >= m_projectList.size() || !m_document)
        return;
    const QString uid = m_projectList[std::size_t(index)].uid;
    // The file may have changed since it was read (voices chosen meanwhile): only the project changes.
    m_configurations = ZNVeritoneProject::loadVeritoneConfigurationFileFor(*m_document, m_defaults);
    m_configurations.insert(QStringLiteral("project_id"), uid);
    ZNError error;
    if (!ZNVeritoneProject::saveLanguageCharacterVoiceConfigurations(m_configurations, *m_document, m_defaults, &error))
        qCWarning(lcLanguageServices).noquote() << error.message;
    NotificationCenter::defaultCenter().post(QStringLiteral("TTSVerify"), this, {{QStringLiteral("project_id"), uid}});
}

void ZNVeritoneAPIConfigViewController::convertOptionDidChange(int index)
{
    // Row 1 is stored as "all" and any other row as "new", the counterpart of the lookup in the
    // constructor.
    m_defaults.setString(QLatin1String(kZNVeritoneConvertOptionKey),
                         index == 1 ? QStringLiteral("all") : QStringLiteral("new"));
}

void ZNVeritoneAPIConfigViewController::showVoiceManagementWindow()
{
    if (!m_document)
        return;
    auto* sheet = new ZNVeritoneVoiceManagementWindowController(m_service, *m_document, m_defaults, m_sheetOwner);
    // The show call returns at once, so the sheet must outlive this method; it is deleted once the
    // dialog finishes.
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    sheet->show();
}

// Unlike the voice sheet, this one also opens without a document and is then handed a null
// pointer.
void ZNVeritoneAPIConfigViewController::showClipManagementWindow()
{
    auto* sheet = new ZNVeritoneClipManagementWindowController(m_service, m_document, m_sheetOwner);
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    sheet->show();
}

// Only stores the key; unlike apiKeyDidChange it starts no fetch, so hiding the view does not ask
// for the projects again.
void ZNVeritoneAPIConfigViewController::hideEvent(QHideEvent* event)
{
    // A key typed without confirming the field is kept too.
    if (m_key->text() != m_features.veritoneDecryptedAPIKey())
        m_features.updateVeritoneAPIKey(m_key->text());
    QWidget::hideEvent(event);
}

} // namespace zn
