/*
 * Runs the Google speech decoder against a local TLS server and checks both what it sends and what
 * it makes of the answers. The fixture stores the mock server's address as the API root and has
 * the decoder accept that server's certificates. A test queues pairs of status and body, calls
 * detectData and spins runUntil until the callback has come. The request handlers share their
 * counters with the test under one mutex, so a test can hold answers back and let them go by order
 * of arrival.
 */
#include "VoiceRecognition/ZNGoogleSpeechVoiceDecoder.h"

#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"
#include "Support/TlsMockServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <httplib.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace zn::test {
namespace {

struct Outcome {
    QString text;
    // No test expects -1, so an outcome whose callback never ran fails the score checks instead of
    // passing for an empty answer, which scores 0.
    qint64 score = -1;
    bool onMainThread = false;
};

// Answers each request with what the test queued for it (in order of arrival), once released.
class SpeechService {
public:
    SpeechService()
    {
        server.route("POST", "/v1/speech:recognize", [this](const httplib::Request&, httplib::Response& response) {
            // A request takes its number under the lock and then waits; the wait gives the lock
            // up, so further requests can arrive and be counted meanwhile.
            std::unique_lock lock(mutex);
            const int mine = arrived++;
            changed.notify_all();
            // Request n goes on once released is greater than n: release(0) holds even the first,
            // release(8) lets numbers 0 to 7 through.
            changed.wait(lock, [&] { return released > mine || stopping; });
            // The answers repeat in a cycle when more requests come than were queued. The list
            // must not be empty, or the modulus would divide by zero.
            const auto& [status, body] = answers.at(static_cast<std::size_t>(mine % answers.size()));
            response.status = status;
            response.set_content(body, "application/json");
        });
    }
    ~SpeechService()
    {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        // Held handlers are woken before the stop, so none is left waiting on the condition while
        // the server shuts down.
        changed.notify_all();
        // Stopped here, while the members the handler uses still exist: they are declared after
        // the server and so are destroyed before it.
        server.stop();
    }
    void release(int count)
    {
        const std::lock_guard lock(mutex);
        released = count;
        changed.notify_all();
    }

    TlsMockServer server;
    // Tests fill this without the lock, so it must be set before the first request goes out.
    std::vector<std::pair<int, std::string>> answers{{200, "{}"}};
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    // Far above the number of requests a test makes, so answers go out at once unless a test calls
    // release.
    int released = 1 << 30;
    bool stopping = false;
};

class GoogleSpeechDecoder : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.server.start());
        defaults.setString(kZNGoogleSpeechAPIRootKey, service.server.url(QString()).toString());
        defaults.removeObject(kZNSpeechRecognitionTimeoutKey);
        decoder.setTrustedCertificates(service.server.trustedCertificates());
        decoder.setSelectedLanguageCode(QStringLiteral("fr"));
    }
    // Turns the callback into a return value. The thread is noted inside the callback, the one
    // place where it can be told.
    Outcome recognise(const QByteArray& audio)
    {
        Outcome outcome;
        bool done = false;
        decoder.detectData(audio, 0, [&](const QString& text, qint64 score) {
            outcome = {text, score, QThread::currentThread() == qApp->thread()};
            done = true;
        });
        EXPECT_TRUE(runUntil([&] { return done; }, 60000));
        return outcome;
    }

    SpeechService service;
    QTemporaryDir dir;
    // The order of these members matters: the settings file lies in dir, and the decoder is built
    // on the settings, so each is declared after what it needs.
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ZNGoogleSpeechVoiceDecoder decoder{defaults, [] { return QStringLiteral("KEY-123"); }};
};

TEST_F(GoogleSpeechDecoder, SendsTheAudioAndLanguageWithTheKeyInAHeaderOnly)
{
    recognise(QByteArray("\x01\x00\xff\x7f\x00", 5)); // an odd byte count is sent as it is
    recognise(QByteArray());
    const std::vector<MockRequest> log = service.server.requestLog();
    ASSERT_EQ(log.size(), 2u);
    const QJsonObject withAudio = QJsonDocument::fromJson(QByteArray::fromStdString(log[0].body)).object();
    // Base64 of the five bytes 01 00 ff 7f 00: the last group has two bytes, hence the single
    // padding sign.
    EXPECT_EQ(withAudio.value("audio").toObject().value("content").toString(), "AQD/fwA=");
    const QJsonObject config = withAudio.value("config").toObject();
    EXPECT_EQ(config.value("encoding").toString(), "LINEAR16");
    EXPECT_EQ(config.value("sampleRateHertz").toInt(), 16000);
    // The bare "fr" selected in SetUp must go out with a region; which region is left open.
    EXPECT_TRUE(config.value("languageCode").toString().startsWith("fr-"))
        << config.value("languageCode").toString().toStdString();
    const QJsonObject empty = QJsonDocument::fromJson(QByteArray::fromStdString(log[1].body)).object();
    // Without audio the member is left out altogether, not sent with empty content.
    EXPECT_FALSE(empty.contains("audio"));
    EXPECT_TRUE(empty.contains("config"));
    for (const MockRequest& request : log) {
        EXPECT_TRUE(request.query.empty()) << request.query;
        const auto key = std::find_if(request.headers.begin(), request.headers.end(), [](const auto& h) {
            // HTTP header names do not depend on case, so they are compared in lower case.
            return QByteArray::fromStdString(h.first).toLower() == "x-goog-api-key";
        });
        ASSERT_NE(key, request.headers.end());
        EXPECT_EQ(key->second, "KEY-123");
    }
}

