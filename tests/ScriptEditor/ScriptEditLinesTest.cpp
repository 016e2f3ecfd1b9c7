/*
 * Covers adding and deleting lines and scenes through the script edit controller: where a new node
 * is placed, what is selected afterwards, when the user is asked first, and that one undo step
 * reverts a command. Answers to questions are queued in the fixture's alerts before the command,
 * by button index, and reach the controller only on the next turn of the event loop. The deletions
 * that may ask are therefore followed by drainEvents before anything is checked. Notifications to
 * the lists of lines are counted with an observer.
 */
#include "ScriptEditTestSupport.h"

#include "Platform/NotificationCenter.h"
#include "ScriptEditor/ZNScriptEditNotifications.h"

#include <functional>

namespace zn::test {
namespace {

using LinesTest = ScriptEditTest;

TEST_F(LinesTest, ANewLineStartsAtTheHeadButNeverBeforeItsScene)
{
    ZNScene* s = scene(QStringLiteral("S"), 10);
    ZNFilmedLine* existing = line(s, 11, 1);
    ZNCharacter* anna = character("Anna");
    // The setting is in milliseconds, while line times are in seconds: 1500 becomes the 1.5
    // expected below.
    UserDefaults::standard().registerDefaults({{QStringLiteral("zn_default_new_line_duration"), 1500.0}});
    ZNScriptEditController& edit = start();
    struct Case {
        const char* what;
        double head;
        double start;
    };
    // The start is the later of the head and the scene's start: a head at 4 gives 10, the start of
    // the scene, and a head at 15.5 is taken as it is.
    for (const Case& k : {Case{"head before the scene", 4, 10}, Case{"head inside the scene", 15.5, 15.5}}) {
        SCOPED_TRACE(k.what);
        // Selected anew in each case, because adding a line moves the selection to the new one.
        // The selected line tells the controller which scene to add to.
        selectInTree({existing});
        timeline.head = k.head;
        edit.addFilmedLine();
        ASSERT_EQ(edit.currentlySelectedNodes().size(), 1u);
        ZNFilmedLine* added = edit.currentlySelectedNodes().front();
        EXPECT_EQ(added->startTime(), k.start);
        EXPECT_DOUBLE_EQ(added->durationTime(), 1.5) << "the factory new-line duration";
        EXPECT_EQ(added->scene(), s);
    }

    selectInTree({existing});
    // This way of adding has no lower limit: 3 stays 3 though the scene starts at 10. It also
    // ignores the default duration and makes a line of 0.1 s.
    edit.addFilmedLineAtTimeOfCharacter(3, anna);
    ZNFilmedLine* fromTrack = edit.currentlySelectedNodes().front();
    EXPECT_EQ(fromTrack->startTime(), 3.0) << "from a character track: exactly the clicked time";
    EXPECT_DOUBLE_EQ(fromTrack->durationTime(), 0.1);
    EXPECT_EQ(fromTrack->character(), anna);
}

TEST_F(LinesTest, AddingALineIsOneUndoStep)
{
    ZNScene* s = scene(QStringLiteral("S"), 10);
    ZNScriptEditController& edit = start();
    selectInTree({s});
    timeline.head = 12;
    edit.addFilmedLine();
    drainEvents();
    EXPECT_EQ(s->child().size(), 1u);
    undoStep();
    EXPECT_EQ(s->child().size(), 0u);
    // The add had moved the selection to the new line and the undo has taken that line away, so
    // there is no place left to add to.
    EXPECT_FALSE(edit.canAddLine());
}

// A new scene starts where the last one ends. The line at 95 lasts 5 s, which gives 100; a scene
// without lines has no such end, and the new one starts 1 s after it, at 91. The number in the
// name is raised by one and keeps its leading zeros.
TEST_F(LinesTest, ANewSceneFollowsTheLastOne)
{
    struct Case {
        const char* what;
        bool withLine; // the last scene ends at 100 s
        double expected;
    };
    for (const Case& k :
         {Case{"after a scene that ends at 100 s", true, 100}, Case{"after an empty scene", false, 91}}) {
        SCOPED_TRACE(k.what);
        ZNScene* last = scene(QStringLiteral("Scene 0012"), 90);
        if (k.withLine)
            line(last, 95, 5);
        ZNScriptEditController& edit = start();
        edit.addScene();
        ZNScene* added = edit.selectedScene();
        ASSERT_NE(added, nullptr);
        ASSERT_NE(added, last);
        EXPECT_EQ(added->startTime(), k.expected);
        EXPECT_EQ(added->name(), QStringLiteral("Scene 0013"));
        undoStep();
        // The pointer is still valid after the undo; the object is only marked as deleted.
        EXPECT_TRUE(added->isDeleted());
        ZNError error;
        // Without this the scene of the first case would still be in the project when the next
        // case adds its own.
        ASSERT_TRUE(context()->deleteObject(last, &error));
    }
}

TEST_F(LinesTest, TheFirstSceneStartsAtTheMasterStartOffset)
{
    // With no scene to follow, the start comes from the project: 3600 s, one hour.
    project()->setMasterStartOffsetTime(3600);
    ZNScriptEditController& edit = start();
    edit.addScene();
    ASSERT_NE(edit.selectedScene(), nullptr);
    EXPECT_EQ(edit.selectedScene()->startTime(), 3600.0);
}

TEST_F(LinesTest, DeletingLinesSelectsTheLineNowAtTheirPlaceOrTheScene)
{
    ZNScene* s = scene(QStringLiteral("S"), 10);
    ZNFilmedLine* l1 = line(s, 11, 1);
    ZNFilmedLine* l2 = line(s, 13, 1);
    ZNFilmedLine* l3 = line(s, 15, 1);
    ZNScriptEditController& edit = start();

    // Nothing follows l2 and l3, so no line moves up to their place and the selection falls back
    // to l1, the line before.
    selectInTree({l2, l3});
    edit.deleteSelectedFilmedLines();
    drainEvents(); // the answer comes on the next turn
    EXPECT_TRUE(alerts->requests().empty()) << "two lines: no question";
    EXPECT_EQ(selected(), std::vector<ManagedObject*>{l1});

    // Now the scene's only line goes, and with no line left to select, the scene itself is.
    selectInTree({l1});
    edit.deleteSelectedFilmedLines();
    drainEvents(); // the answer comes on the next turn
    EXPECT_EQ(selected(), std::vector<ManagedObject*>{s});
    EXPECT_TRUE(s->child().empty());
}

// Three lines raise the question, while the two in the test above were deleted without one.
TEST_F(LinesTest, ManyLinesAreDeletedOnlyAfterTheQuestion)
{
    ZNScene* s = scene(QStringLiteral("S"), 10);
    std::vector<ManagedObject*> lines;
    for (int i = 0; i < 3; ++i)
        lines.push_back(line(s, 11 + i, 0.5));
    ZNScriptEditController& edit = start();
    selectInTree(lines);

    // The number is an index into the buttons, which are checked below: 0 is Delete and 1 is
    // Cancel.
    alerts->enqueue(1); // Cancel
    edit.deleteSelectedFilmedLines();
    drainEvents(); // the answer comes on the next turn
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].message,
              QStringLiteral("3 lines will be deleted. Do you really want to delete them?"));
    EXPECT_EQ(alerts->requests()[0].buttons, (QStringList{"Delete", "Cancel"}));
    EXPECT_EQ(s->child().size(), 3u);

