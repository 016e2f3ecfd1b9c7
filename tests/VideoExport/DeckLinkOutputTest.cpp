/*
 * Drives the DeckLink output against a fake driver API, so no card is needed: first the frame
 * queue of one device, then the enumeration of cards, then the manager that chooses a method, a
 * card and a mode from the stored defaults. Starting a device queues a preroll, and a frame
 * completed by the fake card makes the device render through its delegate and schedule the next
 * one. The delegate moves a fake clock as it renders, which makes lateness exact and repeatable.
 * Completions and unplug notices may come from another thread, so two of the tests use real
 * threads.
 */
#include "FakeDeckLink.h"

#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"
#include "VideoExport/DeckLink/OTDeckLinkDevice.h"
#include "VideoExport/DeckLink/ZNVideoOutputDeviceManager.h"
#include "VideoWindow/ZNVideoWindow.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace zn::test {
namespace {

// Fills the frame with one grey and advances the device's clock by the time a render takes.
class TimedDelegate final : public OTDeckLinkDeviceDelegate {
public:
    void prepareWithSize(QSizeF size) override { prepared = size; }
    void renderFrameToDevice(OTDeckLinkDevice& device, uchar* buffer, IDeckLinkMutableVideoFrame*, int) override
    {
        // The fill length comes from the size last given to prepareWithSize, at four bytes a
        // pixel: 64 × 36 gives 9216 bytes. That size must never exceed the frame being filled, or
        // the fill runs past its buffer.
        const QSize size = prepared.toSize();
        std::fill(buffer, buffer + size_t(size.width()) * size.height() * 4, uchar(0x80));
        // The clock moves only here, so a render takes exactly renderPeriods frame periods by the
        // device's reckoning, however slow the machine is.
        now += renderPeriods * device.frametime();
        ++renders;
    }
    QSizeF prepared;
    double now = 1000.0;
    double renderPeriods = 0.5;
    // Atomic because a render runs on whichever thread completes the frame, which may not be the
    // test's own.
    std::atomic_int renders{0};
};

class DeckLinkDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        card = &api.addCard("Alpha");
        // The numbers after the name are the frame duration, the time scale, the width and the
        // height. 1000 / 25000 is 0.04 s a frame, and 1001 / 30000 is 29.97 frames a second.
        card->addMode("PAL", 1000, 25000, 64, 36);
        card->addMode("NTSC", 1001, 30000, 72, 48);
        ZNError error;
        auto devices = OTDeckLinkDevice::allDeckLinkDevices(api, &error);
        ASSERT_EQ(devices.size(), 1u) << error.message.toStdString();
        device = std::move(devices.front());
        device->setDelegate(&delegate);
        // Replaces real time with the delegate's clock, so lateness depends on renderPeriods
        // alone.
        device->setClock([this] { return delegate.now; });
        // This is the smaller of the two modes, so the same fill also fits in an NTSC frame, which
        // takes 72 × 48 × 4 = 13824 bytes.
        delegate.prepareWithSize(QSizeF(64, 36));
    }
    FakeDeckLinkAPI api;
    FakeCard* card = nullptr;
    TimedDelegate delegate;
    // Declared last and therefore destroyed first, while the delegate and the fake card it works
    // with still exist.
    std::unique_ptr<OTDeckLinkDevice> device;
};

TEST_F(DeckLinkDevice, PrerollsTheBufferingTimeInBlackThenQueuesEachNextFrame)
{
    // 0.2 s at 25 frames a second makes 5 frames, shown at 0, 1000, 2000, 3000 and 4000 on a scale
    // of 25000.
    device->setVideoBufferingTime(0.2);
    ASSERT_TRUE(device->startWithDisplayModeAtIndex(0, true));
    const auto preroll = card->output.scheduled();
    ASSERT_EQ(preroll.size(), 5u);
    for (size_t k = 0; k < preroll.size(); ++k) {
        EXPECT_EQ(preroll[k].displayTime, DLTime(k) * 1000);
        EXPECT_EQ(preroll[k].duration, 1000);
        EXPECT_EQ(preroll[k].timeScale, 25000);
        EXPECT_EQ(preroll[k].firstPixel[0], 0); // black, opaque
        EXPECT_EQ(preroll[k].firstPixel[3], 255);
    }
    EXPECT_EQ(card->output.frames.front()->flags, kDLFrameFlagFlipVertical);
    // One completion brings one new frame. It follows the preroll at 5 × 1000 and carries the
    // delegate's grey instead of black.
    card->output.completeFrames(1);
    const auto after = card->output.scheduled();
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(after.back().displayTime, 5000);
    EXPECT_EQ(after.back().firstPixel[0], 0x80);
    EXPECT_EQ(device->totalFrames(), 6u);
}

