/*
 * Covers the script editor's commands on characters: putting them in a scene's cast, and adding,
 * removing, merging and splitting them. Each test builds its scenes, characters and lines first,
 * then calls start for the controller and checks the model after its commands. A cast is made of
 * entries that join one scene to one character and carry an order. The tests that undo drain
 * events after the command, then expect a single step to restore everything it touched.
 */
#include "ScriptEditTestSupport.h"

#include "Models/ZNSceneCharacterOption.h"

namespace zn::test {
namespace {

using CharactersTest = ScriptEditTest;

// Makes a cast entry directly in the scene's context, past the controller, so a test can choose
// the exact order.
ZNSceneCharacterOption* entry(ZNScene* s, ZNCharacter* c, double order)
{
    auto* o = s->context()->insert<ZNSceneCharacterOption>();
    o->setScene(s);
    o->setCharacter(c);
    o->setOrder(order);
    return o;
}

// Gives nullopt for a character outside the cast. Callers turn that into 0, which none of the
// expected orders equals.
std::optional<double> orderIn(ZNScene* s, ZNCharacter* c)
{
    for (ZNSceneCharacterOption* o : s->characterOption())
        if (o->character() == c)
            return o->order();
    return std::nullopt;
}

TEST_F(CharactersTest, AddingCharactersToACastPlacesThemBetweenTheirNeighbours)
{
    ZNScene* s = scene(QStringLiteral("S"), 10);
    ZNScene* empty = scene(QStringLiteral("T"), 50);
    ZNCharacter *x = character("X"), *y = character("Y"), *a = character("A"), *b = character("B"), *c = character("C");
    entry(s, x, 1);
    entry(s, y, 2);
    ZNSceneCharacterOption* bEntry = entry(s, b, 3);
    ZNScriptEditController& edit = start();
    selectInTree({s});
    // The controller hands out a general object, so the cast relies on it holding cast entries
    // alone. No selection gives null.
    auto selectedCharacter = [&] {
        auto* o = static_cast<ZNSceneCharacterOption*>(edit.sceneCharacterArrayController().selectedObject());
        return o ? o->character() : nullptr;
    };

    // Three values between X and Y; B is already in the scene and keeps its entry.
    ASSERT_TRUE(edit.addCharactersToCurrentScene({a, b, c}, 1));
    EXPECT_DOUBLE_EQ(orderIn(s, a).value_or(0), 1.25);
    EXPECT_DOUBLE_EQ(orderIn(s, c).value_or(0), 1.75);
    EXPECT_EQ(bEntry->order(), 3.0);
    // Three entries were there and two are new, for A and C; the last one added becomes the
    // selection.
    EXPECT_EQ(s->characterOption().size(), 5u);
    EXPECT_EQ(selectedCharacter(), c);

    // All already there: nothing made, the first one's entry selected.
    ASSERT_TRUE(edit.addCharactersToCurrentScene({b, a}, 0));
    EXPECT_EQ(s->characterOption().size(), 5u);
    EXPECT_EQ(selectedCharacter(), b);

    ASSERT_TRUE(edit.addCharactersToScene({a}, empty, 0));
    EXPECT_EQ(orderIn(empty, a), 1.0) << "an empty cast: between 0 and 2";

    // No characters or no scene means nothing to do, reported as false.
    EXPECT_FALSE(edit.addCharactersToCurrentScene({}, 0));
    EXPECT_FALSE(edit.addCharactersToScene({a}, nullptr, 0));
}

TEST_F(CharactersTest, RemovingACharacterFromASceneTakesItsLinesAndOneUndoBringsBothBack)
{
    ZNScene* s = scene(QStringLiteral("S"), 10);
    ZNCharacter *a = character("A"), *b = character("B");
    ZNSceneCharacterOption* aEntry = entry(s, a, 1);
    entry(s, b, 2);
    line(s, 11, 1, a);
    line(s, 12, 1, b);
    line(s, 13, 1, a);
    ZNScriptEditController& edit = start();
    selectInTree({s});
    // The command takes no argument and works on the selected cast entry, so A has to be selected
    // first.
    edit.sceneCharacterArrayController().selectRowContainingObject(aEntry);

    edit.removeSelectedSceneCharacter();
    drainEvents();
    // Two of the three lines belonged to A; the line and the cast entry left over are B's.
    EXPECT_EQ(s->child().size(), 1u);
    EXPECT_EQ(s->characterOption().size(), 1u);

    undoStep();
    EXPECT_EQ(s->child().size(), 3u);
    EXPECT_EQ(s->characterOption().size(), 2u);
}

TEST_F(CharactersTest, ANewCharacterNameIsTrimmedAndAnExistingOneReused)
{
    ZNCharacter* anna = character("Anna");
    // Bob, added below, goes after the highest order: 4 + 1 = 5.
    anna->setOrder(4);
    ZNScriptEditController& edit = start();
    int orderPosts = 0;
    // Counts the posts made for this document's object, and stays registered until the end of the
    // test.
    ScopedObserver o(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("kZNCharacterOrderChnageNotification"), document->notificationObject(),
        [&](const Notification&) { ++orderPosts; }));

