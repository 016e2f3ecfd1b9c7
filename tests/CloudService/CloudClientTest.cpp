/*
 * Drives a ZNCloudClient against a mock TLS service and judges it both by what it reports and by
 * what reached the server's request log. Calls go through a helper that runs the event loop until
 * the completion arrives, so asynchronous requests read like plain calls. A test arranges the
 * server's next answer, fault or refusal first, makes the call, then reads the log back. Client
 * and service each have their own clock, and a test that lets time pass has to decide which of
 * them to advance.
 */
#include "CloudService/Client/ZNCloudClient.h"

#include "Platform/AlertService.h"
#include "Platform/Clock.h"
#include "Platform/Network/HttpClient.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Secrets/SecretStore.h"
#include "Platform/UserDefaults.h"
#include "Support/CloudMockService.h"
#include "Support/LogCapture.h"
#include "Support/TestUtil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace zn::test {
namespace {

class CloudClientTest : public testing::Test {
protected:
    void SetUp() override
    {
        alerts = installScriptedAlerts();
        // ann needs a one-time code besides her password and bo does not, so tests that are not
        // about the code log in as bo.
        service.addUser("ann", {"pw-ann", "u-ann", "Ann", "Lee", true, "123456"});
        service.addUser("bo", {"pw-bo", "u-bo", "Bo", "Ek", false, ""});
        // A fatal failure in SetUp keeps the test body from running, so no test goes on against a
        // service that did not start.
        ASSERT_TRUE(service.start());
        client.setTrustedCertificates(service.server().trustedCertificates());
        statusObserver = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kZNCloudServiceLogInStatusDidChangeNotification), &client,
            [this](const Notification&) { ++statusChanges; }));
    }

    // Turns a completion into a return value: the callback stores its response in a local and the
    // event loop runs until that local is filled. If nothing arrives within 60 seconds, the
    // expectation fails and a default response is returned, so the caller's own checks still run.
    ZNCloudResponse wait(const std::function<void(ZNCloudClient::Completion)>& start)
    {
        std::optional<ZNCloudResponse> result;
        start([&](const ZNCloudResponse& r) { result = r; });
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }, 60000));
        // Events queued around the completion, such as notifications, run here, so the caller can
        // check state and counters right after the call.
        drainEvents();
        return result.value_or(ZNCloudResponse{});
    }
    // Logging in takes two steps: the request, then handing the answer's map to mfaLogInFor. The
    // second step is taken only on success; a refused answer goes back to the test as it came.
    ZNCloudResponse mfaLogIn(const QString& user, const QString& password, const QString& code)
    {
        const ZNCloudResponse r = wait([&](auto done) { client.mfaLogIn(user, password, code, done); });
        if (r.success)
            client.mfaLogInFor(user, r.answer.toMap());
        return r;
    }
    // Searches from the newest request, so a path used several times gives its latest body. A path
    // that was never requested, or a body that is not a JSON object, gives an empty object.
    QJsonObject lastBody(const std::string& path) const
    {
        const std::vector<MockRequest> log = service.server().requestLog();
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->path == path)
                return QJsonDocument::fromJson(QByteArray::fromStdString(it->body)).object();
        return {};
    }
    // Tells three outcomes apart: the header's value, an empty string when the latest request to
    // the path carried no such header, and "(no request)" when the path was never asked for. Tests
    // rely on the last one to prove that a request was not sent.
    std::string lastAuthorization(const std::string& path) const
    {
        const std::vector<MockRequest> log = service.server().requestLog();
        for (auto it = log.rbegin(); it != log.rend(); ++it) {
            if (it->path != path)
                continue;
            // HTTP header names are case-insensitive, so the name is lowered before it is
            // compared.
            for (const auto& [name, value] : it->headers)
                if (QByteArray::fromStdString(name).toLower() == "authorization")
                    return value;
            // Stops at the newest matching request. Going on to older ones would report a header
            // that the latest request did not send.
            return {};
        }
        return "(no request)";
    }

    // Declaration order matters here. The manual clock is installed before the client is
    // constructed, and the settings, secrets and service exist before they are handed to it.
    // Destruction runs the other way: the observer goes first, then the client, then what the
    // client was given.
    ManualClock clock;
    ScopedClock scopedClock{clock};
    ScriptedAlertService* alerts = nullptr;
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.ini"))};
    MemorySecretStore secrets;
    CloudMockService service;
    ZNCloudClient client{defaults, secrets, service.root()};
    ScopedObserver statusObserver;
    int statusChanges = 0;
};

