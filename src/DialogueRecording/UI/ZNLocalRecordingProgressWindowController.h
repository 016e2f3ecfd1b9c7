#pragma once

#include "Common/ServiceProviders/ZNTTSServiceProgressReport.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <functional>
#include <memory>

namespace zn {

// The sheet shown on the recording window while lines are synthesised or their previews
// fetched: a message, a progress bar and Cancel. The service reports to it from any thread; what
// it shows changes on the main thread. Made per request and shared with the service.
class ZNLocalRecordingProgressWindowController final
    : public ZNTTSServiceProgressReport,
      public std::enable_shared_from_this<ZNLocalRecordingProgressWindowController> {
public:
    // Main thread.
    ZNLocalRecordingProgressWindowController();
    ~ZNLocalRecordingProgressWindowController() override;

    // Any thread.
    void showProgressSheetOn(QWidget* owner);
    void hideProgressSheet();
    void updateProgress(double fraction) override;
    void updateProgressMessage(const QString& message) override;

    // Main thread: what Cancel does (once; the button then waits for the request to end).
    void setCancelHandler(std::function<void()> cancel) { m_cancel = std::move(cancel); }

    QDialog* window() const { return m_window; }
    QWidget* sheetOwner() const { return m_sheetOwner; }
    QProgressBar* progressIndicator() const { return m_progress; }
    QLabel* messageLabel() const { return m_message; }
    QPushButton* cancelButton() const { return m_cancelButton; }

private:
    // Runs now on the main thread, else there later while this controller lives.
    void onMainThread(std::function<void(ZNLocalRecordingProgressWindowController&)> step);
    void cancel();

    QPointer<QDialog> m_window;
    QPointer<QWidget> m_sheetOwner;
    QPointer<QProgressBar> m_progress;
    QPointer<QLabel> m_message;
    QPointer<QPushButton> m_cancelButton;
    std::function<void()> m_cancel;
};

} // namespace zn
