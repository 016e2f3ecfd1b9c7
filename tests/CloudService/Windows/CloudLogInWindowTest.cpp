/*
 * Drives the log-in window, the API server chooser and the service shell through their widgets and
 * methods, and checks which step, message or window follows. The log-in and shell tests talk to a
 * CloudMockService started in the test, and a scripted alert service records the questions, so a
 * test reads their count and text instead of meeting a dialog. Replies arrive through the event
 * loop: a step is started, the loop runs until a condition holds, and queued events are then
 * drained before the result is read. Within a test the client, defaults and alert list keep their
 * state, so later steps build on earlier ones.
 */
#include "CloudService/Windows/ZNCloudLoginWindowController.h"

#include "CloudService/Windows/ZNCloudAPIServerSelectWindowController.h"
#include "CloudService/Windows/ZNCloudServiceShell.h"
#include "CloudService/Windows/ZNCloudProjectImportWindowController.h"

#include "CloudService/Client/ZNCloudClient.h"
#include "Platform/AlertService.h"
#include "Platform/Clock.h"
#include "Platform/Secrets/SecretStore.h"
#include "Platform/UserDefaults.h"
#include "Support/CloudMockService.h"
#include "Support/TestUtil.h"

#include <QComboBox>
#include <QFile>
#include <QJsonObject>
#include <QPointer>
#include <QTableView>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace zn::test {
namespace {

// The order of the members matters. The client is built from the defaults, the secret store and
// the mock's root, and the window from the client and the defaults, so each is declared after what
// it uses and destroyed before it. The root is read while the members are built, which is before
// SetUp starts the service.
class CloudLogInWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        alerts = installScriptedAlerts();
        // Ann's account asks for a code, 123456, after the password. Tests that want a log-in in
        // one step add a user with false and no code instead.
        service.addUser("ann", {"pw-ann", "u-ann", "Ann", "Lee", true, "123456"});
        ASSERT_TRUE(service.start());
        // The mock answers with its own certificate, which the client accepts once it is told to.
        // NoAnswerAtAllStillSaysWhy replaces this set to make the connection fail.
        client.setTrustedCertificates(service.server().trustedCertificates());
    }

    // Clicks Log In and waits until the window is idle again and every alert has been asked.
    void logIn(const QString& user, const QString& password)
    {
        window.usernameField()->setText(user);
        // QLineEdit::setText does not emit editingFinished, so the handler is called by hand. It
        // has to run before the password is set, because it changes the password field to suit the
        // name and can empty it.
        window.usernameDidChange(); // as leaving the field does
        window.passwordField()->setText(password);
        clickLogIn();
    }
    // Used alone for the code step, where the name and password are already in place. It waits
    // twice because a refused token log-in can be followed by a Basic one: the window may look
    // idle between the two, draining lets the second attempt start, and the second wait covers it.
    void clickLogIn()
    {
        window.logInButton()->click();
        EXPECT_TRUE(runUntil([&] { return !window.isLoggingIn(); }, 60000));
        drainEvents(6);
        EXPECT_TRUE(runUntil([&] { return !window.isLoggingIn(); }, 60000)) << "a fallback log-in";
        drainEvents(6);
    }
    // Gives an empty text when nothing was asked, so that a comparison with an expected message
    // fails instead of reading the back of an empty list.
    QString lastAlert() const { return alerts->requests().empty() ? QString() : alerts->requests().back().message; }

    ManualClock clock;
    ScopedClock scopedClock{clock};
    // Not owned by the fixture: installScriptedAlerts hands it out in SetUp, and it is null until
    // then.
    ScriptedAlertService* alerts = nullptr;
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.ini"))};
    MemorySecretStore secrets;
    CloudMockService service;
    ZNCloudClient client{defaults, secrets, service.root()};
    QStringList opened;
    // Pages to open are collected in opened, so no browser is started. The callback captures this
    // and writes to opened, which therefore stands above the window.
    ZNCloudLoginWindowController window{client, defaults, [this](const QString& page) { opened << page; }};
};