// Follows ann's proof through its life: it is issued with the first full log-in, survives the
// log-out, replaces the code at the next log-in, is withheld from another user's request and is no
// longer offered close to its expiry.
TEST_F(CloudClientTest, MultiFactorLogInThenTheStoredProofSkipsTheCode)
{
    // The password is right but no code is given, so the 401 carries MFA_REQUIRED in its body,
    // which is how a caller knows to ask for the code.
    const ZNCloudResponse first = mfaLogIn(QStringLiteral("ann"), QStringLiteral("pw-ann"), QString());
    ASSERT_FALSE(first.success);
    EXPECT_EQ(first.status, 401);
    EXPECT_EQ(QJsonDocument::fromJson(first.body).object().value("code").toString(), QStringLiteral("MFA_REQUIRED"));
    EXPECT_FALSE(client.loggedIn());
    // The empty string means that the request was made without an Authorization header; the
    // account is not sent there in this kind of log-in.
    EXPECT_EQ(lastAuthorization("/api/v1/jwt/token"), "");

    ASSERT_TRUE(mfaLogIn(QStringLiteral("ann"), QStringLiteral("pw-ann"), QStringLiteral("123456")).success);
    EXPECT_TRUE(client.loggedIn());
    // Counted over both attempts: the refused one must not have announced a change.
    EXPECT_EQ(statusChanges, 1);
    EXPECT_EQ(client.user(), QStringLiteral("ann"));
    EXPECT_TRUE(client.userRemoteUUID().isEmpty()) << "a token answer names no user record";
    // An exact comparison works because the manual clock has not moved since the log-in; the
    // refresh token lasts ten days from that moment.
    EXPECT_EQ(client.refreshTokenExpiry(), clock.currentDateTimeUtc().addDays(10));
    EXPECT_TRUE(client.isRefreshReserved());
    // The proof is a secret: in the secret store, not in the settings.
    EXPECT_EQ(secrets.read(QStringLiteral("cloud.validityToken"))->value_or(QString()).toStdString(),
              service.lastValidityTokenFor("ann"));
    // Goes through all stored keys and not one expected name, so the proof would be found under
    // whatever key it had been written.
    for (const QString& key : defaults.userValues().keys())
        EXPECT_FALSE(
            defaults.objectForKey(key).toString().contains(QString::fromStdString(service.lastValidityTokenFor("ann"))))
            << key.toStdString();

    const ZNCloudResponse list = wait([&](auto done) { client.getJSON(QStringLiteral("projects/sync"), {}, done); });
    EXPECT_TRUE(list.success) << list.errorDescription.toStdString();
    // rfind with position 0 can match only at the start, so this is a test for the prefix.
    EXPECT_EQ(lastAuthorization("/api/v1/projects/sync").rfind("Bearer ", 0), 0u);

    bool outNotified = false;
    ScopedObserver out(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNCloudServiceLoggedOutNotification), &client, [&](const Notification& n) {
            outNotified =
                n.userInfo.value(QString::fromLatin1(kZNCloudUsernameKey)).toString() == QStringLiteral("ann");
        }));
    const std::size_t requests = service.server().requestLog().size();
    wait([&](auto done) { client.logOut(done); });
    EXPECT_EQ(service.server().requestLog().size(), requests) << "a token session ends without a request";
    EXPECT_FALSE(client.loggedIn());
    EXPECT_TRUE(outNotified);
    EXPECT_FALSE(client.isRefreshReserved());
    // Log-out removes the refresh token but leaves the proof in place. The log-in without a code
    // further down depends on that difference.
    EXPECT_FALSE(secrets.read(QStringLiteral("cloud.refreshToken"))->has_value());
    EXPECT_TRUE(secrets.read(QStringLiteral("cloud.validityToken"))->has_value());

    // The same user again, without a code: the stored proof is offered and taken.
    ASSERT_TRUE(mfaLogIn(QStringLiteral("ann"), QStringLiteral("pw-ann"), QString()).success);
    EXPECT_EQ(
        lastBody("/api/v1/jwt/token").value("requestContext").toObject().value("validityJwt").toString().toStdString(),
        service.lastValidityTokenFor("ann"));
    EXPECT_TRUE(client.loggedIn());

    // Another user is not offered ann's proof, nor is ann once it has less than two minutes left.
    wait([&](auto done) { client.logOut(done); });
    // The outcome of bo's log-in is not checked; what counts is that the request body has no
    // requestContext.
    mfaLogIn(QStringLiteral("bo"), QStringLiteral("pw-bo"), QString());
    EXPECT_FALSE(lastBody("/api/v1/jwt/token").contains("requestContext"));
    wait([&](auto done) { client.logOut(done); });
    // Thirty days are 2592000 seconds, so moving 2591881 leaves the proof 119 seconds, just inside
    // the two-minute margin. Both clocks move by the same amount to keep client and service agreed
    // on its age. With no proof offered and no code given, ann is refused again.
    clock.advance(std::chrono::seconds(30LL * 86400 - 119));
    service.advanceClock(30LL * 86400 - 119);
    EXPECT_FALSE(mfaLogIn(QStringLiteral("ann"), QStringLiteral("pw-ann"), QString()).success);
    EXPECT_FALSE(lastBody("/api/v1/jwt/token").contains("requestContext"));
}

