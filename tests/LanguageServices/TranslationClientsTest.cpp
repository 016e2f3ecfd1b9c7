/*
 * Checks the Google and XL8 translators, and the front that picks between them, against a mock
 * service whose address the base fixture has put in the defaults. A typical test calls
 * prepareTranslator, turns the main loop until isPrepared, then makes the blocking translation
 * call through onWorker so the main loop stays free. It judges two things: the value or error that
 * came back, and the requests the mock logged. Canned answers or changed mock tables are put in
 * place before the call that is to meet them. LogCapture shows whether a key got into the log.
 */
#include "LanguageServices/AutomaticTranslation/ZNGoogleCloudTranslationTranslator.h"
#include "LanguageServices/AutomaticTranslation/ZNTranscriptionServiceFront.h"
#include "LanguageServices/AutomaticTranslation/ZNXL8SkrollTranslator.h"

#include "Common/ServiceProviders/ZNApplicationFeature.h"
#include "Common/ZNDefaultsKeys.h"
#include "Platform/Secrets/SecretStore.h"
#include "Support/LogCapture.h"
#include "TranslationTestSupport.h"

#include <QThread>

namespace zn::test {
namespace {

// Both translators receive a callable instead of a string. Each call reads the member as it is at
// that moment, so a test can assign googleKey after construction and still affect later requests.
class TranslationClients : public TranslationTest {
protected:
    // The key strings are declared below and so are constructed after the translators. The lambdas
    // may therefore be called only once the fixture is complete, not from a translator's
    // constructor.
    ZNGoogleCloudTranslationTranslator google{defaults, [this] { return googleKey; }};
    ZNXL8SkrollTranslator xl8{defaults, [this] { return xl8Key; }};
    QString googleKey = QString::fromStdString(mock.googleKey);
    QString xl8Key = QString::fromStdString(mock.xl8Key);
};

TEST_F(TranslationClients, GoogleMapsProjectCodesOnceItKnowsItsLanguages)
{
    // Nothing has been fetched yet, so even a plain "en" has no match; the mapping rests on the
    // service's own list, not on a built-in one.
    EXPECT_FALSE(google.closestLanguageCodeOf(QStringLiteral("en")).has_value()) << "not prepared yet";
    google.prepareTranslator();
    ASSERT_TRUE(runUntil([&] { return google.isPrepared(); }, 10000));
    EXPECT_EQ(google.possibleLanguageCodes().size(), 6);
    EXPECT_EQ(google.shortPauseBetweenRequests(), 0.1);
    EXPECT_EQ(google.longPauseBetweenRequests(), 0.5);
    EXPECT_EQ(google.numberOfRequestsForLongPauses(), 2u);
    // A Traditional Chinese code with script and region comes out as "zh-TW", with hyphens or
    // underscores alike. The other codes fall back to the bare language: "zh-CN" and "zh-Hans"
    // both give "zh", and "en_US" gives "en".
    const std::pair<const char*, const char*> cases[] = {
        {"zh-Hant-TW", "zh-TW"}, {"zh_Hant_TW", "zh-TW"}, // written the project's way
        {"zh-CN", "zh"},         {"zh-Hans", "zh"},       {"pt-BR", "pt"}, {"en_US", "en"}, {"fr", "fr"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(google.closestLanguageCodeOf(QString::fromLatin1(code)), QString::fromLatin1(expected)) << code;
}

TEST_F(TranslationClients, GoogleWithAWrongKeyStaysUnpreparedAndSaysSoWithoutTheKey)
{
    LogCapture log;
    // Must come before prepareTranslator, so that the language request already goes out with the
    // wrong key.
    googleKey = QStringLiteral("wrong-key-12345");
    google.prepareTranslator();
    // Waiting for isPrepared would only run into the time limit here. The test waits for the
    // request to be logged instead, then drains events so that the refusal can be handled before
    // the state is checked.
    ASSERT_TRUE(runUntil([&] { return !requestsTo("/language/translate/v2/languages").empty(); }, 10000));
    drainEvents(20);
    EXPECT_FALSE(google.isPrepared());
    // Translating is tried although preparation failed: the caller gets an error that names the
    // text and hints at the key, without quoting the key.
    const Expected<QString> result = onWorker([&] {
        ZNBlockingRequester requester;
        return google.translationFor(requester, QStringLiteral("Hello"), QStringLiteral("en"), QStringLiteral("fr"));
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, QStringLiteral("Failed to translate 'Hello'. The API Key might be incorrect."));
    // Lets queued work run first, so that a late log line is captured before the log is searched.
    drainEvents(20);
    EXPECT_FALSE(log.contains(googleKey)) << log.text().toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("key="))) << log.text().toStdString();
}

TEST_F(TranslationClients, GoogleSendsTheSourceOnlyWhenTheServiceIsNotToDetectIt)
{
    google.prepareTranslator();
    ASSERT_TRUE(runUntil([&] { return google.isPrepared(); }, 10000));
    // The same text goes out twice, first with detection on and then with it off. The preference
    // is changed on a translator that is already prepared, so it has to be read anew for the
    // second request.
    for (const bool detect : {true, false}) {
        SCOPED_TRACE(detect);
        defaults.setBool(QLatin1String(kZNGoogleTranslationDetectLanguageKey), detect);
        const Expected<QString> result = onWorker([&] {
            ZNBlockingRequester requester;
            return google.translationFor(requester, QStringLiteral("Hello"), QStringLiteral("en"),
                                         QStringLiteral("fr"));
        });
        ASSERT_TRUE(result.has_value()) << result.error().message.toStdString();
        EXPECT_EQ(*result, QStringLiteral("fr: Hello"));
        // The last logged request belongs to this turn of the loop. requestsTo compares whole
        // paths, so the earlier request for the language list is not among them.
        const QJsonObject body = bodyOf(requestsTo("/language/translate/v2").back());
        QStringList keys = body.keys();
        keys.sort();
        // With detection on, "source" must be missing altogether, not sent empty; comparing the
        // full key list also catches any extra field.
        EXPECT_EQ(keys, detect ? QStringList({"format", "model", "q", "target"})
                               : QStringList({"format", "model", "q", "source", "target"}));
        EXPECT_EQ(body.value("format").toString(), QStringLiteral("text"));
        EXPECT_EQ(body.value("model").toString(), QStringLiteral("nmt"));
    }
}

TEST_F(TranslationClients, GoogleJoinsPiecesWithTheTargetLanguagesDelimiter)
{
    google.prepareTranslator();
    ASSERT_TRUE(runUntil([&] { return google.isPrepared(); }, 10000));
    // "one | two" is translated as two pieces, each of which comes back with the target code in
    // front. French joins "fr: one" and "fr: two" with a space, while "zh-TW: one" and "zh-TW:
    // two" are joined with nothing between them.
    const std::pair<const char*, const char*> cases[] = {
        {"fr", "fr: one fr: two"}, // words are apart in French
        {"zh-TW", "zh-TW: onezh-TW: two"}, // and not in Chinese
    };
    for (const auto& [target, expected] : cases) {
        const QString language = QString::fromLatin1(target);
        const Expected<QString> result = onWorker([&] {
            ZNBlockingRequester requester;
            return google.translationFor(requester, QStringLiteral("one | two"), QStringLiteral("en"), language);
        });
        ASSERT_TRUE(result.has_value()) << target;
        EXPECT_EQ(*result, QString::fromLatin1(expected));
    }
}

TEST_F(TranslationClients, FailedExchangesNeverShowTheKeyInTheirMessages)
{
    LogCapture log;
    google.prepareTranslator();
    // Preparation needs a living server, so it has to finish before the server is stopped below.
    ASSERT_TRUE(runUntil([&] { return google.isPrepared(); }, 10000));
    // A server that is gone: Qt's own text of the failure quotes the address.
    const QString closed = QStringLiteral("https://127.0.0.1:%1").arg(mock.server.port());
    mock.server.stop();
    // The port was read while the server still ran. Now nothing listens there, so the exchange
    // fails in the connection itself and not with an HTTP status.
    defaults.setString(QLatin1String(kZNGoogleTranslationAPIRootKey), closed);
    const Expected<QString> result = onWorker([&] {
        ZNBlockingRequester requester;
        return google.translationFor(requester, QStringLiteral("Hello"), QStringLiteral("en"), QStringLiteral("fr"));
    });
    ASSERT_FALSE(result.has_value());
    // Both the parameter's name and the key's value are looked for, in the error and, for the
    // value, in the log too.
    EXPECT_FALSE(result.error().message.contains(QStringLiteral("key="))) << result.error().message.toStdString();
    EXPECT_FALSE(result.error().message.contains(googleKey));
    EXPECT_FALSE(log.contains(googleKey)) << log.text().toStdString();
}

TEST_F(TranslationClients, XL8MatchesUnderscoredCodesAndTargetsOfTheMatchedSourceOnly)
{
    xl8.prepareTranslator();
    ASSERT_TRUE(runUntil([&] { return xl8.isPrepared(); }, 10000));
    EXPECT_EQ(xl8.characterLimit(), 1900u);
    EXPECT_EQ(xl8.numberOfRequestsForLongPauses(), 5u);
    for (const MockRequest& request : requestsTo("/v1/trans/languages")) {
        EXPECT_TRUE(std::count(request.headers.begin(), request.headers.end(),
                               std::pair<std::string, std::string>("Authorization", "Bearer " + mock.xl8Key)))
            << "every request carries the key as a bearer token";
    }

    // An empty optional means that no match is expected. foundTarget is compared only when a
    // source was found.
    struct Case {
        const char* source;
        const char* target;
        std::optional<QString> foundSource;
        std::optional<QString> foundTarget;
    };
    const Case cases[] = {
        {"en_GB", "fr", "en-GB", "fr"}, // the realtime table lists en-GB itself
        {"en_US", "en_GB", "en", "en-GB"},
        {"en_US", "ja", "en", std::nullopt}, // ja is a source, not a target of en
        {"de", "fr", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // The target lookup takes no source argument: it depends on the source matched by the call
        // before it. This call must therefore come first in each turn. For "en_US" the match is
        // "en", which then allows "en-GB" as a target but not "ja".
        const std::optional<QString> source = xl8.closestSourceLanguageCodeOf(QString::fromLatin1(c.source));
        EXPECT_EQ(source, c.foundSource);
        if (source) {
            EXPECT_EQ(xl8.closestTargetLanguageCodeOf(QString::fromLatin1(c.target)), c.foundTarget);
        }
    }
}

TEST_F(TranslationClients, XL8StaysUnpreparedWhileEitherTableIsEmpty)
{
    // Emptied before preparation, so one table arrives filled and the other without entries.
    mock.xl8All = QJsonObject();
    xl8.prepareTranslator();
    ASSERT_TRUE(runUntil([&] { return !xl8.languagesForRealtimeTranslation().isEmpty(); }, 10000))
        << "the table that came is kept";
    // The realtime table may arrive first. Draining gives the other answer a chance to be handled,
    // so the check below does not pass merely for being early.
    drainEvents(20);
    EXPECT_FALSE(xl8.isPrepared());
}

TEST_F(TranslationClients, XL8StatusOtherThanOneIsAnError)
{
    // The failure is in the status field of the JSON answer, so the client has to read the body to
    // notice it. xl8 was not prepared in this test, and the request is made all the same.
    mock.xl8Status = 0;
    const Expected<QStringList> result = onWorker([&] {
        ZNBlockingRequester requester;
        return xl8.translationsFor(requester, {QStringLiteral("Hi")}, QStringLiteral("en"), QStringLiteral("fr"));
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, QStringLiteral("The service answered status 0."));
    EXPECT_EQ(result.error().domain, QStringLiteral("com.oltodigital.zarnel.translation"));
}

TEST_F(TranslationClients, WellFormedButWrongAnswersAreErrorsAndATooManyRequestsNamesTheWait)
{
    google.prepareTranslator();
    ASSERT_TRUE(runUntil([&] { return google.isPrepared(); }, 10000));
    const std::string googlePath = "/language/translate/v2";
    const std::string xl8Path = "/v1/trans/request/rt";
    struct Case {
        const char* name;
        std::string path;
        TranslationServiceMock::Canned answer;
        int texts; // XL8: how many texts are sent
        const char* message; // a part of the error's message
    };
    // Sentences are matched to texts by position, so their number has to agree: two texts with one
    // sentence is an error, not a partly filled result. The "sentence 2" in the message counts
    // from one, for the number 12 at index 1. Retry-After comes as seconds or as a date; "30" is
    // worded as seconds, and the date is quoted as it came.
    const Case cases[] = {
        {"Google without data", googlePath, {200, "{}"}, 1, "invalid response"},
        {"Google without translations", googlePath, {200, R"({"data":{"translations":[]}})"}, 1, "invalid response"},
        {"Google, too many requests", googlePath, {429, "{}", {{"Retry-After", "30"}}}, 1, "asks to wait 30 seconds"},
        {"XL8 sentence not a text",
         xl8Path,
         {200, R"({"status":1,"sentences":["fr: a",12]})"},
         2,
         "sentence 2 that is not a text"},
        {"XL8 without sentences", xl8Path, {200, R"({"status":1})"}, 1, "without a list of sentences"},
        {"XL8 a sentence too few",
         xl8Path,
         {200, R"({"status":1,"sentences":["fr: a"]})"},
         2,
         "1 sentences for 2 texts"},
        {"XL8 a sentence too many",
         xl8Path,
         {200, R"({"status":1,"sentences":["fr: a","fr: b"]})"},
         1,
         "2 sentences for 1 texts"},
        {"XL8, too many requests",
         xl8Path,
         {429, "{}", {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}},
         1,
         "wait until Wed, 21 Oct 2026 07:28:00 GMT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Queued before the request, since the canned answer is meant for the next one to this
        // path.
        mock.answerNext(c.path, c.answer);
        // The count is taken before the call, so sent + 1 afterwards proves a single request, even
        // after a 429 that names a wait.
        const std::size_t sent = requestsTo(c.path).size();
        // The return type is spelled out because the branches differ: Google gives one string,
        // wrapped here into a list, and XL8 gives a list already.
        const Expected<QStringList> result = onWorker([&]() -> Expected<QStringList> {
            ZNBlockingRequester requester;
            if (c.path == googlePath) {
                Expected<QString> one =
                    google.translationFor(requester, QStringLiteral("a"), QStringLiteral("en"), QStringLiteral("fr"));
                if (!one)
                    return unexpected(one.error());
                return QStringList{*one};
            }
            QStringList texts;
            // Builds "a", "b" and so on, as many as the case asks for.
            for (int i = 0; i < c.texts; ++i)
                texts << QString(QChar(u'a' + i));
            return xl8.translationsFor(requester, texts, QStringLiteral("en"), QStringLiteral("fr"));
        });
        ASSERT_FALSE(result.has_value()) << result->join(u'|').toStdString();
        EXPECT_TRUE(result.error().message.contains(QString::fromLatin1(c.message)))
            << result.error().message.toStdString();
        EXPECT_EQ(requestsTo(c.path).size(), sent + 1) << "nothing is retried";
    }
}

TEST_F(TranslationClients, TheFrontHandsOutTheChosenProviderAndWhetherItCanTranslate)
{
    MemorySecretStore secrets;
    ZNApplicationFeature features(defaults, secrets);
    // Both providers get a key, so in the table below only the selected index decides whether
    // translating is possible.
    features.updateGoogleCloundTranslationAPIKey(googleKey, QString());
    features.updateXL8SkrollAPIKey(xl8Key);
    defaults.setBool(kZNUseGoogleTranslationKey, true);
    ZNTranscriptionServiceFront front(features, defaults);
    // The translator is compared by address: the front must hand out the very object its own
    // accessor returns, not an equal one.
    struct Case {
        uint index;
        ZNBaseTranslator* translator;
        bool can;
    };
    const Case cases[] = {
        {0, nullptr, false},
        {1, front.googleCloudTranslator().get(), true},
        {2, front.xl8SkrollTranslator().get(), true},
        {3, nullptr, false}, // stored as "N/A"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // The selection changes under a front that already exists, which has to follow it without
        // being built again.
        features.setIndexOfSelectedTranslationServiceProvider(c.index);
        EXPECT_EQ(front.currentTranslator().get(), c.translator);
        EXPECT_EQ(front.canTranscript(), c.can);
    }
    // The loop ended on index 3, which has no provider. Google is selected again so that the
    // preference alone accounts for the refusal.
    features.setIndexOfSelectedTranslationServiceProvider(1);
    defaults.setBool(kZNUseGoogleTranslationKey, false);
    EXPECT_FALSE(front.canTranscript()) << "Google switched off in the preferences";
    EXPECT_EQ(front.transcriptTaskFor(document, {}, QStringLiteral("en"), QStringLiteral("fr")), nullptr);
}

} // namespace
} // namespace zn::test
