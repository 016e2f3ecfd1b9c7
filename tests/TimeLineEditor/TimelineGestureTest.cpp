// Gestures: mouse-down classification, drags with snapping, the undo bracket, hover, keys, pinch,
// drops, and the shift and expansion sessions; some through real widget events.
#include "TimelineFakes.h"

#include "Support/TestUtil.h"
#include "TimeLineEditor/NNScrollView.h"

#include <QMimeData>
#include <QNativeGestureEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QPointingDevice>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace zn::test {
namespace {

// Items a (1..2 s) and b (3..4 s) on track 0, c (2..3 s) on track 1, all undoable; 100 pt/s.
struct GestureHarness : TimelineHarness {
    // Shared by the items and the view, so a group the view opens during a gesture also gathers
    // the changes the items register.
    UndoManager undo;
    // What the view reads as the keys currently down. It is separate from the modifiers carried by
    // an event, so tests of modifier gestures set both.
    Qt::KeyboardModifiers held = Qt::NoModifier;
    GestureHarness()
    {
        // Without automatic grouping the level stays 0 until a gesture opens a group, which lets
        // the tests read groupingLevel() as the gesture's own bracket.
        undo.setGroupsByEvent(false);
        for (const auto& [track, key, start] :
             {std::tuple{0, "a", 1.0}, std::tuple{0, "b", 3.0}, std::tuple{1, "c", 2.0}})
            source.add(track, key, start, 1)->undo = &undo;
        reload();
        view->setUndoManager(&undo);
        // The callback reads held at the time of the call, so a test may change it after
        // construction.
        view->setKeyboardModifiersSource([this] { return held; });
    }
    double start(const char* key) const { return source.item(key)->startTime(); }
    double duration(const char* key) const { return source.item(key)->durationTime(); }
    // Plays a whole gesture: the first point is the mouse-down, later points are drag steps, and
    // the mouse-up repeats the last point. A single point is therefore a plain click. The list
    // must not be empty, since its first element is read unconditionally.
    void drag(std::initializer_list<QPointF> points, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        auto it = points.begin();
        view->mouseDown(NNTimelineMouseEvent{*it, modifiers});
        QPointF last = *it;
        for (++it; it != points.end(); ++it) {
            view->mouseDragged(NNTimelineMouseEvent{*it, modifiers});
            last = *it;
        }
        view->mouseUp(NNTimelineMouseEvent{last, modifiers});
    }
};

TEST(TimelineGesture, DraggingAnItemThroughTheWidgetMovesItInOneUndoStep)
{
    GestureHarness h;
    QWidget* viewport = h.view->contentViewport();
    // x 150 is the middle of a (100..200), outside both edge zones, so the press starts a move and
    // not a stretch.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(150, 10));
    EXPECT_EQ(h.itemView("a")->status(), 3);
    EXPECT_EQ(h.view->currentCursorShape(), Qt::ClosedHandCursor);
    EXPECT_EQ(h.undo.groupingLevel(), 0) << "a plain click opens no group";
    QTest::mouseMove(viewport, QPoint(175, 12));
    // The group opens with the first drag step, not with the press; the later step and the release
    // must stay inside it.
    EXPECT_EQ(h.undo.groupingLevel(), 1);
    QTest::mouseMove(viewport, QPoint(200, 14));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(200, 14));
    // 150 to 200 is 50 points, or 0.5 s at 100 points per second.
    EXPECT_DOUBLE_EQ(h.start("a"), 1.5);
    EXPECT_DOUBLE_EQ(h.duration("a"), 1);
    EXPECT_EQ(h.undo.groupingLevel(), 0);
    EXPECT_EQ(h.itemView("a")->status(), 0);
    EXPECT_EQ(h.view->currentCursorShape(), Qt::OpenHandCursor);
    EXPECT_EQ(h.view->selectedItemUniqueIdentifiers(), NNKeySet{"a"});
    h.undo.undo();
    EXPECT_DOUBLE_EQ(h.start("a"), 1);
    // One undo empties the stack, so both move steps were recorded as a single one.
    EXPECT_FALSE(h.undo.canUndo());
}

