#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <clocale>

namespace zn::fuzz {

namespace {

QString scratchTemplate()
{
    // In memory where we can: rewriting a file millions of times on a disk makes the kernel
    // flush it each time (ext4 does on truncate and on rename over a file).
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    const QString base = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    return base + QStringLiteral("/zarnel-fuzz-XXXXXX");
}

QTemporaryDir& scratchFolder()
{
    static QTemporaryDir folder(scratchTemplate());
    if (!folder.isValid())
        violated("no scratch folder");
    return folder;
}

} // namespace

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ZN_TEST_MODE", "1");
    // Readers log what they refuse; millions of refusals would drown a fuzzer's own output.
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "*=false");
    QStandardPaths::setTestModeEnabled(true);
    static int argc = 1;
    static char name[] = "zarnel-fuzz";
    static char* argv[] = {name, nullptr};
    // Made before, and so destroyed after, the static objects the targets keep.
    static QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Zarnel"));
    QCoreApplication::setOrganizationName(QStringLiteral("oltodigital"));
    std::setlocale(LC_NUMERIC, "C");
}

QString scratchPath(const QString& name)
{
    return scratchFolder().filePath(name);
}

QString writeScratchFile(const QString& name, QByteArrayView bytes)
{
    const QString path = scratchPath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes.data(), bytes.size()) != bytes.size())
        violated("cannot write the scratch file");
    return path;
}

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace zn::fuzz

// LeakSanitizer asks for these when it is linked in (libFuzzer, ZN_SANITIZE). Qt keeps font
// engines and the fontconfig and FreeType caches per thread for the life of the process,
// where the leak checker cannot see that they are still held.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\nleak:libfreetype.so\n";
}
