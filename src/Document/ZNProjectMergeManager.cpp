/*
 * Runs a merge as a chain of asynchronous steps: the comparison task, a question when no line is
 * shared, the options sheet when lines differ, and the merge task. The finished comparison is
 * carried from step to step in m_diffEvalTask; once it is cleared, the later steps return without
 * doing anything. Callbacks given to tasks, dialogs and the main queue test a weak copy of m_alive
 * before they touch the manager. The options controller outlives a cancelled or failed merge,
 * which keeps the user's choices, and is dropped after a successful one.
 */
#include "Document/ZNProjectMergeManager.h"

#include "Document/Document.h"
#include "Document/DocumentLog.h"
#include "Document/ZNDocumentSheets.h"
#include "Document/ZNProjectMergeDiffEvaluationTask.h"
#include "Document/ZNProjectMergeTask.h"
#include "Document/detail/DocumentSupport.h"
#include "Models/ZNLineNotifications.h"
#include "Models/ZNModelNotifications.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zn {

using detail::localized;

// --------------------------------------------------------------- options sheet

ZNProjectMergeOptionWindowController::ZNProjectMergeOptionWindowController(QObject* parent) : QObject(parent)
{
}

// The dialog's parent is the sheet owner and not this controller, so it has to be deleted here. If
// the owner has already destroyed it, the QPointer is null and the delete does nothing.
ZNProjectMergeOptionWindowController::~ZNProjectMergeOptionWindowController()
{
    delete m_window.data();
}

// The member holds the choice, so it can be set before any sheet exists; beginSheet() copies it
// into the box. With a box present, setChecked() fires toggled on a change, which writes the same
// value back.
void ZNProjectMergeOptionWindowController::setShouldAddLines(bool on)
{
    m_shouldAddLines = on;
    if (m_addBox)
        m_addBox->setChecked(on);
}

void ZNProjectMergeOptionWindowController::setShouldDeleteLines(bool on)
{
    m_shouldDeleteLines = on;
    if (m_deleteBox)
        m_deleteBox->setChecked(on);
}

void ZNProjectMergeOptionWindowController::beginSheet(QWidget* sheetOwner, std::function<void(int)> onEnd)
{
    m_onEnd = std::move(onEnd);
    // The dialog is built once for an owner and then reused. Another owner, or a dialog destroyed
    // along with its parent, leads to a new one. The connections are made only in this branch, so
    // showing the sheet again does not make the handlers run twice.
    if (!m_window || m_window->parentWidget() != sheetOwner) {
        delete m_window.data();
        m_window = new QDialog(sheetOwner);
        m_window->setObjectName(QStringLiteral("ZNProjectMergeOptionWindowController"));
        m_window->setWindowTitle(localized("Merge Project"));
        auto* layout = new QVBoxLayout(m_window);
        auto* message = new QLabel(localized("The merged file does not hold the same lines as this project. "
                                             "Choose what happens to the lines that differ."),
                                   m_window);
        message->setWordWrap(true);
        layout->addWidget(message);
        m_addBox = new QCheckBox(localized("Add the lines that are new in the merged file"), m_window);
        m_addBox->setObjectName(QStringLiteral("shouldAddLines"));
        m_deleteBox = new QCheckBox(localized("Delete the lines that the merged file does not have"), m_window);
        m_deleteBox->setObjectName(QStringLiteral("shouldDeleteLines"));
        layout->addWidget(m_addBox);
        layout->addWidget(m_deleteBox);
        auto* buttons = new QDialogButtonBox(m_window);
        QPushButton* merge = buttons->addButton(localized("Merge"), QDialogButtonBox::AcceptRole);
        merge->setObjectName(QStringLiteral("confirmMerge"));
        merge->setDefault(true);
        buttons->addButton(localized("Cancel"), QDialogButtonBox::RejectRole)
            ->setObjectName(QStringLiteral("cancelMerge"));
        layout->addWidget(buttons);
        connect(m_addBox, &QCheckBox::toggled, this, [this](bool on) { m_shouldAddLines = on; });
        connect(m_deleteBox, &QCheckBox::toggled, this, [this](bool on) { m_shouldDeleteLines = on; });
        connect(buttons, &QDialogButtonBox::accepted, this, &ZNProjectMergeOptionWindowController::confirmMerge);
        connect(buttons, &QDialogButtonBox::rejected, this, &ZNProjectMergeOptionWindowController::cancelMerge);
        // Escape and the window's close button cancel.
        connect(m_window, &QDialog::rejected, this, [this] { end(0); });
    }
    // A box can be ticked and disabled at once, because an earlier choice is kept even when it
    // does not apply this time. Callers therefore have to combine shouldAddLines() with
    // canAddLines(), and likewise for deleting, as doStartMergeProject() does.
    m_addBox->setChecked(m_shouldAddLines);
    m_deleteBox->setChecked(m_shouldDeleteLines);
    m_addBox->setEnabled(m_canAddLines);
    m_deleteBox->setEnabled(m_canDeleteLines);
    m_window->setWindowModality(sheetOwner ? Qt::WindowModal : Qt::ApplicationModal);
    // open() returns at once; the answer arrives later through onEnd.
    m_window->open();
}

