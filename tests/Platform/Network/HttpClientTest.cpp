/*
 * Drives an asynchronous HTTPS client against a local TLS server whose routes and one-off faults
 * each test sets up. Requests report through a completion callback; the fixture's helpers wait for
 * it, let remaining events run and check that it came exactly once. The outcome is either a
 * response, whatever its status, or an error with a kind, and the tests pin down which one each
 * situation gives. They cover trust in certificates, redirects, time-outs, size caps and
 * cancelling, and for downloads also what is left on disk. Changing the trusted certificates while
 * requests run is tested too, so the order of sending, waiting for the server's log and switching
 * matters.
 */
#include "Platform/Network/HttpClient.h"

#include "Support/TestUtil.h"
#include "Support/TlsMockServer.h"

#include <httplib.h>

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <mutex>
#include <optional>
#include <thread>

namespace zn::test {
namespace {

using Result = Expected<HttpResponse, HttpError>;

// What the process logged while a request ran (messages may come from Qt's network threads).
std::mutex loggedMutex;
// The list is shared with the message handler, so callers must hold loggedMutex for as long as
// they use the reference.
QStringList& loggedLines()
{
    static QStringList lines;
    return lines;
}

class HttpClientTest : public testing::Test {
protected:
    void SetUp() override
    {
        server.route("GET", "/projects", [](const httplib::Request& request, httplib::Response& response) {
            // The server hands the parameter back decoded, so the body shows how it understood the
            // query.
            response.set_content("{\"projects\": [] , \"team\": \"" + request.get_param_value("team") + "\"}",
                                 "application/json");
        });
        server.route("GET", "/moved", [](const httplib::Request&, httplib::Response& response) {
            // The target has no host, so it resolves to the same server.
            response.set_redirect("/projects?team=b", 302);
        });
        server.route("GET", "/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("no such project", "text/plain");
        });
        // No status is set here, which leaves httplib free to answer a range request with 206. The
        // resumed download relies on that.
        server.route("GET", "/movie.mp4", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(movieBytes().toStdString(), "video/mp4");
        });
        // A server that always sends the whole file, whatever part was asked for.
        server.route("GET", "/whole.mp4", [](const httplib::Request&, httplib::Response& response) {
            response.status = 200;
            // The provider is called again and again with the number of bytes sent so far. Each
            // call sends at most 64 KiB, and done() ends the answer once the offset reaches the
            // full size.
            response.set_chunked_content_provider("video/mp4", [](size_t offset, httplib::DataSink& sink) {
                if (offset >= size_t(movieBytes().size())) {
                    sink.done();
                    return true;
                }
                sink.write(movieBytes().constData() + offset,
                           std::min<size_t>(64 * 1024, movieBytes().size() - offset));
                return true;
            });
        });
        // A byte every 50 ms for as long as the client listens: never quiet, never done (and not
        // a type the server would compress, which would hold the bytes back).
        server.route("GET", "/trickle", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                // Returning false once the client has gone ends the answer; otherwise the server
                // would stay in this loop.
                return sink.is_writable() && sink.write(" ", 1);
            });
        });
        ASSERT_TRUE(server.start());
        // Without this the client would refuse the server, as it does below when it is left with
        // the system's roots.
        client.setTrustedCertificates(server.trustedCertificates());
    }

    // Larger than a network buffer, so that it comes in many pieces; no two pieces alike.
    static const QByteArray& movieBytes()
    {
        // Built once and kept, so the server's handlers and the tests compare the same bytes. The
        // text runs "0 1 2 3 " and so on, which means a piece lost, repeated or out of place
        // changes the content.
        static const QByteArray bytes = [] {
            QByteArray made;
            for (int i = 0; made.size() < 3 * 1024 * 1024; ++i)
                made += QByteArray::number(i) + ' ';
            return made;
        }();
        return bytes;
    }

    // Starts a fresh or a resumed download and waits for its end. If received is given, it
    // collects the byte count of every progress report in order.
    Result download(HttpRequest request, const QString& path, std::vector<qint64>* received = nullptr,
                    bool resume = false)
    {
        std::optional<Result> result;
        int completions = 0;
        (client.*(resume ? &HttpClient::resumeDownload : &HttpClient::download))(
            request, path,
            [&](Result r) {
                ++completions;
                result.emplace(std::move(r));
            },
            [received](qint64 bytes, qint64) {
                if (received)
                    received->push_back(bytes);
            });
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }, 60000));
        // Events still queued are run before counting, so that a second completion would be
        // noticed.
        drainEvents();
        EXPECT_EQ(completions, 1);
        // If no completion came, a default error is returned, so that the caller has something to
        // examine instead of an empty optional.
        return result ? std::move(*result) : Result(unexpected(HttpError{}));
    }

    Result send(HttpRequest request)
    {
        std::optional<Result> result;
        int completions = 0;
        client.send(request, [&](Result r) {
            ++completions;
            result.emplace(std::move(r));
        });
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }, 60000));
        drainEvents();
        EXPECT_EQ(completions, 1);
        return result ? std::move(*result) : Result(unexpected(HttpError{}));
    }
    // The last two fields are the idle time-out and the cap on the body's size. They are left
    // empty or zero here; the fault tests set them.
    Result get(const QUrl& url) { return send(HttpRequest{"GET", url, {}, {}, {}, 0}); }

    // Declared before the client so that it is destroyed after it: the client is gone before its
    // server stops.
    TlsMockServer server;
    HttpClient client;
};