// The renewal comes due 82800 seconds, or 23 hours, after the log-in. The first half proves the
// moment to the second and that another renewal is reserved afterwards; the second half lets that
// next one be refused.
TEST_F(CloudClientTest, TokensAreRefreshedAheadOfTimeAndAFailedRefreshLogsOut)
{
    ASSERT_TRUE(mfaLogIn(QStringLiteral("bo"), QStringLiteral("pw-bo"), QString()).success);
    const QString firstAccess = QString::fromStdString(lastAuthorization("/api/v1/jwt/token"));
    const QDateTime firstExpiry = client.refreshTokenExpiry();

    // The service is moved the full 82800 seconds first, while the client stops at 82799. No
    // refresh may be sent yet; the single second added below triggers it, and by then both sides
    // show the same time.
    service.advanceClock(82800);
    clock.advance(std::chrono::seconds(82799));
    drainEvents();
    EXPECT_EQ(lastAuthorization("/api/v1/jwt/refresh"), "(no request)");
    clock.advance(std::chrono::seconds(1));
    // The renewal is a network exchange, so the test waits for its visible result: a later expiry
    // of the refresh token.
    ASSERT_TRUE(runUntil([&] { return client.refreshTokenExpiry() > firstExpiry; }, 60000));
    EXPECT_TRUE(client.loggedIn());
    EXPECT_TRUE(client.isRefreshReserved());
    const ZNCloudResponse list = wait([&](auto done) { client.getJSON(QStringLiteral("projects/sync"), {}, done); });
    EXPECT_TRUE(list.success) << "the refreshed access token is taken";

    // Has to be arranged before the client's clock moves, because advancing that clock is what
    // sets off the refresh.
    service.refuseNextRefresh();
    service.advanceClock(82800);
    clock.advance(std::chrono::seconds(82800));
    ASSERT_TRUE(runUntil([&] { return !client.loggedIn(); }, 60000));
    // Waited for separately from the log-out, since the alert need not be there yet when loggedIn
    // turns false.
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 30000));
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("Please log in again"));
    // After a refused renewal no further one is planned.
    EXPECT_FALSE(client.isRefreshReserved());
    Q_UNUSED(firstAccess);
}

