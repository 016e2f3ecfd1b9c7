#pragma once

#include "Common/WordTimingUpdateLogic/ZNWordTimingUpdater.h"

#include "Common/WordSeparator/ZNSeparatedWord.h"

#include <QString>

#include <vector>

namespace zn {

// Keeps the word times while the number of words stays the same (and the words their lengths);
// otherwise spreads the line over the new words by their lengths. No state.
class ZNWordTimingUpdaterUsingNumberOfWords final : public ZNWordTimingUpdater {
public:
    // Always true.
    bool updateWordTimingsOfLine(ZNWordTimingLine& line, bool endTimeChange) override;
};

namespace detail {
// The line's text, or "*" when it is blank: what the updaters split into words.
QString wordTimingSourceText(const ZNWordTimingLine& line);
// That text cut into words by the separator of the line's language.
std::vector<ZNSeparatedWord> separatedWordsOf(const ZNWordTimingLine& line);
} // namespace detail

} // namespace zn
