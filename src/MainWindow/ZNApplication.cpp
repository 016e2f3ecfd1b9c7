#include "MainWindow/ZNApplication.h"

#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNMainWindow.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace zn {

ZNKeyEquivalentRouter::ZNKeyEquivalentRouter(QObject* parent) : QObject(parent) {}

bool ZNKeyEquivalentRouter::isTextEditor(const QObject* object)
{
    if (qobject_cast<const QLineEdit*>(object) || qobject_cast<const QTextEdit*>(object)
        || qobject_cast<const QPlainTextEdit*>(object) || qobject_cast<const QAbstractSpinBox*>(object))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(object);
    return combo && combo->isEditable();
}

bool ZNKeyEquivalentRouter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    auto* window = qobject_cast<ZNMainWindow*>(widget->window());
    if (!window)
        return false;
    // The first responder: the focus widget of that window, else the widget the key was sent to.
    // A key that an editor declined travels up to its parents; it is offered only once, where
    // it started.
    QWidget* first = QApplication::focusWidget();
    if (!first || first->window() != window)
        first = widget;
    if (watched != first)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // The items the key may fire are brought up to date before the shortcut is matched, so
    // that a stale state neither swallows the key nor fires it unasked.
    if (type == QEvent::ShortcutOverride) {
        if (ZNAppDelegate* delegate = ZNAppDelegate::current())
            delegate->validateMenuItemsForKey(key->keyCombination());
    }
    if (isTextEditor(first))
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Claim the key so that the menu's own shortcut does not fire; the press comes next.
        if (window->matchesCustomKeyEquivalent(key)) {
            key->accept();
            return true;
        }
        return false;
    }
    return window->performCustomKeyEquivalent(key);
}

ZNApplication::ZNApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    installEventFilter(new ZNKeyEquivalentRouter(this));
}

} // namespace zn
