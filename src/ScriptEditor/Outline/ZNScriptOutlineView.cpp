#include "ScriptEditor/Outline/ZNScriptOutlineView.h"

#include <QItemSelectionModel>

namespace zn {

bool ZNScriptOutlineView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // Refused, the click goes on to select its row alone.
    if (trigger == SelectedClicked && selectionModel() && selectionModel()->selectedRows().size() > 1)
        return false;
    return ZNOutlineView::edit(index, trigger, event);
}

} // namespace zn