    alerts->enqueue(0); // Delete
    // Nothing is selected again here, so this also shows that Cancel left the selection as it was.
    edit.deleteSelectedFilmedLines();
    drainEvents(); // the answer comes on the next turn
    EXPECT_TRUE(s->child().empty());
    undoStep();
    EXPECT_EQ(s->child().size(), 3u) << "one undo brings all three back";

    defaults.setBool(QStringLiteral("warn_before_delete_lines"), false);
    // Drops the two earlier questions, so that an empty list afterwards means no new one was
    // asked.
    alerts->clear();
    // The delete changed the selection and the undo brought back the same objects, so the old
    // pointers can be selected again.
    selectInTree(lines);
    edit.deleteSelectedFilmedLines();
    drainEvents(); // the answer comes on the next turn
    EXPECT_TRUE(alerts->requests().empty());
    EXPECT_TRUE(s->child().empty());
}

TEST_F(LinesTest, DeletingScenesSelectsANeighbour)
{
    ZNScene* a = scene(QStringLiteral("A"), 10);
    ZNScene* b = scene(QStringLiteral("B"), 20);
    ZNScene* c = scene(QStringLiteral("C"), 30);
    line(b, 21, 1);
    ZNScriptEditController& edit = start();

    // deleteScenesIn asks nothing, even for a scene with a line in it, and is finished when it
    // returns, hence no queued answer and no drainEvents.
    edit.deleteScenesIn({b});
    EXPECT_TRUE(b->isDeleted());
    EXPECT_EQ(selected(), std::vector<ManagedObject*>{a}) << "a middle scene: the one before";
    edit.deleteScenesIn({a});
    EXPECT_EQ(selected(), std::vector<ManagedObject*>{c}) << "the first scene: the one after";
}

TEST_F(LinesTest, AConfirmedDeleteOfAClickedSceneWorksWithNothingSelected)
{
    ZNScene* a = scene(QStringLiteral("A"), 10);
    line(a, 11, 1);
    ZNScriptEditController& edit = start();
    ASSERT_TRUE(selected().empty());
    alerts->enqueue(0);
    // The nodes come as an argument and the answer arrives on a later turn. The controller has to
    // hold on to them until then, as the empty selection could not supply them.
    edit.deleteNodes({a});
    drainEvents(); // the answer comes on the next turn
    ASSERT_EQ(alerts->requests().size(), 1u) << "a scene always asks";
    EXPECT_EQ(alerts->requests()[0].message,
              QStringLiteral("1 scene(s) containing 1 line(s) will be deleted. Do you really want to delete them?"));
    EXPECT_TRUE(a->isDeleted());
}

