/*
 * Keeps the open projects and carries out New, Open, Save, Close, import and reopen on them. New,
 * Open and the JSON import replace what is open: every project is closed first, with a question
 * where changes could be lost, and only then is the next one made. The steps are chained by
 * callbacks, most of them holding weak pointers because the controller or a project may go while a
 * question is on screen. m_busy counts such operations, and settle() announces that no project is
 * left only when none is under way and no reopen is waiting.
 */
#include "MainWindow/ZNDocumentController.h"

#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "Document/ZNDocumentStore.h"
#include "MainWindow/MainWindowLog.h"
#include "MainWindow/ZNShellNotifications.h"
#include "Platform/AlertService.h"
#include "Platform/AppPaths.h"
#include "Platform/DocumentLock.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace zn {

namespace {

const QString kRecentDocumentsKey = QStringLiteral("ZNRecentDocumentURLs");
// Path to the time it was opened, in UTC: a file's access time is not moved on every read.
const QString kRecentDocumentOpenedDatesKey = QStringLiteral("ZNRecentDocumentOpenedDates");

// Answers a reference to the pointer itself, so the constructor and destructor can set it through
// this function. The first controller made takes the place; a later one leaves it alone while it
// is occupied.
ZNDocumentController*& shared()
{
    static ZNDocumentController* controller = nullptr;
    return controller;
}

// An empty path matches nothing, not even another empty one. Two existing files are compared by
// canonical path, so a symbolic link equals its target; if either is missing, only the absolute
// paths as written are compared.
bool samePath(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QFileInfo fa(a);
    const QFileInfo fb(b);
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

// Identifiers that come from the cloud service go into a file name: letters, digits and hyphens
// only, so no server answer can choose a folder or a name of its own.
bool isSafeIdentifier(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9-]+$"));
    return pattern.match(text).hasMatch();
}

QStringList projectFilters()
{
    return {ZNDocumentController::tr("Zarnel Projects (*.znproj *.znprojb *.znprojx)"),
            ZNDocumentController::tr("Scripts (*.csv *.tsv *.tab *.txt *.xml)"),
            ZNDocumentController::tr("All Files (*)")};
}

} // namespace

void ZNDocumentController::call(const OpenHandler& handler, ZNControlledDocument* document, bool alreadyOpen,
                                const std::optional<ZNError>& error)
{
    if (handler)
        handler(document, alreadyOpen, error);
}

ZNDocumentController::ZNDocumentController(std::unique_ptr<ZNDocumentFactory> factory, UserDefaults& defaults,
                                           QObject* parent)
    : QObject(parent), m_factory(std::move(factory)), m_defaults(&defaults), m_sniffers(defaultFileSniffers())
{
    if (!shared()) {
        shared() = this;
        // Profiles, restores and the default profile reach the open project's settings.
        ZNPreferenceExportManager::sharedManager().setCurrentDocumentLocator([]() -> PreferenceProjectDocument* {
            // Looked up at each call instead of captured, so the locator answers null when no
            // controller is registered or no project is open.
            ZNControlledDocument* document = shared() ? shared()->currentDocument() : nullptr;
            return document ? document->preferenceProjectDocument() : nullptr;
        });
    }
    // The menus act on the project whose window is in front.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::focusWindowChanged, this, &ZNDocumentController::noteActiveWindow);
    m_reopenTimer.setSingleShot(false);
    connect(&m_reopenTimer, &QTimer::timeout, this, &ZNDocumentController::reopenTick);
    NotificationCenter& center = NotificationCenter::defaultCenter();
    m_observers.emplace_back(center.addObserver(
        QString::fromLatin1(kZNEnableNewFileOpenFileMenuNotification), nullptr, [this](const Notification& n) {
            setNewFileOpenFileMenuEnabled(true);
            for (const auto& entry : m_importedFiles) {
                // The sender tells whose import has ended, and its temporary file goes. The loop
                // must stop right after the removal, because removeImportedFileOf erases from the
                // list being walked.
                if (entry.first && n.sender == entry.first->notificationSender()) {
                    removeImportedFileOf(entry.first);
                    break;
                }
            }
        }));
    m_observers.emplace_back(center.addObserver(QString::fromLatin1(kZNDisableNewFileOpenFileMenuNotification), nullptr,
                                                [this](const Notification&) { setNewFileOpenFileMenuEnabled(false); }));
}