    EXPECT_EQ(edit.addNewCharacterWithName(QStringLiteral("  Anna \n")), anna);
    EXPECT_EQ(context()->fetch<ZNCharacter>().size(), 1u);
    // The post comes even though Anna was reused and no character was made.
    EXPECT_EQ(orderPosts, 1);
    EXPECT_EQ(edit.allCharacterArrayController().selectedObject(), anna);

    ZNCharacter* bob = edit.addNewCharacterWithName(QStringLiteral("Bob"));
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->order(), 5.0);
    // A name of blanks trims to nothing and is refused with null.
    EXPECT_EQ(edit.addNewCharacterWithName(QStringLiteral("  ")), nullptr);
}

TEST_F(CharactersTest, RemovingTheSelectedCharacterSelectsTheOneBefore)
{
    std::vector<ZNCharacter*> cast;
    for (int i = 0; i < 5; ++i) {
        cast.push_back(character(QStringLiteral("C%1").arg(i)));
        // Orders 1 to 5 make the controller's index i stand for cast[i] in the checks below.
        cast.back()->setOrder(i + 1);
    }
    ZNScriptEditController& edit = start();
    edit.allCharacterArrayController().setSelectionIndex(4);
    edit.removeSelectedCharacter();
    EXPECT_EQ(edit.allCharacterArrayController().selectedObject(), cast[3]);
    // The first character has none before it, so index 0 stays selected and now stands for the
    // next one, cast[1].
    edit.allCharacterArrayController().setSelectionIndex(0);
    edit.removeSelectedCharacter();
    EXPECT_EQ(edit.allCharacterArrayController().selectionIndex(), 0);
    EXPECT_EQ(edit.allCharacterArrayController().selectedObject(), cast[1]);
}

TEST_F(CharactersTest, MergingACharacterMovesAllItsLinesInOneUndoStep)
{
    ZNScene* s1 = scene(QStringLiteral("S1"), 0.5);
    ZNScene* s2 = scene(QStringLiteral("S2"), 100);
    ZNCharacter* source = character("Source");
    ZNCharacter* target = character("Target");
    ZNCharacter* idle = character("Idle");
    // Six lines are placed at 1 to 6 in S1 and six at 107 to 112 in S2, so the merge has to reach
    // across scenes.
    for (int i = 0; i < 12; ++i)
        line(i < 6 ? s1 : s2, (i < 6 ? 1 : 101) + i, 0.5, source);
    ZNScriptEditController& edit = start();

    ASSERT_TRUE(edit.mergeCharacterInto(source, target));
    drainEvents();
    EXPECT_EQ(target->filmedLine().size(), 12u);
    EXPECT_TRUE(source->isDeleted());
    // The target had no entry in either scene; the merge has to bring it into both casts.
    EXPECT_TRUE(s1->containsCharacterOptionForCharacter(target));
    EXPECT_TRUE(s2->containsCharacterOptionForCharacter(target));

    undoStep();
    // The pointer taken before the merge is still good: undo revives the same object and gives it
    // back its twelve lines.
    EXPECT_FALSE(source->isDeleted());
    EXPECT_EQ(source->filmedLine().size(), 12u);
    EXPECT_EQ(target->filmedLine().size(), 0u);

    // Success does not mean the source is gone: with no lines to move the call returns true and
    // leaves the character in place.
    EXPECT_TRUE(edit.mergeCharacterInto(idle, target)) << "a character without lines stays";
    EXPECT_FALSE(idle->isDeleted());
    EXPECT_FALSE(edit.mergeCharacterInto(nullptr, target));
    EXPECT_FALSE(edit.assignCharacterToFilmedLines(target, {}));
}

