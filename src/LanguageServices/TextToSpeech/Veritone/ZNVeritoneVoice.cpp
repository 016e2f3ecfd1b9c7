/*
 * Builds a voice from the service's JSON and fetches its thumbnail on demand. The picture is
 * requested from the main thread, decoded on a pool thread and handed back through the main queue,
 * so m_thumbnail and m_loading change on the main thread alone. Failures end in a grey
 * placeholder.
 */
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneVoice.h"

#include "LanguageServices/LanguageServicesLog.h"
#include "LanguageServices/ZNServiceConnection.h"
#include "Platform/MainQueue.h"

#include <QColor>
#include <QObject>
#include <QThreadPool>

namespace zn {
namespace {

constexpr qint64 kLargestThumbnail = 4 * 1024 * 1024;

// Not a null image, so a failed load leaves m_thumbnail filled and a later loadImage() does not
// ask again.
QImage placeholder()
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x9e, 0x9e, 0x9e));
    return image;
}

} // namespace

// Tolerates absent keys: strings come out empty and nested objects empty, so nothing here fails on
// a sparse answer. accessOrgs and preferredVersion stay raw JSON values, undefined when missing.
std::shared_ptr<ZNVeritoneVoice> ZNVeritoneVoice::voiceFrom(const QJsonObject& object)
{
    auto voice = std::make_shared<ZNVeritoneVoice>();
    voice->title = object.value(QLatin1String("title")).toString();
    voice->name = voice->title;
    const QString description = object.value(QLatin1String("description")).toString();
    // A description of blanks alone counts as missing too.
    voice->voiceDesc = description.trimmed().isEmpty() ? QObject::tr("No description available") : description;
    voice->uid = object.value(QLatin1String("id")).toString();
    voice->deploymentID = object.value(QLatin1String("deploymentId")).toString();
    voice->type = object.value(QLatin1String("type")).toString();
    voice->languageCode = object.value(QLatin1String("language")).toString();
    const QString thumbnail = object.value(QLatin1String("thumbnail")).toString();
    if (!thumbnail.isEmpty())
        voice->thumbnailURL = QUrl(thumbnail);
    voice->accessOrgs = object.value(QLatin1String("accessOrgs"));
    const QJsonObject preferred = object.value(QLatin1String("preferredVersion")).toObject();
    voice->preferredVersion = preferred.value(QLatin1String("version"));
    const QJsonObject features = preferred.value(QLatin1String("supportedSSMLFeatures")).toObject();
    for (auto it = features.begin(); it != features.end(); ++it)
        if (!it.value().isNull() && !it.value().isUndefined())
            voice->supportedSSMLFeatures.insert(it.key(), it.value());
    return voice;
}

void ZNVeritoneVoice::loadImage(std::function<void()> done)
{
    // A call during a running load returns as well, and its done is dropped, not queued.
    if (!m_thumbnail.isNull() || m_loading)
        return;
    m_loading = true;
    // The callbacks hold a bare this; the weak pointer expires with the voice and is tested before
    // any member is touched.
    std::weak_ptr<int> alive = m_alive;
    auto finish = [this, alive, done](QImage image) {
        if (alive.expired())
            return;
        m_thumbnail = image.isNull() ? placeholder() : std::move(image);
        m_loading = false;
        if (done)
            done();
    };
    // The address comes from the service: only HTTPS, no credentials sent along, a cap on size.
    if (thumbnailURL.scheme() != QLatin1String("https")) {
        // Posted rather than called, so done does not run inside loadImage() here. An empty
        // thumbnailURL takes this path too.
        mainQueue().post([finish] { finish(QImage()); });
        return;
    }
    HttpRequest request;
    request.url = thumbnailURL;
    request.maxBodyBytes = kLargestThumbnail;
    sendOnMainThread(request, [finish](Expected<HttpResponse, HttpError> result) {
        if (!result || result->status < 200 || result->status > 299) {
            finish(QImage());
            return;
        }
        // Decoding stays off the main thread; bytes that are no image give a null QImage, hence
        // the placeholder.
        QThreadPool::globalInstance()->start([finish, bytes = result->body] {
            QImage image = QImage::fromData(bytes);
            mainQueue().post([finish, image = std::move(image)]() mutable { finish(std::move(image)); });
        });
    });
}

} // namespace zn