TEST_F(HttpClientTest, AnswersWithStatusHeadersAndBodyWhateverTheStatus)
{
    // %26 is an encoded ampersand inside the value. If it were decoded on the way, the query would
    // split into two parameters and team would be just "a".
    HttpRequest request{"GET", server.url("/projects?team=a%26b"), {{"Authorization", "Bearer t0ken"}}, {}, {}, 0};
    const Result ok = send(request);
    ASSERT_TRUE(ok.has_value()) << ok.error().message.toStdString();
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->header("content-type"), "application/json");
    EXPECT_TRUE(ok->body.contains("\"team\": \"a&b\""));
    ASSERT_EQ(server.requestLog().size(), 1u);
    EXPECT_EQ(server.requestLog().front().query, "team=a%26b");

    // A 404 is still an answer and arrives as a value, not as an error, so callers have to look at
    // the status themselves.
    const Result missing = get(server.url("/missing"));
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "no such project");
}

TEST_F(HttpClientTest, FollowsARedirectOnTheSameServerOnly)
{
    const Result same = get(server.url("/moved"));
    ASSERT_TRUE(same.has_value()) << same.error().message.toStdString();
    EXPECT_TRUE(same->body.contains("\"team\": \"b\""));

    TlsMockServer other;
    other.route("GET", "/projects", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("stolen", "text/plain");
    });
    ASSERT_TRUE(other.start());
    server.failNext({TlsMockServer::Fault::Kind::RedirectTo, other.url("/projects"), 0});
    const Result away = get(server.url("/projects"));
    ASSERT_FALSE(away.has_value());
    EXPECT_EQ(away.error().kind, HttpError::Kind::Redirect);
    // The empty log shows that the redirect was refused before the other server was asked, not
    // that its answer was thrown away.
    EXPECT_TRUE(other.requestLog().empty());
}

TEST_F(HttpClientTest, RefusesServersItDoesNotTrustAndPlainHttp)
{
    // A connection made while the server was trusted is not used once it is not.
    ASSERT_TRUE(get(server.url("/projects")).has_value());
    // An empty list stands for the system's own roots; the other pass gives a certificate that
    // does not belong to this server. Both must fail in the same way.
    for (const bool systemRoots : {false, true}) {
        SCOPED_TRACE(systemRoots);
        client.setTrustedCertificates(systemRoots ? QList<QSslCertificate>() : TlsMockServer::untrustedCertificates());
        const Result refused = get(server.url("/projects"));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind, HttpError::Kind::Tls);
    }
    // The port is the right one and the server is running, so the scheme is what gets this request
    // refused.
    const Result plain = get(QUrl(QStringLiteral("http://127.0.0.1:%1/projects").arg(server.port())));
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().kind, HttpError::Kind::NotHttps);
}