TEST_F(CharactersTest, SplittingACombinedCharacterCopiesItsLinesForEachNameInOneUndoStep)
{
    ZNScene* sa = scene(QStringLiteral("S1"), 0.0);
    ZNScene* sb = scene(QStringLiteral("S2"), 100.0);
    ZNCharacter* both = character(QStringLiteral("ANNA/BEN"));
    // Set so that the split has a filter state to carry over to the new characters.
    both->setIsFiltered(true);
    line(sa, 1.0, 1.0, both, QStringLiteral("one"));
    line(sa, 3.0, 1.0, both, QStringLiteral("two"));
    line(sb, 101.0, 1.0, both, QStringLiteral("three"));
    // Puts the combined character in both casts, so each part can be expected to have two scene
    // entries.
    sa->addSceneCharacterOptionForCharacterIfRequired(both);
    sb->addSceneCharacterOptionForCharacterIfRequired(both);
    ZNScriptEditController& edit = start();
    // Leaves out lines marked as deleted, so the total is right whether or not a fetch still
    // returns them.
    auto liveLines = [&] {
        std::size_t lines = 0;
        for (ZNFilmedLine* l : context()->fetch<ZNFilmedLine>())
            lines += l->isDeleted() ? 0 : 1;
        return lines;
    };

    // A single name is no split, and a missing character is refused as well; neither call may
    // touch the combined one.
    EXPECT_FALSE(edit.splitCombinedCharacter(both, {QStringLiteral("ANNA")}));
    EXPECT_FALSE(edit.splitCombinedCharacter(nullptr, {QStringLiteral("ANNA"), QStringLiteral("BEN")}));
    EXPECT_FALSE(both->isDeleted());

    ASSERT_TRUE(edit.splitCombinedCharacter(both, {QStringLiteral("ANNA"), QStringLiteral("BEN")}));
    drainEvents();
    // The call returns just success or failure, so the parts are looked up by name.
    ZNCharacter* anna = ZNCharacter::characterWithName(QStringLiteral("ANNA"), context());
    ZNCharacter* ben = ZNCharacter::characterWithName(QStringLiteral("BEN"), context());
    ASSERT_NE(anna, nullptr);
    ASSERT_NE(ben, nullptr);
    EXPECT_TRUE(both->isDeleted());
    EXPECT_EQ(anna->filmedLine().size(), 3u);
    EXPECT_EQ(ben->filmedLine().size(), 3u);
    EXPECT_EQ(anna->sceneOption().size(), 2u);
    EXPECT_EQ(ben->sceneOption().size(), 2u);
    EXPECT_EQ(ben->isFiltered(), std::optional<bool>(true)) << "the parts keep the filter";
    // Three lines copied for two names make six, and the three originals no longer count.
    EXPECT_EQ(liveLines(), 6u);

    undoStep();
    // Compares pointers: undo must bring back the original character, not make another with the
    // same name. The parts and their six copies go, which leaves the three first lines.
    ASSERT_EQ(ZNCharacter::characterWithName(QStringLiteral("ANNA/BEN"), context()), both);
    EXPECT_EQ(both->filmedLine().size(), 3u);
    EXPECT_EQ(ZNCharacter::characterWithName(QStringLiteral("ANNA"), context()), nullptr);
    EXPECT_EQ(liveLines(), 3u);
}

} // namespace
} // namespace zn::test
