/*
 * Downloads a remote movie into a newly made file, going on after a dropped connection.
 * ZNCloudMediaCopy only holds a Run, which does the work: start makes the file, attempt sends a
 * request, and attemptEnded either finishes through end or calls attempt again with a validator
 * taken from the broken answer's headers. The size of the file on disk is the state that links one
 * attempt to the next.
 */
#include "CloudService/Client/ZNCloudMediaCopy.h"

#include "CloudService/CloudServiceLog.h"
#include "Platform/Network/HttpClient.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace zn {

namespace {

// Without a translation the key itself comes back, so the %1 places must stand in the key too.
QString copyText(const char* key)
{
    return QCoreApplication::translate("ZNCloudService", key);
}

} // namespace

// The request's handlers hold the run weakly: once the copy is dropped, a late answer finds
// nothing and no handler is called.
class ZNCloudMediaCopy::Run : public std::enable_shared_from_this<Run> {
public:
    static constexpr int kMaxResumptions = 3;

    Run(HttpClient& http, QUrl url, QString path, ZNRemoteMediaCopyHandlers handlers)
        : m_http(&http), m_url(std::move(url)), m_path(std::move(path)), m_handlers(std::move(handlers))
    {
    }

    void start()
    {
        // Made here, so that every attempt continues the same file.
        QFile file(m_path);
        // NewOnly makes an existing file an error, so a copy never overwrites or continues one it
        // did not make.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return end(copyText("The file %1 cannot be made: %2").arg(m_path, file.errorString()));
        file.close();
        attempt({});
    }

    void cancel()
    {
        // Set before the request is stopped, so that attemptEnded drops whatever result follows: a
        // cancelled copy does not call its completion.
        m_cancelled = true;
        if (m_http)
            m_http->cancel(m_handle);
    }

private:
    void attempt(const QByteArray& validator)
    {
        if (!m_http)
            return end(copyText("The copy of %1 was stopped.").arg(HttpClient::displayUrl(m_url)));
        HttpRequest request;
        request.url = m_url;
        // The address is the service's own for this file: no token goes to whichever host it
        // names. A runaway answer stops before it fills the disk.
        request.maxBodyBytes = 64LL * 1024 * 1024 * 1024;
        // The rest of the same file only: a file changed meanwhile comes whole.
        if (!validator.isEmpty())
            request.headers.append(qMakePair(QByteArray("If-Range"), validator));
        // Taken anew for each attempt as the mark for progress. If one breaks off at 3 GB having
        // begun at 0, another follows with 3 GB here; if that one adds nothing, the copy ends with
        // its error.
        m_before = QFileInfo(m_path).size();
        std::weak_ptr<Run> weak = weak_from_this();
        m_handle = m_http->resumeDownload(
            request, m_path,
            [weak](Expected<HttpResponse, HttpError> result) {
                if (std::shared_ptr<Run> self = weak.lock())
                    self->attemptEnded(std::move(result));
            },
            [weak](qint64 received, qint64 total) {
                std::shared_ptr<Run> self = weak.lock();
                // A negative total reaches the handler as 0.
                if (self && self->m_handlers.progress)
                    self->m_handlers.progress(received, std::max<qint64>(total, 0));
            });
    }

    void attemptEnded(Expected<HttpResponse, HttpError> result)
    {
        if (m_cancelled)
            return;
        if (result && result->status >= 200 && result->status <= 299)
            return end(QString());
        // An answer with any other status is final; only a transfer that broke off is tried again.
        if (result)
            return end(copyText("The cloud service answered %1 for %2.")
                           .arg(result->status)
                           .arg(HttpClient::displayUrl(m_url)));
        const HttpError& error = result.error();
        const bool cut = error.kind == HttpError::Kind::Network || error.kind == HttpError::Kind::Timeout;
        // Only a copy that got further than the last attempt is tried again.
        if (cut && m_resumptions < kMaxResumptions && QFileInfo(m_path).size() > m_before) {
            // Not reset by progress, so one copy makes at most four attempts.
            ++m_resumptions;
            QByteArray validator = strongValidator(error.headers);
            // Nothing can tie the bytes on disk to the next answer, so they are dropped and the
            // file starts from zero. If it cannot be emptied, the copy ends with the connection's
            // error.
            if (validator.isEmpty() && !QFile::resize(m_path, 0))
                return end(error.message);
            qCInfo(lcCloudService, "The copy of the streamed movie broke off at %lld bytes; %s",
                   QFileInfo(m_path).size(), validator.isEmpty() ? "starting again" : "continuing");
            return attempt(validator);
        }
        end(error.message);
    }

    // What identifies the very file the answer was part of; without it a resumption could splice
    // two versions of the file.
    static QByteArray strongValidator(const QList<QPair<QByteArray, QByteArray>>& headers)
    {
        QByteArray lastModified;
        for (const auto& [name, value] : headers) {
            // If-Range needs a strong validator, so a weak ETag is passed over. A strong one wins
            // over Last-Modified whichever header comes first.
            if (name.compare("ETag", Qt::CaseInsensitive) == 0 && !value.startsWith("W/"))
                return value;
            if (name.compare("Last-Modified", Qt::CaseInsensitive) == 0)
                lastModified = value;
        }
        return lastModified;
    }

    // An empty error means success.
    void end(const QString& error)
    {
        if (!error.isEmpty())
            qCWarning(lcCloudService, "Copying the streamed movie failed: %s", qPrintable(error));
        if (m_handlers.completion)
            m_handlers.completion(error);
    }

    // Becomes null when the client is destroyed, which attempt and cancel check.
    QPointer<HttpClient> m_http;
    QUrl m_url;
    QString m_path;
    ZNRemoteMediaCopyHandlers m_handlers;
    quint64 m_handle = 0;
    qint64 m_before = 0;
    int m_resumptions = 0;
    bool m_cancelled = false;
};

std::unique_ptr<ZNCloudMediaCopy> ZNCloudMediaCopy::start(HttpClient& http, const QUrl& url, const QString& path,
                                                          ZNRemoteMediaCopyHandlers handlers)
{
    std::unique_ptr<ZNCloudMediaCopy> copy(new ZNCloudMediaCopy);
    copy->m_run = std::make_shared<Run>(http, url, path, std::move(handlers));
    // If the file cannot be made, the completion runs inside this call, before the caller has the
    // copy.
    copy->m_run->start();
    return copy;
}

ZNCloudMediaCopy::~ZNCloudMediaCopy() = default;

void ZNCloudMediaCopy::cancel()
{
    m_run->cancel();
}

} // namespace zn
