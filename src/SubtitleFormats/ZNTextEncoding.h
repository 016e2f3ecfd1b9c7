#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace zn {

// Text of outside files in the code pages they name, through iconv: nothing when a byte is not
// valid in that code page (no character is ever guessed or dropped silently).
std::optional<QString> decodeText(QByteArrayView bytes, const char* charset);
// UTF-8 that is valid throughout; a leading byte-order mark is dropped.
std::optional<QString> decodeStrictUtf8(QByteArrayView bytes);

} // namespace zn
