/*
 * Checks how selections are set and read back by represented object instead of by index, in trees,
 * flat lists and a QTreeView. The items carry their object under ZNRepresentedObjectRole; the
 * helpers search the model for that value, change the selection and collect the objects of the
 * selected rows. Two tests also listen to selectionChanged, because the states passed through on
 * the way matter there as well as the final one.
 */
#include "Common/ViewUtilities/NNSelectionHelpers.h"
#include "Common/ViewUtilities/ZNItemRoles.h"
#include "Common/ViewUtilities/ZNSelectableTreeController.h"

#include <QStandardItemModel>
#include <QTreeView>

#include <gtest/gtest.h>

namespace zn {
namespace {

// Text and represented object are the same string. The item is created without an owner; the model
// or parent item it is appended to takes it over.
QStandardItem* item(const QString& object)
{
    auto* i = new QStandardItem(object);
    i->setData(object, ZNRepresentedObjectRole);
    return i;
}

// s1 { l1 { w1 { x } } , l2 }, s2 { l3 }, s3 — two columns, as the script outline has.
class Tree : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.setColumnCount(2);
        QStandardItem* s1 = item("s1");
        QStandardItem* l1 = item("l1");
        QStandardItem* w1 = item("w1");
        w1->appendRow(item("x"));
        l1->appendRow(w1);
        // The note in column 1 carries no represented object, so a row selected across both
        // columns still stands for one object.
        s1->appendRow({l1, new QStandardItem("l1 note")});
        s1->appendRow(item("l2"));
        QStandardItem* s2 = item("s2");
        s2->appendRow(item("l3"));
        model.appendRow({s1, new QStandardItem});
        model.appendRow(s2);
        model.appendRow(item("s3"));
    }
    QStandardItemModel model;
};

TEST_F(Tree, FindsPathsInPreOrder)
{
    // Each number is the row within its parent: x is the first child of w1, which is the first of
    // l1, which is the first of s1.
    EXPECT_EQ(NNTreeController::indexPathOfNodeContainingObject(model, "x"), (NNIndexPath{0, 0, 0, 0}));
    EXPECT_EQ(NNTreeController::indexPathOfNodeContainingObject(model, "l3"), (NNIndexPath{1, 0}));
    EXPECT_FALSE(NNTreeController::indexPathOfNodeContainingObject(model, "nope").has_value());
    // An invalid variant must find nothing, although the items in the second column return just
    // such a value for the role.
    EXPECT_FALSE(NNTreeController::indexPathOfNodeContainingObject(model, QVariant()).has_value());
    // A parent comes before its descendants whatever the order of the list.
    EXPECT_EQ(NNTreeController::indexPathsOfNodesContainingObjectsInArray(model, {"l3", "x", "s1"}),
              (QList<NNIndexPath>{{0}, {0, 0, 0, 0}, {1, 0}}));
    EXPECT_TRUE(NNTreeController::indexPathsOfNodesContainingObjectsInArray(model, {}).isEmpty());
}

TEST_F(Tree, PlainReplacementThatKeepsANodeNeverEmptiesTheSelection)
{
    QItemSelectionModel selection(&model);
    NNTreeController::selectNodesContainingObjectsInArray(selection, {"l1", "l2"});
    ASSERT_EQ(NNTreeController::currentlySelectedObjects(selection), (QVariantList{"l1", "l2"}));
    int changes = 0;
    bool everEmpty = false;
    // The handler runs in the middle of the replacement and sees any state between two steps.
    // Clearing first and selecting afterwards would be caught here, though the final selection
    // would look right.
    QObject::connect(&selection, &QItemSelectionModel::selectionChanged, [&] {
        ++changes;
        everEmpty = everEmpty || !selection.hasSelection();
    });
    NNTreeController::selectNodesContainingObjectsInArray(selection, {"l2", "s3"});
    // Shows that the handler ran at all; otherwise the next check would hold without proving
    // anything.
    EXPECT_GT(changes, 0);
    EXPECT_FALSE(everEmpty);
    EXPECT_EQ(NNTreeController::currentlySelectedObjects(selection), (QVariantList{"l2", "s3"}));
    EXPECT_EQ(NNTreeController::currentlySelectedObject(selection), QVariant("l2"));
    // An object that is not in the tree leaves nothing selected; the old selection is not kept.
    NNTreeController::selectNodeContainingObject(selection, "absent");
    EXPECT_FALSE(selection.hasSelection());
}