TEST_F(CloudClientTest, BasicLogInKeepsThePasswordInTheSecretStoreOnly)
{
    // Capturing starts before the first log-in, so the checks at the end cover the wrong password,
    // the log-in, the request and the log-out.
    LogCapture log;
    bool inNotified = false;
    ScopedObserver in(
        NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(kZNCloudServiceLoggedInNotification),
                                                        &client, [&](const Notification&) { inNotified = true; }));
    const ZNCloudResponse wrong =
        wait([&](auto done) { client.logIn(QStringLiteral("bo"), QStringLiteral("nope"), done); });
    EXPECT_FALSE(wrong.success);
    EXPECT_EQ(wrong.status, 401);
    EXPECT_FALSE(client.loggedIn());

    const ZNCloudResponse ok =
        wait([&](auto done) { client.logIn(QStringLiteral("bo"), QStringLiteral("pw-bo"), done); });
    ASSERT_TRUE(ok.success) << ok.errorDescription.toStdString();
    EXPECT_TRUE(client.loggedIn());
    EXPECT_TRUE(inNotified);
    // This log-in's answer describes the user, so the identifier and the name are known here,
    // while a token log-in leaves userRemoteUUID empty.
    EXPECT_EQ(client.userRemoteUUID(), QStringLiteral("u-bo"));
    EXPECT_EQ(client.userFirstName(), QStringLiteral("Bo"));
    EXPECT_EQ(client.lastUsedAccount(), QStringLiteral("bo"));
    EXPECT_EQ(client.storedPasswordOf(QStringLiteral("bo")), QStringLiteral("pw-bo"));
    // Asking for an account that never logged in gives an empty string and not the password of the
    // last one used.
    EXPECT_TRUE(client.storedPasswordOf(QStringLiteral("ann")).isEmpty());

    // Without an access token the requests carry the account itself.
    wait([&](auto done) { client.getJSON(QStringLiteral("projects/sync"), {}, done); });
    EXPECT_EQ(lastAuthorization("/api/v1/projects/sync").rfind("Basic ", 0), 0u);

    // With multi-factor log-in off, logging out is a request of its own, seen as a DELETE at the
    // end of the log. The token session in the first test ended without one.
    client.setMFAEnabled(false);
    const ZNCloudResponse out = wait([&](auto done) { client.logOut(done); });
    EXPECT_TRUE(out.success);
    EXPECT_EQ(service.server().requestLog().back().method, "DELETE");
    EXPECT_FALSE(client.loggedIn());

    for (const QString& key : defaults.userValues().keys())
        EXPECT_FALSE(defaults.objectForKey(key).toString().contains(QStringLiteral("pw-bo"))) << key.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("pw-bo")));
    // Checked besides the password because a Basic header holds the account in base64, where a
    // search for the plain password would not find it.
    EXPECT_FALSE(log.contains(QStringLiteral("Basic ")));
}

// Runs one request against a series of bad answers within a single session and checks that each
// ends as a failure with a description and the right alert title. The table's order matters,
// because its last case ends the session.
TEST_F(CloudClientTest, HostileAnswersEndInClearFailures)
{
    ASSERT_TRUE(mfaLogIn(QStringLiteral("bo"), QStringLiteral("pw-bo"), QString()).success);
    LogCapture log;
    // arrange runs just before the request. status is the HTTP status the response must report, 0
    // when no usable answer came, and title is the heading of the default alert for that response.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int status;
        const char* title;
    };
    // The target of the redirect case. It really runs, so its empty log at the end shows that the
    // client did not follow, and not that nobody was listening.
    TlsMockServer other;
    ASSERT_TRUE(other.start());
    const Case cases[] = {
        {"500",
         [&] {
             service.answerNext("/api/v1/projects/sync", {500, "db down", "text/plain"});
         },
         500, "Internal server error"},
        {"malformed JSON",
         [&] {
             // The array is cut off in the middle. HTTP itself succeeded, so the status stays 200
             // while the response still counts as a failure.
             service.answerNext("/api/v1/projects/sync", {200, "[{\"a\":", "application/json"});
         },
         200, "Failed"},
        {"huge body",
         [&] {
             // The LL suffix is needed: the product is 2147483648, one more than a 32-bit int can
             // hold.
             service.server().failNext({TlsMockServer::Fault::Kind::HugeBody, {}, 2LL * 1024 * 1024 * 1024});
         },
         0, "Failed"},
        {"dropped",
         [&] {
             service.server().failNext({TlsMockServer::Fault::Kind::DropConnection, {}, 0});
         },
         0, "Failed"},
        {"stalled",
         [&] {
             // A stalled server gives no answer, so only the client's time-out ends the request.
             // It is cut to 300 milliseconds to keep the case short.
             client.http().setDefaultTimeout(std::chrono::milliseconds(300));
             service.server().failNext({TlsMockServer::Fault::Kind::Stall, {}, 0});
         },
         0, "Failed"},
        {"redirect elsewhere",
         [&] {
             service.server().failNext({TlsMockServer::Fault::Kind::RedirectTo, other.url("/api/v1/projects/sync"), 0});
         },
         0, "Failed"},
        // Last: a refused token is renewed once, and a refused renewal ends the session.
        {"401",
         [&] {
             // Both refusals are needed. With only the 401 arranged, the client would renew the
             // session and send the request again.
             service.answerNext("/api/v1/projects/sync", {401, "", ""});
             service.refuseNextRefresh();
         },
         401, "Unauthorized user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const ZNCloudResponse r = wait([&](auto done) { client.getJSON(QStringLiteral("projects/sync"), {}, done); });
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(r.errorDescription.isEmpty());
        EXPECT_EQ(ZNCloudRequests::alertMessagesOfDefaultFailure(r).title, QString::fromLatin1(c.title));
        // Undoes the short time-out of the stalled case, so that it does not cut off the cases
        // after it.
        client.http().setDefaultTimeout(std::chrono::seconds(30));
    }
    EXPECT_TRUE(other.requestLog().empty());

    // A client that trusts another authority refuses the server before sending anything.
    ZNCloudClient wary(defaults, secrets, service.root());
    // This client shares the settings, secrets and address with the first one and differs in the
    // certificates it accepts, so the failure comes from the TLS handshake and there is no HTTP
    // answer.
    wary.setTrustedCertificates(TlsMockServer::untrustedCertificates());
    const ZNCloudResponse untrusted = wait([&](auto done) { wary.getJSON(QStringLiteral("projects/sync"), {}, done); });
    EXPECT_FALSE(untrusted.success);
    EXPECT_FALSE(untrusted.hasHttpAnswer());
    EXPECT_FALSE(log.contains(QStringLiteral("Bearer")));
    // A JWT begins with a base64url-coded JSON object, and the opening brace and quote encode to
    // these letters, so this finds a token even where the word Bearer is not logged with it.
    EXPECT_FALSE(log.contains(QStringLiteral("eyJ"))) << "no token in the log";
}