ZNDocumentController::~ZNDocumentController()
{
    // Imports that have not reported their end still have a file on disk, and with the controller
    // gone nobody would remove it.
    for (const auto& entry : m_importedFiles)
        QFile::remove(entry.second);
    if (shared() == this) {
        shared() = nullptr;
        ZNPreferenceExportManager::sharedManager().setCurrentDocumentLocator({});
    }
}

ZNDocumentController* ZNDocumentController::sharedDocumentController()
{
    return shared();
}

std::vector<ZNControlledDocument*> ZNDocumentController::documents() const
{
    std::vector<ZNControlledDocument*> out;
    for (const auto& d : m_documents)
        out.push_back(d.get());
    return out;
}

// The front project counts only while it is still in the list; otherwise the one added last is
// answered. The result is null exactly when nothing is open.
ZNControlledDocument* ZNDocumentController::currentDocument() const
{
    if (m_documents.empty())
        return nullptr;
    for (const auto& d : m_documents) {
        if (d.get() == m_frontDocument)
            return d.get();
    }
    return m_documents.back().get();
}

ZNControlledDocument* ZNDocumentController::documentOfWindow(QWidget* window) const
{
    // A sheet or a panel of the project's window counts as that window.
    for (QWidget* w = window ? window->window() : nullptr; w;
         w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        // Each round compares one window and then climbs to the window of its parent: a panel on a
        // sheet on the project's window is found in the third round.
        for (const auto& d : m_documents) {
            if (d->mainWindow() == w)
                return d.get();
        }
    }
    return nullptr;
}

// When the active window belongs to no project, or there is none, the last front project is kept,
// so the menus do not lose it while another window has the focus.
void ZNDocumentController::noteActiveWindow()
{
    if (ZNControlledDocument* document = documentOfWindow(QApplication::activeWindow()))
        m_frontDocument = document;
}

// A scheduled reopen counts as busy through its path alone, without raising m_busy.
bool ZNDocumentController::isBusy() const
{
    return m_busy > 0 || !m_reopenFilePath.isEmpty();
}

// --- recent projects

QStringList ZNDocumentController::recentDocumentURLs() const
{
    return m_defaults->stringListForKey(kRecentDocumentsKey);
}

QDateTime ZNDocumentController::recentDocumentOpenedDate(const QString& path) const
{
    const QVariantMap dates = m_defaults->dictionaryForKey(kRecentDocumentOpenedDatesKey);
    // A project without an entry gives an empty string and so an invalid date. The key is the
    // absolute path, as noteNewRecentDocumentURL writes it.
    return QDateTime::fromString(dates.value(QFileInfo(path).absoluteFilePath()).toString(), Qt::ISODateWithMs);
}

void ZNDocumentController::noteNewRecentDocumentURL(const QString& path)
{
    if (path.isEmpty())
        return;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList recent = recentDocumentURLs();
    // Earlier entries for the same file are dropped first, so noting B in the list A, B gives B, A
    // and not B, A, B.
    recent.erase(std::remove_if(recent.begin(), recent.end(), [&](const QString& p) { return samePath(p, absolute); }),
                 recent.end());
    recent.prepend(absolute);
    while (recent.size() > kMaximumRecentDocumentCount)
        recent.removeLast();
    m_defaults->setObject(kRecentDocumentsKey, recent);
    // The dates are rebuilt from the list, so a project that fell off its end loses its date too.
    // The new time is inserted after the loop, since the loop may have copied an older one for the
    // same path.
    const QVariantMap kept = m_defaults->dictionaryForKey(kRecentDocumentOpenedDatesKey);
    QVariantMap dates;
    for (const QString& p : recent)
        if (kept.contains(p))
            dates.insert(p, kept.value(p));
    dates.insert(absolute, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    m_defaults->setObject(kRecentDocumentOpenedDatesKey, dates);
    m_defaults->sync();
    emit recentDocumentsChanged();
}

void ZNDocumentController::clearRecentDocuments()
{
    m_defaults->removeObject(kRecentDocumentsKey);
    m_defaults->removeObject(kRecentDocumentOpenedDatesKey);
    m_defaults->sync();
    emit recentDocumentsChanged();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNClearRecentDocumentNotification), this);
}

void ZNDocumentController::postForceToCloseSheetNotificationToAll()
{
    for (const auto& d : m_documents)
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNSheetShouldForceToCloseNotification),
                                                 d->notificationSender());
}

