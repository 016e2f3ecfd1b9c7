#include "Platform/Ui/FileManager.h"

#include "Platform/PlatformLog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

#include <utility>

namespace zn {

void revealInFileManager(const QString& path)
{
    const QFileInfo info(path);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"),
        info.isDir() ? QStringLiteral("ShowFolders") : QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return;
    const QString folder = info.isDir() ? path : info.absolutePath();
    // xdg-open's exit code tells whether anything took the folder; QDesktopServices only tells
    // whether xdg-open started, and without a desktop the click would otherwise do nothing at all.
    auto* opener = new QProcess;
    auto failed = [opener, folder] {
        opener->deleteLater();
        qCWarning(lcPlatform) << "No file manager could show" << folder;
        // Said once a run: a machine without a file manager stays without one, and a note after
        // every export would pile up. A note beside the window, not a sheet over it, that leaves
        // the keys with the window: the export or save it follows is done.
        static bool told = false;
        if (std::exchange(told, true))
            return;
        auto* box =
            new QMessageBox(QMessageBox::Information, QString(), QObject::tr("No file manager could show the folder"),
                            QMessageBox::Ok, QApplication::activeWindow());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setAttribute(Qt::WA_ShowWithoutActivating);
        box->setWindowModality(Qt::NonModal);
        box->setInformativeText(QDir::toNativeSeparators(folder));
        box->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->show();
    };
    QObject::connect(opener, &QProcess::errorOccurred, opener, [failed](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            failed();
    });
    QObject::connect(opener, &QProcess::finished, opener, [opener, failed](int code, QProcess::ExitStatus status) {
        if (code != 0 || status != QProcess::NormalExit)
            failed();
        else
            opener->deleteLater();
    });
    opener->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    opener->start(QStringLiteral("xdg-open"), {QUrl::fromLocalFile(folder).toString()});
}

} // namespace zn
