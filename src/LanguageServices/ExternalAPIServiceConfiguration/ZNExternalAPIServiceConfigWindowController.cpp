/*
 * Builds the settings dialog for outside services, with the provider choices above a box of key
 * settings for each of three services. A translation or speech choice is stored as soon as the
 * user makes it, while keys still being typed are stored when the dialog closes. The constructor
 * fills the lists, selects the stored choices and then connects the signals. Both the Done button
 * and a rejected dialog end in closeSheet, and a dialog opened through beginSheet deletes itself
 * afterwards.
 */
#include "LanguageServices/ExternalAPIServiceConfiguration/ZNExternalAPIServiceConfigWindowController.h"

#include "Common/ServiceProviders/ZNApplicationFeature.h"
#include "Common/ZNDefaultsKeys.h"
#include "LanguageServices/ExternalAPIServiceConfiguration/ZNGoogleCloudAPIConfigViewController.h"
#include "LanguageServices/ExternalAPIServiceConfiguration/ZNVeritoneAPIConfigViewController.h"
#include "LanguageServices/ExternalAPIServiceConfiguration/ZNXL8SkrollAPIConfigViewController.h"
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneTTSService.h"
#include "Platform/UserDefaults.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace zn {
namespace {

QGroupBox* holder(const QString& title, QWidget* pane, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 4, 4, 4);
    // Adding the pane to the layout makes the box its parent, in place of the dialog it was
    // created with. The box belongs to the dialog, so the pane still lives as long as the dialog's
    // pointer to it.
    layout->addWidget(pane);
    return box;
}

} // namespace

ZNExternalAPIServiceConfigWindowController::ZNExternalAPIServiceConfigWindowController(ZNApplicationFeature& features,
                                                                                       UserDefaults& defaults,
                                                                                       Document* document,
                                                                                       QWidget* sheetOwner)
    : QDialog(sheetOwner, sheetOwner ? Qt::Sheet : Qt::Dialog), m_features(features), m_defaults(defaults),
      m_sheetOwner(sheetOwner)
{
    setObjectName(QStringLiteral("ZNExternalAPIServiceConfigWindowController"));
    setWindowTitle(tr("Outside Services"));
    // With an owner only that window is blocked; without one the whole application is.
    setWindowModality(sheetOwner ? Qt::WindowModal : Qt::ApplicationModal);

    auto* layout = new QVBoxLayout(this);
    auto* choices = new QFormLayout;
    m_translation = new QComboBox(this);
    m_translation->setObjectName(QStringLiteral("translationServiceProvider"));
    // The position in this list is the number that gets stored, so the order of the entries
    // carries meaning.
    m_translation->addItems(possibleTranslationServiceProviders());
    m_recognition = new QComboBox(this);
    m_recognition->setObjectName(QStringLiteral("voiceRecognitionServiceProvider"));
    m_recognition->addItems(possibleVoiceRecognitionServiceProviders());
    m_tts = new QComboBox(this);
    m_tts->setObjectName(QStringLiteral("ttsServiceProvider"));
    m_tts->addItems(possibleTextToSpeechServiceProviders());
    choices->addRow(tr("Translation:"), m_translation);
    choices->addRow(tr("Voice Recognition:"), m_recognition);
    choices->addRow(tr("Text to Speech:"), m_tts);
    layout->addLayout(choices);

    m_google = new ZNGoogleCloudAPIConfigViewController(features, this);
    m_xl8 = new ZNXL8SkrollAPIConfigViewController(features, defaults, this);
    layout->addWidget(holder(tr("Google Cloud"), m_google, this));
    layout->addWidget(holder(tr("XL8"), m_xl8, this));
    // The function given to the speech service copies this pointer and asks for the key when
    // called, so a key changed in the pane can reach the service without making it again. The
    // features must outlive the service.
    ZNApplicationFeature* keys = &features;
    m_veritone = new ZNVeritoneAPIConfigViewController(
        features, defaults, document,
        std::make_shared<ZNVeritoneTTSService>(defaults, [keys] { return keys->veritoneDecryptedAPIKey(); }), this);
    layout->addWidget(holder(tr("Veritone"), m_veritone, this));

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* done = buttons->addButton(tr("Done"), QDialogButtonBox::AcceptRole);
    done->setObjectName(QStringLiteral("closeSheet"));
    connect(done, &QPushButton::clicked, this, &ZNExternalAPIServiceConfigWindowController::closeSheet);
    layout->addWidget(buttons);

    syncSelectedServices();
    // QComboBox emits activated for the user's own picks and not for setCurrentIndex, so showing
    // the stored choices does not write them back or switch Google on.
    connect(m_translation, &QComboBox::activated, this,
            &ZNExternalAPIServiceConfigWindowController::selectedTranslationServiceDidChange);
    connect(m_tts, &QComboBox::activated, this,
            &ZNExternalAPIServiceConfigWindowController::selectedTTSServiceDidChange);
}

