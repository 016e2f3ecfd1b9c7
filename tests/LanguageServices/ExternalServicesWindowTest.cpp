/*
 * Exercises the window in which a user picks the translation and speech providers and enters their
 * API keys. The fixture gives each test its own settings file, an in-memory secret store and the
 * feature object that ties the two together; a test stores what it needs, opens the window over
 * them and works its widgets. What came of it is then read from outside the window: from the
 * feature object, the settings file, the log, the notifications or the alerts shown. A scripted
 * alert service is installed for the whole process by one test, which replaces it again at its
 * end.
 */
#include "LanguageServices/ExternalAPIServiceConfiguration/ZNExternalAPIServiceConfigWindowController.h"

#include "Common/ServiceProviders/ZNApplicationFeature.h"
#include "Common/ZNDefaultsKeys.h"
#include "LanguageServices/ExternalAPIServiceConfiguration/ZNGoogleCloudAPIConfigViewController.h"
#include "LanguageServices/ExternalAPIServiceConfiguration/ZNXL8SkrollAPIConfigViewController.h"
#include "LanguageServices/ZNServiceConnection.h"
#include "Platform/AlertService.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Secrets/SecretStore.h"
#include "Platform/UserDefaults.h"
#include "Support/LogCapture.h"
#include "Support/TestUtil.h"

#include <QComboBox>
#include <QFile>
#include <QHostAddress>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

class ExternalServicesWindow : public ::testing::Test {
protected:
    // Builds a new window over the fixture's features and defaults. Stored values that a test
    // wants to see selected have to be written before this call.
    std::unique_ptr<ZNExternalAPIServiceConfigWindowController> open()
    {
        return std::make_unique<ZNExternalAPIServiceConfigWindowController>(features, defaults, nullptr, nullptr);
    }
    // Acts as a user's choice. Setting the index from code does not emit activated, which Qt keeps
    // for user interaction, so the signal is sent by hand afterwards.
    static void choose(QComboBox* box, int index)
    {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // Gives null when the window has no combo box of that object name.
    QComboBox* combo(ZNExternalAPIServiceConfigWindowController& window, const char* name)
    {
        return window.findChild<QComboBox*>(QString::fromLatin1(name));
    }

    QTemporaryDir dir;
    // The order of the members matters: the settings file lies in dir, and features is built from
    // defaults and secrets, so each has to exist before the one that uses it and is destroyed
    // after it.
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    MemorySecretStore secrets;
    ZNApplicationFeature features{defaults, secrets};
};

TEST_F(ExternalServicesWindow, StoredProviderNamesSelectTheirEntriesAndUnknownOnesNone)
{
    struct Case {
        QString translation;
        QString tts;
        uint translationIndex;
        uint ttsIndex;
    };
    // Index 0 stands for no provider in both boxes. A name that is not on offer falls back to it
    // just as an empty one does, so "Babel Fish" gives 0 and "XL8 MediaCAT" gives 2.
    const Case cases[] = {
        {"XL8 MediaCAT", "Veritone", 2, 1},
        {"Google Cloud Translation", "N/A", 1, 0},
        {"Babel Fish", "Robot", 0, 0}, // names no longer offered
        {QString(), QString(), 0, 0}, // nothing stored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.translation.toStdString());
        defaults.setString(kZNTranslationServiceKey, c.translation);
        defaults.setString(kZNTtsServiceKey, c.tts);
        auto window = open();
        EXPECT_EQ(window->indexOfSelectedTranslationServiceProvider(), c.translationIndex);
        EXPECT_EQ(window->indexOfSelectedTTSServiceProvider(), c.ttsIndex);
    }
}

TEST_F(ExternalServicesWindow, ChoicesTakeEffectAtOnceAndVeritoneAnnouncesIt)
{
    auto window = open();
    QStringList announced;
    ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("TTSChanged"), nullptr, [&](const Notification& n) { announced << n.name; }));
    choose(combo(*window, "ttsServiceProvider"), 1);
    // Pending events run before the comparison, so a second announcement arriving late would make
    // the list too long and fail the test.
    drainEvents();
    EXPECT_EQ(announced, QStringList{"TTSChanged"});
    EXPECT_EQ(features.indexOfSelectedTTSServiceProvider(), 1u);

    choose(combo(*window, "translationServiceProvider"), 2);
    EXPECT_EQ(features.indexOfSelectedTranslationServiceProvider(), 2u);
    choose(combo(*window, "translationServiceProvider"), 1);
    EXPECT_TRUE(defaults.boolForKey(kZNUseGoogleTranslationKey)) << "choosing Google switches it on";
}

