#include "Reports/ZNReportSheet.h"

#include "Document/Document.h"
#include "MainWindow/ZNShellNotifications.h"

#include <QDialog>
#include <QPointer>

namespace zn {

void znShowReportSheet(QDialog& sheet, Document* document)
{
    QWidget* window = document ? document->windowForSheet() : nullptr;
    if (window && sheet.parentWidget() != window)
        sheet.setParent(window, sheet.windowFlags() | Qt::Sheet);
    sheet.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    sheet.show();
}

ScopedObserver znObserveForceClose(QDialog& sheet, Document* document, std::function<void()> close)
{
    if (!document)
        return ScopedObserver();
    QPointer<QDialog> guard(&sheet);
    return ScopedObserver(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNSheetShouldForceToCloseNotification), document->notificationObject(),
        [guard, close = std::move(close)](const Notification&) {
            if (guard)
                close();
        },
        &sheet));
}

} // namespace zn
