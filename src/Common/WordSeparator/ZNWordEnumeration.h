#pragma once

#include "Common/WordSeparator/ZNTextRange.h"

#include <QStringView>

#include <vector>

namespace zn {

// One word of a linguistic word enumeration and its enclosing range: the word with the non-word
// characters that follow it up to the next word (for the first word, also whatever precedes it).
struct ZNEnumeratedWord {
    ZNTextRange range;
    ZNTextRange enclosingRange;
    friend bool operator==(const ZNEnumeratedWord&, const ZNEnumeratedWord&) = default;
};

// Unicode word segmentation (ICU; dictionary based for Chinese, Japanese, Thai and the other
// scripts written without spaces). Words are the segments of letters, numbers, kana or
// ideographs; spaces, punctuation and symbols are not words and fall into enclosing ranges, so
// the enclosing ranges cover the whole text once there is a word. Safe on any thread.
std::vector<ZNEnumeratedWord> enumerateWordsOf(QStringView text);

} // namespace zn
