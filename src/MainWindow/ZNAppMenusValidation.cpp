// The validation that enables, checks and titles the menu items for the window in front, and the
// editing commands a focused text widget answers itself.
#include "MainWindow/ZNAppDelegate.h"

#include "MainWindow/ZNAppMenusPrivate.h"
#include "MainWindow/ZNControlledDocument.h"
#include "MainWindow/ZNDocumentCommandSet.h"
#include "Platform/ObjectGraph/UndoManager.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <tuple>

namespace zn {

using namespace appmenus;

namespace appmenus {

// Forwards an editing command to the focused widget when it has one of that name.
bool focusWidgetCan(const char* slot)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    const QByteArray signature = QByteArray(slot) + "()";
    return focus->metaObject()->indexOfSlot(signature.constData()) >= 0;
}

void sendToFocusWidget(const char* slot)
{
    if (focusWidgetCan(slot))
        QMetaObject::invokeMethod(QApplication::focusWidget(), slot);
}

// Whether the focused widget's command would do anything now: a text field copies and cuts only
// its selection, and cuts and pastes only while it is editable.
bool focusWidgetWouldAct(const char* slot)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focusWidgetCan(slot))
        return false;
    bool selection = true;
    bool editable = true;
    if (const auto* line = qobject_cast<QLineEdit*>(focus)) {
        selection = line->hasSelectedText() && line->echoMode() == QLineEdit::Normal;
        editable = !line->isReadOnly();
    } else if (const auto* text = qobject_cast<QTextEdit*>(focus)) {
        selection = text->textCursor().hasSelection();
        editable = !text->isReadOnly();
    } else if (const auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        selection = plain->textCursor().hasSelection();
        editable = !plain->isReadOnly();
    }
    const QByteArray command(slot);
    if (command == "copy")
        return selection;
    if (command == "cut")
        return selection && editable;
    if (command == "paste") {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        return editable && clipboard && clipboard->mimeData() && clipboard->mimeData()->hasText();
    }
    return true;
}

} // namespace appmenus

// Copy and Cut of a focused text field follow its selection.
void ZNAppDelegate::followFocusedText(QWidget* focus)
{
    disconnect(m_focusedTextSelection);
    if (auto* line = qobject_cast<QLineEdit*>(focus))
        m_focusedTextSelection = connect(line, &QLineEdit::selectionChanged, this, &ZNAppDelegate::validateMenuItems);
    else if (auto* text = qobject_cast<QTextEdit*>(focus))
        m_focusedTextSelection = connect(text, &QTextEdit::copyAvailable, this, &ZNAppDelegate::validateMenuItems);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
        m_focusedTextSelection =
            connect(plain, &QPlainTextEdit::copyAvailable, this, &ZNAppDelegate::validateMenuItems);
}

ZNDocumentCommandSet* ZNAppDelegate::currentCommandSet() const
{
    ZNControlledDocument* document = currentDocument();
    return document ? document->documentCommands() : nullptr;
}

void ZNAppDelegate::performEntry(const QString& action, QAction* item, const std::function<void()>& command)
{
    ZNDocumentCommandSet* set = action.isEmpty() ? nullptr : currentCommandSet();
    if (set && set->handles(action)) {
        const bool performed = set->perform(action, item->property(kZNMenuTagProperty).toInt(), item);
        if (!performed && command)
            command();
        // A checkable item toggled itself: its mark follows the state again.
        validateMenuItems();
        return;
    }
    if (command)
        command();
}

