/*
 * Turns keys pressed in a document window into steps, seeks, playback and document commands, and
 * controls how the window shows sheets and closes. The menu items' keys are matched in
 * performCustomKeyEquivalent, arrows and space in keyPressEvent; both reach the transport through
 * the current document. Steps and seeks meet in stepTo, which, when sessions are enabled, keeps a
 * session open until 0.2 s after the last one and marks the external link for that time. Sheets
 * and alerts share one pattern: post the disabling notification, show, run the handler, post the
 * enabling one.
 */
#include "MainWindow/ZNMainWindow.h"

#include "Common/ZNDefaultsKeys.h"
#include "MainWindow/MainWindowLog.h"
#include "MainWindow/ZNControlledDocument.h"
#include "MainWindow/ZNDocumentCommandSet.h"
#include "MainWindow/ZNShellNotifications.h"
#include "Platform/UserDefaults.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>

namespace zn {

namespace {

// The keypad modifier is left out, so Ctrl with + on the keypad compares equal to Ctrl with + on
// the main keys.
constexpr Qt::KeyboardModifiers kShortcutModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
constexpr double kSeekingSessionLength = 0.2;

bool matches(const QAction* item, QKeyCombination combination)
{
    if (!item || !item->isEnabled() || !item->isVisible())
        return false;
    const QKeySequence shortcut = item->shortcut();
    // Only a shortcut of one stroke can match; one of two strokes, such as Ctrl+K, Ctrl+P, does
    // not.
    return !shortcut.isEmpty() && shortcut.count() == 1 && shortcut[0] == combination;
}

} // namespace

ZNExternalApplicationLink* ZNExternalApplicationLink::shared()
{
    // The callers below treat the link as optional and check for null.
    return part(kZNExternalApplicationLink);
}

ZNMainWindow::ZNMainWindow(QWidget* parent) : QMainWindow(parent)
{
    // Closing only hides the window; the object lives on until its owner deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

ZNMainWindow::~ZNMainWindow()
{
    // Cut first, so that a changed value cannot call into a window whose members are being
    // destroyed.
    QObject::disconnect(m_defaultsConnection);
}

void ZNMainWindow::setZnDocument(ZNMainWindowDocument* document)
{
    m_document = document;
    m_documentObject = dynamic_cast<QObject*>(document);
    // Connected once, with the first non-null document, and kept for later ones. The defaults
    // object is chosen here, so setUserDefaults has to be called before that for its changes to be
    // followed.
    if (document && !m_defaultsConnection) {
        UserDefaults* defaults = m_defaults ? m_defaults : &UserDefaults::standard();
        m_defaultsConnection = connect(defaults, &UserDefaults::valueChanged, this, [this] { syncUserDefaults(); });
    }
    syncUserDefaults();
}

ZNMainWindowDocument* ZNMainWindow::znDocument() const
{
    // A document that is a QObject is held weakly.
    if (m_document && dynamic_cast<QObject*>(m_document) && !m_documentObject)
        return nullptr;
    return m_document;
}

void ZNMainWindow::setUserDefaults(UserDefaults* defaults)
{
    m_defaults = defaults;
}

void ZNMainWindow::syncUserDefaults()
{
    const UserDefaults& defaults = m_defaults ? *m_defaults : UserDefaults::standard();
    const qint64 interval = defaults.integerForKey(kZNVideoScrubIntervalKey);
    // Zero and negative values become 4, because sendLocateIfPossible divides by the interval.
    m_sendingInterval = interval <= 0 ? 4u : unsigned(interval);
    m_seekingSessionEnabled = defaults.boolForKey(kZNVideoScrubEnabledKey);
}

ZNMainWindowTransport* ZNMainWindow::transport() const
{
    ZNMainWindowDocument* document = znDocument();
    // Null without a document and also when the document has no play controller, so each caller
    // checks.
    return document ? document->timelinePlayController() : nullptr;
}

bool ZNMainWindow::matchesCustomKeyEquivalent(const QKeyEvent* event) const
{
    const QKeyCombination combination(event->modifiers() & kShortcutModifiers, Qt::Key(event->key()));
    // Keep this list the same as the one in performCustomKeyEquivalent, whose outcome it predicts
    // without acting. The plain W and Q keys are left out, as they belong to no menu item.
    for (const QAction* item : {m_items.timelineZoomIn.data(), m_items.timelineZoomOut.data(), m_items.play.data(),
                                m_items.playSelectedLines.data(), m_items.requestRecord.data(),
                                m_items.selectPreviousLine.data(), m_items.selectNextLine.data()}) {
        if (matches(item, combination))
            return true;
    }
    return false;
}

bool ZNMainWindow::performCustomKeyEquivalent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & kShortcutModifiers;
    const QKeyCombination combination(modifiers, Qt::Key(event->key()));
    // The first match wins: if two items share a shortcut, the earlier row acts.
    const std::pair<QAction*, ZNDocumentCommand> items[] = {
        {m_items.timelineZoomIn, ZNDocumentCommand::TimelineZoomIn},
        {m_items.timelineZoomOut, ZNDocumentCommand::TimelineZoomOut},
        {m_items.play, ZNDocumentCommand::HandlePlayStopMenuItem},
        {m_items.playSelectedLines, ZNDocumentCommand::PlaySelectedLines},
        {m_items.requestRecord, ZNDocumentCommand::RequestRecord},
        {m_items.selectPreviousLine, ZNDocumentCommand::SelectPrevLine},
        {m_items.selectNextLine, ZNDocumentCommand::SelectNextLine},
    };
    for (const auto& [item, command] : items) {
        if (matches(item, combination)) {
            // The document's command set decides when it has the item's action.
            auto* controlled = qobject_cast<ZNControlledDocument*>(m_documentObject.data());
            ZNDocumentCommandSet* set = controlled ? controlled->documentCommands() : nullptr;
            const QString action = item->property(kZNMenuActionProperty).toString();
            const int tag = item->property(kZNMenuTagProperty).toInt();
            if (set && set->handles(action)) {
                // An action the set handles but reports as disabled is not performed, and the
                // direct command is not tried instead. The key still counts as consumed.
                if (set->validate(action, tag).enabled)
                    set->perform(action, tag, item);
            } else if (ZNMainWindowDocument* document = znDocument()) {
                document->performDocumentCommand(command);
            }
            return true;
        }
    }
    // W and Q step only without modifiers; Ctrl+W, for example, is reported as not consumed.
    if (modifiers != Qt::NoModifier)
        return false;
    // Consumed even when there is no transport and the step does nothing.
    if (event->key() == Qt::Key_W) {
        stepToNextFrame();
        return true;
    }
    if (event->key() == Qt::Key_Q) {
        stepToPreviousFrame();
        return true;
    }
    return false;
}

void ZNMainWindow::stepTo(double target)
{
    ZNMainWindowTransport* t = transport();
    if (!t)
        return;
    // The session opens before the seek, so the link is already marked when the transport moves.
    // The locate comes last, so it reads the time after the seek call.
    startSeekingSession();
    t->seekToTimeInterval(target, this);
    sendLocateIfPossible();
}

void ZNMainWindow::stepToNextFrame()
{
    if (ZNMainWindowTransport* t = transport())
        stepTo(t->nextFrameTime());
}

void ZNMainWindow::stepToPreviousFrame()
{
    if (ZNMainWindowTransport* t = transport())
        stepTo(t->prevFrameTime());
}

void ZNMainWindow::seekBy(double seconds)
{
    // Negative values go back: from 12.5, -10 gives 2.5.
    if (ZNMainWindowTransport* t = transport())
        stepTo(t->currentTime() + seconds);
}

void ZNMainWindow::keyPressEvent(QKeyEvent* event)
{
    ZNMainWindowDocument* document = znDocument();
    if (!document || !document->canStartPlayback()) {
        event->accept(); // ignored, and not passed on
        return;
    }
    ZNMainWindowTransport* t = document->timelinePlayController();
    const bool playing = t && t->isPlaying();
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool command = modifiers & Qt::ControlModifier;
    const bool option = modifiers & Qt::AltModifier;
    const bool control = modifiers & Qt::MetaModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool left = key == Qt::Key_Left;
    const bool right = key == Qt::Key_Right;
    // Both characters of a shared key count, so where + is typed as Shift and =, the key works
    // with or without Shift.
    const bool forward = right || key == Qt::Key_Plus || key == Qt::Key_Equal;
    const bool backward = left || key == Qt::Key_Minus || key == Qt::Key_Underscore;
    bool handled = false;

    ZNMainWindowScriptEditing* editing = document->scriptEditController();
    // Nudging the edited line comes before stepping and does not look at Alt or Meta. If the call
    // answers false, the same key goes on to step the transport below.
    if (!playing && editing && editing->isEditing() && command && (left || right))
        handled = editing->shiftSelectedLineTime(left);

    if (!handled && !playing && t && command && (forward || backward)) {
        // Ctrl steps one frame, Ctrl+Alt one second, Ctrl+Alt+Meta ten: from 12.5, Ctrl+Alt+Right
        // gives 13.5 and with Meta 22.5. Ctrl+Meta without Alt leaves the target empty, so the
        // event ends up ignored.
        std::optional<double> target;
        if (!control && !option)
            target = forward ? t->nextFrameTime() : t->prevFrameTime();
        else if (option && !control)
            target = t->currentTime() + (forward ? 1.0 : -1.0);
        else if (option && control)
            target = t->currentTime() + (forward ? 10.0 : -10.0);
        if (target) {
            stepTo(*target);
            handled = true;
        }
    }

    if (!handled && key == Qt::Key_Space) {
        bool played = false;
        const bool local = document->localRecordingMode();
        // Shift+Alt has to be tested before Alt alone, which would match it too. When the editing
        // controller is missing or answers false, space falls back to plain play or stop.
        if (shift && option) {
            if (local)
                played = editing && editing->playSelectionForLocalRecording(true, true, false, 0);
            else
                played = editing && editing->playSelectedLine(true);
        } else if (option) {
            if (local)
                played = editing && editing->playSelectionForLocalRecording(true, false, false, 0);
            else
                played = editing && editing->playSelectedLine(false);
        }
        if (!played && t) {
            if (playing) {
                // Marked before stop(), so the link already has the mark when playback ends.
                if (ZNExternalApplicationLink* link = ZNExternalApplicationLink::shared())
                    link->setStopInvokedByZarnel(true);
                t->stop();
            } else {
                t->play();
            }
        }
        // Space is consumed even if there was nothing to play or stop.
        handled = true;
    }

    if (handled)
        event->accept();
    else
        event->ignore();
}

void ZNMainWindow::startSeekingSession()
{
    // Cancelling the pending end is what stretches a session: steps at 0, 0.1 and 0.25 s form one
    // session that ends at 0.45 s.
    m_sessionEnd.cancel();
    if (!m_seekingSessionEnabled) {
        m_seekingSessionBegin = false;
        return;
    }
    // Only the first step of a session resets the counter and marks the link; later ones just move
    // the end.
    if (!m_seekingSessionBegin) {
        m_seekingSessionBegin = true;
        m_counter = 0;
        if (ZNExternalApplicationLink* link = ZNExternalApplicationLink::shared())
            link->setSeekInvokedByZarnel(true);
    }
    m_sessionEnd.schedule(kSeekingSessionLength, [this] { endSeekingSession(); });
}

void ZNMainWindow::sendLocateIfPossible()
{
    if (!m_seekingSessionEnabled || !m_seekingSessionBegin)
        return;
    // With an interval of 4 the counts 0, 4 and 8 pass, while those between are only counted. The
    // first step of a session has count 0 and so passes.
    if (m_counter % m_sendingInterval == 0) {
        ZNMainWindowTransport* t = transport();
        qCInfo(lcMainWindow, "Sending seek message %s (%fs)", qPrintable(t ? t->timeCode() : QString()),
               t ? t->currentTime() : 0.0);
    }
    ++m_counter;
}

void ZNMainWindow::endSeekingSession()
{
    qCInfo(lcMainWindow, "Seeking session ended!");
    // A count of 0 passes the interval test, so the final position gets through whatever the count
    // was. The session flag must drop after the call, which returns early once it is false.
    m_counter = 0;
    sendLocateIfPossible();
    m_seekingSessionBegin = false;
    if (ZNExternalApplicationLink* link = ZNExternalApplicationLink::shared())
        link->setSeekInvokedByZarnel(false);
}

void ZNMainWindow::beginSheet(QDialog* sheet, std::function<void(int)> handler)
{
    // Nothing is posted for a null sheet, and its handler is not called.
    if (!sheet)
        return;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNDisableNewFileOpenFileMenuNotification), this);
    // setParent replaces the window flags, so the sheet's own are passed along with the added one.
    sheet->setParent(this, sheet->windowFlags() | Qt::Sheet);
    sheet->setWindowModality(Qt::WindowModal);
    QPointer<ZNMainWindow> guard(this);
    // With the window as context, nothing is called if it is destroyed first. The single shot
    // keeps a dialog that is shown again from running an old handler.
    connect(
        sheet, &QDialog::finished, this,
        [guard, handler = std::move(handler)](int result) {
            // The handler runs while New and Open are still disabled. It may delete the window;
            // the guard then gives the post a null sender, not a dangling pointer.
            if (handler)
                handler(result);
            NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNEnableNewFileOpenFileMenuNotification),
                                                     guard.data());
        },
        Qt::SingleShotConnection);
    sheet->open();
}

