#pragma once

#include <QStringView>

namespace zn {

// The character classes that word cutting and text comparison share. Both work per code point,
// so a punctuation mark outside the BMP is recognised as one.

// White space and line breaks: Unicode Z*, tab, U+000A to U+000D and U+0085.
bool isWhitespaceOrLineBreak(char32_t c) noexcept;
// Unicode general category P*.
bool isPunctuation(char32_t c) noexcept;

QStringView trimmedOfWhitespaceAndLineBreaks(QStringView text) noexcept;
QStringView trimmedOfPunctuation(QStringView text) noexcept;
// True when trimming punctuation leaves nothing (also for an empty text).
bool consistsOfPunctuationOnly(QStringView text) noexcept;

} // namespace zn