void ZNDocumentController::setNewFileOpenFileMenuEnabled(bool enabled)
{
    if (m_newFileOpenFileMenuEnabled == enabled)
        return;
    m_newFileOpenFileMenuEnabled = enabled;
    emit newFileOpenFileMenuEnabledChanged(enabled);
}

bool ZNDocumentController::isCommandEnabled(Command command) const
{
    switch (command) {
    case Command::NewDocument:
    case Command::OpenDocument:
    case Command::OpenRecentDocument:
    case Command::ClearRecentDocuments:
        return m_newFileOpenFileMenuEnabled;
    case Command::CloudOpenViewAccountPage:
    case Command::CloudOpenTeamsPage:
    case Command::CloudOpenProjectsPage:
    case Command::ImportProjectFromCloud:
        return false; // nobody is logged in to the cloud service in this build
    }
    return false;
}

// --- documents

ZNControlledDocument* ZNDocumentController::addDocument(std::unique_ptr<ZNControlledDocument> document, bool display)
{
    ZNControlledDocument* raw = document.get();
    // The list owns the project before its windows are made, so currentDocument() and
    // documentOfWindow() already find it if they are asked during that step.
    m_documents.push_back(std::move(document));
    // Shown in front of the others; it stays the menus' project until another window comes forward.
    m_frontDocument = raw;
    raw->makeWindowControllers();
    // Placed before it is shown: a window manager places a window shown without a place of its
    // own where it sees fit, and one moved once it is up may be moved back.
    if (const std::optional<WindowPlace> place = std::exchange(m_nextWindowPlace, std::nullopt))
        if (QWidget* window = raw->mainWindow(); window && place->geometry.isValid()) {
            // The remembered place was taken out of m_nextWindowPlace above, so it serves one
            // project only, and is spent even when that project has no window.
            window->setGeometry(place->geometry);
            window->setWindowState(place->state);
        }
    if (display)
        raw->showWindows();
    emit documentAdded(raw);
    return raw;
}

// A project that is not in the list is ignored, so a second removal does nothing. Listeners of
// documentRemoved still get a live object, but one that the list no longer holds.
void ZNDocumentController::removeDocument(ZNControlledDocument* document)
{
    auto it = std::find_if(m_documents.begin(), m_documents.end(), [&](const auto& d) { return d.get() == document; });
    if (it == m_documents.end())
        return;
    // Taken out of the list before close() runs: whatever asks for the open projects during the
    // closing no longer gets this one.
    std::unique_ptr<ZNControlledDocument> owned = std::move(*it);
    m_documents.erase(it);
    owned->close();
    removeImportedFileOf(owned.get());
    emit documentRemoved(owned.get());
    // Queued work of the document may still refer to it during this turn.
    owned.release()->deleteLater();
    settle();
}

// Called wherever an operation may have ended with nothing open. Callers that raised m_busy must
// lower it first, or the signal is withheld.
void ZNDocumentController::settle()
{
    if (m_documents.empty() && !isBusy())
        emit noDocumentLeft();
}

// Wraps a handler so that an opening that yields no project settles afterwards. The handler hears
// the outcome first, and the guard is checked after it because the handler may have destroyed the
// controller.
ZNDocumentController::OpenHandler ZNDocumentController::settlingAfter(OpenHandler handler)
{
    QPointer<ZNDocumentController> guard(this);
    return [guard, handler = std::move(handler)](ZNControlledDocument* document, bool alreadyOpen,
                                                 const std::optional<ZNError>& error) {
        call(handler, document, alreadyOpen, error);
        if (guard && !document)
            guard->settle();
    };
}

void ZNDocumentController::openUntitledDocument()
{
    Expected<std::unique_ptr<ZNControlledDocument>> made =
        m_factory->makeUntitledDocument(QString::fromLatin1(kZNProjectTypeName));
    if (!made) {
        AlertService::instance().ask({tr("The new project could not be created."),
                                      made.error().message,
                                      {tr("Close")},
                                      AlertRequest::Style::Critical},
                                     nullptr, {});
        settle();
        return;
    }
    addDocument(std::move(made).value(), true);
}

