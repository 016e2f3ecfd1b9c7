#pragma once

#include <QByteArrayView>
#include <QString>

namespace zn {

// The MD5 digest of the bytes as 32 lower-case hexadecimal digits.
QString MD5HashString(QByteArrayView bytes);

} // namespace zn
