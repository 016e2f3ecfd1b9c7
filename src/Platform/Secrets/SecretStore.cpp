/*
 * Keeps named secrets in one of three places: a map in memory, a JSON file of sealed texts, or the
 * session bus's Secret Service. makeSystemStore picks between the last two once, when the store is
 * made. The file store keeps no secrets between calls: under its mutex each call loads the whole
 * map, and a change saves it again through a temporary file renamed over the old one. The keychain
 * store turns QtKeychain's asynchronous jobs into blocking calls with a nested event loop. Of the
 * errors made here, code 1 marks a failure to read, 2 a failure to write or remove.
 */
#include "Platform/Secrets/SecretStore.h"

#include "Platform/Crypto/Aes256.h"
#include "Platform/PlatformLog.h"
#include "Platform/RegularFile.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <qt6keychain/keychain.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zn {

namespace {

// A secrets file holds a few keys.
constexpr qint64 kMaximumSecretsFileBytes = qint64(1) << 20;

ZNError secretError(int code, const QString& message)
{
    return ZNError(QString::fromLatin1(kSecretStoreErrorDomain), code, message);
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Writes the whole content into a new file that is created readable by its owner only.
bool writePrivateFile(const QString& path, const QByteArray& content, ZNError* error)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary = target + ".XXXXXX";
    // mkostemp fills in the X's in place, so temporary then holds the real name. It lies beside
    // the target, since a rename works only within one file system.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // created with mode 0600
    if (fd < 0)
        return fail(error, secretError(2, QStringLiteral("%1 could not be written: %2").arg(path, systemError())));
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, static_cast<size_t>(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    // The order counts: fsync comes before the rename, so the final name is not given to content
    // that has yet to be flushed.
    const bool written = done == content.size() && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    // Taken now, as close may overwrite errno.
    const QString why = systemError();
    ::close(fd);
    if (!written || !renameDurably(temporary, target)) {
        // After a full write only the rename can have failed, and errno is its own; otherwise the
        // text taken earlier applies.
        const QString reason = written ? systemError() : why;
        ::unlink(temporary.constData());
        return fail(error, secretError(2, QStringLiteral("%1 could not be written: %2").arg(path, reason)));
    }
    return true;
}

// Runs a keychain job to its end on this thread.
void runJob(QKeychain::Job& job)
{
    // The callers keep their jobs on the stack, so a job must not delete itself when it finishes.
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    // User input waits until the job is done, but timers, sockets and other events are still
    // handled meanwhile.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

std::unique_ptr<SecretStore> SecretStore::makeSystemStore(const QString& service, const QString& fallbackFile,
                                                          const QString& passPhrase)
{
    if (KeychainSecretStore::isSecretServiceAvailable())
        return std::make_unique<KeychainSecretStore>(service);
    qCInfo(lcPlatform).noquote() << "No Secret Service on the session bus: secrets are kept in" << fallbackFile;
    return std::make_unique<FileSecretStore>(fallbackFile, passPhrase);
}

// ---------------------------------------------------------------- memory

Expected<std::optional<QString>> MemorySecretStore::read(const QString& name)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_secrets.constFind(name);
    // A stored empty string comes back as a value, distinct from a name that is absent.
    return it == m_secrets.constEnd() ? std::optional<QString>() : std::optional<QString>(*it);
}

bool MemorySecretStore::write(const QString& name, const QString& secret, ZNError*)
{
    std::lock_guard lock(m_mutex);
    m_secrets.insert(name, secret);
    return true;
}

bool MemorySecretStore::remove(const QString& name, ZNError*)
{
    std::lock_guard lock(m_mutex);
    m_secrets.remove(name);
    return true;
}

// ---------------------------------------------------------------- file

FileSecretStore::FileSecretStore(QString path, QString passPhrase)
    : m_path(std::move(path)), m_passPhrase(std::move(passPhrase))
{
}

Expected<QMap<QString, QString>> FileSecretStore::load() const
{
    // exists() follows links, so a link to nothing also looks absent; the second test sends it on
    // to fail as unreadable instead of passing for an empty store.
    if (!QFileInfo::exists(m_path) && !QFileInfo(m_path).isSymLink())
        return QMap<QString, QString>();
    const Expected<QByteArray> bytes = readRegularFile(m_path, kMaximumSecretsFileBytes);
    // The message is kept, but the error moves to this store's domain and code.
    if (!bytes)
        return unexpected(secretError(1, bytes.error().message));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return unexpected(secretError(1, QStringLiteral("%1 is not a secrets file").arg(m_path)));
    QMap<QString, QString> sealed;
    const QJsonObject object = document.object();
    // Values that are not strings are passed over, so the next save writes the file without them.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isString())
            sealed.insert(it.key(), it.value().toString());
    return sealed;
}

bool FileSecretStore::save(const QMap<QString, QString>& sealed, ZNError* error) const
{
    // No secrets means no file, which load() reads back as an empty map.
    if (sealed.isEmpty()) {
        if (QFile::exists(m_path) && !QFile::remove(m_path))
            return fail(error, secretError(2, QStringLiteral("%1 could not be removed").arg(m_path)));
        return true;
    }
    QJsonObject object;
    for (auto it = sealed.begin(); it != sealed.end(); ++it)
        object.insert(it.key(), it.value());
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return fail(error, secretError(2, QStringLiteral("The folder of %1 could not be made").arg(m_path)));
    return writePrivateFile(m_path, QJsonDocument(object).toJson(QJsonDocument::Indented), error);
}

Expected<std::optional<QString>> FileSecretStore::read(const QString& name)
{
    std::lock_guard lock(m_mutex);
    const Expected<QMap<QString, QString>> sealed = load();
    if (!sealed)
        return unexpected(sealed.error());
    const auto it = sealed->constFind(name);
    if (it == sealed->constEnd())
        return std::optional<QString>();
    // Only the entry asked for is opened, so one that does not open leaves the others readable.
    const Expected<QString> secret = Aes256::decryptString(*it, m_passPhrase);
    if (!secret)
        return unexpected(secretError(1, QStringLiteral("The secret %1 in %2 does not open").arg(name, m_path)));
    return std::optional<QString>(*secret);
}

bool FileSecretStore::write(const QString& name, const QString& secret, ZNError* error)
{
    // Held from load to save: were it dropped between, two writers could load the same map and the
    // later save would lose the other's entry.
    std::lock_guard lock(m_mutex);
    Expected<QMap<QString, QString>> sealed = load();
    if (!sealed)
        return fail(error, sealed.error()); // never replace secrets that could not be read
    // Sealed before the map changes, so a failure here leaves the file as it was.
    const Expected<QString> text = Aes256::encryptString(secret, m_passPhrase);
    if (!text)
        return fail(error, text.error());
    sealed->insert(name, *text);
    return save(*sealed, error);
}

bool FileSecretStore::remove(const QString& name, ZNError* error)
{
    std::lock_guard lock(m_mutex);
    Expected<QMap<QString, QString>> sealed = load();
    if (!sealed)
        return fail(error, sealed.error());
    // Nothing to take out, so the file is not rewritten.
    if (!sealed->contains(name))
        return true;
    sealed->remove(name);
    return save(*sealed, error);
}

// ---------------------------------------------------------------- Secret Service

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service))
{
}

