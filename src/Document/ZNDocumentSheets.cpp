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
    : QObject(parent)
    , m_sheetWindow(std::move(sheetWindow))
{
}

ZNDocumentSheets::~ZNDocumentSheets() = default;

QWidget* ZNDocumentSheets::sheetWindow() const
{
    return m_sheetWindow ? m_sheetWindow() : nullptr;
}

void ZNDocumentSheets::showProgressSheetForWindow(QWidget* window, const QString& message)
{
    if (!MainQueue::isMainThread()) {
        mainQueue().post([self = QPointer(this), window, message] {
            if (self)
                self->showProgressSheetForWindow(window, message);
        });
        return;
    }
    if (!m_view) {
        qCInfo(lcDocument).noquote() << "Progress:" << message;
        return;
    }
    m_view->setProgressValue(0.0);
    m_view->setProgressMessage(message);
    m_view->startProgressAnimation();
    if (!m_view->isProgressSheetVisible()) {
        m_view->beginProgressSheet(window, [self = QPointer(this)] {
            if (self && self->m_view)
                self->m_view->stopProgressAnimation();
        });
    }
}

void ZNDocumentSheets::showProgressSheetWithMessage(const QString& message)
{
    qCDebug(lcDocument) << "Show progress sheet!";
    if (m_view && m_view->isProgressSheetVisible()) {
        qCDebug(lcDocument) << "Progress sheet is already visible!";
        m_view->setProgressMessage(message);
        return;
    }
    showProgressSheetForWindow(sheetWindow(), message);
}

void ZNDocumentSheets::hideProgressSheetForWindow(QWidget* window)
{
    qCDebug(lcDocument) << "hide progress sheet...";
    if (!MainQueue::isMainThread()) {
        mainQueue().post([self = QPointer(this), window] {
            if (self)
                self->hideProgressSheetForWindow(window);
        });
        return;
    }
    if (m_view && m_view->isProgressSheetVisible())
        m_view->endProgressSheet(window);
    else
        qCDebug(lcDocument) << "Progress sheet is already hidden!";
}

void ZNDocumentSheets::hideProgressSheet()
{
    // The window is looked up on the main thread, where it lives.
    mainQueue().post([self = QPointer(this)] {
        if (self)
            self->hideProgressSheetForWindow(self->sheetWindow());
    });
}

namespace {

// On the main thread at once, as the sheet's showing and hiding: a task's reports already come
// there through its own queue, and another hop would cost each of them a second wake-up.
template <typename Fn>
void onMainThread(ZNDocumentSheets* sheets, Fn fn)
{
    if (MainQueue::isMainThread()) {
        fn(*sheets);
        return;
    }
    mainQueue().post([self = QPointer(sheets), fn = std::move(fn)] {
        if (self)
            fn(*self);
    });
}

} // namespace

void ZNDocumentSheets::updateProgressMessage(const QString& message)
{
    onMainThread(this, [message](ZNDocumentSheets& sheets) {
        if (sheets.m_view)
            sheets.m_view->setProgressMessage(message);
    });
}

void ZNDocumentSheets::updateProgress(double fraction)
{
    onMainThread(this, [fraction](ZNDocumentSheets& sheets) {
        if (sheets.m_view)
            sheets.m_view->setProgressValue(fraction);
    });
}

void ZNDocumentSheets::showMessage(const QStringList& titleAndText)
{
    if (titleAndText.isEmpty())
        return;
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

void ZNDocumentSheets::observeProjectNotifications(const void* project, std::function<QString()> validTimeCodeFormatInfo)
{
    removeProjectObservers();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    m_observers.emplace_back(center.addObserver(
        kInvalidTimeCodeFormatInput, project,
        [this, info = std::move(validTimeCodeFormatInfo)](const Notification& n) {
            const QString format = info ? info() : QString();
            const QString message = n.userInfo.value(QStringLiteral("message")).toString();
            const QString text = message.isEmpty()
                                     ? localized("Recommended format is %1.").arg(format)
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
