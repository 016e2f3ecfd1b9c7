#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

namespace zn {

class UserDefaults;

inline constexpr const char* kTTSChangedNotification = "TTSChanged";

// The outside language services the user chose and the API keys for them. Keys are stored
// encrypted in the user defaults under a pass phrase that is itself a setting, held decrypted in
// memory, and never written to the log.
class ZNApplicationFeature {
public:
    // The user default holding the pass phrase that seals the stored API keys.
    static const QString kPassPhraseKey;

    // Made on first use (once, from any thread) on the standard user defaults.
    static ZNApplicationFeature& sharedInstance();
    // Loads the stored keys.
    explicit ZNApplicationFeature(UserDefaults& defaults);

    QString googleCloudSpeechAPIKey() const;
    QString googleCloudTranslationAPIKey() const;
    bool usingSameKeyforAllGoogleCloudServices() const;
    bool googleCloudSpeechEnabled() const;
    bool googleCloudTranslationEnabled() const;
    bool canUseGoogleCloudSpeech() const;
    bool canUseGoogleCloudTranslation() const;
    bool canUseXL8SkrollTranslation() const;

    // Decrypts the four stored keys; a key that is absent or does not decrypt reads empty.
    void loadExternalServiceAPIKeys();
    // Store keys (encrypted; an empty key removes the stored one) and keep them in memory.
    void updateGoogleCloundTranslationAPIKey(const QString& translationKey, const QString& speechKey);
    void updateXL8SkrollAPIKey(const QString& key);
    void updateVeritoneAPIKey(const QString& key);

    static QStringList possibleTranslationServiceProviders();
    static QStringList possibleTextToSpeechServiceProviders();
    uint indexOfSelectedTranslationServiceProvider() const;
    // An index beyond the list stores the first provider ("N/A").
    void setIndexOfSelectedTranslationServiceProvider(uint index);
    uint indexOfSelectedTTSServiceProvider() const;
    // Also announces "TTSChanged" with "tts_service" = the stored name.
    void setIndexOfSelectedTTSServiceProvider(uint index);
    bool isTTSServiceAvailable() const;

    // The keys in memory; the setters store nothing.
    QString googleCloudTranslationDecryptedAPIKey() const;
    void setGoogleCloudTranslationDecryptedAPIKey(const QString& key);
    QString googleCloudSpeechDecryptedAPIKey() const;
    void setGoogleCloudSpeechDecryptedAPIKey(const QString& key);
    QString skrollDecryptedAPIKey() const;
    void setSkrollDecryptedAPIKey(const QString& key);
    QString veritoneDecryptedAPIKey() const;
    void setVeritoneDecryptedAPIKey(const QString& key);

private:
    QString passPhrase() const;
    QString loadKey(const QString& defaultsKey, const char* label) const;
    // Encrypts and stores one key (or removes it when empty); logs only that it changed.
    void storeKey(const QString& defaultsKey, const QString& key, const char* label) const;

    UserDefaults& m_defaults;
    mutable std::mutex m_mutex; // guards the four keys: service clients read them off the main thread
    QString m_googleCloudTranslationDecryptedAPIKey;
    QString m_googleCloudSpeechDecryptedAPIKey;
    QString m_skrollDecryptedAPIKey;
    QString m_veritoneDecryptedAPIKey;
};

} // namespace zn