TEST_F(DeckLinkDevice, ALateRenderHoldsThePictureForTheFramePeriodsItTook)
{
    // The expected duration is the render time rounded up to whole periods, and at least one: 0.5
    // gives 1, 1.5 gives 2 and 2.2 gives 3. Exactly 1.0 still counts as on time.
    const struct {
        double periods;
        DLTime durations;
    } cases[] = {{0.5, 1}, {1.0, 1}, {1.5, 2}, {2.2, 3}, {2.5, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.periods);
        device->setVideoBufferingTime(0.08);
        ASSERT_TRUE(device->startWithDisplayModeAtIndex(0, true));
        // Read after the start, so it includes the preroll and names the slot of the next frame.
        // With 1.5 periods that frame lasts 2000 and the total grows by 2, which keeps later
        // frames in step with the clock.
        const quint64 before = device->totalFrames();
        delegate.renderPeriods = c.periods;
        card->output.completeFrames(1);
        EXPECT_EQ(card->output.scheduled().back().duration, c.durations * 1000);
        EXPECT_EQ(card->output.scheduled().back().displayTime, DLTime(before) * 1000);
        EXPECT_EQ(device->totalFrames(), before + quint64(c.durations));
        device->stop();
    }
}

TEST_F(DeckLinkDevice, NoBufferingQueuesNothingAndAModePastTheEndStartsNothing)
{
    // Without a preroll there is no queued frame whose completion would ask for the next one, so
    // the delegate is never asked to render.
    device->setVideoBufferingTime(0.0);
    ASSERT_TRUE(device->startWithDisplayModeAtIndex(1, true));
    card->output.completeFrames(3);
    EXPECT_TRUE(card->output.scheduled().empty());
    EXPECT_EQ(delegate.renders, 0);
    device->stop();

    // The card has modes 0 and 1, so 2 is the first index past the end. The unchanged count shows
    // that it is refused before the output is enabled.
    const int enables = card->output.enables;
    EXPECT_FALSE(device->startWithDisplayModeAtIndex(2, true));
    EXPECT_EQ(card->output.enables, enables);
    card->output.failEnable = true;
    EXPECT_FALSE(device->startWithDisplayModeAtIndex(0, true));
}

TEST_F(DeckLinkDevice, StopWaitsForARenderAndTheFrameIsNeverUsedAfterItIsFreed)
{
    device->setVideoBufferingTime(0.2);
    std::atomic_bool done{false};
    // The card completes frames as fast as it can while the main thread starts and stops.
    std::thread card_([&] {
        while (!done) {
            card->output.completeOne();
            std::this_thread::yield();
        }
    });
    // At least 200 rounds, and on until the card has completed frames in some of them: on a busy
    // machine its thread may not run at all during the first rounds.
    for (int i = 0; i < 200 || (card->output.completions < 10 && i < 200000); ++i) {
        // Alternating the modes changes the frame size from round to round, so a frame kept from
        // the previous run would not suit the next one.
        ASSERT_TRUE(device->startWithDisplayModeAtIndex(i % 2, true));
        std::this_thread::yield();
        device->stop();
    }
    // The card's thread has to end before the fake's frames are read below, because it works on
    // the same list.
    done = true;
    card_.join();
    // The fake counts use after release instead of crashing, so a race in any of the rounds is
    // still visible at the end.
    EXPECT_EQ(card->output.scheduledAfterRelease, 0);
    for (const auto& frame : card->output.frames) {
        EXPECT_TRUE(frame->released);
        EXPECT_EQ(frame->usedAfterRelease, 0);
    }
    EXPECT_GT(card->output.completions, 0);
}

TEST(DeckLinkEnumeration, AnyFailureGivesNoDevicesAndSaysWhy)
{
    const struct {
        const char* name;
        std::function<void(FakeDeckLinkAPI&)> arrange;
        int code;
        const char* message;
    } cases[] = {
        {"no library", [](FakeDeckLinkAPI& a) { a.installed = false; }, 10001, "DeckLink Drive is not installed."},
        {"library without cards", [](FakeDeckLinkAPI& a) { a.cards.clear(); }, 10001,
         "DeckLink Drive is not installed."},
        {"display name", [](FakeDeckLinkAPI& a) { a.cards[1]->failDisplayName = true; }, 10001,
         "GetDisplayName failed."},
        {"model name", [](FakeDeckLinkAPI& a) { a.cards[0]->failModelName = true; }, 10001, "GetModelName failed."},
        {"no output", [](FakeDeckLinkAPI& a) { a.cards[1]->failQuery = true; }, 10002,
         "Query IID_IDeckLinkOutput failed."},
        {"a mode cannot be read", [](FakeDeckLinkAPI& a) { a.cards[1]->output.modes[0]->failName = true; }, 10002,
         "queryDisplayMode failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDeckLinkAPI api;
        api.addCard("Beta").addMode("PAL", 1000, 25000, 720, 576);
        api.addCard("Alpha").addMode("PAL", 1000, 25000, 720, 576);
        // Breaks one thing in an otherwise working pair of cards. This has to come before the
        // enumeration, which reads the fake's state.
        c.arrange(api);
        ZNError error;
        // One failing card empties the whole list, even though the other card could have been
        // used.
        EXPECT_TRUE(OTDeckLinkDevice::allDeckLinkDevices(api, &error).empty());
        EXPECT_EQ(error.domain, "com.oltodigital");
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.message, c.message);
        // The failed card's callback is not left behind.
        if (c.code == 10002) {
            EXPECT_EQ(api.cards[1]->output.callback, nullptr);
        }
    }
}