// The first click sends no code and moves the window to the code step without an alert. The second
// click sends the code, opens the session and hides the window.
TEST_F(CloudLogInWindowTest, ACodeStepThenTheSessionWithTheNameAsTyped)
{
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    window.show();
    logIn(QStringLiteral(" ann "), QStringLiteral("pw-ann"));
    EXPECT_TRUE(window.isShowingMFAInput());
    EXPECT_TRUE(alerts->requests().empty());
    // The search text includes the quotes and both spaces, so it would match a JSON value of " ann
    // " but not one of "ann".
    EXPECT_EQ(service.server().requestLog().back().body.find("\" ann \""), std::string::npos)
        << "the name is sent trimmed";

    window.mfaTokenField()->setText(QStringLiteral("123456"));
    clickLogIn();
    EXPECT_TRUE(client.loggedIn());
    // Trimming applies to the request alone: the session keeps the name with its spaces.
    EXPECT_EQ(client.user(), QStringLiteral(" ann "));
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(alerts->requests().empty());

    // The callback is given paths without a host, and the list compares them in the order of these
    // two calls.
    window.startSignUp();
    window.startPasswordRecovery();
    EXPECT_EQ(opened, QStringList({QStringLiteral("/app/#/passport/register"),
                                   QStringLiteral("/app/#/passport/forgot-password")}));
}

// Each row queues one refusal, logs in once and expects exactly one alert. A wrong code leaves the
// user on the code step to type another. A code that is unknown, expired or asked for too often
// sends the user back to the password step.
TEST_F(CloudLogInWindowTest, EachRefusalHasItsStepAndMessage)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool startOnCodeStep;
        bool codeStepAfter;
        QString message;
    };
    const QString incorrect =
        QStringLiteral("Incorrect username and password. Please check that your details are correct and try again.");
    const Case cases[] = {
        {"invalid code", [&] { service.failNextLogIn("MFA_INVALID"); }, true, true,
         QStringLiteral("You provided an incorrect MFA token.")},
        {"too many codes", [&] { service.failNextLogIn("MFA_SEND_EXCEEDED"); }, true, false,
         QStringLiteral(
             "You exceeded the maximum number of MFA token requests. Please wait two minutes and try again.")},
        {"unknown code", [&] { service.failNextLogIn("MFA_NOT_FOUND"); }, true, false,
         QStringLiteral("There is no record of the MFA token you provided. Try again later.")},
        {"expired code", [&] { service.failNextLogIn("MFA_EXPIRED"); }, true, false,
         QStringLiteral("You provided an expired MFA token. Please try again.")},
        {"no body", [&] { service.failNextLogIn(""); }, false, false, incorrect},
        {"server error",
         [&] {
             // This replaces the whole HTTP reply on the token path, where failNextLogIn queues a
             // refusal with an error code. The message is then built from the status, here 500.
             service.answerNext("/api/v1/jwt/token", {500, "{}", "application/json"});
         },
         false, false, QStringLiteral("Request failed: the server answered with status 500.")},
    };
    // One window and one client serve the whole table, so what a row leaves behind has to be
    // undone first: clear() makes the count of one alert belong to this row, and prepare() takes
    // the window back to its first step.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts->clear();
        window.prepare();
        if (c.startOnCodeStep)
            window.showMFAInputView();
        // The code is filled in for the rows that start on the password step too. Its value does
        // not matter, since the reply is already queued; it is there so that the check below can
        // see it emptied.
        window.mfaTokenField()->setText(QStringLiteral("999"));
        c.arrange();
        logIn(QStringLiteral("ann"), QStringLiteral("pw-ann"));
        EXPECT_EQ(window.isShowingMFAInput(), c.codeStepAfter);
        ASSERT_EQ(alerts->requests().size(), 1u);
        EXPECT_EQ(lastAlert(), c.message);
        // Emptying the code is checked just for rows that began on the code step, where the user
        // would otherwise have to delete the refused one.
        if (c.startOnCodeStep) {
            EXPECT_TRUE(window.mfaTokenField()->text().isEmpty());
        }
        EXPECT_FALSE(client.loggedIn());
        EXPECT_TRUE(window.logInButton()->isEnabled());
    }
}

// Shown again after the session ended, as the Cloud menu shows it: the user who was logged in is
// offered, and the keys go to the first field still empty, not to the one typed in last time.
TEST_F(CloudLogInWindowTest, ShownAgainWithTheLastUserAndTheFocusInTheFirstEmptyField)
{
    // prepare() comes before show(), and the events are drained so that the focus has settled when
    // focusWidget() is read.
    const auto reopen = [&] {
        window.prepare();
        window.show();
        drainEvents();
    };
    window.show();
    // Moves the focus to the password field by hand. Without this the later check for the name
    // field could pass merely because the focus had never left it.
    QTest::mouseClick(window.passwordField(), Qt::LeftButton);
    ASSERT_EQ(window.focusWidget(), window.passwordField());
    window.cancelLogIn();
    reopen();
    EXPECT_TRUE(window.usernameField()->text().isEmpty());
    EXPECT_EQ(window.focusWidget(), window.usernameField()) << "nobody logged in yet";

    logIn(QStringLiteral("ann"), QStringLiteral("pw-ann"));
    ASSERT_TRUE(window.isShowingMFAInput());
    window.mfaTokenField()->setText(QStringLiteral("123456"));
    clickLogIn();
    ASSERT_TRUE(client.loggedIn());
    // Logging out ends the session but not the memory of who was logged in: the name comes back on
    // reopening. With the name filled and the password empty, the password field is the first
    // empty one and gets the focus.
    client.logOut();
    drainEvents();
    reopen();
    EXPECT_EQ(window.usernameField()->text(), QStringLiteral("ann"));
    EXPECT_TRUE(window.passwordField()->text().isEmpty()) << "a code log-in keeps no password";
    EXPECT_EQ(window.focusWidget(), window.passwordField());
    EXPECT_FALSE(window.isShowingMFAInput());
}

