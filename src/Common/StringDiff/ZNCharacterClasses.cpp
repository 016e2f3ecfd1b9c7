#include "Common/StringDiff/ZNCharacterClasses.h"

#include <QChar>

namespace zn {

namespace {

// The code point that starts at index i and the number of units it takes.
char32_t codePointAt(QStringView text, qsizetype i, qsizetype* units) noexcept
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    *units = 1;
    return c.unicode();
}

// The code point that ends just before index end.
char32_t codePointBefore(QStringView text, qsizetype end, qsizetype* units) noexcept
{
    const QChar c = text[end - 1];
    if (c.isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(text[end - 2], c);
    }
    *units = 1;
    return c.unicode();
}

template <typename Predicate> QStringView trimmedBy(QStringView text, Predicate inClass) noexcept
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    qsizetype units = 0;
    while (begin < end && inClass(codePointAt(text, begin, &units)))
        begin += units;
    while (end > begin && inClass(codePointBefore(text, end, &units)))
        end -= units;
    return text.sliced(begin, end - begin);
}

} // namespace

bool isWhitespaceOrLineBreak(char32_t c) noexcept
{
    // QChar::isSpace is exactly this set: Z*, U+0009 to U+000D and U+0085.
    return QChar::isSpace(c);
}

bool isPunctuation(char32_t c) noexcept
{
    return QChar::isPunct(c);
}

QStringView trimmedOfWhitespaceAndLineBreaks(QStringView text) noexcept
{
    return trimmedBy(text, isWhitespaceOrLineBreak);
}

QStringView trimmedOfPunctuation(QStringView text) noexcept
{
    return trimmedBy(text, isPunctuation);
}

bool consistsOfPunctuationOnly(QStringView text) noexcept
{
    return trimmedOfPunctuation(text).isEmpty();
}

} // namespace zn
