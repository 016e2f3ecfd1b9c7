#pragma once

#include "Platform/Expected.h"

#include <QMap>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace zn {

inline constexpr const char* kSecretStoreErrorDomain = "com.oltodigital.zarnel.secrets";

// Where secrets such as service keys are kept, by name. Thread-safe.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The secret stored under the name, nothing when there is none, an error when the store
    // cannot be read.
    virtual Expected<std::optional<QString>> read(const QString& name) = 0;
    [[nodiscard]] virtual bool write(const QString& name, const QString& secret, ZNError* error) = 0;
    // Removing a secret that is not there succeeds.
    [[nodiscard]] virtual bool remove(const QString& name, ZNError* error) = 0;

    // The system's secret store (the Secret Service on the session bus, under the service name)
    // when one runs; else a FileSecretStore at fallbackFile sealed under passPhrase.
    static std::unique_ptr<SecretStore> makeSystemStore(const QString& service, const QString& fallbackFile,
                                                        const QString& passPhrase);
};

// Secrets kept in memory only, for tests.
class MemorySecretStore final : public SecretStore {
public:
    Expected<std::optional<QString>> read(const QString& name) override;
    bool write(const QString& name, const QString& secret, ZNError* error) override;
    bool remove(const QString& name, ZNError* error) override;

private:
    std::mutex m_mutex;
    QMap<QString, QString> m_secrets;
};

// Secrets in a file only its owner can read or write (mode 0600 from its creation; every write
// replaces it whole), each sealed under the pass phrase so that none is kept in clear.
class FileSecretStore final : public SecretStore {
public:
    FileSecretStore(QString path, QString passPhrase);

    const QString& path() const { return m_path; }
    Expected<std::optional<QString>> read(const QString& name) override;
    bool write(const QString& name, const QString& secret, ZNError* error) override;
    bool remove(const QString& name, ZNError* error) override;

private:
    Expected<QMap<QString, QString>> load() const; // name → sealed text
    bool save(const QMap<QString, QString>& sealed, ZNError* error) const;

    QString m_path;
    QString m_passPhrase;
    std::mutex m_mutex;
};

// Secrets in the Secret Service of the session bus (through QtKeychain), one item per name
// under the service name. Calls wait for the service's answer.
class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(QString service);

    // Whether the session bus offers a Secret Service (running or startable).
    static bool isSecretServiceAvailable();

    Expected<std::optional<QString>> read(const QString& name) override;
    bool write(const QString& name, const QString& secret, ZNError* error) override;
    bool remove(const QString& name, ZNError* error) override;

private:
    QString m_service;
};

} // namespace zn
