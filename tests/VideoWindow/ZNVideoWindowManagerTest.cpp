/*
 * Drives ZNVideoWindowManager through its three drawing methods: 0 is the layer window with its
 * overlays, 1 the OpenGL window and 2 the external output, the last two being fakes. Part of the
 * manager's work is put off to a later turn of the event loop, so the tests move a manual clock
 * and drain events before they look at the result. The outputs' journal and the recorded cues then
 * show which calls arrived, and in what order.
 */
#include "VideoWindowTestSupport.h"

#include "VideoOverlays/ZNVideoOverlayController.h"
#include "VideoWindow/ZNVideoWindowController.h"
#include "VideoWindow/ZNVideoWindowManager.h"

#include <QScopeGuard>
#include <QThread>

namespace zn::test {
namespace {

using namespace std::chrono_literals;

// The services hold plain pointers to the other members. Members are destroyed in reverse order,
// so manager stays declared last: it then goes while the document, the player and the outputs it
// points to still exist.
class VideoWindowManager : public ::testing::Test {
protected:
    VideoWindowManager()
    {
        ZNVideoWindowManager::Services services;
        services.document = &p.document;
        services.transport = &transport;
        services.player = &player;
        services.liveFeed = &feed;
        services.outputs = &outputs;
        services.defaults = &d.defaults;
        manager = std::make_unique<ZNVideoWindowManager>(services);
    }
    // The first round runs what was put off to the next turn, and the second, 50 ms on, what that
    // work may have delayed a little further. A test that measures a delay must count these 50 ms
    // only for timers started before the call.
    void settle()
    {
        clock.advance(0ms);
        drainEvents();
        clock.advance(50ms);
        drainEvents();
    }

