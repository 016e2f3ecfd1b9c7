/*
 * Talks to a JSON translation service: it fetches two tables of language pairs, matches language
 * codes against them and posts texts for translation. Preparing sends both table requests, and the
 * translator counts as prepared once neither stored table is empty. The source code has to be
 * looked up before the target code, because the target lookup searches under the source remembered
 * from the first. One mutex guards the tables, the choice between them and that source; sending
 * texts uses none of these, so no lock is held while a request waits.
 */
#include "LanguageServices/AutomaticTranslation/ZNXL8SkrollTranslator.h"

#include "LanguageServices/LanguageServicesLog.h"
#include "LanguageServices/ZNServiceConnection.h"
#include "Platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace zn {
namespace {

const QString kXL8DefaultRoot = QStringLiteral("https://api.xl8.ai");

// The errors made here share one domain and code, so callers can tell them apart by message alone.
ZNError xl8Error(const QString& message)
{
    return ZNError(QString::fromLatin1(kZNTranslationErrorDomain), kZNTranslationErrorCode, message);
}

} // namespace

ZNXL8SkrollTranslator::ZNXL8SkrollTranslator(UserDefaults& defaults, std::function<QString()> apiKey)
    : m_defaults(defaults), m_apiKey(std::move(apiKey))
{
}

HttpRequest ZNXL8SkrollTranslator::prepareSessionManager(const QByteArray& method, const QString& path) const
{
    HttpRequest request;
    request.method = method;
    // The slash is added here, so the path must come without one at its start:
    // "v1/trans/languages" ends up as the root followed by "/v1/trans/languages".
    request.url =
        QUrl(languageservices::apiRoot(m_defaults, kZNXL8APIRootKey, kXL8DefaultRoot) + QLatin1Char('/') + path);
    request.headers = {{"Authorization", "Bearer " + m_apiKey().toUtf8()}, {"Accept", "application/json"}};
    // A GET carries no body here, so it declares no content type.
    if (method != "GET")
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return request;
}

void ZNXL8SkrollTranslator::prepareTranslator()
{
    // The base class goes first so that it cannot undo the settings made below.
    ZNBaseTranslator::prepareTranslator();
    // Makes both code lookups read the realtime table. The address that texts are posted to does
    // not depend on it.
    setUseRealtimeTranslation(true);
    setPauses(0.016, 0.1, 5);
    fetchPossibleLangauges();
}

void ZNXL8SkrollTranslator::fetchPossibleLangauges()
{
    // The two requests differ only in their query and may be answered in either order, so each
    // callback carries its own flag to say which table it fills.
    for (const bool realtime : {true, false}) {
        HttpRequest request = prepareSessionManager("GET", QStringLiteral("v1/trans/languages"));
        if (realtime)
            request.url.setQuery(QStringLiteral("realtime_only=true"));
        sendJsonOnMainThread(request, QString::fromLatin1(kZNTranslationErrorDomain), kZNTranslationErrorCode,
                             [this, alive = std::weak_ptr<int>(m_alive),
                              realtime](Expected<languageservices::JsonAnswer, ZNError> answer) {
                                 // Must stay ahead of every use of a member: once the translator
                                 // is gone, the captured this points to freed memory.
                                 if (alive.expired())
                                     return;
                                 if (!answer) {
                                     qCWarning(lcLanguageServices).noquote()
                                         << "The languages of XL8 could not be fetched:" << answer.error().message;
                                     // The handler is optional, and calling an empty std::function
                                     // would throw.
                                     if (m_fetchFailed)
                                         m_fetchFailed(answer.error().message);
                                     return;
                                 }
                                 const QJsonValue languages = answer->json[QLatin1String("languages")];
                                 // A missing entry reads as undefined, which is not an object
                                 // either, so it ends here too. The table stored before, if there
                                 // was one, stays as it was.
                                 if (!languages.isObject()) {
                                     if (m_fetchFailed)
                                         m_fetchFailed(
                                             QObject::tr("The service answered without a list of languages."));
                                     return;
                                 }
                                 LanguageTable table;
                                 const QJsonObject object = languages.toObject();
                                 // An entry such as "en": ["ko", "ja"] becomes the source en with
                                 // the targets ko and ja. A value that is not an array gives a
                                 // source without targets.
                                 for (auto it = object.begin(); it != object.end(); ++it) {
                                     QStringList targets;
                                     for (const QJsonValue& target : it.value().toArray())
                                         targets.append(target.toString());
                                     table.insert(it.key(), targets);
                                 }
                                 storeTable(realtime, table);
                             });
    }
}

void ZNXL8SkrollTranslator::storeTable(bool realtime, const LanguageTable& table)
{
    bool both = false;
    {
        const std::lock_guard lock(m_mutex);
        (realtime ? m_languagesForRealtimeTranslation : m_languagesForTranslation) = table;
        // The first answer to arrive finds the other table still empty and leaves this false; the
        // second makes it true. An empty table does not count as an answer.
        both = !m_languagesForRealtimeTranslation.isEmpty() && !m_languagesForTranslation.isEmpty();
    }
    // Called after the lock is released: the mutex is not recursive, so anything this sets off
    // that looks up a code here would otherwise deadlock.
    if (both)
        setPrepared(true);
}

// For "pt_BR" it tries "pt-BR", then "pt", then gives up. It goes from the longer code to the
// shorter, so "pt" does not find "pt-BR", and "zh-Hant-TW" falls straight to "zh" without trying
// "zh-Hant". Letter case has to match.
std::optional<QString> ZNXL8SkrollTranslator::closestLanguageCodeOf(const QString& code, const QStringList& among)
{
    QString wanted = code;
    wanted.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (among.contains(wanted))
        return wanted;
    const QString base = wanted.section(QLatin1Char('-'), 0, 0);
    if (among.contains(base))
        return base;
    return std::nullopt;
}

