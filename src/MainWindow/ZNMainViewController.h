#pragma once

#include "MainWindow/ZNViewController.h"
#include "Platform/MainQueue.h"

class QSplitter;

namespace zn {

class ZNScriptEditorCharacterEditorContainerSplitViewController;

// The root of the main window's content: the main toolbar on top, then a split of the editors
// (above) and the timeline editor (below). Each pane keeps 200 points when shown and either may
// be collapsed; the timeline takes window resizes while the editors are 200 high or less.
class ZNMainViewController : public ZNViewController {
    Q_OBJECT
public:
    explicit ZNMainViewController(QObject* parent = nullptr);
    ~ZNMainViewController() override;

    // The class names of the panes the main window asks the pane registry for.
    static QStringList paneNames();

    // Stores the document without the announcement; the children still receive it.
    void setZnDocument(ZNControlledDocument* document) override;

    QSplitter* scriptTimelineSplitView() const { return m_split; }
    QWidget* scriptCharacterContainerView() const { return m_editorsHost; }
    QWidget* timelineEditorContainerView() const { return m_timelineHost; }
    QWidget* toolbarContainerView() const { return m_toolbarHost; }
    ZNScriptEditorCharacterEditorContainerSplitViewController*
    scriptEditorCharacterEditorContainerSplitViewController() const;
    ZNViewController* mainToolbarController() const;

    void restoreSplitViewPosition() { }
    void restoreDivierLocations() { }
    void close() override { }

    // After each resize of the split: a timeline pane that was collapsed and is visible again
    // asks for a timeline reload.
    void splitViewDidResizeSubviews();
    bool isTimelineCollapsed() const { return m_timelineCollapsed; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateStretch();

    QSplitter* m_split = nullptr;
    QWidget* m_editorsHost = nullptr;
    QWidget* m_timelineHost = nullptr;
    QWidget* m_toolbarHost = nullptr;
    bool m_timelineCollapsed = false;
};

// The editors' pane: the script editor beside the character editor. Only the character editor
// may be collapsed; the divider stays 200 points inside both ends. When a resize leaves the
// script outline wider than its columns need, the outline is laid out again once (keeping its
// selection, which does not count as the user's), and not again within 0.75 s.
class ZNScriptEditorCharacterEditorContainerSplitViewController : public ZNViewController {
    Q_OBJECT
public:
    explicit ZNScriptEditorCharacterEditorContainerSplitViewController(QObject* parent = nullptr);
    ~ZNScriptEditorCharacterEditorContainerSplitViewController() override;

    QSplitter* containerSplitView() const { return m_split; }
    QWidget* scriptEditorContainerView() const { return m_scriptHost; }
    QWidget* characterEditorContainerView() const { return m_characterHost; }
    ZNViewController* scriptEditorViewController() const;
    ZNViewController* characterEditorViewController() const;

    void restoreDivierLocations() { }
    void close() override { }

    void splitViewWillResizeSubviews();
    void splitViewDidResizeSubviews();
    void resetResizingFlag() { m_resizingSubViews = false; }
    bool isResizingSubViews() const { return m_resizingSubViews; }
    bool shouldReloadScriptOutlineView() const { return m_shouldReloadScriptOutlineView; }
    int outlineReloadCount() const { return m_reloads; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reloadScriptOutline();

    QSplitter* m_split = nullptr;
    QWidget* m_scriptHost = nullptr;
    QWidget* m_characterHost = nullptr;
    bool m_resizingSubViews = false;
    bool m_shouldReloadScriptOutlineView = false;
    int m_reloads = 0;
    DelayedCall m_resetResizing;
};

} // namespace zn
