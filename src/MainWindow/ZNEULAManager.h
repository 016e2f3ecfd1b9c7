#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace zn {

class UserDefaults;

// The acceptance of the terms of use, kept under "zn_EULA_agreed" as a record that is valid only
// on the machine that wrote it: Base64 of AES-256-CBC (zero initialisation vector, PKCS#7) of
// "1_" + S, keyed by S itself zero-filled to 32 bytes, where S is this machine's id
// (/etc/machine-id; twelve hyphens when there is none). No key or secret is stored. Main thread.
class ZNEULAManager {
public:
    // S, read once per process.
    static QString serialNumber();
    static QString testString();
    static QString encryptedTestString();
    // Whether the record decrypts to this machine's test string.
    static bool agreedWithEncryptedAgreementValue(const QString& value);
    // Reads the record; a missing, damaged or foreign one answers false.
    static bool agreed();
    static void agree();
    // Removes the record and asks the application to end.
    static void disagreeAndTerminate();

    // The pure parts, for any serial number.
    static QString testStringForSerial(const QString& serial);
    static QString encryptedTestStringForSerial(const QString& serial);
    static bool isAgreementValueValidForSerial(const QString& value, const QString& serial);
    // The id in a machine-id file: its first line, trimmed; the fallback when it is unreadable
    // or empty.
    static QString serialNumberFromMachineIdFile(const QString& path);
    static QString fallbackSerialNumber() { return QStringLiteral("------------"); }

    static void setUserDefaults(UserDefaults* defaults); // the standard ones unless set
    static void setTerminateHandler(std::function<void()> handler); // quits the application unless set
    static void setSerialNumberForTesting(const QString& serial);
};

inline constexpr const char* kZNEULAAgreedKey = "zn_EULA_agreed";

} // namespace zn
