#include "VideoWindowTestSupport.h"

#include "MainWindow/ZNAboveVideoWindow.h"
#include "VideoWindow/ZNVideoWindowBaseController.h"
#include "VideoWindow/ZNVideoWindowManager.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <cmath>

namespace zn::test {
namespace {

using namespace std::chrono_literals;

class VideoWindowBase : public ::testing::Test {
protected:
    VideoWindowBase()
    {
        ZNVideoWindowManager::Services services;
        services.player = &player;
        services.defaults = &d.defaults;
        manager = std::make_unique<ZNVideoWindowManager>(services);
    }
    ~VideoWindowBase() override
    {
        if (controller.isWindowLoaded())
            controller.window()->hide();
    }
    ZNVideoWindow* open()
    {
        controller.setVideoWindowManager(manager.get());
        controller.openVideoWindow();
        return controller.window();
    }

    ManualClock clock;
    ScopedClock scopedClock{clock};
    TestDefaults d;
    FakePlayer player;
    std::unique_ptr<ZNVideoWindowManager> manager;
    ZNVideoWindowBaseController controller{&d.defaults};
};

TEST_F(VideoWindowBase, SizeOptionsScaleThePictureWithAFloorOf640By400)
{
    struct Case {
        QSize movie;
        qint64 option;
        QSize expected;
    };
    const Case cases[] = {
        {{1920, 1080}, 0, {640, 400}}, // not 480 × 270
        {{1920, 1080}, 1, {960, 540}}, {{1920, 1080}, 3, {3840, 2160}},
        {{10, 10}, 2, {640, 480}}, // a tiny track counts as 640 × 480
        {{720, 300}, 2, {720, 400}},
    };
    ZNVideoWindow* window = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        player.size = c.movie;
        d.defaults.setInteger(QStringLiteral("videoWindowSizeOption"), c.option);
        EXPECT_EQ(window->size(), c.expected);
        EXPECT_EQ(controller.prevSize(), c.expected);
    }
    // The same size again leaves the window alone, so a user's later resize is not undone.
    window->resize(700, 500);
    controller.syncWindowSizeWithAnimation(false);
    EXPECT_EQ(window->size(), QSize(700, 500));
}

TEST_F(VideoWindowBase, ForcedSizesUsePresetsOrTheCustomSizeAndClampThePreset)
{
    d.defaults.setInteger(QStringLiteral("videoWindowSizeOption"), 4);
    d.defaults.setInteger(QStringLiteral("videoWindowSizePresetWidth"), 800);
    d.defaults.setInteger(QStringLiteral("videoWindowSizePresetHeight"), 600);
    ZNVideoWindow* window = open();
    EXPECT_EQ(window->size(), QSize(800, 600));
    d.defaults.setInteger(QStringLiteral("videoWindowSizePreset"), 5);
    EXPECT_EQ(window->size(), QSize(1920, 1080));
    d.defaults.setInteger(QStringLiteral("videoWindowSizePreset"), 9);
    EXPECT_EQ(d.defaults.integerForKey(QStringLiteral("videoWindowSizePreset")), 5);
    EXPECT_EQ(window->size(), QSize(1920, 1080));
    // A resize by hand becomes the custom size.
    d.defaults.setInteger(QStringLiteral("videoWindowSizePreset"), 0);
    window->resize(900, 500);
    EXPECT_EQ(d.defaults.integerForKey(QStringLiteral("videoWindowSizePresetWidth")), 900);
    EXPECT_EQ(d.defaults.integerForKey(QStringLiteral("videoWindowSizePresetHeight")), 500);
    EXPECT_EQ(window->size(), QSize(900, 500));
}

TEST_F(VideoWindowBase, AKeptRatioFollowsTheSideTheUserPulled)
{
    // On X11 a resize reaches the window later: wait for the size the window settles at.
    auto settlesAt = [](ZNVideoWindow* window, const QSize& expected) {
        (void)QTest::qWaitFor([&] { return window->size() == expected; }, 30000);
        drainEvents();
        return window->size();
    };
    player.size = QSize(1920, 1080);
    d.defaults.setInteger(QStringLiteral("videoWindowSizeOption"), 1);
    ZNVideoWindow* window = open();
    ASSERT_EQ(window->size(), QSize(960, 540));
    window->resize(1280, 300);
    EXPECT_EQ(settlesAt(window, QSize(1280, 300)), QSize(1280, 300)) << "free by default";

    // Kept from here on: the ratio of the size the window has now.
    d.defaults.setBool(QStringLiteral("videoWindowMaintianRatio"), true);
    controller.syncWindowSizeForcefully(true, false);
    const QSize start = window->size();
    const double ratio = double(start.width()) / start.height();
    window->resize(start.width() + 320, start.height() + 10);
    const QSize wider(start.width() + 320, int(std::lround((start.width() + 320) / ratio)));
    EXPECT_EQ(settlesAt(window, wider), wider);
    window->resize(wider.width() + 2, wider.height() - 200);
    const QSize shorter(int(std::lround((wider.height() - 200) * ratio)), wider.height() - 200);
    EXPECT_EQ(settlesAt(window, shorter), shorter) << "the side pulled most leads";
    EXPECT_EQ(d.defaults.integerForKey(QStringLiteral("videoWindowSizePresetWidth")), shorter.width());
    EXPECT_EQ(d.defaults.integerForKey(QStringLiteral("videoWindowSizePresetHeight")), shorter.height());
}

TEST_F(VideoWindowBase, StaysOnTopByDefaultAndRestoresFullScreenOnce)
{
    ZNVideoWindow* window = open();
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    d.defaults.setBool(QStringLiteral("video_window_always_on_top"), false);
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->isVisible());