// The name also becomes the last part of the test's name, so it must be unique and hold nothing
// but letters, digits and underscores.
struct AnswerCase {
    const char* name;
    int status;
    const char* body;
    const char* text;
    qint64 score;
};

class GoogleSpeechAnswers : public GoogleSpeechDecoder, public testing::WithParamInterface<AnswerCase> { };

TEST_P(GoogleSpeechAnswers, BecomeATextAndAScore)
{
    const AnswerCase& c = GetParam();
    service.answers = {{c.status, c.body}};
    const Outcome outcome = recognise(QByteArray(320, '\0'));
    EXPECT_EQ(outcome.text, QString::fromUtf8(c.text));
    EXPECT_EQ(outcome.score, c.score);
    EXPECT_TRUE(outcome.onMainThread);
}

// In TwoResults the second alternative "x" is passed over, and (0.9 + 0.8) / 2 gives 85. In
// NoConfidence the missing value counts as 0, so (0.9 + 0) / 2 gives 45. The body of ServerError
// would parse, so there the status decides.
INSTANTIATE_TEST_SUITE_P(
    Service, GoogleSpeechAnswers,
    testing::Values(
        AnswerCase{"NoSpeech", 200, "{}", "", 0}, AnswerCase{"EmptyResults", 200, "{\"results\": []}", "", 0},
        // Transcripts are joined as they come; the score is the mean confidence, truncated.
        AnswerCase{
            "TwoResults", 200,
            "{\"results\": [{\"alternatives\": [{\"transcript\": \"Hello\", \"confidence\": 0.9}]},"
            " {\"alternatives\": [{\"transcript\": \" there\", \"confidence\": 0.8}, {\"transcript\": \"x\"}]}]}",
            "Hello there", 85},
        AnswerCase{"NoConfidence", 200,
                   "{\"results\": [{\"alternatives\": [{\"transcript\": \"a\", \"confidence\": 0.9}]},"
                   " {\"alternatives\": [{\"transcript\": \"b\"}]}]}",
                   "ab", 45},
        AnswerCase{"NotAnObject", 200, "[1, 2]", "", 0}, AnswerCase{"NotJson", 200, "<html>", "", 0},
        AnswerCase{"ServerError", 500,
                   "{\"results\": [{\"alternatives\": [{\"transcript\": \"x\", \"confidence\": 1}]}]}", "", 0}),
    [](const testing::TestParamInfo<AnswerCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(GoogleSpeechDecoder, AStalledOrUntrustedServiceEndsWithNothing)
{
    defaults.setDouble(kZNSpeechRecognitionTimeoutKey, 0.3);
    service.release(0); // holds every answer
    // A score of 0, not -1, shows that the callback was made although no answer came.
    EXPECT_EQ(recognise(QByteArray(2, '\0')).score, 0);
    service.release(1 << 30);
    decoder.setTrustedCertificates(TlsMockServer::untrustedCertificates());
    const Outcome untrusted = recognise(QByteArray(2, '\0'));
    EXPECT_EQ(untrusted.score, 0);
    EXPECT_TRUE(untrusted.text.isEmpty());
}

TEST_F(GoogleSpeechDecoder, ABatchIsInFlightTogetherAndAnswersComeInAnyOrder)
{
    service.answers.clear();
    for (int i = 0; i < 8; ++i)
        service.answers.push_back({200, "{\"results\": [{\"alternatives\": [{\"transcript\": \"block " +
                                            std::to_string(i) + "\", \"confidence\": 0.5}]}]}"});
    // Set before the worker starts, so that no early request slips through.
    service.release(0);
    std::vector<QString> texts(8);
    std::atomic_int done = 0;
    // From a worker, as the assistant's detection queue calls it.
    std::thread worker([&] {
        for (int i = 0; i < 8; ++i)
            decoder.detectData(QByteArray(2, char(i)), i, [&texts, &done, i](const QString& text, qint64) {
                texts[static_cast<std::size_t>(i)] = text;
                ++done;
            });
    });
    // The join returns while the service still holds the answers, so detectData must not wait for
    // its own.
    worker.join();
    // All eight reach the service before any is answered.
    ASSERT_TRUE(runUntil(
        [&] {
            // The handlers change arrived on the server's side, so it is read under their mutex.
            const std::lock_guard lock(service.mutex);
            return service.arrived == 8;
        },
        60000));
    service.release(8);
    ASSERT_TRUE(runUntil([&] { return done == 8; }, 60000));
    QStringList all;
    for (const QString& text : texts)
        all << text;
    // Answers go by order of arrival, which need not be the order of the calls: texts[3] may hold
    // "block 5". Sorting checks that each came exactly once.
    all.sort();
    EXPECT_EQ(all.join(","), "block 0,block 1,block 2,block 3,block 4,block 5,block 6,block 7");
}

} // namespace
} // namespace zn::test
