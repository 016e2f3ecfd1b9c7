/*
 * Builds each movie frame in two passes over the caller's buffer: the source's picture on the
 * calling thread, then the cues on the main thread. Preparation sets up both, after which the
 * caller seeks to a media time and renders that same time. A picture thread blocks until its cues
 * are painted or stop() is called, and a small record shared with the main thread settles which of
 * them backs out. Without cues the picture alone is the frame.
 */
#include "VideoExport/ZNLayerMovieFrameRenderer.h"

#include "Document/Document.h"
#include "Models/ZNProject.h"
#include "Platform/Layers/LayerCompositor.h"
#include "Platform/Layers/LayerTransaction.h"
#include "Platform/MainQueue.h"
#include "VideoExport/ZNSourcePictureFrameRenderer.h"
#include "VideoOverlays/ZNTextOverlayView.h"
#include "VideoOverlays/ZNVideoOverlayController.h"

#include <QPainter>

#include <condition_variable>

namespace zn {

namespace {

using namespace std::chrono_literals;

// One frame's cues handed to the main thread; whoever comes second finds what the first left.
struct FrameCues {
    // Held by the main thread for the whole painting, so the waiting side cannot abandon a frame,
    // and give up its buffer, halfway through.
    std::mutex mutex;
    std::condition_variable painted;
    bool done = false;
    bool abandoned = false;
};

} // namespace

// The overlay controller of the export, laid out over a host of the movie's size that is never
// shown. Main thread.
class ZNLayerMovieFrameRenderer::Cues {
    // The transport as it stood when the export started: paused, with the media's place on the
    // project timeline.
    class Transport final : public ZNOverlayTransport {
    public:
        Transport(double startTimeOffset, std::shared_ptr<ZNTimeCodeOption> timeCode)
            : m_startTimeOffset(startTimeOffset), m_timeCode(std::move(timeCode))
        {
        }
        bool isPlaying() const override { return false; }
        double videoLatencyTime() const override { return 0.0; }
        double startTimeOffset() const override { return m_startTimeOffset; }
        double currentTime() const override { return m_startTimeOffset; }
        std::shared_ptr<ZNTimeCodeOption> timeCodeOption() const override { return m_timeCode; }
        std::vector<ZNFilmedLine*> currentlySelectedFilmedLines() const override { return {}; }
        bool assetHasVideoTrack() const override { return true; }
        ZNOverlayClock* clock() override { return nullptr; }

    private:
        double m_startTimeOffset;
        std::shared_ptr<ZNTimeCodeOption> m_timeCode;
    };

public:
    Cues(Document& document, UserDefaults* defaults, const ZNExportSourceInfo& source,
         const std::optional<QSet<QString>>& characterUUIDs, QSize size)
        : m_transport(source.startTimeOffset, document.project() ? document.project()->timeCodeOption() : nullptr),
          m_controller(defaults), m_size(size)
    {
        // The host gets the movie's size before the controller is given it, as the layout at the
        // end of this constructor works on that size.
        m_host.resize(size);
        m_controller.setZnDocument(&document);
        m_controller.setTimelinePlayController(&m_transport);
        m_controller.setTimeCode(source.startTimeOffset);
        m_controller.setStartTimeOffset(source.startTimeOffset);
        // A movie carries no streamers, as the OpenGL export leaves them out.
        m_controller.holdOffElement(ZNOverlayElementKind::Streamer);
        m_controller.loadDataController();
        m_controller.dataController()->setCharacterUUIDs(characterUUIDs);
        m_controller.setTextOverlayView(&m_host);
        m_controller.prepare();
        // Now, not on the sync's timer: the first frame must show every element.
        m_controller.doSyncOSDElements();
        m_controller.textOverlayViewDidLayout();
    }

