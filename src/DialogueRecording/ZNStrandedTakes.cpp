/*
 * Remembers where untitled projects keep their takes, so that a later run can find those a crash
 * left. Each project has a mark file named by process and key, holding its folder's path. A later
 * run collects the marks of processes that are gone, removes them, recovers the takes in their
 * folders and tells the user where they are.
 */
#include "DialogueRecording/ZNStrandedTakes.h"

#include "DialogueRecording/RecordingLog.h"
#include "DialogueRecording/ZNPartialTakeRecovery.h"
#include "DialogueRecording/ZNTakeBookkeeping.h"
#include "Platform/AlertService.h"
#include "Platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace zn {

namespace {

QString strandedText(const char* text)
{
    return QCoreApplication::translate("ZNStrandedTakes", text);
}

bool processRuns(qint64 pid)
{
    // Signal 0 sends nothing and only asks whether the process exists; EPERM means it does but
    // belongs to another user. Zero and negative ids would address process groups, so they are
    // ruled out first.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

bool holdsTakes(const QString& folder)
{
    // Hidden files count because working names begin with a dot.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (ZNTakeBookkeeping::isTakeName(name) || !ZNPartialTakeRecovery::takeNameOf(name).isEmpty())
            return true;
    return false;
}

} // namespace

ZNStrandedTakes::ZNStrandedTakes(QString markFolder) : m_folder(std::move(markFolder))
{
}

ZNStrandedTakes& ZNStrandedTakes::standard()
{
    static ZNStrandedTakes marks(QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("Untitled Takes")));
    return marks;
}

QString ZNStrandedTakes::markPath(const QString& untitledKey, qint64 pid) const
{
    // Process 412 with the key "a-b" gives "412-a-b"; takeStranded reads the id up to the first
    // dash, so the key may hold dashes.
    return QDir(m_folder).filePath(QStringLiteral("%1-%2").arg(pid).arg(untitledKey));
}

void ZNStrandedTakes::mark(const QString& untitledKey, const QString& folder)
{
    if (untitledKey.isEmpty() || !QDir().mkpath(m_folder))
        return;
    // Marking the same key again replaces the folder noted before.
    QFile file(markPath(untitledKey, QCoreApplication::applicationPid()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(folder.toUtf8()) < 0)
        qCWarning(lcRecording) << "The untitled project's takes could not be marked in" << m_folder;
}

void ZNStrandedTakes::unmark(const QString& untitledKey)
{
    if (!untitledKey.isEmpty())
        QFile::remove(markPath(untitledKey, QCoreApplication::applicationPid()));
}

QStringList ZNStrandedTakes::takeStranded()
{
    QStringList folders;
    const QDir dir(m_folder);
    // Oldest marks first. The list is complete before the loop starts, so removing marks inside it
    // does not disturb the walk.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Time | QDir::Reversed)) {
        bool numbered = false;
        const qint64 pid = name.section(QLatin1Char('-'), 0, 0).toLongLong(&numbered);
        // Names without a leading number are left alone, and so are the marks of this process and
        // of others still running, whose projects may be open.
        if (!numbered || pid == QCoreApplication::applicationPid() || processRuns(pid))
            continue;
        QFile file(dir.filePath(name));
        const QString folder = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        file.close();
        // Two marks can name one folder; it is listed once.
        if (!folder.isEmpty() && holdsTakes(folder) && !folders.contains(folder))
            folders << folder;
        // Removed even when the folder holds no takes, so a mark is acted on once.
        QFile::remove(dir.filePath(name));
    }
    return folders;
}

void ZNStrandedTakes::sayWhereStrandedTakesAre(ZNStrandedTakes& marks, std::function<void(const QString&)> reveal)
{
    const QStringList folders = marks.takeStranded();
    if (folders.isEmpty())
        return;
    // Recovery comes after takeStranded, which counts working files as takes, and before the
    // alert, so the folders shown already hold the recovered ones.
    for (const QString& folder : folders)
        ZNPartialTakeRecovery::recoverFolder(folder);
    AlertRequest request;
    request.title = folders.size() == 1 ? strandedText("An untitled project ended by a crash left takes")
                                        : strandedText("Untitled projects ended by a crash left takes");
    request.message = strandedText("They were never saved with a project. Their takes are in:\n%1")
                          .arg(QDir::toNativeSeparators(folders.join(QLatin1Char('\n'))));
    request.buttons = {strandedText("Show Folder"), strandedText("OK")};
    request.style = AlertRequest::Style::Warning;
    // The folders and the callback are captured by value, so the answer does not depend on this
    // call's locals. Button 0 is the first in the list above.
    AlertService::instance().ask(request, nullptr, [folders, reveal = std::move(reveal)](AlertResponse response) {
        if (response.button == 0 && reveal)
            for (const QString& folder : folders)
                reveal(folder);
    });
}

} // namespace zn