// The token log-in is refused with a code the window has no message for, so it tries once more
// with Basic. That succeeds, raises no alert and leaves isMFAEnabled() false.
TEST_F(CloudLogInWindowTest, AnAccountUnknownToTokenLogInIsTriedWithBasic)
{
    service.addUser("bo", {"pw-bo", "u-bo", "Bo", "Ek", false, ""});
    service.failNextLogIn("SOMETHING_ELSE");
    logIn(QStringLiteral("bo"), QStringLiteral("pw-bo"));
    EXPECT_FALSE(client.isMFAEnabled());
    EXPECT_TRUE(client.loggedIn());
    EXPECT_EQ(client.userRemoteUUID(), QStringLiteral("u-bo"));
    // The queued refusal used up the token request. The last request being for the session path
    // shows that Basic opened the session and not a repeated token log-in.
    EXPECT_EQ(service.server().requestLog().back().path, "/api/v1/session");
    EXPECT_TRUE(alerts->requests().empty());

    // The password is offered again for that account, and nothing for another.
    window.prepare();
    EXPECT_EQ(window.usernameField()->text(), QStringLiteral("bo"));
    EXPECT_EQ(window.passwordField()->text(), QStringLiteral("pw-bo"));
    // Changing the name has to empty the password, or the one kept for bo would be sent under
    // another name.
    window.usernameField()->setText(QStringLiteral("someone"));
    window.usernameDidChange();
    EXPECT_TRUE(window.passwordField()->text().isEmpty());

    client.logOut();
    drainEvents();
    // No refusal is queued this time: the mock itself turns the wrong password down, and the user
    // sees the same text as for a refusal without a body.
    logIn(QStringLiteral("bo"), QStringLiteral("wrong"));
    EXPECT_FALSE(client.loggedIn());
    EXPECT_EQ(
        lastAlert(),
        QStringLiteral("Incorrect username and password. Please check that your details are correct and try again."));
}

TEST_F(CloudLogInWindowTest, NoAnswerAtAllStillSaysWhy)
{
    // With certificates that do not match the mock's, the TLS handshake fails and neither a status
    // nor a body arrives. The text then depends on the network layer, so the test asks that it is
    // not empty and fixes just the title.
    client.setTrustedCertificates(TlsMockServer::untrustedCertificates());
    logIn(QStringLiteral("ann"), QStringLiteral("pw-ann"));
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("Unable to login"));
    EXPECT_FALSE(lastAlert().isEmpty());
    EXPECT_FALSE(client.loggedIn());
    // A refused token log-in may switch the client to Basic, but a failed connection says nothing
    // about the account, so the flag has to stay set.
    EXPECT_TRUE(client.isMFAEnabled()) << "no fallback without an answer";
}

} // namespace
} // namespace zn::test