// One fault, the kind of error it must lead to and a piece of the message's wording. The name
// becomes the last part of the test's name.
struct FaultCase {
    const char* name;
    TlsMockServer::Fault fault;
    HttpError::Kind expected;
    const char* says; // what the message tells the user
};

class HttpClientFaults : public HttpClientTest, public testing::WithParamInterface<FaultCase> { };

TEST_P(HttpClientFaults, EndWithAClearErrorThatKeepsSecretsOut)
{
    const FaultCase& c = GetParam();
    {
        const std::lock_guard lock(loggedMutex);
        loggedLines().clear();
    }
    // The handler applies to the whole process and is a plain function pointer, so the lambda can
    // capture nothing and writes to the shared list instead.
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        const std::lock_guard lock(loggedMutex);
        loggedLines() << text;
    });
    server.failNext(c.fault);
    // One secret goes into the query and another into the user info, the two parts of the address
    // that must not appear in messages.
    QUrl url = server.url("/projects?access_token=SECRET-TOKEN");
    url.setUserInfo(QStringLiteral("ada:PASSWORD"));
    // The 300 ms time-out keeps the stalled case short, and the cap of 1 MiB is what the huge body
    // exceeds.
    HttpRequest request{"GET", url, {}, {}, std::chrono::milliseconds(300), 1024 * 1024};
    const Result result = send(request);
    // The old handler is put back before the first ASSERT, which would leave the function on
    // failure and keep this one installed. It also has to go before the lock is taken: a message
    // logged on this thread would otherwise wait for a mutex the thread already holds.
    qInstallMessageHandler(previous);
    const std::lock_guard lock(loggedMutex);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, c.expected) << result.error().message.toStdString();
    EXPECT_TRUE(result.error().message.contains(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(result.error().message.contains(QString::fromLatin1(c.says))) << result.error().message.toStdString();
    // The error's message is appended to the log, so one loop searches both for the secrets.
    for (const QString& text : loggedLines() << result.error().message) {
        EXPECT_FALSE(text.contains(QStringLiteral("SECRET-TOKEN"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("PASSWORD"))) << text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Server, HttpClientFaults,
    testing::Values(
        FaultCase{"Stalled", {TlsMockServer::Fault::Kind::Stall, {}, 0}, HttpError::Kind::Timeout, "did not answer"},
        // Two gibibytes announced against a cap of one mebibyte.
        FaultCase{"HugeBody",
                  {TlsMockServer::Fault::Kind::HugeBody, {}, 2LL << 30},
                  HttpError::Kind::TooLarge,
                  "larger than"},
        // The server answered and stopped half-way: it was reached.
        FaultCase{"Dropped",
                  {TlsMockServer::Fault::Kind::DropConnection, {}, 0},
                  HttpError::Kind::Network,
                  "was cut off before its end"}),
    [](const testing::TestParamInfo<FaultCase>& testCase) { return std::string(testCase.param.name); });

// The outside services' windows give the client its roots before every request; a picture under
// way was dropped by the next request and waited out its time-out.
TEST_F(HttpClientTest, TheSameRootsAgainLeaveRequestsUnderWayAlone)
{
    server.route("GET", "/slow", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("late", "text/plain");
    });
    // The fault is tied to /slow, so the request to /projects sent meanwhile is answered normally.
    server.failNext({TlsMockServer::Fault::Kind::Hold, {}, 0, "/slow"});
    std::optional<Result> slow;
    HttpRequest request{"GET", server.url("/slow"), {}, {}, std::chrono::seconds(30), 0};
    client.send(request, [&](Result r) { slow.emplace(std::move(r)); });
    // Once the server has logged the request it is certainly under way. Setting the roots earlier
    // might come before it had even connected.
    ASSERT_TRUE(runUntil([&] { return !server.requestLog().empty(); }, 60000));
    client.setTrustedCertificates(server.trustedCertificates());
    const Result other = get(server.url("/projects"));
    ASSERT_TRUE(other.has_value());
    // Still waiting is the right state here: a dropped request would show up below as an error or
    // a late end.
    EXPECT_FALSE(slow.has_value());
    server.releaseHeld();
    ASSERT_TRUE(runUntil([&] { return slow.has_value(); }, 60000));
    ASSERT_TRUE(slow->has_value()) << slow->error().message.toStdString();
    EXPECT_EQ(slow->value().body, QByteArray("late"));
}

// A settings change gives new roots while a request runs: it used to be dropped with the
// connections and wait out its time-out.
TEST_F(HttpClientTest, NewRootsLeaveRequestsUnderWayOnTheRootsTheyStartedWith)
{
    // As in the test of untrusted servers, one pass switches to a foreign certificate and the
    // other to the system's roots.
    for (const bool systemRoots : {false, true}) {
        SCOPED_TRACE(systemRoots);
        client.setTrustedCertificates(server.trustedCertificates());
        // The log grows over both passes, so the wait below compares with its size now. Asking
        // whether it is empty would succeed at once in the second pass.
        const std::size_t before = server.requestLog().size();
        server.failNext({TlsMockServer::Fault::Kind::Hold, {}, 0, "/projects"});
        std::optional<Result> held;
        client.send(HttpRequest{"GET", server.url("/projects?team=held"), {}, {}, std::chrono::seconds(30), 0},
                    [&](Result r) { held.emplace(std::move(r)); });
        ASSERT_TRUE(runUntil([&] { return server.requestLog().size() > before; }, 60000));

        // New requests are verified against the new roots: the server is no longer trusted.
        client.setTrustedCertificates(systemRoots ? QList<QSslCertificate>() : TlsMockServer::untrustedCertificates());
        // If the new request used a connection opened under the old roots, it would get a 404 as a
        // value instead of this error.
        const Result refused = get(server.url("/missing"));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind, HttpError::Kind::Tls);
        EXPECT_FALSE(held.has_value());

        server.releaseHeld();
        ASSERT_TRUE(runUntil([&] { return held.has_value(); }, 60000));
        // The held request finishes with a normal answer although its server is no longer trusted
        // for new ones.
        ASSERT_TRUE(held->has_value()) << held->error().message.toStdString();
        EXPECT_EQ(held->value().status, 200);
        EXPECT_TRUE(held->value().body.contains("\"team\": \"held\""));
    }
    // The roots given back work again, and the managers left behind have gone with their requests.
    client.setTrustedCertificates(server.trustedCertificates());
    EXPECT_TRUE(get(server.url("/projects")).has_value());
    // Objects given to deleteLater() go when their DeferredDelete event is handled, so those
    // events are sent now, before counting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The one manager left is the one in use; more would mean that each change of roots leaks one.
    EXPECT_EQ(client.findChildren<QNetworkAccessManager*>(Qt::FindDirectChildrenOnly).size(), 1);
}

TEST_F(HttpClientTest, ACancelledRequestCompletesOnceAsCancelled)
{
    server.failNext({TlsMockServer::Fault::Kind::Stall, {}, 0});
    std::optional<Result> result;
    int completions = 0;
    const quint64 handle = client.send(HttpRequest{"GET", server.url("/projects"), {}, {}, {}, 0}, [&](Result r) {
        ++completions;
        result.emplace(std::move(r));
    });
    // Waiting for the log makes sure that the request is cancelled while the server is holding it,
    // not before it was sent.
    ASSERT_TRUE(runUntil([&] { return !server.requestLog().empty(); }, 60000));
    client.cancel(handle);
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }, 60000));
    drainEvents();
    // Cancelling must still call the callback, and the end of the aborted transfer must not call
    // it a second time.
    EXPECT_EQ(completions, 1);
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().kind, HttpError::Kind::Cancelled);
}

