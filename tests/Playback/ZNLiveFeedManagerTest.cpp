/*
 * Drives the live feed manager against a fake capture backend and a hand-moved clock. The tests
 * build a FeedRig, change the fake's cameras or the manager's selection, move the clock past the
 * scan's wait, then read the manager's lists and the fake's session counters. Index 0 in a device
 * list is the no-device entry, so index 1 is the first real device. The chosen devices are kept in
 * the standard user defaults, which the rig clears when it goes. The last test covers the lifetime
 * of the shared manager.
 */
#include "Playback/LiveFeed/ZNLiveFeedManager.h"

#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"
#include "Support/FakeCapture.h"
#include "Support/LogCapture.h"
#include "Support/TestUtil.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace zn {
namespace {

using test::FakeCaptureBackend;
using test::FakeSession;

struct FeedRig {
    FeedRig()
    {
        auto made = std::make_unique<FakeCaptureBackend>();
        // Kept before the move hands the backend to the manager. The tests go on changing it
        // through this pointer, which holds for as long as the manager lives.
        backend = made.get();
        manager = std::make_unique<ZNLiveFeedManager>(std::move(made));
        manual.advance(std::chrono::milliseconds(250)); // the first scan
    }
    // The standard defaults are shared by the whole process, so a device chosen in one test would
    // otherwise be reselected in the next.
    ~FeedRig()
    {
        UserDefaults::standard().removeObject(QStringLiteral("video_capture_dev_uid"));
        UserDefaults::standard().removeObject(QStringLiteral("audeo_capture_dev_uid"));
    }
    FakeSession* session() const { return static_cast<FakeSession*>(manager->session()); }

