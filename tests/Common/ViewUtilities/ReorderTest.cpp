/*
 * Checks reordering by drag and drop. For managed objects the drag writes their URIs into a
 * QMimeData; the drop turns them back into objects and gives these order values between those of
 * their new neighbours. The path is tested for flat tables, for an outline whose nodes may also
 * change parent, and for plain QVariantMap rows. Each fixture object has its own ObjectContext,
 * and the outline tests add an item model built from it. That model does not follow the objects by
 * itself, so it has to be rebuilt after an insertion before new nodes can be dragged or dropped
 * on.
 */
#include "Common/ViewUtilities/NNCoreDataHelper.h"
#include "Common/ViewUtilities/NNDragAndDropUtils.h"
#include "Common/ViewUtilities/ZNItemRoles.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QMimeData>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace zn {
namespace {

// The type names the slot in the QMimeData: the drag stores its data under it and the drop looks
// there, so both calls of a test need the same one.
const QString kCharacterType = QStringLiteral("application/x-zarnel-ZNCharacter");
const QString kNodeType = QStringLiteral("application/x-zarnel-TNode");

class TCharacter : public ManagedObject {
public:
    static inline const Attribute<QString> Name{"name"};
    static inline const Attribute<double> Order{"order"};
    QString name() const { return get(Name).value_or(QString()); }
    // -1 marks an absent order, so it cannot be confused with 0, which is a usable value.
    double order() const { return get(Order).value_or(-1); }
};

// Scenes take lines, lines take nothing; only scenes may be at the top level.
class TTreeNode : public ManagedObject, public NNDraggableNode {
public:
    static inline const Attribute<QString> Kind{"kind"};
    static inline const Attribute<double> Order{"order"};
    static inline const ToOne<TTreeNode> Parent{"parent"};
    static inline const ToMany<TTreeNode> Child{"child"};
    bool isScene() const { return get(Kind) == QStringLiteral("scene"); }
    double order() const { return get(Order).value_or(-1); }
    TTreeNode* parent() const { return get(Parent); }
    // The target node is asked, and the candidate comes as the base class. The cast gives null for
    // a null pointer or an object of another class, and both are refused. For a scene this leaves
    // lines as the accepted children.
    bool shouldAcceptAsChild(const ManagedObject* object) const override
    {
        const auto* node = dynamic_cast<const TTreeNode*>(object);
        return isScene() && node && !node->isScene();
    }
    bool canBecomeTopLevel() const override { return isScene(); }
};

std::shared_ptr<ObjectModel> makeModel()
{
    auto m = std::make_shared<ObjectModel>(1);
    m->entity<TCharacter>("TCharacter").attribute(TCharacter::Name).attribute(TCharacter::Order);
    // "child" and "parent" name each other as inverse. The tests set just the parent of a line and
    // then find the line in the scene's children, which depends on this pairing.
    m->entity<TTreeNode>("TTreeNode")
        .attribute(TTreeNode::Kind)
        .attribute(TTreeNode::Order)
        .toOne(TTreeNode::Parent, "TTreeNode", "child")
        .toMany(TTreeNode::Child, "TTreeNode", "parent");
    m->finalize();
    return m;
}

class Reorder : public ::testing::Test {
protected:
    // The order is optional so that a test can insert a character that has none.
    TCharacter* character(const QString& name, std::optional<double> order)
    {
        auto* c = context.insert<TCharacter>();
        c->set(TCharacter::Name, std::optional<QString>(name));
        c->set(TCharacter::Order, order);
        return c;
    }
    TTreeNode* node(const char* kind, double order, TTreeNode* parent = nullptr)
    {
        auto* n = context.insert<TTreeNode>();
        n->set(TTreeNode::Kind, std::optional<QString>(QString::fromLatin1(kind)));
        n->set(TTreeNode::Order, std::optional<double>(order));
        if (parent)
            n->set(TTreeNode::Parent, parent);
        return n;
    }

