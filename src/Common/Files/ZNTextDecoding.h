#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace zn {

enum class TextEncoding { UTF8, UTF16LE, UTF16BE, UTF32LE, UTF32BE, CP1252 };

struct DecodedText {
    QString text; // without the byte-order mark
    TextEncoding encoding = TextEncoding::UTF8;
    bool hadByteOrderMark = false;
};

// Text of bytes whose encoding nobody told us. A byte-order mark decides; else a pattern of
// NUL bytes in every other position means UTF-16 without a mark; else valid UTF-8; else
// Windows-1252, which accepts any byte. With truncated set, the bytes are the head of a longer
// file, so a multi-byte sequence cut off at the end does not make UTF-8 invalid.
DecodedText decodeUnlabelledText(QByteArrayView bytes, bool truncated = false);

// Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(QByteArrayView bytes, bool allowCutTail = false);

// Text of outside files in the code pages they name, through iconv: nothing when a byte is not
// valid in that code page (no character is ever guessed or dropped silently).
std::optional<QString> decodeText(QByteArrayView bytes, const char* charset);
// UTF-8 that is valid throughout; a leading byte-order mark is dropped.
std::optional<QString> decodeStrictUtf8(QByteArrayView bytes);

} // namespace zn
