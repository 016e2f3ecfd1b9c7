/*
 * Renders single movie frames with their cues into memory supplied by the caller.
 * prepareWithOutputSize must succeed first: it opens the source movie, sets up the offscreen view
 * and the scene, and fixes the settings. For each frame renderFrameAt makes sure the right picture
 * is decoded, then sets the cue times, draws and reads back in one closure on the view's render
 * thread. Pictures reach the scene through MovieFrames, which the video renderer pulls from.
 * expectSeekToTime lets the next picture be decoded while the present one is drawn.
 */
#include "VideoWindow/GLWindow/ZNOpenGLVideoFrameRenderer.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/MainQueue.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/SerialQueue.h"
#include "Platform/Media/VideoFrameReader.h"
#include "Platform/UserDefaults.h"
#include "VideoOverlays/ZNVideoOverlayServices.h"
#include "VideoWindow/GLWindow/GLWindowLog.h"
#include "VideoWindow/GLWindow/OTAVVideoRenderer.h"
#include "VideoWindow/GLWindow/ZNOpenGLOffscreenView.h"
#include "VideoWindow/GLWindow/ZNOpenGLSceneWithCues.h"
#include "VideoWindow/OpenGL/ZNSyncTimingSnapshot.h"
#include "VideoWindow/OpenGL/ZNVideoOverlayAppearance.h"
#include "VideoWindow/ZNVideoOutput.h"

#include <cmath>
#include <future>
#include <optional>

