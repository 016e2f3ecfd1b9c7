#pragma once

#include "MainWindow/ZNOutlineView.h"

namespace zn {

// The script outline's tree: a click on a row of a selection of several selects that row alone,
// as everywhere else, instead of editing its text (a second click, or a double click, edits it).
// The window's own keys go on to the window: Space plays, Ctrl with an arrow, + or - nudges the
// selected lines or steps, where the tree would search or move its cursor.
class ZNScriptOutlineView : public ZNOutlineView {
    Q_OBJECT
public:
    using ZNOutlineView::ZNOutlineView;

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace zn
