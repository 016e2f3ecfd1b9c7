/*
 * Inspects media files through FFmpeg and publishes the result to any thread. A load opens the
 * file on a pool thread, describes its duration, tracks and encryption in one pass, and stores
 * that in a State shared between the asset and the worker. The state's mutex guards the phase, the
 * result and the waiting callbacks, and a generation number ties each callback to the load it
 * waits for. The accessors copy from the state under the same mutex, so they can be called while a
 * load runs.
 */
#include "Platform/Media/MediaAsset.h"

#include "Platform/Media/detail/FFmpegSupport.h"

#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <mutex>
#include <utility>

namespace zn {

ZNError mediaError(MediaErrorCode code, const QString& message)
{
    return ZNError(QString::fromLatin1(kMediaErrorDomain), static_cast<int>(code), message);
}

QString fourCharCodeString(quint32 code)
{
    // Most significant byte first, so 0x61766331 becomes "avc1". The array has no terminator,
    // which is why the length is passed below.
    const char chars[4] = {char(code >> 24), char((code >> 16) & 0xff), char((code >> 8) & 0xff), char(code & 0xff)};
    return QString::fromLatin1(chars, 4);
}

namespace {

const QSet<QString>& knownTrackKeys()
{
    static const QSet<QString> keys{
        QStringLiteral("formatDescriptions"), QStringLiteral("languageCode"), QStringLiteral("extendedLanguageTag"),
        QStringLiteral("timeRange"),          QStringLiteral("naturalSize"),  QStringLiteral("nominalFrameRate"),
    };
    return keys;
}

const QSet<QString>& knownAssetKeys()
{
    static const QSet<QString> keys{QStringLiteral("duration"), QStringLiteral("tracks")};
    return keys;
}

ZNError unknownKeyError(const QString& key)
{
    return mediaError(MediaErrorCode::UnknownKey, QStringLiteral("Cannot load the unknown property \"%1\".").arg(key));
}

QString metadataValue(const AVDictionary* metadata, const char* key)
{
    // Without flags the lookup ignores the case of the key. An absent entry gives a null string,
    // which callers see as empty.
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry ? QString::fromUtf8(entry->value) : QString();
}

MediaAssetTrackPtr describeStream(const QString& path, const AVFormatContext* format, const AVStream* stream,
                                  double assetDuration)
{
    const AVCodecParameters* codec = stream->codecpar;
    auto track = std::make_shared<MediaAssetTrack>();
    track->assetPath = path;
    track->trackID = stream->index;
    // The caller passes only video and audio streams, so whatever is not video is audio here.
    track->mediaType = codec->codec_type == AVMEDIA_TYPE_VIDEO ? MediaType::Video : MediaType::Audio;
    track->timeRange = detail::streamTimeRange(format, stream, assetDuration);
    track->mediaSubType = detail::mediaSubTypeForStream(codec);
    track->codecName = QString::fromLatin1(avcodec_get_name(codec->codec_id));
    track->decodable = avcodec_find_decoder(codec->codec_id) != nullptr;
    track->languageCode = metadataValue(stream->metadata, "language");
    track->extendedLanguageTag = metadataValue(stream->metadata, "language-ietf");
    if (track->mediaType == MediaType::Video) {
        track->naturalSize = QSizeF(codec->width, codec->height);
        // The average rate is preferred and the base rate stands in when it is missing. For
        // example 30000/1001 gives about 29.97; with neither known, the rate stays 0.
        AVRational rate = stream->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = stream->r_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            track->nominalFrameRate = static_cast<float>(av_q2d(rate));
        if (stream->r_frame_rate.num > 0 && stream->r_frame_rate.den > 0)
            track->baseFrameRate = static_cast<float>(av_q2d(stream->r_frame_rate));
        // A movie's timecode sits on its picture (QuickTime, MP4) or on the file (MXF).
        QString timecode = metadataValue(stream->metadata, "timecode");
        if (timecode.isEmpty())
            timecode = metadataValue(format->metadata, "timecode");
        // The separator before the frames tells the counting: "01:00:00;00" and "01:00:00.00"
        // count as drop frame, "01:00:00:00" does not.
        track->dropFrameTimecode = timecode.contains(u';') || timecode.contains(u'.');
    } else {
        // A damaged header can declare a negative rate or channel count: unknown, as none at all.
        track->sampleRate = std::max(codec->sample_rate, 0);
        track->channelsPerFrame = std::max(codec->ch_layout.nb_channels, 0);
        track->channelLayoutName = detail::channelLayoutName(codec->ch_layout);
    }
    return track;
}

// Encrypted streams announce themselves in the stream's side data (when the file carries key
// system data) or on each sample; a few packets from the start tell.
bool hasEncryptedStreams(AVFormatContext* format)
{
    // Stream side data is checked first because it needs no reading from the file.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (av_stream_get_side_data(format->streams[i], AV_PKT_DATA_ENCRYPTION_INIT_INFO, nullptr))
            return true;
    }
    constexpr int kPacketsToInspect = 16;
    detail::PacketPtr packet(av_packet_alloc());
    // Reading packets moves the file's position, so a file kept open is handed on from wherever
    // this stopped. A failed read or a missing packet ends the search and counts as not encrypted.
    for (int n = 0; packet && n < kPacketsToInspect && av_read_frame(format, packet.get()) >= 0; ++n) {
        // Reduced to a bool before the unref, which frees the side data the pointer refers to.
        const bool encrypted = av_packet_get_side_data(packet.get(), AV_PKT_DATA_ENCRYPTION_INFO, nullptr) != nullptr;
        av_packet_unref(packet.get());
        if (encrypted)
            return true;
    }
    return false;
}

MediaAsset::Description describeOpenFile(const QString& path, AVFormatContext* format)
{
    MediaAsset::Description description;
    description.duration = detail::assetDurationSeconds(format);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        // Cover art is stored as a video stream but is no track of the movie.
        if ((type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) ||
            type == AVMEDIA_TYPE_AUDIO)
            description.tracks.push_back(describeStream(path, format, stream, description.duration));
    }
    description.hasProtectedContent = hasEncryptedStreams(format);
    return description;
}

