#pragma once

#include "Platform/Expected.h"
#include "Platform/ZNError.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace zn {

// Writes captured sound, handed over as interleaved float samples, into an audio file as it
// comes: 16-bit linear PCM in RIFF/WAVE or AIFF, AAC at 256 kbit/s or Apple Lossless in an
// MPEG-4 audio file. What each write encodes reaches the file before it returns, so that a crash
// loses no more than an encoder holds back (an MPEG-4 file: its last fragment, a tenth of a
// second). Used from one thread at a time.
class AudioTakeWriter {
public:
    enum class Container { Wav, Aiff, M4aAac, M4aLossless };
    struct Settings {
        QString path;
        Container container = Container::Wav;
        int sampleRate = 44100;
        int channels = 1;
    };

    // Fails (UnsupportedSettings) before anything is written for a rate or channel count the
    // format cannot hold, (CannotOpen) when the file cannot be made.
    static Expected<std::unique_ptr<AudioTakeWriter>> open(const Settings& settings);
    ~AudioTakeWriter();
    AudioTakeWriter(const AudioTakeWriter&) = delete;
    AudioTakeWriter& operator=(const AudioTakeWriter&) = delete;

    // frames × channels samples. After a failure (the disk full) nothing more is written and the
    // error is kept; the file still gets its end in finish().
    bool write(const float* samples, std::int64_t frames);
    // Encodes what is pending and completes the file; the file stays playable up to the last
    // frame written even when an earlier write failed. Answers false with the first failure. An
    // AAC take is then stored in one piece, with an edit list that skips the encoder's priming,
    // so that it lines up with the same capture written as PCM in every reader.
    bool finish(ZNError* error);
    // An AAC take of this writer that a crash left in fragments, stored in one piece with the edit
    // list finish() would have given it; any other file is left as it is.
    static bool storeCutShortTakeWhole(const QString& path, ZNError* error);
    // Where an AAC take is copied in one piece before the copy replaces it: a file by this name
    // outlives the take's end only when a crash interrupted the copy.
    static constexpr const char* kWholeCopyPrefix = ".whole-";
    static QString wholeCopyPathFor(const QString& path);
    // The moments of an AAC take's end, in order, at which a test stops the process as a crash
    // would: the fragments complete, the copy begun, the copy complete, the copy in their place.
    enum class EndStep { Fragmented, Copying, Copied, Replaced };
    static void setEndStepObserverForTesting(void (*observer)(EndStep));
    // The frames the file was given without a failure (a lossy encoder may hold the last few back
    // until finish).
    std::int64_t framesOnDisk() const;
    const Settings& settings() const;

private:
    AudioTakeWriter();
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zn