class DeviceManager : public ::testing::Test {
protected:
    // The answer is forced so that the method names do not depend on the test machine. The setting
    // is static, so TearDown has to take it back or it would leak into later tests.
    void SetUp() override { ZNVideoOutputDeviceManager::setOpenGLAvailableForTesting(true); }
    void TearDown() override { ZNVideoOutputDeviceManager::setOpenGLAvailableForTesting(std::nullopt); }
    // Left to each test instead of SetUp, so that the cards and the driver's presence can be
    // arranged first.
    std::unique_ptr<ZNVideoOutputDeviceManager> make()
    {
        return std::make_unique<ZNVideoOutputDeviceManager>(api, defaults);
    }
    FakeDeckLinkAPI api;
    QTemporaryDir dir;
    // Its initializer uses dir, so it has to stay declared after it. Stored settings thus live in
    // a temporary folder and do not carry over between tests.
    UserDefaults defaults{dir.filePath("defaults.ini")};
};

TEST_F(DeviceManager, WithoutCardsOnlyTheWindowMethodsExistAndTheReportSaysSo)
{
    api.installed = false;
    auto manager = make();
    EXPECT_EQ(manager->videoOutputMethodNames(), (QStringList{"Default", "OpenGL"}));
    const struct {
        const char* stored;
        // The names are matched without regard to case. The off-screen method falls back to 0 as
        // there is no card, and so does a name that is not known.
        int method;
    } methods[] = {{nullptr, 0}, {"OPENGL", 1}, {"opengl", 1}, {"offscreen_opengl", 0}, {"layers", 0}};
    for (const auto& m : methods) {
        // The row without a stored value comes first, because a later row cannot remove what an
        // earlier one has stored.
        if (m.stored)
            defaults.setString("video_output_method", m.stored);
        EXPECT_EQ(manager->drawingMethodFromUserDefaults(), m.method) << (m.stored ? m.stored : "none");
    }
    // Changed while the manager exists: it has to notice at its next answer, and the stored
    // "opengl" then counts as method 0.
    ZNVideoOutputDeviceManager::setOpenGLAvailableForTesting(false);
    defaults.setString("video_output_method", "opengl");
    EXPECT_EQ(manager->drawingMethodFromUserDefaults(), 0);
    EXPECT_EQ(manager->videoOutputMethodNames()[1], "Default (OpenGL not available)");
    defaults.setDouble("video_latency_coreanimation", 20);
    EXPECT_EQ(manager->installedDevicesInfoForSystemReport(),
              "Default (*): Latency Time = 20.0ms\nDefault (OpenGL not available): Latency Time = 0.0ms\n"
              "No devices connected.");
}

