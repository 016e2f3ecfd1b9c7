// The "High performance playback" hint that the first Play asks, on a real X display: a sheet on
// the video window, in front of it and taking the keys; gone with the window when the window goes,
// so that the Play the user pressed is never held by a hint no one can see.

#include "Platform/AlertService.h"
#include "Platform/PartRegistry.h"
#include "Platform/Ui/QtDialogServices.h"
#include "Platform/UserDefaults.h"
#include "ShellProjectTest.h"
#include "VideoWindow/GLWindow/ZNOpenGLVideoOutputs.h"
#include "VideoWindow/ZNVideoWindowBaseController.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// The top-level windows of the display, bottom to top (no window manager frames them).
std::vector<xcb_window_t> stacking()
{
    std::vector<xcb_window_t> windows;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return windows;
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
    if (!tree)
        return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    windows.assign(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
    return windows;
}

// Whether above lies above below on the screen.
bool stackedAbove(const QWidget& above, const QWidget& below)
{
    const std::vector<xcb_window_t> order = stacking();
    const auto at = [&](const QWidget& w) {
        return w.windowHandle() ? std::find(order.begin(), order.end(), xcb_window_t(w.windowHandle()->winId()))
                                : order.end();
    };
    return at(above) != order.end() && at(below) != order.end() && at(above) > at(below);
}

class HighPerformanceHint : public ShellProjectTest {
protected:
    void SetUp() override
    {
        ShellProjectTest::SetUp();
        AlertService::setInstance(std::make_unique<QtAlertService>());
        ZNOpenGLVideoOutputs::registerOutputs();
        openProject("default");
    }
    void TearDown() override
    {
        ShellProjectTest::TearDown();
        withdrawPart(kZNVideoOutputProvider);
        AlertService::setInstance(std::make_unique<ScriptedAlertService>());
    }
    // A new project whose picture is drawn as the stored method says ("default": layers, "opengl").
    void openProject(const char* method)
    {
        if (shell)
            shell->close();
        shell.reset();
        drainEvents();
        UserDefaults::standard().setString(QStringLiteral("video_output_method"), QString::fromLatin1(method));
        newProject();
        ASSERT_TRUE(runUntil([&] { return transport() && transport()->playerReady(); }, 20000));
    }
    void toggleVideoWindow() { videoWindowMenu()->toggleVideoWindow(); }
    QWidget* shownVideoWindow()
    {
        toggleVideoWindow();
        auto* controller =
            videoWindowManager()
                ? dynamic_cast<ZNVideoWindowBaseController*>(videoWindowManager()->currentVideoWindowController())
                : nullptr;
        QWidget* window = controller ? controller->window() : nullptr;
        return window && QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }
    void playStop() { shell->performDocumentCommand(ZNDocumentCommand::HandlePlayStopMenuItem); }
    // The hint, once up.
    QMessageBox* hint() const
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
                return box;
        return nullptr;
    }

    void hintInFrontOfTheShownVideoWindow();

    ScopedHome home;
};

// The first Play with the picture shown, drawn with layers or with OpenGL: the hint is a sheet on
// the video window, in front of it and the active window; its OK plays.
TEST_F(HighPerformanceHint, IsASheetInFrontOfTheVideoWindowAndItsOKPlays)
{
    for (const char* method : {"default", "opengl"}) {
        SCOPED_TRACE(method);
        openProject(method);
        UserDefaults::standard().removeObject(QStringLiteral("showHighPerformancePlaybackAlert"));
        ASSERT_EQ(videoWindowManager()->drawingMethod(), std::string(method) == "opengl" ? 1 : 0);
        hintInFrontOfTheShownVideoWindow();
    }
}

void HighPerformanceHint::hintInFrontOfTheShownVideoWindow()
{
    QWidget* video = shownVideoWindow();
    ASSERT_TRUE(video);
    shell->mainWindow()->activateWindow(); // Play pressed in the project's window
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == shell->mainWindow(); }, 15000));
    playStop();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(runUntil([&] { return (box = hint()) != nullptr; }, 15000));
    EXPECT_EQ(box->parentWidget(), video);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    EXPECT_TRUE(runUntil([&] { return stackedAbove(*box, *video) && QApplication::activeWindow() == box; }, 15000));
    EXPECT_TRUE(stackedAbove(*box, *video)) << "behind the video window";
    EXPECT_EQ(QApplication::activeWindow(), box) << "the keys go elsewhere";
    EXPECT_FALSE(transport()->isPlaying());
    box->checkBox()->setChecked(false);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(runUntil([&] { return transport()->isPlaying(); }, 15000));
    playStop();
}

// The picture closed while the hint is up, from the Window menu or its own close button: the hint
// goes with it as if never asked (nothing plays, nothing is remembered), and the next Play plays at
// once, asking nothing on a window no one sees.
TEST_F(HighPerformanceHint, GoesWithTheVideoWindowAndNeverHoldsAPlay)
{
    for (const bool byCloseButton : {false, true}) {
        SCOPED_TRACE(byCloseButton ? "closed by its close button" : "closed from the Window menu");
        UserDefaults::standard().removeObject(QStringLiteral("showHighPerformancePlaybackAlert"));
        QWidget* video = shownVideoWindow();
        ASSERT_TRUE(video);
        playStop();
        ASSERT_TRUE(runUntil([&] { return hint() != nullptr; }, 15000));
        if (byCloseButton)
            video->close();
        else
            toggleVideoWindow();
        ASSERT_TRUE(runUntil([&] { return hint() == nullptr; }, 15000)) << "the hint stayed up";
        drainEvents();
        EXPECT_FALSE(transport()->isPlaying()) << "played on a hint no one answered";
        EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("showHighPerformancePlaybackAlert")))
            << "taken as Do not show again";
        playStop();
        EXPECT_TRUE(runUntil([&] { return transport()->isPlaying(); }, 15000)) << "Play is held";
        playStop();
        ASSERT_FALSE(transport()->isPlaying());

        // Asked again: no hint while the picture is closed.
        UserDefaults::standard().removeObject(QStringLiteral("showHighPerformancePlaybackAlert"));
        playStop();
        drainEvents();
        EXPECT_EQ(hint(), nullptr);
        EXPECT_TRUE(transport()->isPlaying());
        playStop();
        ASSERT_FALSE(transport()->isPlaying());
    }
}

} // namespace
} // namespace zn::test