void ZNProjectMergeOptionWindowController::confirmMerge()
{
    end(1);
}

void ZNProjectMergeOptionWindowController::cancelMerge()
{
    end(0);
}

// The callback is moved out of the member before anything else happens, so a second call, for
// instance a rejection after a button press, finds it empty and onEnd runs once. No member is used
// after the call, which lets onEnd store a new callback by showing the sheet again.
void ZNProjectMergeOptionWindowController::end(int returnCode)
{
    std::function<void(int)> onEnd = std::exchange(m_onEnd, {});
    if (m_window && m_window->isVisible())
        m_window->hide();
    if (onEnd)
        onEnd(returnCode);
}

// --------------------------------------------------------------- manager

namespace {

// A failure that carries no error shows no alert.
void presentMergeError(Document* document, const ZNError& error)
{
    if (document && !error.isNull())
        document->sheets().showAlertMessageInformativeMessage(error.message, QString());
}

} // namespace

ZNProjectMergeManager::ZNProjectMergeManager(Document* document) : m_document(document)
{
}

ZNProjectMergeManager::~ZNProjectMergeManager() = default;

void ZNProjectMergeManager::mergeSubProject()
{
    chooseFileAndMerge(false);
}

void ZNProjectMergeManager::mergeOoonaProject()
{
    chooseFileAndMerge(true);
}

void ZNProjectMergeManager::chooseFileAndMerge(bool ooona)
{
    if (!m_document)
        return;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification),
                                             m_document->notificationObject());
    OpenPanelRequest request;
    request.title = localized("Merge Project");
    request.nameFilters = {localized("Project data (*.json)")};
    // The panel may answer after the manager is gone. The lambda holds the flag weakly, since a
    // strong copy would keep it alive and make the test useless.
    std::weak_ptr<bool> alive = m_alive;
    FileDialogService::instance().open(request, m_document->windowForSheet(), [this, alive, ooona](QStringList paths) {
        // Closing the panel without a choice does not call the end handler, because no merge has
        // begun yet.
        if (alive.expired() || paths.isEmpty())
            return;
        if (ooona)
            startMergeOoonaProject(paths.front());
        else
            startMergeProjectFrom(paths.front());
    });
}

// Overwrites whatever the two setters chose. Calling startMergeProjectWith() directly keeps their
// values, which are handed to the merge task in doStartMergeProject().
void ZNProjectMergeManager::startMergeProjectFrom(const QString& path)
{
    m_autoRemoveUnusedCharacters = false;
    m_autoGenerateMissingCharacters = false;
    startMergeProjectWith(path);
}

void ZNProjectMergeManager::startMergeOoonaProject(const QString& path)
{
    m_autoRemoveUnusedCharacters = true;
    m_autoGenerateMissingCharacters = true;
    startMergeProjectWith(path);
}

void ZNProjectMergeManager::startMergeProjectWith(const QString& path)
{
    if (!m_document)
        return;
    // The snapshot is requested before the comparison, so it is asked for even when the user
    // cancels later or the file turns out to be unusable.
    m_document->saveSnapshotWithName(QStringLiteral("Before_Merge"));
    qCInfo(lcDocument).noquote() << QStringLiteral("Opening %1...").arg(QFileInfo(path).fileName());
    auto task = std::make_shared<ZNProjectMergeDiffEvaluationTask>(m_document.data());
    // Replacing the member is what supersedes an earlier comparison: its completion sees a
    // different task and returns, without an alert and without a call to the end handler.
    m_diffEvalTask = task;
    task->setMergingFileURL(path);
    std::weak_ptr<bool> alive = m_alive;
    // The task keeps its completion block, so a strong pointer to the task inside that block would
    // form a cycle and the task would never be freed.
    std::weak_ptr<ZNProjectMergeDiffEvaluationTask> weakTask = task;
    task->setCompletionBlock([this, alive, weakTask](bool success, const ZNError& error) {
        if (alive.expired())
            return;
        // A later merge has replaced this one.
        if (weakTask.lock() != m_diffEvalTask)
            return;
        if (!success) {
            // Cleared before ended(), because the end handler may start another merge; clearing
            // afterwards would drop that merge's new task.
            m_diffEvalTask.reset();
            presentMergeError(m_document, error);
            ended(false);
            return;
        }
        diffEvaluationDidFinish();
    });
    task->start();
}

