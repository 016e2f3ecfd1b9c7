/*
 * Checks how acceptance of the terms is recorded per machine and how the windows act on that
 * record. The record is a test string encrypted under the machine's serial, so it is valid only
 * for the serial it was made with. The first tests cover the record and the serial lookup alone.
 * The fixture tests then drive the terms window against temporary defaults, scripted alerts and a
 * counting terminate handler. A last test reads the labels of the about window.
 */
#include "MainWindow/ZNAboutZarnelWindowController.h"
#include "MainWindow/ZNEULAAgreementWindowController.h"
#include "MainWindow/ZNEULAManager.h"
#include "Platform/AlertService.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Expected records computed with the openssl command line, an independent implementation:
//   printf '1_%s' "$S" | openssl enc -aes-256-cbc -K <hex of S, zero-filled to 32 bytes> -iv 0 -base64
TEST(TermsRecord, MatchesAES256CBCOfTheTestStringUnderTheSerial)
{
    struct Case {
        const char* serial;
        const char* record;
    };
    // A 12-character serial gives a 14-byte test string, which pads to one 16-byte block and 24
    // base64 characters. The 32-character one gives 34 bytes, padded to 48, hence 64 characters.
    const Case cases[] = {
        {"C02XK0ABJGH5", "x69pQLOjmDZi52zHoaV0Sg=="},
        {"------------", "MBejWyi5S52p8MeMcwO36g=="}, // the fallback when no machine id is found
        // A machine-id is exactly the key length: no zero fill; the text spans three blocks.
        {"0123456789abcdef0123456789abcdef", "xGPvgAOqUzvT0UWYxVkXA/rlFput0QSRymrP0M/quqGGcZKH9dN3CDHkxcFr1iA0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(ZNEULAManager::testStringForSerial(c.serial), QStringLiteral("1_") + c.serial);
        EXPECT_EQ(ZNEULAManager::encryptedTestStringForSerial(c.serial), QString::fromLatin1(c.record));
        EXPECT_TRUE(ZNEULAManager::isAgreementValueValidForSerial(c.record, c.serial));
    }
}

TEST(TermsRecord, ForeignDamagedOrMissingRecordsAreNotValid)
{
    const QString serial = QStringLiteral("C02XK0ABJGH5");
    const QString mine = ZNEULAManager::encryptedTestStringForSerial(serial);
    const QString other = ZNEULAManager::encryptedTestStringForSerial(QStringLiteral("C02XK0ABJGH6"));
    // Each value fails in its own way. The other serial differs only in its last character.
    // Cutting four characters from the 24 leaves 20, which decode to 15 bytes, less than a cipher
    // block. The final value appends text after the base64 padding.
    for (const QString& value : {other, QString(), QStringLiteral("not base64 !"), mine.left(mine.size() - 4),
                                 QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA=="), mine + QStringLiteral("AAAA")}) {
        SCOPED_TRACE(value.toStdString());
        EXPECT_FALSE(ZNEULAManager::isAgreementValueValidForSerial(value, serial));
    }
}

TEST(TermsRecord, SerialComesFromTheMachineIdFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("machine-id");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The trailing newline is not part of the expected serial, so the reader has to strip it.
    // Closing the file flushes the buffered text before it is read by path.
    file.write("3d1219c7c4c5404aaa1f6d2a48adfda4\n");
    file.close();
    EXPECT_EQ(ZNEULAManager::serialNumberFromMachineIdFile(path), "3d1219c7c4c5404aaa1f6d2a48adfda4");
    EXPECT_EQ(ZNEULAManager::serialNumberFromMachineIdFile(dir.filePath("missing")), "------------");
    QFile empty(dir.filePath("empty"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // An empty file gives the same fallback as a missing one, so callers get a usable serial
    // string in both cases.
    EXPECT_EQ(ZNEULAManager::serialNumberFromMachineIdFile(dir.filePath("empty")), "------------");
}

// ZNEULAManager keeps its settings in static state, so every test here points it at its own
// defaults file and starts without a record.
class TermsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.ini"));
        ZNEULAManager::setUserDefaults(defaults.get());
        // Same serial as the first case of the record test, so the stored text can be compared
        // with a known value.
        ZNEULAManager::setSerialNumberForTesting(QStringLiteral("C02XK0ABJGH5"));
        ZNEULAManager::setTerminateHandler([this] { ++terminated; });
        auto a = std::make_unique<ScriptedAlertService>();
        // The raw pointer is taken before the move, as the service owns the object afterwards and
        // the tests still need to queue answers and read requests.
        alerts = a.get();
        AlertService::setInstance(std::move(a));
    }
    void TearDown() override
    {
        // The manager would otherwise keep a pointer to the defaults and a handler capturing this
        // fixture, both of which end with the test.
        ZNEULAManager::setUserDefaults(nullptr);
        ZNEULAManager::setTerminateHandler({});
    }

    // Declared before the defaults so that it is destroyed after them, and the directory still
    // exists while they are torn down.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    ScriptedAlertService* alerts = nullptr;
    int terminated = 0;
};

TEST_F(TermsWindow, AcceptingWritesTheRecordAndReopeningIsForReadingOnly)
{
    // With no record stored the window must demand a decision: the agree button is enabled and no
    // close button is offered.
    EXPECT_FALSE(ZNEULAManager::agreed());
    {
        ZNEULAAgreementWindowController window;
        window.showEULAAgreementWindow();
        EXPECT_TRUE(window.agreeButton()->isEnabled());
        EXPECT_FALSE(window.isCloseButtonShown());
        EXPECT_TRUE(window.descriptionTextField()->text().contains("href=\"https://"));
        QTest::keyClick(&window, Qt::Key_Escape); // Escape does not get past the terms
        EXPECT_TRUE(window.isVisible());
        window.agreeButton()->click();
        EXPECT_FALSE(window.isVisible());
    }
    EXPECT_EQ(defaults->stringForKey("zn_EULA_agreed"), "x69pQLOjmDZi52zHoaV0Sg==");
    EXPECT_TRUE(ZNEULAManager::agreed());

    ZNAboutZarnelWindowController about;
    // The record now exists, so the same window class opens with the agree button disabled and a
    // way to close it.
    about.openEndUserLicenseAgreementPage();
    ZNEULAAgreementWindowController* reading = about.lastTermsWindow();
    ASSERT_NE(reading, nullptr);
    EXPECT_FALSE(reading->agreeButton()->isEnabled());
    EXPECT_TRUE(reading->isCloseButtonShown());
    reading->close();
    EXPECT_FALSE(reading->isVisible());
}

TEST_F(TermsWindow, RecordFromAnotherMachineAsksAgain)
{
    // The value is well formed but encrypted under another serial, so having some record stored is
    // not enough to count as agreed.
    defaults->setString("zn_EULA_agreed", ZNEULAManager::encryptedTestStringForSerial("SOME-OTHER-MAC"));
    EXPECT_FALSE(ZNEULAManager::agreed());
    ZNEULAAgreementWindowController window;
    EXPECT_TRUE(window.agreeButton()->isEnabled());
}

TEST_F(TermsWindow, DecliningGoesBackOrRemovesTheRecordAndQuits)
{
    // Stores a valid record first, so the test can tell that going back keeps it and closing
    // removes it.
    ZNEULAManager::agree();
    ZNEULAAgreementWindowController window;
    // The answer is an index into the alert's buttons and has to be queued before the click that
    // raises the alert.
    alerts->enqueue(0); // Go back
    window.disagreeButton()->click();
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, "Due to the terms not being agreed upon the application will close.");
    EXPECT_EQ(alerts->requests()[0].buttons, (QStringList{"Go back", "Close"}));
    EXPECT_EQ(terminated, 0);
    EXPECT_TRUE(ZNEULAManager::agreed());

    alerts->enqueue(1); // Close
    window.disagreeButton()->click();
    // Waits instead of checking at once, since the handler may run only after the click has
    // returned.
    ASSERT_TRUE(runUntil([&] { return terminated == 1; }));
    // Looks at the stored value itself, as agreed() would also be false for a record that is
    // merely invalid.
    EXPECT_FALSE(defaults->hasUserValue("zn_EULA_agreed"));
}

TEST(AboutWindow, ShowsNameVersionAndRights)
{
    ZNAboutZarnelWindowController about;
    EXPECT_EQ(about.appNameTextField()->text(), "Zarnel Dovan");
    EXPECT_EQ(about.appNameTextField()->font().pointSizeF(), 42.0);
    // Only the prefix is compared, so the test holds when the version number changes.
    EXPECT_TRUE(about.versionNumberTextField()->text().startsWith("Version "));
    EXPECT_FALSE(about.copyrightTextField()->text().isEmpty());
}

} // namespace
} // namespace zn::test
