#pragma once

#include "Common/MarkDown/ZNStyledText.h"

namespace zn::fuzz {

// The promises of ZNStyledText: runs cover the text in order, none is empty, neighbours differ.
inline bool isWellFormed(const ZNStyledText& text)
{
    qsizetype at = 0;
    const ZNStyleRun* previous = nullptr;
    for (const ZNStyleRun& run : text.runs()) {
        if (run.start != at || run.length <= 0 || (previous && previous->attributes == run.attributes))
            return false;
        at += run.length;
        previous = &run;
    }
    return at == text.length();
}

} // namespace zn::fuzz
