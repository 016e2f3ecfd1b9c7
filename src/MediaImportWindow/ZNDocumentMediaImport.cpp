/*
 * Takes one document through media import sessions and through the migration of a first-generation
 * project. The session starters share one controller, so each resets it through prepare before
 * using it. A migration runs as a task whose completion restores undo registration, posts change
 * notifications and, after a short delay, asks about the old project's movie; the answer leads
 * back into the session starters. Queued work that needs this object holds a weak reference to
 * m_alive and checks it first.
 */
#include "MediaImportWindow/ZNDocumentMediaImport.h"

#include "Document/Document.h"
#include "Document/DocumentLog.h"
#include "Document/ZN1MigrationTask.h"
#include "Document/ZNDocumentSheets.h"
#include "MediaImportWindow/ZNMediaImportController.h"
#include "Models/ZNProject.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"

#include <QFileInfo>

#include <QWidget>

namespace zn {

ZNDocumentMediaImport::ZNDocumentMediaImport(Document& document, std::function<void()> onMigrationMediaDone)
    : m_document(document), m_onMigrationMediaDone(std::move(onMigrationMediaDone))
{
}

// Defined here because destroying the unique_ptr needs the complete controller type, which the
// header only declares. m_alive, declared last, is destroyed first, so waiting callbacks are cut
// off before the controller goes.
ZNDocumentMediaImport::~ZNDocumentMediaImport() = default;

ZNMediaImportController& ZNDocumentMediaImport::mediaImportController()
{
    if (!m_controller)
        m_controller = std::make_unique<ZNMediaImportController>(&m_document);
    return *m_controller;
}

void ZNDocumentMediaImport::prepare(QWidget* sheetWindow, bool autoStart, std::any options)
{
    // The controller still holds what the last session set. Clearing the media file makes the next
    // import an addition instead of a replacement, and overwriting the auto-start settings keeps
    // an earlier automatic start out of a manual session.
    ZNMediaImportController& controller = mediaImportController();
    controller.setMediaFile(nullptr);
    controller.setWindowForSheet(sheetWindow);
    controller.setShouldAutoStartImportProcess(autoStart);
    controller.setAutoStartOptions(std::move(options));
}

void ZNDocumentMediaImport::importMedia()
{
    prepare(m_document.windowForSheet(), false, {});
    m_controller->startImportSessionWithCompletionBlock(
        [done = m_onMigrationMediaDone](bool, ZNMediaImportController*) {
            if (done)
                done();
        });
}

void ZNDocumentMediaImport::showMediaImportSheetWithURL(const QString& path)
{
    prepare(m_document.windowForSheet(), false, {});
    // The empty completion displaces the one from an earlier session, so the end of this session
    // does not call m_onMigrationMediaDone.
    m_controller->showMediaImportSheetWithURL(path, {});
}

void ZNDocumentMediaImport::autoStartingMediaImportSheetWithArguments(const std::vector<std::any>& arguments)
{
    // The pointer form of any_cast gives null on a type mismatch instead of throwing, so an empty
    // list and a first item that is no QString are turned away alike.
    const QString* path = arguments.empty() ? nullptr : std::any_cast<QString>(&arguments.front());
    if (!path) {
        qCWarning(lcDocument) << "Too little arguments for autoStartingMediaImportSheetWithArguments:"
                              << arguments.size();
        return;
    }
    QWidget* sheetWindow = m_document.windowForSheet();
    std::any options;
    if (arguments.size() >= 2) {
        // any_cast matches the exact type, so a pointer stored as a QWidget subclass counts as
        // options. {path, task} keeps the document's window and passes the task on; {path, window,
        // set} uses both; a second item without a value clears the window.
        const std::any& second = arguments[1];
        if (const auto* window = std::any_cast<QWidget*>(&second)) {
            sheetWindow = *window;
        } else if (second.has_value()) {
            options = second;
        } else {
            sheetWindow = nullptr;
        }
    }
    if (arguments.size() >= 3 && arguments[2].has_value())
        options = arguments[2];
    prepare(sheetWindow, true, std::move(options));
    m_controller->showMediaImportSheetWithURL(*path, [done = m_onMigrationMediaDone](bool, ZNMediaImportController*) {
        if (done)
            done();
    });
}

void ZNDocumentMediaImport::startZarnel1ProjectMigration(const QString& source)
{
    ObjectContext* ownContext = m_document.managedObjectContext();
    UndoManager* undo = ownContext ? ownContext->undoManager() : nullptr;
    if (undo)
        undo->disableUndoRegistration();
    auto task = std::make_shared<ZN1MigrationTask>();
    task->setZnDocument(&m_document);
    task->setSourceURL(source);
    task->setPlayableCheck([](const QString& path) {
        const auto description = MediaAsset::describe(path);
        // all_of is true for an empty list, hence the separate test for tracks. One decodable and
        // one undecodable track make the file unplayable.
        return description && !description->tracks.empty() &&
               std::all_of(description->tracks.begin(), description->tracks.end(),
                           [](const auto& track) { return track->decodable; });
    });
    QPointer<Document> document = &m_document;
    // The task stores the completion block, so a strong pointer inside it would make the task own
    // itself.
    std::weak_ptr<ZN1MigrationTask> weakTask = task;
    std::weak_ptr<bool> alive = m_alive;
    task->setCompletionBlock([this, alive, document, weakTask, undo](bool success, const ZNError& error) {
        if (!document || alive.expired())
            return;
        // Registration comes back on every path, once, as after every other import.
        ObjectContext* context = document->managedObjectContext();
        if (!success) {
            qCWarning(lcDocument).noquote() << "Migration failed:" << error.message;
            // The manager was captured as a raw pointer, so it is used only if the context still
            // has the same one.
            if (undo && context && context->undoManager() == undo)
                undo->enableUndoRegistration();
            document->sheets().showAlertMessageInformativeMessage(QStringLiteral("Migration Error"), error.message);
            return;
        }
        if (ZNProject* project = document->project())
            project->rearrangeOrderValues();
        NotificationCenter& center = NotificationCenter::defaultCenter();
        for (const char* name :
             {"kZNProjectLanguageDidChangeNotificationName", "kZNDefaultLanguageDidChangeNotification",
              "kZNIndexOfDefaultLanguageMayChangeNotification", "kZNCharacterOrderChnageNotification"})
            center.post(QString::fromLatin1(name), document->notificationObject());
        // Flushed while registration is still off, so that changes left by the migration do not
        // land on the undo stack.
        if (context)
            context->processPendingChanges();
        if (undo && context && context->undoManager() == undo)
            undo->enableUndoRegistration();
        // The strong reference taken here travels through the delay, the question and the import
        // options, keeping the task alive on the way. If the task is already gone, the movie
        // counts as unavailable.
        std::shared_ptr<ZN1MigrationTask> finished = weakTask.lock();
        const bool available = finished && finished->migrator() && finished->migrator()->quicktimeVideoAvaliable();
        const QString movie =
            finished && finished->migrator() ? finished->migrator()->quicktimeVideoFilePath() : QString();
        mainQueue().after(0.3, [this, alive, available, movie, finished] {
            if (!alive.expired())
                askVideoMigration(available, movie, finished);
        });
    });
    task->start();
}

void ZNDocumentMediaImport::askVideoMigration(bool available, const QString& moviePath, const std::any& migration)
{
    AlertRequest request;
    request.title = QStringLiteral("QuickTime File Migration");
    const QString name = QFileInfo(moviePath).fileName();
    if (available) {
        request.message =
            QStringLiteral("You can import the QuickTime file \"%1\". Do you want to import and use it?").arg(name);
        request.buttons = {QStringLiteral("Use it"), QStringLiteral("Find other"), QStringLiteral("Ignore")};
    } else {
        request.message = QStringLiteral("The QuickTime file \"%1\" does not exist or cannot be used by the system. Do "
                                         "you want to find the media file by yourself?")
                              .arg(name);
        request.buttons = {QStringLiteral("Find"), QStringLiteral("Ignore")};
    }
    std::weak_ptr<bool> alive = m_alive;
    AlertService::instance().ask(request, m_document.windowForSheet(),
                                 [this, alive, available, moviePath, migration](AlertResponse response) {
                                     if (alive.expired())
                                         return;
                                     const int ignore = available ? 2 : 1;
                                     if (response.button == ignore) {
                                         if (m_onMigrationMediaDone)
                                             m_onMigrationMediaDone();
                                         return;
                                     }
                                     const bool useIt = available && response.button == 0;
                                     mainQueue().nextTurn([this, alive, useIt, moviePath, migration] {
                                         if (alive.expired())
                                             return;
                                         // The second item is a copy of the any, not an any inside
                                         // another. It holds the task pointer, so it is found to
                                         // be no window and becomes the auto-start options.
                                         if (useIt)
                                             autoStartingMediaImportSheetWithArguments({moviePath, migration});
                                         else
                                             importMedia();
                                     });
                                 });
}

} // namespace zn
