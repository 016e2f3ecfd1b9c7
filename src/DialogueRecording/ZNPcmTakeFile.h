#pragma once

#include <QString>

#include <optional>

namespace zn {

// A take written as linear PCM in RIFF/WAVE or AIFF, read by its chunks: where its sound starts
// and how it is framed.
struct ZNPcmTakeFile {
    qint64 soundStart = 0; // bytes before the first frame
    // The sound's bytes: as its chunk declares them, up to the file's end; to the end where the
    // length was never written. Chunks after the sound (a Broadcast WAVE's iXML) are not sound.
    qint64 soundBytes = 0;
    bool lengthWritten = false; // the sound chunk's length is set and the file holds all of it
    int frameBytes = 0;
    double sampleRate = 0.0;

    qint64 frames() const { return frameBytes > 0 ? soundBytes / frameBytes : 0; }

    // None for a file of another kind or one whose header is cut short.
    static std::optional<ZNPcmTakeFile> read(const QString& path);
    // Sets the length fields to the whole frames the file holds, dropping a frame cut short: what a
    // writer stopped before its end (a crash) or a copy of part of the sound leaves unset. A file
    // whose header it cannot make sense of is left as it is (false); a second pass changes nothing.
    static bool completeLengths(const QString& path);
};

} // namespace zn
