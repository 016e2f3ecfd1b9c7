#pragma once

#include "Common/WordSeparator/ZNSeparatedWord.h"

#include <vector>

namespace zn {

// Cuts a line text into words and answers how long the text should take and may take. A
// separator does not change once made, so one serves any number of threads.
class ZNWordSeparator {
public:
    virtual ~ZNWordSeparator() = default;

    // The words in order, each with its NFC text, the sentence and its range in the NFC
    // sentence; empty for a null, empty or blank text.
    virtual std::vector<ZNSeparatedWord> wordListWithSentenceString(const QString& sentence) const = 0;
    // Seconds: the words' recommended durations summed, at least 0.1.
    virtual double recommendedDurationOf(const QString& text) const = 0;
    // Seconds: 0.0016 per word, at least 0.03.
    virtual double minimumDurationOf(const QString& text) const = 0;
};

} // namespace zn
