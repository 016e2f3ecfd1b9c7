// The application's windows on a real X display under a window manager (openbox), as a user sees
// them: a project's window stays where the user put it when another copy's save is read again
// (the window manager places a new window where it sees fit), and an alert is in front of the
// video window floating above other windows, and has the keys, until it is answered.

#include "ScriptedCopy.h"

#include "App/ZNApplicationParts.h"
#include "Document/Document.h"
#include "MainWindow/ZNVideoWindowExtension.h"
#include "MediaImportWindow/ZNDocumentMediaImport.h"
#include "MediaImportWindow/ZNMediaImportController.h"
#include "MediaImportWindow/ZNMediaImportWindowController.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/Ui/QtDialogServices.h"
#include "Platform/UserDefaults.h"
#include "Playback/ZNTimelinePlayController.h"
#include "Support/LaunchedShell.h"
#include "Support/MediaTestUtil.h"
#include "VideoWindow/ZNVideoWindowBaseController.h"
#include "VideoWindow/ZNVideoWindowManager.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

xcb_connection_t* x11Connection()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// A window property of the root window, as 32-bit values.
std::vector<std::uint32_t> rootProperty(const char* name)
{
    std::vector<std::uint32_t> values;
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return values;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(std::strlen(name)), name), nullptr);
    if (!atom)
        return values;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, screen->root, atom->atom, XCB_ATOM_ANY, 0, 4096), nullptr);
    std::free(atom);
    if (!reply)
        return values;
    if (reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// Whether above is stacked above below, as the window manager stacks its windows.
bool stackedAbove(const QWidget& above, const QWidget& below)
{
    const std::vector<std::uint32_t> order = rootProperty("_NET_CLIENT_LIST_STACKING");
    const auto at = [&](const QWidget& w) {
        return w.windowHandle() ? std::find(order.begin(), order.end(), std::uint32_t(w.windowHandle()->winId()))
                                : order.end();
    };
    return at(above) != order.end() && at(below) != order.end() && at(above) > at(below);
}

// Keys typed on the keyboard: they go to the window that has the focus.
void type(const char* keys)
{
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)});
}

class OnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZN_REQUIRE_TOOL("openbox");
        ZN_REQUIRE_TOOL("xdotool");
        ASSERT_TRUE(x11Connection()) << "no X display";
        windowManager.start(QStringLiteral("openbox"), {});
        ASSERT_TRUE(windowManager.waitForStarted(30000));
        ASSERT_TRUE(runUntil([] { return !rootProperty("_NET_SUPPORTING_WM_CHECK").empty(); }, 30000))
            << "the window manager did not start";
        registerApplicationParts();
        shell.launch();
        shell.app->menuItem("brandNewProjectMenuItem")->trigger();
        ASSERT_TRUE(runUntil([&] { return current() && current()->document().project() && window(); }, 30000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    }
    void TearDown() override
    {
        AlertService::setInstance(std::make_unique<ScriptedAlertService>());
        windowManager.terminate();
        windowManager.waitForFinished(10000);
    }

    ZNShellDocument* current() const { return shell.current(); }
    QWidget* window() const { return current() ? current()->mainWindow() : nullptr; }
    ObjectContext* context() const { return current()->document().managedObjectContext(); }
    void trigger(const char* item)
    {
        shell.app->validateMenuItems();
        QAction* action = shell.app->menuItem(item);
        ASSERT_TRUE(action && action->isEnabled()) << item;
        action->trigger();
    }
    ZNTimelinePlayController* transport() const
    {
        return current()->extension<ZNTimelinePlayController>(QString::fromLatin1(kZNTransportExtension));
    }
    QWidget* videoWindow() const
    {
        auto* manager = dynamic_cast<ZNVideoWindowManager*>(transport()->videoWindowManager());
        auto* controller =
            manager ? dynamic_cast<ZNVideoWindowBaseController*>(manager->currentVideoWindowController()) : nullptr;
        QWidget* shown = controller ? controller->loadedWindow() : nullptr;
        return shown && shown->isVisible() ? shown : nullptr;
    }

    QProcess windowManager;
    LaunchedShell shell;
};