namespace zn::test {
namespace {

// Covers both directions: the stored root decides which entry is selected when the window is
// built, and a changed selection is written back to the defaults, where apiRoot() reads it.
TEST(CloudServerChoice, TheStoredRootSelectsItsEntryAndAChoiceIsStoredForTheNextStart)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.ini")));
    defaults.setString(QString::fromLatin1(kZNCloudProductionRootKey), QStringLiteral("https://api.example.invalid"));
    defaults.setString(QString::fromLatin1(kZNCloudDevelopmentRootKey), QStringLiteral("https://dev.example.invalid"));
    struct Case {
        std::optional<QString> stored;
        int selected;
    };
    // With nothing stored, entry 0 (Production) is selected. The development root gives entry 1. A
    // root that matches neither entry gives -1, which in a QComboBox means no current item.
    const Case cases[] = {
        {std::nullopt, 0},
        {QStringLiteral("https://dev.example.invalid"), 1},
        {QStringLiteral("https://elsewhere.example.invalid"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        if (c.stored)
            defaults.setString(QString::fromLatin1(kZNCloudDevApiRootKey), *c.stored);
        else
            defaults.removeObject(QString::fromLatin1(kZNCloudDevApiRootKey));
        ZNCloudAPIServerSelectWindowController window(defaults);
        EXPECT_EQ(window.serverPopUp()->currentIndex(), c.selected);
        EXPECT_EQ(window.apiServers(), QStringList({QStringLiteral("Production (https://api.example.invalid)"),
                                                    QStringLiteral("Development (https://dev.example.invalid)")}));
    }
    // The last row left the "elsewhere" root stored, so this window starts at -1 and setting index
    // 1 is a real change. QComboBox sends no change signal when the index stays the same.
    ZNCloudAPIServerSelectWindowController window(defaults);
    window.serverPopUp()->setCurrentIndex(1);
    EXPECT_EQ(ZNCloudServiceShell::apiRoot(defaults), QStringLiteral("https://dev.example.invalid"));
    // Index 5 lies outside the two entries. The stored root is then removed, not kept, and
    // apiRoot() falls back to the production root.
    window.selectedAPIServerDidChange(5);
    EXPECT_FALSE(defaults.hasUserValue(QString::fromLatin1(kZNCloudDevApiRootKey)));
    EXPECT_EQ(ZNCloudServiceShell::apiRoot(defaults), QStringLiteral("https://api.example.invalid"));
}

} // namespace
} // namespace zn::test

namespace zn::test {
namespace {

// Follows one user from the refused list to the log-out. Alert answers are button indexes and are
// queued before the call that asks, because the question takes its answer from that queue.
TEST(CloudServiceShell, TheListAsksToLogInFirstAndLoggingOutIsConfirmed)
{
    ScriptedAlertService* alerts = installScriptedAlerts();
    CloudMockService service;
    service.addUser("ann", {"pw-ann", "u-ann", "Ann", "Lee", false, ""});
    ASSERT_TRUE(service.start());
    service.putProject(
        "p-listed",
        {QJsonObject{{"project", QJsonObject{{"cloudUuid", "p-listed"}, {"name", "Spot 12"}, {"remoteVersion", 3}}}},
         3});
    QTemporaryDir folder;
    // The shell makes its own client, so the mock's certificates reach it through a PEM file named
    // in the defaults. The file is closed first so that its contents are written out before they
    // are read.
    QFile authorities(folder.filePath(QStringLiteral("ca.pem")));
    ASSERT_TRUE(authorities.open(QIODevice::WriteOnly));
    for (const QSslCertificate& certificate : service.server().trustedCertificates())
        authorities.write(certificate.toPem());
    authorities.close();
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.ini")));
    defaults.setString(QString::fromLatin1(kZNCloudDevApiRootKey), service.root());
    defaults.setString(QString::fromLatin1(kZNCloudCertificateFileKey), authorities.fileName());
    // Held in an optional so that the shell can be destroyed in the middle of the test and its
    // withdrawal checked afterwards.
    std::optional<ZNCloudServiceShell> shell;
    shell.emplace(defaults, std::make_unique<MemorySecretStore>(), [](const QString&) {});
    EXPECT_EQ(part(kZNCloudClient), &shell->client()) << "the commands and the timeline reach its client";
    EXPECT_EQ(ZNCloudServiceManager::sharedManager(), &shell->client());

    alerts->enqueue(1); // Close
    shell->showProjectList();
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("Please login first"));
    // Choosing Close creates neither window; both pointers stay null.
    EXPECT_EQ(shell->projectListWindow(), nullptr);
    EXPECT_EQ(shell->logInWindow(), nullptr);
    alerts->enqueue(0); // Login...
    shell->showProjectList();
    drainEvents();
    ZNCloudLoginWindowController* logIn = shell->logInWindow();
    ASSERT_TRUE(logIn);
    EXPECT_TRUE(logIn->isVisible());

    // Logged in from there, the list it was asked for follows.
    logIn->usernameField()->setText(QStringLiteral("ann"));
    logIn->passwordField()->setText(QStringLiteral("pw-ann"));
    logIn->logInButton()->click();
    ASSERT_TRUE(runUntil([&] { return shell->client().loggedIn(); }, 60000));
    drainEvents();
    // A QPointer turns null if the window is deleted, so it can still be tested after a close.
    QPointer<ZNCloudProjectImportWindowController> list = shell->projectListWindow();
    ASSERT_TRUE(list) << "the list is shown once logged in";
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(runUntil([&] { return !list->isLoading() && !list->arrangedItems().empty(); }, 60000));
    list->forceClose();

