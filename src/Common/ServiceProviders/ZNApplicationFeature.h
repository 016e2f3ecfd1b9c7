#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

namespace zn {

class SecretStore;
class UserDefaults;

inline constexpr const char* kTTSChangedNotification = "TTSChanged";

// The outside language services the user chose and the API keys for them. Keys are kept in a
// secret store, held in memory, and never written to the log. Keys that earlier versions sealed
// into the user defaults under the pass phrase setting are still read, and move into the secret
// store as they are read.
class ZNApplicationFeature {
public:
    // The user default holding the pass phrase that sealed keys in the user defaults, and that
    // seals them in the secrets file where the system has no secret store.
    static const QString kPassPhraseKey;

    // Made on first use (once, from any thread) on the standard user defaults and the system's
    // secret store (in test mode, one in memory).
    static ZNApplicationFeature& sharedInstance();
    // Loads the stored keys.
    ZNApplicationFeature(UserDefaults& defaults, SecretStore& secrets);

    QString googleCloudSpeechAPIKey() const;
    QString googleCloudTranslationAPIKey() const;
    bool usingSameKeyforAllGoogleCloudServices() const;
    bool googleCloudSpeechEnabled() const;
    bool googleCloudTranslationEnabled() const;
    bool canUseGoogleCloudSpeech() const;
    bool canUseGoogleCloudTranslation() const;
    bool canUseXL8SkrollTranslation() const;

    // Reads the four stored keys; a key that is absent or cannot be read reads empty.
    void loadExternalServiceAPIKeys();
    // Store keys in the secret store (an empty key removes the stored one) and keep them in memory.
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
    QString loadKey(const QString& name, const char* label) const;
    // A key sealed into the user defaults by an earlier version, moved into the secret store.
    QString migrateKey(const QString& name, const char* label) const;
    // Stores one key (or removes it when empty); logs only that it changed.
    void storeKey(const QString& name, const QString& key, const char* label) const;

    UserDefaults& m_defaults;
    SecretStore& m_secrets;
    mutable std::mutex m_mutex; // guards the four keys: service clients read them off the main thread
    QString m_googleCloudTranslationDecryptedAPIKey;
    QString m_googleCloudSpeechDecryptedAPIKey;
    QString m_skrollDecryptedAPIKey;
    QString m_veritoneDecryptedAPIKey;
};

} // namespace zn