// With nothing open the new project is made at once. Otherwise all projects are closed first, and
// the menu stays disabled until the new one is there or the user cancels.
void ZNDocumentController::newDocument()
{
    if (m_documents.empty()) {
        openUntitledDocument();
        return;
    }
    setNewFileOpenFileMenuEnabled(false);
    postForceToCloseSheetNotificationToAll();
    // Raised before the closing starts: removing the last project calls settle(), which would
    // otherwise announce that none is left just before the new one appears.
    ++m_busy;
    QPointer<ZNDocumentController> guard(this);
    closeAllDocumentsWithReview([this, guard](bool allClosed) {
        if (!guard)
            return;
        // The list decides here, not allClosed: as long as any project is still open, the command
        // ends and the menu comes back.
        if (!m_documents.empty()) {
            --m_busy;
            setNewFileOpenFileMenuEnabled(true);
            return;
        }
        qCInfo(lcMainWindow, "Did Close All? %d", int(allClosed));
        mainQueue().after(m_timing.openAfterCloseDelay, [this, guard] {
            if (!guard)
                return;
            // Lowered before the project is made, because openUntitledDocument settles when it
            // fails and that must not find the controller busy.
            --m_busy;
            openUntitledDocument();
            setNewFileOpenFileMenuEnabled(true);
        });
    });
}

void ZNDocumentController::beginOpenPanel(const QStringList& nameFilters, std::function<void(QStringList)> handler)
{
    setNewFileOpenFileMenuEnabled(false);
    OpenPanelRequest request;
    request.title = tr("Open");
    request.nameFilters = nameFilters;
    QPointer<ZNDocumentController> guard(this);
    FileDialogService::instance().open(request, nullptr, [guard, handler = std::move(handler)](QStringList paths) {
        // The handler runs while the menu is still disabled, and it runs even if the controller
        // has gone in the meantime. It must cope with an empty list, as openDocument does.
        if (handler)
            handler(paths);
        if (guard)
            guard->setNewFileOpenFileMenuEnabled(true);
    });
}

void ZNDocumentController::openDocument()
{
    QPointer<ZNDocumentController> guard(this);
    beginOpenPanel(projectFilters(), [guard](const QStringList& paths) {
        if (guard && !paths.isEmpty())
            guard->openDocumentWithContentsOfURL(paths.first(), true, {});
    });
}

// With no project open the file is opened directly. Otherwise the request is answered at once
// (same file, or a migration in progress), put to the user (file held elsewhere), or passed to
// closeAndOpen, which comes back here once the others are closed.
void ZNDocumentController::openDocumentWithContentsOfURL(const QString& path, bool display, OpenHandler handler)
{
    ZNControlledDocument* open = currentDocument();
    if (!open) {
        openOrMigrateDocumentWithContentsOfURL(path, display, handler);
        return;
    }
    if (samePath(open->filePath(), path)) {
        call(handler, open, true);
        return;
    }
    if (open->justMigratedfromZarnel1Project()) {
        // The handler gets no document but alreadyOpen set, which differs from a cancelled
        // opening, where both are absent.
        call(handler, nullptr, true);
        AlertService::instance().ask(
            {tr("Cannot open project"),
             tr("Cannot open project '%1' during migration process. Unfortunately, Your opening request has been "
                "cancelled. Please try again after finishing the migration process.")
                 .arg(QFileInfo(path).fileName()),
             {tr("Close")},
             AlertRequest::Style::Critical},
            nullptr, {});
        return;
    }
    // Held by another copy, it is asked about before the open project closes: a Cancel leaves
    // that project as it was.
    if (!m_reopening && routeForOpenedFile(path, m_sniffers) == ZNOpenRoad::NormalOpen) {
        if (const std::optional<DocumentLockHolder> holder = DocumentLock::holder(path)) {
            askOpenAnyway(path, *holder, [this, path, display, handler](bool anyway) {
                if (!anyway) {
                    call(handler, nullptr, false);
                    return;
                }
                // The user's consent has to outlast the closing of the open project, so it is kept
                // by absolute path. closeAndOpen clears it if that closing is cancelled.
                m_openAnyway = QFileInfo(path).absoluteFilePath();
                closeAndOpen(path, display, handler);
            });
            return;
        }
    }
    closeAndOpen(path, display, std::move(handler));
}

