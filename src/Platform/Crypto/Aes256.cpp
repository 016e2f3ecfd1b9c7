/*
 * Seals bytes with AES-256 in GCM mode under a key derived from a pass phrase, and opens them
 * again. Encryption draws a new salt and nonce for each call and stores them in front of the
 * cipher text, so decryption needs only the sealed bytes and the phrase to derive the same key.
 * The string functions wrap the data functions in UTF-8 and Base64 and pass their errors on
 * unchanged. No state is kept between calls.
 */
#include "Platform/Crypto/Aes256.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace zn {

namespace {

// Sealed layout: format | salt | nonce | cipher text | tag.
constexpr char kFormat = 0x01;
constexpr int kSaltBytes = 16;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
constexpr int kKeyBytes = 32;
// 1 + 16 + 12 = 29 bytes come before the cipher text. With the 16-byte tag, sealing adds 45 bytes,
// so 5 bytes of plain text become 50.
constexpr int kHeaderBytes = 1 + kSaltBytes + kNonceBytes;
// The pass phrase is a stored setting, not a user's secret; the derivation only has to be sound.
constexpr int kIterations = 10000;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

ZNError cryptoError(Aes256::ErrorCode code, const char* message)
{
    return ZNError(QString::fromLatin1(kAes256ErrorDomain), code, QString::fromLatin1(message));
}

// The same phrase and salt give the same key, which is how decryption gets it back. Changing the
// iteration count, the hash or a size makes data sealed earlier unreadable, unless the format byte
// changes too and the old form is still handled. Writes kKeyBytes bytes to key.
bool deriveKey(const QString& passPhrase, const unsigned char* salt, unsigned char* key)
{
    const QByteArray phrase = passPhrase.toUtf8();
    return PKCS5_PBKDF2_HMAC(phrase.constData(), static_cast<int>(phrase.size()), salt, kSaltBytes, kIterations,
                             EVP_sha256(), kKeyBytes, key) == 1;
}

} // namespace

Expected<QByteArray> Aes256::encryptData(QByteArrayView plain, const QString& passPhrase)
{
    // OpenSSL takes lengths as int; the limit of 1073741824 bytes keeps the cast below in range.
    if (plain.size() > (1 << 30))
        return unexpected(cryptoError(CipherFailure, "The data is too large to encrypt."));
    QByteArray sealed(kHeaderBytes + plain.size() + kTagBytes, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    out[0] = kFormat;
    unsigned char* salt = out + 1;
    unsigned char* nonce = salt + kSaltBytes;
    unsigned char key[kKeyBytes];
    // Salt and nonce lie side by side, so one call fills all 28 bytes. It must come before
    // deriveKey(), which reads the salt.
    if (RAND_bytes(salt, kSaltBytes + kNonceBytes) != 1 || !deriveKey(passPhrase, salt, key))
        return unexpected(cryptoError(CipherFailure, "No key could be made for encryption."));

    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int written = 0;
    int finalBytes = 0;
    unsigned char* body = out + kHeaderBytes;
    // The chain stops at the first failure. GCM does not pad, so the cipher text is as long as the
    // plain text and the tag lands exactly in the last 16 bytes reserved. The tag can be read only
    // after the final call.
    const bool ok =
        context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
        EVP_EncryptUpdate(context.get(), body, &written, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), body + written, &finalBytes) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, body + written + finalBytes) == 1;
    OPENSSL_cleanse(key, sizeof key);
    if (!ok)
        return unexpected(cryptoError(CipherFailure, "The data could not be encrypted."));
    return sealed;
}

Expected<QByteArray> Aes256::decryptData(QByteArrayView sealed, const QString& passPhrase)
{
    // The size is tested first, so the format byte is not read from empty input. Anything shorter
    // than 45 bytes cannot hold the header and the tag.
    if (sealed.size() < kHeaderBytes + kTagBytes || sealed[0] != kFormat)
        return unexpected(cryptoError(Malformed, "The encrypted data is not in a form this version reads."));
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
    const unsigned char* salt = in + 1;
    const unsigned char* nonce = salt + kSaltBytes;
    const unsigned char* body = in + kHeaderBytes;
    const int bodyBytes = static_cast<int>(sealed.size() - kHeaderBytes - kTagBytes);
    unsigned char tag[kTagBytes];
    // Copied because the control call that sets the tag takes a pointer to non-const data.
    std::copy(body + bodyBytes, body + bodyBytes + kTagBytes, tag);
    unsigned char key[kKeyBytes];
    if (!deriveKey(passPhrase, salt, key))
        return unexpected(cryptoError(CipherFailure, "No key could be made for decryption."));

    QByteArray plain(bodyBytes, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int written = 0;
    int finalBytes = 0;
    // The expected tag has to be set before the final call compares it. The update already writes
    // plain text to out, which counts for nothing until that comparison succeeds.
    const bool ready = context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
                       EVP_DecryptUpdate(context.get(), out, &written, body, bodyBytes) == 1 &&
                       EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) == 1;
    OPENSSL_cleanse(key, sizeof key);
    if (!ready)
        return unexpected(cryptoError(CipherFailure, "The data could not be decrypted."));
    // The tag is checked here: a wrong pass phrase or an altered text ends in a refusal.
    if (EVP_DecryptFinal_ex(context.get(), out + written, &finalBytes) != 1) {
        // The update left unverified plain text here; it is wiped before the buffer is freed.
        OPENSSL_cleanse(out, static_cast<size_t>(plain.size()));
        return unexpected(cryptoError(Refused, "The encrypted data does not open with this pass phrase."));
    }
    plain.resize(written + finalBytes);
    return plain;
}

Expected<QString> Aes256::encryptString(const QString& text, const QString& passPhrase)
{
    Expected<QByteArray> sealed = encryptData(text.toUtf8(), passPhrase);
    if (!sealed)
        return unexpected(sealed.error());
    return QString::fromLatin1(sealed->toBase64());
}

Expected<QString> Aes256::decryptString(const QString& base64, const QString& passPhrase)
{
    // With this option a character outside the Base64 alphabet is an error instead of being
    // skipped. An empty text decodes to no bytes and is then refused as Malformed by the size test
    // in decryptData().
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return unexpected(cryptoError(Malformed, "The encrypted text is not Base64."));
    Expected<QByteArray> plain = decryptData(*decoded, passPhrase);
    if (!plain)
        return unexpected(plain.error());
    return QString::fromUtf8(*plain);
}

} // namespace zn
