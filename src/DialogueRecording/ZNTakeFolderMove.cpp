#include "DialogueRecording/ZNTakeFolderMove.h"

#include "DialogueRecording/RecordingLog.h"
#include "DialogueRecording/ZNDialogueRecordingFilenameResolver.h"
#include "DialogueRecording/ZNTakeBookkeeping.h"
#include "Document/Document.h"
#include "Platform/AlertService.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zn {

namespace {

const QString kTable = QStringLiteral("recordings.json");
const QString kIncoming = QStringLiteral(".incoming-");

QString moveText(const char* text)
{
    return QCoreApplication::translate("ZNTakeFolderMove", text);
}

QStringList filesOf(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    names.removeAll(kTable);
    return names;
}

bool isEmptyFolder(const QString& path)
{
    return QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The entries of from's table that to's lacks are added to it.
bool mergeTables(const QString& from, const QString& to)
{
    ZNTakeBookkeeping source(from);
    source.load();
    if (source.table().isEmpty())
        return true;
    ZNTakeBookkeeping destination(to);
    destination.load();
    QVariantMap merged = destination.table();
    for (auto line = source.table().begin(); line != source.table().end(); ++line) {
        QVariantMap takes = merged.value(line.key()).toMap();
        const QVariantMap incoming = line.value().toMap();
        for (auto take = incoming.begin(); take != incoming.end(); ++take)
            if (!takes.contains(take.key()))
                takes.insert(take.key(), take.value());
        merged.insert(line.key(), takes);
    }
    destination.setTable(merged);
    return destination.save();
}

ZNError carryError(const QString& text)
{
    return ZNError(QStringLiteral("com.oltodigital.zarnel"), 99994, text);
}

} // namespace

bool ZNTakeFolderMove::carry(const QString& from, const QString& to, bool copy, ZNError* error)
{
    if (!QFileInfo(from).isDir() || QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath())
        return true;
    // A new folder takes the old one whole, in one step.
    if (!copy && (!QFileInfo::exists(to) || (QFileInfo(to).isDir() && isEmptyFolder(to)))) {
        QDir().mkpath(QFileInfo(to).absolutePath());
        QDir().rmdir(to);
        if (QDir().rename(from, to)) {
            qCInfo(lcRecording) << "Takes moved from" << from << "to" << to;
            return true;
        }
    }
    if (!QDir().mkpath(to))
        return fail(error, carryError(moveText("The recording folder %1 cannot be made.").arg(to)));
    const QStringList names = filesOf(from);
    QDir source(from);
    QDir destination(to);
    // Copies land under working names first, so that a failure leaves the destination as it was.
    QStringList landed;
    QStringList failed;
    for (const QString& name : names) {
        if (destination.exists(name))
            continue;
        if (!copy && QFile::rename(source.filePath(name), destination.filePath(name)))
            continue;
        const QString working = destination.filePath(kIncoming + name);
        QFile::remove(working);
        if (QFile::copy(source.filePath(name), working)) {
            landed << name;
        } else {
            failed << name;
            if (copy)
                break;
        }
    }
    if (copy && !failed.isEmpty()) {
        for (const QString& name : landed)
            QFile::remove(destination.filePath(kIncoming + name));
        return fail(error, carryError(moveText("The takes could not be copied to %1 (%2 failed); they stay in %3.")
                                          .arg(to, failed.join(QStringLiteral(", ")), from)));
    }
    for (const QString& name : landed) {
        if (destination.exists(name) ||
            !QFile::rename(destination.filePath(kIncoming + name), destination.filePath(name))) {
            QFile::remove(destination.filePath(kIncoming + name));
            failed << name;
        } else if (!copy) {
            QFile::remove(source.filePath(name));
        }
    }
    if (!mergeTables(from, to))
        return fail(error, carryError(moveText("The Keep choices could not be written to %1; they stay in %2.")
                                          .arg(to, source.filePath(kTable))));
    QStringList leftBehind = failed;
    for (const QString& name : names)
        if (!copy && source.exists(name) && !leftBehind.contains(name))
            leftBehind << name;
    if (!copy && leftBehind.isEmpty()) {
        source.remove(kTable);
        QDir().rmdir(from);
    }
    qCInfo(lcRecording) << "Takes" << (copy ? "copied" : "moved") << "from" << from << "to" << to << "left behind"
                        << leftBehind;
    if (!leftBehind.isEmpty())
        return fail(error, carryError(moveText("Some takes stay in %1: %2 already in %3 or could not be carried.")
                                          .arg(from, leftBehind.join(QStringLiteral(", ")), to)));
    return true;
}

bool ZNTakeFolderMove::follow(const ZNProjectFileMove& move, const UserDefaults& defaults, ZNError* error)
{
    using R = ZNDialogueRecordingFilenameResolver;
    const std::optional<QString> from =
        R::recordingFolderPath(ZNRecordingFolderOwner{move.fromName, move.fromPath, move.untitledKey}, defaults);
    const std::optional<QString> to =
        R::recordingFolderPath(ZNRecordingFolderOwner{move.toName, move.toPath, move.untitledKey}, defaults);
    if (!from || !to || !QFileInfo(*from).isDir())
        return true;
    const bool carried = carry(*from, *to, move.copy, error);
    // The untitled project's own folder above its Recordings goes with it.
    if (carried && !move.copy && move.fromPath.isEmpty() && QFileInfo(*from).fileName() == QLatin1String("Recordings"))
        QDir().rmdir(QFileInfo(*from).absolutePath());
    return carried;
}

QStringList ZNTakeFolderMove::adoptTakesOfLines(const QString& folder, const QSet<QString>& filmedLineUUIDs)
{
    QStringList adopted;
    const QDir own(folder);
    if (folder.isEmpty() || filmedLineUUIDs.isEmpty() || !own.exists())
        return adopted;
    const auto lineOf = [](const QString& name) { return name.section(QLatin1Char('_'), 0, 0); };
    for (const QString& name : own.entryList(QDir::Files))
        if (ZNTakeBookkeeping::isTakeName(name))
            return adopted;
    // Beside it: <root>/<project>/Recordings, or <root>/<project>.
    const bool nested = QFileInfo(folder).fileName() == QLatin1String("Recordings");
    const QDir root(nested ? QFileInfo(QFileInfo(folder).absolutePath()).absolutePath()
                           : QFileInfo(folder).absolutePath());
    const QString ownPath = QFileInfo(folder).canonicalFilePath();
    ZNTakeBookkeeping table(folder);
    table.load();
    QVariantMap merged = table.table();
    for (const QString& project : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString other = nested ? root.filePath(project + QStringLiteral("/Recordings")) : root.filePath(project);
        if (QFileInfo(other).canonicalFilePath() == ownPath || !QFileInfo(other).isDir())
            continue;
        ZNTakeBookkeeping theirs(other);
        bool loaded = false;
        for (const QString& name : QDir(other).entryList(QDir::Files)) {
            const QString line = lineOf(name);
            if (!ZNTakeBookkeeping::isTakeName(name) || !filmedLineUUIDs.contains(line) || own.exists(name))
                continue;
            // Under a working name first: a take is never seen half copied.
            const QString working = own.filePath(kIncoming + name);
            QFile::remove(working);
            if (!QFile::copy(QDir(other).filePath(name), working) || !QFile::rename(working, own.filePath(name))) {
                QFile::remove(working);
                qCWarning(lcRecording) << "The take" << QDir(other).filePath(name) << "could not be copied to"
                                       << folder;
                continue;
            }
            if (!loaded) {
                theirs.load();
                loaded = true;
            }
            QVariantMap takes = merged.value(line).toMap();
            if (const QVariant entry = theirs.table().value(line).toMap().value(name); entry.isValid())
                takes.insert(name, entry);
            merged.insert(line, takes);
            adopted << own.filePath(name);
        }
    }
    if (!adopted.isEmpty()) {
        qCInfo(lcRecording) << "Takes of this project found beside it were copied in:" << adopted;
        table.setTable(merged);
        table.save();
    }
    return adopted;
}

void ZNTakeFolderMove::registerFollower()
{
    providePart(kZNProjectFileMoveFollower, [](const ZNProjectFileMove& move) {
        ZNError error;
        if (follow(move, UserDefaults::standard(), &error))
            return;
        qCWarning(lcRecording) << error.message;
        AlertService::instance().ask({moveText("The takes did not all follow the project"),
                                      error.message,
                                      {moveText("OK")},
                                      AlertRequest::Style::Warning},
                                     nullptr, {});
    });
}

} // namespace zn
