#pragma once

#include "Common/WordSeparator/ZNWordSeparatorBase.h"

namespace zn {

// For languages that put white space between words: a word is a run of characters between
// white space and line breaks, punctuation included ("Hello," is one word, a lone "-" another).
class ZNDefaultWordSeparator final : public ZNWordSeparatorBase {
public:
    ZNDefaultWordSeparator() = default;

    std::vector<ZNSeparatedWord> wordListWithSentenceString(const QString& sentence) const override;

    // The characters that split words: white space and line breaks.
    static bool isDelimiterCharacter(char32_t c);

protected:
    qsizetype numberOfWordsIn(const QString& sentence) const override;

private:
    // Calls piece(start, length) for each run between delimiters of the trimmed text.
    template <typename Piece> static void forEachPiece(const QString& text, Piece&& piece);
};

} // namespace zn
