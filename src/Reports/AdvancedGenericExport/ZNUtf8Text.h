#pragma once

#include <QStringView>

namespace zn {

// Writes the UTF-8 of text at out, which has room for three bytes a UTF-16 unit, and answers
// where it ended. The bytes are those of QString::toUtf8: a half of a surrogate pair alone
// becomes '?', where an encoder's U+FFFD would change what the exports have always written.
char* znAppendUtf8(char* out, QStringView text);

} // namespace zn