// Covers both ends of a download: the identifier is checked before it becomes part of a request
// path, and the answer is checked before it is handed to the import.
TEST_F(CloudClientTest, ADownloadAsksOnlyForIdsAndTakesOnlyTheProjectItAskedFor)
{
    ASSERT_TRUE(mfaLogIn(QStringLiteral("bo"), QStringLiteral("pw-bo"), QString()).success);
    // Ids that are not the service's are refused before any request.
    for (const char* id : {"../../../etc/passwd", "a/b", "a%2Fb", "a b", "", "a?b=1", "caf\u00e9"}) {
        SCOPED_TRACE(id);
        const std::size_t requests = service.server().requestLog().size();
        // A refused identifier still completes, as a failure without an HTTP answer and with an
        // unchanged request log. Some entries are less obvious: a%2Fb has no slash but decodes to
        // one, and a?b=1 would end the path and begin a query.
        const ZNCloudResponse r =
            wait([&](auto done) { client.downloadProject(QString::fromUtf8(id), std::move(done)); });
        EXPECT_FALSE(r.success);
        EXPECT_FALSE(r.hasHttpAnswer());
        EXPECT_TRUE(r.errorDescription.contains(QStringLiteral("is not valid")));
        EXPECT_EQ(service.server().requestLog().size(), requests);
    }
    // Digits, letters of both cases and a hyphen are accepted, and the identifier appears in the
    // path with its case kept.
    wait([&](auto done) { client.downloadProject(QStringLiteral("3f2a-91BC"), std::move(done)); });
    EXPECT_EQ(service.server().requestLog().back().path, "/api/v1/project/3f2a-91BC/sync");

    // An answer that fails the project's checks opens nothing and is shown.
    struct Case {
        const char* name;
        std::string body;
        // A piece of the text the user must be shown, which ties each failure to the check that
        // caused it.
        const char* problem;
    };
    // The answers are valid JSON with status 200, so only the checks on the project can reject
    // them. The download asks for p-1; the second case returns a well-formed project whose
    // identifier is other.
    const Case cases[] = {
        {"identifier as a number", R"({"project":{"cloudUuid":12,"remoteVersion":1},"scenes":[12]})",
         "\"cloudUuid\" is not a text"},
        {"another project", R"({"project":{"cloudUuid":"other","remoteVersion":1}})", "other"},
        {"scenes that are not a list", R"({"project":{"cloudUuid":"p-1","remoteVersion":1},"scenes":"all"})",
         "is not a list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QVariantMap> imported;
        QStringList shown;
        // The three handlers close the open documents, import the project and show a message. Here
        // closing reports success at once, so the download goes straight on.
        client.setDownloadHandlers(
            [](std::function<void(bool)> done) { done(true); },
            [&](const QVariantMap& project) { imported.push_back(project); },
            [&](const QString& title, const QString& message) { shown << title + u'|' + message; });
        service.answerNext("/api/v1/project/p-1/sync", {200, c.body});
        client.closeAllDocumentsThenDownload(QStringLiteral("p-1"));
        // Waits for either outcome. A wrongful import then ends the wait at once and is reported
        // by the next check, not as a time-out.
        ASSERT_TRUE(runUntil([&] { return !shown.isEmpty() || !imported.empty(); }, 60000));
        EXPECT_TRUE(imported.empty());
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown.front().contains(QString::fromLatin1(c.problem))) << shown.front().toStdString();
    }
}