TEST_F(ExternalServicesWindow, ClosingStoresKeysTypedWithoutConfirmingAndWritesNoneToTheSettings)
{
    // Capturing starts before the first key is stored, so the check at the end covers the storing
    // of the old keys as well.
    LogCapture log;
    features.updateGoogleCloundTranslationAPIKey(QStringLiteral("old-translation"), QStringLiteral("old-speech"));
    {
        auto window = open();
        EXPECT_EQ(window->googleCloudConfigViewController()->googleTranslationAPIKey()->text(),
                  QStringLiteral("old-translation"));
        EXPECT_EQ(window->googleCloudConfigViewController()->googleTranslationAPIKey()->echoMode(),
                  QLineEdit::Password);
        // setText does not emit editingFinished, which leaves the fields like text that was typed
        // but never confirmed with Return or by leaving the field. The values have to be picked up
        // by closeSheet.
        window->googleCloudConfigViewController()->googleTranslationAPIKey()->setText(QStringLiteral("gk-secret-1"));
        window->googleCloudConfigViewController()->googleSpeechAPIKey()->setText(QStringLiteral("gs-secret-2"));
        window->skrollCloudConfigViewController()->textFieldForAPIKey()->setText(QStringLiteral("xl8-secret-3"));
        window->closeSheet();
        EXPECT_EQ(window->result(), 1);
    }
    // The window is gone by now, so these values come from what the feature object stored and not
    // from the text fields.
    EXPECT_EQ(features.googleCloudTranslationDecryptedAPIKey(), QStringLiteral("gk-secret-1"));
    EXPECT_EQ(features.googleCloudSpeechDecryptedAPIKey(), QStringLiteral("gs-secret-2"));
    EXPECT_EQ(features.skrollDecryptedAPIKey(), QStringLiteral("xl8-secret-3"));
    // Settings may still be held in memory; syncing brings them to the file before its raw bytes
    // are searched.
    defaults.sync();
    QFile settings(dir.filePath(QStringLiteral("defaults.ini")));
    const QByteArray stored = settings.open(QIODevice::ReadOnly) ? settings.readAll() : QByteArray();
    for (const char* secret : {"gk-secret-1", "gs-secret-2", "xl8-secret-3"}) {
        EXPECT_FALSE(stored.contains(secret)) << secret;
        EXPECT_FALSE(log.contains(QString::fromLatin1(secret))) << secret;
    }
}

TEST_F(ExternalServicesWindow, AFailedLanguageFetchIsShownOnceAndWithoutTheKey)
{
    auto* alerts = new ScriptedAlertService;
    // Ownership passes to AlertService here. The raw pointer stays good only until another
    // instance is set at the end of the test.
    AlertService::setInstance(std::unique_ptr<AlertService>(alerts));
    // A loopback port nobody listens on any more.
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
    // The port has to be read before closing, because a server that does not listen reports port
    // 0.
    const quint16 port = gone.serverPort();
    gone.close();
    defaults.setString(QLatin1String(kZNXL8APIRootKey), QStringLiteral("https://127.0.0.1:%1").arg(port));
    auto window = open();
    window->skrollCloudConfigViewController()->textFieldForAPIKey()->setText(QStringLiteral("xl8-secret-4"));
    auto* fetch = window->findChild<QPushButton*>(QStringLiteral("xl8FetchLanguages"));
    ASSERT_NE(fetch, nullptr);
    fetch->click();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
    drainEvents(50); // the other table's answer fails too, and says nothing more
    ASSERT_EQ(alerts->requests().size(), 1u);
    const AlertRequest& shown = alerts->requests().front();
    EXPECT_EQ(shown.title, QStringLiteral("The languages of XL8 could not be fetched."));
    EXPECT_FALSE(shown.message.isEmpty());
    EXPECT_FALSE(shown.message.contains(QStringLiteral("xl8-secret-4"))) << shown.message.toStdString();
    // The window goes before the alert service it reports to is replaced.
    window.reset();
    AlertService::setInstance(std::make_unique<ScriptedAlertService>());
}

} // namespace
} // namespace zn::test