    alerts->clear();
    alerts->enqueue(1); // Cancel
    shell->logOut();
    drainEvents();
    EXPECT_TRUE(shell->client().loggedIn());
    alerts->enqueue(0); // Logout
    shell->logOut();
    drainEvents();
    EXPECT_FALSE(shell->client().loggedIn());
    // Counted since clear(): the question that was cancelled, the question that was confirmed, and
    // the notice that follows the log-out.
    ASSERT_EQ(alerts->requests().size(), 3u);
    EXPECT_EQ(alerts->requests().back().message,
              QStringLiteral("You has been successfully logged out from Zarnel Cloud."));
    shell.reset();
    EXPECT_EQ(part(kZNCloudClient), nullptr) << "withdrawn with the shell";
    EXPECT_EQ(ZNCloudServiceManager::sharedManager(), nullptr);
    installScriptedAlerts();
}

// Download from the Open Cloud Project window: once the project is taken in, the window closes.
TEST(CloudServiceShell, TheProjectListClosesOnceTheDownloadedProjectIsOpened)
{
    ScriptedAlertService* alerts = installScriptedAlerts();
    CloudMockService service;
    service.addUser("ann", {"pw-ann", "u-ann", "Ann", "Lee", false, ""});
    ASSERT_TRUE(service.start());
    const QString uuid = QStringLiteral("p-listed");
    service.putProject(uuid.toStdString(),
                       {QJsonObject{{"project", QJsonObject{{"cloudUuid", uuid}, {"remoteVersion", 3}}}}, 3});
    QTemporaryDir folder;
    QFile authorities(folder.filePath(QStringLiteral("ca.pem")));
    ASSERT_TRUE(authorities.open(QIODevice::WriteOnly));
    for (const QSslCertificate& certificate : service.server().trustedCertificates())
        authorities.write(certificate.toPem());
    authorities.close();
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.ini")));
    defaults.setString(QString::fromLatin1(kZNCloudDevApiRootKey), service.root());
    defaults.setString(QString::fromLatin1(kZNCloudCertificateFileKey), authorities.fileName());
    std::optional<ZNCloudServiceShell> shell;
    shell.emplace(defaults, std::make_unique<MemorySecretStore>(), [](const QString&) {});
    bool answered = false;
    // Logs in through the client, without the window. mfaLogIn fetches the answer and mfaLogInFor
    // opens the session from it. The flag is set on a refusal too, so the wait ends either way and
    // the next assertion tells which it was.
    shell->client().mfaLogIn(QStringLiteral("ann"), QStringLiteral("pw-ann"), QString(), [&](const ZNCloudResponse& r) {
        if (r.success)
            shell->client().mfaLogInFor(QStringLiteral("ann"), r.answer.toMap());
        answered = true;
    });
    ASSERT_TRUE(runUntil([&] { return answered; }, 60000));
    ASSERT_TRUE(shell->client().loggedIn());

    shell->showProjectList();
    QPointer<ZNCloudProjectImportWindowController> list = shell->projectListWindow();
    ASSERT_TRUE(list);
    ASSERT_TRUE(runUntil([&] { return !list->isLoading() && !list->arrangedItems().empty(); }, 60000));
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(list->downloadButton()->isEnabled()) << "no project chosen";

    // A refused download leaves the list open, its button following the choice made meanwhile.
    service.answerNext("/api/v1/project/" + uuid.toStdString() + "/sync", {500, "{}"});
    list->tableView()->selectRow(0);
    list->downloadButton()->click();
    // The selection is dropped while the download is still under way. When it fails, the button
    // has to follow the present selection, which is empty, and not return to the state it had when
    // clicked.
    list->tableView()->clearSelection();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 60000));
    drainEvents();
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(list->downloadButton()->isEnabled());
    alerts->clear();

    // The queued 500 was spent on the first attempt, so this download gets the stored project. The
    // alerts were cleared above, so an alert found below comes from this attempt.
    list->tableView()->selectRow(0);
    ASSERT_TRUE(list->downloadButton()->isEnabled());
    list->downloadButton()->click();
    // Closing may also delete the window, so a null pointer counts as closed; it is tested first
    // to avoid calling through it.
    EXPECT_TRUE(runUntil([&] { return !list || !list->isVisible(); }, 60000)) << "the window closes";
    // GoogleTest evaluates the streamed text on failure alone, so front() is not called on an
    // empty list.
    EXPECT_TRUE(alerts->requests().empty()) << alerts->requests().front().message.toStdString();
    shell.reset();
}

} // namespace
} // namespace zn::test