TEST_F(Tree, MaskedReplacementAnnouncesRemovalWhileSelectingAndAdditionAfter)
{
    ZNSelectableTreeController selection(&model);
    // Selected before the handler is connected, so that the recorded changes belong to the
    // replacement alone.
    selection.selectNodeContainingObjectWithSelectionMasking("l1");
    struct Change {
        bool selecting;
        bool added;
    };
    std::vector<Change> changes;
    QObject::connect(&selection, &QItemSelectionModel::selectionChanged,
                     [&](const QItemSelection& added, const QItemSelection&) {
                         changes.push_back({selection.isSelecting(), !added.isEmpty()});
                     });
    // The replacement takes two steps: l1 is removed while isSelecting() is true, then the new
    // nodes are added when it is false again. A listener that checks the flag can thus ignore the
    // empty selection in between.
    selection.selectNodesContainingObjectsInArrayWithSelectionMasking({"l3", "s3"});
    // An assertion, not an expectation, because the following lines index into the vector.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[0].selecting);
    EXPECT_FALSE(changes[0].added);
    EXPECT_FALSE(changes[1].selecting);
    EXPECT_TRUE(changes[1].added);
    EXPECT_EQ(NNTreeController::currentlySelectedObjects(selection), (QVariantList{"l3", "s3"}));

    // Nothing to select: one plain removal; from an empty selection, nothing at all.
    changes.clear();
    selection.selectNodeContainingObjectWithSelectionMasking("absent");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_FALSE(changes[0].selecting);
    selection.selectNodeContainingObjectWithSelectionMasking("absent");
    EXPECT_EQ(changes.size(), 1u);
}

TEST(ArraySelection, ReadsAndSelectsRowsByObject)
{
    QStandardItemModel model;
    for (const char* name : {"a", "b", "a", "c"})
        model.appendRow(item(name));
    QItemSelectionModel selection(&model);
    EXPECT_FALSE(NNArrayController::currentlySelectedObjects(selection).has_value()); // none, not empty
    EXPECT_FALSE(NNArrayController::currentlySelectedObject(selection).isValid());
    EXPECT_EQ(NNArrayController::objectAtIndex(model, 3), QVariant("c"));
    EXPECT_FALSE(NNArrayController::objectAtIndex(model, 4).isValid());

    // "a" is in rows 0 and 2. The plural function selects both, and reading back gives one entry
    // per row, so equal objects are not merged.
    NNArrayController::selectRowsContainingObject(selection, "a");
    EXPECT_EQ(NNArrayController::currentlySelectedObjects(selection), (QVariantList{"a", "a"}));
    NNArrayController::selectRowContainingObject(selection, "c");
    EXPECT_EQ(NNArrayController::currentlySelectedObjects(selection), QVariantList{"c"});
    NNArrayController::selectRowContainingObject(selection, "z");
    EXPECT_FALSE(selection.hasSelection());
}

TEST_F(Tree, OutlineSelectionExpandsCollapsedParentsAndSelectsTheRowAlone)
{
    QTreeView view;
    view.setModel(&model);
    view.resize(300, 200);
    view.collapseAll();
    // The row is counted among the rows the view shows: with all collapsed, s1 is 0 and s2 is 1.
    EXPECT_EQ(NNOutlineView::rowForNodeContaining(view, "s2"), 1);
    EXPECT_EQ(NNOutlineView::rowForNodeContaining(view, "l3"), -1); // hidden in a collapsed row

    NNOutlineView::selectRowContainingObject(view, "l3");
    const QModelIndex s2 = model.index(1, 0);
    EXPECT_TRUE(view.isExpanded(s2));
    // s2 is now open and l3 comes right after it: s1 is 0, s2 is 1, l3 is 2.
    EXPECT_EQ(NNOutlineView::rowForNodeContaining(view, "l3"), 2);
    EXPECT_EQ(NNTreeController::currentlySelectedObjects(*view.selectionModel()), QVariantList{"l3"});

    // A start value that is neither a row nor the -1 for "not found" makes a missing write
    // visible.
    int row = -7;
    NNSelectObjectRowInOutlineView("x", view, &row);
    EXPECT_EQ(row, 3); // s1, l1, w1, x
    EXPECT_TRUE(view.isExpanded(model.index(0, 0)));
    EXPECT_EQ(NNTreeController::currentlySelectedObjects(*view.selectionModel()), QVariantList{"x"});

    NNSelectObjectRowInOutlineView("s1", view, &row);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(NNTreeController::currentlySelectedObjects(*view.selectionModel()), QVariantList{"s1"});

    // A miss reports -1 and keeps the selection, whereas the tree and array helpers above clear
    // it.
    NNSelectObjectRowInOutlineView("absent", view, &row);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(NNTreeController::currentlySelectedObjects(*view.selectionModel()), QVariantList{"s1"}); // unchanged
}

