/*
 * Covers choosing a continuous run of scenes and editing one scene in a popover. The range tests
 * work the picker's controls and compare its answers with what a recording delegate was told. The
 * popover test changes three values, closes the popover in five different ways and expects one
 * undo to bring all of them back. The tests share a fixture with four scenes, A to D, whose undo
 * history is emptied once they are made.
 */
#include "ScriptEditor/Pickers/ZNContinuousSceneSelectionViewController.h"
#include "ScriptEditor/Pickers/ZNSceneDetailEditPopoverView.h"

#include "Models/ModelTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace zn::test {
namespace {

// Both callbacks write into one list, so a test can check their order as well as their content. A
// range reads like "B-B", with "none" for a missing scene.
class RangeRecorder : public ZNContinuousSceneSelectionViewControllerDelegate {
public:
    void
    continuousSceneSelectionViewControllerDidChangeShouldSelectSceneRange(ZNContinuousSceneSelectionViewController*,
                                                                          bool on) override
    {
        told << (on ? QStringLiteral("on") : QStringLiteral("off"));
    }
    void continuousSceneSelectionViewControllerDidChangeSelectedSceneRange(ZNContinuousSceneSelectionViewController*,
                                                                           ZNScene* first, ZNScene* last) override
    {
        told << QStringLiteral("%1-%2").arg(first ? first->scriptText() : "none", last ? last->scriptText() : "none");
    }
    QStringList told;
};

class ScenePickers : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"A", "B", "C", "D"}) {
            // The argument grows with the vector: A gets 0, B 60, C 120 and D 180.
            ZNScene* s = f.scene(double(scenes.size()) * 60.0);
            s->setScriptText(QString::fromLatin1(name));
            scenes.push_back(s);
        }
        // Queued work is handled before the history is emptied; the other way round, set-up
        // changes could still arrive as undoable steps.
        drainEvents();
        f.undo->removeAllActions();
    }
    QStringList names(const std::vector<ZNScene*>& list)
    {
        QStringList out;
        for (const ZNScene* s : list)
            out << s->scriptText();
        return out;
    }

    ProjectFixture f;
    std::vector<ZNScene*> scenes;
};

TEST_F(ScenePickers, TheLastSceneNeverComesBeforeTheFirst)
{
    ZNContinuousSceneSelectionViewController picker;
    RangeRecorder recorder;
    picker.setDelegate(&recorder);
    picker.setAllScenes(scenes);
    picker.selectLastSceneForEndScene();
    EXPECT_EQ(names(picker.endScenes()), (QStringList{"A", "B", "C", "D"}));

    struct Step {
        const char* why;
        int first; // index into A..D chosen as first scene, or -1 for the last scene
        int last;
        QStringList endScenes;
        const char* expectedLast;
    };
    // The steps share one picker, and each starts from the state the one before left, so their
    // order matters. The last one needs C as the last scene: choosing D as first would put the end
    // before the start, so the end moves to D.
    const Step steps[] = {
        {"C first: C and D offered, D kept", 2, -1, {"C", "D"}, "D"},
        {"A first again: D kept", 0, -1, {"A", "B", "C", "D"}, "D"},
        {"last scene C", -1, 2, {"A", "B", "C", "D"}, "C"},
        {"D first after C last: the range is D alone", 3, -1, {"D"}, "D"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.why);
        recorder.told.clear();
        if (s.first >= 0)
            picker.firstSceneList()->setCurrentIndex(s.first);
        else
            picker.selectLastScene(scenes[std::size_t(s.last)]);
        EXPECT_EQ(names(picker.endScenes()), s.endScenes);
        ASSERT_NE(picker.selectedLastScene(), nullptr);
        EXPECT_EQ(picker.selectedLastScene()->scriptText(), QString::fromLatin1(s.expectedLast));
        // One message for each step, also for the final one, where both ends of the range change.
        EXPECT_EQ(recorder.told.size(), 1);
    }
    // The list shows what the picker answers.
    EXPECT_EQ(picker.lastSceneList()->count(), 1);
}