bool KeychainSecretStore::isSecretServiceAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString name = QStringLiteral("org.freedesktop.secrets");
    if (bus.interface()->isServiceRegistered(name))
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    // The bus starts an activatable service on the first call to it, so it need not be running
    // yet.
    return activatable.isValid() && activatable.value().contains(name);
}

Expected<std::optional<QString>> KeychainSecretStore::read(const QString& name)
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(name);
    runJob(job);
    // Checked before the general error: a missing entry is an answer, not a failure.
    if (job.error() == QKeychain::EntryNotFound)
        return std::optional<QString>();
    if (job.error() != QKeychain::NoError)
        return unexpected(
            secretError(1, QStringLiteral("The Secret Service did not give %1: %2").arg(name, job.errorString())));
    return std::optional<QString>(job.textData());
}

bool KeychainSecretStore::write(const QString& name, const QString& secret, ZNError* error)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(name);
    job.setTextData(secret);
    runJob(job);
    if (job.error() != QKeychain::NoError)
        return fail(
            error,
            secretError(2, QStringLiteral("The Secret Service did not keep %1: %2").arg(name, job.errorString())));
    return true;
}

bool KeychainSecretStore::remove(const QString& name, ZNError* error)
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(name);
    runJob(job);
    // A missing entry already is the state asked for, so it counts as done.
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        return fail(
            error,
            secretError(2, QStringLiteral("The Secret Service did not remove %1: %2").arg(name, job.errorString())));
    return true;
}

} // namespace zn
