/*
 * Shows long-running work in two reusable sheets, one with a measured bar and an optional Cancel,
 * the other with a busy bar. Calls that change or open a sheet go through ensureSheets first,
 * which makes it again if a window took the old one along; begin and end then choose between a
 * main window's own sheet handling and a plain modal dialog. Cancel button, Escape, the blocked
 * window's close and the Quit and Close keys all lead to the one onCancel. Cancelling leaves the
 * sheet up: the matching end call takes it down.
 */
#include "MainWindow/ZNProgressSheet.h"

#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNMainWindow.h"
#include "Platform/Ui/BlockedWindowClose.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zn {

namespace {

// QProgressBar counts in whole numbers, so fractions are shown in thousandths: 0.4567 becomes step
// 457.
constexpr int kBarSteps = 1000;

// Escape and the window's close ask for the Cancel, when there is one: the sheet itself stays
// until the work it shows has ended, so it never hides a run that goes on. The sheet blocks the
// window's menu, so Quit and Close keys would be lost: work that can be cancelled is, and the
// command then goes on as it would without the sheet. The blocked window's × does the same.
class WorkSheet : public QDialog {
public:
    WorkSheet() : QDialog(nullptr, Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint) { }
    std::function<void()> onCancel;

    // The base reject is not called, so Escape leaves the sheet open; end closes it through done,
    // which does not pass here.
    void reject() override
    {
        if (onCancel)
            onCancel();
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        // Looked up at each show, because the sheet is made without a parent and gets one when it
        // begins.
        QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
        if (!window || !window->windowHandle())
            return;
        m_windowClose = std::make_unique<BlockedWindowClose>(window->windowHandle(), [this, guard = QPointer(window)] {
            if (!onCancel || !guard)
                return;
            onCancel();
            // The close waits for the event loop, so onCancel has returned by then; with the guard
            // as context it is dropped if the window is destroyed first.
            QTimer::singleShot(0, guard, [guard] { guard->close(); });
        });
    }

    void hideEvent(QHideEvent* event) override
    {
        // The handler lasts from show to hide, so a hidden sheet has no more part in the window's
        // close.
        m_windowClose.reset();
        QDialog::hideEvent(event);
    }

    bool event(QEvent* event) override
    {
        // Taken here rather than by the blocked window's shortcuts.
        if (event->type() == QEvent::ShortcutOverride && onCancel && menuCommandOf(*static_cast<QKeyEvent*>(event))) {
            // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary press, which
            // keyPressEvent below then handles.
            event->accept();
            return true;
        }
        return QDialog::event(event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (QAction* command = onCancel ? menuCommandOf(*event) : nullptr) {
            event->accept();
            onCancel();
            // Whether the command is enabled is asked when its turn comes, since the cancel may
            // have changed it.
            QTimer::singleShot(0, command, [command] {
                if (command->isEnabled())
                    command->trigger();
            });
            return;
        }
        QDialog::keyPressEvent(event);
    }

private:
    static QAction* menuCommandOf(const QKeyEvent& event)
    {
        ZNAppDelegate* delegate = ZNAppDelegate::current();
        if (!delegate)
            return nullptr;
        // Whole sequences are compared, so a shortcut of several strokes does not match a single
        // press.
        const QKeySequence pressed(event.keyCombination());
        for (const char* outlet : {"quitMenuItem", "closeMenuItem"})
            if (QAction* command = delegate->menuItem(QLatin1String(outlet)))
                if (command->shortcuts().contains(pressed))
                    return command;
        return nullptr;
    }

    std::unique_ptr<BlockedWindowClose> m_windowClose;
};

QDialog* makeSheet(const QString& name, QLabel*& message, QProgressBar*& bar, bool busy)
{
    auto* sheet = new WorkSheet;
    sheet->setObjectName(name);
    sheet->setMinimumWidth(420);
    message = new QLabel(sheet);
    message->setWordWrap(true);
    bar = new QProgressBar(sheet);
    bar->setTextVisible(false);
    // A range of 0 to 0 is how Qt shows a busy bar; the other range takes the steps set by
    // setProgressValue.
    bar->setRange(0, busy ? 0 : kBarSteps);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->addWidget(message);
    layout->addWidget(bar);
    return sheet;
}

void begin(QWidget* window, QDialog* sheet, std::function<void(int)> didEnd)
{
    if (auto* main = qobject_cast<ZNMainWindow*>(window)) {
        main->beginSheet(sheet, std::move(didEnd));
        return;
    }
    // The flags are handed on because setParent without them would make the sheet a child widget
    // inside the window.
    sheet->setParent(window, sheet->windowFlags());
    sheet->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // The sheet is used again for later work, so the connection ends after one finish; otherwise
    // an earlier didEnd would run again.
    QObject::connect(
        sheet, &QDialog::finished, sheet,
        [didEnd = std::move(didEnd)](int result) {
            if (didEnd)
                didEnd(result);
        },
        Qt::SingleShotConnection);
    sheet->open();
}

// With no window given, the sheet's parent decides the route. On the plain route done(0) emits
// finished, which runs the didEnd connected in begin.
void end(QWidget* window, QDialog* sheet)
{
    if (auto* main = qobject_cast<ZNMainWindow*>(window ? window : sheet->parentWidget()))
        main->endSheet(sheet);
    else
        sheet->done(0);
}

} // namespace

ZNProgressSheet::ZNProgressSheet(QObject* parent) : QObject(parent)
{
    ensureSheets();
}

// A sheet made again starts with an empty onCancel and a hidden button, so a cancel action set on
// the lost one has to be set anew.
void ZNProgressSheet::ensureSheets()
{
    // A sheet goes with the window it was last shown on (another sheet, say); its labels too.
    if (!m_progressSheet) {
        m_progressSheet = makeSheet(QStringLiteral("progressSheet"), m_progressMessage, m_progressBar, false);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, m_progressSheet);
        m_cancelButton = buttons->button(QDialogButtonBox::Cancel);
        m_cancelButton->setVisible(false);
        // Keeps Return from pressing Cancel as the dialog's default button.
        m_cancelButton->setAutoDefault(false);
        QObject::connect(buttons, &QDialogButtonBox::rejected, m_progressSheet, &QDialog::reject);
        m_progressSheet->layout()->addWidget(buttons);
    }
    QProgressBar* activityBar = nullptr;
    if (!m_activitySheet)
        m_activitySheet = makeSheet(QStringLiteral("activitySheet"), m_activityMessage, activityBar, true);
}