    // GoogleTest builds a new fixture object for each test, so objects inserted by one test are
    // not seen by another. The tests keep raw pointers to what they insert here.
    ObjectContext context{makeModel()};
};

TEST_F(Reorder, AppendingOrderIsAboveTheHighestRoundedUp)
{
    EXPECT_EQ(NNCDGetRecommendedOrderValueForAppending("TCharacter", "order", &context), 0.0); // empty entity
    character("A", 1.0);
    character("B", 2.5);
    character("C", std::nullopt); // an absent order never wins
    // The highest order, 2.5, is rounded up to 3 and then raised by 1, which gives 4.
    EXPECT_EQ(NNCDGetRecommendedOrderValueForAppending("TCharacter", "order", &context), 4.0);
    // An empty entity name is answered like an entity without objects, although three characters
    // exist by now.
    EXPECT_EQ(NNCDGetRecommendedOrderValueForAppending("", "order", &context), 0.0);
}

TEST_F(Reorder, AppendingAtTheRootLooksOnlyAtParentlessObjects)
{
    TTreeNode* scene = node("scene", 1.0);
    node("line", 9.0, scene);
    // The line's order 9 would lead to 10. It has a parent and is left out, so the scene's 1
    // counts and gives 2.
    EXPECT_EQ(NNCDGetRecommendedOrderValueForAppendingRoot("TTreeNode", "order", "parent", &context), 2.0);
}

TEST_F(Reorder, SortedRelationshipAndItsLastOrder)
{
    TTreeNode* scene = node("scene", 1.0);
    // Without members the answer is 1, whereas the entity-wide function above starts at 0.
    EXPECT_EQ(NNCDGetLastOrderValueFromRelationship(scene, "child", "order", true), 1.0); // empty
    // The later line is inserted first, so that insertion order cannot pass for sorted order.
    TTreeNode* late = node("line", 7.0, scene);
    TTreeNode* early = node("line", 3.0, scene);
    const auto sorted = NNCDGetSortedArrayFromRelationship(scene, "child", "order", true);
    ASSERT_TRUE(sorted.has_value());
    EXPECT_EQ(*sorted, (ObjectList{early, late}));
    // The result is one above the last element of the sorted list, and the flag sets the
    // direction: ascending ends with 7 and gives 8, descending ends with 3 and gives 4. Only the
    // ascending call thus yields a value past every sibling.
    EXPECT_EQ(NNCDGetLastOrderValueFromRelationship(scene, "child", "order", true), 8.0);
    EXPECT_EQ(NNCDGetLastOrderValueFromRelationship(scene, "child", "order", false), 4.0);
    // An absent result differs from an empty list, which would mean a relationship without
    // members.
    EXPECT_FALSE(NNCDGetSortedArrayFromRelationship(scene, "kind", "order", true).has_value()); // no to-many
}

TEST_F(Reorder, TableDragCarriesTheUrisOfTheRowsInRowOrder)
{
    const ObjectList arranged{character("A", 1), character("B", 2), character("C", 3), character("D", 4)};
    QMimeData pasteboard;
    // The rows are handed over as 3, 1 but travel as 1, 3: the order in which rows were picked
    // must not decide the order after the drop.
    ASSERT_TRUE(NNCDDnDTableViewPrepareForDrag(arranged, {3, 1}, kCharacterType, &pasteboard));
    EXPECT_EQ(NNCDDecodeURIList(pasteboard.data(kCharacterType)),
              (QStringList{arranged[1]->objectId().uriRepresentation(), arranged[3]->objectId().uriRepresentation()}));
    EXPECT_EQ(NNCDGetManagedObjectsFromPasteboard(&pasteboard, kCharacterType, &context),
              (ObjectList{arranged[1], arranged[3]}));
}

TEST_F(Reorder, TableDropBetweenRowsPlacesTheObjectsStrictlyBetweenTheirNeighbours)
{
    // The drop row refers to the list as it stands before the move, with A still in row 0. The
    // orders 1 to 5 leave a gap of exactly 1 between the neighbours B and C.
    const ObjectList arranged{character("A", 1), character("B", 2), character("C", 3), character("D", 4),
                              character("E", 5)};
    QMimeData pasteboard;
    ASSERT_TRUE(NNCDDnDTableViewPrepareForDrag(arranged, {4, 0}, kCharacterType, &pasteboard));
    int rearranged = 0;
    // Between B (2) and C (3): row 2.
    ASSERT_TRUE(NNCDDnDTableViewAcceptDropForReorder(&pasteboard, kCharacterType, "order", 2, QModelIndex(), arranged,
                                                     &context, [&] { ++rearranged; }));
    // The callback runs once for the whole drop, not once for each of the two moved objects.
    EXPECT_EQ(rearranged, 1);
    // Even spacing would give about 2.33 and 2.67. The checks ask only for the bounds and the
    // sequence, so another spacing would pass as well.
    const double a = static_cast<TCharacter*>(arranged[0])->order();
    const double e = static_cast<TCharacter*>(arranged[4])->order();
    EXPECT_GT(a, 2.0);
    EXPECT_LT(a, e); // in dragged order
    EXPECT_LT(e, 3.0);
    for (int i : {1, 2, 3})
        EXPECT_EQ(static_cast<TCharacter*>(arranged[i])->order(), double(i + 1)) << "untouched row " << i;
}

TEST_F(Reorder, TableDropOntoARowOrOfAnotherTypeIsRefused)
{
    const ObjectList arranged{character("A", 1), character("B", 2)};
    QStandardItemModel rows(2, 1);
    QMimeData pasteboard;
    ASSERT_TRUE(NNCDDnDTableViewPrepareForDrag(arranged, {0}, kCharacterType, &pasteboard));
    // Qt describes a drop onto an item as row -1 with that item as parent, and a drop between
    // top-level rows as a row number with an invalid parent.
    EXPECT_EQ(NNCDDnDTableViewValidateDropToReorder(&pasteboard, kCharacterType, -1, rows.index(1, 0)),
              Qt::IgnoreAction);
    // Accepting refuses the drop by itself, without relying on an earlier validation; the order
    // checked at the end shows that nothing was written.
    EXPECT_FALSE(NNCDDnDTableViewAcceptDropForReorder(&pasteboard, kCharacterType, "order", -1, rows.index(1, 0),
                                                      arranged, &context, {}));
    EXPECT_EQ(NNCDDnDTableViewValidateDropToReorder(&pasteboard, QStringLiteral("text/plain"), 1, QModelIndex()),
              Qt::IgnoreAction);
    EXPECT_EQ(NNCDDnDTableViewValidateDropToReorder(&pasteboard, kCharacterType, 1, QModelIndex()), Qt::MoveAction);
    EXPECT_EQ(static_cast<TCharacter*>(arranged[0])->order(), 1.0);
}

TEST_F(Reorder, DeletedObjectsAndForeignUrisAreSkippedAndTheRestStillMove)
{
    const ObjectList arranged{character("A", 1), character("B", 2), character("C", 3)};
    QMimeData pasteboard;
    ASSERT_TRUE(NNCDDnDTableViewPrepareForDrag(arranged, {0, 1}, kCharacterType, &pasteboard));
    // The list holds one URI per line, each ended by CR LF, so further lines can simply be
    // appended. The first added one looks like a URI but belongs to no object of this context, the
    // second is not a URI at all.
    pasteboard.setData(kCharacterType, pasteboard.data(kCharacterType) + "x-zarnel-object://nowhere/TCharacter/p9\r\n" +
                                           "not a uri\r\n");
    ZNError error;
    // The object is deleted after the drag began, so its URI is still in the data but no longer
    // leads to an object.
    ASSERT_TRUE(context.deleteObject(arranged[0], &error));
    // Row -1 with an invalid parent is a drop behind the last row. B therefore has to end up above
    // C's 3. The empty callback shows that none is required.
    ASSERT_TRUE(NNCDDnDTableViewAcceptDropForReorder(&pasteboard, kCharacterType, "order", -1, QModelIndex(),
                                                     {arranged[1], arranged[2]}, &context, {}));
    EXPECT_GT(static_cast<TCharacter*>(arranged[1])->order(), 3.0); // moved past the end
}

// Starts from two scenes, the first with two lines. The base fixture's context already exists when
// SetUp runs, since base classes are constructed first.
class OutlineReorder : public Reorder {
protected:
    void SetUp() override
    {
        scene1 = node("scene", 1);
        scene2 = node("scene", 2);
        line1 = node("line", 1, scene1);
        line2 = node("line", 2, scene1);
        rebuild();
    }
    // Rows sorted by order, as the outline shows them.
    void rebuild()
    {
        // Clearing deletes the items and invalidates the indexes that point at them, so an index
        // taken before a rebuild must not be used after it.
        model.clear();
        // The vector is taken by value: the sort works on a copy and leaves the caller's list as
        // it was.
        auto byOrder = [](std::vector<TTreeNode*> v) {
            std::sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->order() < b->order(); });
            return v;
        };
        std::vector<TTreeNode*> top;
        for (TTreeNode* n : context.fetch<TTreeNode>())
            if (!n->parent())
                top.push_back(n);
        for (TTreeNode* n : byOrder(top)) {
            auto* item = new QStandardItem;
            // The pointer is stored as ManagedObject*, not as TTreeNode*, so that it has the same
            // type as the value indexOf() searches for.
            item->setData(QVariant::fromValue<ManagedObject*>(n), ZNRepresentedObjectRole);
            for (TTreeNode* c : byOrder(n->get(TTreeNode::Child))) {
                auto* child = new QStandardItem;
                child->setData(QVariant::fromValue<ManagedObject*>(c), ZNRepresentedObjectRole);
                item->appendRow(child);
            }
            model.appendRow(item);
        }
    }
    QModelIndex indexOf(ManagedObject* o) const
    {
        // The search starts at the first top-level row, descends into children and stops at one
        // hit. If nothing is found, value(0) yields an invalid index. To the drop functions that
        // means the top level, so a forgotten rebuild() could send a test down another path.
        const auto found = model.match(model.index(0, 0), ZNRepresentedObjectRole, QVariant::fromValue(o), 1,
                                       Qt::MatchExactly | Qt::MatchRecursive);
        return found.value(0);
    }
    // All drags share the one pasteboard member, so the returned pointer shows the data of the
    // latest drag, not of the one it came from.
    QMimeData* drag(const QList<ManagedObject*>& objects)
    {
        QModelIndexList items;
        for (ManagedObject* o : objects)
            items.append(indexOf(o));
        EXPECT_TRUE(NNCDDnDOutlineViewPrepareForDrag(items, kNodeType, &pasteboard));
        return &pasteboard;
    }

    QStandardItemModel model;
    QMimeData pasteboard;
    TTreeNode* scene1 = nullptr;
    TTreeNode* scene2 = nullptr;
    TTreeNode* line1 = nullptr;
    TTreeNode* line2 = nullptr;
};