TEST(TimelineGesture, ClickZonesOfAnItem)
{
    GestureHarness h;
    // It spans 600..605, so x 603 lies within 6 points of both ends and tests which zone wins.
    h.source.add(0, "thin", 6, 0.05); // 5 points wide, narrower than two zones
    // add() in this test leaves the undo manager to the caller, as the harness constructor sets it
    // only for its own three items.
    h.source.item("thin")->undo = &h.undo;
    h.reload();
    struct Case {
        double x;
        int status;
    };
    // a spans 100..200: zones of 6 points, both ends included; the end zone wins an overlap.
    for (const Case& c :
         {Case{100, 1}, Case{106, 1}, Case{107, 3}, Case{193, 3}, Case{194, 2}, Case{200, 2}, Case{603, 2}}) {
        h.view->mouseDown(at(c.x, 10));
        const char* key = c.x > 500 ? "thin" : "a";
        EXPECT_EQ(h.itemView(key)->status(), c.status) << c.x;
        h.view->mouseUp(at(c.x, 10));
    }
}

TEST(TimelineGesture, EndZoneDragStretchesAndStartZoneDragMovesTheStart)
{
    GestureHarness h;
    // Grabbed 2 points before the end: the 50 points go into the duration, 1 + 0.5, and the start
    // stays.
    h.drag({QPointF(198, 10), QPointF(248, 10)});
    EXPECT_DOUBLE_EQ(h.start("a"), 1);
    EXPECT_DOUBLE_EQ(h.duration("a"), 1.5);
    // The second drag works on the result of the first, a at 1..2.5. Moving the start by 0.3 s
    // takes the same 0.3 s off the duration, so the end stays at 2.5.
    h.drag({QPointF(102, 10), QPointF(132, 10)});
    EXPECT_DOUBLE_EQ(h.start("a"), 1.3);
    EXPECT_DOUBLE_EQ(h.duration("a"), 1.2);
}

TEST(TimelineGesture, ClickOnEmptySpaceMovesThePlayHeadAndDeselectsWhenAllowed)
{
    GestureHarness h;
    h.drag({QPointF(150, 10)});
    ASSERT_EQ(h.view->selectedItemUniqueIdentifiers(), NNKeySet{"a"});
    h.view->setDeselectionAllowed(false);
    // x 250 lies between a and b on track 0, so nothing is hit.
    h.view->mouseDown(at(250, 10));
    EXPECT_EQ(h.view->selectedItemUniqueIdentifiers(), NNKeySet{"a"}) << "one selection is kept";
    // The time is read at the indicator's middle, half a point right of the click.
    EXPECT_DOUBLE_EQ(h.view->currentTime(), 2.505);
    EXPECT_EQ(h.view->currentCursorShape(), Qt::CrossCursor);
    // Dragging moves the play head, opens no group and reports no selected items.
    int emptyReports = 0;
    // A local class cannot capture local variables, so the counter is passed in as a pointer. Only
    // reports with an empty selection set are counted.
    struct Reporting final : FakeDelegate {
        int* empty = nullptr;
        void mouseDraggedWithSelectedItems(NNTimelineView&, const NNKeySet& set, const NNTimelineMouseEvent&) override
        {
            *empty += set.isEmpty() ? 1 : 0;
        }
    } reporting;
    reporting.empty = &emptyReports;
    h.view->setDelegate(&reporting);
    h.view->mouseDragged(at(270, 10));
    // Dragged to x 270, again read half a point to the right.
    EXPECT_DOUBLE_EQ(h.view->currentTime(), 2.705);
    EXPECT_EQ(h.undo.groupingLevel(), 0);
    // Exactly one drag step was sent. The set is empty although a is still selected, because the
    // drag began on empty space.
    EXPECT_EQ(emptyReports, 1);
    h.view->mouseUp(at(270, 10));
    EXPECT_DOUBLE_EQ(h.start("a"), 1);
    // reporting is declared after h and so is destroyed before it; the view goes back to the
    // harness delegate and does not keep a dangling pointer.
    h.view->setDelegate(&h.delegate);
    h.view->setDeselectionAllowed(true);
    h.drag({QPointF(250, 10)});
    EXPECT_TRUE(h.view->selectedItemUniqueIdentifiers().isEmpty());
}

