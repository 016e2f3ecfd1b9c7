/*
 * Encodes UTF-16 as UTF-8 straight into the caller's buffer, without allocating or checking for
 * room.
 */
#include "Reports/AdvancedGenericExport/ZNUtf8Text.h"

namespace zn {

char* znAppendUtf8(char* out, QStringView text)
{
    const char16_t* at = text.utf16();
    const char16_t* const end = at + text.size();
    while (at != end) {
        const char32_t u = *at++;
        if (u < 0x80) {
            *out++ = char(u);
        } else if (u < 0x800) {
            *out++ = char(0xC0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3F));
        } else if (!QChar::isSurrogate(u)) {
            *out++ = char(0xE0 | (u >> 12));
            *out++ = char(0x80 | ((u >> 6) & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && at != end && QChar::isLowSurrogate(*at)) {
            // A pair takes four bytes for two units, within the three a unit the caller provides.
            // Units D83D DE00 make point 1F600, written as F0 9F 98 80. The second unit is
            // consumed here too.
            const char32_t point = QChar::surrogateToUcs4(char16_t(u), *at++);
            *out++ = char(0xF0 | (point >> 18));
            *out++ = char(0x80 | ((point >> 12) & 0x3F));
            *out++ = char(0x80 | ((point >> 6) & 0x3F));
            *out++ = char(0x80 | (point & 0x3F));
        } else {
            *out++ = '?';
        }
    }
    return out;
}

} // namespace zn
