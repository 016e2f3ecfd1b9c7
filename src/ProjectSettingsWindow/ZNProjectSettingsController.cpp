/*
 * Controls the life of the project settings sheet and carries out what follows from closing it.
 * Showing the sheet records the pull settings it starts with. Ending it runs through endSheet and
 * sheetDidEnd, which on Apply compare those settings with the current ones and queue the heavier
 * work for the next turn of the main queue. That work goes in order, first pulling by a ratio and
 * then splitting words again for the changed languages, and settingChangesApplied reports how it
 * came out. Callbacks that run later hold a QPointer, because the controller can be gone by then.
 */
#include "ProjectSettingsWindow/ZNProjectSettingsController.h"

#include "VideoOverlays/ZNVideoOverlayServices.h"

#include "Document/detail/DocumentSupport.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNWaveFormData.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "PreferencesWindow/SettingsWindowsLog.h"
#include "ProjectSettingsWindow/ZNProjectSettingsWindowController.h"

#include <QCoreApplication>

#include <limits>

namespace zn {

namespace {

// The name the script editor listens for (it comes later in the build order).
constexpr const char* kProjectLanguageDidChange = "kZNProjectLanguageDidChangeNotificationName";

} // namespace

// m_tasks starts as a null-object implementation, so the apply path can call it without testing
// for null. sender is the identity most notifications from here carry.
ZNProjectSettingsController::ZNProjectSettingsController(ObjectContext* context, QWidget* documentWindow,
                                                         const void* sender, QObject* parent)
    : QObject(parent), m_context(context), m_documentWindow(documentWindow), m_sender(sender),
      m_tasks(std::make_shared<ZNNullProjectSettingsTasks>())
{
}

const ZNOverlayCloudAccount& ZNProjectSettingsController::cloudAccount() const
{
    return providedCloudAccount();
}

ZNProjectSettingsController::~ZNProjectSettingsController()
{
    // A window closed a moment ago may still wait for its deletion: it must not outlive this.
    delete m_retiredWindow.data();
    // Either pointer may be null, which delete accepts. Qt also allows deleting an object that
    // still has a deleteLater() pending.
    delete m_window.data();
}

ZNProjectSettingsWindowController* ZNProjectSettingsController::windowController() const
{
    return m_window;
}

ZNProject* ZNProjectSettingsController::project() const
{
    return ZNProject::projectInManagedObjectContext(m_context);
}

std::vector<ZNMediaFile*> ZNProjectSettingsController::allMediaFiles() const
{
    ZNProject* project = this->project();
    return project ? project->mediaFile() : std::vector<ZNMediaFile*>();
}

QStringList ZNProjectSettingsController::audioTrackNamesOfMediaFile(const ZNMediaFile* file) const
{
    QStringList names;
    if (file)
        for (const ZNWaveFormData* track : file->sortedWaveData())
            names << track->name().value_or(QString());
    return names;
}

// Turns the change of the two switches into one speed factor; a switch left alone adds nothing.
// Switching pull-up on gives 1.001 and switching pull-down on gives 0.999.
double ZNProjectSettingsController::pullingRatio(bool pullUpBefore, bool pullDownBefore, bool pullUp, bool pullDown)
{
    double ratio = 1.0;
    if (pullUpBefore && !pullUp)
        ratio *= 0.999;
    else if (!pullUpBefore && pullUp)
        ratio *= 1.001;
    if (pullDownBefore && !pullDown)
        ratio *= 1.001;
    else if (!pullDownBefore && pullDown)
        ratio *= 0.999;
    // Switching both on gives 1.001 * 0.999 = 0.999999, which becomes exactly 1.0, the value
    // applyProjectSettingChanges tests for. The comparisons are strict so that a single change of
    // 0.999 or 1.001 is kept.
    if (ratio > 0.999 && ratio < 1.001)
        ratio = 1.0;
    if (ratio < 0.998)
        ratio = 0.998;
    // Reached when pull-up goes on while pull-down goes off: 1.001 * 1.001 = 1.002001 is cut to
    // 1.002.
    if (ratio > 1.002)
        ratio = 1.002;
    return ratio;
}

void ZNProjectSettingsController::updateStartTimeOffsetValues()
{
    ZNProject* p = project();
    double first = std::numeric_limits<double>::infinity();
    for (const ZNScene* scene : p ? p->allScenes() : std::vector<ZNScene*>())
        first = std::min(first, scene->startTime());
    // Infinity survives the loop only if no scene offered a start time, as with an empty or absent
    // project; 0 is used then.
    m_firstSceneStartTime = std::isinf(first) ? 0.0 : first;
    m_initialStartOffsetTime = p ? p->masterStartOffsetTime() : 0.0;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNMediaFileStartTimeOffsetDidChangeNotification),
                                             m_sender,
                                             {{QStringLiteral("start_time_offset"), m_initialStartOffsetTime}});
}

