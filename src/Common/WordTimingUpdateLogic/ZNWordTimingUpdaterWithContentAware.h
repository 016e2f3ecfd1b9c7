#pragma once

#include "Common/StringDiff/OTStringDiffCommonPair.h"
#include "Common/WordTimingUpdateLogic/ZNWordTimingUpdater.h"

namespace zn {

// Keeps the time of every word that survives an edit and fits new words around them: a word
// that replaces removed words takes their time; a new word pushes the following words later
// when the line's end may move, or borrows a share of a neighbour's time when it may not. When
// the words cannot be fitted, the line goes to the fallback updater instead.
//
// Each call makes its own diff and records, so one updater serves the main thread and
// background tasks at once.
class ZNWordTimingUpdaterWithContentAware final : public ZNWordTimingUpdater {
public:
    explicit ZNWordTimingUpdaterWithContentAware(ZNWordTimingUpdater& fallback) : m_fallback(fallback) { }

    bool updateWordTimingsOfLine(ZNWordTimingLine& line, bool endTimeChange) override;
    // This updater never moves the start of a line.
    bool canChangeStartTime() const { return false; }

    // True when every pair is removed (or added); true for an empty list.
    static bool onlyRemoved(const OTStringDiffCommonPair::List& pairs);
    static bool onlyAdded(const OTStringDiffCommonPair::List& pairs);

private:
    ZNWordTimingUpdater& m_fallback;
};

} // namespace zn