// Cancel stops a download wherever it is: before its request, or with the server stalled or
// holding its answer. Nothing is imported or shown afterwards, not even a time-out or the answer
// the server sends later.
TEST_F(CloudClientTest, ACancelledDownloadEndsAndNothingOfItIsImportedOrShownAfterwards)
{
    ASSERT_TRUE(mfaLogIn(QStringLiteral("bo"), QStringLiteral("pw-bo"), QString()).success);
    enum class When { DocumentsClosing, ServerStalled, ServerHolding };
    struct Case {
        const char* name;
        When when;
    };
    const Case cases[] = {{"while the documents close", When::DocumentsClosing},
                          {"server stalled", When::ServerStalled},
                          {"server holding its answer", When::ServerHolding}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the client's continuation, so the test decides when the documents count as closed
        // and can cancel before or after that.
        std::function<void(bool)> documentsClosed;
        int imported = 0;
        QStringList shown;
        client.setDownloadHandlers(
            [&](std::function<void(bool)> done) { documentsClosed = std::move(done); },
            [&](const QVariantMap&) { ++imported; },
            [&](const QString& title, const QString& message) { shown << title + u'|' + message; });
        // The arranged answer is a valid project, so a download that went on despite the cancel
        // would show up as an import.
        service.answerNext("/api/v1/project/p-1/sync", {200, R"({"project":{"cloudUuid":"p-1","remoteVersion":1}})"});
        client.http().setDefaultTimeout(std::chrono::milliseconds(300));
        if (c.when == When::ServerStalled)
            service.server().failNext({TlsMockServer::Fault::Kind::Stall, {}, 0});
        if (c.when == When::ServerHolding)
            service.server().failNext({TlsMockServer::Fault::Kind::Hold, {}, 0});
        const std::size_t before = service.server().requestLog().size();

        client.closeAllDocumentsThenDownload(QStringLiteral("p-1"));
        // No events have run since the call, so this also requires that closing the documents is
        // asked for before closeAllDocumentsThenDownload returns.
        ASSERT_TRUE(documentsClosed);
        if (c.when == When::DocumentsClosing) {
            // The cancel comes first, and then the documents report that they did close. That late
            // success must not start the request.
            client.cancelDownload();
            documentsClosed(true);
        } else {
            documentsClosed(true);
            // Cancels only once the server has logged the request, so the cancel meets a request
            // that is under way.
            ASSERT_TRUE(runUntil([&] { return service.server().requestLog().size() > before; }, 60000));
            client.cancelDownload();
            // Lets the server send the answer it held, now that the download is already cancelled.
            service.server().releaseHeld();
        }
        // The condition is never true, so events run for the whole 1500 milliseconds, five times
        // the time-out set above. The false result is expected and ignored.
        runUntil([] { return false; }, 1500); // past the time-out and the held answer
        EXPECT_EQ(imported, 0);
        EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
        EXPECT_EQ(service.server().requestLog().size(), before + (c.when == When::DocumentsClosing ? 0 : 1));
        client.http().setDefaultTimeout(std::chrono::seconds(30));
    }
    // The next download goes through.
    std::vector<QVariantMap> imported;
    client.setDownloadHandlers([](std::function<void(bool)> done) { done(true); },
                               [&](const QVariantMap& project) { imported.push_back(project); });
    service.answerNext("/api/v1/project/p-1/sync", {200, R"({"project":{"cloudUuid":"p-1","remoteVersion":1}})"});
    client.closeAllDocumentsThenDownload(QStringLiteral("p-1"));
    EXPECT_TRUE(runUntil([&] { return !imported.empty(); }, 60000));
}