void ZNAppDelegate::validateEntry(MenuEntry& e, ZNDocumentCommandSet* set)
{
    QAction* item = menuItem(e.outlet);
    if (!item)
        return;
    if (e.focusSlot && focusWidgetCan(e.focusSlot)) {
        item->setEnabled(focusWidgetWouldAct(e.focusSlot));
        item->setText(tr(e.title));
        return;
    }
    // Every opening validates every item: each finds its command by name once per kind of set.
    if (set && !e.action.isEmpty() && e.keyTable != set->keyTable()) {
        e.key = set->commandKey(e.action);
        e.keyTable = set->keyTable();
    }
    if (!e.action.isEmpty() && set && e.key.handled()) {
        const ZNCommandValidation v = set->validate(e.key, e.tag);
        const bool ownAllows = e.key.carriesOut || !e.enabled || e.enabled();
        item->setEnabled(v.enabled && ownAllows);
        item->setText(v.title ? *v.title : tr(e.title));
        if (v.checked)
            item->setChecked(*v.checked);
        if (v.hidden)
            item->setVisible(!*v.hidden);
        return;
    }
    if (!e.action.isEmpty() && e.checkable)
        item->setChecked(false);
    item->setEnabled(!e.enabled || e.enabled());
    if (e.visible)
        item->setVisible(e.visible());
}

void ZNAppDelegate::validateMenuItemsForKey(QKeyCombination key)
{
    ZNDocumentCommandSet* set = currentCommandSet();
    for (MenuEntry& e : m_table) {
        if (e.kind != MenuEntry::Kind::Item || e.shortcut.count() != 1)
            continue;
        QAction* item = menuItem(e.outlet);
        if (item && item->shortcut().count() == 1 && item->shortcut()[0] == key)
            validateEntry(e, set);
    }
}

void ZNAppDelegate::validateMenuItems()
{
    ZNDocumentCommandSet* set = currentCommandSet();
    for (MenuEntry& e : m_table) {
        if (e.kind == MenuEntry::Kind::Separator)
            continue;
        validateEntry(e, set);
    }
    // The Playback menu reads "Record" in the local recording mode.
    const QString playbackTitle = set && set->handles(QLatin1String(kZNPlaybackSubmenuAction))
                                      ? set->validate(QLatin1String(kZNPlaybackSubmenuAction)).title.value_or(QString())
                                      : QString();
    for (const QPointer<QMenu>& menu : std::as_const(m_playbackMenus)) {
        if (menu)
            menu->setTitle(playbackTitle.isEmpty() ? tr(kTopLevelMenus[4]) : playbackTitle);
    }
    // Undo and Redo name what they undo.
    UndoManager* undo = documentUndoManager();
    const QString undoName = undo && undo->canUndo() ? undo->undoActionName() : QString();
    const QString redoName = undo && undo->canRedo() ? undo->redoActionName() : QString();
    const QString endedBy = undo && !undo->canUndo() ? undo->historyEndedBy() : QString();
    if (QAction* item = menuItem(QStringLiteral("undoMenuItem")))
        item->setText(!endedBy.isEmpty()   ? tr("Can't Undo %1").arg(endedBy)
                      : undoName.isEmpty() ? tr("Undo")
                                           : tr("Undo %1").arg(undoName));
    if (QAction* item = menuItem(QStringLiteral("redoMenuItem")))
        item->setText(redoName.isEmpty() ? tr("Redo") : tr("Redo %1").arg(redoName));
    if (set)
        return; // the command set titles the character steps
    // The character steps name the character they go to.
    ZNMainWindowScriptEditing* editing = currentScriptEditing();
    for (const auto& [outlet, command, plain] :
         {std::tuple{"previousLineOfCharacterMenuItem", ZNScriptCommand::PrevLineOfCharacter, "Previous line of"},
          std::tuple{"nextLineOfCharacterMenuItem", ZNScriptCommand::NextLineOfCharacter, "Next line of"}}) {
        QString title;
        if (editing)
            editing->canPerformScriptCommand(command, &title);
        if (QAction* item = menuItem(QString::fromLatin1(outlet)))
            item->setText(title.isEmpty() ? tr(plain) : title);
    }
}

ZNMainWindowScriptEditing* ZNAppDelegate::currentScriptEditing() const
{
    ZNControlledDocument* document = currentDocument();
    return document ? document->scriptEditController() : nullptr;
}

} // namespace zn
