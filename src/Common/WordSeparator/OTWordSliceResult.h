#pragma once

#include "Common/WordSeparator/ZNTextRange.h"

#include <QString>

namespace zn {

// One token of the word slicer.
struct OTWordSliceResult {
    QString text; // the word as the enumeration gives it
    ZNTextRange range; // where text stands in the sliced string
    QString originalText; // the word with what follows it, grown by joined punctuation
    ZNTextRange originalRange; // where originalText stands in the sliced string

    // range relative to originalRange; {notFound, 0} when range starts before it.
    ZNTextRange relativeEffectiveRange() const;
    // "originalText (text) {location, length}"
    QString description() const;
};

} // namespace zn