// A request the service refuses is sent again after the session's renewal, under another HTTP
// request: the number its caller holds still cancels it, while the session is renewed and once it
// is sent again. Its completion then comes once, as a cancel, never with the server's answer,
// and the session goes on.
TEST_F(CloudClientTest, ARefusedRequestCanBeCancelledWhileItsSessionIsRenewedAndAfter)
{
    ASSERT_TRUE(mfaLogIn(QStringLiteral("bo"), QStringLiteral("pw-bo"), QString()).success);
    // The two moments of the cancel: while the server holds the refresh request, and while it
    // holds the repeated list request.
    enum class When { Renewing, SentAgain };
    struct Case {
        const char* name;
        When when;
        std::size_t listRequests; // how many reached the server
    };
    // The first list request is always refused and counts as one. Only in the second case has the
    // repeat reached the server before the cancel, which makes two.
    const Case cases[] = {{"while the session is renewed", When::Renewing, 1}, {"once sent again", When::SentAgain, 2}};
    // A comparison adds 0 or 1. The log keeps growing over the cases, so the tests compare these
    // counts with ones taken at the start of each case.
    const auto count = [&](const std::string& path) {
        std::size_t found = 0;
        for (const MockRequest& request : service.server().requestLog())
            found += request.path == path;
        return found;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The client's clock stays where it is, so no planned renewal comes due; the service's
        // refusal is what starts this one.
        service.advanceClock(2 * 3600); // the access token is refused, the refresh token is still good
        const std::size_t lists = count("/api/v1/projects/sync");
        const std::size_t refreshes = count("/api/v1/jwt/refresh");
        // The path limits the hold to the refresh request. The list request goes out first and
        // must get its refusal, or no renewal would begin.
        service.server().failNext({TlsMockServer::Fault::Kind::Hold, {}, 0, "/api/v1/jwt/refresh"});
        std::vector<ZNCloudResponse> completions;
        const quint64 request = client.getJSON(QStringLiteral("projects/sync"), {},
                                               [&](const ZNCloudResponse& r) { completions.push_back(r); });
        ASSERT_NE(request, 0u);
        ASSERT_TRUE(runUntil([&] { return count("/api/v1/jwt/refresh") > refreshes; }, 60000));
        if (c.when == When::SentAgain) {
            // The hold on the repeated request has to be in place before the refresh is released;
            // otherwise the repeat could be answered before the test cancels it.
            service.server().failNext({TlsMockServer::Fault::Kind::Hold, {}, 0, "/api/v1/projects/sync"});
            service.server().releaseHeld();
            ASSERT_TRUE(runUntil([&] { return count("/api/v1/projects/sync") == lists + 2; }, 60000));
        }
        const QDateTime renewedBefore = client.authTokenExpiry();
        client.cancel(request);
        // Releases whichever answer is held: the refresh in the first case, the repeated list in
        // the second.
        service.server().releaseHeld();
        ASSERT_TRUE(runUntil([&] { return !completions.empty(); }, 60000));
        // The cancel ends the caller's request but not the renewal, which still has to finish and
        // give a later expiry.
        if (c.when == When::Renewing) {
            ASSERT_TRUE(runUntil([&] { return client.authTokenExpiry() > renewedBefore; }, 60000));
        }
        // Leaves time for a second completion or a late repeat to appear, so that the counts below
        // mean something.
        runUntil([] { return false; }, 1500); // past the held answer
        ASSERT_EQ(completions.size(), 1u);
        EXPECT_FALSE(completions.front().success);
        EXPECT_FALSE(completions.front().hasHttpAnswer());
        EXPECT_EQ(count("/api/v1/projects/sync"), lists + c.listRequests);
        client.cancel(request); // ended: nothing happens

        EXPECT_TRUE(client.loggedIn());
        const ZNCloudResponse next =
            wait([&](auto done) { client.getJSON(QStringLiteral("projects/sync"), {}, done); });
        EXPECT_TRUE(next.success) << next.errorDescription.toStdString();
        // Checked again after the second cancel and another complete request: neither brought the
        // old completion back.
        EXPECT_EQ(completions.size(), 1u);
    }
}

} // namespace
} // namespace zn::test
