/*
 * Runs one audio export across three queues and reports its end once. The start clears the target
 * path, opens an exporter and hands its step function to a channel, which calls it on a queue of
 * its own. The channel's end passes to the serialisation queue, where the file is finished or
 * discarded. The result then goes to the main queue, which releases the channel and exporter
 * before it calls the completion. Failures before copying begins take that same last step.
 */
#include "VideoExport/ZNAudioExportTask.h"

#include "Platform/MainQueue.h"
#include "VideoExport/VideoExportLog.h"
#include "VideoExport/ZNSampleBufferChannel.h"

#include <QFile>
#include <QFileInfo>

namespace zn {

namespace {

QString describeAudioTask(const void* object)
{
    return QStringLiteral("<ZNAudioExportTask: 0x%1>").arg(quintptr(object), 0, 16);
}

} // namespace

ZNAudioExportTask::ZNAudioExportTask()
    : m_serialisationQueue(describeAudioTask(this) + QStringLiteral(" serialiaation queue (Audio Export)"))
{
}

ZNAudioExportTask::~ZNAudioExportTask()
{
    // The channel's destructor drains its queue, whose step uses the exporter through a raw
    // pointer, so the channel has to go while the exporter still exists.
    m_channel.reset();
}

void ZNAudioExportTask::startExportWithCompletionBlock(Completion completion)
{
    m_completion = std::move(completion);
    if (QFileInfo::exists(m_path) && !QFile::remove(m_path)) {
        qCWarning(lcVideoExport) << "Existing file" << m_path << "can't be deleted.";
        m_lastError = ZNError(kZNVideoExportErrorCode,
                              QStringLiteral("The file %1 is in the way and cannot be deleted.").arg(m_path));
        exportFailed();
        return;
    }
    qCInfo(lcVideoExport) << "Configure Export Options";
    if (!configureExportOptions()) {
        exportFailed();
        return;
    }
    qCInfo(lcVideoExport) << "Exporting to" << m_path << "...";
    exportAudio();
}

bool ZNAudioExportTask::configureExportOptions()
{
    if (m_source.mediaPath.isEmpty()) {
        m_lastError = ZNError(kZNVideoExportErrorCode, QStringLiteral("No source audio track found"));
        return false;
    }
    // Media time, so the range starts at 0: a timeline ending at 3610 s with the media placed at
    // 3600 s gives 10 s of sound. An end at or before the media's start is refused below.
    m_range = {0.0, m_source.actualTimelineEndTime - m_source.startTimeOffset};
    if (m_range.duration <= 0.0) {
        m_lastError = ZNError(kZNVideoExportErrorCode, QStringLiteral("The range to export is empty."));
        return false;
    }
    AudioFileExporter::Settings settings;
    settings.sourcePath = m_source.mediaPath;
    settings.range = m_range;
    settings.outputPath = m_path;
    // Only the exact text "wav" selects WAV; any other value, an empty one included, gives M4A.
    settings.format =
        m_option.fileFormat == QLatin1String("wav") ? AudioFileExporter::Format::WAV : AudioFileExporter::Format::M4A;
    settings.passThrough = m_option.justExtract;
    settings.sampleRate = int(m_option.samplingRate);
    settings.channels = int(m_option.numberOfChannels);
    auto exporter = AudioFileExporter::open(settings);
    if (!exporter) {
        const ZNError& error = exporter.error();
        const bool own =
            error.code == int(MediaErrorCode::UnsupportedSettings) || error.code == int(MediaErrorCode::NoSuchTrack);
        // These two codes get the export's own error code with the message kept; other errors go
        // on unchanged.
        m_lastError = own ? ZNError(kZNVideoExportErrorCode, error.message) : error;
        return false;
    }
    m_exporter = std::move(*exporter);
    return true;
}

void ZNAudioExportTask::exportAudio()
{
    // The blocks below capture a bare this, so the task holds itself alive until complete() drops
    // the reference on the main queue.
    m_self = shared_from_this();
    AudioFileExporter* exporter = m_exporter.get();
    m_channel = std::make_unique<ZNSampleBufferChannel>(describeAudioTask(this) + QStringLiteral(" audio channel"),
                                                        [exporter](double* done) { return exporter->step(done); });
    m_channel->setProgress(m_progress, m_range.duration);
    m_channel->startWithCompletionHandler([this](bool failed) {
        m_serialisationQueue.post([this, failed] {
            qCInfo(lcVideoExport) << "1. Group Leave for audio track...";
            if (failed) {
                m_lastError = m_exporter->lastError();
                exportFinished(false);
                return;
            }
            // A cancelled channel also ends with failed == false, so without this check a partly
            // copied file would be finished as a good one.
            if (m_cancelled) {
                exportFinished(false);
                return;
            }
            exportFinished(m_exporter->finish(&m_lastError));
        });
    });
}

void ZNAudioExportTask::exportFinished(bool success)
{
    // The file is this export's own (whatever was there went at the start): a half-written one
    // goes, also when nobody waits for the completion any more (the project closed).
    if (!success) {
        m_exporter->cancel();
        if (QFileInfo::exists(m_path) && !QFile::remove(m_path))
            qCWarning(lcVideoExport) << "Existing file" << m_path << "can't be deleted.";
    }
    qCInfo(lcVideoExport, "Export file to %s finished. Success = %d", qPrintable(m_path), int(success));
    // A cancelled export reports no success and a null error, which tells it apart from a real
    // failure.
    complete(success && !m_cancelled, m_cancelled ? ZNError() : m_lastError);
}

void ZNAudioExportTask::exportFailed()
{
    qCWarning(lcVideoExport) << "Audio export failed:" << m_lastError.message;
    complete(false, m_lastError);
}

void ZNAudioExportTask::complete(bool success, ZNError error)
{
    // m_self is still empty when the export failed before exportAudio(), hence the fallback; it
    // requires that a shared_ptr owns the task.
    auto self = m_self ? m_self : shared_from_this();
    mainQueue().post([self, success, error = std::move(error)] {
        // The captured self keeps the task alive through the rest of this block. The channel goes
        // before the exporter its step points to.
        self->m_self.reset();
        self->m_channel.reset();
        self->m_exporter.reset();
        if (Completion completion = std::move(self->m_completion))
            completion(success, success ? ZNError() : error);
    });
}

void ZNAudioExportTask::cancelExport()
{
    // Set before the channel is told, so that the flag is already up when the channel's end
    // reaches the serialisation queue.
    m_cancelled = true;
    if (m_channel)
        m_channel->cancel();
}

} // namespace zn