std::optional<QString> ZNXL8SkrollTranslator::closestSourceLanguageCodeOf(const QString& code)
{
    // Held to the end, since the table is used by reference and an answer on the main thread could
    // replace it meanwhile.
    const std::lock_guard lock(m_mutex);
    const LanguageTable& table =
        m_useRealtimeTranslation ? m_languagesForRealtimeTranslation : m_languagesForTranslation;
    std::optional<QString> found = closestLanguageCodeOf(code, table.keys());
    // A miss keeps the source of an earlier lookup, so a caller must stop at an empty result
    // before asking for a target.
    if (found)
        m_sourceLanguageCode = *found;
    return found;
}

std::optional<QString> ZNXL8SkrollTranslator::closestTargetLanguageCodeOf(const QString& code)
{
    const std::lock_guard lock(m_mutex);
    const LanguageTable& table =
        m_useRealtimeTranslation ? m_languagesForRealtimeTranslation : m_languagesForTranslation;
    // Targets depend on the source found last. If en lists ko and ja, then "ja_JP" gives "ja" and
    // "fr" gives nothing. A change of table between the two lookups can leave the source without
    // an entry, which also gives nothing.
    const auto targets = table.constFind(m_sourceLanguageCode);
    if (targets == table.constEnd())
        return std::nullopt;
    return closestLanguageCodeOf(code, *targets);
}

Expected<QString> ZNXL8SkrollTranslator::translationFor(ZNBlockingRequester& requester, const QString& text,
                                                        const QString& from, const QString& to)
{
    // One text is sent as a batch of one, so the same checks of the answer apply.
    Expected<QStringList> translations = translationsFor(requester, QStringList{text}, from, to);
    if (!translations)
        return unexpected(translations.error());
    // The batch call already insists on one sentence per text; this keeps constFirst off an empty
    // list should that rule ever change.
    if (translations->isEmpty())
        return unexpected(xl8Error(QObject::tr("The translation service answered without a translation.")));
    return translations->constFirst();
}

Expected<QStringList> ZNXL8SkrollTranslator::translationsFor(ZNBlockingRequester& requester, const QStringList& texts,
                                                             const QString& from, const QString& to)
{
    // The codes go out as given, so they should be those the two lookups returned. The character
    // limit is not checked here either: splitting the texts is up to the caller.
    HttpRequest request = prepareSessionManager("POST", QStringLiteral("v1/trans/request/rt"));
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("source_language"), from},
                                             {QStringLiteral("target_language"), to},
                                             {QStringLiteral("sentences"), QJsonArray::fromStringList(texts)}})
                       .toJson(QJsonDocument::Compact);
    const auto answer = languageservices::jsonAnswer(
        requester.send(request), request.url, QString::fromLatin1(kZNTranslationErrorDomain), kZNTranslationErrorCode);
    if (!answer)
        return unexpected(answer.error());
    const QJsonValue status = answer->json[QLatin1String("status")];
    // The default of -1 makes a missing or non-numeric status fail like any number other than 1.
    if (status.toInt(-1) != 1) {
        // A refusal without an error of its own must still read as one.
        const QString said = status.isUndefined() ? QObject::tr("no status") : QString::number(status.toInt());
        return unexpected(xl8Error(QObject::tr("The service answered status %1.").arg(said)));
    }
    // One text for each text sent, in order: anything else is a wrong answer, of which nothing is used.
    const QJsonValue sentences = answer->json[QLatin1String("sentences")];
    if (!sentences.isArray())
        return unexpected(xl8Error(QObject::tr("The translation service answered without a list of sentences.")));
    const QJsonArray list = sentences.toArray();
    // With three texts and two sentences there is no telling which text was left out, and
    // translations could land on the wrong lines.
    if (list.size() != texts.size())
        return unexpected(xl8Error(QObject::tr("The translation service answered %1 sentences for %2 texts.")
                                       .arg(list.size())
                                       .arg(texts.size())));
    QStringList translations;
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Checked first because toString turns a null or a number into an empty text, which would
        // pass for a translation. Sentences are counted from 1 in the message, so element 0 is
        // reported as sentence 1.
        if (!list.at(i).isString())
            return unexpected(
                xl8Error(QObject::tr("The translation service answered sentence %1 that is not a text.").arg(i + 1)));
        translations.append(list.at(i).toString());
    }
    return translations;
}

bool ZNXL8SkrollTranslator::useRealtimeTranslation() const
{
    const std::lock_guard lock(m_mutex);
    return m_useRealtimeTranslation;
}

void ZNXL8SkrollTranslator::setUseRealtimeTranslation(bool on)
{
    // Takes effect at the next lookup; nothing is fetched again and the remembered source stays.
    const std::lock_guard lock(m_mutex);
    m_useRealtimeTranslation = on;
}

ZNXL8SkrollTranslator::LanguageTable ZNXL8SkrollTranslator::languagesForRealtimeTranslation() const
{
    // The caller gets a copy it can read without the lock. QMap shares its data until one side
    // changes, so the copy is cheap.
    const std::lock_guard lock(m_mutex);
    return m_languagesForRealtimeTranslation;
}

ZNXL8SkrollTranslator::LanguageTable ZNXL8SkrollTranslator::languagesForTranslation() const
{
    const std::lock_guard lock(m_mutex);
    return m_languagesForTranslation;
}

QString ZNXL8SkrollTranslator::sourceLanguageCode() const
{
    const std::lock_guard lock(m_mutex);
    // The code as the service's table spells it, which may be shorter than the one asked for.
    return m_sourceLanguageCode;
}

} // namespace zn
