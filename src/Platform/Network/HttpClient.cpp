#include "Platform/Network/HttpClient.h"

#include "Platform/MainQueue.h"
#include "Platform/Network/NetworkLog.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

namespace zn {

QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

struct HttpClient::Pending {
    QPointer<QNetworkReply> reply;
    QTimer* idle = nullptr; // owned by the reply
    Completion completion;
    Progress progress;
    QUrl url;
    qint64 maxBodyBytes = 0;
    bool timedOut = false;
    bool pastDeadline = false;
    bool tooLarge = false;
    bool cancelled = false;
    std::unique_ptr<QFile> file; // a download's destination
    bool fileFailed = false;
    bool resuming = false; // the file holds the first resumeFrom bytes and stays whatever happens
    qint64 resumeFrom = 0;
    bool placed = false; // the answer's first bytes have found their place in the file
    bool misplaced = false; // a part that does not continue the file

    qint64 offset() const { return resuming ? resumeFrom : 0; }

    // Appends bytes of a 2xx answer; false ends the download (misplaced or fileFailed says why).
    bool write(int status, const QByteArray& contentRange, const QByteArray& bytes)
    {
        // A refusal's text is no part of the file.
        if (status < 200 || status > 299)
            return true;
        if (!placed) {
            placed = true;
            if (resuming && status == 206) {
                const QByteArray expected = "bytes " + QByteArray::number(resumeFrom) + '-';
                if (!contentRange.startsWith(expected)) {
                    misplaced = true;
                    return false;
                }
            } else if (resuming) {
                // The whole answer again: it starts the file anew.
                resumeFrom = 0;
                if (!file->resize(0) || !file->seek(0)) {
                    fileFailed = true;
                    return false;
                }
            }
        }
        if (file->write(bytes) != bytes.size()) {
            fileFailed = true;
            return false;
        }
        return true;
    }
};

HttpClient::HttpClient(QObject* parent) : QObject(parent), m_manager(makeManager())
{
}

QNetworkAccessManager* HttpClient::makeManager()
{
    auto* manager = new QNetworkAccessManager(this);
    manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    return manager;
}

bool HttpClient::carries(const QNetworkAccessManager* manager, quint64 except) const
{
    for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it)
        if (it.key() != except && it.value()->reply && it.value()->reply->manager() == manager)
            return true;
    return false;
}

HttpClient::~HttpClient()
{
    // Replies go with the manager; their completions are not called after the client is gone.
    for (const auto& pending : std::as_const(m_pending)) {
        if (pending->reply) {
            pending->reply->disconnect(this);
            pending->reply->abort();
        }
        if (pending->file && !pending->resuming)
            pending->file->remove();
    }
}