// Opens and describes the file; keep, when given, receives the open file.
Expected<MediaAsset::Description> openAndDescribe(const QString& path, std::shared_ptr<detail::OpenMediaFile>* keep)
{
    auto format = detail::openMediaFile(path);
    if (!format)
        return unexpected(format.error());
    MediaAsset::Description description = describeOpenFile(path, format->get());
    // The description holds its own strings and numbers, so the file can be moved out after it is
    // made. Without keep, the file closes when this function returns.
    if (keep)
        *keep = std::make_shared<detail::OpenMediaFile>(detail::OpenMediaFile{std::move(*format), path});
    return description;
}

} // namespace

MediaKeyStatus MediaAssetTrack::statusOfValueForKey(const QString& key, ZNError* error)
{
    if (knownTrackKeys().contains(key))
        return MediaKeyStatus::Loaded;
    fail(error, unknownKeyError(key));
    return MediaKeyStatus::Failed;
}

Expected<MediaAsset::Description> MediaAsset::describe(const QString& path)
{
    return openAndDescribe(path, nullptr);
}

// Held by shared pointer from both the asset and the worker, so a load can finish after its asset
// is destroyed. Idle and Cancelled allow a new load to start; Loaded and Failed are final.
struct MediaAsset::State {
    enum class Phase { Idle, Loading, Loaded, Failed, Cancelled };

    std::mutex mutex; // guards every field below
    Phase phase = Phase::Idle;
    quint64 generation = 0; // a load started after a cancel ignores the cancelled one's result
    Description description;
    ZNError error;
    QSet<QString> requested;
    bool keepFileOpen = false;
    std::shared_ptr<detail::OpenMediaFile> openFile; // kept by the load for the next reader
    std::vector<std::pair<quint64, std::function<void()>>> waiting; // by the generation they wait for
};

MediaAsset::MediaAsset(QString path) : m_path(std::move(path)), m_state(std::make_shared<State>())
{
}

MediaAsset::~MediaAsset() = default;

std::shared_ptr<MediaAsset> MediaAsset::assetWithPath(const QString& path)
{
    // The constructor is private, out of reach of std::make_shared.
    return std::shared_ptr<MediaAsset>(new MediaAsset(path));
}

