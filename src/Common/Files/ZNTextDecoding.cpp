/*
 * Turns raw bytes into QString text along two separate routes. When nobody names the encoding,
 * decodeUnlabelledText works by elimination, from byte-order marks through a NUL pattern to UTF-8
 * validity, and ends in a Windows-1252 table lookup that has a result for every byte. When the
 * caller names it, decodeText and decodeStrictUtf8 return nothing as soon as the input does not
 * fit. The state kept between calls is a per-thread cache of iconv converters, which are reset
 * before each use.
 */
#include "Common/Files/ZNTextDecoding.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <iconv.h>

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
    // One byte gives exactly one UTF-16 unit, so the string can be sized up front and left
    // uninitialised: the loop fills every slot. Byte 0x80 reads entry 0 and becomes U+20AC, while
    // 0xE9 lies outside the table's range and becomes U+00E9 directly.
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
    // Stateless makes an incomplete sequence at the end count as an error instead of being held
    // back for a next call that never comes.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

bool startsWith(QByteArrayView bytes, std::initializer_list<unsigned char> prefix)
{
    // std::equal walks the whole prefix, so shorter input has to be turned away first.
    if (bytes.size() < static_cast<qsizetype>(prefix.size()))
        return false;
    // Where char is signed, the byte 0xFF arrives as -1; the cast brings it back to 255 before
    // comparing.
    return std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                      [](unsigned char p, char b) { return p == static_cast<unsigned char>(b); });
}

// UTF-16 text of mostly Latin characters has a NUL in every other byte; binary data has NULs
// in both positions and UTF-8 text has none.
std::optional<TextEncoding> sniffUtf16WithoutMark(QByteArrayView bytes)
{
    // At most 8192 bytes are sampled, and clearing the lowest bit makes the count even, so bytes[i
    // + 1] stays in range: 7 bytes give n = 6.
    const qsizetype n = std::min<qsizetype>(bytes.size(), 8192) & ~qsizetype(1);
    if (n < 2)
        return std::nullopt;
    qsizetype zeroEven = 0, zeroOdd = 0;
    for (qsizetype i = 0; i < n; i += 2) {
        zeroEven += bytes[i] == 0;
        zeroOdd += bytes[i + 1] == 0;
    }
    const qsizetype pairs = n / 2;
    // Little-endian text keeps the mostly zero high byte second, as in 41 00. Of 100 pairs, at
    // least 40 must have a NUL in the odd place and at most 5 in the even one; the products avoid
    // fractions.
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
        // The length test comes first so that memcpy never reads past the end, and memcpy also
        // copes with unaligned addresses. The mask tests the top bit of all eight bytes, so the
        // machine's byte order does not matter.
        if (i + 8 <= n && (std::memcpy(&word, bytes.data() + i, 8), (word & 0x8080808080808080ull) == 0)) {
            i += 8;
            continue;
        }
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        // The lead byte fixes how many continuation bytes follow, its own payload bits, and the
        // smallest code point that needs this length.
        int extra = 0;
        char32_t cp = 0, min = 0;
        if ((b & 0xE0) == 0xC0) {
            extra = 1, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, cp = b & 0x07, min = 0x10000;
        } else {
            // A continuation byte without a lead (0x80 to 0xBF) or a byte from 0xF8 up cannot
            // start a character.
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= n)
                return allowCutTail; // the head ends inside this character
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (c & 0x3F);
        }
        // C0 80 decodes to 0, below its minimum of 0x80, and is refused as overlong; ED A0 80
        // gives the surrogate 0xD800.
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
    // This has to run before the UTF-8 test, because NUL is valid ASCII: 41 00 42 00 would pass as
    // UTF-8.
    if (const auto utf16 = sniffUtf16WithoutMark(bytes)) {
        const auto enc = *utf16 == TextEncoding::UTF16LE ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
        // An odd last byte is half a unit and is left out of the decoding.
        return {decodeWith(enc, bytes.first(bytes.size() & ~qsizetype(1))), *utf16, false};
    }
    // Empty input also ends up here and is reported as UTF-8.
    if (isValidUtf8(bytes, truncated))
        return {decodeWith(QStringConverter::Utf8, bytes), TextEncoding::UTF8, false};
    return {decodeCp1252(bytes), TextEncoding::CP1252, false};
}

namespace {

// Converters opened once per thread and code page: opening one costs more than a subtitle's text.
class Converters {
public:
    ~Converters()
    {
        // Failed opens stay in the map as iconv_t(-1) and must not be closed.
        for (auto& [name, converter] : m_open)
            if (converter != iconv_t(-1))
                iconv_close(converter);
    }
    iconv_t get(const char* charset)
    {
        auto found = m_open.find(charset);
        if (found == m_open.end())
            found = m_open.emplace(charset, iconv_open("UTF-16LE", charset)).first;
        // Returns the converter to its initial state, since an earlier conversion that failed may
        // have stopped midway.
        if (found->second != iconv_t(-1))
            iconv(found->second, nullptr, nullptr, nullptr, nullptr);
        return found->second;
    }

private:
    std::map<std::string, iconv_t> m_open;
};

} // namespace

std::optional<QString> decodeText(QByteArrayView bytes, const char* charset)
{
    if (bytes.isEmpty())
        return QString();
    // An iconv descriptor carries conversion state and must not be used by two threads at once;
    // one cache per thread does without a lock.
    thread_local Converters converters;
    iconv_t converter = converters.get(charset);
    if (converter == iconv_t(-1))
        return std::nullopt;
    // Every input byte gives at most two UTF-16 units (four bytes) in the code pages used here.
    std::vector<char> out(std::size_t(bytes.size()) * 4 + 8);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = std::size_t(bytes.size());
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t result = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
    // The call with null input writes out whatever the converter still holds. It runs only after
    // all input was consumed without error.
    const bool ok = result != std::size_t(-1) && inLeft == 0 &&
                    iconv(converter, nullptr, nullptr, &outPtr, &outLeft) != std::size_t(-1);
    if (!ok)
        return std::nullopt;
    const std::size_t written = out.size() - outLeft;
    return QString(reinterpret_cast<const QChar*>(out.data()), qsizetype(written / 2));
}

std::optional<QString> decodeStrictUtf8(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // The decoder replaces bad bytes and carries on, so only this flag reveals that the input was
    // not valid.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace zn
