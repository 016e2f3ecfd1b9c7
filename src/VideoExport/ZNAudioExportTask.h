#pragma once

#include "Platform/Media/MediaFileWriters.h"
#include "Platform/Media/SerialQueue.h"
#include "VideoExport/ZNAudioExportOption.h"
#include "VideoExport/ZNExportSource.h"

#include <atomic>
#include <functional>
#include <memory>

namespace zn {

class ZNProgressReporting;
class ZNSampleBufferChannel;

// Writes the sound of the project's media from 0 to the timeline's end into an audio file,
// converted as the option says or passed through. Started on the main thread; the completion
// runs once on the main thread, also when the export cannot start.
class ZNAudioExportTask : public std::enable_shared_from_this<ZNAudioExportTask> {
public:
    using Completion = std::function<void(bool success, const ZNError& error)>;

    ZNAudioExportTask();
    ~ZNAudioExportTask();

    void setSource(ZNExportSourceInfo source) { m_source = std::move(source); }
    void setExportOption(ZNAudioExportOption option) { m_option = std::move(option); }
    void setFileExportURL(const QString& path) { m_path = path; }
    void setProgressReceiver(ZNProgressReporting* receiver) { m_progress = receiver; }

    void startExportWithCompletionBlock(Completion completion);
    void cancelExport();
    MediaExportRange sourceTimeRange() const { return m_range; }

private:
    bool configureExportOptions();
    void exportAudio();
    void exportFinished(bool success);
    void exportFailed();
    void complete(bool success, ZNError error);

    ZNExportSourceInfo m_source;
    ZNAudioExportOption m_option;
    QString m_path;
    ZNProgressReporting* m_progress = nullptr;
    Completion m_completion;
    MediaExportRange m_range;
    std::unique_ptr<AudioFileExporter> m_exporter;
    ZNError m_lastError;
    std::atomic_bool m_cancelled{false};
    std::shared_ptr<ZNAudioExportTask> m_self;
    SerialQueue m_serialisationQueue;
    std::unique_ptr<ZNSampleBufferChannel> m_channel;
};

} // namespace zn