TEST_F(HttpClientTest, AnAnswerTricklingInEndsAtItsDeadline)
{
    // The idle time-out alone would wait for ever: every byte restarts it.
    HttpRequest request{"GET", server.url("/trickle"), {}, {}, std::chrono::milliseconds(10000), 0};
    // With a byte every 50 ms the idle time-out of 10 s cannot run out, so the end has to come
    // from this limit, after roughly 30 bytes.
    request.deadline = std::chrono::milliseconds(1500);
    const Result result = send(request);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, HttpError::Kind::Timeout);
    // Both limits give the kind Timeout; the wording tells the deadline from an idle server.
    EXPECT_TRUE(result.error().message.contains(QStringLiteral("whole answer")))
        << result.error().message.toStdString();
}

TEST_F(HttpClientTest, ADownloadWritesOnlyAWholeSuccessfulAnswerToItsFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("movie.mp4"));
    std::vector<qint64> received;
    // The path must not exist yet: the last part of this test shows that a download refuses a file
    // already there.
    const Result ok = download(HttpRequest{"GET", server.url("/movie.mp4"), {}, {}, {}, 0}, path, &received);
    ASSERT_TRUE(ok.has_value()) << ok.error().message.toStdString();
    EXPECT_EQ(ok->status, 200);
    EXPECT_TRUE(ok->body.isEmpty()) << "the body is on disk, not in memory";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == movieBytes());
    ASSERT_FALSE(received.empty());
    // Reports give the running total, not the size of each piece, so they never fall and the last
    // one equals the whole size.
    EXPECT_EQ(received.back(), movieBytes().size());
    EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));

    // Above the default body cap of answers held in memory, under the download's own.
    HttpRequest capped{"GET", server.url("/movie.mp4"), {}, {}, {}, 1024 * 1024};
    const QString cappedPath = dir.filePath(QStringLiteral("capped.mp4"));
    const Result tooLarge = download(capped, cappedPath);
    ASSERT_FALSE(tooLarge.has_value());
    EXPECT_EQ(tooLarge.error().kind, HttpError::Kind::TooLarge);
    EXPECT_FALSE(QFileInfo::exists(cappedPath));

    // A refusal's text is not a movie.
    const QString missingPath = dir.filePath(QStringLiteral("missing.mp4"));
    const Result missing = download(HttpRequest{"GET", server.url("/missing"), {}, {}, {}, 0}, missingPath);
    // As with send, the 404 comes back as a value, so a caller must check the status before
    // expecting the file.
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->status, 404);
    EXPECT_FALSE(QFileInfo::exists(missingPath));

    // A file that is there already is neither replaced nor removed.
    const Result existing = download(HttpRequest{"GET", server.url("/movie.mp4"), {}, {}, {}, 0}, path);
    ASSERT_FALSE(existing.has_value());
    EXPECT_EQ(existing.error().kind, HttpError::Kind::File);
    EXPECT_EQ(QFileInfo(path).size(), movieBytes().size());
}

