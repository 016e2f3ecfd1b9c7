#include "MainWindow/ZNOutlineView.h"

#include "MainWindow/ZNViewController.h"

// The views are declared in the header; this file gives them their meta-object code and the
// accessors that need the controller's class.

namespace zn {

ZNViewController* ZNOutlineView::scriptEditorViewController() const
{
    return m_controller;
}

void ZNOutlineView::setScriptEditorViewController(ZNViewController* controller)
{
    m_controller = controller;
}

} // namespace zn
