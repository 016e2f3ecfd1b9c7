/*
 * Translates one text per request through version 2 of the Google Cloud Translation REST
 * interface. prepareTranslator asks for the language list and returns; its answer, handled on the
 * main thread, stores the codes and marks the translator prepared. Until then
 * closestLanguageCodeOf gives no code. translationFor runs on a worker, sends a blocking POST
 * through the worker's requester and joins the pieces of the answer into one text. The two threads
 * share the code set, under the mutex, and the atomic prepared flag.
 */
#include "LanguageServices/AutomaticTranslation/ZNGoogleCloudTranslationTranslator.h"

#include "Common/Language/ZNLanguageTemplate.h"
#include "LanguageServices/LanguageServicesLog.h"
#include "LanguageServices/ZNServiceConnection.h"
#include "Models/ZNLanguage.h"
#include "Platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace zn {
namespace {

const QString kGoogleDefaultRoot = QStringLiteral("https://translation.googleapis.com");
const QString kVersionPath = QStringLiteral("language/translate/v2");

ZNError googleError(const QString& message)
{
    return ZNError(QString::fromLatin1(kZNTranslationErrorDomain), kZNTranslationErrorCode, message);
}

// The key is percent-encoded before it enters the query, so a key such as "a&b" travels as "a%26b"
// instead of starting a second parameter. Any query already in the address is replaced.
QUrl withKey(const QString& address, const QString& key)
{
    QUrl url(address);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("key"), QString::fromLatin1(QUrl::toPercentEncoding(key)));
    url.setQuery(query);
    return url;
}

} // namespace

ZNGoogleCloudTranslationTranslator::ZNGoogleCloudTranslationTranslator(UserDefaults& defaults,
                                                                       std::function<QString()> apiKey)
    : m_defaults(defaults), m_apiKey(std::move(apiKey))
{
}

QString ZNGoogleCloudTranslationTranslator::root() const
{
    return languageservices::apiRoot(m_defaults, kZNGoogleTranslationAPIRootKey, kGoogleDefaultRoot);
}

// Takes the provider's code, as closestLanguageCodeOf returns it. Traditional Chinese has a code
// of its own there, so it is asked about as "zh". An empty answer means that the pieces are joined
// with nothing between them.
QString ZNGoogleCloudTranslationTranslator::delimiterOfLanguageCode(const QString& code)
{
    const QString asked = code == QLatin1String("zh-TW") ? QStringLiteral("zh") : code;
    const ZNLanguageDelimiterAdvice advice = ZNLanguage::shouldUseDelimiterByDefaultForLanguageCode(asked);
    return advice.useDelimiter ? advice.recommendedDelimiter : QString();
}

void ZNGoogleCloudTranslationTranslator::prepareTranslator()
{
    // Short pauses of 0.1 seconds, with 0.5 seconds after every second request.
    setPauses(0.1, 0.5, 2);
    // Clears the flag before the request goes out; done later, it could undo the setPrepared(true)
    // of an answer that had already come.
    ZNBaseTranslator::prepareTranslator();
    HttpRequest request;
    request.url = withKey(QStringLiteral("%1/%2/languages").arg(root(), kVersionPath), m_apiKey());
    sendJsonOnMainThread(
        request, QString::fromLatin1(kZNTranslationErrorDomain), kZNTranslationErrorCode,
        [this, alive = std::weak_ptr<int>(m_alive)](Expected<languageservices::JsonAnswer, ZNError> answer) {
            // Has to come before any member is used, since the closure holds the translator only
            // as a plain pointer.
            if (alive.expired())
                return;
            // A failed fetch leaves the translator unprepared, while the codes of an earlier
            // preparation stay stored.
            if (!answer) {
                qCWarning(lcLanguageServices).noquote()
                    << "The languages of Google Cloud Translation could not be fetched:" << answer.error().message;
                return;
            }
            QSet<QString> codes;
            for (const QJsonValue& language :
                 answer->json[QLatin1String("data")][QLatin1String("languages")].toArray()) {
                const QString code = language[QLatin1String("language")].toString();
                if (!code.isEmpty())
                    codes.insert(code);
            }
            {
                const std::lock_guard lock(m_mutex);
                m_possibleLanguageCodes = codes;
            }
            // Set after the codes are stored, so a worker that sees the flag also finds the codes
            // of this answer.
            setPrepared(true);
        });
}

