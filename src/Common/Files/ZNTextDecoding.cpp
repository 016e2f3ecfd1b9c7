#include "Common/Files/ZNTextDecoding.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

namespace zn {

namespace {

// Windows-1252 0x80…0x9F; the five unassigned bytes keep their C1 control code points, as the
// system converters do.
constexpr std::array<char16_t, 32> kCp1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decodeCp1252(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *dst++ = (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
    }
    return out;
}

QString decodeWith(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

bool startsWith(QByteArrayView bytes, std::initializer_list<unsigned char> prefix)
{
    if (bytes.size() < static_cast<qsizetype>(prefix.size()))
        return false;
    return std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                      [](unsigned char p, char b) { return p == static_cast<unsigned char>(b); });
}

// UTF-16 text of mostly Latin characters has a NUL in every other byte; binary data has NULs
// in both positions and UTF-8 text has none.
std::optional<TextEncoding> sniffUtf16WithoutMark(QByteArrayView bytes)
{
    const qsizetype n = std::min<qsizetype>(bytes.size(), 8192) & ~qsizetype(1);
    if (n < 2)
        return std::nullopt;
    qsizetype zeroEven = 0, zeroOdd = 0;
    for (qsizetype i = 0; i < n; i += 2) {
        zeroEven += bytes[i] == 0;
        zeroOdd += bytes[i + 1] == 0;
    }
    const qsizetype pairs = n / 2;
    if (zeroOdd * 10 >= pairs * 4 && zeroEven * 20 <= pairs)
        return TextEncoding::UTF16LE;
    if (zeroEven * 10 >= pairs * 4 && zeroOdd * 20 <= pairs)
        return TextEncoding::UTF16BE;
    return std::nullopt;
}

} // namespace

bool isValidUtf8(QByteArrayView bytes, bool allowCutTail)
{
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        // Plain ASCII eight bytes at a time.
        std::uint64_t word = 0;
        if (i + 8 <= n && (std::memcpy(&word, bytes.data() + i, 8), (word & 0x8080808080808080ull) == 0)) {
            i += 8;
            continue;
        }
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        char32_t cp = 0, min = 0;
        if ((b & 0xE0) == 0xC0) {
            extra = 1, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, cp = b & 0x07, min = 0x10000;
        } else {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= n)
                return allowCutTail; // the head ends inside this character
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

DecodedText decodeUnlabelledText(QByteArrayView bytes, bool truncated)
{
    // UTF-32 marks first: the UTF-32LE mark begins with the UTF-16LE one.
    if (startsWith(bytes, {0xFF, 0xFE, 0x00, 0x00}))
        return {decodeWith(QStringConverter::Utf32LE, bytes.sliced(4)), TextEncoding::UTF32LE, true};
    if (startsWith(bytes, {0x00, 0x00, 0xFE, 0xFF}))
        return {decodeWith(QStringConverter::Utf32BE, bytes.sliced(4)), TextEncoding::UTF32BE, true};
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF}))
        return {decodeWith(QStringConverter::Utf8, bytes.sliced(3)), TextEncoding::UTF8, true};
    if (startsWith(bytes, {0xFF, 0xFE}))
        return {decodeWith(QStringConverter::Utf16LE, bytes.sliced(2)), TextEncoding::UTF16LE, true};
    if (startsWith(bytes, {0xFE, 0xFF}))
        return {decodeWith(QStringConverter::Utf16BE, bytes.sliced(2)), TextEncoding::UTF16BE, true};
    if (const auto utf16 = sniffUtf16WithoutMark(bytes)) {
        const auto enc = *utf16 == TextEncoding::UTF16LE ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
        return {decodeWith(enc, bytes.first(bytes.size() & ~qsizetype(1))), *utf16, false};
    }
    if (isValidUtf8(bytes, truncated))
        return {decodeWith(QStringConverter::Utf8, bytes), TextEncoding::UTF8, false};
    return {decodeCp1252(bytes), TextEncoding::CP1252, false};
}

} // namespace zn
