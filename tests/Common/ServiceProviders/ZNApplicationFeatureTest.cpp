/*
 * Checks how API keys and provider choices are kept and when each service counts as usable. Keys
 * must go into the secret store, come back in a new ZNApplicationFeature, and show up neither in
 * the settings file nor in the log; keys still sealed in the user defaults must be read and moved
 * over. The fixture holds a preferences file, the defaults over it and an in-memory secret store.
 * A restart is played by ending one feature object, calling relaunch(), which rebuilds only the
 * defaults, and creating another object over the same store.
 */
#include "Common/ServiceProviders/ZNApplicationFeature.h"

#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "Support/LogCapture.h"
#include "Support/TestUtil.h"
#include "Platform/Crypto/Aes256.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Secrets/SecretStore.h"
#include "Platform/UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace zn;

namespace {

// The four keys differ from one another, so a key filed under the wrong service is noticed.
const QString kTranslation = QStringLiteral("AIzaSyTRANSLATION-key-0001");
const QString kSpeech = QStringLiteral("AIzaSySPEECH-key-0002");
const QString kXL8 = QStringLiteral("xl8-secret-0003");
const QString kVeritone = QStringLiteral("veritone-secret-0004");
// Must equal the pass phrase in force when the setting was never changed; keys sealed with it are
// expected to open without the setting being written.
const QString kFactoryPhrase = QStringLiteral("Qm7pVtR2xLwH9dKcN4sBj6YgF1zE8uTo3aWy_Xn");
// Runs parallel to kKeys: the name at index i belongs to the key at index i, and the loops below
// rely on that order.
const QStringList kNames{"zn_google_translation_api_key", "zn_google_speech_api_key", "zn_xl8_skroll_api_key",
                         "zn_veritone_api_key"};
const QStringList kKeys{kTranslation, kSpeech, kXL8, kVeritone};

class ZNApplicationFeatureTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::optional<UserDefaults> defaults;
    // Not touched by relaunch(), so it plays the part of a store that outlives the process.
    MemorySecretStore secrets;

