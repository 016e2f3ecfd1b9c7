/*
 * Asks the cloud service for a project's streamed movie and its waveform and keeps what the
 * timeline reads of them. loadInfoForDocument sends the request, takeSourceMaterial turns the
 * answer into an address, name, frame rate and optional waveform object, and that object's getData
 * then fetches the samples separately. Samples are parsed on a worker thread and handed back
 * through the main queue. Callbacks check a weak m_alive before touching their object, since it
 * may be gone when an answer arrives.
 */
#include "CloudService/Client/ZNCloudRemoteMedia.h"

#include "CloudService/Client/ZNCloudClient.h"
#include "CloudService/Client/ZNCloudMediaCopy.h"
#include "CloudService/CloudServiceLog.h"
#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "Document/Document.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Platform/MainQueue.h"
#include "Platform/Network/HttpClient.h"
#include "Platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <charconv>

namespace zn {

namespace {

QString mediaText(const char* key)
{
    return QCoreApplication::translate("ZNCloudService", key);
}

// Streamed media comes over verified TLS only: no local files, no other protocols.
std::optional<QUrl> httpsAddress(const QVariant& value)
{
    // A missing value becomes an empty address, which is invalid and so refused like a malformed
    // one.
    const QUrl url(value.toString().trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// Can return end itself, so callers compare with end before reading the character.
const char* skipBlanks(const char* at, const char* end)
{
    while (at < end && (*at == ' ' || *at == '\n' || *at == '\r' || *at == '\t'))
        ++at;
    return at;
}

} // namespace

// Scans the text directly instead of building a JSON tree, which would cost far more memory than
// one byte per sample. The array after the first "data" is read. A body without that key gives an
// empty array, which counts as success; malformed text gives nullopt. For example, {"data":[0, -1,
// 300]} gives the bytes 00 FF 2C.
std::optional<QByteArray> remoteWaveFormSamples(const QByteArray& body)
{
    const char* at = skipBlanks(body.constData(), body.constData() + body.size());
    const char* end = body.constData() + body.size();
    if (at == end || *at != '{')
        return std::nullopt;
    const qsizetype key = body.indexOf("\"data\"");
    if (key < 0)
        return QByteArray();
    // Six is the length of "data" with its quotes.
    at = skipBlanks(body.constData() + key + 6, end);
    if (at == end || *at != ':')
        return std::nullopt;
    at = skipBlanks(at + 1, end);
    if (at == end || *at != '[')
        return std::nullopt;
    at = skipBlanks(at + 1, end);
    QByteArray samples;
    // Exactly one byte per number: no growth past the samples' own size.
    samples.reserve(std::count(at, end, ',') + 1);
    if (at < end && *at == ']')
        return samples;
    while (at < end) {
        long long value = 0;
        // from_chars skips no leading blanks, hence the skipBlanks before each number. A number
        // too large for long long fails here, as does the bracket after a trailing comma.
        const std::from_chars_result read = std::from_chars(at, end, value);
        if (read.ec != std::errc())
            return std::nullopt;
        // Keeps the low eight bits: -1 becomes 255 and 300 becomes 44.
        samples.append(static_cast<char>(static_cast<unsigned long long>(value) & 0xFF));
        at = skipBlanks(read.ptr, end);
        if (at < end && *at == ',') {
            at = skipBlanks(at + 1, end);
            continue;
        }
        if (at < end && *at == ']')
            return samples;
        // Anything but a comma or closing bracket after a number spoils the whole array; 1.5 is
        // read as 1 and then refused at the point.
        return std::nullopt;
    }
    // Reached when the text ends right after the opening bracket or a comma.
    return std::nullopt;
}

QString remoteMediaFramerateInfo(double fps)
{
    const ZNFramesPerSecondOption option = ZNFramesPerSecondOption::fpsOptionWithFrameRate(float(fps), false);
    if (option.standardFPSOptionIndex() >= 0)
        return option.name();
    return QString::asprintf("%f", fps);
}

// ---------------------------------------------------------------- waveform

ZNCloudRemoteWaveFormData::ZNCloudRemoteWaveFormData(ZNCloudClient& client, QUrl sourceURL)
    : m_client(client), m_source(std::move(sourceURL))
{
}

QString ZNCloudRemoteWaveFormData::uniqueKey() const
{
    // The path leaves out host and query, so addresses that differ only there share one key.
    return m_source.isEmpty() ? QStringLiteral("DefaultRemoteWaveFormData") : m_source.path();
}

void ZNCloudRemoteWaveFormData::getData(std::function<void(bool success)> completion)
{
    // Stays false if the fetch or the parsing fails, though samples from an earlier load are left
    // in m_samples.
    m_loaded = false;
    HttpRequest request;
    request.url = m_source;
    request.headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/octet-stream")));
    // A film's answer holds one number per sample: two hours are some hundreds of megabytes.
    request.maxBodyBytes = 1536LL * 1024 * 1024;
    std::weak_ptr<bool> alive = m_alive;
    m_client.http().send(request, [this, alive, completion](Expected<HttpResponse, HttpError> result) {
        // By reference: GCC's Release build otherwise warns of the moved-from nullopt's bytes.
        auto finish = [this, alive, completion](const std::optional<QByteArray>& samples) {
            // The object is gone: its members must not be touched, and the completion is not
            // called either.
            if (alive.expired())
                return;
            if (samples) {
                m_samples = *samples; // shares the bytes; the caller's copy goes right after
                m_loaded = true;
            }
            if (completion)
                completion(samples.has_value());
        };
        // The body is JSON text although its type must be application/octet-stream. Comparing only
        // the start lets parameters follow the type.
        if (!result || result->status < 200 || result->status > 299 ||
            !result->header("content-type").startsWith("application/octet-stream")) {
            qCWarning(lcCloudService, "Failed = %s",
                      result ? qPrintable(QStringLiteral("status %1, %2")
                                              .arg(result->status)
                                              .arg(QString::fromLatin1(result->header("content-type"))))
                             : qPrintable(result.error().message));
            finish(std::nullopt);
            return;
        }
        // Converted on a worker, taken on the main thread where the timeline reads it.
        QThreadPool::globalInstance()->start([body = result->body, finish]() mutable {
            std::optional<QByteArray> samples = remoteWaveFormSamples(body);
            body.clear();
            // The worker touches only the body; finish uses the object, so it runs on the main
            // thread.
            mainQueue().post([finish, samples = std::move(samples)]() mutable { finish(std::move(samples)); });
        });
    });
}

// ---------------------------------------------------------------- movie

ZNCloudRemoteMediaFile::ZNCloudRemoteMediaFile(ZNCloudClient& client)
    : m_client(client), m_name(mediaText("Remote media asset")), m_createdAt(QDateTime::currentDateTimeUtc())
{
    // Goes through the setter so that the frame rate text matches the rate from the start.
    setFps(0);
}

ZNCloudRemoteMediaFile::~ZNCloudRemoteMediaFile() = default;

std::optional<QUrl> ZNCloudRemoteMediaFile::currentMediaFileURL() const
{
    if (m_url.isEmpty())
        return std::nullopt;
    return m_url;
}

void ZNCloudRemoteMediaFile::setFps(double fps)
{
    m_fps = fps;
    m_framerateInfo = remoteMediaFramerateInfo(fps);
}

// Without a valid movie address it returns false before changing anything, so the earlier movie's
// details stay. The waveform is optional and does not affect the result.
bool ZNCloudRemoteMediaFile::takeSourceMaterial(const QVariantMap& answer)
{
    const std::optional<QUrl> movie = httpsAddress(answer.value(QStringLiteral("processedUrl")));
    if (!movie)
        return false;
    m_url = *movie;
    // Only the last suffix is cut: reel.v2.mov is shown as reel.v2.
    m_name = mediaText("Remote: %1")
                 .arg(QFileInfo(answer.value(QStringLiteral("decodedFile")).toString()).completeBaseName());
    setFps(answer.value(QStringLiteral("decodedFps")).toDouble());
    // Dropped first, so that an answer without a waveform does not leave the previous movie's in
    // place.
    m_waveform.reset();
    const QVariantMap waveform = answer.value(QStringLiteral("waveform")).toMap();
    if (const std::optional<QUrl> samples = httpsAddress(waveform.value(QStringLiteral("processedUrl")))) {
        qCInfo(lcCloudService, "Waveform source = %s", qPrintable(HttpClient::displayUrl(*samples)));
        m_waveform = std::make_shared<ZNCloudRemoteWaveFormData>(m_client, *samples);
        m_waveform->setStartTime(0);
        // An encodedDuration of 90500 gives 90.5.
        m_waveform->setDurationTime(answer.value(QStringLiteral("encodedDuration")).toDouble() / 1000.0);
    }
    m_loaded = true;
    return true;
}

void ZNCloudRemoteMediaFile::loadInfoForDocument(Document& document, std::function<void(bool success)> completion)
{
    m_loaded = false;
    ZNProject* project = document.project();
    // With no project or no cloud id the empty id is refused by getProjectJSON, so the failure
    // still reaches the completion on a later turn.
    const QString uuid = project ? project->cloudUUID().value_or(QString()) : QString();
    std::weak_ptr<bool> alive = m_alive;
    QPointer<Document> guard(&document);
    m_client.getProjectJSON(
        uuid, QStringLiteral("sourcematerial"), {}, [this, alive, guard, completion](const ZNCloudResponse& response) {
            if (alive.expired())
                return;
            if (!response.success || !takeSourceMaterial(response.answer.toMap())) {
                if (!response.success)
                    qCWarning(lcCloudService, "%s", qPrintable(response.errorDescription));
                qCInfo(lcCloudService, "There is no remote media yet...");
                if (completion)
                    completion(false);
                return;
            }
            // Reports the movie before the waveform is fetched, so the caller need not wait for
            // the samples.
            if (completion)
                completion(true);
            if (!m_waveform)
                return;
            NotificationCenter& center = NotificationCenter::defaultCenter();
            center.post(QString::fromLatin1(kZNRemoteWaveFormDataLoadingWillStartNotification), &m_client);
            // The result is ignored: the end notification is posted after a failed load too, so
            // observers of the start see it close. The client serves only as the sender's address.
            m_waveform->getData([guard, client = &m_client](bool) {
                qCInfo(lcCloudService, "Loaded!!");
                NotificationCenter& notices = NotificationCenter::defaultCenter();
                notices.post(QString::fromLatin1(kZNRemoteWaveFormDataLoadingDidEndNotification), client);
                // The document may have been closed while the samples were loading.
                if (guard)
                    notices.post(QString::fromLatin1(kZNDocumentMediaAssetDidChangeNotification),
                                 guard->notificationObject());
            });
        });
}

std::unique_ptr<ZNRemoteMediaCopy> ZNCloudRemoteMediaFile::copyMediaToFile(const QString& path,
                                                                           ZNRemoteMediaCopyHandlers handlers)
{
    // The copy gets its own address and handlers and does not refer back to this object.
    return ZNCloudMediaCopy::start(m_client.http(), m_url, path, std::move(handlers));
}

} // namespace zn