void ZNMainWindow::beginCriticalSheet(QDialog* sheet, std::function<void(int)> handler)
{
    beginSheet(sheet, std::move(handler));
}

void ZNMainWindow::endSheet(QDialog* sheet, int result)
{
    // done() emits finished, so a handler given to beginSheet runs inside this call, before the
    // post below. That post is made for a null sheet too.
    if (sheet)
        sheet->done(result);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNEnableNewFileOpenFileMenuNotification), this);
}

void ZNMainWindow::presentAlert(const AlertRequest& request, AlertService::Answer answer)
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNDisableNewFileOpenFileMenuNotification), this);
    QPointer<ZNMainWindow> guard(this);
    // The order is that of beginSheet: the answer first, then the enabling post. The guard covers
    // a window that is gone by the time the alert is answered.
    AlertService::instance().ask(request, this, [guard, answer = std::move(answer)](AlertResponse response) {
        if (answer)
            answer(response);
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNEnableNewFileOpenFileMenuNotification),
                                                 guard.data());
    });
}

void ZNMainWindow::closeForDocument()
{
    // Set before close(), which delivers the close event at once; otherwise closeEvent would pass
    // the request to the handler again.
    m_closingForDocument = true;
    close();
}

void ZNMainWindow::closeEvent(QCloseEvent* event)
{
    if (!m_closingForDocument && m_closeRequest) {
        // Ignoring the event keeps the window open, and the decision to close passes to the
        // handler.
        event->ignore();
        m_closeRequest();
        return;
    }
    QMainWindow::closeEvent(event);
}

} // namespace zn
