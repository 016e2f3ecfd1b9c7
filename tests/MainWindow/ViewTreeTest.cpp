/*
 * Checks how a tree of view controllers passes a document down to its panes, how two splitters
 * react to being resized, and how a cover widget blocks and dims the widget below it. A fake
 * document records which controllers announce themselves and supplies the selection that a
 * timeline reload carries. Tests that need their own pane register a factory before view() builds
 * the tree and unregister it right after, because the registry is static and would otherwise reach
 * later tests. Splitter tests drain the event queue after a resize before they look at the
 * outcome.
 */
#include "Common/ViewUtilities/ZNItemRoles.h"
#include "Common/ViewUtilities/ZNSelectableTreeController.h"
#include "FakeDocument.h"
#include "MainWindow/ZNDisabledUICoverView.h"
#include "MainWindow/ZNMainViewController.h"
#include "MainWindow/ZNShellNotifications.h"
#include "MainWindow/ZNViewController.h"
#include "Platform/NotificationCenter.h"
#include "Support/TestUtil.h"

#include <QHeaderView>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Keeps the object names of the controllers that announce themselves, in order of arrival, so that
// one comparison shows a missing, a repeated and a misplaced call alike.
class TreeDocument : public FakeDocument {
public:
    TreeDocument() : FakeDocument(QStringLiteral("tree")) { }
    void childZNViewControllerDidSetZNDocument(ZNViewController* controller) override
    {
        announced << controller->objectName();
    }
    // A fixed value that the main split test expects to find again in the reload notification's
    // user info.
    QVariant selectedFilmedLine() const override { return QStringLiteral("line 7"); }
    QStringList announced;
};

TEST(ViewTree, TheDocumentReachesEveryPaneAndEachAnnouncesItselfOnce)
{
    ZNMainViewController root;
    root.view(); // builds the tree before the document is known
    TreeDocument document;
    root.setZnDocument(&document);
    // The order counts: the two editors come before the split controller that holds them, then
    // follow the timeline and the toolbar. The root itself does not appear in the list.
    EXPECT_EQ(document.announced, (QStringList{"ZNScriptEditorViewController", "ZNCharacterEditorViewController",
                                               "ZNScriptEditorCharacterEditorContainerSplitViewController",
                                               "ZNTimelineEditorViewController", "ZNMainToolbarController"}));
    auto* editors = root.scriptEditorCharacterEditorContainerSplitViewController();
    ASSERT_NE(editors, nullptr);
    EXPECT_EQ(editors->scriptEditorViewController()->znDocument(), &document);
    EXPECT_EQ(editors->scriptEditorViewController()->parentZNViewController(), editors);

    // Setting the document a controller already has is a no-op for the announcements, whether it
    // is set at the root or halfway down the tree.
    document.announced.clear();
    root.setZnDocument(&document);
    editors->setZnDocument(&document);
    EXPECT_TRUE(document.announced.isEmpty());

    // A child added later gets the document at once.
    auto* late = new ZNViewController;
    // Named before it is attached, since attaching announces it and the document reads the object
    // name at that moment.
    late->setObjectName("Late");
    root.setChildZNViewController(late, "Late");
    EXPECT_EQ(late->znDocument(), &document);
    EXPECT_EQ(document.announced, QStringList{"Late"});

    root.setZnDocument(nullptr); // the document closed
    EXPECT_EQ(editors->characterEditorViewController()->znDocument(), nullptr);
    EXPECT_EQ(late->znDocument(), nullptr);
    root.removeChildZNViewControllerWithKey("Late");
    EXPECT_EQ(root.childZNViewContollerWithKey("Late"), nullptr);
    EXPECT_EQ(root.childZNViewContollerWithKey(""), nullptr);
}

