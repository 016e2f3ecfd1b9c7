/*
 * Drives an overlay controller over a test project, with recording elements, a manual clock and a
 * fake transport around it. The tests change settings, user defaults, lines or the playing time,
 * then read the controller's state or the journal, where the elements' calls are logged in order.
 * Much of the reaction is deferred: element switches take effect once the clock has advanced 30
 * ms, while popover updates need the event queue drained. A test therefore acts, lets that work
 * run and only then checks. Settings meant for the first display are made before make(), which
 * ends with a cleared journal.
 */
#include "OverlayTestSupport.h"

#include "Models/ZNModelNotifications.h"
#include "VideoOverlays/Cues/ZNOverlayCue.h"
#include "VideoOverlays/ZNTextOverlayView.h"
#include "VideoOverlays/ZNVideoOverlaySettingViewController.h"

#include <chrono>
#include <functional>
#include <thread>

namespace zn::test {
namespace {

using K = ZNOverlayElementKind;
using namespace std::chrono_literals;

class OverlayController : public ::testing::Test {
protected:
    // beforeShown: what happens to the controller before it has a view to draw in.
    void make(QSize size = {1200, 800}, const std::function<void()>& beforeShown = {})
    {
        controller = std::make_unique<ZNVideoOverlayController>(&d.defaults);
        controller->setZnDocument(&p.document);
        controller->setTimelinePlayController(&transport);
        controller->setTimeCode(0.0);
        // The hook runs after the time code was set to 0, so a seek made in it has the last word
        // on the time the overlays come up with.
        if (beforeShown)
            beforeShown();
        // Both views have their size before the controller gets them, because the time window is
        // derived from the width at the first layout.
        host.resize(size);
        events.resize(size);
        controller->setTextOverlayView(&host);
        controller->prepare();
        controller->setEventView(&events);
        controller->textOverlayViewDidLayout();
        clock.advance(30ms); // the element sync
        // Dropping the calls made during set-up lets a test read the journal as the record of its
        // own actions.
        elements.journal.clear();
    }
    void post(const char* name, const void* sender)
    {
        NotificationCenter::defaultCenter().post(QString::fromLatin1(name), sender);
    }