TEST_F(DeviceManager, CardsAreListedByNameWithTheirModesInTheReport)
{
    // Beta is added before Alpha, so the order checked below can only come from sorting by name.
    api.addCard("Beta").addMode("PAL", 1000, 25000, 720, 576);
    FakeCard& alpha = api.addCard("Alpha");
    alpha.addMode("NTSC", 1001, 30000, 720, 486);
    alpha.addMode("HD 1080p 25", 1000, 25000, 1920, 1080);
    defaults.setDouble("buffering_ext_video_device", 120);
    defaults.setString("video_output_method", "offscreen_opengl");
    auto manager = make();
    ASSERT_EQ(manager->allInstalledDevices().size(), 2u);
    EXPECT_EQ(manager->allInstalledDevices()[0]->deviceName(), "Alpha (Fake 4K)");
    EXPECT_EQ(manager->videoOutputMethodNames().size(), 3);
    EXPECT_EQ(manager->drawingMethodFromUserDefaults(), 2);
    EXPECT_EQ(manager->videoOutputDeviceFamilyAtIndex(1), 1u);
    // Index 2 is past the two cards and answers 0 instead of failing.
    EXPECT_EQ(manager->videoOutputDeviceFamilyAtIndex(2), 0u);
    // The report numbers cards and modes from 1, whereas the indexes used by the manager start at
    // 0. The (*) marks the method in force.
    EXPECT_EQ(manager->installedDevicesInfoForSystemReport(),
              "Default: Latency Time = 0.0ms\nOpenGL: Latency Time = 0.0ms\nExternal Device (*): Latency Time = 0.0ms\n"
              "Buffering Time = 120.0ms\nTotal 2 Installed Device(s):"
              "\n\t1: Alpha (Fake 4K)\n\t\t1: NTSC: 720.0 * 486.0, 29.970\n\t\t2: HD 1080p 25: 1920.0 * 1080.0, 25.000"
              "\n\t2: Beta (Fake 4K)\n\t\t1: PAL: 720.0 * 576.0, 25.000");

    // A stored selection past the list falls back to the window method.
    manager->setIndexOfSelectedDevice(2);
    EXPECT_EQ(manager->drawingMethodFromUserDefaults(), 0);
    manager->setIndexOfSelectedDevice(0);
    // Alpha has modes 0 and 1, so 2 is one too many. Validation turns it down but leaves the
    // stored selection as it was.
    manager->setIndexOfSelectedDisplayMode(2);
    EXPECT_FALSE(manager->validateCurrentlySelectedDevice());
    EXPECT_EQ(defaults.integerForKey("last_selected_display_mode_index"), 2);
}

TEST_F(DeviceManager, AFailedStartIsReportedAndABadModeLeavesTheRunningFeed)
{
    FakeCard& alpha = api.addCard("Alpha");
    alpha.addMode("PAL", 1000, 25000, 64, 36);
    FakeCard& beta = api.addCard("Beta");
    beta.addMode("PAL", 1000, 25000, 64, 36);
    beta.output.failStart = true;
    auto manager = make();
    TimedDelegate delegate;
    // Beta's output fails at its start, and a device that did not start must not stay behind as
    // the current one.
    EXPECT_FALSE(manager->startFeedToDeviceAtIndex(1, 0, &delegate));
    EXPECT_EQ(manager->currentDevice(), nullptr);

    ASSERT_TRUE(manager->startFeedToDeviceAtIndex(0, 0, &delegate));
    EXPECT_EQ(delegate.prepared, QSizeF(64, 36));
    EXPECT_TRUE(manager->isCurrentDeviceUsing());
    EXPECT_FALSE(manager->startFeedToDeviceAtIndex(0, 1, &delegate)); // a mode index equal to the count
    EXPECT_TRUE(manager->isCurrentDeviceUsing());
    // As with the bad mode index above, a missing delegate has to be refused before the running
    // feed is touched.
    EXPECT_FALSE(manager->startFeedToDeviceAtIndex(0, 0, nullptr));
    EXPECT_TRUE(manager->isCurrentDeviceUsing());
}

TEST_F(DeviceManager, RemovingAnIdleCardKeepsTheFeedRemovingTheFedCardStopsIt)
{
    FakeCard& alpha = api.addCard("Alpha");
    alpha.addMode("PAL", 1000, 25000, 64, 36);
    FakeCard& beta = api.addCard("Beta");
    beta.addMode("PAL", 1000, 25000, 64, 36);
    auto manager = make();
    // Registers the discovery callback through which the driver announces cards that come and go;
    // close() at the end removes it again.
    manager->prepare();
    ASSERT_NE(api.discovery.callback, nullptr);
    TimedDelegate delegate;
    ASSERT_TRUE(manager->startFeedToDeviceAtIndex(0, 0, &delegate));
    int closes = 0;
    ScopedObserver closed(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNVideoWindowDidCloseNotification), manager->notificationSender(),
        [&](const Notification&) { ++closes; }));

    // Marked as unplugged before the notice, so that a list renewed in answer to it no longer
    // finds the card.
    beta.plugged = false;
    // The notice comes from a thread of its own, as it may from the driver. Its effects are
    // awaited by running the main thread's events, not merely by joining the thread.
    std::thread([&] { api.discovery.callback->DeckLinkDeviceRemoved(&beta); }).join();
    drainEvents(10);
    EXPECT_TRUE(manager->isCurrentDeviceUsing());
    EXPECT_EQ(closes, 0);

    alpha.plugged = false;
    std::thread([&] { api.discovery.callback->DeckLinkDeviceRemoved(&alpha); }).join();
    drainEvents(10);
    EXPECT_FALSE(alpha.output.running);
    EXPECT_EQ(manager->currentDevice(), nullptr);
    // The notification counts for the fed card alone: still one, although two cards have gone.
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(manager->allInstalledDevices().empty()); // the list renewed once the feed stopped
    manager->close();
    EXPECT_EQ(api.discovery.callback, nullptr);
}

} // namespace
} // namespace zn::test
