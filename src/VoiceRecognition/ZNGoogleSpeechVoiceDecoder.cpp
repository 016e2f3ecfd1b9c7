/*
 * Turns one block of audio into text and a score with a single HTTP POST to a cloud speech
 * service. The request is put together on the caller's thread from the stored settings, the
 * selected language and the key, then sent from the main queue. The answer's body is parsed into
 * the joined transcript and a score from 0 to 100, which go to the completion. A caller cannot
 * tell a failure from a block without speech, as both may arrive as no text and 0; only the log
 * differs.
 */
#include "VoiceRecognition/ZNGoogleSpeechVoiceDecoder.h"

#include "Common/Language/ZNLanguageTemplate.h"
#include "Common/ServiceProviders/ZNApplicationFeature.h"
#include "Platform/MainQueue.h"
#include "Platform/Network/HttpClient.h"
#include "Platform/UserDefaults.h"
#include "VoiceRecognition/VoiceRecognitionLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace zn {
namespace {

const QString kDefaultRoot = QStringLiteral("https://speech.googleapis.com");
constexpr double kDefaultTimeoutSeconds = 60.0;

} // namespace

// Without a local queue the inherited cancelRequests returns without touching uploads, and
// decoderCount is 0. The defaults are held by reference and must outlive the decoder.
ZNGoogleSpeechVoiceDecoder::ZNGoogleSpeechVoiceDecoder(UserDefaults& defaults, std::function<QString()> apiKey)
    : ZNVoiceDecoder(NoLocalEngine{}), m_defaults(defaults), m_apiKey(std::move(apiKey))
{
}

ZNGoogleSpeechVoiceDecoder& ZNGoogleSpeechVoiceDecoder::sharedDecoder()
{
    static ZNGoogleSpeechVoiceDecoder decoder(
        UserDefaults::standard(), [] { return ZNApplicationFeature::sharedInstance().googleCloudSpeechAPIKey(); });
    return decoder;
}

QUrl ZNGoogleSpeechVoiceDecoder::requestUrl() const
{
    QString root = m_defaults.stringForKey(QLatin1String(kZNGoogleSpeechAPIRootKey));
    if (root.isEmpty())
        root = kDefaultRoot;
    // Strips every trailing slash, since the path appended below brings its own.
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return QUrl(root + QStringLiteral("/v1/speech:recognize"));
}

std::chrono::milliseconds ZNGoogleSpeechVoiceDecoder::timeout() const
{
    // Checks that a value exists first, so that an unset key takes the default.
    double seconds = m_defaults.objectForKey(QLatin1String(kZNSpeechRecognitionTimeoutKey)).isValid()
                         ? m_defaults.doubleForKey(QLatin1String(kZNSpeechRecognitionTimeoutKey))
                         : kDefaultTimeoutSeconds;
    // Written as a negation so that NaN falls back to the default along with zero and negative
    // values.
    if (!(seconds > 0))
        seconds = kDefaultTimeoutSeconds;
    return std::chrono::milliseconds(static_cast<qint64>(seconds * 1000.0));
}

QByteArray ZNGoogleSpeechVoiceDecoder::requestBody(const QByteArray& audio) const
{
    QJsonObject config;
    // The samples are sent as they are, with no conversion, so encoding and rate must describe
    // what detectData is given: 16-bit at 16 kHz.
    config.insert(QStringLiteral("encoding"), QStringLiteral("LINEAR16"));
    config.insert(QStringLiteral("sampleRateHertz"), 16000);
    const QString language = ZNLanguageTemplate::languageCodeForGoogleSpeechAPI(selectedLanguageCode());
    config.insert(QStringLiteral("languageCode"), language);
    qCInfo(lcVoiceRecognition).noquote() << "-> Requested language code =" << language;
    QJsonObject body;
    body.insert(QStringLiteral("config"), config);
    // JSON cannot carry raw bytes; base64 makes four characters of every three bytes. Empty audio
    // leaves the field out.
    if (!audio.isEmpty())
        body.insert(QStringLiteral("audio"),
                    QJsonObject{{QStringLiteral("content"), QString::fromLatin1(audio.toBase64())}});
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

std::pair<QString, qint64> ZNGoogleSpeechVoiceDecoder::outcomeOfAnswer(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Malformed JSON yields a null document, so this catches it as well as a top-level array.
    if (!document.isObject()) {
        qCWarning(lcVoiceRecognition) << "Not a proper response?";
        return {QString(), 0};
    }
    const QJsonArray results = document.object().value(QStringLiteral("results")).toArray();
    QString text;
    double confidence = 0;
    qint64 count = 0;
    for (const QJsonValue& result : results) {
        // Only the first alternative of each result is used. Missing parts read as empty values,
        // so a result without alternatives adds no text but still counts, lowering the mean: 0.5
        // and nothing average 0.25.
        const QJsonObject first = result.toObject().value(QStringLiteral("alternatives")).toArray().at(0).toObject();
        confidence += first.value(QStringLiteral("confidence")).toDouble();
        ++count;
        // Joined without a separator; any space between pieces has to come from the transcripts.
        text += first.value(QStringLiteral("transcript")).toString();
    }
    // Also reached when the object has no results, and keeps the division below from dividing by
    // zero.
    if (count == 0)
        return {QString(), 0};
    // Confidences lie within 0 and 1; anything else an answer claims is held to that range.
    const double mean = confidence / double(count);
    // Huge claimed values can add up to infinity; the text is kept and only the score is dropped.
    if (!std::isfinite(mean))
        return {text, 0};
    // The fraction is cut off, not rounded: 0.75 and 1.0 average 0.875, which scores 87.
    return {text, static_cast<qint64>(std::clamp(mean, 0.0, 1.0) * 100.0)};
}

void ZNGoogleSpeechVoiceDecoder::detectData(const QByteArray& audio, qint64 index, Completion completion)
{
    Q_UNUSED(index)
    HttpRequest request;
    // Everything the request needs is read now, so later changes to language, key or settings do
    // not affect it. The posted task captures copies and not this decoder.
    request.method = "POST";
    request.url = requestUrl();
    request.headers = {{"Content-Type", "application/json"}, {"X-Goog-Api-Key", m_apiKey().toUtf8()}};
    request.body = requestBody(audio);
    request.timeout = timeout();
    qCInfo(lcVoiceRecognition).noquote() << QStringLiteral("Uploading %1 bytes of audio to %2")
                                                .arg(audio.size())
                                                .arg(HttpClient::displayUrl(request.url));
    // A client of its own per request: one client opens at most six connections to a host, and a
    // batch of eight is sent at once.
    mainQueue().post([request = std::move(request), trusted = m_trusted, completion = std::move(completion)] {
        // On the heap because the answer comes after this task has returned; the answer callback
        // disposes of it.
        auto* client = new HttpClient;
        client->setTrustedCertificates(trusted);
        client->send(request, [client, completion](Expected<HttpResponse, HttpError> answer) {
            // Deferred, because the client may still be running the code that called this
            // callback.
            client->deleteLater();
            if (!answer.has_value()) {
                qCWarning(lcVoiceRecognition).noquote()
                    << "Failed to send Google Speech Request:" << answer.error().message;
                completion(QString(), 0);
                return;
            }
            // An answer with an error status still counts as a value, so it needs its own check.
            if (answer->status < 200 || answer->status > 299) {
                qCWarning(lcVoiceRecognition).noquote()
                    << "Failed to send Google Speech Request: status" << answer->status;
                completion(QString(), 0);
                return;
            }
            const auto [text, score] = outcomeOfAnswer(answer->body);
            completion(text, score);
        });
    });
}

} // namespace zn
