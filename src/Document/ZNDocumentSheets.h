#pragma once

#include "BackgroundTask/ZNProgressReporting.h"
#include "Platform/NotificationCenter.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

class QWidget;

namespace zn {

class ZNProgressSheetView;

// The document's progress sheet and alert sheets. The sheet may be shown, hidden and reported to
// from any thread; the changes are applied on the main thread in the order asked for, whichever
// thread asked; alerts go through AlertService as sheets on
// the document's sheet window.
class ZNDocumentSheets : public QObject, public ZNProgressReporting {
public:
    // sheetWindow answers the document's sheet window (null when it has none).
    explicit ZNDocumentSheets(std::function<QWidget*()> sheetWindow, QObject* parent = nullptr);
    ~ZNDocumentSheets() override;

    // Not owned; null while the document has no window (everything then only logs).
    void setView(ZNProgressSheetView* view) { m_view = view; }
    ZNProgressSheetView* view() const { return m_view; }

    // Main thread. As the progress sheet is shown, canCancel tells whether something it shows
    // can be cancelled: then its Cancel calls cancel.
    void setCancelHandler(std::function<bool()> canCancel, std::function<void()> cancel);
    // Any thread, in order with the sheet's other changes. Also called by the sheet's Cancel, until
    // the sheet ends.
    void setWorkCancelAction(std::function<void()> cancel);
    // The project closes: the work the progress sheet shows stops as by its Cancel (the tasks'
    // part apart, which the close cancels itself).
    void cancelWork();

    // Any thread. Resets the bar to 0 and sets the message; begins the sheet unless shown.
    void showProgressSheetForWindow(QWidget* window, const QString& message);
    // Main thread. Only changes the message when the sheet is already shown.
    void showProgressSheetWithMessage(const QString& message);
    // Any thread; performed on the main thread without waiting.
    void hideProgressSheetForWindow(QWidget* window);
    void hideProgressSheet();
    // Any thread; on the main thread at once unless an earlier change still waits.
    void updateProgressMessage(const QString& message) override;
    void updateProgress(double fraction) override;

    // Any thread: an informational alert of the first and the last text.
    void showMessage(const QStringList& titleAndText);
    // Main thread from here on.
    void showMessageInformativeMessage(const QString& title, const QString& informativeText);
    // Critical alert: one text is the title alone; otherwise the first two texts.
    void showAlertMessage(const QStringList& titleAndText);
    // A null informative text leaves it out.
    void showAlertMessageInformativeMessage(const QString& title, const QString& informativeText);
    void hideActivitySheetForWindow(QWidget* window);

    // The alerts raised by the project's notifications ("InvalidTimeCodeFormatInputNotification",
    // "ShowErrorAlertNotification", both sent by project) and by the mark-up option.
    // validTimeCodeFormatInfo describes the project's timecode entry format.
    void observeProjectNotifications(const void* project, std::function<QString()> validTimeCodeFormatInfo);
    void removeProjectObservers();

private:
    QWidget* sheetWindow() const;
    // Applies a change of the progress sheet on the main thread, in order (see above).
    void inOrder(std::function<void(ZNDocumentSheets&)> change);
    // Always queued on the main queue, still in order.
    void post(std::function<void(ZNDocumentSheets&)> change);
    void showProgressSheetNow(QWidget* window, const QString& message);
    void hideProgressSheetNow(QWidget* window);
    // What the sheet's Cancel does now; none when there is nothing to cancel.
    std::function<void()> cancelAction() const;

    std::function<QWidget*()> m_sheetWindow;
    std::function<bool()> m_canCancel;
    std::function<void()> m_cancel;
    std::function<void()> m_workCancel; // main thread
    ZNProgressSheetView* m_view = nullptr;
    std::vector<ScopedObserver> m_observers;
    std::atomic<int> m_waiting{0}; // changes posted to the main queue and not yet applied
};

} // namespace zn