// Like the cases above, but with a choice of certificates: untrusted makes the connection itself
// fail, before any answer.
struct DownloadFaultCase {
    const char* name;
    TlsMockServer::Fault fault;
    bool untrusted;
    HttpError::Kind expected;
};

class HttpClientDownloadFaults : public HttpClientTest, public testing::WithParamInterface<DownloadFaultCase> { };

TEST_P(HttpClientDownloadFaults, LeaveNoFileBehind)
{
    const DownloadFaultCase& c = GetParam();
    if (c.untrusted)
        client.setTrustedCertificates(TlsMockServer::untrustedCertificates());
    server.failNext(c.fault);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("movie.mp4"));
    // The short time-out is for the stalled case. The other two fail on their own.
    const Result result =
        download(HttpRequest{"GET", server.url("/movie.mp4"), {}, {}, std::chrono::milliseconds(300), 0}, path);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, c.expected) << result.error().message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
}

INSTANTIATE_TEST_SUITE_P(
    Server, HttpClientDownloadFaults,
    testing::Values(
        DownloadFaultCase{"Stalled", {TlsMockServer::Fault::Kind::Stall, {}, 0}, false, HttpError::Kind::Timeout},
        DownloadFaultCase{
            "DroppedHalfWay", {TlsMockServer::Fault::Kind::DropConnection, {}, 0}, false, HttpError::Kind::Network},
        DownloadFaultCase{"Untrusted", {}, true, HttpError::Kind::Tls}),
    [](const testing::TestParamInfo<DownloadFaultCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(HttpClientTest, AResumedDownloadContinuesTheFileItIsGiven)
{
    QTemporaryDir dir;
    // The file is closed when the lambda returns, so its bytes are on disk before a download opens
    // it.
    const auto fileWith = [&dir](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    // A file that cannot be opened gives an empty array, which fails the comparisons below.
    const auto contents = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    // The rest from where the file stops.
    const QString begun = fileWith("begun.mp4", movieBytes().left(100000));
    std::vector<qint64> received;
    const Result rest = download(HttpRequest{"GET", server.url("/movie.mp4"), {}, {}, {}, 0}, begun, &received, true);
    ASSERT_TRUE(rest.has_value()) << rest.error().message.toStdString();
    EXPECT_EQ(rest->status, 206);
    EXPECT_TRUE(contents(begun) == movieBytes());
    ASSERT_FALSE(received.empty());
    EXPECT_GT(received.front(), 100000) << "progress counts what the file held";
    EXPECT_EQ(received.back(), movieBytes().size());
    bool ranged = false;
    // The newest request is the last in the log. Header names ignore case, so the name is lowered
    // before comparing.
    const std::vector<MockRequest> log = server.requestLog();
    for (const auto& [name, value] : log.back().headers)
        ranged = ranged || (QByteArray::fromStdString(name).toLower() == "range" && value == "bytes=100000-");
    EXPECT_TRUE(ranged);

    // A server that sends the whole file again replaces what the file held.
    const QString stale = fileWith("stale.mp4", QByteArray(5000, 'x'));
    const Result whole = download(HttpRequest{"GET", server.url("/whole.mp4"), {}, {}, {}, 0}, stale, nullptr, true);
    ASSERT_TRUE(whole.has_value()) << whole.error().message.toStdString();
    EXPECT_EQ(whole->status, 200);
    EXPECT_TRUE(contents(stale) == movieBytes());

    // A failure leaves the file as it was, for another try.
    server.failNext({TlsMockServer::Fault::Kind::Stall, {}, 0});
    // Unlike a fresh download, which removes its file on failure, a resumed one must keep the 1000
    // bytes it was given.
    const QString kept = fileWith("kept.mp4", movieBytes().left(1000));
    const Result stalled = download(
        HttpRequest{"GET", server.url("/movie.mp4"), {}, {}, std::chrono::milliseconds(300), 0}, kept, nullptr, true);
    ASSERT_FALSE(stalled.has_value());
    EXPECT_EQ(stalled.error().kind, HttpError::Kind::Timeout);
    EXPECT_TRUE(contents(kept) == movieBytes().left(1000));
}

TEST_F(HttpClientTest, ACancelledDownloadLeavesNoFile)
{
    server.failNext({TlsMockServer::Fault::Kind::Stall, {}, 0});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("movie.mp4"));
    std::optional<Result> result;
    const quint64 handle = client.download(HttpRequest{"GET", server.url("/movie.mp4"), {}, {}, {}, 0}, path,
                                           [&](Result r) { result.emplace(std::move(r)); });
    ASSERT_TRUE(runUntil([&] { return !server.requestLog().empty(); }, 60000));
    // The file is there while the download runs, so its absence at the end shows that cancelling
    // removed it.
    EXPECT_TRUE(QFileInfo::exists(path));
    client.cancel(handle);
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }, 60000));
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().kind, HttpError::Kind::Cancelled);
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
} // namespace zn::test