void ZNProjectSettingsController::showProjectSettingsSheet()
{
    ZNProject* p = project();
    if (!p || (m_window && m_window->isVisible()))
        return;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification), this);
    if (!m_window)
        m_window = new ZNProjectSettingsWindowController(*this, m_documentWindow);
    // Both copies start out equal, an absent value counting as false. sheetDidEnd compares them to
    // see what the user changed.
    m_pullUp = m_pullUpAtShow = p->pullUp().value_or(false);
    m_pullDown = m_pullDownAtShow = p->pullDown().value_or(false);
    updateStartTimeOffsetValues();
    m_window->additionalSetUp();
    // endSheet leaves this flag set, so it has to be cleared here or the sheet could not be ended
    // again.
    m_ending = false;
    m_window->open();
}

void ZNProjectSettingsController::closeProjectSettingsSheet()
{
    if (ZNProject* p = project()) {
        detail::UndoRegistrationPause off(m_context ? m_context->undoManager() : nullptr);
        // Timecodes and texts worked out again from what the sheet changed: the changes
        // themselves mark the project edited, this does not.
        UnmarkedChanges unmarked(m_context);
        p->needsToReloadTimeCodeOption();
        p->reloadScriptTexts();
    }
    // Has to run before the window is retired below, because sheetDidEnd still asks it for the
    // language codes.
    endSheet(Apply);
    QPointer<ZNProjectSettingsController> guard(this);
    mainQueue().nextTurn([guard] {
        if (guard)
            guard->notifyProjectSettingsChangeToProject();
    });
    // The next show builds a fresh window.
    if (m_window) {
        // Only one closed window is kept track of, so an earlier one still waiting is deleted at
        // once before its place is taken.
        delete m_retiredWindow.data();
        m_retiredWindow = m_window;
        m_window->deleteLater(); // this may run inside the window's own button handler
        m_window = nullptr;
    }
}

void ZNProjectSettingsController::closeProjectSettingsAndStartImportNewMedia()
{
    endSheet(ImportNewMedia);
}

void ZNProjectSettingsController::cancelProjectSettingsSheet()
{
    endSheet(0);
}

void ZNProjectSettingsController::endSheet(int returnCode)
{
    // Ends the sheet once per show: a repeated call, also one caused by hiding the window, finds
    // the flag set and returns.
    if (m_ending || !m_window)
        return;
    m_ending = true;
    m_window->hide();
    m_window->setResult(returnCode);
    sheetDidEnd(returnCode);
}

