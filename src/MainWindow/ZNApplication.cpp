#include "MainWindow/ZNApplication.h"

#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDocumentKeyWindow.h"
#include "MainWindow/ZNMainWindow.h"
#include "MainWindow/ZNTransparentEnableWindow.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace zn {

ZNKeyEquivalentRouter::ZNKeyEquivalentRouter(QObject* parent) : QObject(parent)
{
}

bool ZNKeyEquivalentRouter::isTextEditor(const QObject* object)
{
    if (qobject_cast<const QLineEdit*>(object) || qobject_cast<const QTextEdit*>(object) ||
        qobject_cast<const QPlainTextEdit*>(object) || qobject_cast<const QAbstractSpinBox*>(object))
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
    if (!window) {
        const auto* passing = qobject_cast<const ZNTransparentEnableWindow*>(widget->window());
        auto* target = passing ? qobject_cast<ZNMainWindow*>(passing->keyCommandWindow()) : nullptr;
        if (target)
            return passKeyOn(widget, target, static_cast<QKeyEvent*>(event));
        for (QWidget* at = widget->window(); at; at = at->parentWidget() ? at->parentWidget()->window() : nullptr)
            if (auto* owner = qobject_cast<ZNMainWindow*>(documentMainWindow(*at)))
                return passDocumentKeyOn(widget, owner, static_cast<QKeyEvent*>(event));
        return false;
    }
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

namespace {

// The enabled item of the window's menus (or of the window itself) that the key fires.
QAction* menuItemForKey(QWidget* window, const QKeyEvent* key)
{
    const QKeySequence sequence(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
    QList<QAction*> items = window->actions();
    for (const QMenu* menu : window->findChildren<QMenu*>())
        items += menu->actions();
    for (QAction* item : items)
        if (item->isEnabled() && !item->menu() && item->shortcuts().contains(sequence))
            return item;
    return nullptr;
}

// The main window's items that act on the project as a whole, whichever of its windows is active.
QAction* documentItemForKey(QWidget* window, const QKeyEvent* key)
{
    QAction* item = menuItemForKey(window, key);
    static const QStringList kDocumentItems = {QStringLiteral("closeMenuItem"), QStringLiteral("saveMenuItem"),
                                               QStringLiteral("quitMenuItem")};
    return item && kDocumentItems.contains(item->objectName()) ? item : nullptr;
}

// A sheet or alert waits for an answer on the window, or on the whole application: the window
// takes no keys, whichever window they were typed in.
bool blockedByModal(const QWidget* window)
{
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible())
            continue;
        if (other->windowModality() == Qt::ApplicationModal)
            return true;
        if (other->windowModality() == Qt::WindowModal)
            for (const QWidget* at = other->parentWidget(); at; at = at->parentWidget())
                if (at->window() == window)
                    return true;
    }
    return false;
}

} // namespace

bool ZNKeyEquivalentRouter::passKeyOn(QWidget* widget, ZNMainWindow* target, QKeyEvent* key)
{
    if (blockedByModal(target))
        return false;
    // Offered once, where it started; a text field of this window (a popover's) keeps its keys.
    QWidget* first = QApplication::focusWidget();
    if (!first || first->window() != widget->window())
        first = widget;
    if (widget != first || isTextEditor(first))
        return false;
    if (key->type() == QEvent::ShortcutOverride) {
        if (ZNAppDelegate* delegate = ZNAppDelegate::current())
            delegate->validateMenuItemsForKey(key->keyCombination());
        // Claimed: the press comes next and goes to the document window.
        key->accept();
        return true;
    }
    if (target->performCustomKeyEquivalent(key))
        return true;
    if (QAction* item = menuItemForKey(target, key)) {
        item->trigger();
        return true;
    }
    // The keys the document window handles itself: play and stop, stepping, nudging.
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), ushort(key->count()));
    QCoreApplication::sendEvent(target, &copy);
    return true;
}

bool ZNKeyEquivalentRouter::passDocumentKeyOn(QWidget* widget, ZNMainWindow* target, QKeyEvent* key)
{
    if (blockedByModal(target))
        return false;
    QWidget* first = QApplication::focusWidget();
    if (!first || first->window() != widget->window())
        first = widget;
    if (widget != first)
        return false;
    if (key->type() == QEvent::ShortcutOverride) {
        if (ZNAppDelegate* delegate = ZNAppDelegate::current())
            delegate->validateMenuItemsForKey(key->keyCombination());
        if (!documentItemForKey(target, key))
            return false;
        // Claimed: the press comes next and goes to the main window's item.
        key->accept();
        return true;
    }
    QAction* item = documentItemForKey(target, key);
    if (!item)
        return false;
    item->trigger();
    return true;
}

ZNApplication::ZNApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    installEventFilter(new ZNKeyEquivalentRouter(this));
}

} // namespace zn
