// The external output (drawing method 2) on a fake card: the window manager starts the card's
// feed, the card's thread renders the scene into its frames, the main thread only hands over.

#include "FakeDeckLink.h"

#include "GLWindow/GLWindowTestSupport.h"
#include "OverlayTestSupport.h"
#include "Platform/AlertService.h"
#include "Platform/NotificationCenter.h"
#include "VideoExport/DeckLink/ZNVideoOutputDeviceManager.h"
#include "VideoExport/OpenGL/ZNDeckLinkOpenGLOutputRenderer.h"
#include "VideoExport/OpenGL/ZNExternalVideoOutputs.h"
#include "VideoWindow/ZNVideoWindow.h"
#include "VideoWindow/ZNVideoWindowManager.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace zn::test {
namespace {

// Fixture that wires a window manager, the external outputs and one fake card together. The card
// moves on when a test calls completeFrames, which runs the renderer's callback on the card's
// thread and returns once that work is done, so the main thread can then read spy and the schedule
// without racing it.
class ExternalOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        drainEvents();
        alerts = installScriptedAlerts();
        // The override is static and outlives the fixture, so TearDown has to withdraw it with
        // nullopt.
        ZNVideoOutputDeviceManager::setOpenGLAvailableForTesting(true);
        card = &api.addCard("Alpha");
        // A frame lasts 1000/25000 s, or 40 ms, so the 80 ms of buffering set below give the two
        // preroll frames that the first test counts.
        card->addMode("PAL", 1000, 25000, 64, 36);
        // Mode index 1: wider than 8192 pixels but two rows high, so a frame takes just 72,000
        // bytes.
        card->addMode("Too wide", 1000, 25000, 9000, 2);
        defaults.defaults.setDouble("buffering_ext_video_device", 80); // two frames ahead
        defaults.defaults.setString("video_output_method", "offscreen_opengl");
        devices = std::make_unique<ZNVideoOutputDeviceManager>(api, defaults.defaults);
        outputs = std::make_unique<ZNExternalVideoOutputs>(*devices, &defaults.defaults);
        // spy is a bare pointer into a scene that is handed away here. Read it only while the
        // output is open; after closing, use journal, which belongs to the fixture.
        outputs->setSceneMaker([this] {
            auto scene = std::make_unique<SpyScene>(&journal);
            spy = scene.get();
            return scene;
        });
        transport.offset = 3600.0;
        ZNVideoWindowManager::Services services;
        services.document = &project.document;
        services.transport = &transport;
        services.outputs = outputs.get();
        services.defaults = &defaults.defaults;
        manager = std::make_unique<ZNVideoWindowManager>(services);
        manager->setFrameSource(&picture);
    }
    void TearDown() override
    {
        // The manager goes first, while the outputs and devices it was given still exist.
        manager.reset();
        devices.reset();
        ZNVideoOutputDeviceManager::setOpenGLAvailableForTesting(std::nullopt);
    }
    // Shows the output; false (the test skips) where no offscreen OpenGL context opens.
    bool show()
    {
        manager->showVideoWindow();
        // The cast gives null both when there is no controller and when it is of another kind, so
        // one check covers every way of not opening.
        renderer = dynamic_cast<ZNDeckLinkOpenGLOutputRenderer*>(manager->currentVideoWindowController());
        return renderer != nullptr;
    }
    // The first pixel (B, G, R, A) of the frame the card queued last.
    std::array<int, 4> lastQueuedPixel()
    {
        const auto queued = card->output.scheduled();
        // -1 can't equal a byte value, so an empty schedule fails the pixel checks instead of
        // passing for black.
        if (queued.empty())
            return {-1, -1, -1, -1};
        const uchar* p = queued.back().firstPixel;
        return {p[0], p[1], p[2], p[3]};
    }

    FakeDeckLinkAPI api;
    FakeCard* card = nullptr;
    TestDefaults defaults;
    ProjectDocument project{defaults.defaults};
    ScriptedAlertService* alerts = nullptr;
    std::unique_ptr<ZNVideoOutputDeviceManager> devices;
    std::unique_ptr<ZNExternalVideoOutputs> outputs;
    FakeOverlayTransport transport;
    TwoToneSource picture{QSize(64, 36)};
    QStringList journal;
    SpyScene* spy = nullptr;
    std::unique_ptr<ZNVideoWindowManager> manager;
    ZNDeckLinkOpenGLOutputRenderer* renderer = nullptr;
};