    // Members are destroyed in reverse order, so the controller, declared last, goes before the
    // transport, views and document it was given pointers to. The project likewise comes after the
    // defaults it is built from.
    ManualClock clock;
    ScopedClock scopedClock{clock};
    TestDefaults d;
    ProjectDocument p{d.defaults};
    FakeOverlayTransport transport;
    RecordingElements elements;
    ZNTextOverlayView host;
    ZNVideoOverlayEventView events;
    std::unique_ptr<ZNVideoOverlayController> controller;
};

TEST_F(OverlayController, TimeWindowFollowsTriggerWidthAndSpeed)
{
    // 1200 points at 200 points per second make a window of 6 s. The offset of 0.25 puts a quarter
    // of it, 1.5 s, before the current time: 10 - 1.5 = 8.5, and 8.5 + 6 = 14.5.
    p.setting->setVideoTriggerOffset(0.25);
    p.setting->setVideoScrollTextSpeed(200);
    make({1200, 800});
    controller->seekToTime(10);
    EXPECT_DOUBLE_EQ(*controller->timeRange(), 6.0);
    EXPECT_DOUBLE_EQ(controller->startTime(), 8.5);
    EXPECT_DOUBLE_EQ(controller->endTime(), 14.5);

    struct Case {
        std::optional<double> speed;
        qint64 expected;
    };
    // Speeds of 1 and 2000 are taken as they are; 0, -1, 2001 and an unset speed fall back to 200.
    // The fallback matters because the width is divided by the speed to get the window's length.
    for (const Case& c : {Case{0.0, 200}, Case{-1.0, 200}, Case{2001.0, 200}, Case{std::nullopt, 200}, Case{1.0, 1},
                          Case{2000.0, 2000}}) {
        // -999 stands for the unset speed in a failure message, so that it cannot be mistaken for
        // the -1 case.
        SCOPED_TRACE(c.speed.value_or(-999));
        p.setting->setVideoScrollTextSpeed(c.speed);
        EXPECT_EQ(controller->textScrollPointsPerSecond(), c.expected);
    }
}

TEST_F(OverlayController, ARootOfNoWidthGivesAWindowOfOneInstant)
{
    // A width of 0 divided by the speed is 0 s, and the trigger's share of that is 0 s too, so
    // both ends fall on the current time.
    make({0, 600});
    controller->seekToTime(42);
    EXPECT_DOUBLE_EQ(controller->startTime(), 42.0);
    EXPECT_DOUBLE_EQ(controller->endTime(), 42.0);
}

TEST_F(OverlayController, SwitchesDecideTheElementSetAndTheUpperMaskAloneLoadsMasks)
{
    make();
    // A new project shows the band, timecode, countdown and record indicator only.
    for (int i = 0; i < kZNOverlayElementCount; ++i) {
        const bool factoryOn =
            K(i) == K::TimeCode || K(i) == K::ScrollingText || K(i) == K::Countdown || K(i) == K::RecordIndicator;
        EXPECT_EQ(controller->element(K(i)) != nullptr, factoryOn) << elementName(K(i));
    }
    p.setting->setVideoMaskShowUpperPictureMask(true);
    // Mode 2 fills the preview's container with three sublayers, which have to go again when the
    // mode returns to 0.
    p.setting->setVideoLinePreviewMode(2);
    clock.advance(30ms);
    ASSERT_NE(controller->element(K::Mask), nullptr);
    ASSERT_NE(controller->element(K::LinePreview), nullptr);
    EXPECT_EQ(controller->containerLayer(K::LinePreview)->sublayers().size(), 3u);
    // A newly loaded element is prepared for the current window and laid out at once.
    EXPECT_EQ(elements.journal.filter(QStringLiteral("masks")),
              QStringList({QStringLiteral("masks setOverlayController"), QStringLiteral("masks setSelected"),
                           QStringLiteral("masks prepare"), QStringLiteral("masks layout")}));
    // Mode 0 unloads the element and also empties its container, or a preview would stay visible
    // with no element left to update it.
    p.setting->setVideoLinePreviewMode(0);
    clock.advance(30ms);
    EXPECT_EQ(controller->element(K::LinePreview), nullptr);
    EXPECT_TRUE(controller->containerLayer(K::LinePreview)->sublayers().empty());
    // The playback progress follows its user default, its container stays.
    d.defaults.setInteger(QStringLiteral("zn_playback_progress_show_option"), 0);
    // The user default goes through the same delayed sync as the project's settings, hence the
    // same wait.
    clock.advance(30ms);
    EXPECT_EQ(controller->element(K::PlaybackProgress), nullptr);
    EXPECT_NE(controller->containerLayer(K::PlaybackProgress), nullptr);
}

TEST_F(OverlayController, SwitchingOffAndOnWithinTheCoalescingDelayDoesNothing)
{
    make();
    ASSERT_NE(controller->element(K::ScrollingText), nullptr);
    // The address is kept so that the comparison below can tell the same band from one that was
    // unloaded and created again.
    RecordingElement* band = elements[K::ScrollingText];
    p.setting->setVideoShowScrollLines(false);
    // Only 10 ms pass, so the band is still loaded when its switch returns to on. When the sync
    // finally runs, the wanted set equals the loaded one: band on, ruler off.
    clock.advance(10ms);
    p.setting->setVideoShowScrollLines(true);
    p.setting->setVideoShowRuler(true);
    p.setting->setVideoShowRuler(false);
    clock.advance(30ms);
    EXPECT_EQ(controller->element(K::ScrollingText), band);
    EXPECT_EQ(controller->element(K::Ruler), nullptr);
    // A new element's first recorded call is setOverlayController, so an empty list shows that
    // nothing was created, not even a ruler that was dropped again at once.
    EXPECT_TRUE(elements.order(QStringLiteral("setOverlayController")).isEmpty());

    // A switch notification sent by the document rather than by its settings is not ours.
    p.setting->setVideoShowRuler(true);
    clock.advance(30ms);
    ASSERT_NE(controller->element(K::Ruler), nullptr);
}

TEST_F(OverlayController, SettingUpTheLayersTwiceKeepsTheStackingOrder)
{
    make();
    // The watermark and the cloud user name are single layers of their own, placed between the
    // mask container and the other containers.
    std::vector<Layer*> expected{controller->containerLayer(K::Mask).get(), controller->watermarkLayer().get(),
                                 controller->cloudUsernameLayer().get()};
    for (K kind : {K::Streamer, K::ScrollingText, K::Ruler, K::TimeCode, K::WaveForm, K::LinePreview, K::Countdown,
                   K::PlaybackProgress, K::Progress, K::Teleprompt, K::RecordIndicator})
        expected.push_back(controller->containerLayer(kind).get());
    controller->setupLayers();
    std::vector<Layer*> actual;
    for (const LayerPtr& l : controller->mainLayer()->sublayers())
        actual.push_back(l.get());
    // Comparing the whole list catches a layer added twice as well as one that changed its place.
    EXPECT_EQ(actual, expected);
}

TEST_F(OverlayController, ElementsAreReachedInTheirFixedOrders)
{
    switchEverythingOn(p.setting, d.defaults);
    make();
    elements.journal.clear();
    controller->seekToTime(100); // far away: the data window refetches first
    EXPECT_EQ(elements.order(QStringLiteral("willUpdateData")).join(u' '),
              QStringLiteral("band preview countdown streamers masks progress teleprompter playback"));
    EXPECT_EQ(elements.order(QStringLiteral("prepare")).join(u' '),
              QStringLiteral("band waveform preview countdown ruler streamers progress teleprompter masks playback"));
    // The timecode is set after everything else in the seek, once data and elements are up to
    // date.
    EXPECT_EQ(elements.journal.last(), QStringLiteral("timecode setTimeCode"));
    EXPECT_DOUBLE_EQ(*elements[K::TimeCode]->timeCode, 100.0);
    // Elements must not prepare from the previous window's lines. The band is the first to
    // prepare, so the playback element's data notice has to come before it.
    EXPECT_LT(elements.journal.indexOf(QStringLiteral("playback didUpdateData")),
              elements.journal.indexOf(QStringLiteral("band prepare")));

    elements.journal.clear();
    // Each kind of call has its own order, and an element absent from a list did not get that
    // call: preview and playback are not laid out here, and ruler, timecode and record indicator
    // are not reloaded below.
    controller->layout();
    EXPECT_EQ(elements.order(QStringLiteral("layout")).join(u' '),
              QStringLiteral("ruler timecode waveform countdown streamers masks band progress teleprompter record"));

    elements.journal.clear();
    controller->reloadOverlays();
    EXPECT_EQ(elements.order(QStringLiteral("reload")).join(u' '),
              QStringLiteral("band preview countdown waveform streamers masks teleprompter progress playback"));

    elements.journal.clear();
    // An empty selection is still passed on to the elements, though it causes no seek. Band and
    // waveform are not among those told.
    controller->selectFilmLines({});
    EXPECT_EQ(elements.order(QStringLiteral("select")).join(u' '),
              QStringLiteral("countdown preview streamers masks teleprompter progress playback"));
}

TEST_F(OverlayController, AnEmptySelectionKeepsTheTimeAndASelectionSeeksToItsEarliestLine)
{
    make();
    ZNScene* scene = p.scene(0);
    ZNFilmedLine* late = p.line(scene, 30, 2);
    ZNFilmedLine* early = p.line(scene, 12, 2);
    controller->seekToTime(20);
    controller->selectFilmLines({});
    EXPECT_DOUBLE_EQ(*controller->currentTime(), 20.0);
    // The later line is put first, so a seek to the front of the list would end at the line at 30
    // instead of the one at 12.
    controller->selectFilmLines({late, early});
    EXPECT_DOUBLE_EQ(*controller->currentTime(), *early->currentSpokenLineStart());
}

// Paused, a line moved into the time window shows at once: the overlays reload for it. A line
// moved about outside the window, or one already held, reloads nothing.
TEST_F(OverlayController, ALineMovedIntoTheWindowWhilePausedShowsAtOnce)
{
    make();
    ZNScene* scene = p.scene(0);
    ZNFilmedLine* near = p.line(scene, 21, 1);
    ZNFilmedLine* far = p.line(scene, 300, 2);
    controller->seekToTime(20);
    // Runs the pending work and returns how often the band was reloaded since the last call.
    // Clearing the journal makes each count independent of the one before.
    auto reloads = [&] {
        clock.advance(0ms);
        drainEvents();
        const qsizetype count = elements.order(QStringLiteral("reload")).count(QStringLiteral("band"));
        elements.journal.clear();
        return count;
    };
    // Discards whatever the seek left pending, so that it is not counted against the first move.
    reloads();
    const auto held = [&](const ZNFilmedLine* line) {
        const auto& lines = controller->dataController()->filmedLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    ASSERT_TRUE(held(near));
    ASSERT_FALSE(held(far));

    // The three moves cover the cases in turn: 300 to 400 stays outside the window, 21 to 21.5
    // concerns a line already held, and 400 to 20.5 brings a line in, which is the one that
    // reloads.
    far->setStartTime(400.0);
    EXPECT_EQ(reloads(), 0);
    near->setStartTime(21.5);
    EXPECT_EQ(reloads(), 0);
    far->setStartTime(20.5);
    EXPECT_EQ(reloads(), 1);
    EXPECT_TRUE(held(far));
}

// The stretch of a selection before zero ends where its last line does, not at zero.
TEST_F(OverlayController, ASelectionBeforeZeroEndsAtItsLastLine)
{
    ZNScene* scene = p.scene(-10);
    ZNFilmedLine* line = p.line(scene, -5, 3);
    // The line starts at -5 and lasts 3 s, so it ends at -2. A search for the latest end that
    // began at 0 would return 0 instead.
    const ZNCueLines::Stretch s = ZNCueLines::selectionStretch({line});
    EXPECT_DOUBLE_EQ(s.start, -5);
    EXPECT_DOUBLE_EQ(s.end, -2);
    EXPECT_TRUE(s.contains(-3));
    // -1 lies after the line but before zero, so it would be inside a stretch that wrongly ran on
    // to 0.
    EXPECT_FALSE(s.contains(-1));
}

TEST_F(OverlayController, ForceReloadsInOneTurnCoalesce)
{
    make();
    for (int i = 0; i < 3; ++i)
        post(kZNVideoOverlayShouldForceReloadNotification, nullptr);
    // The posts only request a reload; the work is done once for all three when the zero-delay
    // timers and the queue have run.
    clock.advance(0ms);
    drainEvents();
    EXPECT_EQ(elements.order(QStringLiteral("reload")).count(QStringLiteral("band")), 1);
}

// A seek between the controller's making and its view's (a project read again puts the transport
// back on its frame before the video window is shown again): the overlays come up at that time.
TEST_F(OverlayController, OverlaysShownAfterASeekShowItsTime)
{
    make({1200, 800}, [&] { controller->seekToTime(3.28); });
    ASSERT_TRUE(elements[K::TimeCode]);
    EXPECT_DOUBLE_EQ(*elements[K::TimeCode]->timeCode, 3.28);
    EXPECT_DOUBLE_EQ(*controller->currentTime(), 3.28);
    // The band is checked as well as the timecode, since it holds a current time of its own.
    ASSERT_TRUE(elements[K::ScrollingText]);
    EXPECT_DOUBLE_EQ(*elements[K::ScrollingText]->current, 3.28);
}

TEST_F(OverlayController, TicksMoveTheOverlaysOnlyWhilePlaying)
{
    make();
    controller->seekToTime(5);
    // One observer is expected, since a second would handle each tick twice.
    ASSERT_EQ(transport.clockFake.observers.size(), 1u);
    elements.journal.clear();
    // 4200 / 600 is 7 s. The transport is paused, so the tick is ignored and the 5 s of the seek
    // remain.
    transport.clockFake.tick({600 * 7, 600});
    EXPECT_TRUE(elements.journal.isEmpty());
    EXPECT_DOUBLE_EQ(*controller->currentTime(), 5.0);

    transport.clockFake.playing = true;
    transport.latency = 0.04;
    // With the offset the next tick gives 7 + 0.04 + 3600 = 3607.04 s. Rounding to 600ths may
    // shift that slightly, which is why the check allows 1/600.
    controller->setStartTimeOffset(3600);
    // Only the band is marked as gliding, so it alone is expected to get the animated layout; the
    // countdown is laid out without animation by the same tick.
    elements[K::ScrollingText]->glides = true;
    transport.clockFake.tick({600 * 7, 600});
    // Player time + latency + offset, rounded to the player's time scale.
    EXPECT_NEAR(*controller->currentTime(), 3607.04, 1.0 / 600);
    EXPECT_TRUE(elements[K::ScrollingText]->animatedLayout);
    EXPECT_FALSE(elements[K::Countdown]->animatedLayout);

    controller->removePlayerObserver();
    EXPECT_TRUE(transport.clockFake.observers.empty());
}

TEST_F(OverlayController, AClickClosesAnOpenPopoverWithoutOpeningAnother)
{
    make();
    // Hit areas count y upwards, while the popover's rectangle counts it downwards. In the 800
    // high view the top edge at 750 becomes 800 - 750 = 50.
    elements[K::RecordIndicator]->hitArea = QRectF(1100, 700, 50, 50);
    elements[K::ScrollingText]->hitArea = QRectF(0, 0, 1200, 200);
    controller->mouseDown({10, 10});
    ASSERT_EQ(controller->currentPopoverElement(), K::ScrollingText);
    // This click hits the record indicator but is used up by closing the band's popover. The same
    // click again, with nothing open, is the one that opens.
    controller->mouseDown({1110, 710});
    EXPECT_EQ(controller->currentPopover(), nullptr);
    controller->mouseDown({1110, 710});
    EXPECT_EQ(controller->currentPopoverElement(), K::RecordIndicator);
    // The popover points at the element's top edge: y down in the event view.
    EXPECT_EQ(controller->currentPopover()->positioningRect(), QRectF(1100, 50, 50, 50));
    controller->mouseDown({600, 500}); // nothing there: only closes
    EXPECT_EQ(controller->currentPopover(), nullptr);
}

TEST_F(OverlayController, OpenPopoversFollowTheirElementOrCloseWhenItIsGone)
{
    p.setting->setVideoShowWaveForm(true);
    p.setting->setVideoStreamerLineMode(1);
    make();
    RecordingElement* waveform = elements[K::WaveForm];
    waveform->hitArea = QRectF(0, 100, 1200, 100);
    controller->mouseDown({10, 150});
    ASSERT_EQ(controller->currentPopoverElement(), K::WaveForm);
    // The element has moved from 100 to 300, but the popover learns of it only through the queued
    // update that the size change sets off. Its new y is 800 - (300 + 100) = 400.
    waveform->hitArea = QRectF(0, 300, 1200, 100);
    p.setting->setVideoWaveFormSize(0.3);
    drainEvents();
    ASSERT_NE(controller->currentPopover(), nullptr);
    EXPECT_EQ(controller->currentPopover()->positioningRect(), QRectF(0, 400, 1200, 100));

    // The element is unloaded by the sync, so at the next size change there is nothing left to
    // point at and the popover has to be closed, not moved.
    p.setting->setVideoShowWaveForm(false);
    clock.advance(30ms);
    p.setting->setVideoWaveFormSize(0.4);
    drainEvents();
    EXPECT_EQ(controller->currentPopover(), nullptr);

    // A streamer popover follows the bar that was clicked and closes once that bar is gone.
    RecordingElement* streamers = elements[K::Streamer];
    auto bar = ZNVideoOverlayBaseLayer::create();
    bar->setFrame({100, 0, 16, 800});
    controller->containerLayer(K::Streamer)->addSublayer(bar);
    streamers->hitArea = bar->frame();
    // The popover is tied to this one bar, not to the streamer element, which stays loaded when
    // the bar goes.
    streamers->part = bar;
    controller->mouseDown({105, 10});
    ASSERT_EQ(controller->currentPopoverElement(), K::Streamer);
    // Taking the bar out of its container and resetting the pointer drop both the container's and
    // the test's reference to it.
    bar->removeFromSuperlayer();
    bar.reset();
    p.setting->setVideoStreamerWidth(20);
    drainEvents();
    EXPECT_EQ(controller->currentPopover(), nullptr);
}

TEST_F(OverlayController, WatermarkIsCentredAtATenthOfTheHeightAndRebuiltOnlyOnChange)
{
    d.defaults.setBool(QStringLiteral("zn_wtmk_show"), true);
    d.defaults.setString(QStringLiteral("zn_wtmk_font"), QStringLiteral("DejaVu Sans"));
    // A tenth of the height of 1080 gives the font size of 108, and half of each side gives the
    // centre at 960, 540.
    make({1920, 1080});
    const TextLayerPtr& w = controller->watermarkLayer();
    EXPECT_FALSE(w->isHidden());
    EXPECT_EQ(w->string().text, QStringLiteral("Watermark Example"));
    EXPECT_EQ(w->position(), QPointF(960, 540));
    EXPECT_NEAR(w->fontSize(), 108.0, 1e-3);
    EXPECT_NEAR(w->opacity(), 0.75, 1e-6);
    EXPECT_GT(w->bounds().width(), 500.0);

    // With the change record cleared, a repeated sync and layout must leave it empty: equal values
    // may neither move the layer nor draw its text again.
    w->resetChangeRecord();
    controller->syncWatermarkLayer();
    controller->layout();
    EXPECT_EQ(w->lastChange(LayerKey::Position), LayerChange::None);
    EXPECT_EQ(w->lastChange(LayerKey::Contents), LayerChange::None);

    // The value runs from the top down while the layer's y runs upwards, so 0 puts the centre at y
    // 1080 and 1 puts it at y 0.
    d.defaults.setDouble(QStringLiteral("zn_wm_alt"), 0.0); // centre on the top edge
    EXPECT_EQ(w->position(), QPointF(960, 1080));
    EXPECT_EQ(w->lastChange(LayerKey::Position), LayerChange::Jump);
    // A change made on another thread reaches the layer on the main thread, later.
    std::thread worker([this] { d.defaults.setDouble(QStringLiteral("zn_wm_alt"), 1.0); });
    // After the join the default has surely been written, so the unchanged position below shows
    // that the update is waiting in the queue, not that the thread has yet to run.
    worker.join();
    EXPECT_EQ(w->position(), QPointF(960, 1080));
    drainEvents();
    EXPECT_EQ(w->position(), QPointF(960, 0));
    // The cloud client is logged out: no user name.
    EXPECT_TRUE(controller->cloudUsernameLayer()->isHidden());
}

} // namespace
} // namespace zn::test