QString HttpClient::displayUrl(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

void HttpClient::setTrustedCertificates(const QList<QSslCertificate>& certificates)
{
    if (certificates == m_trusted)
        return;
    m_trusted = certificates;
    if (!m_managerUsed)
        return; // it holds no connection yet
    // A connection kept open from before was verified against the old roots, so new requests
    // go through a manager of their own. Clearing the old one's connections instead would end
    // its network thread and drop the requests under way on it (they waited out their
    // time-out): they finish on the roots they started with, and the old manager goes with the
    // last of them.
    QNetworkAccessManager* old = m_manager;
    m_manager = makeManager();
    m_managerUsed = false;
    if (!carries(old))
        old->deleteLater();
}

quint64 HttpClient::send(const HttpRequest& request, Completion completion, Progress progress)
{
    auto pending = std::make_shared<Pending>();
    pending->completion = std::move(completion);
    pending->progress = std::move(progress);
    return start(request, std::move(pending));
}

quint64 HttpClient::download(const HttpRequest& request, const QString& path, Completion completion, Progress progress)
{
    auto pending = std::make_shared<Pending>();
    pending->completion = std::move(completion);
    pending->progress = std::move(progress);
    pending->file = std::make_unique<QFile>(path);
    if (!pending->file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        const QString message = tr("The file %1 cannot be made: %2").arg(path, pending->file->errorString());
        pending->file.reset(); // not ours: it stays as it was
        return failSoon(std::move(pending), HttpError::Kind::File, message);
    }
    return start(request, std::move(pending));
}

quint64 HttpClient::resumeDownload(const HttpRequest& request, const QString& path, Completion completion,
                                   Progress progress)
{
    auto pending = std::make_shared<Pending>();
    pending->completion = std::move(completion);
    pending->progress = std::move(progress);
    pending->resuming = true;
    pending->file = std::make_unique<QFile>(path);
    if (!pending->file->open(QIODevice::ReadWrite | QIODevice::ExistingOnly) ||
        !pending->file->seek(pending->file->size())) {
        const QString message = tr("The file %1 cannot be continued: %2").arg(path, pending->file->errorString());
        return failSoon(std::move(pending), HttpError::Kind::File, message);
    }
    pending->resumeFrom = pending->file->size();
    HttpRequest ranged = request;
    if (pending->resumeFrom > 0)
        ranged.headers.append(qMakePair(QByteArray("Range"), "bytes=" + QByteArray::number(pending->resumeFrom) + '-'));
    return start(ranged, std::move(pending));
}

quint64 HttpClient::failSoon(std::shared_ptr<Pending> pending, HttpError::Kind kind, const QString& message)
{
    // Completions are never called from inside the call that started the request.
    const quint64 handle = ++m_next;
    m_pending.insert(handle, std::move(pending));
    mainQueue().post([guard = QPointer<HttpClient>(this), handle, kind, message] {
        if (guard)
            guard->finish(handle, unexpected(HttpError{kind, message, 0, {}}));
    });
    return handle;
}

quint64 HttpClient::start(const HttpRequest& request, std::shared_ptr<Pending> pending)
{
    pending->url = request.url;
    pending->maxBodyBytes = request.maxBodyBytes > 0 ? request.maxBodyBytes : m_defaultMaxBodyBytes;
    if (request.url.scheme() != QLatin1String("https") || request.url.host().isEmpty()) {
        // Plain HTTP would carry tokens in the clear.
        return failSoon(std::move(pending), HttpError::Kind::NotHttps,
                        tr("Refused to connect to %1: only HTTPS addresses are used.").arg(displayUrl(request.url)));
    }
    const quint64 handle = ++m_next;
    m_pending.insert(handle, pending);

    QNetworkRequest networkRequest(request.url);
    networkRequest.setMaximumRedirectsAllowed(5);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_trusted.isEmpty())
        tls.setCaCertificates(m_trusted);
    networkRequest.setSslConfiguration(tls);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);

    m_managerUsed = true;
    QNetworkReply* reply = m_manager->sendCustomRequest(networkRequest, request.method, request.body);
    pending->reply = reply;
    // A quiet connection is ended by our own timer: it restarts with every byte that comes.
    pending->idle = new QTimer(reply);
    pending->idle->setSingleShot(true);
    const auto timeout = request.timeout.count() > 0 ? request.timeout : m_defaultTimeout;
    pending->idle->setInterval(static_cast<int>(timeout.count()));
    connect(pending->idle, &QTimer::timeout, reply, [pending] {
        pending->timedOut = true;
        if (pending->reply)
            pending->reply->abort();
    });
    pending->idle->start();
    // The idle timer alone never ends an answer that comes a byte at a time.
    const auto deadline = request.deadline.count() > 0 ? request.deadline
                          : pending->file              ? std::chrono::milliseconds(0)
                                                       : m_defaultDeadline;
    if (deadline.count() > 0) {
        auto* whole = new QTimer(reply);
        whole->setSingleShot(true);
        connect(whole, &QTimer::timeout, reply, [pending] {
            pending->pastDeadline = true;
            if (pending->reply)
                pending->reply->abort();
        });
        whole->start(deadline);
    }
    connect(reply, &QNetworkReply::uploadProgress, reply, [pending] { pending->idle->start(); });
    connect(reply, &QNetworkReply::downloadProgress, reply, [pending](qint64 received, qint64 total) {
        pending->idle->start();
        received += pending->offset();
        if (total >= 0)
            total += pending->offset();
        if (received > pending->maxBodyBytes || total > pending->maxBodyBytes) {
            pending->tooLarge = true;
            pending->reply->abort();
            return;
        }
        if (pending->progress)
            pending->progress(received, total);
    });
    if (pending->file)
        connect(reply, &QNetworkReply::readyRead, reply, [pending, reply] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray bytes = reply->readAll();
            if (pending->fileFailed || pending->misplaced)
                return;
            if (!pending->write(status, reply->rawHeader("Content-Range"), bytes))
                reply->abort();
        });
    connect(reply, &QNetworkReply::finished, this, [this, handle, reply] {
        const auto found = m_pending.constFind(handle);
        if (found == m_pending.constEnd())
            return;
        const std::shared_ptr<Pending> done = found.value();
        done->idle->stop();
        reply->deleteLater();
        // A manager left behind by new roots goes once nothing runs on it any more.
        if (QNetworkAccessManager* owner = reply->manager(); owner != m_manager && !carries(owner, handle))
            owner->deleteLater();
        const QString where = displayUrl(done->url);
        const auto fail = [&](HttpError::Kind kind, const QString& message, int status = 0) {
            qCWarning(lcNetwork).noquote() << message;
            finish(handle, unexpected(HttpError{kind, message, status, reply->rawHeaderPairs()}));
        };
        const auto failMisplaced = [&] {
            fail(HttpError::Kind::Network,
                 tr("%1 did not send the rest of the file from byte %2.").arg(where).arg(done->resumeFrom));
        };
        const auto failFile = [&] {
            fail(HttpError::Kind::File, tr("The answer from %1 could not be written to %2: %3")
                                            .arg(where, done->file->fileName(), done->file->errorString()));
        };
        if (done->misplaced)
            return failMisplaced();
        if (done->fileFailed)
            return failFile();
        if (done->cancelled)
            return fail(HttpError::Kind::Cancelled, tr("The request to %1 was cancelled.").arg(where));
        if (done->tooLarge)
            return fail(HttpError::Kind::TooLarge,
                        tr("The answer from %1 was larger than %2 bytes.").arg(where).arg(done->maxBodyBytes));
        if (done->timedOut)
            return fail(HttpError::Kind::Timeout, tr("%1 did not answer in time.").arg(where));
        if (done->pastDeadline)
            return fail(HttpError::Kind::Timeout, tr("%1 did not send its whole answer in time.").arg(where));
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = reply->error();
        const bool transportError = error != QNetworkReply::NoError && (!status.isValid() || error < 200);
        if (error == QNetworkReply::SslHandshakeFailedError)
            return fail(HttpError::Kind::Tls,
                        tr("The secure connection to %1 failed: its certificate is not trusted.").arg(where));
        if (error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError)
            return fail(HttpError::Kind::Redirect,
                        tr("%1 redirected to another server, which was not followed.").arg(where));
        if (transportError) {
            // Qt's own text may quote the whole address, query included.
            QString reason = reply->errorString();
            for (const QUrl& url : {done->url, reply->url()}) {
                reason.replace(url.toString(), displayUrl(url));
                reason.replace(url.toString(QUrl::FullyEncoded), displayUrl(url));
            }
            // With a status the server was reached and began its answer: it stopped before the end.
            if (status.isValid())
                return fail(HttpError::Kind::Network,
                            tr("The answer from %1 was cut off before its end (%2).").arg(where, reason));
            return fail(HttpError::Kind::Network, tr("Could not reach %1: %2").arg(where, reason));
        }
        HttpResponse response;
        response.status = status.toInt();
        response.headers = reply->rawHeaderPairs();
        if (done->file) {
            const QByteArray rest = reply->readAll();
            const bool written = done->write(response.status, reply->rawHeader("Content-Range"), rest);
            if (done->misplaced)
                return failMisplaced();
            if (!written || !done->file->flush())
                return failFile();
            done->file->close();
        } else {
            response.body = reply->readAll();
        }
        if (response.body.size() > done->maxBodyBytes)
            return fail(HttpError::Kind::TooLarge,
                        tr("The answer from %1 was larger than %2 bytes.").arg(where).arg(done->maxBodyBytes));
        finish(handle, std::move(response));
    });
    return handle;
}

void HttpClient::finish(quint64 handle, Expected<HttpResponse, HttpError> result)
{
    const std::shared_ptr<Pending> pending = m_pending.take(handle);
    // What the file holds is on disk before the caller looks at it.
    if (pending && pending->file)
        pending->file->close();
    // Only a whole 2xx body stays on disk, unless the caller means to continue it.
    if (pending && pending->file && !pending->resuming && (!result || result->status < 200 || result->status > 299))
        pending->file->remove();
    if (pending && pending->completion)
        pending->completion(std::move(result));
}

void HttpClient::cancel(quint64 handle)
{
    const auto found = m_pending.constFind(handle);
    if (found == m_pending.constEnd())
        return;
    const std::shared_ptr<Pending> pending = found.value();
    pending->cancelled = true;
    if (pending->reply)
        pending->reply->abort();
}

void HttpClient::cancelAll()
{
    for (const quint64 handle : m_pending.keys())
        cancel(handle);
}

} // namespace zn