TEST(ViewTree, RegisteredPanesTakeThePlaceOfEmptyOnes)
{
    // The factory has to be in place before view() below, which builds the panes.
    ZNPaneRegistry::registerPane("ZNTimelineEditorViewController", [] {
        auto* pane = new ZNViewController;
        pane->setObjectName("RealTimeline");
        return pane;
    });
    ZNMainViewController root;
    root.view();
    ZNPaneRegistry::unregisterPane("ZNTimelineEditorViewController");
    EXPECT_EQ(root.childZNViewContollerWithKey("ZNTimelineEditorViewController")->objectName(), "RealTimeline");
}

TEST(MainSplit, TimelineBackFromCollapsedAsksForOneReloadWithTheSelection)
{
    ZNMainViewController root;
    QWidget* view = root.view();
    view->resize(1280, 760);
    view->show();
    TreeDocument document;
    root.setZnDocument(&document);
    QSplitter* split = root.scriptTimelineSplitView();
    int reloads = 0;
    QVariant selection;
    // Only posts with this document as sender count. The observer is declared after the two
    // variables its callback writes to, so it is destroyed before them.
    ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNReloadTimelineNotification), &document, [&](const Notification& n) {
            ++reloads;
            selection = n.userInfo.value("selection");
        }));
    // A height of 0 collapses the timeline. Going from 0 to 320 then asks for the reload, while
    // going from 320 to 340 asks for none because the timeline was already open, so the count
    // stays at 1.
    split->setSizes({700, 0});
    drainEvents();
    EXPECT_TRUE(root.isTimelineCollapsed());
    split->setSizes({400, 320});
    drainEvents();
    split->setSizes({380, 340});
    drainEvents();
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(selection, QVariant("line 7"));

    // Neither pane stays visible below 200 points.
    split->setSizes({120, 600});
    drainEvents();
    const QList<int> sizes = split->sizes();
    // The 120 asked for lies under the limit, so the upper pane may either collapse to 0 or be
    // pushed up to 200 or more; both are accepted.
    EXPECT_TRUE(sizes[0] == 0 || sizes[0] >= 200) << sizes[0];
}

// A script editor whose outline's columns need 70 points.
class OutlinePane : public ZNViewController {
public:
    OutlinePane()
    {
        setObjectName("ZNScriptEditorViewController");
        model.appendRow(new QStandardItem("scene"));
        model.appendRow(new QStandardItem("line"));
        // Built over the same model the outline shows, as Qt demands of a view's selection model.
        tree = new ZNSelectableTreeController(&model);
    }
    // The body of a destructor runs before the members go, so the controller is deleted while the
    // model it refers to still exists.
    ~OutlinePane() override { delete tree; }
    QTreeView* scriptOutlineView() const override { return outline; }
    ZNSelectableTreeController* scriptNodesTreeController() const override { return tree; }

    QStandardItemModel model;
    ZNSelectableTreeController* tree = nullptr;
    QTreeView* outline = nullptr;

protected:
    QWidget* loadView() override
    {
        outline = new QTreeView;
        outline->setModel(&model);
        // Has to follow setModel(), which gives the view a new selection model of its own and
        // would replace this one.
        outline->setSelectionModel(tree);
        outline->setIndentation(10);
        // Without this the only column would stretch to the width of the view and the 50 set below
        // would not hold.
        outline->header()->setStretchLastSection(false);
        outline->setColumnWidth(0, 50);
        return outline;
    }
};