ZNProgressSheet::~ZNProgressSheet()
{
    // Both pointers are null if a window has already destroyed the sheet, and deleting null does
    // nothing.
    delete m_progressSheet.data();
    delete m_activitySheet.data();
}

bool ZNProgressSheet::isProgressSheetVisible() const
{
    return m_progressSheet && m_progressSheet->isVisible();
}

void ZNProgressSheet::setCancelAction(std::function<void()> cancel)
{
    ensureSheets();
    // The cast holds because makeSheet, the one source of this pointer, makes a WorkSheet.
    auto* sheet = static_cast<WorkSheet*>(m_progressSheet.data());
    m_cancelButton->setVisible(bool(cancel));
    m_cancelButton->setEnabled(true);
    if (!cancel) {
        sheet->onCancel = {};
        return;
    }
    sheet->onCancel = [this, cancel = std::move(cancel)] {
        // Asked once: the work ends at its next check and then ends the sheet.
        if (!m_cancelButton->isEnabled())
            return;
        // The disabled button is also the mark that a cancel was asked; it is set before the call
        // so that a second request during cancel() is ignored.
        m_cancelButton->setEnabled(false);
        cancel();
    };
}

void ZNProgressSheet::setProgressValue(double fraction)
{
    ensureSheets();
    // Out-of-range values stop at the ends, 1.2 at step 1000; a NaN or infinite value leaves the
    // bar where it is.
    if (std::isfinite(fraction))
        m_progressBar->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * kBarSteps)));
}

void ZNProgressSheet::setProgressMessage(const QString& message)
{
    ensureSheets();
    m_progressMessage->setText(message);
}

void ZNProgressSheet::startProgressAnimation()
{
    // A determinate bar moves with its value; nothing else to start.
}

void ZNProgressSheet::stopProgressAnimation()
{
}

void ZNProgressSheet::beginProgressSheet(QWidget* window, std::function<void()> didEnd)
{
    ensureSheets();
    // While the sheet is up, a second begin is ignored and its didEnd is dropped without being
    // called.
    if (!m_progressSheet || m_progressSheet->isVisible())
        return;
    begin(window, m_progressSheet, [didEnd = std::move(didEnd)](int) {
        if (didEnd)
            didEnd();
    });
}

void ZNProgressSheet::endProgressSheet(QWidget* window)
{
    if (m_progressSheet && m_progressSheet->isVisible())
        end(window, m_progressSheet);
}

void ZNProgressSheet::beginActivitySheet(QWidget* window, const QString& message)
{
    ensureSheets();
    // The text changes even when the sheet is already up, so a repeated begin serves to update the
    // message.
    m_activityMessage->setText(message);
    if (m_activitySheet && !m_activitySheet->isVisible())
        begin(window, m_activitySheet, {});
}

bool ZNProgressSheet::isActivitySheetVisible() const
{
    return m_activitySheet && m_activitySheet->isVisible();
}

void ZNProgressSheet::endActivitySheet(QWidget* window)
{
    if (m_activitySheet && m_activitySheet->isVisible())
        end(window, m_activitySheet);
}

} // namespace zn