void ZNDocumentController::closeAndOpen(const QString& path, bool display, OpenHandler handler)
{
    postForceToCloseSheetNotificationToAll();
    // The request waits in a member and not in the callback, so that scheduleReopenDocumentAtPath
    // can drop it while the projects are being closed.
    m_pendingOpen = PendingOpen{path, display, std::move(handler)};
    ++m_busy;
    QPointer<ZNDocumentController> guard(this);
    closeAllDocumentsWithReview([this, guard](bool allClosed) {
        if (!guard)
            return;
        // A cancelled closing ends the request: the consent and the waiting request are cleared,
        // and the handler is told that nothing was opened.
        if (!allClosed) {
            --m_busy;
            m_openAnyway.clear();
            std::optional<PendingOpen> pending = std::exchange(m_pendingOpen, std::nullopt);
            if (pending)
                call(pending->handler, nullptr, false);
            return;
        }
        mainQueue().after(m_timing.openAfterCloseDelay, [this, guard] {
            if (!guard)
                return;
            --m_busy;
            if (!m_reopenFilePath.isEmpty())
                return; // a reopen owns this moment
            // The member is emptied before the opening starts, since that call may store a request
            // of its own.
            std::optional<PendingOpen> pending = std::exchange(m_pendingOpen, std::nullopt);
            // Normally nothing is open by now and the first branch opens the file. If a project
            // has appeared during the delay, all the checks run again for it.
            if (pending)
                openDocumentWithContentsOfURL(pending->path, pending->display, pending->handler);
        });
    });
}

// --- saving and closing

namespace {

// A cancelled panel is no failure to report.
bool isCancellation(const ZNError& error)
{
    return error.isNull() || error.code == 3072;
}

// What is still being typed (a line's text in its cell, a name) goes into the project before it
// is saved or its changes are reviewed: taking the focus away ends the edit. A field that stays
// on screen gets the focus back.
void endEditing(const ZNControlledDocument* document)
{
    QWidget* window = document->mainWindow();
    // Held weakly because ending the edit can delete the widget, as happens with the editor of a
    // table cell. The check for hasFocus leaves alone a window whose remembered focus widget does
    // not have the keyboard.
    QPointer<QWidget> focus = window ? window->focusWidget() : nullptr;
    if (!focus || !focus->hasFocus())
        return;
    focus->clearFocus();
    if (focus && focus->isVisible())
        focus->setFocus(Qt::OtherFocusReason);
}

} // namespace

void ZNDocumentController::saveDocument(ZNControlledDocument* document, std::function<void(bool)> done)
{
    save(document, false, std::move(done));
}

void ZNDocumentController::saveDocumentAs(ZNControlledDocument* document, std::function<void(bool)> done)
{
    save(document, true, std::move(done));
}

// Both save commands end here; as chooses the one that asks for a place. A null document reports
// false through done.
void ZNDocumentController::save(ZNControlledDocument* document, bool as, std::function<void(bool)> done)
{
    if (!document) {
        if (done)
            done(false);
        return;
    }
    endEditing(document);
    QPointer<ZNDocumentController> guard(this);
    QPointer<ZNControlledDocument> target(document);
    // The save may finish after the project or the controller has gone. The parts that need them
    // are then skipped, but done is still called.
    auto completion = [guard, target, done = std::move(done)](bool saved, const ZNError& error) {
        // The path is read after the save, so Save As records the place the user has just chosen.
        if (saved && guard && target)
            guard->noteNewRecentDocumentURL(target->filePath());
        if (!saved && !isCancellation(error)) {
            AlertService::instance().ask(
                {tr("The project could not be saved."), error.message, {tr("Close")}, AlertRequest::Style::Critical},
                target ? target->mainWindow() : nullptr, {});
        }
        if (done)
            done(saved);
    };
    if (as)
        document->saveDocumentAs(std::move(completion));
    else
        document->saveDocument(std::move(completion));
}

namespace {

// The order of the buttons is part of the contract: closeDocumentWithReview reads 0 as save, 1 as
// discard and everything else as cancel.
AlertRequest replacedFileCloseQuestion(const ZNControlledDocument& document)
{
    return {
        ZNDocumentController::tr("The file of the project “%1” no longer holds it. Do you want to save the project?")
            .arg(document.displayName()),
        ZNDocumentController::tr("“%1” was replaced by a file that is not a Zarnel project. If you don't save the "
                                 "project, it is lost.")
            .arg(QFileInfo(document.filePath()).fileName()),
        {ZNDocumentController::tr("Save As…"), ZNDocumentController::tr("Don't Save"),
         ZNDocumentController::tr("Cancel")},
        AlertRequest::Style::Warning};
}

} // namespace

