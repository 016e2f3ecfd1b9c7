#include "Common/WordSeparator/ZNDefaultWordSeparator.h"

#include "Common/StringDiff/ZNCharacterClasses.h"

namespace zn {

bool ZNDefaultWordSeparator::isDelimiterCharacter(char32_t c)
{
    return isWhitespaceOrLineBreak(c);
}

template <typename Piece> void ZNDefaultWordSeparator::forEachPiece(const QString& text, Piece&& piece)
{
    // Every delimiter is a single UTF-16 unit (all of Z* lies in the BMP), so the text can be
    // cut unit by unit; empty pieces between delimiters are skipped.
    qsizetype pieceStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isDelimiterCharacter(text[i].unicode()))
            continue;
        if (i > pieceStart)
            piece(pieceStart, i - pieceStart);
        pieceStart = i + 1;
    }
}

std::vector<ZNSeparatedWord> ZNDefaultWordSeparator::wordListWithSentenceString(const QString& sentence) const
{
    std::vector<ZNSeparatedWord> words;
    const QString nfc = sentence.normalized(QString::NormalizationForm_C);
    const QString text = nfc.trimmed();
    forEachPiece(text, [&](qsizetype start, qsizetype length) { words.emplace_back(text.sliced(start, length), nfc); });
    updateRangeWithWordArray(words, nfc);
    return words;
}

qsizetype ZNDefaultWordSeparator::numberOfWordsIn(const QString& sentence) const
{
    qsizetype count = 0;
    forEachPiece(sentence.normalized(QString::NormalizationForm_C).trimmed(), [&](qsizetype, qsizetype) { ++count; });
    return count;
}

} // namespace zn
