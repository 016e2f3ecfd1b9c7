#pragma once

#include <QString>

namespace zn {

// A take written as a fragmented MPEG-4 file: its header with an empty index, then fragments that
// each carry their own.
struct ZNMp4TakeFile {
    // Cuts the file after its last whole fragment, what a writer stopped in the middle of one (a
    // crash) leaves behind it. False for a file of another kind or one without its header, which
    // is left as it is; a second pass changes nothing. holdsSound: a fragment with sound is kept.
    static bool keepWholeFragments(const QString& path, bool* holdsSound = nullptr);
};

} // namespace zn