// Objects that are pointers, as the script's are: found by address and read back each once, in
// tree order, however the rows were selected (backwards, a cell at a time, a later scene first);
// a row that cannot be selected is not among them.
TEST(PointerSelection, ReadsBackEachSelectedRowOnceInTreeOrder)
{
    // Declared before the model, so the objects outlive the variants in it that hold their bare
    // addresses.
    QObject objects[12];
    const auto object = [&](int i) { return QVariant::fromValue<QObject*>(&objects[i]); };
    QStandardItemModel model;
    model.setColumnCount(2);
    // Scenes 0, 4 and 8, each with three lines after it.
    for (int scene = 0; scene < 12; scene += 4) {
        // The numbers follow tree order: the scene in row r is object 4r, and its line in row n is
        // object 4r + 1 + n. Sorted numbers in the expected lists therefore mean tree order.
        auto* top = new QStandardItem;
        top->setData(object(scene), ZNRepresentedObjectRole);
        for (int line = scene + 1; line < scene + 4; ++line) {
            auto* first = new QStandardItem;
            first->setData(object(line), ZNRepresentedObjectRole);
            top->appendRow({first, new QStandardItem});
        }
        model.appendRow({top, new QStandardItem});
    }
    QItemSelectionModel selection(&model);
    NNTreeController::selectNodesContainingObjectsInArray(selection, {object(11), object(6), object(2), object(4)});
    EXPECT_EQ(NNTreeController::currentlySelectedObjects(selection),
              (QVariantList{object(2), object(4), object(6), object(11)}));
    EXPECT_EQ(NNTreeController::currentlySelectedObject(selection), object(2));

    // Cell by cell, the later scene's first: each row once, the first in tree order first.
    selection.clearSelection();
    const QModelIndex scene2 = model.index(2, 0);
    const QModelIndex scene1 = model.index(1, 0);
    // The second cell of object 11's row (8 + 1 + 2) is selected before its first, which makes two
    // separate selections of one row. The range after them covers both columns of the rows of 5
    // and 6.
    selection.select(model.index(2, 1, scene2), QItemSelectionModel::Select);
    selection.select(model.index(2, 0, scene2), QItemSelectionModel::Select);
    selection.select(QItemSelection(model.index(0, 0, scene1), model.index(1, 1, scene1)), QItemSelectionModel::Select);
    EXPECT_EQ(NNTreeController::currentlySelectedObjects(selection), (QVariantList{object(5), object(6), object(11)}));
    EXPECT_EQ(NNTreeController::currentlySelectedObject(selection), object(5));

    // A disabled row is not selected, even inside a selected range.
    model.itemFromIndex(model.index(1, 0, scene1))->setEnabled(false);
    model.itemFromIndex(model.index(1, 1, scene1))->setEnabled(false);
    // The stored range still covers the row of object 6. Qt leaves indexes that are not enabled
    // out of the selected ones, so the object drops out without being deselected.
    EXPECT_EQ(NNTreeController::currentlySelectedObjects(selection), (QVariantList{object(5), object(11)}));

    // Replacing keeps what stays and drops the rest.
    NNTreeController::selectNodesContainingObjectsInArray(selection, {object(11), object(0)});
    // Object 0 was requested second but is the first scene, so it is read back first.
    EXPECT_EQ(NNTreeController::currentlySelectedObjects(selection), (QVariantList{object(0), object(11)}));
}

} // namespace
} // namespace zn