// Reports true when the project is closed, or was null or already gone, and false when it stays
// open. A project with nothing to lose is closed without a question, and then done runs before
// this returns.
void ZNDocumentController::closeDocumentWithReview(ZNControlledDocument* document, std::function<void(bool)> done,
                                                   const QString& dontSaveMeans)
{
    auto finish = [done](bool closed) {
        if (done)
            done(closed);
    };
    if (!document) {
        finish(true);
        return;
    }
    endEditing(document);
    const QString path = document->filePath();
    const QString where = path.isEmpty() ? QString() : document->whereFileIs();
    // A project whose file is gone exists nowhere else: it is saved anew, where the user chooses.
    // So does one whose file now holds something that is no project, changed here or not.
    const bool replaced = document->fileHoldsNoProject();
    // For a project opened from /p/a.znproj, an empty answer from whereFileIs means gone, and
    // /p/b.znproj means moved. A project never saved has an empty path and is neither, unless its
    // file is reported as holding no project.
    const bool gone = replaced || (!path.isEmpty() && where.isEmpty());
    // One whose file was moved or renamed is there still: only its changes can be lost.
    const bool moved =
        !gone && !path.isEmpty() && QFileInfo(where).absoluteFilePath() != QFileInfo(path).absoluteFilePath();
    // A moved project may count as edited merely because its path no longer fits. Without changes
    // of its own it is closed unasked, as its file still exists in the new place.
    if (!document->isDocumentEdited() || (moved && !document->hasOwnChanges())) {
        removeDocument(document);
        finish(true);
        return;
    }
    // The caller's wording of what not saving means appears in the plain and the moved question.
    // The questions for a gone or replaced file bring their own text.
    const QString dontSave =
        dontSaveMeans.isEmpty() ? tr("Your changes will be lost if you don't save them.") : dontSaveMeans;
    AlertRequest request{tr("Do you want to save the changes made to the project “%1”?").arg(document->displayName()),
                         dontSave,
                         {tr("Save"), tr("Don't Save"), tr("Cancel")},
                         AlertRequest::Style::Warning};
    // Tested before gone, because a replaced file sets gone as well and would get the wrong
    // question.
    if (replaced) {
        request = replacedFileCloseQuestion(*document);
    } else if (gone) {
        request = {tr("The file of the project “%1” no longer exists. Do you want to save the project?")
                       .arg(document->displayName()),
                   tr("It was moved or deleted since it was opened or last saved here. If you don't save it, the "
                      "project is lost."),
                   {tr("Save As…"), tr("Don't Save"), tr("Cancel")},
                   AlertRequest::Style::Warning};
    } else if (moved) {
        const QFileInfo from(path), to(where);
        // From /p/a.znproj to /p/b.znproj reads as renamed. With a different folder it reads as
        // moved, with the full new path, even if the name changed too.
        const QString wentTo =
            from.absolutePath() == to.absolutePath()
                ? tr("Its file was renamed “%1” since it was opened or last saved here.").arg(to.fileName())
                : tr("Its file was moved to “%1” since it was opened or last saved here.")
                      .arg(QDir::toNativeSeparators(where));
        request.message =
            wentTo + QLatin1Char(' ') + tr("Save writes your changes there.") + QStringLiteral("\n\n") + dontSave;
    }
    QPointer<ZNDocumentController> guard(this);
    QPointer<ZNControlledDocument> target(document);
    // Moved, its Save writes where it is now.
    auto answered = [this, guard, target, finish, gone](AlertResponse r) {
        if (!guard || !target) {
            finish(true);
            return;
        }
        if (r.button == 0) {
            // Passing gone makes this a Save As, matching the caption of the first button in those
            // questions.
            save(target, gone, [this, guard, target, finish](bool saved) {
                // The project is removed only after a successful save. A failed save or a
                // cancelled panel leaves it open and reports false, which also stops a review of
                // several projects.
                if (saved && guard && target)
                    removeDocument(target);
                finish(saved);
            });
        } else if (r.button == 1) {
            removeDocument(target);
            finish(true);
        } else {
            finish(false);
        }
    };
    AlertService::instance().ask(request, document->mainWindow(), std::move(answered));
}