    void SetUp() override { relaunch(); }
    // A new process over the same preferences file: registration again, nothing else carried over.
    void relaunch()
    {
        // The old object is destroyed before a new one opens the same file, as between two
        // processes.
        defaults.reset();
        defaults.emplace(dir.filePath("defaults.conf"));
        ZNPreferenceExportManager(*defaults).registerFactoryDefaults();
    }
    QByteArray settingsFile()
    {
        // Written out first, since the bytes are read from disk and not from the object.
        defaults->sync();
        QFile file(defaults->filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(ZNApplicationFeatureTest, KeysLiveInTheSecretStoreAndComeBackAfterARelaunch)
{
    {
        // The inner scope ends this object before relaunch() destroys the defaults it was given.
        ZNApplicationFeature features(*defaults, secrets);
        features.updateGoogleCloundTranslationAPIKey(kTranslation, kSpeech);
        features.updateXL8SkrollAPIKey(kXL8);
        features.updateVeritoneAPIKey(kVeritone);
        EXPECT_EQ(features.skrollDecryptedAPIKey(), kXL8) << "usable at once, without a reload";
    }
    for (int i = 0; i < kNames.size(); ++i) {
        SCOPED_TRACE(kNames[i].toStdString());
        EXPECT_EQ(secrets.read(kNames[i]).value(), kKeys[i]);
        // Not even an empty or sealed value may remain under the old name.
        EXPECT_FALSE(defaults->objectForKey(kNames[i]).isValid());
    }
    const QByteArray settings = settingsFile();
    for (const QString& key : kKeys)
        EXPECT_FALSE(settings.contains(key.toUtf8())) << "nothing in clear in the settings";

    relaunch();
    ZNApplicationFeature features(*defaults, secrets);
    EXPECT_EQ(features.googleCloudTranslationDecryptedAPIKey(), kTranslation);
    // Returns the stored speech key itself, even while one key serves both services;
    // googleCloudSpeechAPIKey() is the function that applies that switch.
    EXPECT_EQ(features.googleCloudSpeechDecryptedAPIKey(), kSpeech);
    EXPECT_EQ(features.skrollDecryptedAPIKey(), kXL8);
    EXPECT_EQ(features.veritoneDecryptedAPIKey(), kVeritone);

    features.updateXL8SkrollAPIKey(QString());
    // The result has two layers: the outer one tells that the store could be read, the inner one
    // whether a key is there.
    EXPECT_FALSE(secrets.read("zn_xl8_skroll_api_key").value().has_value()) << "an empty key removes the stored one";
}

// Keys sealed into the user defaults under the pass phrase setting are read and leave the user
// defaults once the secret store holds them; where the store cannot take one, it stays readable.
TEST_F(ZNApplicationFeatureTest, KeysStoredTheOldWayAreReadAndMoveIntoTheSecretStore)
{
    const struct {
        const char* label;
        const char* phrase; // the pass phrase setting; none: its factory value
        bool storeWorks;
    } cases[] = {
        {"factory pass phrase", nullptr, true},
        {"an installation's own pass phrase", "another installation's phrase", true},
        {"a store that cannot write", nullptr, false},
    };
    // Each row gets its own directory, defaults and stores, so a key moved in one row cannot help
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir home;
        UserDefaults old(home.filePath("defaults.conf"));
        ZNPreferenceExportManager(old).registerFactoryDefaults();
        // Has to be set before the feature object is built, which needs the phrase to open the
        // sealed keys.
        if (c.phrase)
            old.setString(ZNApplicationFeature::kPassPhraseKey, c.phrase);
        // Seals each key with the phrase in force for the row, so that the defaults look as they
        // did when keys were kept there.
        for (int i = 0; i < kNames.size(); ++i)
            old.setString(kNames[i], Aes256::encryptString(kKeys[i], c.phrase ? c.phrase : kFactoryPhrase).value());
        // Puts a plain file where the store needs a folder. Creating the folder then fails
        // whatever rights the user running the test has, which a read-only folder would not
        // guarantee.
        ASSERT_TRUE(QFile(home.filePath("blocker")).open(QIODevice::WriteOnly));
        FileSecretStore broken(home.filePath("blocker/service-keys"), kFactoryPhrase); // its folder is a file
        MemorySecretStore working;
        // The cast gives both branches a common type: the two stores are different classes, so the
        // conditional would not compile without it.
        SecretStore& store = c.storeWorks ? static_cast<SecretStore&>(working) : broken;

        // Construction alone has to read the keys and move them; no update call follows.
        const ZNApplicationFeature features(old, store);
        EXPECT_EQ(features.googleCloudTranslationDecryptedAPIKey(), kTranslation);
        EXPECT_EQ(features.googleCloudSpeechDecryptedAPIKey(), kSpeech);
        EXPECT_EQ(features.skrollDecryptedAPIKey(), kXL8);
        EXPECT_EQ(features.veritoneDecryptedAPIKey(), kVeritone);
        for (int i = 0; i < kNames.size(); ++i) {
            SCOPED_TRACE(kNames[i].toStdString());
            // The old value disappears exactly when the store works. With the broken store it must
            // stay, or the key would be lost at the next launch.
            EXPECT_EQ(old.objectForKey(kNames[i]).isValid(), !c.storeWorks);
            if (c.storeWorks) {
                EXPECT_EQ(working.read(kNames[i]).value(), kKeys[i]);
            }
        }
    }
}

TEST_F(ZNApplicationFeatureTest, NoKeyTextEverReachesTheLog)
{
    // Created before any feature object, so that messages logged during construction are caught as
    // well.
    test::LogCapture log;
    {
        ZNApplicationFeature features(*defaults, secrets);
        features.updateGoogleCloundTranslationAPIKey(kTranslation, kSpeech);
        features.updateXL8SkrollAPIKey(kXL8);
        features.updateVeritoneAPIKey(kVeritone);
        // Clearing is logged on its own path, so it is exercised too: here the speech key goes and
        // the translation key stays.
        features.updateGoogleCloundTranslationAPIKey(kTranslation, QString());
        features.updateXL8SkrollAPIKey(QString());
    }
    const QString oldVeritone = Aes256::encryptString(kVeritone, kFactoryPhrase).value();
    // Taken out of the store so that only the sealed copy in the defaults is left, which forces
    // the move on the next construction.
    ASSERT_TRUE(secrets.remove("zn_veritone_api_key", nullptr));
    defaults->setString("zn_veritone_api_key", oldVeritone); // moves into the store
    defaults->setString("zn_xl8_skroll_api_key", "bm19UIEhs7CdeULuYJnmpM=="); // does not decrypt
    ZNApplicationFeature reloaded(*defaults, secrets);
    EXPECT_EQ(reloaded.veritoneDecryptedAPIKey(), kVeritone);

    const QString text = log.text();
    // The sealed form of the old key counts as a secret too and must not be logged either.
    for (const QString& secret : QStringList{kTranslation, kSpeech, kXL8, kVeritone, oldVeritone}) {
        SCOPED_TRACE(secret.toStdString());
        // Every text contains the empty string, so an empty entry would make the next check fail
        // for a misleading reason.
        ASSERT_FALSE(secret.isEmpty());
        EXPECT_FALSE(text.contains(secret));
        EXPECT_FALSE(text.contains(secret.left(12))) << "not even a part of it";
    }
    // These messages prove that the capture worked and that each path ran; otherwise an empty log
    // would satisfy the checks above.
    EXPECT_TRUE(log.contains("Translation: API key set"));
    EXPECT_TRUE(log.contains("Speech: API key cleared"));
    EXPECT_TRUE(log.contains("XL8 API key could not be decrypted"));
    EXPECT_TRUE(log.contains("Veritone: API key moved into the secret store"));
    // A value that cannot be opened leaves the key empty instead of handing out the sealed text.
    EXPECT_TRUE(reloaded.skrollDecryptedAPIKey().isEmpty());
}

TEST_F(ZNApplicationFeatureTest, SpeechUsesTheTranslationKeyWhileOneKeyServesBoth)
{
    ZNApplicationFeature features(*defaults, secrets);
    features.updateGoogleCloundTranslationAPIKey(kTranslation, kSpeech);
    EXPECT_TRUE(features.usingSameKeyforAllGoogleCloudServices()); // the factory value
    EXPECT_EQ(features.googleCloudSpeechAPIKey(), kTranslation);
    // Takes effect on the living object. The speech key was kept while unused, so it is available
    // as soon as the switch goes off.
    defaults->setBool("zn_google_use_single_key", false);
    EXPECT_EQ(features.googleCloudSpeechAPIKey(), kSpeech);
}

TEST_F(ZNApplicationFeatureTest, UsabilityNeedsProviderSwitchAndKey)
{
    ZNApplicationFeature features(*defaults, secrets);
    // The last three fields are the expected answers. Google translation needs its provider, its
    // switch and a key. Speech ignores the provider but needs its own switch and, as one key
    // serves both here, the translation key: an empty one turns both off in the third row. Both
    // XL8 names select XL8, and an unknown name selects no translation service, just like "N/A".
    const struct {
        const char* provider;
        bool translationOn;
        bool speechOn;
        QString translationKey;
        QString xl8Key;
        bool google;
        bool xl8;
        bool speech;
    } rows[] = {
        {"Google Cloud Translation", true, true, kTranslation, kXL8, true, false, true},
        {"Google Cloud Translation", false, false, kTranslation, kXL8, false, false, false},
        {"Google Cloud Translation", true, true, QString(), kXL8, false, false, false},
        {"XL8 MediaCAT", true, false, kTranslation, kXL8, false, true, false},
        {"XL8 - Skroll", true, true, kTranslation, kXL8, false, true, true},
        {"XL8 MediaCAT", true, true, kTranslation, QString(), false, false, true},
        {"N/A", true, true, kTranslation, kXL8, false, false, true},
        {"Somebody Else", true, true, kTranslation, kXL8, false, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.provider);
        // All five inputs are set again for each row, so nothing carries over from the row before.
        defaults->setString("zn_translation_service", row.provider);
        defaults->setBool("zn_use_google_translation", row.translationOn);
        defaults->setBool("zn_use_google_speech", row.speechOn);
        features.setGoogleCloudTranslationDecryptedAPIKey(row.translationKey);
        features.setSkrollDecryptedAPIKey(row.xl8Key);
        EXPECT_EQ(features.canUseGoogleCloudTranslation(), row.google);
        EXPECT_EQ(features.canUseXL8SkrollTranslation(), row.xl8);
        EXPECT_EQ(features.canUseGoogleCloudSpeech(), row.speech);
    }
}

TEST_F(ZNApplicationFeatureTest, ProviderChoicesAreStoredByName)
{
    ZNApplicationFeature features(*defaults, secrets);
    EXPECT_EQ(features.indexOfSelectedTranslationServiceProvider(), 0u); // factory "N/A"
    defaults->setString("zn_translation_service", "XL8 - Skroll");
    EXPECT_EQ(features.indexOfSelectedTranslationServiceProvider(), 2u);
    features.setIndexOfSelectedTranslationServiceProvider(1);
    EXPECT_EQ(defaults->stringForKey("zn_translation_service"), QString("Google Cloud Translation"));
    // Valid indices end at 2, so 3 is stored as "N/A" instead of leaving the previous choice in
    // place.
    features.setIndexOfSelectedTranslationServiceProvider(3);
    EXPECT_EQ(defaults->stringForKey("zn_translation_service"), QString("N/A"));

    std::vector<QVariantMap> announced;
    // Keeps a copy of each payload, so that the number, order and content of the announcements can
    // be checked afterwards.
    ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        "TTSChanged", &features, [&](const Notification& n) { announced.push_back(n.userInfo); }));
    features.setIndexOfSelectedTTSServiceProvider(1);
    EXPECT_TRUE(features.isTTSServiceAvailable());
    // Beyond the end of the list: the choice falls back to "N/A", which makes the service
    // unavailable but is still announced like any other change.
    features.setIndexOfSelectedTTSServiceProvider(7);
    // Queued events are run before the announcements are counted.
    test::drainEvents();
    EXPECT_EQ(defaults->stringForKey("zn_tts_service"), QString("N/A"));
    EXPECT_FALSE(features.isTTSServiceAvailable());
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0].value("tts_service").toString(), QString("Veritone"));
    EXPECT_EQ(announced[1].value("tts_service").toString(), QString("N/A"));
}
