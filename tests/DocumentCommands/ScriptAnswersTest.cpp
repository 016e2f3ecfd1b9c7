/*
 * Runs the real ZNScriptEditCommands on scenes, characters and lines built in each test. The first
 * test asks the same menu questions before and after the selection or the script changes, to show
 * that kept answers are dropped in time. The second carries out script-changing commands one after
 * another on one shared script and checks that each leaves a single named undo step.
 */
#include "DocumentCommands/ZNShellCommandDocument.h"
#include "ScriptEditor/Paste/ZNAdvancedPasteWindowController.h"
#include "ScriptEditor/ScriptEditTestSupport.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <functional>

namespace zn::test {
namespace {

using Q = ZNScriptQuery;

// The menus ask the controller's predicates through answers kept between askings: an answer
// must never outlive the selection or the project it was given for.
class ScriptAnswers : public ScriptEditTest { };

TEST_F(ScriptAnswers, FollowTheSelectionAndEditsAtOnce)
{
    ZNScene* s = scene(QStringLiteral("One"), 0.0);
    ZNCharacter* bob = character(QStringLiteral("BOB"));
    ZNFilmedLine* first = line(s, 1.0, 1.0, bob);
    ZNFilmedLine* second = line(s, 3.0, 1.0, bob);
    ZNScriptEditCommands commands(start());

    // The lines start at 1.0 and 3.0 s in one scene, so the first has a next line but no previous
    // one. Selecting the second below turns both answers round.
    selectInTree({first});
    EXPECT_FALSE(commands.test(Q::CanSelectPrevLine, nullptr));
    EXPECT_TRUE(commands.test(Q::CanSelectNextLine, nullptr));
    QString title;
    EXPECT_TRUE(commands.test(Q::CanSelectNextLineOfSelectedCharacter, &title));
    EXPECT_EQ(title, QStringLiteral("Next line of 'BOB'"));
    // Emptied so that the kept answer has to supply the title itself. Otherwise the text from the
    // first call would satisfy the check.
    title.clear();
    EXPECT_TRUE(commands.test(Q::CanSelectNextLineOfSelectedCharacter, &title)); // a kept answer keeps its title
    EXPECT_EQ(title, QStringLiteral("Next line of 'BOB'"));

    selectInTree({second});
    EXPECT_TRUE(commands.test(Q::CanSelectPrevLine, nullptr));
    EXPECT_FALSE(commands.test(Q::CanSelectNextLine, nullptr));
    EXPECT_FALSE(commands.test(Q::CanSelectNextLineOfSelectedCharacter, nullptr));

    // A line added after the selected one, asked before any event is handled.
    line(s, 5.0, 1.0, bob);
    // The kept answer was no, as the second line was the last until the one at 5.0 s followed it.
    EXPECT_TRUE(commands.test(Q::CanSelectNextLine, nullptr));
    EXPECT_TRUE(commands.test(Q::CanSplitScene, nullptr));

    // A command carried out through them is not answered for from before.
    commands.perform(ZNScriptAction::SelectNextLine);
    // The command moved the selection to the line at 5.0 s, which is the last, so the yes given
    // before it no longer holds.
    EXPECT_FALSE(commands.test(Q::CanSelectNextLine, nullptr));
}

// Edit ▸ Undo reads "Undo" and the step's name: the commands that change the script name their
// step, also when they ask first.
TEST_F(ScriptAnswers, EveryCommandThatChangesTheScriptNamesItsUndoStep)
{
    using S = ZNScriptAction;
    // All rows work on this one script. Each row undoes its command at the end, so the next finds
    // the lines as they are set up here.
    ZNScene* one = scene(QStringLiteral("One"), 0.0);
    ZNScene* two = scene(QStringLiteral("Two"), 20.0);
    ZNCharacter* bob = character(QStringLiteral("BOB"));
    ZNCharacter* ann = character(QStringLiteral("ANN"));
    // Runs from 1.0 to 5.0 s, so it overlaps the second line (3.0 to 5.0) as well as the third
    // (4.5 to 5.5).
    ZNFilmedLine* first = line(one, 1.0, 4.0, bob);
    ZNFilmedLine* second = line(one, 3.0, 2.0, ann);
    line(two, 21.0, 1.0, bob);
    ZNFilmedLine* third = line(one, 4.5, 1.0, bob); // overlaps the first, same character
    ZNScriptEditCommands commands(start());
    struct Case {
        S action;
        std::vector<ManagedObject*> selection;
        QString name;
        // Seconds. The default lies inside the first two lines and on neither's start or end, so
        // spotting has a new time to set.
        double playHead = 4.0;
        // Runs before the undo state is noted, so what it changes does not count as the command's
        // work.
        std::function<void()> before = [] {};
        std::function<void()> answer = [] {}; // a sheet the command opened
    };
    // Filled just before each paste row, because the Cut row earlier in the table may have left
    // its own content there. Both names belong to characters of this script.
    const auto clipboardText = [] {
        QGuiApplication::clipboard()->setText(QStringLiteral("ANN\tWords from elsewhere.\nBOB\tMore words."));
    };
    const Case cases[] = {
        {S::AddScene, {first}, QStringLiteral("Add Scene")},
        {S::AddLine, {first}, QStringLiteral("Add Line")},
        {S::DeleteLine, {second}, QStringLiteral("Delete Line")},
        {S::DeleteScene, {two}, QStringLiteral("Delete Scene")},
        {S::DeleteSelectedNodes, {second}, QStringLiteral("Delete Line")}, // what it deleted
        {S::SpotStart, {second}, QStringLiteral("Spot Line Start")},
        {S::SpotEnd, {first}, QStringLiteral("Spot Line End"), 2.5},
        {S::ResetWordTimesByLength, {first}, QStringLiteral("Word Times by Word Length")},
        {S::ResetWordTimesEvenly, {first}, QStringLiteral("Even Word Times")},
        {S::AdjustToNextStarts, {first}, QStringLiteral("Adjust End Times")},
        {S::SplitSceneFromCurrentTime, {first}, QStringLiteral("Split Scene at Play Head")},
        {S::Cut, {second}, QStringLiteral("Cut")},
        {S::SplitScene, {second}, QStringLiteral("Split Scene")},
        {S::MergeScenes, {one, two}, QStringLiteral("Merge Scenes")},
        {S::MergeSelectedLine, {first, third}, QStringLiteral("Merge Lines")},
        {S::AdjustNotToOverlap, {first, third}, QStringLiteral("Adjust Duration")},
        {S::Paste, {first}, QStringLiteral("Paste"), 4.0, clipboardText},
        {S::AdvancedPaste,
         {first},
         QStringLiteral("Advanced Paste"),
         4.0,
         clipboardText,
         [this] { controller->advancedPasteSheetController()->confirmPaste(); }},
        {S::RemoveAllUnusedSceneCharacters,
         {first},
         QStringLiteral("Remove Unused Scene Characters"),
         4.0,
         [two, ann] { two->addSceneCharacterOptionForCharacterIfRequired(ann); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        c.before();
        // Lets changes made by the preparation settle, so that they belong to the state which
        // undoing must return to.
        drainEvents();
        const QString before = undo()->undoActionName();
        const bool couldUndo = undo()->canUndo();
        selectInTree(c.selection);
        transport.time = c.playHead;
        // Not every command asks. The answers left over are cleared after the command, or they
        // would reply to a later row's question.
        alerts->enqueue(0); // the first button, should the command ask
        alerts->enqueue(0);
        commands.perform(c.action);
        c.answer();
        // The condition is never true, so this handles events until the limit and gives deferred
        // work time to finish.
        runUntil([] { return false; }, 100);
        alerts->clear();
        // Going on to the next row avoids undoing when there is nothing to undo.
        if (!undo()->canUndo()) {
            ADD_FAILURE() << "the command changed nothing";
            continue;
        }
        EXPECT_EQ(undo()->undoActionName().toStdString(), c.name.toStdString());
        // One step has to bring back the earlier name and state. A command that recorded its
        // change as two steps would leave one of them behind.
        undoStep();
        EXPECT_EQ(undo()->canUndo(), couldUndo);
        EXPECT_EQ(undo()->undoActionName(), before);
    }
}

} // namespace
} // namespace zn::test
