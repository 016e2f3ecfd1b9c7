#pragma once

#include <QString>

#include <optional>

namespace zn {

// A take written as a fragmented MPEG-4 file: its header with an empty index, then fragments that
// each carry their own, and at its end the fragments' index. A finished AAC take is then copied
// into one piece: header, sound, and the index of it all.
struct ZNMp4TakeFile {
    // Cuts the file after its last whole fragment, what a writer stopped in the middle of one (a
    // crash) leaves behind it. False for a file of another kind or one without its header, which
    // is left as it is; a second pass changes nothing. holdsSound: a fragment with sound is kept.
    // finished: the file ends with the index its writer adds when the take ends, nothing cut.
    static bool keepWholeFragments(const QString& path, bool* holdsSound = nullptr, bool* finished = nullptr);
    // Where keepWholeFragments would cut the file, found without changing it; none where it would
    // answer false.
    static std::optional<qint64> wholeFragmentsEnd(const QString& path, bool* holdsSound = nullptr,
                                                   bool* finished = nullptr);
    // Whether the file is a take in one piece, every box whole up to its end: a finished take that
    // needs no repair. holdsSound: its sound is not empty.
    static bool isOnePiece(const QString& path, bool* holdsSound = nullptr);
};

} // namespace zn