TEST_F(ExternalOutput, TheCardShowsTheSceneUntilTheOutputCloses)
{
    ASSERT_EQ(manager->drawingMethod(), 2);
    int opened = 0;
    ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNVideoWindowDidOpenNotification), nullptr, [&](const Notification&) { ++opened; }));
    if (!show())
        GTEST_SKIP() << "no offscreen OpenGL here";
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(manager->isVideoWindowVisible());
    ASSERT_NE(spy, nullptr);
    EXPECT_EQ(spy->viewportSize(), QSizeF(64, 36));
    EXPECT_EQ(card->output.scheduled().size(), 2u); // the black preroll

    // One completion makes the renderer queue one new frame. The schedule keeps completed entries
    // too, so its size goes from 2 to 3.
    card->output.completeFrames(1);
    ASSERT_EQ(card->output.scheduled().size(), 3u);
    // Read bottom row first for a card that flips: the picture's bottom (blue) comes first.
    const auto pixel = lastQueuedPixel();
    EXPECT_GT(pixel[0], 200);
    EXPECT_LT(pixel[2], 50);

    manager->closeVideoWindow();
    EXPECT_FALSE(manager->isVideoWindowVisible());
    EXPECT_FALSE(card->output.running);
    EXPECT_EQ(manager->currentVideoWindowController(), nullptr);
    EXPECT_TRUE(journal.contains(QStringLiteral("unload")));
}

TEST_F(ExternalOutput, QuittingStopsTheFedCardAndLetsGoOfTheCardLibrary)
{
    // Installs the discovery callback, so that its removal on quitting can be seen below.
    devices->prepare();
    ASSERT_NE(api.discovery.callback, nullptr);
    if (!show())
        GTEST_SKIP() << "no offscreen OpenGL here";
    ASSERT_TRUE(card->output.running);
    outputs->applicationWillTerminate();
    EXPECT_FALSE(card->output.running);
    EXPECT_EQ(devices->currentDevice(), nullptr);
    EXPECT_EQ(api.discovery.callback, nullptr);
    drainEvents();
    EXPECT_FALSE(manager->isVideoWindowVisible());
}

TEST_F(ExternalOutput, WhilePlayingTheCardExtrapolatesFromTheLastTickPausedItRepeatsTheTransportTime)
{
    if (!show())
        GTEST_SKIP() << "no offscreen OpenGL here";
    double now = 100.0;
    // The clock reads now by reference, so the test moves time by hand. It changes now between
    // completeFrames calls, when the card's thread has no frame to render.
    renderer->setClock([&] { return now; });
    transport.latency = 0.1;
    transport.clockFake.playing = true;
    transport.clockFake.tick(ZNPlayerTime::fromSeconds(10.0, 600));
    now += 0.008;
    card->output.completeFrames(1);
    // Offset 3600 + tick 10 + latency 0.1 + 0.008 since the tick = 3610.108.
    EXPECT_NEAR(spy->currentTime(), 3610.108, 1e-9);
    const double range = renderer->timeRange();
    EXPECT_GT(range, 0.0);
    EXPECT_NEAR(spy->endTime - spy->startTime, range, 1e-9);

    transport.clockFake.playing = false;
    transport.time = 3620.0;
    manager->pause();
    now += 1.0;
    card->output.completeFrames(2);
    // Neither the second that passed nor the second completed frame moves the time, and no offset
    // or latency is added to the transport's 3620.
    EXPECT_DOUBLE_EQ(spy->currentTime(), 3620.0);
}

TEST_F(ExternalOutput, SettingsReachTheCardsThreadAtItsNextFrameOnlyFromTheMainThread)
{
    if (!show())
        GTEST_SKIP() << "no offscreen OpenGL here";
    card->output.completeFrames(1);
    const auto first = spy->settings;
    ASSERT_NE(first, nullptr);

    // join() ends the call before the next frame, so unchanged settings mean that the call from
    // another thread was ignored, not that it came late.
    std::thread([this] { renderer->reloadOverlaySettings(); }).join();
    card->output.completeFrames(1);
    EXPECT_EQ(spy->settings, first);

    NotificationCenter::defaultCenter().post(QStringLiteral("kZNProjectOSDSettingDidChangeNotification"), nullptr);
    EXPECT_EQ(spy->settings, first); // not before the card's next frame
    card->output.completeFrames(1);
    EXPECT_NE(spy->settings, first);
    EXPECT_EQ(spy->settings, renderer->settings());
}

TEST_F(ExternalOutput, AModeOutside8192PixelsLeavesTheFrameUnread)
{
    devices->setIndexOfSelectedDisplayMode(1);
    if (!show())
        GTEST_SKIP() << "no offscreen OpenGL here";
    card->output.completeFrames(1);
    const auto pixel = lastQueuedPixel();
    // The fake fills new frames with 0x55, so a 0 here was written by the output and is not the
    // buffer's initial content.
    EXPECT_EQ(pixel[0], 0); // still the black of the preroll
    EXPECT_EQ(pixel[2], 0);
    manager->closeVideoWindow();
}

TEST_F(ExternalOutput, ACardThatDoesNotStartIsReportedAndNothingOpens)
{
    // The card can still be found and enabled; just the start of playback fails, which is the last
    // step before frames would flow.
    card->output.failStart = true;
    int opened = 0;
    ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNVideoWindowDidOpenNotification), nullptr, [&](const Notification&) { ++opened; }));
    EXPECT_FALSE(show());
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(manager->isVideoWindowVisible());
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests().front().title, QStringLiteral("The picture cannot be sent to the external device."));
}

} // namespace
} // namespace zn::test