// Relies on m_diffEvalTask being set, which the completion block has just checked. One shared line
// is enough to skip the question about a different project.
void ZNProjectMergeManager::diffEvaluationDidFinish()
{
    const ZNProjectMergeDiffEvaluationTask& diff = *m_diffEvalTask;
    qCInfo(lcDocument).noquote() << QStringLiteral("%1 lines shared, %2 lines added, %3 lines missing")
                                        .arg(diff.numberOfSharedLines())
                                        .arg(diff.numberOfAddedLines())
                                        .arg(diff.numberOfMissingLines());
    std::weak_ptr<bool> alive = m_alive;
    if (diff.numberOfSharedLines() != 0) {
        // The sheet waits for the next turn of the main queue, so the task's completion block has
        // returned before it opens.
        mainQueue().nextTurn([this, alive] {
            if (!alive.expired())
                showMergeOptions();
        });
        return;
    }
    // A file or a project without lines also gets here, since nothing can be shared then.
    AlertRequest request;
    request.title = localized("Merge Project");
    request.message = localized("The importing project contains no lines in the original project. It might be from "
                                "a different project. Do you want to merge anyway?");
    request.buttons = {localized("Merge"), localized("Cancel")};
    AlertService::instance().ask(request, m_document ? m_document->windowForSheet() : nullptr,
                                 [this, alive](AlertResponse response) {
                                     if (alive.expired())
                                         return;
                                     // The response is the position in request.buttons, where 0 is
                                     // Merge. Changing the order of that list would change what
                                     // this test means.
                                     if (response.button != 0) {
                                         m_diffEvalTask.reset();
                                         ended(false);
                                         return;
                                     }
                                     mainQueue().nextTurn([this, alive] {
                                         if (!alive.expired())
                                             showMergeOptions();
                                     });
                                 });
}

void ZNProjectMergeManager::showMergeOptions()
{
    // This runs from a queued turn, by which time the document may have closed or the comparison
    // may have been cleared.
    if (!m_diffEvalTask || !m_document)
        return;
    const quint64 added = m_diffEvalTask->numberOfAddedLines();
    const quint64 missing = m_diffEvalTask->numberOfMissingLines();
    // Only lines decide whether the sheet appears. A file that differs just in scenes, media files
    // or languages is merged without asking.
    if (added == 0 && missing == 0) {
        doStartMergeProject();
        return;
    }
    // A controller left from a cancelled or failed merge is used again, so its boxes show the
    // earlier choices.
    if (!m_options)
        m_options = std::make_unique<ZNProjectMergeOptionWindowController>();
    // With 3 added and 0 missing lines, the add box can be changed and the delete box is disabled.
    m_options->setCanAddLines(added > 0);
    m_options->setCanDeleteLines(missing > 0);
    std::weak_ptr<bool> alive = m_alive;
    m_options->beginSheet(m_document->windowForSheet(), [this, alive](int returnCode) {
        if (alive.expired())
            return;
        if (returnCode != 1) {
            m_diffEvalTask.reset();
            ended(false);
            return;
        }
        // Starting the merge one turn later lets the sheet's end() return first.
        mainQueue().nextTurn([this, alive] {
            if (!alive.expired())
                doStartMergeProject();
        });
    });
}

void ZNProjectMergeManager::doStartMergeProject()
{
    if (!m_diffEvalTask || !m_document)
        return;
    auto task = std::make_shared<ZNProjectMergeTask>(m_document.data());
    // A choice counts only together with its can flag, because a box ticked for an earlier file
    // stays ticked while disabled. Without an options controller both settings are false, so no
    // lines are added or removed.
    task->setShouldAddNewLines(m_options && m_options->shouldAddLines() && m_options->canAddLines());
    task->setShouldRemoveMissingLines(m_options && m_options->shouldDeleteLines() && m_options->canDeleteLines());
    task->setDictionary(m_diffEvalTask->dict());
    task->setShouldAutoGenerateMissingCharactersInCharacterTable(m_autoGenerateMissingCharacters);
    task->setShouldAutoRemoveUnusedCharacters(m_autoRemoveUnusedCharacters);
    // The parsed file has been handed to the merge task, so the comparison can go. A repeated call
    // now returns at the top instead of starting a second merge.
    m_diffEvalTask.reset();
    std::weak_ptr<bool> alive = m_alive;
    task->setCompletionBlock([this, alive](bool success, const ZNError& error) {
        if (alive.expired())
            return;
        if (success) {
            postNotificationsToUpdateUI();
            // Dropping the controller after a success makes the next merge start with both boxes
            // unticked; after a failure it stays, so a new attempt offers the same choices.
            m_options.reset();
        } else {
            presentMergeError(m_document, error);
        }
        ended(success);
    });
    task->start();
}

void ZNProjectMergeManager::postNotificationsToUpdateUI()
{
    if (!m_document)
        return;
    // The notices go out in list order with this document's notification object, the same one
    // chooseFileAndMerge() uses to pause the video.
    for (const char* name : {kZNDefaultLanguageDidChangeNotification, kZNCharacterOrderChnageNotification,
                             kZNRefreshUserInterfaceNotification, kZNIndexOfDefaultLanguageMayChangeNotification})
        NotificationCenter::defaultCenter().post(QString::fromLatin1(name), m_document->notificationObject());
}

// Each path calls this as its last step, with m_diffEvalTask already cleared, so the handler may
// begin another merge. True is passed only when the merge task succeeded.
void ZNProjectMergeManager::ended(bool merged)
{
    if (m_endHandler)
        m_endHandler(merged);
}

} // namespace zn
