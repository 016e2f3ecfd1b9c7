/*
 * Trims one end of a string, stepping inward by code point until the set rejects a character, and
 * returns the rest as a new string. The whitespace variants pass isWhitespaceOrNewline to the
 * general functions. Text made up wholly of set characters gives an empty string.
 */
#include "Common/Utilities/StringTrimming.h"

#include <QChar>

namespace zn {

namespace {

bool isWhitespaceOrNewline(char32_t c)
{
    return QChar::isSpace(c);
}

} // namespace

QString stringByTrimmingLeadingCharactersInSet(QStringView text, const ZNCharacterSet& set)
{
    qsizetype i = 0;
    while (i < text.size()) {
        // A surrogate without its partner is tested alone, as its bare code unit.
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        if (!set(c))
            break;
        i += pair ? 2 : 1;
    }
    return text.mid(i).toString();
}

QString stringByTrimmingTrailingCharactersInSet(QStringView text, const ZNCharacterSet& set)
{
    qsizetype end = text.size();
    while (end > 0) {
        // Going backwards the low half is met first; end >= 2 keeps the look-back inside the text.
        const bool pair = text[end - 1].isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text[end - 2], text[end - 1]) : text[end - 1].unicode();
        if (!set(c))
            break;
        end -= pair ? 2 : 1;
    }
    return text.first(end).toString();
}

QString stringByTrimmingLeadingWhitespaceAndNewlineCharacters(QStringView text)
{
    return stringByTrimmingLeadingCharactersInSet(text, isWhitespaceOrNewline);
}

QString stringByTrimmingTrailingWhitespaceAndNewlineCharacters(QStringView text)
{
    return stringByTrimmingTrailingCharactersInSet(text, isWhitespaceOrNewline);
}

} // namespace zn
