/*
 * Holds back two kinds of input from the base outline view: the click that would edit text within
 * a multiple selection, and the keys meant for the window.
 */
#include "ScriptEditor/Outline/ZNScriptOutlineView.h"

#include <QItemSelectionModel>
#include <QKeyEvent>

namespace zn {

bool ZNScriptOutlineView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // Refused, the click goes on to select its row alone.
    if (trigger == SelectedClicked && selectionModel() && selectionModel()->selectedRows().size() > 1)
        return false;
    return ZNOutlineView::edit(index, trigger, event);
}

void ZNScriptOutlineView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool stepKey = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Plus || key == Qt::Key_Equal ||
                         key == Qt::Key_Minus || key == Qt::Key_Underscore;
    if (key == Qt::Key_Space || (stepKey && event->modifiers().testFlag(Qt::ControlModifier))) {
        // Qt offers an ignored key event to the parent widget, so it can travel up to the window.
        event->ignore();
        return;
    }
    ZNOutlineView::keyPressEvent(event);
}

} // namespace zn
