#pragma once

#include <QWidget>

class QLineEdit;

namespace zn {

class ZNApplicationFeature;

// The Google Cloud keys: translation and speech recognition.
class ZNGoogleCloudAPIConfigViewController final : public QWidget {
    Q_OBJECT
public:
    ZNGoogleCloudAPIConfigViewController(ZNApplicationFeature& features, QWidget* parent = nullptr);

    QLineEdit* googleTranslationAPIKey() const { return m_translationKey; }
    QLineEdit* googleSpeechAPIKey() const { return m_speechKey; }

    void loadAPIKeys();
    // Stores both fields' texts, the translation key first.
    void syncAPIKeys();

private:
    ZNApplicationFeature& m_features;
    QLineEdit* m_translationKey = nullptr;
    QLineEdit* m_speechKey = nullptr;
};

} // namespace zn
