#include "Common/WordSeparator/ZNNonWhitespaceWordSeparator.h"

namespace zn {

ZNNonWhitespaceWordSeparator::ZNNonWhitespaceWordSeparator()
{
    m_wordSlicer.setShouldDropNonVisibleWords(true);
    m_wordSlicer.setShouldConnectPunctuationsIfPossible(true);
}

std::vector<ZNSeparatedWord> ZNNonWhitespaceWordSeparator::wordListWithSentenceString(const QString& sentence) const
{
    std::vector<ZNSeparatedWord> words;
    std::vector<OTWordSliceResult> tokens = m_wordSlicer.sliceWordFromString(preprocessSentence(sentence));
    if (tokens.empty()) {
        // Nothing the enumeration calls a word (only symbols or punctuation, say): the whole line
        // stands as one word rather than being lost.
        const QString trimmed = sentence.trimmed();
        const qsizetype at = sentence.indexOf(trimmed);
        tokens.push_back({trimmed, {at, trimmed.size()}, sentence, {0, sentence.size()}});
    }
    const QString nfc = sentence.normalized(QString::NormalizationForm_C);
    for (const OTWordSliceResult& token : tokens) {
        const QString word = token.originalText.trimmed();
        if (!word.isEmpty())
            words.emplace_back(word, nfc);
    }
    updateRangeWithWordArray(words, nfc);
    return words;
}

} // namespace zn
