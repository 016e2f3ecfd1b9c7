/*
 * A field that shows a shortcut and records a new one from the keyboard. A key press stores the
 * key and sets m_recording; a release or the loss of focus ends the recording and goes to
 * shortCutKeyDidChanged. That queues a single didRecord signal, with m_reportPending holding back
 * repeats until it is sent.
 */
#include "PreferencesWindow/CustomShortCuts/NNKeyPressRecordView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QTimer>

namespace zn {

namespace {

bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_CapsLock || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

} // namespace

NNKeyPressRecordView::NNKeyPressRecordView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Keeps an input method from composing text out of the presses, so they arrive as plain key
    // events.
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

void NNKeyPressRecordView::setShortCutKey(const NNShortCutKey& key)
{
    // Setting the key from code repaints but does not emit didRecord.
    m_shortCutKey = key;
    update();
}

QSize NNKeyPressRecordView::sizeHint() const
{
    return QSize(160, fontMetrics().height() + 10);
}

bool NNKeyPressRecordView::event(QEvent* event)
{
    // Tab and Backtab are keys to record here, not focus moves.
    if (event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept(); // the window's shortcuts must not take the key being recorded
        return true;
    }
    return QWidget::event(event);
}

void NNKeyPressRecordView::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    if (isModifierKey(event->key()))
        return;
    // Escape with a modifier, such as Ctrl+Escape, is recorded like any other key.
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & NNShortCutKey::kModifierMask)) {
        // Escape alone leaves the field as it was (and lets Escape close the window next).
        m_recording = false;
        // Recording is switched off before this, as focusOutEvent would otherwise report the key.
        clearFocus();
        return;
    }
    m_recording = true;
    m_shortCutKey.updateWithEvent(event);
    update();
}

void NNKeyPressRecordView::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
    if (!m_recording)
        return;
    if (isModifierKey(event->key())) {
        // The last modifier let go after a key with modifiers: the press is over.
        const Qt::KeyboardModifiers left = event->modifiers() & ~Qt::KeypadModifier & NNShortCutKey::kModifierMask;
        // With Ctrl+Shift+K, letting go of Shift first leaves Ctrl held, so the wait goes on;
        // letting go of Ctrl then ends it. Releasing K itself ends it straight away.
        if (left != Qt::NoModifier || m_shortCutKey.modifierString().isEmpty() || m_shortCutKey.keyString().isEmpty())
            return;
    }
    m_recording = false;
    shortCutKeyDidChanged();
}

void NNKeyPressRecordView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // The release of a key still held would go to another widget, so the press is reported now.
    if (m_recording) {
        m_recording = false;
        shortCutKeyDidChanged();
    }
}

void NNKeyPressRecordView::shortCutKeyDidChanged()
{
    if (m_shortCutKey.isEmpty() || m_reportPending)
        return;
    m_reportPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the signal, so that a slot can set off another report. The key is read at
        // this point, so the latest one is sent.
        m_reportPending = false;
        emit didRecord(m_shortCutKey);
    });
}

void NNKeyPressRecordView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    painter.setPen(hasFocus() ? palette().color(QPalette::Highlight) : QColor(Qt::gray));
    // A one-pixel outline is drawn one pixel beyond the rectangle's width and height; shrinking it
    // keeps the right and bottom edges visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const QString name = m_shortCutKey.shortCutName();
    if (!name.isEmpty()) {
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(rect(), Qt::AlignCenter, name);
    }
}

} // namespace zn