void ZNProjectSettingsController::sheetDidEnd(int returnCode)
{
    ZNProject* p = project();
    {
        detail::UndoRegistrationPause off(m_context ? m_context->undoManager() : nullptr);
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kProjectLanguageDidChange), this);
        if (returnCode == Apply && p) {
            {
                UnmarkedChanges unmarked(m_context);
                p->needsToReloadTimeCodeOption();
            }
            const double ratio = pullingRatio(m_pullUpAtShow, m_pullDownAtShow, m_pullUp, m_pullDown);
            // Ratio and codes are worked out now and captured by value, since the window may be
            // retired before the queued call runs.
            const QStringList codes = m_window ? m_window->languageCodesShouldReloadWords() : QStringList();
            // Only a choice the user changed is written: an absent one stays absent.
            if (m_pullDown != m_pullDownAtShow)
                p->setPullDown(m_pullDown);
            if (m_pullUp != m_pullUpAtShow)
                p->setPullUp(m_pullUp);
            QPointer<ZNProjectSettingsController> guard(this);
            mainQueue().nextTurn([guard, ratio, codes] {
                if (guard)
                    guard->applyProjectSettingChanges(ratio, codes);
            });
        } else if (returnCode == ImportNewMedia && m_importMedia) {
            // Captures a copy of the callback, so the import does not depend on this controller
            // still existing.
            mainQueue().nextTurn([import = m_importMedia] { import(); });
        }
        if (m_context)
            m_context->processPendingChanges();
    }
    UserDefaults::standard().sync();
}

void ZNProjectSettingsController::notifyProjectSettingsChangeToProject()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.post(QString::fromLatin1(kZNDefaultLanguageDidChangeNotification), m_sender);
    center.post(QStringLiteral("reloadTimeline"), m_sender);
}

void ZNProjectSettingsController::showError(const ZNError& error)
{
    AlertRequest request;
    request.title = QCoreApplication::translate("ZNProjectSettingsController", "Error");
    request.message = error.message;
    AlertService::instance().ask(request, m_documentWindow, [](AlertResponse) {});
}

void ZNProjectSettingsController::applyProjectSettingChanges(double ratio, const QStringList& languageCodes)
{
    // An exact comparison works because pullingRatio sets values near 1 to exactly 1.0. With
    // nothing to pull, the word split is the only work left.
    if (ratio == 1.0) {
        reloadWordsIfRequired(languageCodes);
        return;
    }
    QPointer<ZNProjectSettingsController> guard(this);
    m_tasks->startPulling(ratio, [guard, languageCodes](std::optional<ZNError> error) {
        if (!guard)
            return;
        // After a failed pull the words are left alone, and listeners are told of the failure.
        if (error) {
            guard->showError(*error);
            emit guard->settingChangesApplied(false);
            return;
        }
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNRefreshUserInterfaceNotification),
                                                 guard->m_sender,
                                                 {{QStringLiteral("reason"), QStringLiteral("pulling")}});
        // Waits for the pull to finish, so the two tasks do not work on the project at the same
        // time.
        guard->reloadWordsIfRequired(languageCodes);
    });
}

void ZNProjectSettingsController::reloadWordsIfRequired(const QStringList& languageCodes)
{
    if (languageCodes.isEmpty()) {
        emit settingChangesApplied(true);
        return;
    }
    if (!m_tasks->canReloadWords()) {
        qCInfo(lcSettingsWindows).noquote() << "The words of" << languageCodes.join(u',') << "keep their old split.";
        emit settingChangesApplied(true);
        return;
    }
    // Registration stays off for the whole task, beyond the end of this method. The completion
    // below has to switch it on again, once for this one call.
    if (UndoManager* undo = m_context ? m_context->undoManager() : nullptr)
        undo->disableUndoRegistration();
    QPointer<ZNProjectSettingsController> guard(this);
    m_tasks->startInsertWordDelimiter(languageCodes, [guard](std::optional<ZNError> error) {
        if (!guard)
            return; // the document, and its undo manager, went with the controller
        // Done ahead of the error check, so undo works again whether or not the task succeeded.
        if (UndoManager* undo = guard->m_context ? guard->m_context->undoManager() : nullptr)
            undo->enableUndoRegistration();
        if (error)
            guard->showError(*error);
        else
            NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNRefreshUserInterfaceNotification),
                                                     guard->m_sender,
                                                     {{QStringLiteral("reason"), QStringLiteral("txtchange")}});
        emit guard->settingChangesApplied(!error);
    });
}

} // namespace zn
