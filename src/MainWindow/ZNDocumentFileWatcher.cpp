#include "MainWindow/ZNDocumentFileWatcher.h"

#include "MainWindow/MainWindowLog.h"
#include "MainWindow/ZNControlledDocument.h"
#include "MainWindow/ZNDocumentCommandSet.h"
#include "MainWindow/ZNDocumentController.h"
#include "Platform/AlertService.h"
#include "Platform/NotificationService.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include <utility>

namespace zn {

ZNDocumentFileWatcher::ZNDocumentFileWatcher(ZNControlledDocument& document, ZNDocumentController& controller,
                                             Probe probe, QObject* parent)
    : QObject(parent), m_document(&document), m_controller(&controller), m_probe(std::move(probe))
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(300);
    connect(&m_settle, &QTimer::timeout, this, &ZNDocumentFileWatcher::check);
    // Looked at a moment after the first event, however many follow.
    auto changed = [this](const QString&) {
        if (!m_settle.isActive())
            m_settle.start();
    };
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, changed);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, changed);
    // A first save or a Save As gives the project its file: the watch follows it there.
    connect(&document, &ZNControlledDocument::editedChanged, this, &ZNDocumentFileWatcher::arm);
    arm();
    // A file moved while the project opened sends no event to a watch made after: looked at now.
    if (!m_path.isEmpty() && !QFileInfo::exists(m_path))
        m_settle.start();
}

ZNDocumentFileWatcher::~ZNDocumentFileWatcher() = default;

void ZNDocumentFileWatcher::arm()
{
    const QString path = m_document ? m_document->filePath() : QString();
    if (path != m_path) {
        if (!m_watcher.files().isEmpty())
            m_watcher.removePaths(m_watcher.files());
        if (!m_watcher.directories().isEmpty())
            m_watcher.removePaths(m_watcher.directories());
        m_path = path;
        m_told = Told::Nothing;
    }
    if (m_path.isEmpty())
        return;
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!m_watcher.directories().contains(folder) && QFileInfo(folder).isDir())
        m_watcher.addPath(folder);
    // A file replaced by a rename is another file: the watch on the old one went with it.
    if (QFileInfo::exists(m_path)) {
        if (!m_watcher.files().contains(m_path))
            m_watcher.addPath(m_path);
    }
}

void ZNDocumentFileWatcher::check()
{
    if (!m_document || !m_controller)
        return;
    arm();
    if (m_path.isEmpty())
        return;
    // Looked at once the save, the question or the reload under way has ended.
    const bool busy = m_controller->isBusy() || (m_probe.busy && m_probe.busy());
    if (m_asking || busy) {
        // The holder's lock follows the file at once, question or not: a copy opening it meanwhile is
        // told of this one. Not during a save, which moves the file about itself.
        if (!busy && m_probe.locate)
            m_probe.locate();
        m_settle.start();
        return;
    }
    const QString where = m_probe.locate ? m_probe.locate() : QFileInfo::exists(m_path) ? m_path : QString();
    Told now = Told::Nothing;
    if (where != m_path)
        now = where.isEmpty() ? Told::Gone : Told::Moved;
    else if (m_probe.changedOnDisk && m_probe.changedOnDisk())
        now = !ObjectContext::sniffFormat(m_path)                        ? Told::NotAProject
              : m_probe.holdsOtherProject && m_probe.holdsOtherProject() ? Told::OtherProject
                                                                         : Told::Changed;
    const QString movedTo = now == Told::Moved ? where : QString();
    // The edited mark says whether the window differs from the file on disk.
    if (std::exchange(m_onDisk, now) != now)
        emit m_document->editedChanged();
    if (now == Told::Nothing) {
        m_told = Told::Nothing; // ours again: saved here, or the other version accepted
        return;
    }
    if (now == m_told && movedTo == m_toldMovedTo)
        return;
    // The other version is neither read nor asked about while the transport plays or a take is
    // recorded: that would stop them. Looked at again until they have ended.
    if ((now == Told::Changed || now == Told::OtherProject) && m_document->isReloadHeld()) {
        m_settle.start();
        return;
    }
    const bool aVersion = now == Told::Changed || now == Told::OtherProject || now == Told::NotAProject;
    // A save's question already asked about this version: told once is enough (unless the
    // answer could not be done then, and is asked for again).
    if (aVersion && !std::exchange(m_askAgain, false) && m_probe.versionTold && m_probe.versionTold()) {
        m_told = now;
        m_toldMovedTo.clear();
        return;
    }
    if (aVersion && m_probe.noteVersionTold)
        m_probe.noteVersionTold();
    tell(now, movedTo);
}

bool ZNDocumentFileWatcher::canRevert() const
{
    if (!m_document || m_document->isReloadHeld())
        return false;
    // As File ▸ Revert to Saved is.
    ZNDocumentCommandSet* commands = m_document->documentCommands();
    const QString action = QStringLiteral("revertDocumentToSaved:");
    return !commands || !commands->handles(action) || commands->validate(action).enabled;
}

