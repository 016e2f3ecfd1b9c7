/*
 * Puts a script outline view on top of the base fixture's controller; a test calls open() once its
 * data and defaults are in place, then looks rows up by object.
 */
#pragma once

// A script outline on the test document's script edit controller, shown at a fixed size.

#include "ScriptEditor/Outline/ZNScriptEditorViewController.h"
#include "ScriptEditor/Outline/ZNScriptOutlineColumns.h"
#include "ScriptEditor/ScriptEditTestSupport.h"

#include <memory>

namespace zn::test {

class OutlineTest : public ScriptEditTest {
protected:
    void TearDown() override
    {
        // The view was handed a bare pointer to the controller, so it is destroyed before the base
        // class tears down.
        view.reset();
        ScriptEditTest::TearDown();
    }
    ZNScriptEditorViewController& open()
    {
        start();
        view = std::make_unique<ZNScriptEditorViewController>(defaults);
        view->view()->resize(900, 500);
        view->setScriptEditController(controller.get());
        view->view()->show();
        drainEvents();
        return *view;
    }
    QModelIndex indexOf(ManagedObject* o, ZNOutlineColumn column = ZNOutlineColumn::Script) const
    {
        return controller->treeModel().indexOfObject(o, int(column));
    }

    std::unique_ptr<ZNScriptEditorViewController> view;
};

} // namespace zn::test