// Reviews one project at a time, calling itself from the answer, so two questions are never up
// together. A cancel ends the chain without undoing it: with A, B and C open, saving A and
// cancelling at B leaves A closed and B and C open.
void ZNDocumentController::reviewNext(std::vector<QPointer<ZNControlledDocument>> remaining,
                                      std::function<void(bool)> done, const QString& dontSaveMeans)
{
    // Projects that were closed in the meantime, while an earlier question was waiting, are
    // skipped.
    while (!remaining.empty() && !remaining.front())
        remaining.erase(remaining.begin());
    if (remaining.empty()) {
        if (done)
            done(true);
        return;
    }
    ZNControlledDocument* next = remaining.front();
    remaining.erase(remaining.begin());
    QPointer<ZNDocumentController> guard(this);
    closeDocumentWithReview(
        next,
        [this, guard, remaining = std::move(remaining), done, dontSaveMeans](bool closed) mutable {
            if (!guard)
                return;
            if (!closed) {
                if (done)
                    done(false);
                return;
            }
            reviewNext(std::move(remaining), std::move(done), dontSaveMeans);
        },
        dontSaveMeans);
}

// Works on a copy of the list, since each closing changes the real one; a project added later is
// not reviewed. If no question is needed, done runs before this returns, so callers must set their
// state, such as m_busy, beforehand.
void ZNDocumentController::closeAllDocumentsWithReview(std::function<void(bool)> done, const QString& dontSaveMeans)
{
    std::vector<QPointer<ZNControlledDocument>> all;
    for (const auto& d : m_documents)
        all.emplace_back(d.get());
    reviewNext(std::move(all), std::move(done), dontSaveMeans);
}

// Only closings asked for here emit documentClosedByUser, not those that make room for another
// project. The signal comes after documentRemoved, and a cancelled question emits nothing.
void ZNDocumentController::performClose(ZNControlledDocument* document)
{
    QPointer<ZNDocumentController> guard(this);
    closeDocumentWithReview(document, [guard](bool closed) {
        if (guard && closed)
            emit guard->documentClosedByUser();
    });
}

// --- project data, cloud projects, reopen

void ZNDocumentController::importProjectData()
{
    startImportProjectData(false);
}

void ZNDocumentController::importProjectDataFromOoona()
{
    startImportProjectData(true);
}

void ZNDocumentController::startImportProjectData(bool fromOoona)
{
    postForceToCloseSheetNotificationToAll();
    m_importFromOoona = fromOoona;
    // Held until the panel is answered, not just until the projects are closed.
    ++m_busy;
    QPointer<ZNDocumentController> guard(this);
    closeAllDocumentsWithReview([this, guard](bool allClosed) {
        if (!guard)
            return;
        if (!allClosed) {
            // No settle() is needed here, because the cancelled project is still open.
            --m_busy;
            return;
        }
        OpenPanelRequest request;
        request.title = tr("Import Project Data");
        request.nameFilters = {tr("Project data (*.json)")};
        // Still under way while the panel is up: no welcome window pops up behind it.
        FileDialogService::instance().open(request, nullptr, [this, guard](const QStringList& paths) {
            if (!guard)
                return;
            // Lowered before either settle() below, which would otherwise stay silent after a
            // cancelled panel or an import that made no project.
            --m_busy;
            if (paths.isEmpty()) {
                settle();
                return;
            }
            qCInfo(lcMainWindow, "Start import....");
            if (!makeProjectDataImportDocument(paths.first(), true, m_importFromOoona))
                settle();
        });
    });
}