void ZNDocumentFileWatcher::tell(Told what, const QString& movedTo)
{
    if (m_told == what && m_toldMovedTo == movedTo)
        return;
    m_told = what;
    m_toldMovedTo = movedTo;
    const QString name = QFileInfo(m_path).fileName();
    QWidget* window = m_document->mainWindow();
    AlertRequest request;
    request.style = AlertRequest::Style::Warning;
    switch (what) {
    case Told::Nothing:
        return;
    case Told::Gone:
        qCInfo(lcMainWindow) << "The project file" << m_path << "was moved or deleted";
        request.title = tr("“%1” was moved or deleted.").arg(name);
        request.message = tr("The project stays open here as it was. To keep it, save it, or choose File ▸ Save As… "
                             "to save it under a name and in a folder of your choice.");
        request.buttons = {tr("OK")};
        break;
    case Told::Moved: {
        qCInfo(lcMainWindow) << "The project file" << m_path << "was moved to" << movedTo;
        const QFileInfo to(movedTo);
        request.title = to.absolutePath() == QFileInfo(m_path).absolutePath()
                            ? tr("“%1” was renamed “%2”.").arg(name, to.fileName())
                            : tr("“%1” was moved to “%2”.").arg(name, QDir::toNativeSeparators(movedTo));
        // Only a copy that holds the project's lock takes it along: what another copy is told there.
        QString others;
        switch (m_document->fileLockRefusal()) {
        case DocumentLock::Refusal::None:
            others = tr("another copy of Zarnel that opens it there is told that it is open here.");
            break;
        case DocumentLock::Refusal::HeldByAnother:
            others = tr("another copy of Zarnel that opens it there is told of the copy that had it open before this "
                        "one, not of this one.");
            break;
        default:
            others = tr("another copy of Zarnel can open it there without being told that it is open here.");
            break;
        }
        request.message =
            tr("The project stays open here as it was, and %1 Save writes your changes there, as “%2” in “%3”.")
                .arg(others, to.fileName(), QDir::toNativeSeparators(to.absolutePath()));
        request.buttons = {tr("OK")};
        break;
    }
    case Told::NotAProject:
        qCInfo(lcMainWindow) << "The project file" << m_path << "was replaced by a file that is no project";
        request.title = tr("“%1” was replaced by a file that is not a Zarnel project.").arg(name);
        request.message = tr("The project stays open here as it was. Choose File ▸ Save As… to keep it in another "
                             "file; saving it in place replaces the file that is there now.");
        request.buttons = {tr("OK")};
        break;
    case Told::OtherProject:
        qCInfo(lcMainWindow) << "The project file" << m_path << "now holds another project";
        if (m_document->hasOwnChanges()) {
            request.title = tr("“%1” now holds a different project.").arg(name);
            request.message = tr("Another copy of Zarnel or another application put another project in its place. "
                                 "Your project stays open here with its changes, which are not saved.\n\nSave As… "
                                 "keeps it in a file of its own. Save asks you first whether to replace the project "
                                 "that is there now.");
            request.buttons = {tr("OK"), tr("Save As…")};
            request.escapeButton = 0;
            break;
        }
        [[fallthrough]];
    case Told::Changed:
        qCInfo(lcMainWindow) << "The project file" << m_path << "was saved by another program";
        if (!m_document->hasOwnChanges()) {
            // Nothing of ours to lose: the window shows the saved version, and then says so.
            const ObjectContext* before = m_document->managedObjectContext();
            const QString project = before ? before->storeUUID() : QString();
            m_controller->reloadDocumentFromDisk(m_document, [name, project](ZNControlledDocument* reloaded) {
                // Another project saved under its name is not a version of the one shown before.
                const ObjectContext* now = reloaded->managedObjectContext();
                const UserNotification notice =
                    !project.isEmpty() && now && now->storeUUID().compare(project, Qt::CaseInsensitive) != 0
                        ? UserNotification{tr("“%1” now holds a different project.").arg(name),
                                           tr("Another copy of Zarnel or another application put another project "
                                              "in its place. This window now shows that project.")}
                        : UserNotification{tr("“%1” was reloaded.").arg(name),
                                           tr("Another copy of Zarnel or another application saved it. This window "
                                              "now shows that version.")};
                QPointer<QWidget> shown = reloaded->mainWindow();
                NotificationService::instance().deliverOrElse(notice, [notice, shown] {
                    AlertService::instance().ask(
                        {notice.title, notice.message, {tr("OK")}, AlertRequest::Style::Informational}, shown, {});
                });
            });
            return;
        }
        request.title = tr("“%1” was changed by another copy of Zarnel or another application.").arg(name);
        request.message = tr("Your changes here are not saved. When you save, Zarnel asks you first whether to replace "
                             "that version with yours.\n\nRevert to Saved shows that version here instead; the changes "
                             "you made here are then lost.");
        request.buttons = {tr("Keep My Changes"), tr("Revert to Saved")};
        request.escapeButton = 0;
        request.buttonEnabled = [guard = QPointer<ZNDocumentFileWatcher>(this)](int button) {
            return button != 1 || (guard && guard->canRevert());
        };
        break;
    }
    m_asking = true;
    QPointer<ZNDocumentFileWatcher> guard(this);
    AlertService::instance().ask(request, window, [guard, what](AlertResponse answer) {
        if (!guard)
            return;
        guard->m_asking = false;
        if (what == Told::OtherProject && answer.button == 1 && guard->m_controller && guard->m_document) {
            guard->m_controller->saveDocumentAs(guard->m_document);
            return;
        }
        const bool revert = what == Told::Changed && answer.button == 1;
        if (revert && guard->canRevert() && guard->m_controller && guard->m_document) {
            guard->m_controller->reloadDocumentFromDisk(guard->m_document);
            return;
        }
        // A revert that could not be done now (the transport started meanwhile) is asked for
        // again once it can.
        if (revert) {
            guard->m_told = Told::Nothing;
            guard->m_askAgain = true;
        }
        guard->m_settle.start(); // what happened meanwhile
    });
}

} // namespace zn
