// The OpenGL video window in a window manager, with a scene that writes down what it is handed.

#include "GLWindowTestSupport.h"

#include "../VideoWindowTestSupport.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "VideoWindow/GLWindow/OTAVVideoRenderer.h"
#include "VideoWindow/GLWindow/ZNOpenGLVideoOutputs.h"
#include "VideoWindow/GLWindow/ZNOpenGLVideoWindowController.h"
#include "VideoWindow/GLWindow/ZNOpenGLView.h"
#include "VideoWindow/ZNVideoWindowManager.h"

#include <QOpenGLContext>
#include <QThread>

namespace zn::test {
namespace {

// Opens the OpenGL video window through its manager and compares what the scene was handed with
// values worked out by hand. The fixture stores the drawing method, supplies fakes for transport,
// clock and player, and has the outputs make a scene that writes into the shared journal. Tests
// call show() first, then drive the window by a clock tick, a redraw, a notification or a call on
// the manager. The journal also fills while the window opens, so tests that look for later entries
// clear it first.
class OpenGLVideoWindow : public ::testing::Test {
protected:
    OpenGLVideoWindow() : outputs(&d.defaults)
    {
        outputs.setSceneMaker([this] {
            auto made = std::make_unique<SpyScene>(&journal);
            scene = made.get();
            return made;
        });
        d.defaults.setString(QStringLiteral("video_output_method"), QStringLiteral("OpenGL"));
        p.setting->setVideoScrollTextSpeed(200.0);
        p.setting->setVideoTriggerOffset(0.25);
        ZNVideoWindowManager::Services services;
        services.document = &p.document;
        services.transport = &transport;
        services.player = &player;
        services.outputs = &outputs;
        services.defaults = &d.defaults;
        manager = std::make_unique<ZNVideoWindowManager>(services);
    }
    ~OpenGLVideoWindow() override
    {
        // Some tests have closed the window themselves. The closing and the events it leaves
        // behind are dealt with here, while the members are all still alive.
        if (manager && manager->isVideoWindowVisible())
            manager->closeVideoWindow();
        drainEvents();
    }

    // Shows the window with a view 1000 pixels wide, its context made and its scene prepared.
    ZNOpenGLVideoWindowController* show()
    {
        manager->showVideoWindow();
        // Null when the manager opened another kind of window, which the tests catch with their
        // ASSERT on the result.
        auto* window = dynamic_cast<ZNOpenGLVideoWindowController*>(manager->currentVideoWindowController());
        if (!window)
            return nullptr;
        window->window()->resize(1000, 600);
        // The context and the new width arrive through the event loop, not with the calls above.
        // The tests' arithmetic relies on the width of exactly 1000.
        runUntil([&] { return window->openGLView()->context() && window->openGLView()->width() == 1000; });
        drainEvents();
        return window;
    }