TEST(TimelineGesture, DelegatesMouseUpBelongsToTheGesturesUndoGroup)
{
    GestureHarness h;
    // Starts at a level that cannot occur, so a hook that was not called fails the check.
    int levelAtMouseUp = -1;
    h.delegate.onMouseUp = [&] { levelAtMouseUp = h.undo.groupingLevel(); };
    h.drag({QPointF(150, 10), QPointF(160, 10)});
    // The group is still open while the delegate handles the mouse-up and is closed afterwards, so
    // changes the delegate makes there undo together with the drag.
    EXPECT_EQ(levelAtMouseUp, 1);
    EXPECT_EQ(h.undo.groupingLevel(), 0);
}

TEST(TimelineGesture, MouseUpOverASelectedItemReachesItAndTheClickedOne)
{
    GestureHarness h;
    h.drag({QPointF(150, 10)}); // a is the clicked item view
    h.view->addSelectItemsWithUniqueKeys({"b"});
    const int before = h.itemView("a")->mouseUps;
    h.drag({QPointF(150, 10), QPointF(152, 10)}); // a multiple-item shift from a, released over a
    // Here a counts twice: once as the selected item under the pointer and once as the remembered
    // clicked item view.
    EXPECT_EQ(h.itemView("a")->mouseUps, before + 2);
    h.drag({QPointF(352, 10), QPointF(350, 10)}); // from b, released over b
    // Starting a multiple-item shift from b does not replace a as the clicked item view. Each gets
    // one call: b for lying under the pointer, a for having been clicked.
    EXPECT_EQ(h.itemView("a")->mouseUps, before + 3);
    EXPECT_EQ(h.itemView("b")->mouseUps, 1);
}

TEST(TimelineGesture, WhileATrackIsResizedUnclaimedDragsOnlyReachTheDelegate)
{
    // Agrees to every resize request and counts the drags that reach the delegate.
    struct Resizing final : FakeDelegate {
        int drags = 0;
        std::optional<bool> shouldStartResizingTrackAbove(NNTimelineView&, TimelineNode*) override { return true; }
        void mouseDragged(NNTimelineView&, const NNTimelineMouseEvent&, QPointF, QSizeF) override { ++drags; }
    };
    GestureHarness h;
    Resizing delegate;
    h.view->setDelegate(&delegate);
    const double before = h.view->currentTime();
    // y 31 is just above the border at 32 between the two tracks, and x 250 is clear of the items
    // on track 0, so the press becomes a track resize.
    h.drag({QPointF(250, 31), QPointF(250, 45), QPointF(260, 50)});
    EXPECT_EQ(delegate.drags, 2);
    // A drag from empty space would normally carry the play head along; during a resize it must
    // not.
    EXPECT_EQ(h.view->currentTime(), before);
    EXPECT_TRUE(h.view->resizingTrack()) << "the delegate clears it when its resize ends";
    EXPECT_EQ(h.undo.groupingLevel(), 0);
}

TEST(TimelineGesture, SnappingKeepsTheFirstSuggestionAndReleasesBackUnderThePointer)
{
    GestureHarness h;
    // Turns on snapping, with snapStart as the start time the delegate suggests.
    h.delegate.assist = true;
    h.view->mouseDown(at(150, 10));
    h.delegate.snapStart = 2.0;
    h.view->mouseDragged(at(160, 10));
    EXPECT_DOUBLE_EQ(h.start("a"), 2.0);
    h.delegate.snapStart = 2.5;
    h.view->mouseDragged(at(170, 10));
    // The new suggestion moves the item on, but the point of release remains the first snap.
    EXPECT_DOUBLE_EQ(h.start("a"), 2.5);
    h.delegate.snapStart.reset();
    const int drags = h.itemView("a")->drags;
    h.view->mouseDragged(at(180, 10));
    // Released from the first snap (2 s, x 200): moved by 180 - 200 after the step's own +10.
    EXPECT_EQ(h.itemView("a")->drags, drags + 2);
    // From 2.5 the step's 10 points give 2.6, then the correction of 180 - 200 = -20 points gives
    // 2.4.
    EXPECT_DOUBLE_EQ(h.start("a"), 2.4);
    h.view->mouseDragged(at(190, 10));
    EXPECT_EQ(h.itemView("a")->drags, drags + 3) << "records cleared: no second release";
    h.view->mouseUp(at(190, 10));
}