namespace zn {

namespace {

ZNError frameRendererError(const QString& message)
{
    return ZNError{QStringLiteral("Zarnel.VideoWindow"), 2, message};
}

} // namespace

// The export's movie as the video renderer pulls it: the picture decoded for the frame being
// rendered.
class ZNOpenGLVideoFrameRenderer::MovieFrames final : public ZNVideoFrameSource {
public:
    // The reader may be null, for an export without a picture; seeks then succeed at once and isAt
    // is true for any time.
    explicit MovieFrames(std::unique_ptr<VideoFrameReader> reader) : m_reader(std::move(reader)) { }
    bool hasVideoTrack() const override { return m_reader != nullptr; }
    QSize naturalSize() const override { return m_reader ? m_reader->size() : QSize(); }
    QImage frameForNow() override { return m_current; }
    // Compares exactly. NaN equals nothing, so before the first seek and after a failed one this
    // is false and the picture is decoded again.
    bool isAt(double seconds) const { return !m_reader || m_time == seconds; }
    // The next seek's picture is decoded on a thread of its own while the scene draws this one.
    void decodeAhead(double seconds)
    {
        // Only one picture is decoded ahead; a further request is ignored until a seek has
        // collected the first.
        if (!m_reader || m_ahead.valid())
            return;
        // A promise cannot be copied, so it is held by a shared pointer that the queued closure
        // can copy.
        auto decoded = std::make_shared<std::promise<Expected<QImage>>>();
        m_ahead = decoded->get_future();
        m_aheadTime = seconds;
        m_decoding.post([reader = m_reader.get(), decoded, seconds] { decoded->set_value(reader->frameAt(seconds)); });
    }
    bool seek(double seconds, ZNError* error)
    {
        if (!m_reader)
            return true;
        std::optional<Expected<QImage>> frame;
        // The reader is used by one thread at a time: a picture decoded ahead is waited for
        // even when this seek goes elsewhere.
        if (m_ahead.valid()) {
            // Taking the result also empties the future, which lets decodeAhead accept a new
            // request.
            Expected<QImage> ahead = m_ahead.get();
            // The times must be the same double: a picture expected at 0.1 + 0.2 is not used for a
            // seek to 0.3, and is decoded afresh below.
            if (m_aheadTime == seconds)
                frame.emplace(std::move(ahead));
        }
        if (!frame) {
            // Let the reader convert into its own buffer instead of copying one still held here.
            m_current = QImage();
            frame.emplace(m_reader->frameAt(seconds));
        }
        if (!*frame) {
            *error = frame->error();
            // Forgets the time, so renderFrameAt cannot take the picture held here for the one
            // that failed.
            m_time = std::nan("");
            return false;
        }
        m_current = **frame;
        m_time = seconds;
        return true;
    }

private:
    std::unique_ptr<VideoFrameReader> m_reader;
    QImage m_current;
    double m_time = std::nan("");
    std::future<Expected<QImage>> m_ahead;
    double m_aheadTime = std::nan("");
    SerialQueue m_decoding{QStringLiteral("Export picture decoding")}; // last: it ends before the reader goes
};

// Builds a new snapshot and leaves the given one as it is; the lines themselves are shared, not
// copied. Null lines are dropped. A block with lines of A, B and A, filtered for A, keeps two
// lines in their order, and filtered for C it stays under its key with an empty list.
std::shared_ptr<const ZNSyncTimingSnapshot> syncTimingDataForCharacters(const ZNSyncTimingSnapshot& data,
                                                                        const QSet<QString>& characterUUIDs)
{
    auto filtered = std::make_shared<ZNSyncTimingSnapshot>();
    filtered->selectedWaveformData = data.selectedWaveformData;
    for (const auto& [key, lines] : data.blocks) {
        std::vector<ZNSyncTimingSnapshot::LinePtr> kept;
        for (const ZNSyncTimingSnapshot::LinePtr& line : lines)
            if (line && characterUUIDs.contains(line->characterUUID))
                kept.push_back(line);
        filtered->blocks.emplace(key, std::move(kept));
    }
    return filtered;
}

ZNOpenGLVideoFrameRenderer::ZNOpenGLVideoFrameRenderer(ZNVideoWindowSceneMaker sceneMaker, UserDefaults* defaults)
    : m_sceneMaker(std::move(sceneMaker)), m_defaults(defaults ? defaults : &UserDefaults::standard())
{
}

ZNOpenGLVideoFrameRenderer::~ZNOpenGLVideoFrameRenderer()
{
    unloadResources();
}

void ZNOpenGLVideoFrameRenderer::setSyncTimingData(std::shared_ptr<const ZNSyncTimingSnapshot> data)
{
    m_projectSyncTimingData = std::move(data);
    filterSyncTimingData();
}

void ZNOpenGLVideoFrameRenderer::setSelectedCharacterUUIDs(std::optional<QSet<QString>> uuids)
{
    m_selectedCharacterUUIDs = std::move(uuids);
    filterSyncTimingData();
}

// Works from the project's full data each time, so a selection can be widened again after being
// narrowed. No selection at all means every line, while a selection that is an empty set means
// none.
void ZNOpenGLVideoFrameRenderer::filterSyncTimingData()
{
    if (m_projectSyncTimingData && m_selectedCharacterUUIDs)
        m_syncTimingData = syncTimingDataForCharacters(*m_projectSyncTimingData, *m_selectedCharacterUUIDs);
    else
        m_syncTimingData = m_projectSyncTimingData;
}

bool ZNOpenGLVideoFrameRenderer::prepareWithOutputSize(QSize size, ZNError* error)
{
    Q_ASSERT(MainQueue::isMainThread());
    const int limit = ZNOpenGLOffscreenView::kMaximumSide;
    // The same limit as the offscreen view's: a side of 8192 passes, while 8193 would have its
    // renderbuffer cut short and its read-back refused.
    if (size.width() < 1 || size.height() < 1 || size.width() > limit || size.height() > limit) {
        *error =
            frameRendererError(QObject::tr("A movie of %1 x %2 pixels cannot be exported; each side must be 1 to %3.")
                                   .arg(size.width())
                                   .arg(size.height())
                                   .arg(limit));
        return false;
    }
    std::unique_ptr<VideoFrameReader> reader;
    if (!m_sourceMoviePath.isEmpty()) {
        Expected<std::unique_ptr<VideoFrameReader>> opened = VideoFrameReader::open(m_sourceMoviePath);
        if (opened) {
            // A file with no video track is not an error: the reader stays null and the cues are
            // rendered without a picture. Other failures to open end the preparation.
            reader = std::move(*opened);
        } else if (opened.error().code != int(MediaErrorCode::NoSuchTrack)) {
            *error = opened.error();
            return false;
        }
    }

    filterSyncTimingData();
    const ZNProject* project = m_document ? m_document->project() : nullptr;
    // Playback puts the picture at the transport's offset; the cues must use the same one.
    m_startTimeOffset = m_transport ? m_transport->startTimeOffset() : project ? project->masterStartOffsetTime() : 0.0;
    m_timecodeOption = project ? project->timeCodeOption() : nullptr;

    // A view from an earlier preparation is used again. A new one is stored only once its context
    // exists, so a failure here leaves m_view null.
    if (!m_view) {
        auto view = std::make_unique<ZNOpenGLOffscreenView>();
        if (!view->prepareOpenGLContext(error))
            return false;
        m_view = std::move(view);
    }
    // The scene outlives unloadResources, so a later preparation may bring the same scene to a new
    // view, where prepare is called on it again.
    if (!m_scene) {
        std::unique_ptr<ZNVideoWindowScene> scene = m_sceneMaker ? m_sceneMaker() : nullptr;
        m_scene = scene ? std::shared_ptr<ZNVideoWindowScene>(std::move(scene)) : ZNOpenGLSceneWithCues::make();
        m_scene->setShouldShowRebuildingIndicator(false);
        m_scene->setZnDocument(m_document, m_textDataProvider);
    }
    m_view->setSceneRenderer(m_scene);

    m_frames = std::make_unique<MovieFrames>(std::move(reader));
    m_videoRenderer = std::make_shared<OTAVVideoRenderer>();
    m_videoRenderer->setPlayer(m_frames.get());
    // With no movie to take a size from, the renderer is given a fixed one.
    if (!m_frames->hasVideoTrack())
        m_videoRenderer->setVideoSize(QSizeF(1280, 720));
    m_scene->setVideoRenderer(m_videoRenderer);

    // The settings of the moment, kept for the whole export; no beeps and no streamers in a movie.
    auto settings = std::make_shared<ZNVideoOverlayAppearance>(*m_defaults);
    if (const ZNProjectSetting* setting = project ? project->currentSetting() : nullptr)
        settings->updateWithProjectSetting(*setting, m_document);
    settings->setLocked(true);
    // Set after the project's settings have been applied, which could otherwise turn them on
    // again.
    settings->countdownBeepEnabled = false;
    settings->streamerShown = false;
    m_settings = std::move(settings);
    m_scene->setSettings(m_settings);

    m_outputSize = size;
    m_view->perform([this, size] {
        m_scene->prepare();
        // The picture's top row lands in the framebuffer's bottom row, which the read-back
        // delivers first, as the movie's frames want it.
        m_scene->setFlipped(true);
        // Already on the render thread, so the perform inside updateSize runs at once instead of
        // queuing.
        m_view->updateSize(QSizeF(size));
    });
    m_ready = true;
    return true;
}

bool ZNOpenGLVideoFrameRenderer::seekToTime(double seconds, ZNError* error)
{
    if (!m_frames) {
        *error = frameRendererError(QObject::tr("The movie's frames are not prepared."));
        return false;
    }
    return m_frames->seek(seconds, error);
}

// A hint only: renderFrameAt gives the same picture without it, but then has to wait for the
// decoding.
void ZNOpenGLVideoFrameRenderer::expectSeekToTime(double seconds)
{
    if (m_frames)
        m_frames->decodeAhead(seconds);
}

// Seconds of scrolling text that fit across the output: 1920 pixels at a speed of 240 give 8
// seconds. Without settings or with a speed of zero the range is 0, which avoids the division.
double ZNOpenGLVideoFrameRenderer::timeRange() const
{
    const double speed = m_settings ? m_settings->textScrollingSpeedInPointsPerSecond : 0.0;
    return speed > 0.0 ? m_outputSize.width() / speed : 0.0;
}

// Time at one edge of the frame, with the trigger position as the fraction of the range lying
// before t. With a range of 8 seconds and a trigger position of 0.25, t = 10 gives 8.
double ZNOpenGLVideoFrameRenderer::startTime(double t) const
{
    return t - (m_settings ? m_settings->triggerPosition : 0.0) * timeRange();
}

// The rest of the range lies after t: in the same example 10 + 0.75 * 8 = 16, so the two ends are
// always timeRange apart.
double ZNOpenGLVideoFrameRenderer::endTime(double t) const
{
    return t + (1.0 - (m_settings ? m_settings->triggerPosition : 0.0)) * timeRange();
}

bool ZNOpenGLVideoFrameRenderer::renderFrameAt(double seconds, void* pixels, qsizetype capacity, ZNError* error)
{
    if (!m_ready || !m_view) {
        *error = frameRendererError(QObject::tr("The movie's frames are not prepared."));
        return false;
    }
    // Cues drawn for this time over an earlier picture would burn into the wrong frame.
    if (!m_frames->isAt(seconds) && !m_frames->seek(seconds, error))
        return false;
    // The movie is sought in its own time, the cues in project time: with an offset of 3600,
    // second 2.5 of the movie shows the cues of 3602.5.
    const double t = m_startTimeOffset + seconds;
    bool ok = false;
    // Capturing by reference works because perform returns only after the closure has run. Setting
    // the times, drawing and reading back share one closure, so no other queued work can draw in
    // between.
    m_view->perform([&] {
        m_scene->setCurrentTime(t);
        m_scene->setTimecodeString(m_timecodeOption ? m_timecodeOption->timeCodeStringFromTimeInterval(t) : QString());
        m_scene->setSyncTimingData(m_syncTimingData);
        m_scene->setStartTime(startTime(t));
        m_scene->setEndTime(endTime(t));
        m_view->update();
        m_view->render();
        ok = m_view->readPixels(pixels, capacity, error);
    });
    return ok;
}

void ZNOpenGLVideoFrameRenderer::unloadResources()
{
    // The scene's GL objects have to be deleted while the view's context exists; resetting the
    // view then destroys the context and ends its thread. A second call finds no view and does
    // nothing more, so the destructor may follow an explicit unload.
    if (m_view && m_scene)
        m_view->perform([this] { m_scene->unloadResources(); });
    m_view.reset();
    m_ready = false;
}

} // namespace zn
