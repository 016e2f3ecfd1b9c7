/*
 * Turns enumerated words into tokens in one pass. The string is brought to NFC first, so that the
 * enumeration's ranges and the texts cut with them refer to the same characters. Depending on the
 * two switches, a word extends the token before it, is dropped, or becomes a token of its own.
 */
#include "Common/WordSeparator/OTWordSlicer.h"

#include "Common/StringDiff/ZNCharacterClasses.h"

namespace zn {

bool OTWordSlicer::allPunctuations(QStringView text)
{
    return consistsOfPunctuationOnly(text);
}

std::vector<OTWordSliceResult> OTWordSlicer::sliceWordFromString(const QString& string) const
{
    const QString s = string.normalized(QString::NormalizationForm_C);
    const std::vector<ZNEnumeratedWord> words = enumerateWordsOf(s);
    return sliceEnumeratedWords(s, words);
}

std::vector<OTWordSliceResult> OTWordSlicer::sliceEnumeratedWords(const QString& s,
                                                                  std::span<const ZNEnumeratedWord> words) const
{
    std::vector<OTWordSliceResult> tokens;
    // End of the text taken into tokens so far. A dropped word does not move it, so punctuation
    // following one is not joined across the gap.
    qsizetype consumedEnd = 0;
    const auto substring = [&s](ZNTextRange r) { return s.sliced(r.location, r.length); };
    for (const ZNEnumeratedWord& word : words) {
        Q_ASSERT(word.range.location >= 0 && word.range.end() <= s.size());
        Q_ASSERT(word.enclosingRange.location >= 0 && word.enclosingRange.end() <= s.size());
        const QStringView text = QStringView(s).sliced(word.range.location, word.range.length);
        if (m_shouldConnectPunctuationsIfPossible && allPunctuations(text) && !tokens.empty() &&
            word.enclosingRange.location == consumedEnd) {
            OTWordSliceResult& last = tokens.back();
            // Only the original text grows: "Hi" at {0, 2} followed by "!" at {2, 1} gives
            // originalRange {0, 3}, while text stays "Hi".
            last.originalRange.length += word.enclosingRange.length;
            last.originalText = substring(last.originalRange);
            consumedEnd = word.enclosingRange.end();
            continue;
        }
        if (m_shouldDropNonVisibleWords && trimmedOfWhitespaceAndLineBreaks(text).isEmpty())
            continue;
        tokens.push_back({text.toString(), word.range, substring(word.enclosingRange), word.enclosingRange});
        consumedEnd = word.enclosingRange.end();
    }
    return tokens;
}

} // namespace zn
