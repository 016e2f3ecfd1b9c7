#pragma once

#include "Common/WordSeparator/ZNWordSeparator.h"

namespace zn {

// The durations and word location every separator shares; the separators replace only the
// cutting. On its own it gives the whole text as one word.
class ZNWordSeparatorBase : public ZNWordSeparator {
public:
    std::vector<ZNSeparatedWord> wordListWithSentenceString(const QString& sentence) const override;
    double recommendedDurationOf(const QString& text) const override;
    double minimumDurationOf(const QString& text) const override;

    // NFC, trimmed of white space and line breaks.
    static QString preprocessSentence(const QString& sentence);
    // Finds the words in order in the NFC sentence, each after the one before, so a repeated
    // word takes its next occurrence. False when one is missing: it and the later words keep
    // their ranges.
    static bool updateRangeWithWordArray(std::vector<ZNSeparatedWord>& words, const QString& sentence);

protected:
    ZNWordSeparatorBase() = default;
    // As many as wordListWithSentenceString gives; a separator may count without making them.
    virtual qsizetype numberOfWordsIn(const QString& sentence) const;
};

} // namespace zn