    ManualClock clock;
    // Declared after the clock it refers to and before the members that may start timers.
    ScopedClock scopedClock{clock};
    TestDefaults d;
    ProjectDocument p{d.defaults};
    FakeOverlayTransport transport;
    FakePlayer player;
    FakeCameraFeed feed;
    FakeOutputs outputs;
    std::unique_ptr<ZNVideoWindowManager> manager;
};

TEST_F(VideoWindowManager, TheLayerWindowShowsThePictureWithItsOverlays)
{
    manager->showVideoWindow();
    settle();
    ASSERT_NE(manager->videoWindowController(), nullptr);
    ASSERT_NE(manager->videoOverlayController(), nullptr);
    EXPECT_TRUE(manager->isVideoWindowVisible());
    ZNVideoWindowController* window = manager->videoWindowController();
    EXPECT_EQ(window->avPlayerView()->playerLayer(), manager->playerLayer());
    EXPECT_EQ(manager->playerLayer()->player(), &player);
    EXPECT_EQ(manager->playerLayer()->superlayer(), window->avPlayerView()->rootLayer().get());
    EXPECT_EQ(window->textOverlayView()->layer(), manager->videoOverlayController()->mainLayer());
    // The overlays are laid out over the whole window, so their main layer has the window's size.
    EXPECT_EQ(manager->videoOverlayController()->mainLayer()->bounds().size(), QSizeF(window->window()->size()));
    EXPECT_TRUE(window->loadingView()->isHidden());
    manager->showVideoLoadingIndicator();
    EXPECT_FALSE(window->loadingView()->isHidden());

    // Routing in the default method: seeks reach the overlays.
    manager->seekToTime(12.5);
    EXPECT_DOUBLE_EQ(*manager->videoOverlayController()->currentTime(), 12.5);

    // Its own close button keeps it loaded; the menu's close unloads it.
    window->window()->close();
    settle();
    EXPECT_EQ(manager->videoWindowController(), window);
    EXPECT_FALSE(manager->isVideoWindowVisible());
    // This toggle finds the window hidden and shows it; the next finds it visible and unloads it
    // together with its overlay controller.
    manager->toggleVideoWindow();
    settle();
    EXPECT_TRUE(manager->isVideoWindowVisible());
    manager->toggleVideoWindow();
    settle();
    EXPECT_EQ(manager->videoWindowController(), nullptr);
    EXPECT_EQ(manager->videoOverlayController(), nullptr);
}

TEST_F(VideoWindowManager, ChangingTheMethodWhileHiddenOnlyStoresIt)
{
    manager->setDrawingMethod(0);
    EXPECT_FALSE(d.defaults.hasUserValue(QStringLiteral("video_output_method"))) << "same method writes nothing";
    manager->setDrawingMethod(1);
    // The method is stored as a name, not as its number: 1 is written as "opengl", and a return to
    // 0 as "default".
    EXPECT_EQ(d.defaults.stringForKey(QStringLiteral("video_output_method")), QStringLiteral("opengl"));
    EXPECT_TRUE(outputs.journal.isEmpty());
    manager->showVideoWindow();
    settle();
    EXPECT_EQ(manager->videoWindowController(), nullptr);
    // The provider sets gl when it makes the window, so null would mean that it was never asked.
    ASSERT_NE(outputs.gl, nullptr);
    EXPECT_TRUE(outputs.journal.contains(QStringLiteral("gl open")));

    // Method 1: seeks redraw, selections and MIDI resets do nothing, MIDI triggers go to the window.
    outputs.journal.clear();
    manager->seekToTime(3);
    manager->selectFilmLines({});
    manager->resetAllMIDITriggeredStreamers();
    manager->handleMIDIStreamerTriggerWithTargetTime(4);
    manager->play();
    // Five calls leave three entries. Comparing the whole list also catches an extra or a
    // reordered call, which contains() would miss.
    EXPECT_EQ(outputs.journal,
              QStringList({QStringLiteral("gl render"), QStringLiteral("gl midi"), QStringLiteral("gl play")}));

    // Closing the OpenGL window with its own button unloads it.
    outputs.gl->closeWindow();
    settle();
    EXPECT_EQ(manager->openGLWindowController(), nullptr);
}

TEST_F(VideoWindowManager, ChangingTheMethodWhileVisibleReopensOnTheNextTurn)
{
    manager->showVideoWindow();
    settle();
    ASSERT_TRUE(manager->isVideoWindowVisible());
    manager->setDrawingMethod(2);
    EXPECT_EQ(manager->videoWindowController(), nullptr) << "the old window is closed at once";
    // The device is started by the deferred reopening, not within setDrawingMethod(), so nothing
    // feeds it yet.
    EXPECT_FALSE(outputs.feeding);
    settle();
    EXPECT_TRUE(outputs.feeding);
    EXPECT_TRUE(manager->isVideoWindowVisible());
    // Method 2: a device change restarts the feed; a failed validation falls back to method 0.
    outputs.journal.clear();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(ZNVideoOutputDeviceOrDisplayModeDidChangeNotification),
                                             outputs.notificationSender());
    settle();
    // A stop is logged only for a running feed, so this entry in first place shows that the old
    // feed ended before the new one began.
    EXPECT_EQ(outputs.journal.first(), QStringLiteral("device stopped"));
    EXPECT_TRUE(outputs.journal.contains(QStringLiteral("device started")));
    outputs.deviceAttached = false;
    // With no device attached the provider's validation fails. The fallback must reach the stored
    // default as well as the manager, or the next start would choose the missing device again.
    manager->validateCurrentlySelectedVideoMethod();
    EXPECT_EQ(manager->drawingMethod(), 0);
    EXPECT_EQ(d.defaults.stringForKey(QStringLiteral("video_output_method")), QStringLiteral("default"));
}

TEST_F(VideoWindowManager, TimingDataFromAnotherThreadIsAppliedOnTheMainThread)
{
    manager->setDrawingMethod(1);
    manager->showVideoWindow();
    settle();
    outputs.journal.clear();
    QThread* worker = QThread::create([this] { manager->syncTimingDataDidChange({{QStringLiteral("k"), 1}}); });
    worker->start();
    // wait() blocks the main thread without running its event loop, so the update the worker
    // handed over cannot have been applied when it returns.
    worker->wait();
    delete worker;
    EXPECT_TRUE(manager->syncTimingData().isEmpty());
    drainEvents();
    EXPECT_EQ(manager->syncTimingData().value(QStringLiteral("k")).toInt(), 1);
    // The output gets the new timing before the redraw, so the redrawn picture can already use it.
    EXPECT_EQ(outputs.journal, QStringList({QStringLiteral("gl timing"), QStringLiteral("gl render")}));
}

TEST_F(VideoWindowManager, TheBackgroundImageShowsOnlyForAudioOnlyMedia)
{
    // The window goes by the transport here: the FakePlayer still reports a video track, and the
    // background shows all the same.
    transport.hasVideo = false;
    manager->showVideoWindow();
    settle();
    ZNVideoWindowController* window = manager->videoWindowController();
    EXPECT_FALSE(window->backgroundView()->isHidden());
    transport.hasVideo = true;
    // Changing the field tells nobody, so the change of media is announced in the document's name.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNDocumentMediaAssetDidChangeNotification),
                                             p.document.notificationSender());
    EXPECT_FALSE(window->backgroundView()->isHidden()) << "on the next turn";
    drainEvents();
    EXPECT_TRUE(window->backgroundView()->isHidden());
    transport.hasVideo = false;
    d.defaults.setBool(QStringLiteral("zn_use_overlay_video_window"), true);
    // With the default just set, the background stays hidden even for audio-only media. The sync
    // is called directly, so the check does not rest on the window observing that default.
    window->syncBackgroundViewHiddenStatus();
    EXPECT_TRUE(window->backgroundView()->isHidden());
}

