// Markers: the recent markers list, the neighbours of a time, the flags and lines of the two
// holders as the timeline scrolls and zooms, removal through a flag, ruler labels and the
// navigator.
#include "TimelineEditorTestSupport.h"

#include "TimeLineEditor/MarkerNavigator/ZNTimelineMarkerNavigationWindowController.h"
#include "TimeLineEditor/TimelineMarker/ZNTimelineMarkerHolders.h"
#include "TimeLineEditor/TimelineMarker/ZNTimelineMarkerPopover.h"
#include "TimeLineEditor/NNScrollView.h"
#include "Platform/ObjectGraph/ZNUndoStep.h"

#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QThread>

namespace zn::test {
namespace {

// ---- Recent markers ------------------------------------------------------------------------------

class RecentMarkersTest : public ::testing::Test {
protected:
    // The marker lives only for this call, so the controller has to keep the name and colour
    // themselves. The tests read the list long after the marker is gone.
    void record(const QString& name, const QColor& colour)
    {
        ZNDummyTimelineMarker m;
        m.setMarkingName(name);
        m.setMarkingColour(colour);
        recent.updateRecentlyUsedMarkerTemplatesWithMarker(&m);
    }
    // Gives each template as name/count in list order, joined by spaces. The colour is left out,
    // so a red and a blue Reel both read Reel/1. Names used with this helper have no spaces, which
    // keeps the joined text unambiguous.
    QString names() const
    {
        QStringList list;
        for (const auto& t : recent.recentlyUsedMarkerTemplates())
            list << QStringLiteral("%1/%2").arg(t.markingName).arg(t.numberOfUsed);
        return list.join(QLatin1Char(' '));
    }
    // The order of these three matters. The defaults need the directory's path and the controller
    // needs the defaults, and C++ destroys them in reverse, so the directory goes last.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ZNRecentTimelineMarkerController recent{defaults};
};

TEST_F(RecentMarkersTest, OneTemplatePerNameAndColourMostRecentlyUsedFirst)
{
    record(QStringLiteral("Reel"), Qt::red);
    record(QStringLiteral("Reel"), Qt::red);
    // Recording the same name and colour again neither adds a template nor raises the count. The
    // count goes up further down, through useTemplate.
    EXPECT_EQ(names(), QStringLiteral("Reel/1"));
    record(QStringLiteral("Reel"), Qt::blue); // another colour: another template
    record(QStringLiteral("Loop"), Qt::red);
    record(QStringLiteral("   "), Qt::red); // blanks never enter the list
    EXPECT_EQ(names(), QStringLiteral("Loop/1 Reel/1 Reel/1"));

    // This is a snapshot copy in the order Loop, blue Reel, red Reel. The iterator and the pointer
    // taken from it below stay valid while the controller changes its own list.
    const auto list = recent.recentlyUsedMarkerTemplates();
    const auto blueReel = std::find_if(list.begin(), list.end(), [](const ZNTimelineMarkerTemplate& t) {
        return t.markingColour == QColor(Qt::blue);
    });
    ASSERT_NE(blueReel, list.end());
    recent.useTemplate(*blueReel);
    // Using the template raised its count from 1 to 2 and moved it from second place to the front.
    EXPECT_EQ(names(), QStringLiteral("Reel/2 Loop/1 Reel/1"));
    EXPECT_EQ(recent.recentlyUsedMarkerTemplates().front().markingColour, QColor(Qt::blue));

    // The last entry of the snapshot is the red Reel. The pointer leads into the test's copy and
    // not into the controller's list, so the template has to be matched by its contents. The null
    // that follows must remove nothing: three templates less one leaves two.
    recent.removeRecentlyUsedMarkerTemplate(&list.back());
    recent.removeRecentlyUsedMarkerTemplate(nullptr);
    EXPECT_EQ(recent.recentlyUsedMarkerTemplates().size(), 2u);
    // Matching ignores case, so LOO finds Loop. The text is taken literally: as a pattern, .*
    // would match both remaining templates.
    EXPECT_EQ(recent.templatesMatching(QStringLiteral("LOO")).size(), 1u);
    EXPECT_EQ(recent.templatesMatching(QStringLiteral(".*")).size(), 0u); // no patterns
}

TEST_F(RecentMarkersTest, ThePopoverForgetsOnlyAChosenRecentMarker)
{
    record(QStringLiteral("Reel"), Qt::red);
    record(QStringLiteral("Loop"), Qt::blue);
    ZNDummyTimelineMarker marker;
    ZNTimelineMarkerPopover popover(&marker, recent, nullptr);
    QPushButton* forget = popover.forgetButton();
    // Nothing chosen: nothing to forget.
    EXPECT_FALSE(forget->isEnabled());
    // Loop was recorded last and stands in row 0, so row 1 is Reel. Choosing the row must enable
    // the button without closing the popover or applying the template.
    popover.recentList()->setCurrentRow(1); // the arrow keys choose without picking
    ASSERT_TRUE(forget->isEnabled());
    forget->click();
    EXPECT_EQ(names(), QStringLiteral("Loop/1"));
    // After the removal no row counts as chosen, so a second click cannot take Loop as well.
    EXPECT_FALSE(forget->isEnabled());
}

TEST_F(RecentMarkersTest, TheListKeepsThe32MostRecent)
{
    // Runs one past the limit: M0 to M32 are 33 different names, so the oldest, M0, has to fall
    // out and M1 becomes the last entry.
    for (int i = 0; i < 33; ++i) {
        record(QStringLiteral("M%1").arg(i), Qt::red);
        // Distinct use times keep the order certain.
        QThread::msleep(2);
    }
    const auto list = recent.recentlyUsedMarkerTemplates();
    ASSERT_EQ(list.size(), 32u);
    EXPECT_EQ(list.front().markingName, QStringLiteral("M32"));
    EXPECT_EQ(list.back().markingName, QStringLiteral("M1"));
}

TEST_F(RecentMarkersTest, StoredTemplatesAreReadOpaqueAndStrictly)
{
    const QString key = QString::fromLatin1(kZNRecentMarkerTemplatesKey);
    // Qt reads an eight-digit colour as alpha, red, green, blue, so this is red at alpha 0x80, or
    // 128. The checks below want alpha 255 with the red and the count of 3 kept: stored
    // transparency is dropped, but the entry is not.
    defaults.setString(key,
                       QStringLiteral(R"([{"name":"Half","colour":"#80ff0000","createdAt":"2026-01-01T00:00:00.000Z",)"
                                      R"("usedAt":"2026-01-02T00:00:00.000Z","count":3}])"));
    const auto list = recent.recentlyUsedMarkerTemplates();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().markingColour.alpha(), 255);
    EXPECT_EQ(list.front().markingColour.red(), 255);
    EXPECT_EQ(list.front().numberOfUsed, 3);

