/*
 * Checks splitting a scene, before a line or at a time, and merging neighbouring scenes. Each test
 * builds scenes, their character entries and lines, starts the controller, selects and runs the
 * command. Where the command asks a question, the answer is queued beforehand as a button index
 * and the events are drained afterwards, since the work is done only once the answer arrives. The
 * results are read from the scene that lines and entries now belong to, and some tests undo the
 * command in one step.
 */
#include "ScriptEditTestSupport.h"

#include "Models/ZNSceneCharacterOption.h"

namespace zn::test {
namespace {

using ScenesTest = ScriptEditTest;

// Puts a character into a scene's list. The entry is created in the scene's own context, and the
// order is the caller's business: nothing here checks for duplicates.
ZNSceneCharacterOption* sceneEntry(ZNScene* s, ZNCharacter* c, double order, double altitude = 0)
{
    auto* o = s->context()->insert<ZNSceneCharacterOption>();
    o->setScene(s);
    o->setCharacter(c);
    o->setOrder(order);
    o->setAltitude(altitude);
    return o;
}

TEST_F(ScenesTest, SplittingBeforeALineAfterTheQuestionMakesTheNextNumberedScene)
{
    ZNCharacter* anna = character("Anna");
    ZNScene* s = scene(QStringLiteral("Scene 0012"), 10);
    // Last in time but lower in number: the scene made by the split is called 0013, one after the
    // split scene's 0012, and not 0004.
    scene(QStringLiteral("Scene 0003"), 80);
    sceneEntry(s, anna, 1, 3);
    ZNFilmedLine* l1 = line(s, 11, 1, anna);
    ZNFilmedLine* l2 = line(s, 13, 1, anna);
    ZNFilmedLine* l3 = line(s, 15, 1, anna);
    ZNScriptEditController& edit = start();
    // Selected in reverse on purpose. The split goes before the earlier line, so the new scene
    // starts at 13 and takes both l2 and l3.
    selectInTree({l3, l2});
    ASSERT_TRUE(edit.canSplitScene());

    alerts->enqueue(1); // Cancel
    edit.splitScene();
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].buttons.first(), QStringLiteral("Split"));
    EXPECT_EQ(l2->scene(), s);

    // Button 0 is "Split", the first button of the alert checked above.
    alerts->enqueue(0);
    edit.splitScene();
    drainEvents();
    ZNScene* added = l2->scene();
    ASSERT_NE(added, s);
    EXPECT_EQ(added->name(), QStringLiteral("Scene 0013"));
    EXPECT_DOUBLE_EQ(added->startTime(), 13);
    EXPECT_EQ(l3->scene(), added);
    EXPECT_EQ(l1->scene(), s);
    ASSERT_EQ(added->characterOption().size(), 1u);
    EXPECT_EQ(added->characterOption().front()->altitude().value_or(0), 0.0) << "not copied before a line";
    EXPECT_EQ(selected(), std::vector<ManagedObject*>{l2});

    // Creating the scene and moving its lines form a single undo step, so one undo takes back
    // both.
    undoStep();
    EXPECT_EQ(l2->scene(), s);
    EXPECT_TRUE(added->isDeleted());
}

TEST_F(ScenesTest, SplittingAtATimeKeepsTheAltitudesAndNeedsAFrameFromTheEdges)
{
    ZNCharacter* anna = character("Anna");
    ZNScene* s = scene(QStringLiteral("S"), 10);
    sceneEntry(s, anna, 1, 3);
    line(s, 10, 2, anna);
    ZNFilmedLine* late = line(s, 16, 4, anna); // the scene ends at 20
    ZNScriptEditController& edit = start();
    selectInTree({s});
    struct Case {
        double time;
        bool can;
    };
    // The limits are one frame of 0.04 s inside the scene: 10 + 0.04 = 10.04 and 20 - 0.04 = 19.96
    // are still allowed, 0.01 s closer to either edge is not.
    for (const Case& k : {Case{10.03, false}, Case{10.04, true}, Case{19.96, true}, Case{19.97, false}}) {
        SCOPED_TRACE(k.time);
        EXPECT_EQ(edit.canSplitSceneFromTime(k.time), k.can);
    }
    // 15 lies in the gap between the first line, which ends at 12, and the second, which starts at
    // 16. The new scene starts at the time itself, not at its first line.
    transport.time = 15;
    ASSERT_TRUE(edit.canSplitSceneFromCurrentTime());
    edit.splitSceneFromCurrentTime();
    ZNScene* added = late->scene();
    ASSERT_NE(added, s);
    EXPECT_DOUBLE_EQ(added->startTime(), 15);
    EXPECT_EQ(added->characterOption().front()->altitude(), 3.0);
    EXPECT_EQ(selected(), std::vector<ManagedObject*>{late});
}