    // Closed in full screen: the next opening enters full screen on the next turn.
    d.defaults.setBool(QStringLiteral("videoWindowFullScreenOption"), true);
    controller.openVideoWindow();
    EXPECT_FALSE(controller.isCurrentlyFullScreenMode());
    clock.advance(0ms);
    drainEvents();
    EXPECT_TRUE(window->windowState().testFlag(Qt::WindowFullScreen));
    // The user leaves full screen: a change of any default does not pull it back.
    window->showNormal();
    drainEvents();
    d.defaults.setInteger(QStringLiteral("videoWindowSizeOption"), 2);
    clock.advance(0ms);
    drainEvents();
    EXPECT_FALSE(controller.isCurrentlyFullScreenMode());
    controller.saveWindowFrame();
    EXPECT_FALSE(d.defaults.boolForKey(QStringLiteral("videoWindowFullScreenOption")));
}

// A sheet or an alert of any window, and a window marked to (the detection assistant's), comes
// above the floating video window, not beneath it; ordinary windows stay beneath it.
TEST_F(VideoWindowBase, SheetsShownWhileTheWindowFloatsComeAboveIt)
{
    open();
    QWidget project;
    project.show();
    QDialog sheet(&project, Qt::Sheet);
    sheet.setWindowModality(Qt::WindowModal);
    QWidget assistant;
    setComesAboveVideoWindow(assistant);
    QWidget other;
    QWidget* const windows[] = {&sheet, &assistant, &other};
    struct Case {
        const char* what;
        bool floating;
        bool above;
    };
    // The same windows in both: shown again once the video window no longer floats, they are
    // ordinary.
    const Case cases[] = {{"floating", true, true}, {"not floating", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.defaults.setBool(QStringLiteral("video_window_always_on_top"), c.floating);
        for (QWidget* window : windows)
            window->show();
        ASSERT_TRUE(sheet.windowHandle() && assistant.windowHandle() && other.windowHandle());
        EXPECT_EQ(sheet.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), c.above);
        EXPECT_EQ(assistant.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), c.above);
        EXPECT_FALSE(other.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        for (QWidget* window : windows)
            window->hide();
    }
}

// The window is placed whole on a screen: from an origin off every screen, and from one that
// leaves part of it below or beside the screen.
TEST_F(VideoWindowBase, TheWindowIsPlacedWholeOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size(640, 400);
    const QPoint inside = screen.topLeft() + QPoint(10, 10);
    EXPECT_EQ(ZNVideoWindowBaseController::originOnScreen(inside, size), inside);
    const QPoint farRight(screen.right() + 5000, screen.top() + 20);
    const QPoint moved = ZNVideoWindowBaseController::originOnScreen(farRight, size);
    EXPECT_TRUE(screen.contains(QRect(moved, size)));
    EXPECT_EQ(moved.y(), screen.top() + 20);
    const QPoint partlyBelow(screen.left() + 30, screen.bottom() - 100);
    EXPECT_EQ(ZNVideoWindowBaseController::originOnScreen(partlyBelow, size),
              QPoint(screen.left() + 30, screen.bottom() - size.height() + 1));
    const QPoint partlyLeft(screen.left() - 200, screen.top() + 40);
    EXPECT_EQ(ZNVideoWindowBaseController::originOnScreen(partlyLeft, size), QPoint(screen.left(), screen.top() + 40));

    d.defaults.setInteger(QStringLiteral("videoWindowSizeOption"), 0); // a quarter: 640 × 400 at least
    for (const QPoint stored : {QPoint(-20000, -20000), QPoint(screen.left() + 20, screen.bottom() - 50)}) {
        SCOPED_TRACE(stored.y());
        d.defaults.setDouble(QStringLiteral("videoWindowOriginX"), stored.x());
        d.defaults.setDouble(QStringLiteral("videoWindowOriginY"), stored.y());
        ZNVideoWindow* window = open();
        drainEvents();
        EXPECT_TRUE(screen.contains(window->frameGeometry())) << window->frameGeometry().y();
        window->close();
        drainEvents();
    }
}

} // namespace
} // namespace zn::test
