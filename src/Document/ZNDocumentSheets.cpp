/*
 * Shows a document's progress sheet and alerts, and lets other threads report to them. Changes to
 * the progress sheet pass through inOrder or post, which bring them to the main thread in
 * sequence; the functions ending in Now do the work on the view there. m_waiting counts the queued
 * changes and decides whether a new one may run at once. The sheet's Cancel is built from two
 * sources, the tasks' handler and the running work's own action. Alerts, including those raised by
 * notifications, go to AlertService instead.
 */
#include "Document/ZNDocumentSheets.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Document/DocumentLog.h"
#include "Document/ZNProgressSheetView.h"
#include "Document/detail/DocumentSupport.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"

#include <QPointer>

namespace zn {

using detail::localized;

namespace {

// Posted by the project model with the project as sender.
const QString kInvalidTimeCodeFormatInput = QStringLiteral("InvalidTimeCodeFormatInputNotification");
const QString kShowErrorAlert = QStringLiteral("ShowErrorAlertNotification");

// A sheet with one "Close" button whose answer needs nothing more.
void ask(AlertRequest::Style style, QWidget* window, const QString& title, const QString& informativeText)
{
    AlertRequest request;
    request.style = style;
    request.title = title;
    request.message = informativeText;
    request.buttons = QStringList{localized("Close")};
    AlertService::instance().ask(request, window, [](AlertResponse) {});
}

} // namespace

ZNDocumentSheets::ZNDocumentSheets(std::function<QWidget*()> sheetWindow, QObject* parent)
    : QObject(parent), m_sheetWindow(std::move(sheetWindow))
{
}

ZNDocumentSheets::~ZNDocumentSheets() = default;

QWidget* ZNDocumentSheets::sheetWindow() const
{
    return m_sheetWindow ? m_sheetWindow() : nullptr;
}

void ZNDocumentSheets::inOrder(std::function<void(ZNDocumentSheets&)> change)
{
    // At once on the main thread: a task's reports already come there through its own queue, and
    // another hop would cost each of them a second wake-up. Behind a change still waiting there.
    if (MainQueue::isMainThread() && m_waiting.load() == 0) {
        change(*this);
        return;
    }
    // Example: a worker posts a message, then the main thread asks to hide the sheet. m_waiting is
    // 1, so the hide is queued behind the message and does not overtake it.
    post(std::move(change));
}

void ZNDocumentSheets::post(std::function<void(ZNDocumentSheets&)> change)
{
    // Counted before it is queued, so that the main thread cannot see zero while this change is
    // still on its way.
    m_waiting.fetch_add(1);
    // The guarded pointer is tested on the main thread; a change whose sheets are gone by then is
    // dropped.
    mainQueue().post([self = QPointer(this), change = std::move(change)] {
        if (!self)
            return;
        // Lowered before the change runs: a change that asks for a further one can then have it
        // applied at once, if nothing else waits.
        self->m_waiting.fetch_sub(1);
        change(*self);
    });
}

// Both are stored directly, without the queue. Set while a sheet is up, they take effect at its
// next showing or at the next setWorkCancelAction.
void ZNDocumentSheets::setCancelHandler(std::function<bool()> canCancel, std::function<void()> cancel)
{
    m_canCancel = std::move(canCancel);
    m_cancel = std::move(cancel);
}

void ZNDocumentSheets::setWorkCancelAction(std::function<void()> cancel)
{
    inOrder([cancel = std::move(cancel)](ZNDocumentSheets& sheets) {
        sheets.m_workCancel = cancel;
        // A visible sheet holds an action built earlier, so it gets a new one; a hidden one picks
        // it up when it is shown.
        if (sheets.m_view && sheets.m_view->isProgressSheetVisible())
            sheets.m_view->setCancelAction(sheets.cancelAction());
    });
}

void ZNDocumentSheets::cancelWork()
{
    // Called through a copy: the work may clear or replace m_workCancel while it runs, as hiding
    // the sheet does.
    if (const std::function<void()> work = m_workCancel)
        work();
}

std::function<void()> ZNDocumentSheets::cancelAction() const
{
    // Whether the tasks can be cancelled is settled when the action is built, not when the button
    // is pressed.
    const bool tasks = m_cancel && m_canCancel && m_canCancel();
    if (!tasks && !m_workCancel)
        return {};
    return [tasks, cancelTasks = m_cancel, work = m_workCancel] {
        if (tasks)
            cancelTasks();
        if (work)
            work();
    };
}

void ZNDocumentSheets::showProgressSheetForWindow(QWidget* window, const QString& message)
{
    inOrder([window, message](ZNDocumentSheets& sheets) { sheets.showProgressSheetNow(window, message); });
}

void ZNDocumentSheets::showProgressSheetNow(QWidget* window, const QString& message)
{
    if (!m_view) {
        qCInfo(lcDocument).noquote() << "Progress:" << message;
        return;
    }
    m_view->setProgressValue(0.0);
    m_view->setProgressMessage(message);
    m_view->startProgressAnimation();
    // Set at each call, as other work may have taken over a sheet that is already up.
    m_view->setCancelAction(cancelAction());
    if (!m_view->isProgressSheetVisible()) {
        // The handler looks at m_view again, because the view may be unset between the sheet's
        // beginning and its end.
        m_view->beginProgressSheet(window, [self = QPointer(this)] {
            if (self && self->m_view)
                self->m_view->stopProgressAnimation();
        });
    }
}

void ZNDocumentSheets::showProgressSheetWithMessage(const QString& message)
{
    qCDebug(lcDocument) << "Show progress sheet!";
    // Whether the sheet is shown is known once the changes asked for before have been applied.
    inOrder([message](ZNDocumentSheets& sheets) {
        if (sheets.m_view && sheets.m_view->isProgressSheetVisible()) {
            qCDebug(lcDocument) << "Progress sheet is already visible!";
            sheets.m_view->setProgressMessage(message);
            return;
        }
        sheets.showProgressSheetNow(sheets.sheetWindow(), message);
    });
}

void ZNDocumentSheets::hideProgressSheetForWindow(QWidget* window)
{
    qCDebug(lcDocument) << "hide progress sheet...";
    inOrder([window](ZNDocumentSheets& sheets) { sheets.hideProgressSheetNow(window); });
}

void ZNDocumentSheets::hideProgressSheetNow(QWidget* window)
{
    // The work's action belongs to this one showing; left in place, the next sheet's Cancel would
    // call it for work that is over.
    m_workCancel = {};
    if (m_view && m_view->isProgressSheetVisible())
        m_view->endProgressSheet(window);
    else
        qCDebug(lcDocument) << "Progress sheet is already hidden!";
}

// Queued even when called on the main thread, unlike hideProgressSheetForWindow; a change asked
// for right after it waits its turn behind it.
void ZNDocumentSheets::hideProgressSheet()
{
    // The window is looked up on the main thread, where it lives.
    post([](ZNDocumentSheets& sheets) { sheets.hideProgressSheetNow(sheets.sheetWindow()); });
}

void ZNDocumentSheets::updateProgressMessage(const QString& message)
{
    inOrder([message](ZNDocumentSheets& sheets) {
        if (sheets.m_view)
            sheets.m_view->setProgressMessage(message);
    });
}

void ZNDocumentSheets::updateProgress(double fraction)
{
    inOrder([fraction](ZNDocumentSheets& sheets) {
        if (sheets.m_view)
            sheets.m_view->setProgressValue(fraction);
    });
}

void ZNDocumentSheets::showMessage(const QStringList& titleAndText)
{
    if (titleAndText.isEmpty())
        return;
    // Not counted in m_waiting: an alert does not hold back the sheet's changes.
    mainQueue().post([self = QPointer(this), title = titleAndText.first(), text = titleAndText.last()] {
        if (self)
            self->showMessageInformativeMessage(title, text);
    });
}

void ZNDocumentSheets::showMessageInformativeMessage(const QString& title, const QString& informativeText)
{
    ask(AlertRequest::Style::Informational, sheetWindow(), title, informativeText);
}

void ZNDocumentSheets::showAlertMessage(const QStringList& titleAndText)
{
    if (titleAndText.isEmpty())
        return;
    showAlertMessageInformativeMessage(titleAndText.first(), titleAndText.size() < 2 ? QString() : titleAndText.at(1));
}

void ZNDocumentSheets::showAlertMessageInformativeMessage(const QString& title, const QString& informativeText)
{
    ask(AlertRequest::Style::Critical, sheetWindow(), title, informativeText);
}

void ZNDocumentSheets::hideActivitySheetForWindow(QWidget* window)
{
    if (m_view && m_view->isActivitySheetVisible())
        m_view->endActivitySheet(window);
}

void ZNDocumentSheets::observeProjectNotifications(const void* project,
                                                   std::function<QString()> validTimeCodeFormatInfo)
{
    // Observers of an earlier project go first, so that a second call does not raise each alert
    // twice.
    removeProjectObservers();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    m_observers.emplace_back(center.addObserver(
        kInvalidTimeCodeFormatInput, project,
        [this, info = std::move(validTimeCodeFormatInfo)](const Notification& n) {
            // Asked for as the alert is raised, so the text follows the project's present format.
            const QString format = info ? info() : QString();
            const QString message = n.userInfo.value(QStringLiteral("message")).toString();
            const QString text = message.isEmpty() ? localized("Recommended format is %1.").arg(format)
                                                   : localized("%1\nRecommended format is %2.").arg(message, format);
            showAlertMessageInformativeMessage(localized("Invalid Time Code"), text);
        },
        this));
    m_observers.emplace_back(center.addObserver(
        kShowErrorAlert, project,
        [this](const Notification& n) {
            const QString title = n.userInfo.value(QStringLiteral("title")).toString();
            const QString message = n.userInfo.value(QStringLiteral("message")).toString();
            showAlertMessageInformativeMessage(title.isEmpty() ? localized("Error") : title,
                                               message.isEmpty() ? localized("Unknow error.") : message);
        },
        this));
    // Not tied to the project as sender, unlike the two above: the option concerns the whole
    // application.
    m_observers.emplace_back(center.addObserver(
        QString::fromLatin1(kZNMarkdownOptionDidChangeNotification), nullptr,
        [this](const Notification&) {
            ask(AlertRequest::Style::Warning, sheetWindow(), localized("Restart required"),
                localized("Please restart Zarnel to apply this setting."));
        },
        this));
}

void ZNDocumentSheets::removeProjectObservers()
{
    m_observers.clear();
}

} // namespace zn