TEST_F(ScenesTest, OnlyConsecutiveScenesMerge)
{
    std::vector<ZNScene*> scenes;
    for (int i = 0; i < 4; ++i)
        scenes.push_back(scene(QStringLiteral("Scene %1").arg(i + 1), 10 + 10 * i));
    ZNScriptEditController& edit = start();
    // Scenes 2 and 4 without scene 3 between them are not consecutive.
    selectInTree({scenes[1], scenes[3]});
    EXPECT_FALSE(edit.canMergeScenes());
    selectInTree({scenes[1], scenes[2], scenes[3]});
    ASSERT_TRUE(edit.canMergeScenes());
    alerts->enqueue(1);
    edit.mergeSelectedScenes();
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].message,
              QStringLiteral("3 scenes will be merged into scene 'Scene 2'. Do you want to merge them?"));

    selectInTree({scenes[3]});
    EXPECT_FALSE(edit.canMergeScenes()) << "the last scene has none after it";
    // A single selected scene is merged with the one that follows it.
    selectInTree({scenes[0]});
    ASSERT_TRUE(edit.canMergeScenes());
    EXPECT_EQ(edit.scenesToMerge(), (std::vector<ZNScene*>{scenes[0], scenes[1]}));
}

TEST_F(ScenesTest, MergingMovesLinesAndOnlyTheCharactersNewToTheTarget)
{
    ZNCharacter *a = character("A"), *b = character("B"), *c = character("C");
    ZNScene* target = scene(QStringLiteral("Target"), 10);
    ZNScene* other = scene(QStringLiteral("Other"), 20);
    sceneEntry(target, a, 1);
    sceneEntry(target, b, 2);
    sceneEntry(other, a, 1);
    sceneEntry(other, b, 2);
    // A and B are in both scenes and only C is new to the target, so the target ends up with three
    // entries, not five.
    ZNSceneCharacterOption* cEntry = sceneEntry(other, c, 3);
    ZNFilmedLine* moved = line(other, 21, 1, c);
    ZNScriptEditController& edit = start();
    selectInTree({target, other});
    alerts->enqueue(0);
    edit.mergeSelectedScenes();
    drainEvents();
    EXPECT_EQ(alerts->requests().at(0).message,
              QStringLiteral("Scene 'Other' will be merged into 'Target'. Do you want to merge them?"));
    EXPECT_TRUE(other->isDeleted());
    EXPECT_EQ(moved->scene(), target);
    EXPECT_EQ(cEntry->scene(), target);
    EXPECT_EQ(cEntry->order(), 3.0) << "after the target's last entry";
    EXPECT_EQ(target->characterOption().size(), 3u);
    EXPECT_DOUBLE_EQ(target->startTime(), 10);

    undoStep();
    EXPECT_FALSE(other->isDeleted());
    EXPECT_EQ(moved->scene(), other);
}

TEST_F(ScenesTest, EntriesWithoutLinesGoAfterASplitWhenAsked)
{
    defaults.setBool(QStringLiteral("zn_split_scene_and_delete_scene_chars"), true);
    ZNCharacter *a = character("A"), *b = character("B");
    ZNScene* s = scene(QStringLiteral("S"), 10);
    sceneEntry(s, a, 1);
    sceneEntry(s, b, 2);
    ZNFilmedLine* first = line(s, 11, 1, a);
    line(s, 13, 1, b);
    ZNScriptEditController& edit = start();
    // Called directly, so no answer has to be queued. Splitting before the very first line moves
    // both lines, which leaves the old scene without lines and, with this default on, without
    // entries.
    edit.doSplitSceneFromLine(first);
    EXPECT_TRUE(s->characterOption().empty()) << "the old scene kept no line";
    ZNScene* added = first->scene();
    EXPECT_EQ(added->characterOption().size(), 2u);
}

} // namespace
} // namespace zn::test
