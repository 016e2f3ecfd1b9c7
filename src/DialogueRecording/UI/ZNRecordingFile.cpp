/*
 * Loads a take's samples by one of two routes: straight from the cache file when it has content,
 * otherwise by decoding the first audio track on a pool thread and then writing the cache. Both
 * routes end in finishLoad, which clears the loading flag, stores the samples and reports. The
 * decoding route holds the record weakly, so a record released meanwhile gets no result and no
 * report.
 */
#include "DialogueRecording/UI/ZNRecordingFile.h"

#include "DialogueRecording/RecordingLog.h"
#include "MediaImportWindow/ZNAudioTrackExtractor.h"
#include "Platform/MainQueue.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThreadPool>

namespace zn {

QString ZNRecordingFile::waveformDataCacheFilepath() const
{
    if (filepath.isEmpty())
        return {};
    const QFileInfo take(filepath);
    // Only the last extension is dropped: "a.b.wav" gives "Cached_a.b.waveform" in the same
    // folder.
    return take.dir().filePath(QStringLiteral("Cached_%1.waveform").arg(take.completeBaseName()));
}

QString ZNRecordingFile::description() const
{
    return QStringLiteral("%1 recored at %2 (%3)").arg(takeName, recordedAt.toString(Qt::ISODate), uuid);
}

void ZNRecordingFile::loadWaveformFileWithCompletionHandler(WaveformCompletion completion)
{
    if (m_loading) {
        qCDebug(lcRecording) << "Loading...";
        return;
    }
    // Set before either route starts, because the cached one finishes, completion included, before
    // this call returns.
    m_loading = true;
    const QString cache = waveformDataCacheFilepath();
    // An empty cache is what an interrupted write leaves: decoded again.
    if (QFileInfo(cache).size() > 0) {
        QFile file(cache);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray data = file.readAll();
            finishLoad(data, {}, true, completion);
        } else {
            finishLoad({},
                       ZNError(QStringLiteral("com.zarnel.recordingFile"), 998876,
                               QStringLiteral("Failed to load cached waveform file")),
                       m_loaded, completion);
        }
        return;
    }
    const QString path = filepath;
    // The worker gets copies of the paths and a weak reference, so it never touches the record's
    // fields off the main thread.
    std::weak_ptr<ZNRecordingFile> weak = weak_from_this();
    QThreadPool::globalInstance()->start([weak, path, cache, completion] {
        Expected<MediaAsset::Description> description = MediaAsset::describe(path);
        MediaAssetTrackPtr track;
        if (description)
            for (const MediaAssetTrackPtr& t : description->tracks)
                if (t->mediaType == MediaType::Audio && !track)
                    track = t;
        // A file that can't be described ends here too, since its track stays null.
        if (!track) {
            mainQueue().post([weak, completion] {
                if (auto self = weak.lock())
                    self->finishLoad({},
                                     ZNError(QStringLiteral("com.zarnel.recordingFile"), 998877,
                                             QStringLiteral("Failed to load recording file")),
                                     false, completion);
            });
            return;
        }
        auto extractor = std::make_shared<ZNAudioTrackExtractor>();
        extractor->setTrack(track);
        // The callback owns a reference to the extractor, which keeps it alive after this worker
        // function returns.
        extractor->startWithcompletionHandler(
            [weak, extractor, cache, completion](const MediaAssetTrackPtr&, bool success, const ZNError& error) {
                // A record that is gone also leaves the cache unwritten.
                auto self = weak.lock();
                if (!self)
                    return;
                const QByteArray data = success ? extractor->waveformData() : QByteArray();
                if (success && !data.isEmpty()) {
                    // Written whole or not at all, and only what decoded completely.
                    QSaveFile file(cache);
                    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
                        qCWarning(lcRecording) << "----> Failed to write cached waveform file to" << cache;
                }
                // A failed cache write is only logged: the decoded samples are delivered all the
                // same, and the next load decodes again.
                self->finishLoad(data, error, success, completion);
            });
    });
}

void ZNRecordingFile::finishLoad(const QByteArray& data, const ZNError& error, bool loaded,
                                 const WaveformCompletion& completion)
{
    // The state is settled before the completion runs, so the completion and the observers already
    // see the new flags and samples. A failed decode leaves the earlier samples in place.
    m_loading = false;
    m_loaded = loaded;
    if (loaded)
        m_waveformData = data;
    if (completion)
        completion(data, error);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(ZNRecordingFileWaveformLoadDidFinishNotification),
                                             this);
}

} // namespace zn
