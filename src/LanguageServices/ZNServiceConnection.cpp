/*
 * Carries the HTTPS requests of the language services and turns their answers into JSON or into
 * errors of a caller's domain. A worker thread uses ZNBlockingRequester, which waits in a local
 * event loop; the windows use sendOnMainThread, which posts to one shared client and reports
 * through a completion. Both paths take their trusted certificates and default time-out from the
 * helpers at the top. The certificates set by setTrustedCertificates are state shared between
 * threads, so they are touched only under a mutex.
 */
#include "LanguageServices/ZNServiceConnection.h"

#include "LanguageServices/LanguageServicesLog.h"
#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <mutex>

namespace zn {
namespace languageservices {
namespace {

constexpr double kDefaultTimeoutSeconds = 60.0;

// A function-local static is built on first use, so the mutex exists even if another file's static
// initialiser asks for it first.
std::mutex& trustMutex()
{
    static std::mutex mutex;
    return mutex;
}

QList<QSslCertificate>& trusted() // guarded by trustMutex
{
    static QList<QSslCertificate> certificates;
    return certificates;
}

} // namespace

// Blanks around the setting are trimmed first, so a setting of spaces alone counts as unset. All
// trailing slashes go, from the fallback too: "api/v2//" becomes "api/v2", and callers can append
// a path that begins with "/".
QString apiRoot(const UserDefaults& defaults, const char* key, const QString& fallback)
{
    QString root = defaults.stringForKey(QLatin1String(key)).trimmed();
    if (root.isEmpty())
        root = fallback;
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

std::chrono::milliseconds timeout(const UserDefaults& defaults)
{
    const QString key = QLatin1String(kZNLanguageServicesTimeoutKey);
    double seconds = defaults.objectForKey(key).isValid() ? defaults.doubleForKey(key) : kDefaultTimeoutSeconds;
    // Written as a negated comparison so that NaN, for which every comparison is false, falls back
    // to 60 seconds along with zero and negative values.
    if (!(seconds > 0))
        seconds = kDefaultTimeoutSeconds;
    // The fraction is kept down to milliseconds: a setting of 2.5 gives 2500 ms.
    return std::chrono::milliseconds(static_cast<qint64>(seconds * 1000.0));
}

QList<QSslCertificate> trustedCertificates()
{
    {
        // The lock covers only the shared list. It is released before the user default and the PEM
        // file are read, so file access never holds up another thread here.
        const std::lock_guard lock(trustMutex());
        if (!trusted().isEmpty())
            return trusted();
    }
    const QString file = UserDefaults::standard().stringForKey(QLatin1String(kZNLanguageServicesTrustedRootsKey));
    return file.isEmpty() ? QList<QSslCertificate>() : QSslCertificate::fromPath(file, QSsl::Pem);
}

// Replaces the whole list. Giving an empty list brings the certificate file of the user defaults
// back into force, because trustedCertificates takes an empty list as none given.
void setTrustedCertificates(const QList<QSslCertificate>& certificates)
{
    const std::lock_guard lock(trustMutex());
    trusted() = certificates;
}

ZNError errorOf(const HttpError& error, const QString& domain, int code)
{
    return ZNError(domain, code, error.message);
}

Expected<JsonAnswer, ZNError> jsonAnswer(const Expected<HttpResponse, HttpError>& result, const QUrl& url,
                                         const QString& domain, int code)
{
    if (!result.has_value())
        return unexpected(errorOf(result.error(), domain, code));
    const HttpResponse& response = result.value();
    const QString where = HttpClient::displayUrl(url);
    // A refusal becomes an error even when its body is valid JSON; the body then only supplies
    // extra words for the message.
    if (response.status < 200 || response.status > 299) {
        QString message = QObject::tr("%1 answered with status %2.").arg(where).arg(response.status);
        // The services describe their refusals as {"error": {"message": ...}}.
        const QJsonValue detail = QJsonDocument::fromJson(response.body)[QLatin1String("error")];
        // The error may be an object with a message or a plain string. A body that is not JSON, or
        // has neither form, yields an empty reason, and the message stays with the address and
        // status.
        const QString reason = detail.isObject() ? detail[QLatin1String("message")].toString() : detail.toString();
        if (!reason.isEmpty())
            message += QLatin1Char(' ') + reason;
        // Nothing is retried: the user is told how long the service asked to be left alone.
        const QString retryAfter = QString::fromLatin1(response.header("Retry-After")).trimmed();
        if (response.status == 429 && !retryAfter.isEmpty()) {
            bool isSeconds = false;
            // Retry-After holds either a number of seconds or a date. "120" parses and is reported
            // as 120 seconds; text that does not parse is shown as the moment to wait for, cut to
            // 64 characters to bound the message.
            const qint64 seconds = retryAfter.toLongLong(&isSeconds);
            message +=
                QLatin1Char(' ') +
                (isSeconds && seconds >= 0
                     ? QObject::tr("The service asks to wait %1 seconds before trying again.").arg(seconds)
                     : QObject::tr("The service asks to wait until %1 before trying again.").arg(retryAfter.left(64)));
        }
        return unexpected(ZNError(domain, code, message));
    }
    QJsonParseError parseError;
    // An empty body is a parse error as well, so a success status alone is not enough to get an
    // answer through.
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return unexpected(ZNError(domain, code, QObject::tr("The answer of %1 is not JSON.").arg(where)));
    JsonAnswer answer;
    answer.response = response;
    // A parsed document has an object or an array at its root, so whatever is not an object is
    // passed on as an array.
    answer.json = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    return answer;
}

} // namespace languageservices

ZNBlockingRequester::ZNBlockingRequester(std::function<bool()> cancelled) : m_cancelled(std::move(cancelled))
{
}

ZNBlockingRequester::~ZNBlockingRequester() = default;

// Looks synchronous to the caller: the request is started, then a local event loop runs on this
// thread until the completion has stored the outcome. Wrong addresses and an early cancel are
// returned as errors before any client is made.
Expected<HttpResponse, HttpError> ZNBlockingRequester::send(HttpRequest request, HttpClient::Progress progress)
{
    // The answers of a main-thread client arrive on the main thread: waiting there would never end.
    Q_ASSERT(!MainQueue::isMainThread());
    if (request.url.scheme() != QLatin1String("https") || request.url.host().isEmpty())
        return unexpected(HttpError{HttpError::Kind::NotHttps,
                                    QObject::tr("Refused to connect to %1: only HTTPS addresses are used.")
                                        .arg(HttpClient::displayUrl(request.url)),
                                    0});
    if (isCancelled())
        return unexpected(
            HttpError{HttpError::Kind::Cancelled,
                      QObject::tr("The request to %1 was cancelled.").arg(HttpClient::displayUrl(request.url)), 0});
    // Made on the first send, so that the client belongs to the worker thread whose event loop
    // serves it. The certificates are read once here and stay the same for this requester's later
    // requests.
    if (!m_client) {
        m_client = std::make_unique<HttpClient>();
        m_client->setTrustedCertificates(languageservices::trustedCertificates());
    }
    if (request.timeout.count() <= 0)
        request.timeout = languageservices::timeout(UserDefaults::standard());

    std::optional<Expected<HttpResponse, HttpError>> outcome;
    QEventLoop loop;
    // The completion captures outcome and loop by reference. That holds because this method does
    // not return before the completion has run.
    const quint64 handle = m_client->send(
        request,
        [&](Expected<HttpResponse, HttpError> result) {
            outcome.emplace(std::move(result));
            loop.quit();
        },
        std::move(progress));
    QTimer poll;
    poll.setInterval(20);
    // Cancelling does not leave the loop itself: the client is told to cancel, and the completion
    // that follows ends the wait. The check runs every 20 ms inside the loop.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (isCancelled())
            m_client->cancel(handle);
    });
    poll.start();
    // The completion may already have run inside send. Its quit would then have come before exec
    // and had no effect, so entering the loop would wait for ever.
    if (!outcome)
        loop.exec();
    return std::move(*outcome);
}

void sendOnMainThread(HttpRequest request, HttpClient::Completion completion)
{
    // Filled in on the calling thread, before the request is moved into the posted task.
    if (request.timeout.count() <= 0)
        request.timeout = languageservices::timeout(UserDefaults::standard());
    mainQueue().post([request = std::move(request), completion = std::move(completion)] {
        // One client for the windows' requests: its connections are kept and reused, where a
        // client per request would shake hands with the service each time on the main thread.
        static HttpClient* client = new HttpClient(QCoreApplication::instance());
        // Set again before each request, so a changed certificate setting reaches the shared
        // client without a restart.
        client->setTrustedCertificates(languageservices::trustedCertificates());
        client->send(request, completion);
    });
}

void sendJsonOnMainThread(HttpRequest request, const QString& domain, int code, JsonCompletion completion)
{
    // Copied before the request is moved away, since the completion needs the address for its
    // messages.
    const QUrl url = request.url;
    sendOnMainThread(std::move(request), [url, domain, code, completion](Expected<HttpResponse, HttpError> result) {
        completion(languageservices::jsonAnswer(result, url, domain, code));
    });
}

} // namespace zn