TEST_F(VideoWindowManager, ACaptureChangeReloadsOnceAndAlertsOnceATenthOfASecondLater)
{
    ScriptedAlertService* alerts = installScriptedAlerts();
    feed.using_ = true;
    manager->showVideoWindow();
    settle();
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(ZNLiveFeedManagerDeviceConnectionDidChangeNotification), &feed);
    // The reload happens within the post itself; only the alert waits.
    EXPECT_EQ(feed.reloads, 1);
    clock.advance(90ms);
    drainEvents();
    EXPECT_TRUE(alerts->requests().empty());
    // No alert at 90 ms and one at 90 + 20 = 110 ms enclose the delay of a tenth of a second.
    clock.advance(20ms);
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    // Not in use: ignored.
    feed.using_ = false;
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(ZNLiveFeedManagerDeviceConnectionDidChangeNotification), &feed);
    // Twice the delay, so an alert scheduled by mistake would have come by now.
    clock.advance(200ms);
    drainEvents();
    EXPECT_EQ(feed.reloads, 1);
    EXPECT_EQ(alerts->requests().size(), 1u);
}

// A take's Record with the picture not shown counts in whichever window draws the picture: the
// layer window's cues are loaded hidden for it, hear the transport's play, pause, seeks and
// selection, and go when the OpenGL window or the external output is shown, which count in
// themselves.
TEST_F(VideoWindowManager, APictureNotShownCountsInWhicheverWindowDrawsIt)
{
    QStringList cues;
    ZNVideoOverlayElements::registerMaker(ZNOverlayElementKind::Countdown,
                                          [&] { return std::make_unique<RecordingElement>("countdown", cues); });
    // The maker refers to the local cues list. The guard withdraws it however the test ends, a
    // failed ASSERT included, so that no later test calls a maker whose list is gone.
    const auto unregister =
        qScopeGuard([] { ZNVideoOverlayElements::unregisterMaker(ZNOverlayElementKind::Countdown); });
    p.setting->setVideoCountdownMode(2);
    for (const int method : {1, 2}) {
        SCOPED_TRACE(method == 1 ? "the OpenGL window" : "the external output");
        // The window is hidden in both rounds, so this stores the method without opening an
        // output.
        manager->setDrawingMethod(method);
        outputs.journal.clear();
        manager->loadCountdownIfRequired();
        settle();
        ASSERT_NE(manager->videoOverlayController(), nullptr);
        ASSERT_NE(manager->videoOverlayController()->element(ZNOverlayElementKind::Countdown), nullptr);
        EXPECT_FALSE(manager->isVideoWindowVisible());
        // The layer window is loaded but not on screen, and both the manager and the window itself
        // must say so.
        EXPECT_FALSE(manager->videoWindowController()->videoWindowVisible());
        EXPECT_TRUE(outputs.journal.isEmpty()) << "no output is started for it";

        // Drops what loading recorded, so the cues below come from the transport calls alone.
        cues.clear();
        manager->play();
        manager->seekToTime(8.2);
        manager->selectFilmLines({});
        manager->pause();
        EXPECT_DOUBLE_EQ(*manager->videoOverlayController()->currentTime(), 8.2);
        EXPECT_TRUE(cues.contains(QStringLiteral("countdown play")));
        EXPECT_TRUE(cues.contains(QStringLiteral("countdown select")));
        EXPECT_EQ(cues.last(), QStringLiteral("countdown pause")) << "a pause silences its beep";

        manager->showVideoWindow();
        settle();
        EXPECT_TRUE(manager->isVideoWindowVisible());
        EXPECT_EQ(manager->videoOverlayController(), nullptr) << "one count-in, the shown output's";
        // Showing the chosen output unloads the hidden layer window too, not just its overlays.
        EXPECT_EQ(manager->videoWindowController(), nullptr);
        // Leaves the manager hidden again, so the second round starts as the first did.
        manager->closeVideoWindow();
        settle();
    }
}

} // namespace
} // namespace zn::test