    // Each text breaks one rule: not JSON, an object where an array belongs, an element that is no
    // object, a name that is no string, a colour given by name and not in hex, a date that does
    // not parse, a negative count, a count too large for an integer, and no count at all.
    const char* hostile[] = {
        "not json",
        "{}",
        "[1]",
        R"([{"name":1,"colour":"#ff0000","createdAt":"2026-01-01T00:00:00Z","usedAt":"2026-01-01T00:00:00Z","count":1}])",
        R"([{"name":"a","colour":"red","createdAt":"2026-01-01T00:00:00Z","usedAt":"2026-01-01T00:00:00Z","count":1}])",
        R"([{"name":"a","colour":"#ff0000","createdAt":"yesterday","usedAt":"2026-01-01T00:00:00Z","count":1}])",
        R"([{"name":"a","colour":"#ff0000","createdAt":"2026-01-01T00:00:00Z","usedAt":"2026-01-01T00:00:00Z","count":-1}])",
        R"([{"name":"a","colour":"#ff0000","createdAt":"2026-01-01T00:00:00Z","usedAt":"2026-01-01T00:00:00Z","count":1e300}])",
        R"([{"name":"a","colour":"#ff0000","createdAt":"2026-01-01T00:00:00Z","usedAt":"2026-01-01T00:00:00Z"}])",
    };
    // The same key is overwritten each time, so the controller has to read the stored text afresh
    // on each call. Unreadable data gives an empty list, not an error.
    for (const char* text : hostile) {
        SCOPED_TRACE(text);
        defaults.setString(key, QString::fromLatin1(text));
        EXPECT_TRUE(recent.recentlyUsedMarkerTemplates().empty());
    }
    // Recording over unreadable data starts a fresh list.
    record(QStringLiteral("Fresh"), Qt::red);
    EXPECT_EQ(names(), QStringLiteral("Fresh/1"));
}

TEST(DummyTimelineMarker, AnnouncesOnlyRealChanges)
{
    ZNDummyTimelineMarker m;
    QStringList announced;
    // The observer gets the key of the property that changed. A new name is announced as
    // labelWidth, since the width follows from the name, and a new colour as markingNameColour.
    m.setObserver([&](const char* key) { announced << QString::fromLatin1(key); });
    m.setMarkingName(QStringLiteral("A"));
    m.setMarkingName(QStringLiteral("A"));
    m.setMarkingColour(Qt::red);
    m.setMarkingColour(Qt::red);
    // Four calls give two announcements, because setting a value that is already there must stay
    // silent.
    EXPECT_EQ(announced, QStringList({QStringLiteral("labelWidth"), QStringLiteral("markingNameColour")}));
    EXPECT_FALSE(m.uniqueKey().isEmpty());
    // Two markers that exist at the same time must not share a key. Flags are looked up by this
    // key elsewhere in these tests.
    EXPECT_NE(m.uniqueKey(), ZNDummyTimelineMarker().uniqueKey());
    // Empty text, spaces, and a newline with a tab all count as blank and give the minimum width
    // of 32. A real name then has to be wider.
    for (const char* blank : {"", "  ", "\n\t"}) {
        m.setMarkingName(QString::fromLatin1(blank));
        EXPECT_DOUBLE_EQ(m.labelWidth(), 32.0) << blank;
    }
    m.setMarkingName(QStringLiteral("Reel change"));
    EXPECT_GT(m.labelWidth(), 32.0);
}

// ---- On the timeline -----------------------------------------------------------------------------

class TimelineMarkersTest : public TimelinePaneTest {
protected:
    // The markers of the visible flags and lines, by name.
    QString flags() const
    {
        QStringList names;
        for (auto* c : editor->topMarkerRuler()->visibleMarkerViewControllers())
            names << c->representingMarker()->markingName();
        // Sorting makes the result independent of the order in which the holder keeps its flags,
        // so the expected texts are alphabetical and say nothing about position.
        names.sort();
        return names.join(QLatin1Char(' '));
    }
    QString lines() const
    {
        QStringList names;
        for (const auto& l : editor->markerLineHolder()->visibleMarkerViewControllers())
            names << l->marker()->markingName();
        names.sort();
        return names.join(QLatin1Char(' '));
    }
};

TEST_F(TimelineMarkersTest, NeighboursSkipMarkersWithinTheTolerance)
{
    auto& e = startEditor();
    // B and C are 0.009 s apart, close enough for a time between them to fall within the tolerance
    // of both.
    marker(1, QStringLiteral("A"));
    marker(5, QStringLiteral("B"));
    marker(5.009, QStringLiteral("C"));
    marker(20, QStringLiteral("D"));
    struct Case {
        double time;
        const char* next;
        const char* previous;
    };
    // The cases pin the tolerance between 0.008 and 0.009 s, on both sides of the time. At 5.005,
    // C is 0.004 s ahead and B 0.005 s behind, so both are skipped and the neighbours are D and A.
    const Case cases[] = {
        {1.0, "B", nullptr}, // at a marker: the following one
        {4.992, "C", "A"}, // B is 0.008 s after: skipped
        {4.991, "B", "A"}, // B is 0.009 s after: kept
        {5.005, "D", "A"}, // previous over 1 and 5 is 1
        {0.0, "A", nullptr}, {30.0, nullptr, "D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        ZNTimelineMarking* next = e.nextMarkerFromTime(c.time);
        ZNTimelineMarking* previous = e.previousMarkerFromTime(c.time);
        // A null entry in the table becomes an empty string here, the same as the text used when
        // no marker is found, so null in a case means that no neighbour is expected.
        EXPECT_EQ(next ? next->markingName() : QString(), QString::fromLatin1(c.next));
        EXPECT_EQ(previous ? previous->markingName() : QString(), QString::fromLatin1(c.previous));
    }
    // The time variants follow the same rule. At 20 s marker D itself is skipped: nothing comes
    // after it, and the one before is C at 5.009 s.
    EXPECT_EQ(e.nextMarkerTime(20).has_value(), false);
    EXPECT_DOUBLE_EQ(*e.previousMarkerTime(20), 5.009);
}

TEST_F(TimelineMarkersTest, FlagsReachLeftOfTheViewAndLinesOnlyWithin)
{
    auto& e = startEditor();
    NNTimelineView& view = *e.mainTimelineView();
    view.setOneSecondInPoints(100);
    view.scrollContentTo(QPointF(1000, 0)); // 10 s at the left edge
    drainEvents();
    // These are content coordinates, so the left edge is at 1000 and not at 0. The marker times
    // below are worked out from these edges and hold for any window width.
    const QRectF visible = view.contentClipBounds();
    const double right = view.convertPointToTime(visible.right());
    // At 100 points per second, 50 points left of the edge is 9.5 s and 90 points is 9.1 s. A flag
    // extends to the right from its marker, so it can still reach into the view when the marker
    // itself is outside. A line stands at the marker's own position and cannot.
    marker(view.convertPointToTime(visible.left() - 50), QStringLiteral("left")); // 50 pt out: flag only
    marker(view.convertPointToTime(visible.left() - 90), QStringLiteral("far")); // beyond 82 pt: neither
    marker(right, QStringLiteral("edge")); // the right edge counts
    marker(view.convertPointToTime(visible.center().x()), QStringLiteral("middle"));
    e.displayMarkers();
    EXPECT_EQ(flags(), QStringLiteral("edge left middle"));
    EXPECT_EQ(lines(), QStringLiteral("edge middle"));
    for (auto* c : e.topMarkerRuler()->visibleMarkerViewControllers()) {
        // The frame has a fixed size whatever the length of the name, and it stands on the ruler's
        // bottom edge.
        EXPECT_EQ(c->view()->frame().size(), QSizeF(100, 22));
        EXPECT_DOUBLE_EQ(c->view()->frame().bottom(), e.topMarkerRuler()->frame().height());
    }
    for (const auto& l : e.markerLineHolder()->visibleMarkerViewControllers())
        EXPECT_EQ(l->hitTest(l->frame().center()), nullptr); // clicks reach the tracks
}

TEST_F(TimelineMarkersTest, TheLaterOfOverlappingFlagsIsFoundAndZoomReusesViews)
{
    auto& e = startEditor();
    NNTimelineView& view = *e.mainTimelineView();
    view.setOneSecondInPoints(100);
    // At this zoom the flags begin at 100 and 130 points and are 100 points wide, so they overlap
    // from 130 to 200. The point tested at 1.35 s, x 135, lies in both.
    marker(1.0, QStringLiteral("early"));
    marker(1.3, QStringLiteral("late"));
    e.displayMarkers();
    // Five points above the ruler's bottom edge is inside the flags, which are 22 points high. The
    // second lookup uses the same x with y 1, above the flags, and has to find nothing.
    const double y = e.topMarkerRuler()->frame().height() - 5;
    auto* found = e.topMarkerRuler()->markerItemViewControllerAt(QPointF(view.convertTimeToPoint(1.35), y));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->representingMarker()->markingName(), QStringLiteral("late"));
    EXPECT_EQ(e.topMarkerRuler()->markerItemViewControllerAt(QPointF(view.convertTimeToPoint(1.35), 1)), nullptr);

    // Zooming moves the flags but the same two markers stay in view. No controller may be made,
    // and no line may be left over as reusable, which would mean that it had been taken down.
    // There is no displayMarkers call in the loop, so the zoom itself has to place the flags.
    const std::size_t made = e.topMarkerRuler()->madeControllers();
    for (double zoom : {150.0, 400.0, 60.0}) {
        view.setOneSecondInPoints(zoom);
        EXPECT_EQ(e.topMarkerRuler()->madeControllers(), made) << zoom;
        EXPECT_TRUE(e.markerLineHolder()->reusableMarkerViewControllers().empty()) << zoom;
        for (auto* c : e.topMarkerRuler()->visibleMarkerViewControllers())
            EXPECT_DOUBLE_EQ(c->view()->frame().x(), view.convertTimeToPoint(c->representingMarker()->markingTime()));
    }
}

// Scrolling past markers hands the leaving flags and lines to the entering markers, also when
// the view jumps: no more are ever made than are shown at once.
TEST_F(TimelineMarkersTest, ScrollingPastMarkersMakesNoMoreViewsThanAreShownAtOnce)
{
    // The scene has to be long enough for the largest jump below. 125 s at 100 points per second
    // is 12500 points, well past the scroll to 9000.
    ZNScene* s = scene(QStringLiteral("Long"), 0);
    line(s, 0, 125); // the no-character row spans the markers
    auto& e = startEditor();
    e.forceReloadTimelineForScene(s);
    NNTimelineView& view = *e.mainTimelineView();
    view.setOneSecondInPoints(100);
    view.performReloadTimelines();
    drainEvents();
    // Sixty markers two seconds apart stand 200 points from each other, from 0 to 11800, so each
    // view shows several but far from all.
    for (int i = 0; i < 60; ++i)
        marker(2.0 * i, QStringLiteral("M%1").arg(i));
    e.displayMarkers();
    std::size_t mostFlags = 0, mostLines = 0;
    // Steps of one marker, then jumps of several views: every flag leaves and others enter.
    for (double x : {50.0, 250.0, 450.0, 650.0, 3000.0, 500.0, 6000.0, 9000.0, 1500.0}) {
        view.scrollContentTo(QPointF(x, 0));
        // Makes sure the scroll was not clamped. A shorter content would stop it early, and the
        // test would then count the same markers again without noticing.
        ASSERT_DOUBLE_EQ(view.contentClipBounds().left(), x);
        e.displayMarkers();
        // The peaks are taken at each stop, because the number of markers in view depends on where
        // the edges fall between them.
        mostFlags = std::max(mostFlags, e.topMarkerRuler()->visibleMarkerViewControllers().size());
        mostLines = std::max(mostLines, e.markerLineHolder()->visibleMarkerViewControllers().size());
        // The names have no spaces, so the split gives one item per flag. An empty text also
        // splits into one item, so this fails as well when no flag is visible at all.
        ASSERT_EQ(flags().split(QLatin1Char(' ')).size(),
                  qsizetype(e.topMarkerRuler()->visibleMarkerViewControllers().size()));
    }
    // With one flag or none at a time, the equality that follows would say little about reuse.
    ASSERT_GT(mostFlags, 1u);
    EXPECT_EQ(e.topMarkerRuler()->madeControllers(), mostFlags);
    // The lines have no count of views made here, so the ones in use and the spare ones are added
    // up. Together they may not exceed the most that were shown at once.
    EXPECT_LE(e.markerLineHolder()->visibleMarkerViewControllers().size() +
                  e.markerLineHolder()->reusableMarkerViewControllers().size(),
              mostLines);
}

// A scroll that shows the same markers leaves their views alone; a marker moved meanwhile, by an
// edit or its undo, still takes its flag and line along.
TEST_F(TimelineMarkersTest, AMovedMarkerTakesItsFlagAndLineAlongWhileTheSameMarkersShow)
{
    auto& e = startEditor();
    NNTimelineView& view = *e.mainTimelineView();
    view.setOneSecondInPoints(100);
    ZNTimelineMarker* a = marker(1.0, QStringLiteral("a"));
    marker(2.0, QStringLiteral("b"));
    e.displayMarkers();
    // Redisplays and then compares the flag and the line of marker a with the given time. The
    // expected x comes from the view's own conversion, so the same check still holds once the
    // start offset has changed.
    const auto expectPlaced = [&](double time, const char* step) {
        SCOPED_TRACE(step);
        e.displayMarkers(); // what a scroll does
        for (auto* c : e.topMarkerRuler()->visibleMarkerViewControllers()) {
            if (c->representingMarker() == a) {
                EXPECT_DOUBLE_EQ(c->view()->frame().x(), view.convertTimeToPoint(time));
            }
        }
        for (const auto& l : e.markerLineHolder()->visibleMarkerViewControllers()) {
            if (l->marker() == a) {
                EXPECT_DOUBLE_EQ(l->frame().x(), view.convertTimeToPoint(time));
            }
        }
    };
    expectPlaced(1.0, "shown");
    // The marker moves from x 100 to x 150 while both markers stay in view. The set of visible
    // markers is then the same as before, which is the case where a scroll could skip placing the
    // views.
    a->setMarkingTime(1.5);
    context()->processPendingChanges();
    drainEvents();
    expectPlaced(1.5, "moved");
    undo()->undo();
    context()->processPendingChanges();
    drainEvents();
    // The expected time is read back from the marker, so this step checks that the views agree
    // with whatever the undo restored.
    expectPlaced(a->markingTime(), "undone");
    // No marker changes here, but the start offset changes where each time falls on the timeline.
    // Views left alone because their markers are the same would now stand in the wrong place.
    view.setDefaultStartOffset(0.5);
    expectPlaced(a->markingTime(), "start offset");
}

TEST_F(TimelineMarkersTest, RemovingThroughAFlagDeletesTheMarkerAndReusesItsFlag)
{
    auto& e = startEditor();
    e.mainTimelineView()->setOneSecondInPoints(100);
    ZNTimelineMarker* doomed = marker(1.0, QStringLiteral("doomed"));
    e.displayMarkers();
    auto* flag = e.topMarkerRuler()->markerViewControllerInVisibleItemsFor(doomed);
    ASSERT_NE(flag, nullptr);
    // The flag is selected first so that the removal also has to clear the ruler's selection.
    // Otherwise the selection would point to a flag that no longer has a marker.
    e.topMarkerRuler()->selectMarker(flag);
    flag->removeMarker();
    drainEvents();
    EXPECT_TRUE(doomed->isDeleted());
    EXPECT_EQ(flags(), QString());
    EXPECT_EQ(lines(), QString());
    EXPECT_EQ(e.topMarkerRuler()->selectedMarkerItemViewController(), nullptr);
    ASSERT_EQ(e.topMarkerRuler()->reusableMarkerViewControllers().size(), 1u);
    // The flag taken down is the same object, kept for reuse and cut off from its marker. It must
    // not hold on to a deleted marker while it waits.
    EXPECT_EQ(*e.topMarkerRuler()->reusableMarkerViewControllers().begin(), flag);
    EXPECT_EQ(flag->representingMarker(), nullptr);

    marker(2.0, QStringLiteral("next"));
    e.displayMarkers();
    // The one marker left is the new one, and it has to get the very flag that was put aside. That
    // is why the count of controllers made is still 1.
    EXPECT_EQ(
        e.topMarkerRuler()->markerViewControllerInVisibleItemsForMarkerWithKey(e.allMarkerItems().front()->uniqueKey()),
        flag);
    EXPECT_EQ(e.topMarkerRuler()->madeControllers(), 1u);

    // Undo goes backwards, so the later addition has to be taken back before the removal. The flag
    // comes back through the drained events, without a displayMarkers call.
    undo()->undo(); // the add
    undo()->undo(); // the removal
    drainEvents();
    EXPECT_EQ(flags(), QStringLiteral("doomed"));
}

TEST_F(TimelineMarkersTest, AColourChangeRecoloursFlagAndLine)
{
    auto& e = startEditor();
    e.mainTimelineView()->setOneSecondInPoints(100);
    ZNTimelineMarker* m = marker(1.0);
    m->setMarkingColour(QColor(Qt::magenta));
    context()->processPendingChanges();
    // There is no displayMarkers call after this. The processed change and the drained events
    // alone have to bring the colour to both the flag and the line.
    drainEvents();
    EXPECT_EQ(e.topMarkerRuler()->markerViewControllerInVisibleItemsFor(m)->view()->markerBackgroundColour(),
              QColor(Qt::magenta));
    EXPECT_EQ(e.markerLineHolder()->viewInVisibleViewSet(m)->backgroundColour(), QColor(Qt::magenta));
}

TEST_F(TimelineMarkersTest, RulersLabelInTimecodeOrRealTimeAsTheSettingChanges)
{
    defaults.setBool(QStringLiteral("using_real_time_in_timeline"), false);
    auto& e = startEditor();
    // This is 1 h 1 min 5 s, which gives a different value in each field of the real-time label
    // except for the first two.
    const double t = 3600 + 65;
    // The expected text is asked from the project's own option, so the test does not depend on
    // which frame rate a new project has.
    const QString timecode = project()->timeCodeOption()->timeCodeStringFromTimeInterval(t);
    EXPECT_EQ(e.topMarkerRuler()->labelForTime(t), timecode);
    EXPECT_EQ(e.bottomRuler()->labelForTime(t), timecode);
    // The setting changes while the editor is open. The rulers must pick it up without a reload.
    defaults.setBool(QStringLiteral("using_real_time_in_timeline"), true);
    EXPECT_EQ(e.topMarkerRuler()->labelForTime(t), QStringLiteral("01:01:05"));
    EXPECT_EQ(e.bottomRuler()->labelForTime(t), QStringLiteral("01:01:05"));
}

// A change of the project's rate, as Project Settings makes it, and its Undo: the rulers are drawn
// again with the new rate's labels (10:00:00:00 stands where the new rate puts it), and the time
// under the pointer names the new rate's frame.
TEST_F(TimelineMarkersTest, ARateChangeAndItsUndoRelabelTheRulersOnScreen)
{
    defaults.setBool(QStringLiteral("using_real_time_in_timeline"), false);
    project()->setTimeCodeOptionWithFramerate(25.0f, false);
    project()->setMasterStartOffsetTime(36000.0);
    context()->processPendingChanges();
    auto& e = startEditor();
    NNTimelineView* view = e.mainTimelineView();
    view->setOneSecondInPoints(100);
    std::vector<NNSynchroScrollView*> rulers;
    // The rulers sit inside synchronised scroll views, and paint events are counted on those. Each
    // scroll view is recognised by its document view, and there must be exactly one for each of
    // the two rulers.
    for (NNSynchroScrollView* ruler : view->findChildren<NNSynchroScrollView*>())
        if (ruler->documentView() == e.topMarkerRuler() || ruler->documentView() == e.bottomRuler())
            rulers.push_back(ruler);
    ASSERT_EQ(rulers.size(), 2u);
    // Returning false lets each event go on to its scroll view, so counting does not stop the
    // painting.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    for (NNSynchroScrollView* ruler : rulers)
        ruler->installEventFilter(&counter);
    // The label of the tick named ten hours, and the time under the pointer at 36036 s.
    const auto shown = [&] {
        const QString hour =
            project()->timeCodeOption()->dropFrames() ? QStringLiteral("10;00;00;00") : QStringLiteral("10:00:00:00");
        // Stays at -1 when no tick carries the label, which then shows up in the compared text.
        double at = -1;
        // 36018 s is midway between the two places where the label can fall, about 36000 and 36036
        // s. The 4000 points to either side are 40 s at this zoom, so both are covered.
        const double x = view->convertTimeToPoint(36018.0);
        for (const auto& tick : e.topMarkerRuler()->ticksBetween(x - 4000, x + 4000))
            if (tick.label == hour)
                at = view->convertPointToTime(tick.x);
        return QStringLiteral("%1 @ %2 | %3")
            .arg(hour)
            .arg(at, 0, 'f', 3)
            .arg(view->currentTimeDisplayView()->formatStringOfCurrentTime(36036.0));
    };
    const QString before = shown();
    ASSERT_EQ(before, QStringLiteral("10:00:00:00 @ 36000.000 | 10:00:36:00"));
    // Ten hours at 23.976 are 864000 frames, and at 24000/1001 frames per second these last 36036
    // s. With drop frame, ten hours are 1078920 frames at 30000/1001, or 35999.964 s. At 25, 50
    // and 60 the timecode and the clock agree, so the label stays at 36000 s.
    const struct {
        const char* name;
        float rate;
        bool drop;
        const char* after;
    } cases[] = {
        {"23.976", 23.976f, false, "10:00:00:00 @ 36036.000 | 10:00:00:00"},
        {"29.97 DF", 29.97f, true, "10;00;00;00 @ 35999.964 | 10;00;36;00"},
        {"50", 50.0f, false, "10:00:00:00 @ 36000.000 | 10:00:36:00"},
        {"59.94", 59.94f, false, "10:00:00:00 @ 36036.000 | 10:00:00:00"},
        {"60", 60.0f, false, "10:00:00:00 @ 36000.000 | 10:00:36:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Paints still waiting from the step before are let through first, and the counter is then
        // cleared, so what is counted comes from the change of rate.
        drainEvents();
        counter.paints = 0;
        {
            // The braces end the undo step before the wait, so the single undo below takes back
            // the whole change of rate.
            const ZNUndoStep step(context(), QStringLiteral("Change Frame Rate"));
            project()->setTimeCodeOptionWithFramerate(c.rate, c.drop);
        }
        EXPECT_TRUE(runUntil([&] { return counter.paints >= 2; })) << "the rulers are drawn again";
        EXPECT_EQ(shown().toStdString(), c.after);

        drainEvents();
        counter.paints = 0;
        undo()->undo();
        EXPECT_TRUE(runUntil([&] { return counter.paints >= 2; })) << "and again after Undo";
        // Each round ends at the starting rate of 25 again, so the cases do not build on one
        // another.
        EXPECT_EQ(shown(), before);
    }
}

// At NTSC rates an hour of timecode is 3.6 s longer than an hour of the clock: every tick's label
// names the time the transport shows at the tick, and the scene starting at 01:00:00:00 starts
// on the tick of that label, whether the ruler shows timecode or hours, minutes and seconds.
TEST_F(TimelineMarkersTest, RulerLabelsNameTheTransportsTimeAtNTSCRatesWithAnHoursStart)
{
    const struct {
        const char* name;
        float rate;
        bool drop;
    } rates[] = {
        {"23.976", 23.976f, false}, {"29.97", 29.97f, false}, {"29.97 DF", 29.97f, true}, {"25", 25.0f, false}};
    for (const auto& r : rates) {
        for (const bool realTime : {true, false}) {
            SCOPED_TRACE(std::string(r.name) + (realTime ? ", real time" : ", timecode"));
            defaults.setBool(QStringLiteral("using_real_time_in_timeline"), realTime);
            project()->setTimeCodeOptionWithFramerate(r.rate, r.drop);
            // One hour of timecode in seconds: 3603.6 at 23.976 and at 29.97 without drop,
            // 3599.9964 with drop frame (107892 frames), and 3600 at 25. It serves as the
            // project's start as well as the scene's.
            const double hour = project()->timeCodeOption()->timeWithHours(1, 0, 0, 0, false);
            project()->setMasterStartOffsetTime(hour);
            line(scene(QStringLiteral("Reel 1"), hour), hour, 2.0);
            context()->processPendingChanges();
            auto& e = startEditor();
            NNTimelineView* view = e.mainTimelineView();
            view->setOneSecondInPoints(100);
            const double start = view->convertTimeToPoint(hour);
            // Past 01:01:00, where a drop-frame count skips two frame numbers.
            const auto ticks = e.topMarkerRuler()->ticksBetween(start - 250, start + 6250);
            // The span is 6500 points, or 65 s. At the NTSC rates ticks are about 100.1 points
            // apart, which gives some 64 of them, so 63 leaves a little room at the ends.
            ASSERT_GE(ticks.size(), 63u);
            // A drop-frame count's labels have semicolons on the rulers too, as everywhere else.
            const QString hourLabel = realTime
                                          ? (r.drop ? QStringLiteral("01;00;00") : QStringLiteral("01:00:00"))
                                          : (r.drop ? QStringLiteral("01;00;00;00") : QStringLiteral("01:00:00:00"));
            bool hourTick = false;
            for (const auto& tick : ticks) {
                // The tick's x is turned back into a time and given to the transport's formatter,
                // so the label is compared with what the user would read there and not with a
                // second calculation in the test.
                const QString shown =
                    view->currentTimeDisplayView()->formatStringOfCurrentTime(view->convertPointToTime(tick.x));
                SCOPED_TRACE(shown.toStdString());
                // In real-time mode the label has no frames, so the first eight characters are
                // compared: 01:00:05:00 becomes 01:00:05.
                EXPECT_EQ(tick.label.toStdString(), (realTime ? shown.left(8) : shown).toStdString());
                // Ticks stand on whole seconds of the timecode.
                EXPECT_TRUE(shown.endsWith(QStringLiteral("00")) ||
                            (r.drop && shown.endsWith(QStringLiteral(";00;02"))));
                // A hundredth of a point is 0.0001 s at this zoom, far less than a frame, so the
                // tick must really stand at the scene's start and not on a neighbouring frame.
                hourTick = hourTick || (tick.label == hourLabel && std::abs(tick.x - start) < 0.01);
            }
            EXPECT_TRUE(hourTick);
            // The next round needs an editor and a scene built for its own rate. The editor goes
            // first, before the scenes it shows are deleted, and the pointer is cleared so that it
            // does not dangle.
            editor->close();
            delete editor;
            editor = nullptr;
            for (ZNScene* old : project()->allSortedScenes()) {
                ZNError error;
                ASSERT_TRUE(context()->deleteObject(old, &error));
            }
        }
    }
}

TEST_F(TimelineMarkersTest, NewMarkersTakeTheMostRecentTemplateAndEditsAreRecordedOnce)
{
    auto& e = startEditor();
    ZNTimelineMarker* plain = e.addMarkerAt(2.0);
    ASSERT_NE(plain, nullptr);
    // With no recent template to copy, a new marker gets the default name and green.
    EXPECT_EQ(plain->markingName(), QStringLiteral("New Marker"));
    EXPECT_EQ(plain->markingColour(), QColor(Qt::green));

    // A rename ended by closing the popover: recorded once, with the final name.
    plain->setMarkingName(QStringLiteral("Draft"));
    e.markerWasEdited(plain);
    plain->setMarkingName(QStringLiteral("Reel 2"));
    plain->setMarkingColour(QColor(Qt::red));
    e.markerWasEdited(plain);
    ASSERT_TRUE(runUntil([&] { return !recent.recentlyUsedMarkerTemplates().empty(); }));
    // The wait above ends as soon as one template is there. Draining the events gives a second
    // recording the chance to arrive, so the size of 1 checked below means something.
    drainEvents();
    const auto list = recent.recentlyUsedMarkerTemplates();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().markingName, QStringLiteral("Reel 2"));

    // The only template is now Reel 2 in red, and the new marker takes both its name and its
    // colour.
    ZNTimelineMarker* templated = e.addMarkerAt(4.0);
    EXPECT_EQ(templated->markingName(), QStringLiteral("Reel 2"));
    EXPECT_EQ(templated->markingColour(), QColor(Qt::red));
    EXPECT_EQ(e.allMarkerItems().size(), 2u);
}

// ---- Navigator -----------------------------------------------------------------------------------

TEST_F(TimelineMarkersTest, TheNavigatorListsByTimeFollowsChangesAndSeeks)
{
    auto& e = startEditor();
    e.setMarkerNavigatorVisible(true);
    ZNTimelineMarkerNavigationWindowController* navigator = e.markerNavigator();
    ASSERT_NE(navigator, nullptr);
    EXPECT_TRUE(e.markerNavigatorVisible());
    // Empty: stepping does nothing and nothing seeks.
    transport.seeks.clear();
    navigator->selectNextMarker();
    navigator->selectPreviousMarker();
    EXPECT_EQ(navigator->model().rowCount(), 0);
    EXPECT_TRUE(transport.seeks.empty());

    // The markers are added out of order, at 9, 1 and 4 s. The model has to sort them by time, not
    // by when they were added.
    marker(9, QStringLiteral("C"));
    ZNTimelineMarker* a = marker(1, QStringLiteral("A"));
    marker(4, QStringLiteral("B"));
    const auto names = [&] {
        QStringList list;
        for (auto* m : navigator->model().markers())
            list << m->markingName();
        return list.join(QLatin1Char(' '));
    };
    EXPECT_EQ(names(), QStringLiteral("A B C"));

    // With nothing selected, the first step goes to row 0 and seeks to A at 1 s.
    navigator->selectNextMarker();
    EXPECT_EQ(navigator->selectedRow(), 0);
    navigator->selectPreviousMarker(); // the first row stays
    EXPECT_EQ(navigator->selectedRow(), 0);
    navigator->selectNextMarker();
    // Three steps gave two seeks: the step back at the first row changed nothing and so must not
    // seek again.
    EXPECT_EQ(transport.seeks, std::vector<double>({1.0, 4.0}));

    ZNError error;
    ASSERT_TRUE(context()->deleteObject(a, &error));
    context()->processPendingChanges();
    drainEvents();
    EXPECT_EQ(names(), QStringLiteral("B C"));
    // B moved up from row 1 to row 0 when A was deleted. The selection follows the marker and does
    // not keep its row number, which would now be C.
    EXPECT_EQ(navigator->selectedRow(), 0); // still B

    e.setMarkerNavigatorVisible(false);
    EXPECT_FALSE(e.markerNavigatorVisible());
    e.setMarkerNavigatorVisible(true);
    EXPECT_EQ(e.markerNavigator(), navigator); // the same window, the same selection
    EXPECT_EQ(navigator->selectedRow(), 0);

    e.closeRecordingAndNavigation(); // the document closes
    // The window object can still be read here, but it has let go of its document and is no longer
    // shown.
    EXPECT_EQ(navigator->znDocument(), nullptr);
    EXPECT_FALSE(e.markerNavigatorVisible());
}

} // namespace
} // namespace zn::test
