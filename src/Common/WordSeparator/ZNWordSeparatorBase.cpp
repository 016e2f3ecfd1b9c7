/*
 * Gives the whole trimmed text as one word, locates words in the sentence and derives both
 * durations from the virtual word list. A separator that replaces only the cutting therefore gets
 * durations that match its own words.
 */
#include "Common/WordSeparator/ZNWordSeparatorBase.h"

#include <algorithm>

namespace zn {

namespace {

constexpr double kSecondsPerWordAtLeast = 0.0016;
constexpr double kShortestLine = 0.03;
constexpr double kShortestRecommendation = 0.1;

} // namespace

QString ZNWordSeparatorBase::preprocessSentence(const QString& sentence)
{
    return sentence.normalized(QString::NormalizationForm_C).trimmed();
}

std::vector<ZNSeparatedWord> ZNWordSeparatorBase::wordListWithSentenceString(const QString& sentence) const
{
    std::vector<ZNSeparatedWord> words;
    const QString whole = preprocessSentence(sentence);
    if (whole.isEmpty())
        return words;
    // The word is trimmed but located in the untrimmed sentence, so "  hi" gets the range {2, 2}.
    words.emplace_back(whole, sentence);
    updateRangeWithWordArray(words, sentence);
    return words;
}

bool ZNWordSeparatorBase::updateRangeWithWordArray(std::vector<ZNSeparatedWord>& words, const QString& sentence)
{
    const QString nfc = sentence.normalized(QString::NormalizationForm_C);
    qsizetype windowStart = 0;
    for (ZNSeparatedWord& word : words) {
        // A null word keeps its range and leaves the search window where it is.
        if (word.word().isNull())
            continue;
        const qsizetype found = nfc.indexOf(word.word(), windowStart, Qt::CaseSensitive);
        if (found < 0)
            return false;
        word.setRange({found, word.word().size()});
        // Moving past the match keeps repeated words apart: "a", "b", "a" in "a b a" are found at
        // 0, 2 and 4.
        windowStart = found + word.word().size();
    }
    return true;
}

double ZNWordSeparatorBase::recommendedDurationOf(const QString& text) const
{
    double sum = 0.0;
    for (const ZNSeparatedWord& word : wordListWithSentenceString(text))
        sum += word.recommendedDuration();
    return std::max(sum, kShortestRecommendation);
}

qsizetype ZNWordSeparatorBase::numberOfWordsIn(const QString& sentence) const
{
    return qsizetype(wordListWithSentenceString(sentence).size());
}

double ZNWordSeparatorBase::minimumDurationOf(const QString& text) const
{
    const auto count = static_cast<double>(numberOfWordsIn(text));
    // Ten words come to 0.016 and are raised to 0.03; twenty give 0.032.
    return std::max(count * kSecondsPerWordAtLeast, kShortestLine);
}

} // namespace zn
