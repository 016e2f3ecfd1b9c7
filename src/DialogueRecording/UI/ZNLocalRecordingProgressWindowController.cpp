/*
 * Shows a small dialog with a message, a progress bar and a Cancel button while a speech synthesis
 * request runs. Showing, hiding and both kinds of update go through onMainThread, so the widgets
 * are touched only there even when a worker reports. Cancelling runs the callback in m_cancel, and
 * hiding the sheet clears that callback, which marks the request as ended. The object must be held
 * by a shared_ptr, since steps posted from another thread find it again through a weak pointer.
 */
#include "DialogueRecording/UI/ZNLocalRecordingProgressWindowController.h"

#include "Platform/MainQueue.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace zn {

namespace {

constexpr int kSteps = 1000;

} // namespace

ZNLocalRecordingProgressWindowController::ZNLocalRecordingProgressWindowController()
{
    auto* window = new QDialog();
    window->setObjectName(QStringLiteral("ZNLocalRecordingProgressWindowController"));
    window->setWindowTitle(QObject::tr("Speech Synthesis"));
    window->setMinimumWidth(380);
    auto* layout = new QVBoxLayout(window);
    m_message = new QLabel(window);
    m_message->setObjectName(QStringLiteral("messageLabel"));
    m_message->setWordWrap(true);
    m_progress = new QProgressBar(window);
    m_progress->setObjectName(QStringLiteral("progressIndicator"));
    m_progress->setRange(0, kSteps);
    m_progress->setValue(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, window);
    m_cancelButton = buttons->button(QDialogButtonBox::Cancel);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    layout->addWidget(m_message);
    layout->addWidget(m_progress);
    layout->addWidget(buttons);
    QObject::connect(m_cancelButton, &QPushButton::clicked, window, [this] { cancel(); });
    // Escape or the window's close box ask for the same as Cancel; the sheet goes when the
    // request has ended.
    QObject::connect(window, &QDialog::rejected, window, [this] {
        // QDialog has already hidden itself when rejected arrives. If the callback did not end the
        // request at once, m_cancel is still set and the sheet is shown again.
        cancel();
        if (m_window && m_cancel)
            m_window->show();
    });
    m_window = window;
}

ZNLocalRecordingProgressWindowController::~ZNLocalRecordingProgressWindowController()
{
    // The service may let go of its reporter on a worker.
    if (m_window) {
        // The handlers capture this, so they must be cut before the window, which lives on until
        // its deferred deletion, can emit again.
        QObject::disconnect(m_window, nullptr, nullptr, nullptr);
        if (m_cancelButton)
            QObject::disconnect(m_cancelButton, nullptr, nullptr, nullptr);
        m_window->deleteLater();
    }
}

// Runs the step at once on the main thread, otherwise queues it; a queued step is dropped if the
// object has died by then.
void ZNLocalRecordingProgressWindowController::onMainThread(
    std::function<void(ZNLocalRecordingProgressWindowController&)> step)
{
    if (MainQueue::isMainThread()) {
        step(*this);
        return;
    }
    std::weak_ptr<ZNLocalRecordingProgressWindowController> self = weak_from_this();
    mainQueue().post([self, step = std::move(step)] {
        if (std::shared_ptr<ZNLocalRecordingProgressWindowController> alive = self.lock())
            step(*alive);
    });
}

void ZNLocalRecordingProgressWindowController::showProgressSheetOn(QWidget* owner)
{
    QPointer<QWidget> guarded(owner);
    onMainThread([guarded](ZNLocalRecordingProgressWindowController& c) {
        if (!c.m_window)
            return;
        c.m_sheetOwner = guarded;
        if (guarded) {
            // The flags are passed along because setParent without them would turn the dialog into
            // an embedded child widget.
            c.m_window->setParent(guarded, c.m_window->windowFlags() | Qt::Sheet);
            c.m_window->setWindowModality(Qt::WindowModal);
        }
        c.m_window->open();
    });
}

void ZNLocalRecordingProgressWindowController::hideProgressSheet()
{
    onMainThread([](ZNLocalRecordingProgressWindowController& c) {
        c.m_cancel = nullptr;
        if (c.m_window)
            c.m_window->hide();
    });
}

void ZNLocalRecordingProgressWindowController::updateProgress(double fraction)
{
    onMainThread([fraction](ZNLocalRecordingProgressWindowController& c) {
        // A NaN would pass through the clamp, so it is ignored; 0.4567 gives 457 and 1.7 gives
        // 1000.
        if (c.m_progress && std::isfinite(fraction))
            c.m_progress->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * kSteps)));
    });
}

void ZNLocalRecordingProgressWindowController::updateProgressMessage(const QString& message)
{
    onMainThread([message](ZNLocalRecordingProgressWindowController& c) {
        if (c.m_message)
            c.m_message->setText(message);
    });
}

void ZNLocalRecordingProgressWindowController::cancel()
{
    if (!m_cancel)
        return;
    // A copy is called because the callback may hide the sheet, which clears m_cancel while it is
    // still running.
    std::function<void()> cancel = m_cancel;
    if (m_cancelButton)
        m_cancelButton->setEnabled(false);
    if (m_message)
        m_message->setText(QObject::tr("Cancelling..."));
    cancel();
}

} // namespace zn