    TestDefaults d;
    ProjectDocument p{d.defaults};
    FakeOverlayTransport transport;
    TwoToneSource player{{1920, 1080}};
    ZNOpenGLVideoOutputs outputs;
    QStringList journal;
    // Not owned: it points at the scene made last, which belongs to whoever asked the maker for
    // it.
    SpyScene* scene = nullptr;
    // Last member, so the manager goes before the services it was given pointers to.
    std::unique_ptr<ZNVideoWindowManager> manager;
};

TEST_F(OpenGLVideoWindow, OpensForTheStoredMethodWithTheRendererOnThePlayer)
{
    // The stored name is compared without case.
    EXPECT_EQ(manager->drawingMethod(), 1);
    ZNOpenGLVideoWindowController* window = show();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(manager->isVideoWindowVisible());
    ASSERT_NE(window->videoRenderer(), nullptr);
    EXPECT_EQ(window->videoRenderer()->player(), &player);
    EXPECT_EQ(scene->videoRenderer(), window->videoRenderer());
    EXPECT_TRUE(journal.contains(QStringLiteral("prepare")));
    EXPECT_EQ(transport.clockFake.observers.size(), 1u);

    manager->closeVideoWindow();
    drainEvents();
    EXPECT_FALSE(manager->isVideoWindowVisible());
    EXPECT_EQ(manager->openGLWindowController(), nullptr);
    // The observer added on opening must be gone, or the clock would go on ticking into a closed
    // window.
    EXPECT_TRUE(transport.clockFake.observers.empty());
}

TEST_F(OpenGLVideoWindow, AnyOtherStoredMethodStartsWithTheLayerWindow)
{
    // Two of the names contain "opengl" without being equal to it, so matching a part of the name
    // would fail here.
    const char* names[] = {"default", "offscreen_opengl", "", "opengl2"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        d.defaults.setString(QStringLiteral("video_output_method"), QString::fromLatin1(name));
        ZNVideoWindowManager::Services services;
        services.document = &p.document;
        services.outputs = &outputs;
        services.defaults = &d.defaults;
        EXPECT_EQ(ZNVideoWindowManager(services).drawingMethod(), 0);
    }
}

TEST_F(OpenGLVideoWindow, TheBandSpansTheViewWidthAroundTheTrigger)
{
    ZNOpenGLVideoWindowController* window = show();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->openGLView()->width(), 1000);
    transport.time = 10.0;
    window->render();
    // 1000 points at 200 a second are 5 s, a quarter of them before the trigger.
    EXPECT_DOUBLE_EQ(window->timeRange(), 5.0);
    EXPECT_DOUBLE_EQ(scene->startTime, 10.0 - 1.25);
    // 5 s * 0.25 = 1.25 s lie before the trigger and 3.75 s after it, so at 10 s the band runs
    // from 8.75 to 13.75 s.
    EXPECT_DOUBLE_EQ(scene->endTime, 10.0 + 3.75);
}

TEST_F(OpenGLVideoWindow, TheTickAddsOffsetAndLatencyWhileARedrawShowsTheTransportsTime)
{
    ZNOpenGLVideoWindowController* window = show();
    ASSERT_NE(window, nullptr);
    const std::shared_ptr<ZNTimeCodeOption> option = p.project->timeCodeOption();
    ZNFilmedLine* line = p.line(p.scene(0), 1.0, 2.0);
    transport.selection = {line};
    transport.offset = 3600.0;
    transport.latency = 0.1;
    // Differs from the tick's 10 s, so the scene's time tells which of the two was used.
    transport.time = 42.0;

    transport.clockFake.playing = true;
    scene->selected.clear();
    // 10 + 3600 + 0.1 = 3610.1 s; the 0.1 s of latency are 2.5 frames at 25 fps.
    transport.clockFake.tick(ZNPlayerTime::fromSeconds(10.0, 600));
    EXPECT_DOUBLE_EQ(scene->currentTime(), 3610.1);
    // Half way through frame 2 at 25 fps the picture on screen is still frame 2.
    EXPECT_EQ(scene->timecode, QStringLiteral("01:00:10:02"));
    EXPECT_TRUE(scene->selected.isEmpty()) << "the selection reaches the scene with redraws only";
    // Late in a frame the picture on screen is still that frame, not the nearest one.
    const std::int64_t frame = option->numberOfFramesForTimeGetWithFraction(3620.0).frames;
    const double start = option->timeFromNumberOfFrames(frame);
    // Nine tenths into the frame, 0.036 of its 0.04 s at 25 fps, where rounding to the nearest
    // would name the next one.
    const double lateInIt = start + 0.9 * (option->timeFromNumberOfFrames(frame + 1) - start);
    // Takes off the offset and latency that the tick adds again, so the scene lands on lateInIt.
    // The finer timescale keeps the time from being rounded noticeably.
    transport.clockFake.tick(ZNPlayerTime::fromSeconds(lateInIt - 3600.1, 600000));
    EXPECT_EQ(scene->timecode, option->timeCodeStringFromNumberOfFrame(frame)) << "at " << scene->currentTime() << " s";

    transport.clockFake.playing = false;
    window->render();
    // The transport's time as it stands: neither the 3600 s nor the latency is added on a redraw.
    EXPECT_DOUBLE_EQ(scene->currentTime(), 42.0);
    EXPECT_EQ(scene->timecode, option->timeCodeStringFromTimeInterval(42.0));
    EXPECT_EQ(scene->selected, QStringList{line->uniqueKey()});
}

TEST_F(OpenGLVideoWindow, SettingsChangesOnlyOnTheMainThreadMakeANewSnapshot)
{
    ZNOpenGLVideoWindowController* window = show();
    ASSERT_NE(window, nullptr);
    // Holding the old snapshot keeps its address in use, so a different pointer later really means
    // a new object.
    const std::shared_ptr<ZNVideoOverlayAppearance> before = window->settings();
    journal.clear();
    QThread* worker = QThread::create([&] { window->reloadOverlaySettings(); });
    worker->start();
    // Joins the worker before the journal and the settings are read, and before the thread object
    // is deleted, which must not happen while it runs.
    worker->wait();
    delete worker;
    EXPECT_EQ(window->settings(), before);
    EXPECT_FALSE(journal.contains(QStringLiteral("settings changed")));

    p.setting->setVideoTriggerOffset(0.5);
    // Posted on the main thread, this is the path by which the changed setting reaches the window;
    // the worker's direct call above had to change nothing.
    NotificationCenter::defaultCenter().post(QStringLiteral("kZNProjectScrollingTriggerPositionDidChangeNotification"));
    drainEvents();
    EXPECT_NE(window->settings(), before);
    EXPECT_DOUBLE_EQ(window->settings()->triggerPosition, 0.5);
    EXPECT_TRUE(journal.contains(QStringLiteral("settings changed")));
}

TEST_F(OpenGLVideoWindow, ClosingUnloadsTheSceneInTheViewsOwnContext)
{
    ZNOpenGLVideoWindowController* window = show();
    ASSERT_NE(window, nullptr);
    QOpenGLContext* viewContext = window->openGLView()->context();
    ASSERT_NE(viewContext, nullptr);
    // Another context current when the window closes, as the external output's may be.
    QString why;
    auto other = GLTestContext::create({16, 16}, &why);
    if (!other)
        GTEST_SKIP() << why.toStdString();
    // Cleared so that the value checked below can only come from this closing.
    scene->contextAtUnload = nullptr;
    window->window()->close();
    // OpenGL objects belong to the context they were made in, so unloading them with the other
    // context current would miss them or hit its objects instead.
    EXPECT_EQ(scene ? scene->contextAtUnload : nullptr, viewContext);
    // The context that was current before the closing has to be current again afterwards.
    EXPECT_EQ(QOpenGLContext::currentContext(), &other->context());
    drainEvents();
    EXPECT_EQ(manager->openGLWindowController(), nullptr);
}

TEST_F(OpenGLVideoWindow, ForwardsPlayPauseAndStreamerTriggers)
{
    ASSERT_NE(show(), nullptr);
    journal.clear();
    manager->play();
    manager->handleMIDIStreamerTriggerWithTargetTime(12.5);
    manager->pause();
    // Compares the whole journal, so the order counts and an extra entry fails too. No events are
    // drained in between: the calls must reach the scene directly.
    EXPECT_EQ(journal, (QStringList{QStringLiteral("play"), QStringLiteral("midi 12.5"), QStringLiteral("pause")}));
}

} // namespace
} // namespace zn::test