// Returns a copy taken under the lock, so a caller can walk through it while a new preparation
// replaces the set.
QSet<QString> ZNGoogleCloudTranslationTranslator::possibleLanguageCodes() const
{
    const std::lock_guard lock(m_mutex);
    return m_possibleLanguageCodes;
}

std::optional<QString> ZNGoogleCloudTranslationTranslator::closestLanguageCodeOf(const QString& code) const
{
    if (!isPrepared())
        return std::nullopt;
    // Chinese is told apart before the BCP 47 form, which writes it as the spoken "cmn" or "yue"
    // that the translation service does not know.
    QString hyphenated = code;
    // With hyphens throughout, "zh_Hant_TW" and "zh-TW" both lead to zh-TW below, while "zh_CN"
    // gives zh.
    hyphenated.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (hyphenated.startsWith(QLatin1String("zh-")))
        return hyphenated.contains(QLatin1String("TW"), Qt::CaseInsensitive) ? QStringLiteral("zh-TW")
                                                                             : QStringLiteral("zh");
    // Keeps the language without script or region: a BCP 47 form "pt-BR" gives "pt", and a form
    // without a hyphen stays whole.
    return ZNLanguageTemplate::languageCodeInBCP47Format(hyphenated).section(QLatin1Char('-'), 0, 0);
}

QByteArray ZNGoogleCloudTranslationTranslator::requestBody(const QString& text, const QString& from,
                                                           const QString& to) const
{
    // The format is named because the service assumes HTML by default and could then answer an
    // apostrophe as an HTML entity, which would end up in the script.
    QJsonObject body{{QStringLiteral("q"), text},
                     {QStringLiteral("target"), to},
                     {QStringLiteral("format"), QStringLiteral("text")},
                     {QStringLiteral("model"), QStringLiteral("nmt")}};
    // Without a source the service finds the language itself.
    if (!m_defaults.boolForKey(QLatin1String(kZNGoogleTranslationDetectLanguageKey)))
        body.insert(QStringLiteral("source"), from);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

Expected<QString> ZNGoogleCloudTranslationTranslator::translationFor(ZNBlockingRequester& requester,
                                                                     const QString& text, const QString& from,
                                                                     const QString& to)
{
    // Starts a new fetch but does not wait for it: the call fails if the languages have not come
    // by the second check, and a later call may succeed.
    if (!isPrepared()) {
        prepareTranslator();
        if (!isPrepared())
            return unexpected(
                googleError(QObject::tr("Failed to translate '%1'. The API Key might be incorrect.").arg(text)));
    }
    // Refused here, so that no request is spent on a text or language that is missing.
    if (text.isEmpty() || from.isEmpty() || to.isEmpty())
        return unexpected(googleError(QObject::tr("Can't translate text = '%1', from %2 to %3").arg(text, from, to)));

    HttpRequest request;
    request.method = "POST";
    request.url = withKey(QStringLiteral("%1/%2").arg(root(), kVersionPath), m_apiKey());
    request.headers = {{"Content-Type", "application/json"}};
    request.body = requestBody(text, from, to);
    const auto answer = languageservices::jsonAnswer(
        requester.send(request), request.url, QString::fromLatin1(kZNTranslationErrorDomain), kZNTranslationErrorCode);
    if (!answer)
        return unexpected(answer.error());
    if (!answer->json.isObject())
        return unexpected(googleError(QObject::tr("Can't translate text = '%1', from %2 to %3, invalid response = %4")
                                          .arg(text, from, to, QString::fromUtf8(answer->response.body))));
    QStringList pieces;
    for (const QJsonValue& translation : answer->json[QLatin1String("data")][QLatin1String("translations")].toArray()) {
        const QJsonValue piece = translation[QLatin1String("translatedText")];
        // Trimmed so that the delimiter alone separates the pieces: "Hello " and " there" joined
        // with a space give "Hello there". A value that is not a string is passed over.
        if (piece.isString())
            pieces.append(piece.toString().trimmed());
    }
    // An answer without a translation is a wrong one: written, it would empty the line.
    if (pieces.isEmpty())
        return unexpected(googleError(QObject::tr("Can't translate text = '%1', from %2 to %3, invalid response = %4")
                                          .arg(text, from, to, QString::fromUtf8(answer->response.body.left(512)))));
    return pieces.join(delimiterOfLanguageCode(to));
}

} // namespace zn
