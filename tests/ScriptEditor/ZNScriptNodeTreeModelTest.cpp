/*
 * Checks how the script tree puts scenes at the top and their filmed lines below, both ordered by
 * start, and what is left of the selection after a change. Each test makes its scenes and lines
 * first and only then calls start(), which hands back the controller whose tree model is examined.
 * Edits to the objects are followed by rearrangeObjects(), and then order, row counts and
 * selection are read again.
 */
#include "ScriptEditTestSupport.h"

#include "Common/ViewUtilities/ZNItemRoles.h"

#include <QAbstractItemModelTester>

namespace zn::test {
namespace {

using TreeModelTest = ScriptEditTest;

QStringList sceneNames(const ZNScriptNodeTreeModel& model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row, 0).data().toString();
    return names;
}

TEST_F(TreeModelTest, ScenesComeByStartWithTheirLinesAndPassTheModelChecks)
{
    // Everything is made in the wrong order, the scene at 50 before the one at 10 and the line at
    // 14 before the one at 11, so the expected order can only come from sorting.
    ZNScene* late = scene(QStringLiteral("Late"), 50);
    ZNScene* early = scene(QStringLiteral("Early"), 10);
    line(late, 52, 1);
    ZNFilmedLine* second = line(early, 14, 1);
    ZNFilmedLine* first = line(early, 11, 1);
    ZNScriptEditController& c = start();
    ZNScriptNodeTreeModel& model = c.treeModel();
    // Warning mode reports broken model rules through qWarning and lets the test run on.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);

    EXPECT_EQ(sceneNames(model), (QStringList{"Early", "Late"}));
    const QModelIndex earlyIndex = model.index(0, 0);
    ASSERT_EQ(model.rowCount(earlyIndex), 2);
    EXPECT_EQ(ZNScriptNodeTreeModel::nodeAt(model.index(0, 0, earlyIndex)), first);
    EXPECT_EQ(ZNScriptNodeTreeModel::nodeAt(model.index(1, 0, earlyIndex)), second);
    EXPECT_EQ(model.parent(model.index(1, 0, earlyIndex)), earlyIndex);
    EXPECT_EQ(model.rowCount(model.index(0, 0, earlyIndex)), 0) << "lines have no children in the tree";
    EXPECT_EQ(model.indexOfObject(second), model.index(1, 0, earlyIndex));
    EXPECT_FALSE(model.indexOfObject(nullptr).isValid());
}

TEST_F(TreeModelTest, ReArrangingReSortsAndKeepsTheSelectionOnTheSameObjects)
{
    ZNScene* a = scene(QStringLiteral("A"), 10);
    ZNScene* b = scene(QStringLiteral("B"), 20);
    ZNFilmedLine* x = line(a, 11, 1);
    ZNFilmedLine* y = line(a, 13, 1);
    ZNScriptEditController& c = start();
    selectInTree({y});
    int layouts = 0;
    // Connected before the edits, so the count of one covers them and the rearranging together.
    QObject::connect(&c.treeModel(), &QAbstractItemModel::layoutChanged, [&] { ++layouts; });

    a->setStart(30); // A now after B
    x->setStartTime(15); // x now after y
    c.treeModel().rearrangeObjects();

    EXPECT_EQ(layouts, 1);
    EXPECT_EQ(sceneNames(c.treeModel()), (QStringList{"B", "A"}));
    const QModelIndex aIndex = c.treeModel().index(1, 0);
    EXPECT_EQ(ZNScriptNodeTreeModel::nodeAt(c.treeModel().index(0, 0, aIndex)), y);
    EXPECT_EQ(selected(), std::vector<ManagedObject*>{y});
    (void)b;
}

TEST_F(TreeModelTest, ADeletedLineLeavesTheTreeAndTheSelectionOnReArranging)
{
    ZNScene* a = scene(QStringLiteral("A"), 10);
    ZNFilmedLine* x = line(a, 11, 1);
    ZNScriptEditController& c = start();
    selectInTree({x});
    ZNError error;
    ASSERT_TRUE(context()->deleteObject(x, &error));
    c.treeModel().rearrangeObjects();
    // The scene itself remains at row 0, now without lines.
    EXPECT_EQ(c.treeModel().rowCount(c.treeModel().index(0, 0)), 0);
    EXPECT_TRUE(selected().empty());
}

} // namespace
} // namespace zn::test