ZNExternalAPIServiceConfigWindowController* ZNExternalAPIServiceConfigWindowController::beginSheet(QWidget* sheetOwner,
                                                                                                   Document* document)
{
    if (sheetOwner) {
        // A sheet already open on this window is brought forward instead of opening a second one.
        // It keeps the document it was made with, and the one passed now is not used. Sheets of
        // nested windows are not matched, as only direct children are searched.
        if (auto* open = sheetOwner->findChild<ZNExternalAPIServiceConfigWindowController*>(
                QString(), Qt::FindDirectChildrenOnly)) {
            open->raise();
            open->activateWindow();
            return open;
        }
    }
    auto* sheet = new ZNExternalAPIServiceConfigWindowController(ZNApplicationFeature::sharedInstance(),
                                                                 UserDefaults::standard(), document, sheetOwner);
    // The signal comes while the dialog's own code is still running, so deletion waits for the
    // event loop. The returned pointer must not be used after the dialog has closed.
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    // Returns at once instead of waiting for the user, as exec would.
    sheet->show();
    return sheet;
}

QStringList ZNExternalAPIServiceConfigWindowController::possibleTranslationServiceProviders()
{
    return ZNApplicationFeature::possibleTranslationServiceProviders();
}

QStringList ZNExternalAPIServiceConfigWindowController::possibleVoiceRecognitionServiceProviders()
{
    return {QStringLiteral("N/A")};
}

QStringList ZNExternalAPIServiceConfigWindowController::possibleTextToSpeechServiceProviders()
{
    return ZNApplicationFeature::possibleTextToSpeechServiceProviders();
}

uint ZNExternalAPIServiceConfigWindowController::indexOfSelectedTranslationServiceProvider() const
{
    // A combo box with nothing selected reports -1, which as a uint would become a huge index; it
    // is read as 0 instead.
    return uint(std::max(0, m_translation->currentIndex()));
}

uint ZNExternalAPIServiceConfigWindowController::indexOfSelectedTTSServiceProvider() const
{
    return uint(std::max(0, m_tts->currentIndex()));
}

void ZNExternalAPIServiceConfigWindowController::syncSelectedServices()
{
    m_translation->setCurrentIndex(int(m_features.indexOfSelectedTranslationServiceProvider()));
    m_tts->setCurrentIndex(int(m_features.indexOfSelectedTTSServiceProvider()));
}

void ZNExternalAPIServiceConfigWindowController::selectedTranslationServiceDidChange(int index)
{
    m_features.setIndexOfSelectedTranslationServiceProvider(uint(std::max(0, index)));
    // Nothing else switches Google translation on: choosing it here is the user's switch.
    if (m_features.indexOfSelectedTranslationServiceProvider() == 1)
        m_defaults.setBool(kZNUseGoogleTranslationKey, true);
}

void ZNExternalAPIServiceConfigWindowController::selectedTTSServiceDidChange(int index)
{
    // Stored at once, with a negative index taken as 0.
    m_features.setIndexOfSelectedTTSServiceProvider(uint(std::max(0, index)));
}

void ZNExternalAPIServiceConfigWindowController::closeSheet()
{
    // Keys typed without confirming their field are kept too.
    m_google->syncAPIKeys();
    m_xl8->apiKeyDidChange();
    m_veritone->apiKeyDidChange();
    // Comes after the panes have stored their keys, because it emits finished and listeners may
    // read them. The result is 1 however the dialog was closed, so it cannot tell Done from
    // Escape.
    QDialog::done(1);
}

void ZNExternalAPIServiceConfigWindowController::reject()
{
    // Qt calls reject for Escape and for the window's close button, so these keep the keys as Done
    // does. Calling the base version instead would drop what is still being typed.
    closeSheet();
}

} // namespace zn
