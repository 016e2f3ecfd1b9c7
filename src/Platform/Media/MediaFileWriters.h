#pragma once

#include "Platform/Expected.h"
#include "Platform/Media/MediaAsset.h"

#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

namespace zn {

// A stretch of a media file on its picture's clock (0 at its first picture; at the file's start
// when it has none), in seconds.
struct MediaExportRange {
    double start = 0.0;
    double duration = 0.0;
};

// What one step of copying or converting audio did.
enum class MediaCopyStep { Copied, Finished, Failed };

// Writes a QuickTime movie: H.264 pictures handed over as 32-bit BGRA frames, and the first
// audio track of a source file copied packet by packet without decoding. Times in the movie
// start at 0 at the range's start. The audio and the picture may be fed from two threads.
class MovieFileWriter {
public:
    struct Settings {
        QString sourcePath; // the media whose first audio track is copied
        MediaExportRange range;
        QString outputPath;
        QSize videoSize; // rounded up to even sizes
        std::int64_t frameDurationValue = 1;
        std::int32_t frameDurationTimescale = 25;
    };

    // Fails (UnsupportedSettings) before anything is written when a QuickTime movie cannot hold
    // the source's audio codec, and (NoSuchTrack) when the source has no audio track.
    static Expected<std::unique_ptr<MovieFileWriter>> open(const Settings& settings);
    ~MovieFileWriter();
    MovieFileWriter(const MovieFileWriter&) = delete;
    MovieFileWriter& operator=(const MovieFileWriter&) = delete;

    QSize videoSize() const;
    static QSize evenSize(QSize size);

    // The next audio packet inside the range; Finished at the range's end or the track's end.
    MediaCopyStep copyNextAudioPacket();
    // Encodes the frame shown from frameIndex × frame duration on. bytesPerRow ≥ 4 × width.
    bool appendVideoFrame(const uchar* bgra, int bytesPerRow, std::int64_t frameIndex);
    // Flushes the encoder and completes the file.
    bool finish(ZNError* error);
    // Drops what is pending; the file stays incomplete (the caller removes it).
    void cancel();
    // The first failure met while copying or encoding.
    ZNError lastError() const;

private:
    MovieFileWriter();
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Writes a source file's first audio track over a range into an audio file: converted to AAC
// in an MPEG-4 audio file ("m4a") or to 16-bit little-endian PCM in RIFF/WAVE ("wav"), or its
// packets copied unchanged into the chosen container.
class AudioFileExporter {
public:
    enum class Format { M4A, WAV };
    struct Settings {
        QString sourcePath;
        MediaExportRange range;
        QString outputPath;
        Format format = Format::M4A;
        bool passThrough = false;
        int sampleRate = 16000;
        int channels = 1;
    };

    // Fails (NoSuchTrack) without an audio track, (UnsupportedSettings) when the container cannot
    // hold the source codec in pass-through, before anything is written.
    static Expected<std::unique_ptr<AudioFileExporter>> open(const Settings& settings);
    ~AudioFileExporter();
    AudioFileExporter(const AudioFileExporter&) = delete;
    AudioFileExporter& operator=(const AudioFileExporter&) = delete;

    // Reads and writes one packet's worth; secondsDone tells how far into the range it got.
    MediaCopyStep step(double* secondsDone = nullptr);
    bool finish(ZNError* error);
    void cancel();
    ZNError lastError() const;

private:
    AudioFileExporter();
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zn
