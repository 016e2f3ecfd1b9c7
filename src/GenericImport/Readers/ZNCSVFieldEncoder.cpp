#include "GenericImport/Readers/ZNCSVFieldEncoder.h"

#include <QChar>

#include <algorithm>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zn::ZNCSVFieldEncoder {

namespace {

bool plain(char16_t unit)
{
    return unit < 0x80 && unit != u'"' && unit != u',' && unit != u'\n' && unit != u'\r';
}

// Copies ASCII that needs no quoting up to the first unit that is not, eight units a step.
const char16_t* copyPlainASCII(const char16_t* from, const char16_t* end, char*& at)
{
    char* out = at;
#if defined(__SSE2__)
    // The units that stop a plain run: past ASCII, a quote, a comma, a line break.
    auto stops = [](__m128i units) {
        const __m128i ascii16 = _mm_cmpeq_epi16(_mm_subs_epu16(units, _mm_set1_epi16(0x7f)), _mm_setzero_si128());
        const int ascii = _mm_movemask_epi8(_mm_packs_epi16(ascii16, ascii16));
        // Right for the ASCII units, which are all that is kept of them.
        const __m128i bytes = _mm_packus_epi16(units, units);
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(','))),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
        return std::pair{bytes, unsigned(_mm_movemask_epi8(special) | ~ascii) & 0xffu};
    };
    const char16_t* const first = from;
    while (end - from >= 8) {
        const auto [bytes, stop] = stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
        // A whole step of plain units goes on without waiting for where the run stops.
        if (stop == 0) {
            out += 8;
            from += 8;
            continue;
        }
        const int taken = __builtin_ctz(stop);
        at = out + taken;
        return from + taken;
    }
    // The last units, read as the eight that end the text when this run copied the ones
    // before them: those are written again as they were.
    const qsizetype left = end - from;
    if (left > 0 && from - first >= 8 - left) {
        const qsizetype again = 8 - left;
        const auto [bytes, stop] = stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 8)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out - again), bytes);
        const int taken = __builtin_ctz((stop >> again) | 0x100u);
        at = out + std::min<qsizetype>(taken, left);
        return from + std::min<qsizetype>(taken, left);
    }
#endif
    while (from < end && plain(*from))
        *out++ = char(*from++);
    at = out;
    return from;
}

// Encodes the unit at from (two for a surrogate pair) past ASCII.
const char16_t* appendNonASCII(const char16_t* from, const char16_t* end, char*& at)
{
    const char16_t unit = *from;
    if (unit < 0x800) {
        *at++ = char(0xc0 | (unit >> 6));
        *at++ = char(0x80 | (unit & 0x3f));
        return from + 1;
    }
    if (!QChar::isSurrogate(unit)) {
        *at++ = char(0xe0 | (unit >> 12));
        *at++ = char(0x80 | ((unit >> 6) & 0x3f));
        *at++ = char(0x80 | (unit & 0x3f));
        return from + 1;
    }
    if (QChar::isHighSurrogate(unit) && end - from >= 2 && QChar::isLowSurrogate(from[1])) {
        const char32_t code = QChar::surrogateToUcs4(unit, from[1]);
        *at++ = char(0xf0 | (code >> 18));
        *at++ = char(0x80 | ((code >> 12) & 0x3f));
        *at++ = char(0x80 | ((code >> 6) & 0x3f));
        *at++ = char(0x80 | (code & 0x3f));
        return from + 2;
    }
    // A lone surrogate: U+FFFD, as QStringEncoder writes it.
    *at++ = char(0xef);
    *at++ = char(0xbf);
    *at++ = char(0xbd);
    return from + 1;
}

} // namespace

char* encode(char* out, QStringView cell, bool firstColumn, bool& quoted)
{
    char* const start = out;
    // Unquoted, a row's leading "#" would make the reader drop the row as a comment.
    quoted = firstColumn && cell.startsWith(u'#');
    if (quoted)
        *out++ = '"';
    const char16_t* const begin = cell.utf16();
    const char16_t* const end = begin + cell.size();
    const char16_t* from = begin;
    while (from < end) {
        from = copyPlainASCII(from, end, out);
        if (from == end)
            break;
        const char16_t unit = *from;
        const bool special = unit < 0x80 || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
        if (special && !quoted) {
            // Quoted after all: written again from its start (cheaper than moving what is written).
            out = start;
            *out++ = '"';
            quoted = true;
            from = begin;
            continue;
        }
        if (unit < 0x80) {
            if (unit == u'"')
                *out++ = '"';
            *out++ = char(unit);
            ++from;
            continue;
        }
        from = appendNonASCII(from, end, out);
    }
    if (quoted)
        *out++ = '"';
    return out;
}

} // namespace zn::ZNCSVFieldEncoder