    // The clock and its scope stand before the manager because members are destroyed in reverse
    // order: the manager is gone before the clock it was built under is taken away.
    ManualClock manual;
    ScopedClock scoped{manual};
    FakeCaptureBackend* backend = nullptr;
    std::unique_ptr<ZNLiveFeedManager> manager;
    QWidget host;
};

TEST(LiveFeed, ABurstOfConnectionsScansOnce)
{
    FeedRig rig;
    int changes = 0;
    ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNLiveFeedManagerDeviceConnectionDidChangeNotification), nullptr,
        [&](const Notification&) { ++changes; }));
    rig.backend->cameras.push_back({QStringLiteral("cam-2"), QStringLiteral("Second camera"), QSizeF(1280, 720)});
    // The changes come at 0, 50 and 100 ms and the loop ends at 150 ms with nothing announced. The
    // further 200 ms bring the clock to 250 ms after the last change, when one scan covers all
    // three.
    for (int i = 0; i < 3; ++i) {
        rig.backend->changed();
        rig.manual.advance(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(changes, 0);
    rig.manual.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(rig.manager->videoInputDevices().size(), 3u); // the no-device entry first
    EXPECT_EQ(rig.manager->videoInputDevices()[0].uniqueID, QString::fromLatin1(kZNReservedForNoDevice));
}

TEST(LiveFeed, ChoosingTheSameDevicesAgainRestartsTheSameSession)
{
    FeedRig rig;
    rig.manager->setCurrentPreviewLayerHolderView(&rig.host);
    rig.manager->setIndexOfSelectedVideoInputDevice(1);
    rig.manager->setIndexOfSelectedAudioInputDevice(1);
    rig.manager->startPreviewing();
    ASSERT_TRUE(rig.session());
    EXPECT_TRUE(rig.session()->running);
    EXPECT_EQ(rig.session()->view, &rig.host);
    // Starting again with an unchanged selection keeps the session, so the backend's count stays
    // at 1.
    rig.manager->startPreviewing();
    EXPECT_EQ(rig.backend->sessionsMade, 1);
    EXPECT_EQ(rig.manager->liveFeedVideoSize(), QSizeF(1920, 1080));

    // The media audio switches the microphone's monitoring.
    rig.manager->turnOffAudio();
    EXPECT_FALSE(rig.session()->audio);
    rig.manager->turnOnAudio();
    EXPECT_TRUE(rig.session()->audio);

    // Taking the preview away stops the feed.
    rig.manager->setCurrentPreviewLayerHolderView(nullptr);
    EXPECT_FALSE(rig.session()->running);
}

TEST(LiveFeed, AnUnpluggedCameraFallsBackToTheProjectsVideoAndAFreshSession)
{
    FeedRig rig;
    rig.manager->setCurrentPreviewLayerHolderView(&rig.host);
    rig.manager->setIndexOfSelectedVideoInputDevice(1);
    rig.manager->startPreviewing();
    ASSERT_EQ(rig.backend->sessionsMade, 1);
    rig.backend->cameras.clear();
    rig.backend->changed();
    // The scan has to run before the reselection. Until then the manager's list still holds the
    // camera that was cleared from the backend.
    rig.manual.advance(std::chrono::milliseconds(250));
    rig.manager->reselectDeviceFromPreviousResult();
    EXPECT_EQ(rig.manager->indexOfSelectedVideoInputDevice(), 0);
    EXPECT_FALSE(rig.manager->hasVideoInput());
    // With the camera gone the size is no longer the 1920 by 1080 of the feed.
    EXPECT_EQ(rig.manager->liveFeedVideoSize(), QSizeF(1280, 720));
    rig.manager->setIndexOfSelectedAudioInputDevice(1);
    rig.manager->startPreviewing();
    EXPECT_EQ(rig.backend->sessionsMade, 2);
}

TEST(LiveFeed, RefusalsAreLoggedAndStartNothing)
{
    FeedRig rig;
    test::LogCapture log;
    // Stored after the rig's first scan, while the selection is still at 0, so the index of 1
    // below shows that the refused start did the reselecting.
    UserDefaults::standard().setString(QStringLiteral("video_capture_dev_uid"), QStringLiteral("cam-1"));
    rig.manager->startPreviewing(); // no host view
    EXPECT_TRUE(log.contains(QStringLiteral("Current Preview Layer holder is nil!")));
    EXPECT_EQ(rig.manager->indexOfSelectedVideoInputDevice(), 1); // reselected all the same
    EXPECT_EQ(rig.backend->sessionsMade, 0);

    // An index past the end of the list is refused with a log line, and the selection stays on the
    // no-device entry.
    rig.manager->setIndexOfSelectedAudioInputDevice(7);
    EXPECT_TRUE(log.contains(QStringLiteral("Out of bounds?")));
    EXPECT_EQ(rig.manager->indexOfSelectedAudioInputDevice(), 0);

    // The fake fails to make a session for this camera. The manager is then left without a
    // session, and the reason reaches the log.
    rig.backend->broken = QStringLiteral("cam-1");
    rig.manager->setCurrentPreviewLayerHolderView(&rig.host);
    rig.manager->startPreviewing();
    EXPECT_FALSE(rig.session());
    EXPECT_TRUE(log.contains(QStringLiteral("busy")));
}

// The application's manager goes when released at the application's end; a later use makes
// another, and one installed in its place is left alone.
TEST(LiveFeed, TheApplicationsManagerGoesWhenReleased)
{
    // A QPointer turns null when its object is destroyed, so the test can see the deletion without
    // touching freed memory.
    QPointer<ZNLiveFeedManager> made = &ZNLiveFeedManager::sharedInstance();
    ZNLiveFeedManager::releaseShared();
    EXPECT_FALSE(made);
    FeedRig rig;
    ZNLiveFeedManager::setSharedInstance(rig.manager.get());
    ZNLiveFeedManager::releaseShared();
    EXPECT_EQ(&ZNLiveFeedManager::sharedInstance(), rig.manager.get());
    // Takes the rig's manager out of the shared place before the rig is destroyed, so that the
    // next use makes a new one.
    ZNLiveFeedManager::setSharedInstance(nullptr);
    made = &ZNLiveFeedManager::sharedInstance();
    EXPECT_NE(made.data(), rig.manager.get());
    ZNLiveFeedManager::releaseShared();
    EXPECT_FALSE(made);
}

} // namespace
} // namespace zn
