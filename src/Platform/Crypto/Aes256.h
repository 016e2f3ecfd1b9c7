#pragma once

#include "Platform/Expected.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace zn {

inline constexpr const char* kAes256ErrorDomain = "com.oltodigital.zarnel.crypto";

// AES-256 encryption of data and strings under a pass phrase. The sealed form carries a format
// byte, a random salt and nonce, and an authentication tag, so a wrong pass phrase or a changed
// text is refused instead of decrypting to garbage. Thread-safe.
namespace Aes256 {

enum ErrorCode { Malformed = 1, Refused = 2, CipherFailure = 3 };

Expected<QByteArray> encryptData(QByteArrayView plain, const QString& passPhrase);
Expected<QByteArray> decryptData(QByteArrayView sealed, const QString& passPhrase);

// The UTF-8 text sealed and written as Base64, and back.
Expected<QString> encryptString(const QString& text, const QString& passPhrase);
Expected<QString> decryptString(const QString& base64, const QString& passPhrase);

} // namespace Aes256

} // namespace zn