TEST(EditorsSplit, AWideOutlineIsLaidOutAgainOnceAndKeepsItsSelection)
{
    OutlinePane* pane = nullptr;
    // Also keeps the pane it makes, as the test needs its tree and model later.
    ZNPaneRegistry::registerPane("ZNScriptEditorViewController", [&] { return pane = new OutlinePane; });
    ZNScriptEditorCharacterEditorContainerSplitViewController editors;
    QWidget* view = editors.view();
    ZNPaneRegistry::unregisterPane("ZNScriptEditorViewController");
    ASSERT_NE(pane, nullptr);
    view->resize(900, 500);
    view->show();
    drainEvents();
    // Showing the view is itself a resize. Its resizing period has to be over first, or the resize
    // to 1000 would fall inside it and cause no reload.
    ASSERT_TRUE(runUntil([&] { return !editors.isResizingSubViews(); }, 30000));
    const int before = editors.outlineReloadCount();
    // Done before the counter below is connected, so this selection is not counted.
    pane->tree->select(pane->model.index(1, 0), QItemSelectionModel::ClearAndSelect);
    // Counts the selection changes that arrive while the controller reports isSelecting(), the
    // state that restoring a selection must not show.
    int changesWhileSelecting = 0;
    QObject::connect(pane->tree, &QItemSelectionModel::selectionChanged,
                     [&] { changesWhileSelecting += pane->tree->isSelecting() ? 1 : 0; });

    view->resize(1000, 500);
    drainEvents();
    EXPECT_EQ(editors.outlineReloadCount(), before + 1);
    view->resize(1100, 500); // within 0.75 s of the last resize: no second reload
    drainEvents();
    EXPECT_EQ(editors.outlineReloadCount(), before + 1);
    EXPECT_TRUE(pane->tree->isSelected(pane->model.index(1, 0)));
    EXPECT_FALSE(pane->tree->isSelecting());
    // Once the period has ended, the next resize reloads again: one for 1000, none for 1100, one
    // for 1200, which makes before + 2.
    ASSERT_TRUE(runUntil([&] { return !editors.isResizingSubViews(); }, 30000));
    view->resize(1200, 500);
    drainEvents();
    EXPECT_EQ(editors.outlineReloadCount(), before + 2);
    EXPECT_EQ(changesWhileSelecting, 0); // the restored selection did not look like the user's
}

TEST(CoverView, SwallowsTheMouseAndShowsItsMessageCentred)
{
    QWidget pane;
    pane.resize(300, 200);
    auto* button = new QPushButton("under", &pane);
    button->setGeometry(100, 80, 100, 40);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    pane.show();
    auto* cover = new ZNDisabledUICoverView;
    cover->awakeFromNib();
    cover->coverWidget(&pane);
    EXPECT_EQ(cover->message(), "Playing...");
    EXPECT_EQ(cover->geometry(), pane.rect());
    // This point is the middle of the button: 100 + 100 / 2 across and 80 + 40 / 2 down.
    QTest::mouseClick(cover, Qt::LeftButton, {}, QPoint(150, 100));
    EXPECT_EQ(clicks, 0);
    pane.resize(400, 260);
    EXPECT_EQ(cover->geometry(), pane.rect()); // follows its pane

    EXPECT_TRUE(cover->messageFont().bold());
    EXPECT_EQ(cover->messageFont().pointSizeF(), 24.0);
    // Starts out transparent, so the alpha of 128 read below comes from the cover's own painting.
    QImage image(cover->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    cover->render(&image);
    EXPECT_EQ(image.pixelColor(2, 2), QColor(0, 0, 0, 128)); // half-transparent black
    bool whiteNearCentre = false;
    // The rectangle the message should fill if it is centred. A message of 100 by 30 on the 400 by
    // 260 cover would start at (150, 115).
    const QRect centre(QPoint(0, 0), cover->messageSize().toSize());
    const QRect box = centre.translated((image.width() - centre.width()) / 2, (image.height() - centre.height()) / 2);
    // Stops at the first bright pixel. The black background has a lightness of 0, so a value above
    // 200 can only come from the text, and the threshold leaves room for smoothed edges.
    for (int y = box.top(); y <= box.bottom() && !whiteNearCentre; ++y)
        for (int x = box.left(); x <= box.right() && !whiteNearCentre; ++x)
            whiteNearCentre = image.pixelColor(x, y).lightness() > 200;
    EXPECT_TRUE(whiteNearCentre);
}

} // namespace
} // namespace zn::test
