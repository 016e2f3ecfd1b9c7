#pragma once

#include "Platform/Expected.h"
#include "Platform/Network/HttpClient.h"

#include <QJsonValue>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace zn {

class UserDefaults;

// Where the outside language services are reached: roots and the time an answer may stay away
// are user defaults (the providers' own roots when unset).
inline constexpr char kZNGoogleTranslationAPIRootKey[] = "zn_google_translation_api_root";
inline constexpr char kZNXL8APIRootKey[] = "zn_xl8_api_root";
inline constexpr char kZNVeritoneAPIRootKey[] = "zn_veritone_api_root";
inline constexpr char kZNLanguageServicesTimeoutKey[] = "zn_language_services_timeout";
// A PEM file of the only authorities trusted for these services in place of the system's (a
// service of the user's own behind its own authority); unset: the system's.
inline constexpr char kZNLanguageServicesTrustedRootsKey[] = "zn_language_services_trusted_roots";

// The error domains of translation and of speech synthesis.
inline constexpr char kZNTranslationErrorDomain[] = "com.oltodigital.zarnel.translation";
inline constexpr char kZNTTSErrorDomain[] = "com.oltodigital.zarnel.tts";

namespace languageservices {

// The root for a key without a trailing "/", or the fallback when the user set none.
QString apiRoot(const UserDefaults& defaults, const char* key, const QString& fallback);
std::chrono::milliseconds timeout(const UserDefaults& defaults);

// The roots TLS trusts for these services: those a test gave, else those of the setting, else
// the system's.
QList<QSslCertificate> trustedCertificates();
void setTrustedCertificates(const QList<QSslCertificate>& certificates);

// A JSON request or answer of a service, as the clients read them.
struct JsonAnswer {
    QJsonValue json;
    HttpResponse response;
};
// An answer with a status outside 2xx, or that is not JSON, is an error of the domain with a
// message that names the address without its query.
Expected<JsonAnswer, ZNError> jsonAnswer(const Expected<HttpResponse, HttpError>& result, const QUrl& url,
                                         const QString& domain, int code);
ZNError errorOf(const HttpError& error, const QString& domain, int code);

} // namespace languageservices

// Requests made one at a time from a worker thread, which waits for each answer in a loop of
// its own, so the main thread is never waited on. Made, used and destroyed on one worker.
class ZNBlockingRequester {
public:
    // cancelled is polled while a request waits; when it answers true the request ends at once.
    explicit ZNBlockingRequester(std::function<bool()> cancelled = {});
    ~ZNBlockingRequester();
    ZNBlockingRequester(const ZNBlockingRequester&) = delete;
    ZNBlockingRequester& operator=(const ZNBlockingRequester&) = delete;

    // Never on the main thread. A request with no time-out of its own gets the services' one.
    Expected<HttpResponse, HttpError> send(HttpRequest request, HttpClient::Progress progress = {});
    bool isCancelled() const { return m_cancelled && m_cancelled(); }

private:
    std::function<bool()> m_cancelled;
    std::unique_ptr<HttpClient> m_client;
};

// A request sent from the main thread (or handed to it from any thread) on the windows' one shared
// client, its completion on the main thread.
void sendOnMainThread(HttpRequest request, HttpClient::Completion completion);
// The same for a JSON answer, failures as errors of the domain (see jsonAnswer).
using JsonCompletion = std::function<void(Expected<languageservices::JsonAnswer, ZNError>)>;
void sendJsonOnMainThread(HttpRequest request, const QString& domain, int code, JsonCompletion completion);

} // namespace zn
