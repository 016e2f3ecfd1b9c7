#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <clocale>

namespace zn::fuzz {

namespace {

QTemporaryDir& scratchFolder()
{
    static QTemporaryDir folder;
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
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes.data(), bytes.size()) != bytes.size())
        violated("cannot write the scratch file");
    return path;
}

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace zn::fuzz