// One load describes the whole file whatever keys are named; the keys are only recorded so that
// statusOfValueForKey() can tell asked from unasked. A call during a load joins it, and a call
// after a finished one, even a failed one, gets its callback without a second attempt.
void MediaAsset::loadValuesAsynchronously(const QStringList& keys, std::function<void()> done)
{
    std::shared_ptr<State> state = m_state;
    std::unique_lock lock(state->mutex);
    for (const QString& key : keys)
        state->requested.insert(key);
    if (state->phase == State::Phase::Loading) {
        state->waiting.emplace_back(state->generation, std::move(done));
        return;
    }
    if (state->phase == State::Phase::Loaded || state->phase == State::Phase::Failed) {
        lock.unlock();
        // Handed to the pool rather than called here, so done runs on a worker in this case too.
        QThreadPool::globalInstance()->start(std::move(done));
        return;
    }
    state->phase = State::Phase::Loading;
    // Suppose load 1 is cancelled and load 2 starts before its worker ends: worker 1 then finds
    // generation 2, discards its result and calls only the callbacks registered under 1.
    const quint64 generation = ++state->generation;
    state->waiting.emplace_back(generation, std::move(done));
    const bool keepFileOpen = state->keepFileOpen;
    lock.unlock();

    // Captures the state and a copy of the path, not this, so the asset need not stay alive for
    // the worker.
    QThreadPool::globalInstance()->start([state, generation, keepFileOpen, path = m_path] {
        std::shared_ptr<detail::OpenMediaFile> openFile;
        auto result = openAndDescribe(path, keepFileOpen ? &openFile : nullptr);
        std::vector<std::function<void()>> waiting;
        {
            std::lock_guard guard(state->mutex);
            // Both tests are needed: the generation rejects a load that was replaced, the phase
            // one that was cancelled without a successor.
            if (state->generation == generation && state->phase == State::Phase::Loading) {
                if (result) {
                    state->description = std::move(*result);
                    state->openFile = std::move(openFile);
                    state->phase = State::Phase::Loaded;
                } else {
                    state->error = result.error();
                    state->phase = State::Phase::Failed;
                }
            }
            // Moves this load's callbacks to the end, keeping the order they were registered in,
            // and leaves those of a newer load in place. They are taken even when the result was
            // discarded, so a cancelled load still reports its end.
            auto mine = std::stable_partition(state->waiting.begin(), state->waiting.end(),
                                              [generation](const auto& w) { return w.first != generation; });
            for (auto it = mine; it != state->waiting.end(); ++it)
                waiting.push_back(std::move(it->second));
            state->waiting.erase(mine, state->waiting.end());
        }
        // Called with the mutex released, since a callback will typically ask the asset for its
        // status, which locks the same mutex.
        for (auto& fn : waiting)
            fn();
    });
}

MediaKeyStatus MediaAsset::statusOfValueForKey(const QString& key, ZNError* error) const
{
    std::lock_guard guard(m_state->mutex);
    // A key nobody asked for is Unknown even if the file is already loaded. A requested key the
    // asset does not have fails at once, whatever the phase.
    if (!m_state->requested.contains(key))
        return MediaKeyStatus::Unknown;
    if (!knownAssetKeys().contains(key)) {
        fail(error, unknownKeyError(key));
        return MediaKeyStatus::Failed;
    }
    switch (m_state->phase) {
    case State::Phase::Idle:
        return MediaKeyStatus::Unknown;
    case State::Phase::Loading:
        return MediaKeyStatus::Loading;
    case State::Phase::Loaded:
        return MediaKeyStatus::Loaded;
    case State::Phase::Failed:
        fail(error, m_state->error);
        return MediaKeyStatus::Failed;
    case State::Phase::Cancelled:
        return MediaKeyStatus::Cancelled;
    }
    return MediaKeyStatus::Unknown;
}

// Only changes the phase. The worker is not interrupted: it reads the file to the end of its
// inspection, drops the result and then calls the waiting callbacks.
void MediaAsset::cancelLoading()
{
    std::lock_guard guard(m_state->mutex);
    if (m_state->phase == State::Phase::Loading)
        m_state->phase = State::Phase::Cancelled;
}

void MediaAsset::setKeepsFileOpen(bool keep)
{
    std::lock_guard guard(m_state->mutex);
    m_state->keepFileOpen = keep;
    // Turning the option off also closes a file that was kept but not yet taken.
    if (!keep)
        m_state->openFile.reset();
}

std::shared_ptr<detail::OpenMediaFile> MediaAsset::takeOpenFile()
{
    std::lock_guard guard(m_state->mutex);
    // Leaves null behind, so two callers cannot both receive the file.
    return std::exchange(m_state->openFile, nullptr);
}

double MediaAsset::duration() const
{
    std::lock_guard guard(m_state->mutex);
    return m_state->description.duration;
}

std::vector<MediaAssetTrackPtr> MediaAsset::tracks() const
{
    std::lock_guard guard(m_state->mutex);
    // Copies shared pointers to constant tracks, so the caller's list stays valid after the lock
    // is released.
    return m_state->description.tracks;
}

bool MediaAsset::hasProtectedContent() const
{
    std::lock_guard guard(m_state->mutex);
    return m_state->description.hasProtectedContent;
}

bool MediaAsset::isPlayable() const
{
    const std::vector<MediaAssetTrackPtr> all = tracks();
    // The empty check is needed because std::all_of is true for an empty range, which would make
    // an unloaded asset playable.
    return !all.empty() &&
           std::all_of(all.begin(), all.end(), [](const MediaAssetTrackPtr& t) { return t->decodable; });
}

std::vector<MediaAssetTrackPtr> MediaAsset::tracksWithMediaType(MediaType type) const
{
    std::vector<MediaAssetTrackPtr> result;
    for (const MediaAssetTrackPtr& track : tracks()) {
        if (track->mediaType == type)
            result.push_back(track);
    }
    return result;
}

} // namespace zn
