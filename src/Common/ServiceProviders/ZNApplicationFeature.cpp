/*
 * Holds the API keys and the choice of translation and speech services. Keys are read from the
 * secret store at construction and kept in memory, where the getters find them under a mutex. A
 * key missing from the store is looked up in sealed form in the user defaults and moved over. The
 * update methods change memory first and the store second, so a new key works at once even if
 * storing fails. Service choices are stored as names in the user defaults and translated to list
 * positions on each access.
 */
#include "Common/ServiceProviders/ZNApplicationFeature.h"

#include "Common/CommonLog.h"
#include "Common/ZNDefaultsKeys.h"
#include "Platform/AppPaths.h"
#include "Platform/Crypto/Aes256.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Secrets/SecretStore.h"
#include "Platform/UserDefaults.h"

#include <QDebug>

namespace zn {

namespace {

// The pass phrase earlier versions built in. It stays the setting's factory value so keys they
// sealed into the user defaults still open; an installation may set its own.
const QString kFactoryPassPhrase = QStringLiteral("Qm7pVtR2xLwH9dKcN4sBj6YgF1zE8uTo3aWy_Xn");

// A name that is not in the list, an empty one included, counts as position 0, which is "N/A" in
// both provider lists.
uint indexIn(const QStringList& list, const QString& name)
{
    const qsizetype index = list.indexOf(name);
    return index < 0 ? 0 : static_cast<uint>(index);
}

// The reverse of indexIn: a position past the end gives the first name, so index 7 of a list of
// three reads as "N/A". The list must not be empty.
QString nameAt(const QStringList& list, uint index)
{
    return index < static_cast<uint>(list.size()) ? list.at(index) : list.first();
}

} // namespace

const QString ZNApplicationFeature::kPassPhraseKey = QStringLiteral("zn_service_keys_pass_phrase");

ZNApplicationFeature& ZNApplicationFeature::sharedInstance()
{
    // The store is declared before the instance that refers to it; statics are destroyed in
    // reverse order, so it outlives the instance. Setting the variable to any value, even an empty
    // one, selects the store in memory.
    static const std::unique_ptr<SecretStore> secrets = []() -> std::unique_ptr<SecretStore> {
        if (qEnvironmentVariableIsSet("ZN_TEST_MODE"))
            return std::make_unique<MemorySecretStore>();
        // Read before the constructor below has registered the factory value, so the setting may
        // still be empty here; the fallback covers that.
        const QString phrase = UserDefaults::standard().stringForKey(kPassPhraseKey);
        return SecretStore::makeSystemStore(QStringLiteral("Zarnel"),
                                            AppPaths::applicationSupport() + QStringLiteral("/service-keys"),
                                            phrase.isEmpty() ? kFactoryPassPhrase : phrase);
    }();
    static ZNApplicationFeature instance(UserDefaults::standard(), *secrets);
    return instance;
}

ZNApplicationFeature::ZNApplicationFeature(UserDefaults& defaults, SecretStore& secrets)
    : m_defaults(defaults), m_secrets(secrets)
{
    // A default registered by someone else beforehand is left in place.
    if (!m_defaults.registrationDomain().contains(kPassPhraseKey))
        m_defaults.registerDefaults({{kPassPhraseKey, kFactoryPassPhrase}});
    loadExternalServiceAPIKeys();
}

// A setting that was blanked out falls back to the factory phrase, so the result is not empty.
QString ZNApplicationFeature::passPhrase() const
{
    const QString phrase = m_defaults.stringForKey(kPassPhraseKey);
    return phrase.isEmpty() ? kFactoryPassPhrase : phrase;
}

// With one key for all services the translation key answers for speech. The separate speech key
// stays where it is and is used again once the option is off.
QString ZNApplicationFeature::googleCloudSpeechAPIKey() const
{
    return usingSameKeyforAllGoogleCloudServices() ? googleCloudTranslationDecryptedAPIKey()
                                                   : googleCloudSpeechDecryptedAPIKey();
}

QString ZNApplicationFeature::googleCloudTranslationAPIKey() const
{
    return googleCloudTranslationDecryptedAPIKey();
}

bool ZNApplicationFeature::usingSameKeyforAllGoogleCloudServices() const
{
    return m_defaults.boolForKey(kZNGoogleUseSingleKeyKey);
}

bool ZNApplicationFeature::googleCloudSpeechEnabled() const
{
    return m_defaults.boolForKey(kZNUseGoogleSpeechKey);
}

bool ZNApplicationFeature::googleCloudTranslationEnabled() const
{
    return m_defaults.boolForKey(kZNUseGoogleTranslationKey);
}

bool ZNApplicationFeature::canUseGoogleCloudSpeech() const
{
    return googleCloudSpeechEnabled() && !googleCloudSpeechAPIKey().isEmpty();
}

// The number is the position in possibleTranslationServiceProviders(), so reordering that list
// would break this test and the one for XL8. Selection, switch and a non-empty key are all needed;
// speech above does not depend on the selected provider.
bool ZNApplicationFeature::canUseGoogleCloudTranslation() const
{
    return indexOfSelectedTranslationServiceProvider() == 1 && googleCloudTranslationEnabled() &&
           !googleCloudTranslationAPIKey().isEmpty();
}

bool ZNApplicationFeature::canUseXL8SkrollTranslation() const
{
    return indexOfSelectedTranslationServiceProvider() == 2 && !skrollDecryptedAPIKey().isEmpty();
}

// There are three outcomes. A key found in the store is returned as it is. No entry leads quietly
// to the user defaults, and a failed read does the same after a warning. The first test needs both
// checks: stored says the read worked, *stored that there was an entry.
QString ZNApplicationFeature::loadKey(const QString& name, const char* label) const
{
    const Expected<std::optional<QString>> stored = m_secrets.read(name);
    if (stored && *stored)
        return **stored;
    if (!stored)
        qCWarning(lcCommon, "The %s API key could not be read from the secret store (%s)", label,
                  qPrintable(stored.error().message));
    return migrateKey(name, label);
}

// The same name is used in the user defaults and in the secret store. A sealed value that cannot
// be opened stays in place, so another attempt is made at the next load.
QString ZNApplicationFeature::migrateKey(const QString& name, const char* label) const
{
    const QString sealed = m_defaults.stringForKey(name);
    if (sealed.isEmpty())
        return QString();
    const Expected<QString> key = Aes256::decryptString(sealed, passPhrase());
    if (!key) {
        qCWarning(lcCommon, "The stored %s API key could not be decrypted; it reads as empty", label);
        return QString();
    }
    ZNError error;
    // The sealed copy is removed only after the write has succeeded; the other order could lose
    // the key. If the write fails the key is still returned and works for this run. The log
    // messages carry the label, not the key.
    if (m_secrets.write(name, *key, &error)) {
        m_defaults.removeObject(name);
        m_defaults.sync();
        qCInfo(lcCommon, "%s: API key moved into the secret store", label);
    } else {
        qCWarning(lcCommon, "%s: API key left where it was (%s)", label, qPrintable(error.message));
    }
    return *key;
}

void ZNApplicationFeature::loadExternalServiceAPIKeys()
{
    // All four keys are loaded before the lock is taken, so readers do not wait for the store or
    // for decryption. They then see the four change together.
    QString translation = loadKey(kZNGoogleTranslationApiKeyKey, "Google Cloud translation");
    QString speech = loadKey(kZNGoogleSpeechApiKeyKey, "Google Cloud speech");
    QString xl8 = loadKey(kZNXl8SkrollApiKeyKey, "XL8");
    QString veritone = loadKey(kZNVeritoneApiKeyKey, "Veritone");
    std::lock_guard lock(m_mutex);
    m_googleCloudTranslationDecryptedAPIKey = std::move(translation);
    m_googleCloudSpeechDecryptedAPIKey = std::move(speech);
    m_skrollDecryptedAPIKey = std::move(xl8);
    m_veritoneDecryptedAPIKey = std::move(veritone);
}

// Touches only the store and the user defaults; the caller has already updated memory. An empty
// key means removal.
void ZNApplicationFeature::storeKey(const QString& name, const QString& key, const char* label) const
{
    ZNError error;
    const bool stored = key.isEmpty() ? m_secrets.remove(name, &error) : m_secrets.write(name, key, &error);
    if (!stored) {
        // Returning here also keeps any sealed copy in the user defaults, so the next launch may
        // read the earlier key.
        qCWarning(lcCommon, "%s: the API key could not be stored; it holds until the application quits (%s)", label,
                  qPrintable(error.message));
        return;
    }
    // No copy the way earlier versions kept keys stays behind.
    m_defaults.removeObject(name);
    qCInfo(lcCommon, key.isEmpty() ? "%s: API key cleared" : "%s: API key set", label);
}

// Both keys change under one lock, which is released before the slower storing begins. The user
// defaults are synced once, after both.
void ZNApplicationFeature::updateGoogleCloundTranslationAPIKey(const QString& translationKey, const QString& speechKey)
{
    {
        std::lock_guard lock(m_mutex);
        m_googleCloudTranslationDecryptedAPIKey = translationKey;
        m_googleCloudSpeechDecryptedAPIKey = speechKey;
    }
    storeKey(kZNGoogleTranslationApiKeyKey, translationKey, "Translation");
    storeKey(kZNGoogleSpeechApiKeyKey, speechKey, "Speech");
    m_defaults.sync();
}

void ZNApplicationFeature::updateXL8SkrollAPIKey(const QString& key)
{
    setSkrollDecryptedAPIKey(key);
    storeKey(kZNXl8SkrollApiKeyKey, key, "XL8");
}

void ZNApplicationFeature::updateVeritoneAPIKey(const QString& key)
{
    setVeritoneDecryptedAPIKey(key);
    storeKey(kZNVeritoneApiKeyKey, key, "Veritone");
}

// The order fixes the indexes used by callers and by the canUse tests. The texts are also what the
// user defaults store, so a renamed entry needs a mapping like the one in
// indexOfSelectedTranslationServiceProvider().
QStringList ZNApplicationFeature::possibleTranslationServiceProviders()
{
    return {QStringLiteral("N/A"), QStringLiteral("Google Cloud Translation"), QStringLiteral("XL8 MediaCAT")};
}

QStringList ZNApplicationFeature::possibleTextToSpeechServiceProviders()
{
    return {QStringLiteral("N/A"), QStringLiteral("Veritone")};
}

uint ZNApplicationFeature::indexOfSelectedTranslationServiceProvider() const
{
    QString name = m_defaults.stringForKey(kZNTranslationServiceKey);
    // The stored "XL8 - Skroll" thus reads as index 2; unmapped, it would fall to 0 and deselect
    // the service.
    if (name == u"XL8 - Skroll") // the name earlier versions stored
        name = QStringLiteral("XL8 MediaCAT");
    return indexIn(possibleTranslationServiceProviders(), name);
}

void ZNApplicationFeature::setIndexOfSelectedTranslationServiceProvider(uint index)
{
    m_defaults.setString(kZNTranslationServiceKey, nameAt(possibleTranslationServiceProviders(), index));
}

uint ZNApplicationFeature::indexOfSelectedTTSServiceProvider() const
{
    return indexIn(possibleTextToSpeechServiceProviders(), m_defaults.stringForKey(kZNTtsServiceKey));
}

// An index out of range selects "N/A".
void ZNApplicationFeature::setIndexOfSelectedTTSServiceProvider(uint index)
{
    const QString name = nameAt(possibleTextToSpeechServiceProviders(), index);
    qCInfo(lcCommon).noquote() << "Saving" << name;
    // Stored before the notification goes out, so an observer that asks for the selection gets the
    // new one. The notification is posted even when the choice is the same as before.
    m_defaults.setString(kZNTtsServiceKey, name);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kTTSChangedNotification), this,
                                             {{QStringLiteral("tts_service"), name}});
}

