#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QTreeView>

namespace zn {

class ZNViewController;

// The script editor's outline: a tree view that knows its controller.
class ZNOutlineView : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;
    ZNViewController* scriptEditorViewController() const;
    void setScriptEditorViewController(ZNViewController* controller);

private:
    QPointer<ZNViewController> m_controller;
};

// A scroll area that draws as any other; panes use it where a named class is wanted.
class ZNDummyScrollView : public QScrollArea {
    Q_OBJECT
public:
    using QScrollArea::QScrollArea;
};

} // namespace zn