// The user moves and resizes the project's window; another copy saves the project, which is read
// again here: its window is where the user left it, as large.
TEST_F(OnTheDesktop, AReloadKeepsTheProjectWindowWhereTheUserPutIt)
{
    const QString path = shell.dir.filePath(QStringLiteral("spot.znproj"));
    auto* scene = context()->insert<ZNScene>();
    scene->setProject(current()->document().project());
    scene->setName(QStringLiteral("Opening"));
    shell.dialogs->enqueueSave(path);
    trigger("saveMenuItem");
    ASSERT_TRUE(runUntil([&] { return current()->filePath() == path && !current()->isDocumentEdited(); }, 30000));
    ScriptedCopy other(path);
    ASSERT_EQ(other.take(QStringLiteral("opened")), QStringLiteral("opened")) << other.output();

    const QRect chosen(137, 91, 1263, 655);
    window()->setGeometry(chosen);
    ASSERT_TRUE(runUntil([&] { return window()->geometry() == chosen; }, 15000))
        << "the window manager left it at " << window()->x() << "," << window()->y();
    drainEvents(20);
    runUntil([] { return false; }, 500);
    const QRect placed = window()->frameGeometry();
    const QRect inside = window()->geometry();

    for (const char* rename : {"rename Opening|Cold open", "rename Cold open|Prologue"}) {
        SCOPED_TRACE(rename);
        const QPointer<ZNShellDocument> before = current();
        other.send(QString::fromLatin1(rename));
        ASSERT_EQ(other.ask(QStringLiteral("save"), QStringLiteral("saved")), QStringLiteral("saved"))
            << other.output();
        ASSERT_TRUE(runUntil([&] { return !before && current() && window() && window()->isVisible(); }, 30000))
            << "never reloaded";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        runUntil([] { return false; }, 1000); // what the window manager does once it has framed the window
        EXPECT_EQ(window()->geometry(), inside)
            << "now at " << window()->geometry().x() << "," << window()->geometry().y() << " "
            << window()->geometry().width() << "×" << window()->geometry().height() << " instead of " << inside.x()
            << "," << inside.y();
        EXPECT_EQ(window()->frameGeometry(), placed);
    }
}

// A movie at 29.97 imported into a 25 fps project whose start has a label, with the video window
// floating above other windows: the frame-rate question, and then the note that the labels
// changed, are each in front of the video window and have the keys; Ctrl+G typed then does not
// reach the toolbar's timecode.
TEST_F(OnTheDesktop, AnAlertIsInFrontOfTheFloatingVideoWindowAndHasTheKeys)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    AlertService::setInstance(std::make_unique<QtAlertService>());
    UserDefaults::standard().setBool(QStringLiteral("video_window_always_on_top"), true);
    current()->document().project()->setMasterStartOffsetTimecode(QStringLiteral("01:00:00:07"));
    context()->processPendingChanges();
    MediaFolder media;
    const QString movie =
        media.ffmpeg(QStringLiteral("ntsc.mp4"), {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                  QStringLiteral("testsrc=d=20:s=320x180:r=30000/1001"),
                                                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                  QStringLiteral("sine=d=20"), QStringLiteral("-shortest")});
    ASSERT_FALSE(movie.isEmpty());

    // File ▸ Import Media…, then Import in its sheet: the movie opens in the video window.
    current()->mediaImport().showMediaImportSheetWithURL(movie);
    ZNMediaImportWindowController* sheet = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
            sheet = current()->mediaImport().mediaImportController().mediaImportWindowController();
            return sheet && sheet->importButton()->isEnabled();
        },
        30000));
    sheet->importButton()->click();

    const auto alertUp = [](const QString& title) -> QMessageBox* {
        for (QWidget* shown : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(shown); box && box->isVisible() && box->text() == title)
                return box;
        return nullptr;
    };
    // In front of the video window and active, once both are up and the window manager has settled.
    const auto inFront = [&](QMessageBox* box) {
        QWidget* video = videoWindow();
        return video && QTest::qWaitForWindowExposed(box, 100) && stackedAbove(*box, *video) &&
               QApplication::activeWindow() == box;
    };
    QMessageBox* question = nullptr;
    ASSERT_TRUE(
        runUntil([&] { return (question = alertUp(QStringLiteral("Different Frame Rates Detected"))); }, 30000));
    ASSERT_TRUE(runUntil([&] { return videoWindow() != nullptr; }, 30000)) << "the import showed no video window";
    runUntil([] { return false; }, 1000);
    EXPECT_TRUE(inFront(question)) << "behind the video window, or without the keys";

    // Ctrl+G goes to the question, not to the project's window under it.
    auto* timecode = window()->findChild<QLineEdit*>(QStringLiteral("timeCodeTextField"));
    ASSERT_TRUE(timecode);
    type("ctrl+g");
    drainEvents(20);
    EXPECT_FALSE(timecode->hasFocus() || timecode->hasSelectedText()) << "Ctrl+G edits the timecode";
    EXPECT_TRUE(question->isVisible());

    QAbstractButton* dropFrame = nullptr;
    for (QAbstractButton* button : question->buttons())
        if (button->text() == QStringLiteral("Yes, as 29.97 fps DF"))
            dropFrame = button;
    ASSERT_TRUE(dropFrame) << "no drop-frame answer";
    dropFrame->click();
    QMessageBox* note = nullptr;
    ASSERT_TRUE(
        runUntil([&] { return (note = alertUp(QStringLiteral("The labels changed with the frame rate."))); }, 30000));
    runUntil([] { return false; }, 1000);
    EXPECT_TRUE(inFront(note)) << "behind the video window, or without the keys";
    // Return on the keyboard answers it; the video window floats again.
    type("Return");
    EXPECT_TRUE(runUntil([&] { return !alertUp(QStringLiteral("The labels changed with the frame rate.")); }, 15000))
        << "Return did not reach the note";
    QWidget* video = videoWindow();
    ASSERT_TRUE(video);
    EXPECT_TRUE(runUntil(
        [&] {
            return video->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint) && stackedAbove(*video, *window());
        },
        15000))
        << "the video window no longer floats";
}

} // namespace
} // namespace zn::test