    void paint(double projectTime, uchar* bgra, int bytesPerRow)
    {
        m_controller.seekToTime(projectTime);
        // Wraps the caller's memory without a copy, so the cues blend straight onto the picture
        // already there.
        QImage target(bgra, m_size.width(), m_size.height(), bytesPerRow, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&target);
        m_compositor.render(painter, *m_controller.mainLayer(), QSizeF(m_size), LayerTransaction::now());
    }

private:
    // Declared before m_controller, which keeps its address, so that it is destroyed after the
    // controller.
    Transport m_transport;
    ZNTextOverlayView m_host;
    ZNVideoOverlayController m_controller; // after the host: it lets go of it first
    LayerCompositor m_compositor;
    QSize m_size;
};

ZNLayerMovieFrameRenderer::ZNLayerMovieFrameRenderer(Document& document, const ZNExportSourceInfo& source,
                                                     UserDefaults* defaults)
    : m_document(&document), m_defaults(defaults), m_source(source),
      m_picture(std::make_unique<ZNSourcePictureFrameRenderer>(source.mediaPath))
{
}

ZNLayerMovieFrameRenderer::~ZNLayerMovieFrameRenderer()
{
    // Covers an owner that never unloaded; after an earlier unload the cues are already gone and
    // only the picture is asked again.
    unloadResources();
}

void ZNLayerMovieFrameRenderer::setSelectedCharacterUUIDs(const QSet<QString>& uuids)
{
    // Takes effect only before prepareWithOutputSize(), which hands the value to the cues. Never
    // calling this leaves the optional unset, which is not the same as passing an empty set.
    m_characterUUIDs = uuids;
}

ZNError ZNLayerMovieFrameRenderer::lastError() const
{
    std::lock_guard lock(m_errorMutex);
    return m_error;
}

void ZNLayerMovieFrameRenderer::fail(const ZNError& error)
{
    std::lock_guard lock(m_errorMutex);
    // The first error stays, so a later failure cannot hide the one that came before it.
    if (m_error.isNull())
        m_error = error;
}

bool ZNLayerMovieFrameRenderer::prepareWithOutputSize(QSize size)
{
    Q_ASSERT(MainQueue::isMainThread());
    if (!m_picture->prepareWithOutputSize(size)) {
        fail(
            ZNError(kZNVideoExportErrorCode,
                    QObject::tr("A movie of %1 x %2 pixels cannot be exported.").arg(size.width()).arg(size.height())));
        return false;
    }
    m_size = size;
    // Without a managed object context there are no cues, and renderFrameAt() then returns the
    // bare picture as a success.
    if (m_document->managedObjectContext())
        m_cues = std::make_shared<Cues>(*m_document, m_defaults, m_source, m_characterUUIDs, size);
    m_stopped = false;
    // Set last: the export's thread polls isReady() and may use the size and the cues as soon as
    // it is true.
    m_ready = true;
    return true;
}

bool ZNLayerMovieFrameRenderer::seekToTime(double seconds)
{
    if (m_picture->seekToTime(seconds))
        return true;
    // Recording the error makes the failure final: the video channel retries a failed seek only
    // while lastError() is null.
    fail(ZNError(kZNVideoExportErrorCode, QObject::tr("The picture at %1 s cannot be read.").arg(seconds, 0, 'f', 3)));
    return false;
}

bool ZNLayerMovieFrameRenderer::renderFrameAt(double seconds, uchar* bgra, int bytesPerRow)
{
    if (!m_picture->renderFrameAt(seconds, bgra, bytesPerRow))
        return false;
    if (!m_cues)
        return true;
    // The picture runs on media time and the cues on project time: with the media placed at 3600
    // s, second 2.5 of it shows the cues of 3602.5.
    const double projectTime = m_source.startTimeOffset + seconds;
    // Posting from the main thread and then waiting would block the very thread that has to paint.
    if (MainQueue::isMainThread()) {
        m_cues->paint(projectTime, bgra, bytesPerRow);
        return true;
    }
    // Shared, because the posted block may run after this call has given up and returned.
    auto frame = std::make_shared<FrameCues>();
    // The weak pointer lets unloadResources() release the cues while a block is still queued. The
    // block then paints nothing but still sets done, so the waiting side is let go. The bare
    // buffer pointer is used only if the frame was not abandoned.
    mainQueue().post([frame, cues = std::weak_ptr<Cues>(m_cues), projectTime, bgra, bytesPerRow] {
        std::lock_guard lock(frame->mutex);
        if (frame->abandoned)
            return;
        if (const std::shared_ptr<Cues> kept = cues.lock())
            kept->paint(projectTime, bgra, bytesPerRow);
        frame->done = true;
        frame->painted.notify_all();
    });
    std::unique_lock lock(frame->mutex);
    while (!frame->done) {
        // Checked under the mutex, so either the block has finished and done is seen, or it has
        // not begun and will find abandoned set.
        if (m_stopped) {
            frame->abandoned = true;
            return false;
        }
        // stop() sets a flag without notifying, so the wait is cut into 50 ms slices to notice it
        // even when the main thread is blocked.
        frame->painted.wait_for(lock, 50ms);
    }
    return true;
}

void ZNLayerMovieFrameRenderer::stop()
{
    m_stopped = true;
}

void ZNLayerMovieFrameRenderer::unloadResources()
{
    m_ready = false;
    m_picture->unloadResources();
    if (!m_cues)
        return;
    // The cues belong to the main thread. From another thread the last reference travels there
    // inside an empty block, and the move leaves m_cues null, so a second call returns early.
    if (MainQueue::isMainThread())
        m_cues.reset();
    else
        mainQueue().post([cues = std::move(m_cues)] {});
}

} // namespace zn