TEST_F(LinesTest, TheDeleteSceneCommandWithALineSelectedDeletesItsScene)
{
    ZNScene* a = scene(QStringLiteral("A"), 10);
    ZNFilmedLine* l = line(a, 11, 1);
    ZNScriptEditController& edit = start();
    // A selected line stands for its scene in this command. The question is also worded without
    // counts, unlike the one from deleteNodes.
    selectInTree({l});
    alerts->enqueue(0);
    edit.deleteSelectedScenes();
    drainEvents(); // the answer comes on the next turn
    EXPECT_EQ(alerts->requests().at(0).message, QStringLiteral("Do you really want to delete selected scene(s)?"));
    EXPECT_TRUE(a->isDeleted());
}

TEST_F(LinesTest, EveryWayOfDeletingLinesTellsTheListsOfLinesOnce)
{
    ZNScene* a = scene(QStringLiteral("A"), 10);
    ZNFilmedLine* l1 = line(a, 11, 1);
    ZNFilmedLine* l2 = line(a, 13, 1);
    ZNScene* b = scene(QStringLiteral("B"), 20);
    line(b, 21, 1);
    ZNScene* c = scene(QStringLiteral("C"), 30);
    line(c, 31, 1);
    ZNScriptEditController& edit = start();
    int told = 0;
    // Listens only to this document's notifications, so that those of another sender are not
    // counted.
    const quint64 observer = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNSearchWindowShouldReloadLinesNotification), document->notificationObject(),
        [&](const Notification&) { ++told; });
    struct Case {
        const char* what;
        std::function<void()> run;
        ManagedObject* gone;
    };
    // The cases run in this order on one model and each deletes a different node, so none depends
    // on an undo. Those that delete a scene queue the Delete answer before the command that asks.
    const Case cases[] = {
        {"Delete Line",
         [&] {
             selectInTree({l1});
             edit.deleteSelectedFilmedLines();
         },
         l1},
        {"Delete Selection", [&] { edit.deleteNodes({l2}); }, l2},
        {"Delete Scene",
         [&] {
             selectInTree({b});
             alerts->enqueue(0);
             edit.deleteSelectedScenes();
         },
         b},
        {"Delete Selection of a scene",
         [&] {
             alerts->enqueue(0);
             edit.deleteNodes({c});
         },
         c},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Starts again from 0 for each way, so the count of 1 holds for every command alone and a
        // second message from one cannot make up for a missing one from another.
        told = 0;
        k.run();
        drainEvents(); // a question's answer comes on the next turn
        EXPECT_TRUE(k.gone->isDeleted());
        EXPECT_EQ(told, 1);
    }
    // The centre is shared and the handler refers to a local counter, so the observer must be gone
    // before this test ends.
    NotificationCenter::defaultCenter().removeObserver(observer);
}

TEST_F(LinesTest, DeletionQueriesAndQuestions)
{
    ZNScene* a = scene(QStringLiteral("A"), 10);
    ZNFilmedLine* l = line(a, 11, 1);
    start();
    struct Case {
        std::vector<ManagedObject*> nodes;
        bool lines, scenes, nodesOk;
    };
    // A line alone allows scenes to be deleted too, since it stands for its scene. A scene
    // together with its own line can be deleted as a scene, but not as lines, and deleteNodes does
    // not accept the mixture.
    for (const Case& k : {Case{{}, false, false, false}, Case{{l}, true, true, true}, Case{{a}, false, true, true},
                          Case{{a, l}, false, true, false}}) {
        EXPECT_EQ(ZNScriptEditController::canDeleteLinesIn(k.nodes), k.lines);
        EXPECT_EQ(ZNScriptEditController::canDeleteScenesIn(k.nodes), k.scenes);
        EXPECT_EQ(ZNScriptEditController::canDeleteNodes(k.nodes), k.nodesOk);
    }
    // The arguments are scenes, lines inside them and lines outside them. A part that counts 0 is
    // left out of the sentence: 0, 0 and 4 name only the 4 lines.
    EXPECT_EQ(ZNScriptEditController::informativeTextForDeleting(2, 5, 1),
              QStringLiteral("2 scene(s) containing 5 line(s) and 1 extra line(s) will be deleted. Do you really "
                             "want to delete them?"));
    EXPECT_EQ(ZNScriptEditController::informativeTextForDeleting(0, 0, 4),
              QStringLiteral("4 line(s) will be deleted. Do you really want to delete them?"));
}

} // namespace
} // namespace zn::test
