/*
 * Renders the single frames of an exported movie, with band and cues, into buffers the caller
 * supplies. The drawing is done by ZNOpenGLVideoFrameRenderer, which gets a fixed transport
 * holding the start offset. prepareWithOutputSize sets the size and requests the band data; frames
 * should wait for isReady(), which turns true when the data arrives. Each failing step records its
 * error through fail, and unloadResources also cancels a delivery still on its way.
 */
#include "VideoExport/OpenGL/ZNOpenGLMovieFrameRenderer.h"

#include "Document/Document.h"
#include "Platform/MainQueue.h"
#include "VideoExport/VideoExportLog.h"
#include "VideoExport/ZNVideoExportManager.h"
#include "VideoOverlays/ZNVideoOverlayServices.h"
#include "VideoWindow/GLWindow/ZNOpenGLVideoFrameRenderer.h"
#include "VideoWindow/OpenGL/ZNScrollingTextDataProvider.h"

#include <cstring>

namespace zn {

// The media's place on the project timeline as the transport had it when the export started.
class ZNOpenGLMovieFrameRenderer::StartOffset final : public ZNOverlayTransport {
public:
    explicit StartOffset(double seconds) : m_seconds(seconds) { }
    // Not playing, without clock or selection, and with one constant time: nothing here follows
    // the live transport while the export runs.
    bool isPlaying() const override { return false; }
    double videoLatencyTime() const override { return 0.0; }
    double startTimeOffset() const override { return m_seconds; }
    double currentTime() const override { return m_seconds; }
    std::shared_ptr<ZNTimeCodeOption> timeCodeOption() const override { return nullptr; }
    std::vector<ZNFilmedLine*> currentlySelectedFilmedLines() const override { return {}; }
    bool assetHasVideoTrack() const override { return false; }
    ZNOverlayClock* clock() override { return nullptr; }

private:
    double m_seconds;
};

ZNOpenGLMovieFrameRenderer::ZNOpenGLMovieFrameRenderer(Document& document, const ZNExportSourceInfo& source,
                                                       ZNVideoWindowSceneMaker sceneMaker, UserDefaults* defaults)
    : m_document(&document), m_transport(std::make_unique<StartOffset>(source.startTimeOffset)),
      m_frames(std::make_unique<ZNOpenGLVideoFrameRenderer>(std::move(sceneMaker), defaults))
{
    m_frames->setZnDocument(&document);
    // Passed as a plain pointer. m_transport is declared before m_frames, so it is destroyed after
    // it and outlives its user.
    m_frames->setTransport(m_transport.get());
    m_frames->setSourceMoviePath(source.mediaPath);
}

ZNOpenGLMovieFrameRenderer::~ZNOpenGLMovieFrameRenderer()
{
    unloadResources();
}

void ZNOpenGLMovieFrameRenderer::setSelectedCharacterUUIDs(const QSet<QString>& uuids)
{
    m_frames->setSelectedCharacterUUIDs(uuids);
}

ZNError ZNOpenGLMovieFrameRenderer::lastError() const
{
    std::lock_guard lock(m_errorMutex);
    return m_error;
}

void ZNOpenGLMovieFrameRenderer::fail(const ZNError& error)
{
    std::lock_guard lock(m_errorMutex);
    // The first error is kept, so lastError() tells what began the trouble and not what followed
    // from it.
    if (m_error.isNull())
        m_error = error;
}

bool ZNOpenGLMovieFrameRenderer::prepareWithOutputSize(QSize size)
{
    Q_ASSERT(MainQueue::isMainThread());
    ZNError error;
    if (!m_frames->prepareWithOutputSize(size, &error)) {
        fail(error);
        return false;
    }
    m_size = size;
    ObjectContext* context = m_document->managedObjectContext();
    // Without an object context there is no band data to wait for, so the frames are ready at
    // once.
    if (!context) {
        m_ready = true;
        return true;
    }
    // Every line, hidden characters' too: the export's own choice of characters filters them.
    m_textDataProvider = std::make_unique<ZNScrollingTextDataProvider>(*context, m_document->notificationSender());
    m_frames->setTextDataProvider(m_textDataProvider.get());
    m_textDataProvider->resume();
    // The answer may come after unloadResources or after this object is gone. The weak pointer has
    // expired by then, and the callback returns without touching `this`.
    m_textDataProvider->syncTimingDataSnapshotForAllCharacters(
        [this, alive = std::weak_ptr<int>(m_alive)](std::shared_ptr<const ZNSyncTimingSnapshot> snapshot) {
            if (!alive.expired())
                bandDataArrived(std::move(snapshot));
        });
    // True means the preparation has begun well, not that frames can be drawn yet.
    return true;
}

void ZNOpenGLMovieFrameRenderer::bandDataArrived(std::shared_ptr<const ZNSyncTimingSnapshot> snapshot)
{
    // With the frame renderer not ready the snapshot is dropped, and m_ready stays false.
    if (!m_frames->isReady())
        return;
    // The movie shows the project as it was when the export started.
    m_textDataProvider->pause();
    // Set before m_ready, so that whoever sees isReady() turn true finds the band data in place.
    m_frames->setSyncTimingData(std::move(snapshot));
    m_ready = true;
}

bool ZNOpenGLMovieFrameRenderer::seekToTime(double seconds)
{
    ZNError error;
    if (m_frames->seekToTime(seconds, &error))
        return true;
    fail(error);
    return false;
}

void ZNOpenGLMovieFrameRenderer::expectSeekToTime(double seconds)
{
    m_frames->expectSeekToTime(seconds);
}

bool ZNOpenGLMovieFrameRenderer::renderFrameAt(double seconds, uchar* bgra, int bytesPerRow)
{
    // A width of 1920 needs 7680 bytes a row. A pitch of 7680 is drawn straight into the caller's
    // buffer, 8192 goes through m_scratch, and anything smaller is refused because the rows would
    // overlap.
    const qsizetype rowBytes = qsizetype(m_size.width()) * 4;
    if (bytesPerRow < rowBytes) {
        fail(ZNError(kZNVideoExportErrorCode, QStringLiteral("A frame's rows are shorter than its width.")));
        return false;
    }
    const bool tight = bytesPerRow == rowBytes;
    // The scratch buffer is kept between frames and resized only when the frame size calls for it.
    if (!tight && m_scratch.size() != rowBytes * m_size.height())
        m_scratch.resize(rowBytes * m_size.height());
    void* target = tight ? static_cast<void*>(bgra) : static_cast<void*>(m_scratch.data());
    ZNError error;
    if (!m_frames->renderFrameAt(seconds, target, rowBytes * m_size.height(), &error)) {
        fail(error);
        return false;
    }
    // Copies row by row into the wider pitch; the padding at the end of each target row is left as
    // it was.
    if (!tight)
        for (int y = 0; y < m_size.height(); ++y)
            std::memcpy(bgra + qsizetype(y) * bytesPerRow, m_scratch.constData() + y * rowBytes, size_t(rowBytes));
    return true;
}

void ZNOpenGLMovieFrameRenderer::unloadResources()
{
    m_ready = false;
    // Replacing the token expires the weak pointer held by a band data request made earlier.
    m_alive = std::make_shared<int>(0);
    if (m_frames)
        m_frames->unloadResources();
    if (m_textDataProvider) {
        // The frame renderer lets go of its plain pointer before the provider is closed and
        // destroyed.
        m_frames->setTextDataProvider(nullptr);
        m_textDataProvider->close();
        m_textDataProvider.reset();
    }
}

void ZNOpenGLMovieFrameRenderer::registerMaker()
{
    providePart(kZNMovieFrameRendererMaker, [](Document& document, const ZNExportSourceInfo& source) {
        return std::make_unique<ZNOpenGLMovieFrameRenderer>(document, source);
    });
}

} // namespace zn