TEST(TimelineGesture, HoverGivesZoneStatusesAndCursors)
{
    GestureHarness h;
    // Hover is tracked only between mouseEntered and mouseExited; without this call the moves
    // below would have no effect.
    h.view->mouseEntered();
    struct Case {
        double x;
        int status;
        Qt::CursorShape cursor;
    };
    for (const Case& c :
         {Case{103, 4, Qt::SizeHorCursor}, Case{150, 6, Qt::OpenHandCursor}, Case{197, 5, Qt::SizeHorCursor}}) {
        h.view->mouseMoved(at(c.x, 10));
        EXPECT_EQ(h.itemView("a")->status(), c.status) << c.x;
        EXPECT_EQ(h.view->currentCursorShape(), c.cursor) << c.x;
    }
    h.view->mouseMoved(at(250, 10));
    EXPECT_EQ(h.itemView("a")->status(), 0) << "left: neutral again";
    EXPECT_EQ(h.view->currentCursorShape(), Qt::CrossCursor);

    // With more than one item selected, hovering uses another set of statuses, and it also marks
    // selected items that are not under the pointer.
    h.view->addSelectItemsWithUniqueKeys({"a", "b"});
    h.view->mouseMoved(at(150, 10));
    EXPECT_EQ(h.itemView("a")->status(), 11);
    EXPECT_EQ(h.itemView("b")->status(), 12);
    // The end zone of b (394..400). As b is the last selected item, hovering here arms the
    // expansion from the right.
    h.view->mouseMoved(at(398, 10));
    EXPECT_EQ(h.itemView("b")->status(), 9);
    EXPECT_TRUE(h.view->canMultipleItemExpansionByLastItemSessionBegin());
    // The start zone of a, the first selected item. Arming the expansion from this side has to
    // disarm the other one.
    h.view->mouseMoved(at(102, 10));
    EXPECT_EQ(h.itemView("a")->status(), 7);
    EXPECT_TRUE(h.view->canMultipleItemExpansionByFirstItemSessionBegin());
    EXPECT_FALSE(h.view->canMultipleItemExpansionByLastItemSessionBegin());
    h.view->mouseExited();
    h.view->mouseMoved(at(150, 10));
    // Over the middle of a this move would give 11, as above; the 7 left from the previous move
    // shows that it was ignored.
    EXPECT_EQ(h.itemView("a")->status(), 7) << "no hover outside the view";
}