// Looks at the selection alone; whether a Veritone key is present is not part of the answer.
bool ZNApplicationFeature::isTTSServiceAvailable() const
{
    return indexOfSelectedTTSServiceProvider() != 0;
}

// Returns a copy made under the lock, so the caller can use it while another thread replaces the
// key. The other key getters below work the same way.
QString ZNApplicationFeature::googleCloudTranslationDecryptedAPIKey() const
{
    std::lock_guard lock(m_mutex);
    return m_googleCloudTranslationDecryptedAPIKey;
}

// Changes the key in memory only, as do the other setters of this kind; a change meant to outlast
// the process goes through the update methods.
void ZNApplicationFeature::setGoogleCloudTranslationDecryptedAPIKey(const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_googleCloudTranslationDecryptedAPIKey = key;
}

QString ZNApplicationFeature::googleCloudSpeechDecryptedAPIKey() const
{
    std::lock_guard lock(m_mutex);
    return m_googleCloudSpeechDecryptedAPIKey;
}

void ZNApplicationFeature::setGoogleCloudSpeechDecryptedAPIKey(const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_googleCloudSpeechDecryptedAPIKey = key;
}

QString ZNApplicationFeature::skrollDecryptedAPIKey() const
{
    std::lock_guard lock(m_mutex);
    return m_skrollDecryptedAPIKey;
}

void ZNApplicationFeature::setSkrollDecryptedAPIKey(const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_skrollDecryptedAPIKey = key;
}

QString ZNApplicationFeature::veritoneDecryptedAPIKey() const
{
    std::lock_guard lock(m_mutex);
    return m_veritoneDecryptedAPIKey;
}

void ZNApplicationFeature::setVeritoneDecryptedAPIKey(const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_veritoneDecryptedAPIKey = key;
}

} // namespace zn
