/*
 * Feeds byte sequences to decodeUnlabelledText() and checks which encoding it picks and what text
 * results, including cut characters, overlong forms and byte order marks.
 */
#include "Common/Files/ZNTextDecoding.h"

#include <gtest/gtest.h>

namespace zn {
namespace {

TEST(TextDecoding, PicksTheEncodingFromTheBytes)
{
    // truncated says whether the bytes are only the head of a longer file. A null text means that
    // only the encoding is checked.
    struct Case {
        const char* what;
        QByteArray bytes;
        bool truncated;
        TextEncoding encoding;
        QString text;
    };
    // Inputs with zero bytes pass their length, since QByteArray would otherwise stop at the first
    // zero. Their literals are split because A, B and C are hex digits and would be swallowed by
    // the \x00 before them.
    const Case cases[] = {
        {"UTF-8", QByteArray("caf\xC3\xA9"), false, TextEncoding::UTF8, QStringLiteral("café")},
        {"Windows-1252 euro and quotes", QByteArray("\x80 \x93x\x94"), false, TextEncoding::CP1252,
         QStringLiteral("€ “x”")},
        // A head cut inside a two-byte character is still UTF-8 when we know it was cut...
        {"cut head", QByteArray("caf\xC3"), true, TextEncoding::UTF8, QString()},
        // ...but a whole file ending that way is not.
        {"whole file with a cut character", QByteArray("caf\xC3"), false, TextEncoding::CP1252, QStringLiteral("cafÃ")},
        {"overlong slash is not UTF-8", QByteArray("a\xC0\xAF"), false, TextEncoding::CP1252, QStringLiteral("aÀ¯")},
        {"UTF-32LE mark wins over UTF-16LE",
         QByteArray("\xFF\xFE\x00\x00"
                    "A\x00\x00\x00",
                    8),
         false, TextEncoding::UTF32LE, QStringLiteral("A")},
        {"UTF-16LE odd length drops the stray byte",
         QByteArray("A\x00"
                    "B\x00"
                    "C",
                    5),
         false, TextEncoding::UTF16LE, QStringLiteral("AB")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DecodedText decoded = decodeUnlabelledText(c.bytes, c.truncated);
        EXPECT_EQ(decoded.encoding, c.encoding);
        // Tests for null, not empty, so a case could still expect an empty text.
        if (!c.text.isNull()) {
            EXPECT_EQ(decoded.text, c.text);
        }
    }
}

} // namespace
} // namespace zn