TEST_F(ScenePickers, OneSceneIsBothEndsAndTheSwitchTellsBeforeTheRange)
{
    ZNContinuousSceneSelectionViewController picker;
    RangeRecorder recorder;
    picker.setDelegate(&recorder);
    picker.setAllScenes({scenes[1]});
    picker.selectLastSceneForEndScene();
    EXPECT_EQ(picker.selectedFirstScene(), scenes[1]);
    EXPECT_EQ(picker.selectedLastScene(), scenes[1]);

    picker.setShouldSelectSceneRange(true); // the owner's set-up: no delegate call
    EXPECT_TRUE(recorder.told.isEmpty());
    // The switch was on, so the click turns it off. The range is still told, after the switch.
    picker.rangeSwitch()->click();
    EXPECT_EQ(recorder.told, (QStringList{"off", "B-B"}));
}

// Each way the popover can close ends the one undo group of its session.
TEST_F(ScenePickers, PopoverChangesUndoInOneStepHoweverItCloses)
{
    // These differ from what the session will set, 5 and no number, so the undo has visible values
    // to restore.
    scenes[0]->setReelNumber(2);
    scenes[0]->setLoopStartNumber(7);
    drainEvents();
    f.undo->removeAllActions();

    // The last entry does nothing: there the destructor, run at the end of the inner block below,
    // has to close the session.
    const std::vector<std::pair<const char*, std::function<void(ZNSceneDetailEditPopoverView&)>>> closings = {
        {"Return in the heading",
         [](ZNSceneDetailEditPopoverView& v) { QTest::keyClick(v.scriptTextView(), Qt::Key_Return); }},
        {"Escape", [](ZNSceneDetailEditPopoverView& v) { QTest::keyClick(&v, Qt::Key_Escape); }},
        {"a click outside", [](ZNSceneDetailEditPopoverView& v) { v.hide(); }},
        {"another scene", [this](ZNSceneDetailEditPopoverView& v) { v.setEditingScriptNode(scenes[1]); }},
        {"the popover going away", [](ZNSceneDetailEditPopoverView&) {}},
    };
    for (const auto& [why, close] : closings) {
        SCOPED_TRACE(why);
        int ended = 0;
        {
            // The popover lives in its own block, so it is gone before the undo is checked,
            // whichever way it was closed.
            ZNSceneDetailEditPopoverView popover;
            popover.setEditDidEnd([&ended] { ++ended; });
            popover.popUp(scenes[0], QPoint(10, 10));
            ASSERT_TRUE(runUntil([&] { return popover.isVisible(); }));
            QTest::keyClicks(popover.scriptTextView(), QStringLiteral("x"));
            EXPECT_EQ(scenes[0]->scriptText(), QStringLiteral("Ax")); // at each keystroke
            QTest::keyClicks(popover.scriptTextView(), QStringLiteral("y"));
            // Selecting first lets the 5 replace the old 2; typed beside it, it would make a
            // two-digit number.
            popover.reelNameTextField()->selectAll();
            QTest::keyClicks(popover.reelNameTextField(), QStringLiteral("5"));
            EXPECT_EQ(scenes[0]->reelNumber(), 5);
            popover.resetLoopStartNumber();
            EXPECT_EQ(scenes[0]->loopStartNumber(), std::nullopt);
            close(popover);
            drainEvents();
        }
        // The callback reports Return alone; the other ways of closing end the session without it.
        EXPECT_EQ(ended, QString::fromLatin1(why) == "Return in the heading" ? 1 : 0);
        ASSERT_TRUE(f.undo->canUndo());
        f.undo->undo();
        drainEvents();
        EXPECT_EQ(scenes[0]->scriptText(), QStringLiteral("A"));
        EXPECT_EQ(scenes[0]->reelNumber(), 2);
        EXPECT_EQ(scenes[0]->loopStartNumber(), 7);
        // Nothing is left after one undo, so two keystrokes, the reel and the loop number were a
        // single group. For the closing that moves to scene B, it also shows that opening B left
        // no step of its own.
        EXPECT_FALSE(f.undo->canUndo());
        // Clears what the undo leaves behind, so the next way of closing starts from an empty
        // history.
        f.undo->removeAllActions();
    }
}

} // namespace
} // namespace zn::test
