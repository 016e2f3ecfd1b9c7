#pragma once

#include <QString>

#include <optional>

namespace zn {

// A take written as linear PCM in RIFF/WAVE or AIFF, read by its chunks: where its sound starts
// and how it is framed.
struct ZNPcmTakeFile {
    qint64 soundStart = 0; // bytes before the first frame
    int frameBytes = 0;
    double sampleRate = 0.0;

    // None for a file of another kind or one whose header is cut short.
    static std::optional<ZNPcmTakeFile> read(const QString& path);
    // Sets the length fields to the whole frames the file holds, dropping a frame cut short: what a
    // writer stopped before its end (a crash) or a copy of part of the sound leaves unset.
    static bool completeLengths(const QString& path);
};

} // namespace zn