// Turns a downloaded project into a JSON file and a new project that imports it. Everything that
// can fail is done before addDocument, so a refusal has no window to take back.
void ZNDocumentController::newDocumentFromDictionary(const QVariantMap& dictionary)
{
    // A refused download opens nothing: it says why instead of leaving an empty project behind.
    const auto refuse = [this](const QString& why) {
        qCWarning(lcMainWindow, "Refused the downloaded project: %s", qPrintable(why));
        AlertService::instance().ask(
            {tr("The project from the cloud could not be opened."), why, {tr("Close")}, AlertRequest::Style::Critical},
            nullptr, {});
        settle();
    };
    const QVariantMap project = dictionary.value(QStringLiteral("project")).toMap();
    const QJsonDocument json = QJsonDocument::fromVariant(dictionary);
    if (json.isNull()) {
        refuse(tr("The downloaded data could not be written as JSON."));
        return;
    }
    const QString cloudUuid = project.value(QStringLiteral("cloudUuid")).toString();
    const QString remoteVersion = project.value(QStringLiteral("remoteVersion")).toString();
    // Both values become part of the file name below, so they are checked before that name is
    // built.
    if (!isSafeIdentifier(cloudUuid) || !isSafeIdentifier(remoteVersion)) {
        refuse(tr("Its cloud identifier or version is not made of letters, digits and hyphens."));
        return;
    }
    Expected<std::unique_ptr<ZNControlledDocument>> made =
        m_factory->makeUntitledDocument(QString::fromLatin1(kZNBinaryProjectTypeName));
    if (!made) {
        refuse(made.error().message);
        return;
    }
    qCInfo(lcMainWindow, "%s", QJsonDocument::fromVariant(project).toJson(QJsonDocument::Compact).constData());
    // A file of our own (0600 in a folder only this user can enter), removed after the import.
    const QString folder = AppPaths::privateTemporary();
    // With the identifier ab12 and version 7 the name is ab12_7_, six characters chosen by Qt,
    // then .json, so two downloads of the same version do not collide.
    QTemporaryFile file(folder + QStringLiteral("/%1_%2_XXXXXX.json").arg(cloudUuid, remoteVersion));
    // The import reads the file after this function has returned, when an auto-removing file would
    // be deleted already. The entry in m_importedFiles takes over the removal.
    file.setAutoRemove(false);
    const QByteArray bytes = json.toJson(QJsonDocument::Indented);
    // The tests run in this order and stop at the first failure: without a private folder no file
    // is created at all. The flush brings out a full disk here, before a project exists.
    if (folder.isEmpty() || !file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        if (!file.fileName().isEmpty())
            file.remove();
        refuse(tr("The downloaded data could not be written to a temporary file: %1").arg(file.errorString()));
        return;
    }
    // The download has ended, and the import of what came down keeps New and Open disabled until
    // it ends: no other project is opened before the downloaded one has arrived.
    setNewFileOpenFileMenuEnabled(false);
    ZNControlledDocument* document = addDocument(std::move(made).value(), true);
    document->setSyncronising(true);
    document->setShouldStartImportProcessFromCloud(true);
    document->setInitialCloudProjectDictionary(project);
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString path = file.fileName();
    file.close();
    // Entered before the project is given the path, so the file can already be found and removed
    // when the import reports its end.
    m_importedFiles.emplace_back(document, path);
    document->setNeedsToImportExportedProject(true);
    document->setUrlToImport(path);
}

// Also sweeps out the files of projects that no longer exist, whose weak pointers have become
// null.
void ZNDocumentController::removeImportedFileOf(ZNControlledDocument* document)
{
    for (auto it = m_importedFiles.begin(); it != m_importedFiles.end();) {
        if (!it->first || it->first == document) {
            QFile::remove(it->second);
            it = m_importedFiles.erase(it);
        } else {
            ++it;
        }
    }
}

// Reloads a project from disk: the open ones are closed, and reopenTick opens the path once the
// list is empty. Setting m_reopenFilePath makes the controller busy at once, so the closing does
// not announce that no project is left.
void ZNDocumentController::scheduleReopenDocumentAtPath(const QString& path)
{
    for (const auto& d : m_documents)
        d->setIsPendingForceCloseDueToAutoSaveRefresh(true);
    m_reopenFilePath = path;
    // No other copy finds the project free while it is read again.
    m_reopenLock.reset();
    m_reopenLock.emplace(path);
    QPointer<ZNDocumentController> guard(this);
    // Put off to the next turn so that the caller has returned before its project is closed.
    mainQueue().nextTurn([this, guard] {
        if (!guard)
            return;
        // An opening that was still waiting gives way to the reopen.
        m_pendingOpen.reset();
        // The outcome is not awaited through a callback; the timer watches the list instead. An
        // interval of 0.25 seconds becomes 250 milliseconds.
        closeAllDocumentsWithReview({});
        m_reopenTimer.start(int(m_timing.reopenPollInterval * 1000));
    });
}

// Does nothing on each tick until the last project has gone, however long a question stays on
// screen.
void ZNDocumentController::reopenTick()
{
    if (m_reopenFilePath.isEmpty() || !m_documents.empty())
        return;
    // Cleared before the opening, because a path still set counts as busy and would keep settle()
    // silent if the opening fails.
    const QString path = std::exchange(m_reopenFilePath, QString());
    m_reopenTimer.stop();
    m_reopening = true;
    openDocumentWithContentsOfURL(path, true, {});
    m_reopening = false;
    // The lock is given up only after the open call has returned, so it covers the whole time from
    // the scheduling to that point.
    m_reopenLock.reset();
}

} // namespace zn
