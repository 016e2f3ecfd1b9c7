#pragma once

#include "MainWindow/ZNOutlineView.h"

namespace zn {

// The script outline's tree: a click on a row of a selection of several selects that row alone,
// as everywhere else, instead of editing its text (a second click, or a double click, edits it).
class ZNScriptOutlineView : public ZNOutlineView {
    Q_OBJECT
public:
    using ZNOutlineView::ZNOutlineView;

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
};

} // namespace zn
