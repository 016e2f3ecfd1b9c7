#pragma once

#include "Platform/Expected.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace zn {

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url; // https only
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // No byte for this long ends the request; 0: the client's default.
    std::chrono::milliseconds timeout{0};
    // An answer bringing more than this is stopped; 0: the client's default.
    qint64 maxBodyBytes = 0;
    // The whole exchange ends after this long, however steadily the bytes trickle in; 0: the
    // client's default, which a download (that may rightly take long) goes without.
    std::chrono::milliseconds deadline{0};
};

struct HttpResponse {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
};

struct HttpError {
    enum class Kind { Network, Timeout, TooLarge, Tls, Redirect, NotHttps, Cancelled, File };
    Kind kind = Kind::Network;
    // Says what failed and where, with the address stripped of its query and user info: texts
    // and logs never carry a token or a password.
    QString message;
    int status = 0; // the HTTP status when the server answered one
    // What the server sent before the failure (a download cut short), when anything.
    QList<QPair<QByteArray, QByteArray>> headers;
};

// Requests to outside services over HTTPS, on the main thread; every completion comes on the
// main thread. TLS is always verified: against the system's roots, or only against the
// certificates given to setTrustedCertificates (what tests use for their own CA). Redirects are
// followed only to the same scheme, host and port. A request with no byte for its time-out, not
// done by its deadline, or whose answer grows past its cap, ends with an error. Non-2xx answers are not errors: the
// caller reads the status.
class HttpClient : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(Expected<HttpResponse, HttpError>)>;
    using Progress = std::function<void(qint64 received, qint64 total)>; // total -1 when unknown

    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;

    // Replaces the roots TLS trusts for the requests sent from now on (requests under way finish
    // on the roots they started with); empty gives back the system's.
    void setTrustedCertificates(const QList<QSslCertificate>& certificates);
    void setDefaultTimeout(std::chrono::milliseconds timeout) { m_defaultTimeout = timeout; }
    void setDefaultDeadline(std::chrono::milliseconds deadline) { m_defaultDeadline = deadline; }
    void setDefaultMaxBodyBytes(qint64 bytes) { m_defaultMaxBodyBytes = bytes; }

    // Returns a handle for cancel(); the completion runs exactly once (Cancelled when cancelled).
    quint64 send(const HttpRequest& request, Completion completion, Progress progress = {});
    // The answer's body goes to the file at path as it comes, so that a movie is never held in
    // memory; the response then has no body. The file is made here (an existing one is an error,
    // never replaced) and written only with a 2xx answer; on every failure, and for an answer
    // that is not 2xx, it is removed again. The body cap holds for the file.
    quint64 download(const HttpRequest& request, const QString& path, Completion completion, Progress progress = {});
    // Continues a download into an existing file that holds the answer's first bytes: the rest
    // is asked for from the file's size on ("Range"; the caller adds "If-Range"). A 206 answer
    // starting there is appended; a whole 200 answer replaces what the file held; a part
    // starting elsewhere is an error. The file is left as far as it got whatever happens, and
    // progress counts what it held before.
    quint64 resumeDownload(const HttpRequest& request, const QString& path, Completion completion,
                           Progress progress = {});
    void cancel(quint64 handle);
    void cancelAll();

    // The address as it may appear in a message or a log: no user info, no query, no fragment.
    static QString displayUrl(const QUrl& url);

private:
    struct Pending;
    QNetworkAccessManager* makeManager();
    // Whether a request other than except still runs on the manager.
    bool carries(const QNetworkAccessManager* manager, quint64 except = 0) const;
    quint64 start(const HttpRequest& request, std::shared_ptr<Pending> pending);
    quint64 failSoon(std::shared_ptr<Pending> pending, HttpError::Kind kind, const QString& message);
    void finish(quint64 handle, Expected<HttpResponse, HttpError> result);

    QNetworkAccessManager* m_manager = nullptr;
    bool m_managerUsed = false; // has sent a request, so may hold connections
    QList<QSslCertificate> m_trusted;
    std::chrono::milliseconds m_defaultTimeout{30000};
    std::chrono::milliseconds m_defaultDeadline{300000};
    qint64 m_defaultMaxBodyBytes = 64LL * 1024 * 1024;
    quint64 m_next = 0;
    QHash<quint64, std::shared_ptr<Pending>> m_pending;
};

} // namespace zn
