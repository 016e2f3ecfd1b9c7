/*
 * Runs one movie export from its options to a written or abandoned file.
 * startExportWithCompletionBlock clears the path, settles the range, size and frame duration, and
 * opens a renderer and a writer; two channels then drive the writer, one for audio packets and one
 * for drawn frames. The channel that ends last posts the closing step to the serialisation queue,
 * and complete reports on the main queue after the helpers are torn down. The task has to be owned
 * by a shared_ptr, because it holds a reference to itself while the channels run.
 */
#include "VideoExport/ZNVideoExportTask.h"

#include "Platform/FreedMemory.h"
#include "Platform/MainQueue.h"
#include "Platform/Media/MediaAsset.h"
#include "VideoExport/VideoExportLog.h"
#include "VideoExport/ZNSampleBufferChannel.h"

#include <QFile>
#include <QFileInfo>

namespace zn {

namespace {

QString describeVideoTask(const void* object)
{
    return QStringLiteral("<ZNVideoExportTask: 0x%1>").arg(quintptr(object), 0, 16);
}

ZNError taskError(const QString& message)
{
    return ZNError(kZNVideoExportErrorCode, message);
}

} // namespace

// The channels' reports reach the sheet until it lets go: a report under way when it does is
// finished first, none comes after.
class ZNVideoExportTask::ProgressRelay final : public ZNVideoExportProgress {
public:
    // The lock is held for the whole of a report, so once setTarget(nullptr) returns, the old
    // sheet may be destroyed. It is not recursive: a sheet must not call back into
    // setProgressSheet from within a report.
    void setTarget(ZNVideoExportProgress* target)
    {
        std::lock_guard hold(m_lock);
        m_target = target;
    }
    void updateProgress(double fraction) override
    {
        std::lock_guard hold(m_lock);
        if (m_target)
            m_target->updateProgress(fraction);
    }
    void updateImage(const QImage& frame) override
    {
        std::lock_guard hold(m_lock);
        if (m_target)
            m_target->updateImage(frame);
    }

private:
    std::mutex m_lock;
    ZNVideoExportProgress* m_target = nullptr;
};

ZNVideoExportTask::ZNVideoExportTask()
    : m_serialisationQueue(describeVideoTask(this) + QStringLiteral(" serialiaation queue"))
{
}

ZNVideoExportTask::~ZNVideoExportTask()
{
    m_audioChannel.reset();
    m_videoChannel.reset();
    if (m_renderer)
        m_renderer->unloadResources();
}

void ZNVideoExportTask::setProgressSheet(ZNVideoExportProgress* progress)
{
    // The video channel is given the relay when the export starts, so a first sheet has to be set
    // before that. Later calls swap or clear the target behind the same relay.
    if (!m_progress && progress)
        m_progress = std::make_shared<ProgressRelay>();
    if (m_progress)
        m_progress->setTarget(progress);
}

void ZNVideoExportTask::startExportWithCompletionBlock(Completion completion)
{
    m_completion = std::move(completion);
    if (QFileInfo::exists(m_path) && !QFile::remove(m_path)) {
        qCWarning(lcVideoExport) << "Existing file" << m_path << "can't be deleted.";
        m_lastError = taskError(QStringLiteral("The file %1 is in the way and cannot be deleted.").arg(m_path));
        exportFailed();
        return;
    }
    // Set only once the path is free. If an older file could not be removed, complete leaves it
    // alone because the flag is still false.
    m_pathIsOurs = true;
    if (!configureExportOptions()) {
        exportFailed();
        return;
    }
    exportVideo();
}

bool ZNVideoExportTask::configureAssetReader()
{
    if (m_source.mediaPath.isEmpty()) {
        m_lastError = taskError(QStringLiteral("No source audio track found"));
        return false;
    }
    auto description = MediaAsset::describe(m_source.mediaPath);
    if (!description) {
        m_lastError = description.error();
        return false;
    }
    bool hasAudio = false;
    for (const MediaAssetTrackPtr& track : description->tracks) {
        if (track->isAudio())
            hasAudio = true;
        else if (m_sourceVideoSize.isEmpty())
            m_sourceVideoSize = track->naturalSize.toSize();
    }
    // A movie is only exported from media that has sound.
    if (!hasAudio) {
        m_lastError = taskError(QStringLiteral("No source audio track found"));
        return false;
    }
    return true;
}

bool ZNVideoExportTask::configureAssetWriter()
{
    // A size of 0 x 0 means the source's own; when the media gives none, 1280 x 720 is used.
    // Renderer and writer both get the resulting m_size, so the frames drawn match the frames
    // written.
    QSize size = m_option.videoSize;
    if (size.width() <= 0 || size.height() <= 0)
        size = m_sourceVideoSize.isEmpty() ? QSize(1280, 720) : m_sourceVideoSize;
    m_size = MovieFileWriter::evenSize(size);

    m_renderer = m_rendererMaker ? m_rendererMaker() : nullptr;
    if (!m_renderer) {
        m_lastError = taskError(QStringLiteral("The movie's frames cannot be drawn: no frame renderer is available."));
        return false;
    }
    m_renderer->setSelectedCharacterUUIDs(m_option.selectedCharacterUUIDs);
    if (!m_renderer->prepareWithOutputSize(m_size)) {
        m_lastError = m_renderer->lastError();
        if (m_lastError.isNull())
            m_lastError = taskError(QStringLiteral("The movie's frames cannot be drawn at %1 x %2.")
                                        .arg(m_size.width())
                                        .arg(m_size.height()));
        return false;
    }

    MovieFileWriter::Settings settings;
    settings.sourcePath = m_source.mediaPath;
    settings.range = m_range;
    settings.outputPath = m_path;
    settings.videoSize = m_size;
    settings.frameDurationValue = m_frameDuration.value;
    settings.frameDurationTimescale = m_frameDuration.timescale;
    auto writer = MovieFileWriter::open(settings);
    if (!writer) {
        const ZNError& error = writer.error();
        // The writer's refusals are this task's errors; file and system errors stay as they are.
        const bool own =
            error.code == int(MediaErrorCode::UnsupportedSettings) || error.code == int(MediaErrorCode::NoSuchTrack);
        m_lastError = own ? taskError(error.message) : error;
        return false;
    }
    m_writer = std::move(*writer);
    return true;
}

bool ZNVideoExportTask::configureExportOptions()
{
    // An option without a positive duration takes the source's minFrameTime, and if that is
    // unusable too, 1/25, or 0.04 s.
    m_frameDuration = m_option.frameDuration.timescale > 0 && m_option.frameDuration.value > 0 ? m_option.frameDuration
                                                                                               : m_source.minFrameTime;
    if (m_frameDuration.timescale <= 0 || m_frameDuration.value <= 0)
        m_frameDuration = ZNMediaTime{1, 25};
    m_frameSeconds = m_frameDuration.seconds();
    // Project time becomes media time by taking off the offset. With an offset of 3600 s, a start
    // of 3610 s and a duration of 20 s give a range that starts at 10 s and lasts 20 s; a negative
    // duration with a timeline end of 3700 s gives a start of 0 s and a length of 100 s.
    if (m_option.durationTime < 0.0)
        m_range = {0.0, m_source.actualTimelineEndTime - m_source.startTimeOffset};
    else
        m_range = {m_option.startTime - m_source.startTimeOffset, m_option.durationTime};
    if (m_range.duration <= 0.0) {
        m_lastError = taskError(QStringLiteral("The range to export is empty."));
        return false;
    }
    // The reader step comes first because it finds the source picture size the writer step may
    // fall back on.
    return configureAssetReader() && configureAssetWriter();
}

void ZNVideoExportTask::exportVideo()
{
    qCInfo(lcVideoExport) << "Exporting to" << m_path << "...";
    // Keeps the task alive without its owner until the main queue block in complete lets go.
    m_self = shared_from_this();
    MovieFileWriter* writer = m_writer.get();
    m_audioChannel =
        std::make_unique<ZNSampleBufferChannel>(describeVideoTask(this) + QStringLiteral(" audio channel"),
                                                [writer](double*) { return writer->copyNextAudioPacket(); });
    m_videoChannel =
        std::make_unique<ZNVideoSampleBufferChannel>(describeVideoTask(this) + QStringLiteral(" video channel"),
                                                     [writer](const uchar* bgra, int bytesPerRow, std::int64_t k) {
                                                         return writer->appendVideoFrame(bgra, bytesPerRow, k);
                                                     });
    m_videoChannel->setSourceTimeRange(m_range);
    m_videoChannel->setFrameDuration(m_frameSeconds);
    m_videoChannel->setProgressSheet(m_progress.get());
    m_videoChannel->setFrameRenderer(m_renderer.get(), m_size);
    // Set before either channel starts, as a channel that ends quickly counts this down at once.
    m_channelsRunning = 2;
    m_audioChannel->startWithCompletionHandler([this](bool failed) { channelFinished(failed, {}); });
    m_videoChannel->startWithCompletionHandler(
        [this](bool failed, const ZNError& error) { channelFinished(failed, error); });
}

void ZNVideoExportTask::channelFinished(bool failed, const ZNError& error)
{
    if (failed) {
        m_channelFailed = true;
        {
            std::lock_guard lock(m_errorMutex);
            // The first error wins: cancelling the other channel can bring a second failure, which
            // must not hide the cause.
            if (m_lastError.isNull())
                m_lastError = error.isNull() ? m_writer->lastError() : error;
        }
        // One failed channel ends the other: the movie cannot be completed.
        if (m_audioChannel)
            m_audioChannel->cancel();
        if (m_videoChannel)
            m_videoChannel->cancel();
    }
    if (--m_channelsRunning > 0)
        return;
    m_serialisationQueue.post([this] {
        if (m_cancelled || m_channelFailed) {
            exportFinished(false);
            return;
        }
        ZNError finishError;
        if (!m_writer->finish(&finishError)) {
            std::lock_guard lock(m_errorMutex);
            m_lastError = finishError;
            exportFinished(false);
            return;
        }
        exportFinished(true);
    });
}

void ZNVideoExportTask::exportFinished(bool success)
{
    if (!success && m_writer)
        m_writer->cancel();
    qCInfo(lcVideoExport, "Export video file to %s finished. Success = %d", qPrintable(m_path), int(success));
    ZNError error;
    // A cancelled export reports failure with an empty error, which lets the completion tell it
    // from a real failure.
    if (!success && !m_cancelled) {
        std::lock_guard lock(m_errorMutex);
        error = m_lastError;
    }
    complete(success && !m_cancelled, error);
}

void ZNVideoExportTask::exportFailed()
{
    qCWarning(lcVideoExport) << "Export failed:" << m_lastError.message;
    complete(false, m_lastError);
}

void ZNVideoExportTask::complete(bool success, ZNError error)
{
    // Here, not by whoever started the export: it may be gone (its project closed) and a movie cut
    // short must not stay behind.
    if (!success && m_pathIsOurs && QFileInfo::exists(m_path) && !QFile::remove(m_path))
        qCWarning(lcVideoExport) << "The unfinished movie" << m_path << "can't be deleted.";
    // m_self is empty when the export failed before the channels were started. The block's own
    // reference keeps the task alive through the steps below, even after m_self is cleared.
    auto self = m_self ? m_self : shared_from_this();
    mainQueue().post([self, success, error = std::move(error)] {
        self->m_self.reset();
        // Channels go first: they hold plain pointers to the writer and the renderer.
        self->m_audioChannel.reset();
        self->m_videoChannel.reset();
        self->m_writer.reset();
        if (self->m_renderer) {
            self->m_renderer->unloadResources();
            self->m_renderer.reset();
        }
        // The encoder's and the renderer's threads have ended, leaving hundreds of MB freed.
        releaseFreedMemory();
        // Moved out before the call, so it runs once and whatever it captured is released with the
        // block.
        if (Completion completion = std::move(self->m_completion))
            completion(success, error);
    });
}

// Asks for an end and returns; the completion comes later, through channelFinished, once both
// channels have stopped. The null tests cover calls made before the channels exist or after
// complete has dropped them.
void ZNVideoExportTask::cancelExport()
{
    m_cancelled = true;
    if (m_audioChannel)
        m_audioChannel->cancel();
    if (m_videoChannel)
        m_videoChannel->cancel();
}

} // namespace zn
