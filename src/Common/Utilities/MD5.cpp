/*
 * Hashes a byte view with Qt and returns the digest as text.
 */
#include "Common/Utilities/MD5.h"

#include <QCryptographicHash>

namespace zn {

QString MD5HashString(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace zn
