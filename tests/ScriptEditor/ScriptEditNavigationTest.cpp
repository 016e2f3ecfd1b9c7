/*
 * Checks moving the selection from line to line, scene to scene and between lines of one
 * character, and bringing back a stored selection. The fixture builds two small scenes and starts
 * the controller; each test then selects objects in the tree, asks whether a move is possible,
 * makes it and compares the new selection. The tests rely on the start times set in the fixture,
 * because they decide which line comes before another.
 */
#include "ScriptEditTestSupport.h"

namespace zn::test {
namespace {

// Scene A starts at 10 and has lines at 11 (Anna), 13 (Bob) and 15 (Anna); scene B starts at 30
// and has one line of Anna at 31. start() comes last because it clears the undo steps made by
// building all this.
class NavigationTest : public ScriptEditTest {
protected:
    void SetUp() override
    {
        ScriptEditTest::SetUp();
        anna = character("Anna");
        bob = character("Bob");
        a = scene(QStringLiteral("A"), 10);
        b = scene(QStringLiteral("B"), 30);
        a1 = line(a, 11, 1, anna);
        a2 = line(a, 13, 1, bob);
        a3 = line(a, 15, 1, anna);
        b1 = line(b, 31, 1, anna);
        start();
    }
    ZNCharacter *anna = nullptr, *bob = nullptr;
    ZNScene *a = nullptr, *b = nullptr;
    ZNFilmedLine *a1 = nullptr, *a2 = nullptr, *a3 = nullptr, *b1 = nullptr;
};

TEST_F(NavigationTest, PreviousAndNextLineWithinTheScene)
{
    selectInTree({a1, a2});
    EXPECT_FALSE(controller->canSelectPrevLine());
    EXPECT_FALSE(controller->canSelectNextLine()) << "two lines selected";
    selectInTree({a2});
    EXPECT_TRUE(controller->canSelectPrevLine());
    EXPECT_TRUE(controller->canSelectNextLine());
    controller->selectNextLine();
    EXPECT_EQ(selected(), std::vector<ManagedObject*>{a3});
    EXPECT_FALSE(controller->canSelectNextLine()) << "the scene's last line";
    // Two steps back from a3: first to a2, then to a1.
    controller->selectPrevLine();
    controller->selectPrevLine();
    EXPECT_EQ(selected(), std::vector<ManagedObject*>{a1});
    EXPECT_FALSE(controller->canSelectPrevLine());

    selectInTree({b});
    EXPECT_TRUE(controller->canSelectNextLine()) << "a scene alone goes to its first line";
    controller->selectNextLine();
    EXPECT_EQ(selected(), std::vector<ManagedObject*>{b1});
}

TEST_F(NavigationTest, PreviousAndNextScene)
{
    EXPECT_FALSE(controller->canSelectPrevScene());
    EXPECT_FALSE(controller->canSelectNextScene());
    // The move is called although it was just reported as impossible; with nothing selected it
    // must leave the selection empty.
    controller->selectNextScene();
    EXPECT_TRUE(selected().empty());
    selectInTree({a2});
    EXPECT_FALSE(controller->canSelectPrevScene());
    ASSERT_TRUE(controller->canSelectNextScene());
    controller->selectNextScene();
    EXPECT_EQ(selected(), std::vector<ManagedObject*>{b});
    EXPECT_FALSE(controller->canSelectNextScene());
}

TEST_F(NavigationTest, LinesOfTheSameCharacterAndTheirMenuTitles)
{
    // The title is filled in even when the answer is false. It carries a name only if the selected
    // lines share one character.
    QString title;
    selectInTree({a1, a2});
    EXPECT_FALSE(controller->canSelectNextLineOfSelectedCharacter(&title));
    EXPECT_EQ(title, QStringLiteral("Next line of"));
    EXPECT_FALSE(controller->canSelectPrevLineOfSelectedCharacter(&title));
    EXPECT_EQ(title, QStringLiteral("Previous line of"));

    selectInTree({a1, a3});
    EXPECT_TRUE(controller->canSelectNextLineOfSelectedCharacter(&title));
    EXPECT_EQ(title, QStringLiteral("Next line of 'Anna'"));
    EXPECT_FALSE(controller->canSelectPrevLineOfSelectedCharacter()) << "searched from the first selected line";
    // Anna has no line after a3 in scene A, so the search goes on into scene B and finds b1.
    controller->selectNextLineOfSelectedCharacter();
    EXPECT_EQ(selected(), std::vector<ManagedObject*>{b1}) << "searched from the last selected line";
}

TEST_F(NavigationTest, FirstUndoneLineIgnoresFiltersAndTakesTheEarlierCreated)
{
    a1->setIsDone(true);
    EXPECT_EQ(ZNScriptEditController::firstUndoneLineOfCharacter(anna), a3);
    // With a1 done, Anna's first open line starts at 15 and Bob's at 13, so Bob's wins for the
    // pair.
    EXPECT_EQ(ZNScriptEditController::firstUndoneLineOfCharacters({anna, bob}), a2);
    // Bob has a single line at this point, a2, so this leaves him with nothing undone.
    bob->filmedLine().front()->setIsDone(true);
    EXPECT_FALSE(controller->canSelectFirstUndoneLineOfCharacter(bob));
    selectInTree({b1});
    controller->selectFirstUndoneLineOfCharacters({bob});
    EXPECT_EQ(selected(), std::vector<ManagedObject*>{b1}) << "nothing to go to: the selection stays";

    // Made in the other order: the creation time decides, not the order of making.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Both new lines start at 31, so start time cannot separate them; the one made first is given
    // the later creation time.
    ZNFilmedLine* later = line(b, 31, 1, bob);
    later->setCreatedAt(now.addSecs(1));
    ZNFilmedLine* earlier = line(b, 31, 1, bob);
    earlier->setCreatedAt(now);
    EXPECT_EQ(ZNScriptEditController::firstUndoneLineOfCharacter(bob), earlier);
}

TEST_F(NavigationTest, AStoredSelectionComesBackAfterTheTreeChanges)
{
    selectInTree({a2, a3});
    controller->storeCurrentSelection();
    selectInTree({b});
    // Moving a2 from 13 to 17 puts it behind a3 at 15, so the restored selection has the same
    // lines in a new order.
    a2->setStartTime(17);
    controller->restoreSelectionToStoredSelection();
    EXPECT_EQ(controller->currentlySelectedNodes(), (std::vector<ZNFilmedLine*>{a3, a2}));
    controller->restoreSelectionToStoredSelection();
    EXPECT_TRUE(selected().empty()) << "a restore without a store selects nothing";
}

} // namespace
} // namespace zn::test
