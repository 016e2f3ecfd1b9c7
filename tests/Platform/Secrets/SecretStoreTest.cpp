/*
 * Checks secret stores that share one interface, kept in a sealed file, in memory or in the
 * desktop's Secret Service, and the choice between file and service. A read has two layers: an
 * Expected that fails when the store cannot be read, and inside it an optional that is empty when
 * the name is not stored. The file tests also look past the store at the mode, bytes and existence
 * of the file, and open it again with a second store object to show that the values come from
 * disk.
 */
#include "Platform/Secrets/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace zn;

namespace {

const QString kStorePhrase = QStringLiteral("a pass phrase of this installation");
const QString kKey = QStringLiteral("AIzaSy-very-secret-key-0001");

// Drops the file type bits and keeps the permissions with setuid, setgid and sticky, so the result
// compares directly with 0600. A missing file gives 0, which fails that comparison.
mode_t modeOf(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Nothing of the umask protects the file: it must be private by its own mode.
class OpenUmask {
public:
    // umask returns the mask it replaces. The mask belongs to the whole process, so the destructor
    // has to put it back for the tests that follow.
    OpenUmask() : m_old(::umask(0)) { }
    ~OpenUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

} // namespace

TEST(FileSecretStore, KeepsSecretsSealedInAFileOnlyItsOwnerCanRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("config/service-keys");
    OpenUmask open;
    {
        FileSecretStore store(path, kStorePhrase);
        EXPECT_FALSE(store.read("zn_veritone_api_key").value().has_value()) << "no file yet: nothing stored";
        ASSERT_TRUE(store.write("zn_veritone_api_key", kKey, nullptr));
        ASSERT_TRUE(store.write("zn_xl8_skroll_api_key", "second", nullptr));
    }
    EXPECT_EQ(modeOf(path), mode_t(0600));
    EXPECT_FALSE(contentOf(path).contains(kKey.toUtf8())) << "nothing in clear";
    // Hidden files are listed too, since a temporary left behind could have a name that starts
    // with a dot.
    EXPECT_TRUE(QDir(dir.filePath("config")).entryList(QDir::Files | QDir::Hidden).size() == 1) << "no temporary left";

    FileSecretStore again(path, kStorePhrase); // the next launch
    EXPECT_EQ(again.read("zn_veritone_api_key").value(), kKey);
    EXPECT_EQ(again.read("zn_xl8_skroll_api_key").value(), QString("second"));
    ASSERT_TRUE(again.remove("zn_xl8_skroll_api_key", nullptr));
    EXPECT_FALSE(again.read("zn_xl8_skroll_api_key").value().has_value());
    EXPECT_EQ(again.read("zn_veritone_api_key").value(), kKey);

    // A file left readable by others (made by hand, say) is replaced by a private one.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    ASSERT_TRUE(again.write("zn_veritone_api_key", "third", nullptr));
    EXPECT_EQ(modeOf(path), mode_t(0600));

    ASSERT_TRUE(again.remove("zn_veritone_api_key", nullptr));
    EXPECT_FALSE(QFile::exists(path)) << "no file is left for no secrets";
}

TEST(FileSecretStore, AFileItCannotReadIsReportedAndNeverOverwritten)
{
    QTemporaryDir dir;
    // The label doubles as the file name, which keeps the cases apart in one directory. The pass
    // phrase case stores the same name that is read below, so its failure cannot come from an
    // absent entry.
    const struct {
        const char* label;
        std::function<void(const QString&)> make;
    } cases[] = {
        {"not JSON",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("keys = none");
         }},
        {"a device", [](const QString& p) { ASSERT_TRUE(QFile::link("/dev/zero", p)); }},
        {"another pass phrase",
         [](const QString& p) { ASSERT_TRUE(FileSecretStore(p, "other").write("name", kKey, nullptr)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = dir.filePath(QString::fromLatin1(c.label));
        c.make(path);
        const bool device = QFileInfo(path).isSymLink();
        // /dev/zero has no end, so reading it whole would never return; the device case therefore
        // goes without the comparison of bytes before and after.
        const QByteArray before = device ? QByteArray() : contentOf(path);
        FileSecretStore store(path, kStorePhrase);
        // An unreadable file has to be an error and not an empty optional, or a caller could not
        // tell it from a store that lacks this name.
        const Expected<std::optional<QString>> read = store.read("name");
        ASSERT_FALSE(read.has_value());
        EXPECT_FALSE(read.error().message.isEmpty());
        if (QString::fromLatin1(c.label) != "another pass phrase") {
            ZNError error;
            EXPECT_FALSE(store.write("name", "new", &error));
            EXPECT_FALSE(error.message.isEmpty());
        }
        if (!device) {
            EXPECT_EQ(contentOf(path), before);
        }
    }
}

TEST(SecretStore, WithoutASessionBusTheSystemStoreIsTheUsersFile)
{
    // Nothing listens at this path, so no session bus can be reached. It has to be set before the
    // availability is asked for.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zarnel-test-bus");
    QTemporaryDir dir;
    EXPECT_FALSE(KeychainSecretStore::isSecretServiceAvailable());
    const std::unique_ptr<SecretStore> store =
        SecretStore::makeSystemStore("Zarnel", dir.filePath("keys"), kStorePhrase);
    // The factory returns a plain SecretStore pointer, so the cast is what shows which kind was
    // chosen.
    auto* file = dynamic_cast<FileSecretStore*>(store.get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->path(), dir.filePath("keys"));
}

TEST(MemorySecretStore, KeepsWhatItIsGiven)
{
    MemorySecretStore store;
    EXPECT_FALSE(store.read("a").value().has_value());
    ASSERT_TRUE(store.write("a", kKey, nullptr));
    EXPECT_EQ(store.read("a").value(), kKey);
    ASSERT_TRUE(store.remove("a", nullptr));
    // Removing a name that is already gone counts as success.
    ASSERT_TRUE(store.remove("a", nullptr));
    EXPECT_FALSE(store.read("a").value().has_value());
}

// Against a real Secret Service only where the run asks for it (ZN_TEST_SECRET_SERVICE), never on
// a user's own keyring by chance.
TEST(KeychainSecretStore, KeepsSecretsInTheSecretService)
{
    if (!qEnvironmentVariableIsSet("ZN_TEST_SECRET_SERVICE") || !KeychainSecretStore::isSecretServiceAvailable())
        GTEST_SKIP() << "no Secret Service for tests (set ZN_TEST_SECRET_SERVICE on a private session bus)";
    EXPECT_NE(
        dynamic_cast<KeychainSecretStore*>(SecretStore::makeSystemStore("ZarnelTest", "unused", kStorePhrase).get()),
        nullptr);
    KeychainSecretStore store(QStringLiteral("ZarnelTest"));
    // Clears what an interrupted earlier run may have left in the keyring, so the read below finds
    // nothing. This must succeed even when there is nothing to remove.
    ASSERT_TRUE(store.remove("zn_veritone_api_key", nullptr));
    EXPECT_FALSE(store.read("zn_veritone_api_key").value().has_value());
    ZNError error;
    ASSERT_TRUE(store.write("zn_veritone_api_key", kKey, &error)) << error.message.toStdString();
    // A separate object with the same name reads the value back, which shows it was not merely
    // held in memory by the first.
    EXPECT_EQ(KeychainSecretStore(QStringLiteral("ZarnelTest")).read("zn_veritone_api_key").value(), kKey);
    ASSERT_TRUE(store.remove("zn_veritone_api_key", nullptr));
    EXPECT_FALSE(store.read("zn_veritone_api_key").value().has_value());
}
