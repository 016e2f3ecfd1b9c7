/*
 * Brings a project's takes along when its file is moved or copied, and finds them again when their
 * folder was renamed outside. registerFollower() installs a preparer, which has the takes copied
 * ahead where a rename will not do, and a follower, which runs follow() and through it carry().
 * For takes found elsewhere, adoptionFor() picks them, landAdoption() puts their staged copies in
 * place, and settle() decides which identity owns a folder. Files are matched by relative name and
 * those already at the destination are not overwritten; Keep choices are merged separately from
 * the files.
 */
#include "DialogueRecording/ZNTakeFolderMove.h"

#include "DialogueRecording/RecordingLog.h"
#include "DialogueRecording/ZNDialogueRecordingFilenameResolver.h"
#include "DialogueRecording/ZNLocalRecordingManager.h"
#include "DialogueRecording/ZNPassTakes.h"
#include "DialogueRecording/ZNTakeBookkeeping.h"
#include "DialogueRecording/ZNTakeFolderMoveTask.h"
#include "Document/Document.h"
#include "Platform/AlertService.h"
#include "Platform/RegularFile.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUuid>
#include <QWidget>

namespace zn {

namespace {

const QString kTable = QStringLiteral("recordings.json");
// The leading dot keeps a half-written file from passing ZNTakeBookkeeping::isTakeName().
const QString kIncoming = QStringLiteral(".incoming-");

QString moveText(const char* text)
{
    return QCoreApplication::translate("ZNTakeFolderMove", text);
}

bool isEmptyFolder(const QString& path)
{
    // Hidden entries count too, so a folder with nothing but a dot file in it is not taken for
    // empty and replaced.
    return QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Where a file carried into folder waits under a working name, beside the place it is going to.
QString incomingPath(const QDir& folder, const QString& name)
{
    // The prefix goes before the file name, not before the relative path, so a whole pass waits
    // inside the passes folder and its last rename stays within one directory.
    const QFileInfo target(folder.filePath(name));
    return target.dir().filePath(kIncoming + target.fileName());
}

bool makeFolderOf(const QString& path)
{
    // mkpath also succeeds when the folder is already there, so this can be called for each file.
    return QDir().mkpath(QFileInfo(path).absolutePath());
}

bool isPassFile(const QString& name)
{
    return name.startsWith(ZNPassTakes::kPassesFolder + QLatin1Char('/'));
}

// The entries of from's table that to's lacks are added to it.
bool mergeTables(const QString& from, const QString& to)
{
    // An empty source table ends the merge before the destination is loaded or written, so no
    // table is created for nothing.
    ZNTakeBookkeeping source(from);
    source.load();
    if (source.table().isEmpty())
        return true;
    ZNTakeBookkeeping destination(to);
    destination.load();
    QVariantMap merged = destination.table();
    for (auto line = source.table().begin(); line != source.table().end(); ++line) {
        // The folder's owner stays its own: a copy is claimed by the project that opens it.
        if (line.key() == QLatin1String(ZNTakeBookkeeping::kFolderIdentityKey))
            continue;
        QVariantMap takes = merged.value(line.key()).toMap();
        // The destination's entry wins. With a chosen at the destination, and a not chosen but b
        // chosen in the source, the result has both a and b chosen.
        const QVariantMap incoming = line.value().toMap();
        for (auto take = incoming.begin(); take != incoming.end(); ++take)
            if (!takes.contains(take.key()))
                takes.insert(take.key(), take.value());
        merged.insert(line.key(), takes);
    }
    destination.setTable(merged);
    return destination.save();
}

} // namespace

QStringList ZNTakeFolderMove::filesToCarry(const QString& folder)
{
    // The table is left out because mergeTables() combines it entry by entry, where carrying the
    // file would either lose the source's choices or replace the destination's. Whole passes are
    // added as relative paths, so callers can use one name under either folder. Other subfolders
    // are not listed.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    names.removeAll(kTable);
    const QDir passes(QDir(folder).filePath(ZNPassTakes::kPassesFolder));
    for (const QString& pass : passes.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        names << ZNPassTakes::kPassesFolder + QLatin1Char('/') + pass;
    return names;
}

ZNError ZNTakeFolderMove::carryError(const QString& text)
{
    return ZNError(QStringLiteral("com.oltodigital.zarnel"), 99994, text);
}

bool ZNTakeFolderMove::carry(const QString& from, const QString& to, bool copy, ZNError* error)
{
    // A missing source means there is nothing to carry and counts as success. The test for it
    // comes first because canonicalFilePath() is empty for a path that does not exist, and two
    // missing folders would compare equal.
    if (!QFileInfo(from).isDir() || QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath())
        return true;
    // A new folder takes the old one whole, in one step.
    if (!copy && (!QFileInfo::exists(to) || (QFileInfo(to).isDir() && isEmptyFolder(to)))) {
        // The rename needs the parent to exist and the target not to, so the parent is made and an
        // empty target removed. The table travels inside the folder, so no merge follows. If the
        // rename fails, the takes are carried one by one below.
        QDir().mkpath(QFileInfo(to).absolutePath());
        QDir().rmdir(to);
        if (QDir().rename(from, to)) {
            qCInfo(lcRecording) << "Takes moved from" << from << "to" << to;
            return true;
        }
    }
    if (!QDir().mkpath(to))
        return fail(error, carryError(moveText("The recording folder %1 cannot be made.").arg(to)));
    const QStringList names = filesToCarry(from);
    QDir source(from);
    QDir destination(to);
    // Copies land under working names first, so that a failure leaves the destination as it was.
    QStringList landed;
    QStringList failed;
    for (const QString& name : names) {
        // A name already taken is passed over without counting as failed; for a move it is found
        // again below, still in the source, and reported.
        if (destination.exists(name))
            continue;
        makeFolderOf(destination.filePath(name));
        // A move tries a plain rename first; only the names for which that fails go through a
        // working copy.
        if (!copy && QFile::rename(source.filePath(name), destination.filePath(name)))
            continue;
        const QString working = incomingPath(destination, name);
        // A working file left by an earlier attempt is cleared away before the new copy.
        QFile::remove(working);
        if (copyFileData(source.filePath(name), working, {}, nullptr)) {
            landed << name;
        } else {
            failed << name;
            // One failure undoes a whole copy, so going on would be wasted work. A move goes on
            // and carries as many takes as it can.
            if (copy)
                break;
        }
    }
    if (copy && !failed.isEmpty()) {
        for (const QString& name : landed)
            QFile::remove(incomingPath(destination, name));
        // rmdir removes only an empty folder, so passes that were there before stay.
        destination.rmdir(ZNPassTakes::kPassesFolder);
        return fail(error, carryError(moveText("The takes could not be copied to %1 (%2 failed); they stay in %3.")
                                          .arg(to, failed.join(QStringLiteral(", ")), from)));
    }
    for (const QString& name : landed) {
        // The name is tested again, since it may have been taken while the files were being
        // copied. The original is removed only after its copy has the final name, so a failure
        // here costs the working copy and not the take.
        if (destination.exists(name) || !QFile::rename(incomingPath(destination, name), destination.filePath(name))) {
            QFile::remove(incomingPath(destination, name));
            failed << name;
        } else if (!copy) {
            QFile::remove(source.filePath(name));
        }
    }
    // The choices are merged before the source table is removed below; on failure the function
    // returns with that table still in place.
    if (!mergeTables(from, to))
        return fail(error, carryError(moveText("The Keep choices could not be written to %1; they stay in %2.")
                                          .arg(to, source.filePath(kTable))));
    QStringList leftBehind = failed;
    // Adds the names passed over because the destination had them. Moving a, b and c, with b
    // already there and c failing, leaves c and b behind. A copy keeps its originals on purpose,
    // so there only failed names count.
    for (const QString& name : names)
        if (!copy && source.exists(name) && !leftBehind.contains(name))
            leftBehind << name;
    // The table and folder go only when every take has left. rmdir spares a folder that still
    // holds something else.
    if (!copy && leftBehind.isEmpty()) {
        source.remove(kTable);
        source.rmdir(ZNPassTakes::kPassesFolder);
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
    // Without a folder on either side, or with no takes folder on disk yet, there is nothing to
    // follow and the move counts as done.
    if (!from || !to || !QFileInfo(*from).isDir())
        return true;
    const bool carried = carry(*from, *to, move.copy, error);
    // The untitled project's own folder above its Recordings goes with it.
    if (carried && !move.copy && move.fromPath.isEmpty() && QFileInfo(*from).fileName() == QLatin1String("Recordings"))
        QDir().rmdir(QFileInfo(*from).absolutePath());
    return carried;
}

bool ZNTakeFolderMove::land(const QString& from, const QString& staging, const QString& to, ZNError* error)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    // A new folder takes the staged one whole.
    if (!QFileInfo::exists(to) || (QFileInfo(to).isDir() && isEmptyFolder(to)))
        QDir().rmdir(to);
    // If the staged folder cannot be renamed as a whole, for instance because the destination has
    // files, its files are moved in singly. Names already there keep their file, and the rest of
    // staging is dropped; the originals in from are not touched here.
    if (!QDir().rename(staging, to)) {
        QDir().mkpath(to);
        const QDir destination(to);
        for (const QString& name : filesToCarry(staging))
            if (!destination.exists(name) && makeFolderOf(destination.filePath(name)))
                QFile::rename(QDir(staging).filePath(name), destination.filePath(name));
        QDir(staging).removeRecursively();
    }
    qCInfo(lcRecording) << "Takes copied from" << from << "to" << to;
    // The choices are read from the original folder, since filesToCarry() does not list the table.
    if (!mergeTables(from, to))
        return fail(error, carryError(moveText("The Keep choices could not be written to %1; they stay in %2.")
                                          .arg(to, QDir(from).filePath(kTable))));
    return true;
}

void ZNTakeFolderMove::dropLanded(const QString& from, const QString& to)
{
    QDir source(from);
    const QDir destination(to);
    // An original is removed only if its name is present at the destination, so whatever did not
    // land keeps its original.
    for (const QString& name : filesToCarry(from))
        if (destination.exists(name))
            source.remove(name);
    // The folder is listed again after the removals. If anything is left, the table stays as well,
    // because it holds the choices of those takes.
    if (!filesToCarry(from).isEmpty())
        return;
    source.remove(kTable);
    source.rmdir(ZNPassTakes::kPassesFolder);
    QDir().rmdir(from);
    if (QFileInfo(from).fileName() == QLatin1String("Recordings"))
        QDir().rmdir(QFileInfo(from).absolutePath());
    qCInfo(lcRecording) << "Takes moved by copies from" << from << "to" << to;
}

bool ZNTakeFolderMove::renamesInto(const QString& from, const QString& to)
{
    // The destination may not exist yet, so the nearest existing folder above it stands for it: if
    // only /a exists of /a/b/Recordings, the file system of /a is compared. The loop also ends at
    // the root, where a path is its own parent.
    QFileInfo existing(to);
    while (!existing.exists() && !existing.isRoot() && existing.absolutePath() != existing.absoluteFilePath())
        existing = QFileInfo(existing.absolutePath());
    // Links are resolved first, so that the volumes compared are the ones the folders really lie
    // on.
    return QStorageInfo(QFileInfo(from).canonicalFilePath()).rootPath() ==
           QStorageInfo(existing.canonicalFilePath()).rootPath();
}

namespace {

// The folder of a project renamed outside the application lies beside its new one: under the
// same root as <name>, or as <name>/Recordings.
QStringList foldersBeside(const QString& folder)
{
    // For /R/Foo/Recordings the root is /R and a neighbour gives /R/Bar/Recordings; for /R/Foo it
    // gives /R/Bar. The folder itself is in the result and nested paths may not exist;
    // adoptionFor() sorts both out.
    const bool nested = QFileInfo(folder).fileName() == QLatin1String("Recordings");
    const QDir root(nested ? QFileInfo(QFileInfo(folder).absolutePath()).absolutePath()
                           : QFileInfo(folder).absolutePath());
    QStringList folders;
    for (const QString& project : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        folders << (nested ? root.filePath(project + QStringLiteral("/Recordings")) : root.filePath(project));
    return folders;
}

// Puts the adopted takes copied into staging into their folder with their Keep choices, added to
// table: renamed, so that a take is never seen half copied.
QStringList adoptTakes(const ZNTakeAdoption& adoption, const QString& staging, ZNTakeBookkeeping& table)
{
    QStringList adopted;
    const QDir own(adoption.folder);
    ZNTakeBookkeeping theirs(adoption.origin);
    theirs.load();
    QVariantMap merged = table.table();
    for (const QString& name : adoption.names) {
        // A take that cannot be placed gets no table entry and is left out of the result, while
        // the others go on.
        if (own.exists(name) || !makeFolderOf(own.filePath(name)) ||
            !QFile::rename(QDir(staging).filePath(name), own.filePath(name))) {
            qCWarning(lcRecording) << "The take" << name << "could not be put into" << adoption.folder;
            continue;
        }
        // A whole pass is kept beside the takes cut from it, which the table lists.
        if (isPassFile(name))
            continue;
        const QString line = name.section(QLatin1Char('_'), 0, 0);
        QVariantMap takes = merged.value(line).toMap();
        // A take without an entry in the origin gets none here either, which reads as not chosen.
        if (const QVariant entry = theirs.table().value(line).toMap().value(name); entry.isValid())
            takes.insert(name, entry);
        merged.insert(line, takes);
        adopted << own.filePath(name);
    }
    // Changes memory only; landAdoption() saves the table after this returns.
    table.setTable(merged);
    return adopted;
}

} // namespace

std::optional<ZNTakeAdoption> ZNTakeFolderMove::adoptionFor(const QString& folder, const ZNTakeFolderClaim& claim,
                                                            const QSet<QString>& filmedLineUUIDs)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return std::nullopt;
    ZNTakeBookkeeping table(folder);
    table.load();
    // Takes are sought elsewhere only for a folder that has neither an owner nor takes, so takes
    // already in use are not mixed with found ones.
    if (!table.folderIdentity().isEmpty() || table.holdsTakes())
        return std::nullopt;
    QStringList origins;
    // The last known folder goes first and so is preferred to the neighbours, which follow in name
    // order.
    if (!claim.folder.isEmpty())
        origins << claim.folder;
    origins << foldersBeside(folder);
    const QString ownPath = QFileInfo(folder).canonicalFilePath();
    const QDir own(folder);
    for (const QString& origin : origins) {
        if (!QFileInfo(origin).isDir() || QFileInfo(origin).canonicalFilePath() == ownPath)
            continue;
        ZNTakeBookkeeping theirs(origin);
        theirs.load();
        // The folder the project was last in is its own though unclaimed: a folder is claimed
        // when it is read with takes in it, and takes recorded since then are this project's.
        const bool lastOwn = origin == claim.folder && theirs.folderIdentity().isEmpty();
        // The empty test is needed: a project without an identity would otherwise match every
        // unclaimed folder, as two empty strings are equal.
        const bool sameOwner = !claim.identity.isEmpty() && theirs.folderIdentity() == claim.identity;
        if (!sameOwner && !lastOwn)
            continue;
        ZNTakeAdoption adoption{origin, folder, {}};
        // Being the right folder is not enough: a take is offered only if its line is among those
        // of the project, and only if the name is still free here.
        for (const QString& name : QDir(origin).entryList(QDir::Files, QDir::Name))
            if (ZNTakeBookkeeping::isTakeName(name) && filmedLineUUIDs.contains(name.section(QLatin1Char('_'), 0, 0)) &&
                !own.exists(name))
                adoption.names << name;
        // The whole passes of its lines come with their takes, named as the take of their first line.
        const QDir passes(QDir(origin).filePath(ZNPassTakes::kPassesFolder));
        for (const QString& pass : passes.entryList(QDir::Files, QDir::Name)) {
            const QString name = ZNPassTakes::kPassesFolder + QLatin1Char('/') + pass;
            if (filmedLineUUIDs.contains(pass.section(QLatin1Char('_'), 0, 0)) && !own.exists(name))
                adoption.names << name;
        }
        // The first folder that belongs to the project decides. If it has nothing to offer, later
        // ones are not searched.
        if (adoption.names.isEmpty())
            return std::nullopt;
        return adoption;
    }
    return std::nullopt;
}

QStringList ZNTakeFolderMove::landAdoption(const ZNTakeAdoption& adoption, const QString& staging)
{
    ZNTakeBookkeeping table(adoption.folder);
    table.load();
    const QStringList adopted = adoptTakes(adoption, staging, table);
    // The files are already in place by now, so a table that cannot be written is logged and the
    // takes are still returned as adopted.
    if (!table.save())
        qCWarning(lcRecording) << "The Keep choices of the takes copied into" << adoption.folder
                               << "could not be written";
    // Copies that could not be placed go with the staging folder; nothing here removes their
    // originals from the origin.
    QDir(staging).removeRecursively();
    qCInfo(lcRecording) << "Takes of this project found in" << adoption.origin << "were copied in:" << adopted;
    return adopted;
}

ZNTakeFolderClaim ZNTakeFolderMove::settle(const QString& folder, const ZNTakeFolderClaim& claim)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return claim;
    ZNTakeBookkeeping table(folder);
    table.load();
    const QString owner = table.folderIdentity();
    // With no identity in the claim, an owned folder lends its own and an unowned one leads to a
    // new uuid. With identity A the claim stays A, even if the folder belongs to B.
    ZNTakeFolderClaim settled{claim.identity, folder};
    // A project that never claimed a folder takes over the claim of the one it opens with.
    if (settled.identity.isEmpty())
        settled.identity = owner.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : owner;
    // An owner already written is not replaced, so a project that opens a folder of another leaves
    // its table as it is.
    if (!owner.isEmpty())
        return settled;
    // An empty folder stays unclaimed (and without a table) until it has takes of its own: the
    // takes of the project found elsewhere may still be copied in.
    if (!table.holdsTakes() && !QFileInfo::exists(QDir(folder).filePath(kTable)))
        return settled;
    table.setFolderIdentity(settled.identity);
    // A failed write is only logged. The folder then still has no owner on disk, so a later call
    // tries again.
    if (!table.save())
        qCWarning(lcRecording) << "The recording folder" << folder << "could not be claimed";
    return settled;
}

void ZNTakeFolderMove::sayTakesStayedBehind(const ZNError& error)
{
    qCWarning(lcRecording) << error.message;
    AlertService::instance().ask({moveText("The takes did not all follow the project"),
                                  error.message,
                                  {moveText("OK")},
                                  AlertRequest::Style::Warning},
                                 nullptr, {});
}

void ZNTakeFolderMove::registerFollower()
{
    providePart(kZNProjectFileMoveFollower, [](const ZNProjectFileMove& move) {
        ZNError error;
        if (!follow(move, UserDefaults::standard(), &error))
            sayTakesStayedBehind(error);
    });
    // Each path through the preparer ends in done: at once when no copying is needed, otherwise
    // from the task's completion block.
    providePart(kZNProjectFileMovePreparer, [](Document& document, const ZNProjectFileMove& move,
                                               ZNDocumentStore::FileMovePrepared done) {
        using R = ZNDialogueRecordingFilenameResolver;
        const UserDefaults& defaults = UserDefaults::standard();
        const std::optional<QString> from =
            R::recordingFolderPath(ZNRecordingFolderOwner{move.fromName, move.fromPath, move.untitledKey}, defaults);
        const std::optional<QString> to =
            R::recordingFolderPath(ZNRecordingFolderOwner{move.toName, move.toPath, move.untitledKey}, defaults);
        // A move within one file system is a rename the follower does at once; to another, the
        // takes are copied first, and the originals go once the project is written.
        if (!from || !to || !QFileInfo(*from).isDir() ||
            QFileInfo(*from).canonicalFilePath() == QFileInfo(*to).canonicalFilePath() ||
            (!move.copy && renamesInto(*from, *to))) {
            // Succeeds without a preparation, which leaves the takes, if there are any to carry,
            // to the follower.
            done(true, nullptr, {});
            return;
        }
        auto task = std::make_shared<ZNTakeFolderMoveTask>(&document, *from, *to);
        task->setWindowForSheet(ZNLocalRecordingManager::takeCopySheetWindowOf(document.notificationObject()));
        // The block holds the task weakly, because a strong reference in a block handed to the
        // task could keep the task alive through itself. If the task is gone by then, done reports
        // failure with the error passed in.
        task->setCompletionBlock(
            [task = std::weak_ptr(task), done = std::move(done), moved = !move.copy](bool ok, const ZNError& error) {
                const auto self = task.lock();
                // The copies are fetched on every outcome but handed on only on success; otherwise
                // the unique_ptr destroys them when the block ends.
                std::unique_ptr<ZNDocumentStore::FileMovePreparation> copies = self ? self->takeCopies(moved) : nullptr;
                // A Cancel pressed while the sheet was up wins, however far the copy got.
                if (ok && self && !self->cancelled())
                    done(true, std::move(copies), {});
                else
                    done(false, nullptr,
                         self && self->cancelled()
                             ? ZNError(ZNDocumentStore::kCancelledCode, QStringLiteral("The save was cancelled."))
                             : error);
            });
        // Started last, once the sheet's window and the completion block are set.
        task->start();
    });
}

} // namespace zn
