#pragma once

#include "Platform/Expected.h"
#include "Platform/ZNError.h"

#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zn {

namespace detail {
struct OpenMediaFile;
}

// Errors of the media layer carry this domain and one of the codes below.
inline constexpr const char* kMediaErrorDomain = "Zarnel.Media";

enum class MediaErrorCode {
    CannotOpen = 1, // the file is missing, unreadable or not a media file
    NoSuchTrack = 2, // the track id names no audio track of the file
    UnsupportedSettings = 3, // output settings the decoder cannot produce
    NoDecoder = 4, // no decoder for the track's codec
    ReadFailed = 5, // the container could not be read to its end
    DecodeFailed = 6, // the codec rejected data in the middle of the track
    Truncated = 7, // the samples stop well before the duration the file declares
    UnknownKey = 8, // a property name the loader does not know
    Cancelled = 9,
};

ZNError mediaError(MediaErrorCode code, const QString& message);

enum class MediaType { Video, Audio };

// Where a property of an asset or track stands in asynchronous loading.
enum class MediaKeyStatus { Unknown, Loading, Loaded, Failed, Cancelled };

struct MediaTimeRange {
    double start = 0.0; // seconds from the asset's start
    double duration = 0.0; // seconds
};

// One video or audio track of a media file, as its container and codec describe it.
struct MediaAssetTrack {
    QString assetPath;
    int trackID = -1; // the stream index in the file
    MediaType mediaType = MediaType::Audio;
    MediaTimeRange timeRange;
    quint32 mediaSubType = 0; // four-character code of the codec ('aac ', 'avc1', 'lpcm', ...)
    QString codecName; // the decoder's short name, for logs
    QString languageCode; // as the file declares it ("eng"); empty when absent
    QString extendedLanguageTag; // BCP 47 tag when the file has one; empty when absent
    QSizeF naturalSize; // video only, pixels
    float nominalFrameRate = 0.0f; // video only: the average rate
    // Video only: the rate every picture's time falls on, as the container gives it or the
    // timestamps tell; it differs from the average where pictures were left out (variable rate).
    float baseFrameRate = 0.0f;
    bool dropFrameTimecode = false; // video only: the file's timecode counts drop frame ("01:00:00;00")
    double sampleRate = 0.0; // audio only, Hz
    int channelsPerFrame = 0; // audio only
    std::optional<QString> channelLayoutName; // audio only; none when the layout has no known name
    bool decodable = false; // a decoder for the track's codec is present

    bool isAudio() const { return mediaType == MediaType::Audio; }

    // The track's properties are read with the file, so every key it knows is loaded; an unknown
    // key fails with MediaErrorCode::UnknownKey.
    static MediaKeyStatus statusOfValueForKey(const QString& key, ZNError* error);
};

using MediaAssetTrackPtr = std::shared_ptr<const MediaAssetTrack>;

// Four-character code helpers ('aac ' <-> 0x61616320).
constexpr quint32 fourCharCode(const char (&code)[5])
{
    return (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16) | (quint32(quint8(code[2])) << 8) |
           quint32(quint8(code[3]));
}
QString fourCharCodeString(quint32 code);

// A media file opened for inspection. Properties ("duration", "tracks") load on a worker thread;
// until then the accessors answer empty values. Thread-safe.
class MediaAsset : public std::enable_shared_from_this<MediaAsset> {
public:
    static std::shared_ptr<MediaAsset> assetWithPath(const QString& path);
    ~MediaAsset();

    QString path() const { return m_path; }

    // Loads the given keys on a worker thread; done runs there once every key has finished
    // (loaded, failed or cancelled). Never calls done before returning.
    void loadValuesAsynchronously(const QStringList& keys, std::function<void()> done);
    MediaKeyStatus statusOfValueForKey(const QString& key, ZNError* error) const;
    // Keys still loading end as cancelled; a finished load is kept.
    void cancelLoading();

    // Asked before loading: the file the load opens is kept open for one reader of this asset
    // (AudioTrackReader::open with the asset) rather than closed, so that it is not opened and
    // indexed twice. Kept until taken or until the asset goes.
    void setKeepsFileOpen(bool keep);
    // The file the load kept open, once; null when none was kept or it has been taken.
    std::shared_ptr<detail::OpenMediaFile> takeOpenFile();

    double duration() const;
    std::vector<MediaAssetTrackPtr> tracks() const;
    std::vector<MediaAssetTrackPtr> tracksWithMediaType(MediaType type) const;
    // Once loaded: the container marks samples or streams as encrypted.
    bool hasProtectedContent() const;
    // Once loaded: it has a video or audio track, and every such track can be decoded.
    bool isPlayable() const;

    // Synchronous inspection (what the worker runs): the duration and the video and audio tracks.
    struct Description {
        double duration = 0.0;
        std::vector<MediaAssetTrackPtr> tracks;
        bool hasProtectedContent = false;
    };
    static Expected<Description> describe(const QString& path);

private:
    explicit MediaAsset(QString path);
    struct State;

    QString m_path;
    std::shared_ptr<State> m_state;
};

} // namespace zn
