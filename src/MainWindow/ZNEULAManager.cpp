/*
 * Keeps the acceptance of the terms as an encrypted text that can be rebuilt from this machine's
 * serial number. Accepting encrypts the text and stores it; checking decrypts the stored value
 * with the current serial and compares the result with the expected text. The settings store, the
 * terminate handler and the cached serial sit in one static state, which the setters at the end
 * replace. Failures in decoding or decryption count as not accepted.
 */
#include "MainWindow/ZNEULAManager.h"

#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>

#include <openssl/evp.h>

#include <memory>
#include <optional>

namespace zn {

namespace {

// Part of the encrypted text: with another number here, records already stored no longer match and
// the terms must be accepted again.
constexpr int kRecordVersion = 1;
constexpr int kKeyBytes = 32;
constexpr int kBlockBytes = 16;

// The settings pointer is borrowed, so it must stay valid while set. The serial has no value until
// it is first asked for.
struct State {
    UserDefaults* defaults = nullptr;
    std::function<void()> terminate;
    std::optional<QString> serial;
};

State& state()
{
    static State s;
    return s;
}

UserDefaults& defaults()
{
    return state().defaults ? *state().defaults : UserDefaults::standard();
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The serial's UTF-8 bytes, zero-filled (or cut) to the AES-256 key length.
QByteArray keyForSerial(const QString& serial)
{
    // Cut first, so the fill size cannot be negative. A 32-character id fills the key exactly; the
    // fallback of twelve hyphens gets 20 zero bytes.
    QByteArray key = serial.toUtf8().left(kKeyBytes);
    key.append(QByteArray(kKeyBytes - key.size(), '\0'));
    return key;
}

// Encrypts or decrypts in one go. No value comes back when there is no context, the input is over
// 1 MiB or an OpenSSL step fails, which includes bad padding on decryption.
std::optional<QByteArray> crypt(bool encrypt, const QByteArray& input, const QString& serial)
{
    const QByteArray key = keyForSerial(serial);
    const unsigned char iv[kBlockBytes] = {};
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context || input.size() > (1 << 20))
        return std::nullopt;
    // Padding adds up to one block: a 32-character id makes a text of 34 bytes, which encrypts to
    // 48, within the 50 reserved here. The surplus is cut off at the end.
    QByteArray output(input.size() + kBlockBytes, Qt::Uninitialized);
    int written = 0;
    int finalBytes = 0;
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    const auto* in = reinterpret_cast<const unsigned char*>(input.constData());
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const bool ok = EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, k, iv, encrypt ? 1 : 0) == 1 &&
                    EVP_CipherUpdate(context.get(), out, &written, in, int(input.size())) == 1 &&
                    EVP_CipherFinal_ex(context.get(), out + written, &finalBytes) == 1;
    if (!ok)
        return std::nullopt;
    output.truncate(written + finalBytes);
    return output;
}

} // namespace

QString ZNEULAManager::serialNumberFromMachineIdFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fallbackSerialNumber();
    // At most 256 bytes are read, so a longer first line is cut.
    const QString id = QString::fromUtf8(file.readLine(256)).trimmed();
    return id.isEmpty() ? fallbackSerialNumber() : id;
}

QString ZNEULAManager::serialNumber()
{
    // A reference into the shared state, so the value is kept. That holds for the fallback too: a
    // machine-id file that appears later is not noticed by this process.
    std::optional<QString>& serial = state().serial;
    if (!serial)
        serial = serialNumberFromMachineIdFile(QStringLiteral("/etc/machine-id"));
    return *serial;
}

void ZNEULAManager::setSerialNumberForTesting(const QString& serial)
{
    state().serial = serial;
}

QString ZNEULAManager::testStringForSerial(const QString& serial)
{
    // The serial is filled in last, so a percent sequence inside it is not taken for a place
    // marker. Serial abc gives "1_abc".
    return QStringLiteral("%1_%2").arg(kRecordVersion).arg(serial);
}

QString ZNEULAManager::encryptedTestStringForSerial(const QString& serial)
{
    const std::optional<QByteArray> sealed = crypt(true, testStringForSerial(serial).toUtf8(), serial);
    return sealed ? QString::fromLatin1(sealed->toBase64()) : QString();
}

bool ZNEULAManager::isAgreementValueValidForSerial(const QString& value, const QString& serial)
{
    if (value.isEmpty())
        return false;
    // Strict decoding refuses stray characters instead of skipping them. CBC output comes in whole
    // blocks of 16 bytes, so a decoded size of 48 goes on and 50 is refused.
    const auto decoded = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() % kBlockBytes != 0)
        return false;
    const std::optional<QByteArray> plain = crypt(false, decoded.decoded, serial);
    // Another machine's key usually fails at the padding already; the comparison settles the cases
    // where the padding happens to fit.
    return plain && *plain == testStringForSerial(serial).toUtf8();
}

QString ZNEULAManager::testString()
{
    return testStringForSerial(serialNumber());
}

QString ZNEULAManager::encryptedTestString()
{
    return encryptedTestStringForSerial(serialNumber());
}

bool ZNEULAManager::agreedWithEncryptedAgreementValue(const QString& value)
{
    return isAgreementValueValidForSerial(value, serialNumber());
}

bool ZNEULAManager::agreed()
{
    return agreedWithEncryptedAgreementValue(defaults().stringForKey(QString::fromLatin1(kZNEULAAgreedKey)));
}

void ZNEULAManager::agree()
{
    defaults().setString(QString::fromLatin1(kZNEULAAgreedKey), encryptedTestString());
    defaults().sync();
}

void ZNEULAManager::disagreeAndTerminate()
{
    // Removed and synced before the handler is called, since that may end the process.
    defaults().removeObject(QString::fromLatin1(kZNEULAAgreedKey));
    defaults().sync();
    if (state().terminate)
        state().terminate();
    else
        QCoreApplication::quit();
}

void ZNEULAManager::setUserDefaults(UserDefaults* d)
{
    state().defaults = d;
}

void ZNEULAManager::setTerminateHandler(std::function<void()> handler)
{
    state().terminate = std::move(handler);
}

} // namespace zn