TEST(TimelineGesture, SpaceGoesToTheDelegateOrUpTheChain)
{
    GestureHarness h;
    // A QKeyEvent is created accepted, so finding it not accepted means the view explicitly passed
    // it on.
    QKeyEvent ignored(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(h.view.get(), &ignored);
    EXPECT_FALSE(ignored.isAccepted());
    h.delegate.hasTogglePlay = true;
    QKeyEvent taken(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(h.view.get(), &taken);
    EXPECT_TRUE(taken.isAccepted());
    EXPECT_EQ(h.delegate.toggles, 1);
    // The delegate could still toggle playback, yet the event goes up the chain and the toggle
    // count stays at 1.
    h.view->setAcceptKeyEvents(false);
    QKeyEvent off(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(h.view.get(), &off);
    EXPECT_FALSE(off.isAccepted());
    EXPECT_EQ(h.delegate.toggles, 1);
}

TEST(TimelineGesture, PinchIsClampedToTheZoomBounds)
{
    GestureHarness h;
    h.view->setMaximumOneSecondInPoints(3600);
    h.view->setMinimumOneSecondInPoints(20);
    // Close enough to the maximum that growing by half, to 4500, has to be cut to 3600.
    h.view->setOneSecondInPoints(3000);
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(10, 10),
                              QPointF(10, 10), QPointF(10, 10), 0.5, QPointF(), 1);
    QCoreApplication::sendEvent(h.view->contentViewport(), &pinch);
    EXPECT_EQ(h.view->oneSecondInPoints(), 3600);
    // Calls the zoom directly, without an event. Shrinking by 99.9 % would leave only a few points
    // per second, so the minimum takes over.
    h.view->magnify(-0.999);
    EXPECT_EQ(h.view->oneSecondInPoints(), 20);
}

TEST(TimelineGesture, CtrlWheelZoomsByNotchesWithinTheBoundsAndPlainWheelDoesNot)
{
    GestureHarness h;
    h.view->setMaximumOneSecondInPoints(3600);
    h.view->setMinimumOneSecondInPoints(20);
    h.view->setOneSecondInPoints(100);
    auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        // The delta goes into the angle delta and the pixel delta stays empty, as with a plain
        // notched mouse wheel, where 120 units are one notch.
        QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(h.view->contentViewport(), &event);
    };
    wheel(120, Qt::ControlModifier);
    // One notch up multiplies the zoom by 1.1.
    EXPECT_NEAR(h.view->oneSecondInPoints(), 110, 1e-9);
    wheel(-240, Qt::ControlModifier);
    // Two notches down divide by 1.1 twice, that is by 1.21, giving about 90.9. Steps are factors,
    // so equal turns up and down cancel out.
    EXPECT_NEAR(h.view->oneSecondInPoints(), 110 / 1.21, 1e-9);
    const double before = h.view->oneSecondInPoints();
    wheel(120, Qt::NoModifier);
    EXPECT_EQ(h.view->oneSecondInPoints(), before);
    // A hundred notches in one event must still end exactly at the minimum.
    wheel(-120 * 100, Qt::ControlModifier);
    EXPECT_EQ(h.view->oneSecondInPoints(), 20);
}

TEST(TimelineGesture, AnInvisibleScrollerTakesNoRoomYetStillScrolls)
{
    QScrollArea area;
    auto* content = new QWidget;
    content->resize(400, 2000);
    area.setWidget(content);
    // With this policy a normal scroll bar would take its width from the viewport, so the width
    // check below really depends on the scroller.
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The scroll area takes ownership of the bar and deletes the one it replaces.
    area.setVerticalScrollBar(new NNInvisibleScroller(Qt::Vertical));
    area.resize(300, 200);
    area.show();
    // Lets the pending show and layout events run, since the viewport width is final only after
    // that.
    QCoreApplication::processEvents();
    // Only the frame on both sides is missing from the width; the bar itself takes nothing.
    EXPECT_EQ(area.viewport()->width(), area.width() - 2 * area.frameWidth());
    area.verticalScrollBar()->setValue(500);
    // The content moves up by the value of the bar, so the invisible bar still drives scrolling.
    EXPECT_EQ(content->y(), -500);
}

TEST(TimelineGesture, DropBelowTheLastTrackProposesANewTrack)
{
    GestureHarness h;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/take.wav"))});
    EXPECT_EQ(h.view->draggingUpdated(data, QPointF(50, 100)), Qt::IgnoreAction);
    // Two tracks of 32 points end at y 64, so y 100 lies below them and the proposed index is 2,
    // one past the last track.
    EXPECT_EQ(h.source.dropTracks.back(), 2);
    // A refused drop shows no highlight: either the view has not been created yet or it is
    // attached to nothing.
    EXPECT_FALSE(h.view->highlightView() && h.view->highlightView()->parent());
    h.source.dropAnswer = Qt::CopyAction;
    EXPECT_EQ(h.view->draggingUpdated(data, QPointF(50, 40)), Qt::CopyAction);
    EXPECT_EQ(h.source.dropTracks.back(), 1);
    // y 40 falls on track 1, which starts where the 32 points of track 0 end.
    EXPECT_EQ(h.view->highlightView()->frame().y(), 32);
    EXPECT_FALSE(h.view->performDragOperation(data, QPointF(50, 40))) << "no drop operation: refused";
    // The highlight is taken down even though the drop was refused.
    EXPECT_FALSE(h.view->highlightView()->parent());
}

// ---- Interrupted gestures --------------------------------------------------------------------

TEST(TimelineGesture, PlaybackStartingMidDragEndsTheGestureOnce)
{
    GestureHarness h;
    // Two selected items turn the press on a into a shift session, which leaves more state to
    // clean up than a plain drag.
    h.view->addSelectItemsWithUniqueKeys({"a", "b"});
    h.view->mouseDown(at(150, 10));
    ASSERT_TRUE(h.view->multipleItemShiftingSessionBegan());
    h.view->mouseDragged(at(160, 10));
    ASSERT_EQ(h.undo.groupingLevel(), 1);
    // Starting playback has to do all the work of a mouse-up: close the undo group, leave drag
    // editing, drop the session with its cached items and tell the delegate once.
    h.view->setPlaying(true);
    EXPECT_EQ(h.undo.groupingLevel(), 0);
    EXPECT_FALSE(h.view->dragEditing());
    EXPECT_FALSE(h.view->multipleItemShiftingSessionBegan());
    EXPECT_TRUE(h.view->cachedShiftingItems().empty());
    EXPECT_EQ(h.delegate.mouseUps, 1);
    // The real mouse-up arrives while playing, and again after: nothing more is closed.
    h.view->mouseUp(at(170, 10));
    // Checks the late mouse-up in both states, as a view that merely ignored it while playing
    // could still close the gesture a second time here.
    h.view->setPlaying(false);
    h.view->mouseUp(at(170, 10));
    EXPECT_EQ(h.delegate.mouseUps, 1);
    EXPECT_EQ(h.undo.groupingLevel(), 0);
    // The next plain drag moves only what it clicked.
    h.drag({QPointF(250, 40), QPointF(300, 40)});
    EXPECT_DOUBLE_EQ(h.start("c"), 2.5);
    EXPECT_DOUBLE_EQ(h.start("a"), 1.1);
    EXPECT_DOUBLE_EQ(h.start("b"), 3.1);
    h.undo.undo();
    EXPECT_DOUBLE_EQ(h.start("c"), 2);
    EXPECT_DOUBLE_EQ(h.start("a"), 1.1) << "the interrupted shift is a step of its own";
}

TEST(TimelineGesture, MouseDownAfterALostMouseUpStartsClean)
{
    GestureHarness h;
    h.view->mouseDown(at(150, 10));
    h.view->mouseDragged(at(160, 10));
    // The stale state needed for this test: a group that would stay open for good if the next
    // press did not close it.
    ASSERT_EQ(h.undo.groupingLevel(), 1);
    // The mouse-up went elsewhere; the next mouse-down closes the old gesture first.
    h.view->mouseDown(at(350, 10));
    EXPECT_EQ(h.undo.groupingLevel(), 0);
    h.view->mouseUp(at(350, 10));
    EXPECT_EQ(h.undo.groupingLevel(), 0);
    // One mouse-up for the gesture closed by the new press, one for the real release.
    EXPECT_EQ(h.delegate.mouseUps, 2);
}

// ---- Shift and expansion sessions --------------------------------------------------------------

TEST(TimelineShift, SelectedItemsMoveTogetherAndStopAtTheFirstItemsLimit)
{
    GestureHarness h;
    // The item a may not start before 0.5 s, which limits how far the whole selection can go left.
    h.source.item("a")->limit = 0.5;
    h.view->addSelectItemsWithUniqueKeys({"a", "b"});
    h.drag({QPointF(150, 10), QPointF(170, 10)});
    EXPECT_DOUBLE_EQ(h.start("a"), 1.2);
    EXPECT_DOUBLE_EQ(h.start("b"), 3.2);
    EXPECT_DOUBLE_EQ(h.start("c"), 2);
    // Both items return with a single undo, so the shift is one step for the selection.
    h.undo.undo();
    EXPECT_DOUBLE_EQ(h.start("a"), 1);
    EXPECT_DOUBLE_EQ(h.start("b"), 3);
    // The pointer asks for -1.5 s but a allows only -0.5 s. The same reduced shift applies to b,
    // which keeps the 2 s distance between them.
    h.drag({QPointF(150, 10), QPointF(0, 10)});
    EXPECT_DOUBLE_EQ(h.start("a"), 0.5);
    EXPECT_DOUBLE_EQ(h.start("b"), 2.5);
    // The limit belongs to one session and is back at its unbounded value afterwards; a left-over
    // limit would restrict the next shift.
    EXPECT_EQ(h.view->shiftMinLimit(), std::numeric_limits<double>::lowest());
}

TEST(TimelineShift, OptionClickOnASelectedItemIsTheImmediateShift)
{
    GestureHarness h;
    h.view->addSelectItemsWithUniqueKeys({"b"});
    h.held = Qt::AltModifier;
    h.view->mouseDown(at(250, 40, Qt::AltModifier)); // over c, which is not selected
    // The click at x 250 is 2.5 s, and b jumps there at mouse-down without any drag. The
    // unselected c under the pointer is not involved.
    EXPECT_DOUBLE_EQ(h.start("b"), 2.5);
    EXPECT_FALSE(h.view->multipleItemShiftingSessionBegan());
    h.view->mouseDragged(at(300, 40));
    EXPECT_DOUBLE_EQ(h.start("b"), 2.5) << "later steps are no shift";
    h.view->mouseUp(at(300, 40));
    EXPECT_EQ(h.undo.groupingLevel(), 0);
    h.undo.undo();
    EXPECT_DOUBLE_EQ(h.start("b"), 3);
}

TEST(TimelineShift, ShiftAfterTimeOnTheClickedTrackOrAllTracks)
{
    struct Case {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        double clickX;
        double a, b, c;
    };
    // Every case drags 50 points, so a shifted item gains 0.5 s on top of any jump made at the
    // press.
    for (const Case& k : {
             // Track 0 from 1.5 s: a straddles the time and moves with b.
             Case{"clicked track", Qt::ControlModifier | Qt::ShiftModifier, 150, 1.5, 3.5, 2},
             // All tracks from 2 s: items starting there or later (b, c), not a.
             Case{"all tracks", Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, 200, 1, 3.5, 2.5},
             // Control first moves the items so that the earliest (a, 1 s) starts at 1.5 s.
             Case{"jump then drag", Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier, 150, 2, 4, 2},
         }) {
        SCOPED_TRACE(k.name);
        GestureHarness h;
        // The view asks its modifiers source as well as receiving the event, so both have to carry
        // the same keys.
        h.held = k.modifiers;
        h.view->mouseDown(at(k.clickX, 10, k.modifiers));
        // Checked after the press, because a case that fell through to a plain click could
        // otherwise move just one item and blur the failure.
        ASSERT_TRUE(h.view->shiftingMultipleItemsAfterTime());
        h.view->mouseDragged(at(k.clickX + 50, 10, k.modifiers));
        h.view->mouseUp(at(k.clickX + 50, 10, k.modifiers));
        EXPECT_DOUBLE_EQ(h.start("a"), k.a);
        EXPECT_DOUBLE_EQ(h.start("b"), k.b);
        EXPECT_DOUBLE_EQ(h.start("c"), k.c);
        EXPECT_FALSE(h.view->shiftingMultipleItemsAfterTime());
    }
    // Nothing after the click: no session; the click falls through to a plain click.
    GestureHarness h;
    h.held = Qt::ControlModifier | Qt::ShiftModifier;
    // x 450 is 4.5 s, after b ends at 4 s, so track 0 has nothing left to shift.
    h.view->mouseDown(at(450, 10, h.held));
    EXPECT_FALSE(h.view->multipleItemShiftingSessionBegan());
    h.view->mouseUp(at(450, 10));
}

TEST(TimelineExpansion, StretchesBothWaysAndStopsAtTheLeastSpan)
{
    struct Case {
        const char* name;
        double hoverX; // the outer edge of the first (a) or last (b) item
        double dragTo;
        double a0, ad, b0, bd;
    };
    // a 1..2, b 3..4: span 3. Items keep their proportional places.
    for (const Case& k : {
             // The span grows from 3 to 4.5 s, factor 1.5, with the start at 1 s fixed: b begins 2
             // x 1.5 = 3 s later, at 4.
             Case{"last item right by 1.5 s", 398, 548, 1, 1.5, 4, 1.5},
             Case{"first item right by 1.5 s", 102, 252, 2.5, 0.5, 3.5, 0.5},
             // Least span 0.02 / (1/3) x 3 = 0.18 s.
             Case{"last item far left", 398, -2000, 1, 0.06, 1.12, 0.06},
         }) {
        SCOPED_TRACE(k.name);
        GestureHarness h;
        h.view->addSelectItemsWithUniqueKeys({"a", "b"});
        h.view->mouseEntered();
        // Hovering over the outer edge arms the expansion. Without this move the drag would not
        // begin an expansion session.
        h.view->mouseMoved(at(k.hoverX, 10));
        h.drag({QPointF(k.hoverX, 10), QPointF(k.dragTo, 10)});
        EXPECT_NEAR(h.start("a"), k.a0, 1e-9);
        EXPECT_NEAR(h.duration("a"), k.ad, 1e-9);
        EXPECT_NEAR(h.start("b"), k.b0, 1e-9);
        EXPECT_NEAR(h.duration("b"), k.bd, 1e-9);
        h.undo.undo();
        EXPECT_DOUBLE_EQ(h.start("b"), 3);
        EXPECT_DOUBLE_EQ(h.duration("b"), 1);
    }
}

TEST(TimelineExpansion, ALongSpanWithAShortItemMovesByThePointer)
{
    GestureHarness h;
    h.source.item("b")->setDurationTime(58); // a 1..2, b 3..61: span 60, the short item 1/60 of it
    h.reload();
    h.view->addSelectItemsWithUniqueKeys({"a", "b"});
    // 0.02 / (1/60) x 60 is 72 s; capped at the span, no first step can jump past the pointer.
    EXPECT_DOUBLE_EQ(h.view->minimumSelectionSpan(), 60);
    h.view->mouseEntered();
    h.view->mouseMoved(at(6098, 10));
    ASSERT_TRUE(h.view->canMultipleItemExpansionByLastItemSessionBegin());
    h.drag({QPointF(6098, 10), QPointF(6099, 10)});
    // One point of pointer travel is 0.01 s at the end of b, however long the span is.
    EXPECT_NEAR(h.start("b") + h.duration("b"), 61.01, 1e-9);
    h.view->mouseMoved(at(6099, 10));
    // The pointer asks for almost a second less, but the least span is capped at the current one,
    // so this selection can grow and not shrink.
    h.drag({QPointF(6099, 10), QPointF(6000, 10)});
    EXPECT_NEAR(h.start("b") + h.duration("b"), 61.01, 1e-9) << "not squeezed below the least span";
}

TEST(TimelineExpansion, ZeroLengthItemsAndZeroSpansWriteNothingUnfinite)
{
    GestureHarness h;
    // With a length of 0 the shortest item has no share of the span, and the least-span formula
    // divides by that share.
    h.source.item("a")->setDurationTime(0);
    h.source.item("b")->setStartTime(5);
    h.source.item("b")->setDurationTime(0);
    h.reload();
    h.view->addSelectItemsWithUniqueKeys({"a", "b"});
    h.view->mouseEntered();
    // b has shrunk to the single point x 500, so the pointer sits exactly on the outer edge of the
    // last item.
    h.view->mouseMoved(at(500, 10));
    h.drag({QPointF(500, 10), QPointF(400, 10)});
    for (const char* key : {"a", "b"}) {
        // An infinity or NaN written to an item would spread to later conversions and sizes, so
        // both values of both items are checked.
        EXPECT_TRUE(std::isfinite(h.start(key))) << key;
        EXPECT_TRUE(std::isfinite(h.duration(key))) << key;
    }
    EXPECT_FALSE(h.view->multipleItemExpansionByLastItemSessionBegan());
}

} // namespace
} // namespace zn::test
