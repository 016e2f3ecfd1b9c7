#pragma once

#include <QDialog>
#include <QPointer>

class QComboBox;
class QGroupBox;

namespace zn {

class Document;
class UserDefaults;
class ZNApplicationFeature;
class ZNGoogleCloudAPIConfigViewController;
class ZNVeritoneAPIConfigViewController;
class ZNXL8SkrollAPIConfigViewController;

// The sheet in which the user chooses the outside language services and enters their keys.
// Choices take effect at once; closing stores the keys still being typed.
class ZNExternalAPIServiceConfigWindowController final : public QDialog {
    Q_OBJECT
public:
    ZNExternalAPIServiceConfigWindowController(ZNApplicationFeature& features, UserDefaults& defaults,
                                               Document* document, QWidget* sheetOwner);

    // Shows the sheet on the window (one per window), for the project document when given.
    static ZNExternalAPIServiceConfigWindowController* beginSheet(QWidget* sheetOwner, Document* document);

    static QStringList possibleTranslationServiceProviders();
    static QStringList possibleVoiceRecognitionServiceProviders();
    static QStringList possibleTextToSpeechServiceProviders();
    uint indexOfSelectedTranslationServiceProvider() const;
    uint indexOfSelectedTTSServiceProvider() const;

    void selectedTranslationServiceDidChange(int index);
    void selectedTTSServiceDidChange(int index);
    void syncSelectedServices();
    void closeSheet();

    ZNGoogleCloudAPIConfigViewController* googleCloudConfigViewController() const { return m_google; }
    ZNXL8SkrollAPIConfigViewController* skrollCloudConfigViewController() const { return m_xl8; }
    ZNVeritoneAPIConfigViewController* veritoneConfigViewController() const { return m_veritone; }

    // Escape and the window's close button end the sheet as Done does.
    void reject() override;

private:
    ZNApplicationFeature& m_features;
    UserDefaults& m_defaults;
    QPointer<QWidget> m_sheetOwner;
    QComboBox* m_translation = nullptr;
    QComboBox* m_recognition = nullptr;
    QComboBox* m_tts = nullptr;
    ZNGoogleCloudAPIConfigViewController* m_google = nullptr;
    ZNXL8SkrollAPIConfigViewController* m_xl8 = nullptr;
    ZNVeritoneAPIConfigViewController* m_veritone = nullptr;
};

} // namespace zn