TEST_F(OutlineReorder, ValidationFollowsTheNodeRules)
{
    struct Case {
        const char* what;
        QList<ManagedObject*> dragged;
        ManagedObject* parent; // null: top level
        Qt::DropAction expected;
    };
    // With a target the target's shouldAcceptAsChild() decides, without one the dragged node's
    // canBecomeTopLevel(). A scene dropped on itself already fails the first rule, because scenes
    // take only lines.
    const Case cases[] = {
        {"line into another scene", {line1}, scene2, Qt::MoveAction},
        {"scene into its own line", {scene1}, line1, Qt::IgnoreAction},
        {"scene into itself", {scene1}, scene1, Qt::IgnoreAction},
        {"line to the top level", {line1}, nullptr, Qt::IgnoreAction},
        {"scene to the top level", {scene2}, nullptr, Qt::MoveAction},
        {"line into a line", {line2}, line1, Qt::IgnoreAction},
        {"a line and a scene into a scene: one acceptable child suffices", {line1, scene2}, scene1, Qt::MoveAction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QMimeData* data = drag(c.dragged);
        const QModelIndex parent = c.parent ? indexOf(c.parent) : QModelIndex();
        EXPECT_EQ(NNCDDnDOutlineViewValidateDropToReorder(data, kNodeType, parent, &context), c.expected);
    }
}

TEST_F(OutlineReorder, DropMovesTheLineUnderTheNewParentAtTheChildIndex)
{
    // Orders 5 and 6 lie well away from line1's old order 1, so a line that keeps its order cannot
    // pass for one placed between them.
    TTreeNode* line3 = node("line", 5, scene2);
    TTreeNode* line4 = node("line", 6, scene2);
    rebuild();
    int rearranged = 0;
    // Child index 1 is the gap between line3 and line4. No context is passed, yet a drop onto a
    // node has to work, unlike the one at the top level in the next test.
    ASSERT_TRUE(NNCDDnDOutlineViewAcceptDropToReorder(drag({line1}), kNodeType, "order", indexOf(scene2), 1, "parent",
                                                      model, nullptr, [&] { ++rearranged; }));
    EXPECT_EQ(rearranged, 1);
    EXPECT_EQ(line1->parent(), scene2);
    EXPECT_GT(line1->order(), line3->order());
    EXPECT_LT(line1->order(), line4->order());
    EXPECT_EQ(line2->parent(), scene1);
}

TEST_F(OutlineReorder, DropWithoutAnyContextIsRefused)
{
    QMimeData* data = drag({scene2});
    EXPECT_FALSE(NNCDDnDOutlineViewAcceptDropToReorder(data, kNodeType, "order", QModelIndex(), 0, "parent", model,
                                                       nullptr, {}));
    // The same data is dropped again, now with a context: the refusal has not used it up. Index 0
    // puts scene2 before scene1, so its order must fall below 1.
    ASSERT_TRUE(NNCDDnDOutlineViewAcceptDropToReorder(data, kNodeType, "order", QModelIndex(), 0, "parent", model,
                                                      &context, {}));
    EXPECT_LT(scene2->order(), scene1->order());
}

TEST(PlainObjectReorder, DroppedRowTakesAnOrderBetweenItsNewNeighbours)
{
    const QList<QVariantMap> rows{
        {{"name", "a"}, {"order", 1.0}}, {{"name", "b"}, {"order", 2.0}}, {{"name", "c"}, {"order", 3.0}}};
    QMimeData pasteboard;
    ASSERT_TRUE(NNDnDTableViewPrepareForDrag(rows, {2}, "note_detector_dnd", &pasteboard));
    // The rows are plain values and are passed as const, so the reordered rows come back as a new
    // list; an absent result means that the drop was refused.
    const auto result =
        NNDnDTableViewAcceptDropForReorder(&pasteboard, "note_detector_dnd", "order", 1, QModelIndex(), rows);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 3);
    // 0 lies outside the expected range, so a result without row "c" fails the checks after the
    // loop.
    double c = 0;
    // The rows are recognised by name, because the sequence of the returned list is not part of
    // what is checked.
    for (const QVariantMap& row : *result) {
        if (row.value("name") == "c")
            c = row.value("order").toDouble();
        else
            EXPECT_EQ(row, rows[row.value("name") == "a" ? 0 : 1]); // untouched
    }
    EXPECT_GT(c, 1.0);
    EXPECT_LT(c, 2.0);
    // Row 7 lies past the three rows, so no row remains to be dragged.
    EXPECT_FALSE(NNDnDTableViewPrepareForDrag(rows, {7}, "note_detector_dnd", &pasteboard)); // nothing dragged
    QStandardItemModel onto(3, 1);
    EXPECT_FALSE(
        NNDnDTableViewAcceptDropForReorder(&pasteboard, "note_detector_dnd", "order", -1, onto.index(0, 0), rows)
            .has_value());
}

} // namespace
} // namespace zn
