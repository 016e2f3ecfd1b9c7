#pragma once

#include "Platform/Expected.h"
#include "Platform/Media/MediaAsset.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace zn {

// What the decoder hands back: integer linear PCM, mono, at a chosen rate. 8-bit samples are
// signed (silence is 0); 16-bit samples are signed, in host byte order.
struct AudioOutputSettings {
    quint32 formatID = fourCharCode("lpcm");
    int bitDepth = 8;
    bool isFloat = false;
    int numberOfChannels = 1;
    double sampleRate = 8000.0;

    friend bool operator==(const AudioOutputSettings&, const AudioOutputSettings&) = default;
};

// Decodes one audio track of a file, buffer by buffer, into AudioOutputSettings samples.
// Reading stops at the end of the track or at the first failure: a container or codec error
// in the middle of the track, a packet cut short by the end of the file, or samples that end well
// before the duration the file declares (a truncated file), is an error, never a short success.
// A track's own length tag is not believed beyond the file's length, and a file that declares no
// length (a WAV written to a pipe) ends where its samples end. Codec padding past a track's
// declared end is dropped; audio that runs on well past it is kept.
// The samples keep their place against the picture: the first is the sound at the file's first
// picture (at the file's start when it has none), so sound that starts later begins with silence
// and sound from before the picture is left out.
class AudioTrackReader {
public:
    // trackID is the stream index (MediaAssetTrack::trackID); -1 takes the file's first audio track.
    static Expected<std::unique_ptr<AudioTrackReader>> open(const QString& path, int trackID,
                                                            const AudioOutputSettings& settings);
    // The same for the asset's file: the one its load kept open (MediaAsset::setKeepsFileOpen),
    // read from its start, when there is one and it can be taken back to its start; otherwise the
    // asset's path is opened.
    static Expected<std::unique_ptr<AudioTrackReader>> open(MediaAsset& asset, int trackID,
                                                            const AudioOutputSettings& settings);
    ~AudioTrackReader();
    AudioTrackReader(const AudioTrackReader&) = delete;
    AudioTrackReader& operator=(const AudioTrackReader&) = delete;

    int trackID() const;
    double assetDuration() const; // seconds, of the whole file
    double trackDuration() const; // seconds the track declares (0 when unknown)
    // Bytes the whole track should produce, for reserving the output: from its declared length,
    // at most 64 MiB or what the file's size could hold (so that a file claiming an absurd length
    // cannot take memory it never fills), and never over 1 GiB.
    qsizetype expectedByteCount() const;

    struct Step {
        bool atEnd = false; // the track has been read completely; nothing more follows
        double duration = 0.0; // seconds of source audio this step decoded
    };
    // Decodes the next buffer of the track and appends its samples to out.
    Expected<Step> readNextBuffer(QByteArray& out);

private:
    AudioTrackReader();
    // Reads the open file (which it takes over).
    static Expected<std::unique_ptr<AudioTrackReader>> openFile(detail::OpenMediaFile& file, int trackID,
                                                                const AudioOutputSettings& settings);
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Reads a whole track into one buffer (reserved by expectedByteCount). keepGoing, when
// given, is asked after every buffer with the seconds decoded so far; answering false cancels
// with MediaErrorCode::Cancelled.
Expected<QByteArray> readAudioTrack(const QString& path, int trackID, const AudioOutputSettings& settings,
                                    const std::function<bool(double secondsDecoded)>& keepGoing = {});

} // namespace zn
