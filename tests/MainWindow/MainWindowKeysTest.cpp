/*
 * Sends key presses to the main window and the windows around it and checks where each one ends
 * up: as a seek or play call on the fake transport, a call on the fake script editing, a document
 * command, or a triggered menu action. The fixture installs the key router on the application and
 * gives the window its document, defaults and menu items, so a press takes the same route as in
 * the program. Later tests cover windows that pass keys on, text fields that keep them, the
 * grouping of fast frame steps into a seeking session, and the notifications around a sheet.
 */
#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "FakeDocument.h"
#include "MainWindow/ZNApplication.h"
#include "MainWindow/ZNDocumentKeyWindow.h"
#include "MainWindow/ZNMainWindow.h"
#include "MainWindow/ZNShellNotifications.h"
#include "MainWindow/ZNTransparentEnableWindow.h"
#include "Platform/UserDefaults.h"
#include "Support/LogCapture.h"
#include "Support/TestUtil.h"

#include <QAction>
#include <QDialog>
#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Notes each flag change as text, with true as 1 and false as 0, so "seek 1" followed by "seek 0"
// is one session from start to end.
struct RecordingLink : ZNExternalApplicationLink {
    QStringList calls;
    void setSeekInvokedByZarnel(bool v) override { calls << QStringLiteral("seek %1").arg(v); }
    void setStopInvokedByZarnel(bool v) override { calls << QStringLiteral("stop %1").arg(v); }
};

class MainWindowKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.ini"));
        ZNPreferenceExportManager(*defaults).registerFactoryDefaults();
        router = new ZNKeyEquivalentRouter(qApp);
        // As a filter on the application, the router sees a key before the widget that the key is
        // sent to.
        qApp->installEventFilter(router);
        providePart(kZNExternalApplicationLink, &link);
        window.setUserDefaults(defaults.get());
        window.setZnDocument(&document);
        ZNKeyEquivalentItems items;
        items.timelineZoomIn = item("Ctrl+]");
        items.timelineZoomOut = item("Ctrl+[");
        items.play = item("Ctrl+Return");
        items.playSelectedLines = item("Ctrl+Shift+Return");
        items.requestRecord = item("Ctrl+R");
        items.selectPreviousLine = item("Ctrl+Up");
        items.selectNextLine = item("Ctrl+Down");
        window.setKeyEquivalentItems(items);
        window.resize(400, 300);
        window.show();
    }
    void TearDown() override
    {
        // The application outlives the fixture, so the filter comes off before the router is
        // deleted, and the link is withdrawn before the member it points to goes away.
        qApp->removeEventFilter(router);
        delete router;
        withdrawPart(kZNExternalApplicationLink);
    }
    // The action belongs to the window and is freed with it. menuTriggers counts the times an
    // action really fired, which tells a menu shortcut apart from a command sent straight to the
    // document.
    QAction* item(const char* shortcut)
    {
        auto* action = new QAction(&window);
        action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
        window.addAction(action);
        QObject::connect(action, &QAction::triggered, [this] { ++menuTriggers; });
        return action;
    }
    // Without a target the key goes to the main window.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWidget* target = nullptr)
    {
        QTest::keyClick(target ? target : &window, key, modifiers);
    }

    QTemporaryDir dir;
    // The defaults and the document are declared before the window and so destroyed after it,
    // because the window is given pointers to both.
    std::unique_ptr<UserDefaults> defaults;
    ZNKeyEquivalentRouter* router = nullptr;
    RecordingLink link;
    FakeDocument document{QStringLiteral("doc")};
    ZNMainWindow window;
    QLineEdit* lineEdit = nullptr;
    int menuTriggers = 0;
};

TEST_F(MainWindowKeys, KeyTableSeeksStepsNudgesAndPlays)
{
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool playing;
        bool editing;
        std::optional<double> seekTo; // none: no seek
        QStringList transportCalls;
        QStringList editingCalls;
    };
    const auto C = Qt::ControlModifier; // Command
    const auto O = Qt::AltModifier; // Option
    const auto M = Qt::MetaModifier; // Control
    const auto S = Qt::ShiftModifier;
    // The expected times follow from the fake's 10.0 seconds and 0.04 second frames: a step gives
    // 10.04 or 9.96, Command with Option moves by one second, and adding Control makes it ten, so
    // 0.0 or 20.0. Plain W and Q step even during playback, while Command with an arrow does not.
    const Case cases[] = {
        {"w steps to the next frame", Qt::Key_W, {}, false, false, 10.04, {}, {}},
        {"q steps to the previous frame", Qt::Key_Q, {}, false, false, 9.96, {}, {}},
        {"w steps even while playing", Qt::Key_W, {}, true, false, 10.04, {}, {}},
        {"shift w is not a step", Qt::Key_W, S, false, false, std::nullopt, {}, {}},
        {"command right steps a frame", Qt::Key_Right, C, false, false, 10.04, {}, {}},
        {"command = is a forward key", Qt::Key_Equal, C, false, false, 10.04, {}, {}},
        {"command - is a backward key", Qt::Key_Minus, C, false, false, 9.96, {}, {}},
        {"command right with lines selected nudges them later",
         Qt::Key_Right,
         C,
         false,
         true,
         std::nullopt,
         {},
         {"shift later"}},
        {"command left with lines selected nudges them earlier",
         Qt::Key_Left,
         C,
         false,
         true,
         std::nullopt,
         {},
         {"shift earlier"}},
        {"command option right seeks a second on", Qt::Key_Right, C | O, false, false, 11.0, {}, {}},
        {"command option left seeks a second back", Qt::Key_Left, C | O, false, false, 9.0, {}, {}},
        {"command option control left seeks ten seconds back", Qt::Key_Left, C | O | M, false, false, 0.0, {}, {}},
        {"command option control + seeks ten seconds on", Qt::Key_Plus, C | O | M, false, false, 20.0, {}, {}},
        {"command control left does nothing", Qt::Key_Left, C | M, false, false, std::nullopt, {}, {}},
        {"no stepping while playing", Qt::Key_Right, C, true, false, std::nullopt, {}, {}},
        {"space plays when stopped", Qt::Key_Space, {}, false, false, std::nullopt, {"play"}, {}},
        {"space stops when playing", Qt::Key_Space, {}, true, false, std::nullopt, {"stop"}, {}},
        {"option space plays the selected lines", Qt::Key_Space, O, false, false, std::nullopt, {}, {"play line"}},
        {"shift option space plays them as a recording pass",
         Qt::Key_Space,
         S | O,
         false,
         false,
         std::nullopt,
         {},
         {"play line recording"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new transport puts the time back to 10.0, so that seeks from earlier rows do not add
        // up.
        document.transport = FakeTransport();
        document.transport.playing = c.playing;
        document.editing.calls.clear();
        document.editing.editing = c.editing;
        press(c.key, c.modifiers);
        if (c.seekTo) {
            // Must stop the test on failure, since the next line reads the first element.
            ASSERT_EQ(document.transport.seeks.size(), 1u);
            // Adding 0.04 to 10.0 is not exact in binary, hence the tolerance.
            EXPECT_NEAR(document.transport.seeks[0], *c.seekTo, 1e-9);
            EXPECT_EQ(document.transport.lastSender, &window);
        } else {
            EXPECT_TRUE(document.transport.seeks.empty());
        }
        EXPECT_EQ(document.transport.calls, c.transportCalls);
        EXPECT_EQ(document.editing.calls, c.editingCalls);
    }
    // None of the keys above may also go out as a document command.
    EXPECT_TRUE(document.commands.empty());
}

TEST_F(MainWindowKeys, SpaceInLocalRecordingAndWhenTheLineCallDeclines)
{
    document.localRecording = true;
    press(Qt::Key_Space, Qt::ShiftModifier | Qt::AltModifier);
    press(Qt::Key_Space, Qt::AltModifier);
    // The first flag is recording and the second autoStop: here Shift is what turns autoStop on,
    // giving "local 1 1 0" with it and "local 1 0 0" without.
    EXPECT_EQ(document.editing.calls, (QStringList{"local 1 1 0", "local 1 0 0"}));
    EXPECT_TRUE(document.transport.calls.isEmpty());

    document.editing.answer = false; // nothing selected to play: space falls back to play/stop
    // The fallback toggles, so with playback running it has to be a stop, and the external link is
    // told about it.
    document.transport.playing = true;
    link.calls.clear();
    press(Qt::Key_Space, Qt::AltModifier);
    EXPECT_EQ(document.transport.calls, QStringList{"stop"});
    EXPECT_EQ(link.calls, QStringList{"stop 1"});
}

TEST_F(MainWindowKeys, NothingWhilePlaybackCannotStart)
{
    document.playbackReady = false;
    // Each key is tried with Command and alone, so neither stepping nor play and stop gets
    // through.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Right}) {
        press(key, Qt::ControlModifier);
        press(key);
    }
    EXPECT_TRUE(document.transport.calls.isEmpty());
    EXPECT_TRUE(document.transport.seeks.empty());
}

TEST_F(MainWindowKeys, MenuKeyEquivalentsSendTheirCommandFirst)
{
    press(Qt::Key_BracketRight, Qt::ControlModifier);
    press(Qt::Key_Return, Qt::ControlModifier);
    press(Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    press(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(document.commands, (std::vector<ZNDocumentCommand>{
                                     ZNDocumentCommand::TimelineZoomIn, ZNDocumentCommand::HandlePlayStopMenuItem,
                                     ZNDocumentCommand::PlaySelectedLines, ZNDocumentCommand::SelectNextLine}));
    EXPECT_EQ(menuTriggers, 0); // the menu's own shortcut did not fire as well

    // Modifiers must match exactly; hidden and disabled items are not matched.
    document.commands.clear();
    // One modifier more than the zoom item's Ctrl+] is enough to miss it.
    press(Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier);
    window.keyEquivalentItems().requestRecord->setEnabled(false);
    press(Qt::Key_R, Qt::ControlModifier);
    window.keyEquivalentItems().selectPreviousLine->setVisible(false);
    press(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_TRUE(document.commands.empty());
}

// The video window passes the document window's keys on: the key equivalents, the keys the
// document window handles itself, and any other menu item's key; a text field in it keeps its keys.
TEST_F(MainWindowKeys, TheVideoWindowPassesTheDocumentsKeysOn)
{
    ZNTransparentEnableWindow video;
    video.setKeyCommandWindow(&window);
    video.resize(200, 100);
    video.show();
    // This action is not among the key equivalent items, so its key does not become a document
    // command: the action itself has to fire, which shows in menuTriggers.
    QAction* save = item("Ctrl+S");
    press(Qt::Key_Return, Qt::ControlModifier, &video);
    EXPECT_EQ(document.commands, std::vector<ZNDocumentCommand>{ZNDocumentCommand::HandlePlayStopMenuItem});
    press(Qt::Key_Space, {}, &video);
    EXPECT_EQ(document.transport.calls, QStringList{"play"});
    press(Qt::Key_S, Qt::ControlModifier, &video);
    EXPECT_EQ(menuTriggers, 1);
    save->setEnabled(false);
    press(Qt::Key_S, Qt::ControlModifier, &video);
    EXPECT_EQ(menuTriggers, 1);

    auto* field = new QLineEdit(&video);
    field->show();
    // The space is typed into the field, and the list of transport calls still holds only the
    // earlier play.
    press(Qt::Key_Space, {}, field);
    EXPECT_EQ(field->text(), " ");
    EXPECT_EQ(document.transport.calls, QStringList{"play"});
    // A window that passes nothing on keeps its keys.
    ZNTransparentEnableWindow other;
    other.show();
    press(Qt::Key_Space, {}, &other);
    EXPECT_EQ(document.transport.calls, QStringList{"play"});
}

// A window of the project's own (the detection assistant), a text field in it and the sheet over
// it pass the main window's Close, Save and Quit keys on to the main window's items, as pressed
// there; their other keys stay their own, and a window of no project passes nothing on.
TEST_F(MainWindowKeys, AProjectsOwnWindowAndItsSheetPassCloseSaveAndQuitOn)
{
    QStringList fired;
    for (const auto& [outlet, keys] : {std::pair{"closeMenuItem", "Ctrl+W"}, std::pair{"saveMenuItem", "Ctrl+S"},
                                       std::pair{"quitMenuItem", "Ctrl+Q"}}) {
        // Made without item(), so that these actions add to fired and not to menuTriggers, which
        // has to stay at 0 below.
        auto* action = new QAction(&window);
        action->setObjectName(QString::fromLatin1(outlet));
        action->setShortcut(QKeySequence(QString::fromLatin1(keys)));
        window.addAction(action);
        // The name is copied into the lambda because the action fires long after this turn of the
        // loop has ended.
        QObject::connect(action, &QAction::triggered,
                         [&fired, outlet = QString::fromLatin1(outlet)] { fired << outlet; });
    }
    QWidget assistant;
    // This call ties the assistant to the project; the stranger below gets no such tie, and its
    // keys go nowhere.
    setDocumentMainWindow(assistant, &window);
    auto* field = new QLineEdit(&assistant);
    assistant.resize(200, 100);
    assistant.show();
    auto* sheet = new QDialog(&assistant, Qt::Sheet);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    QWidget stranger;
    stranger.show();

    struct Case {
        const char* from;
        QWidget* widget;
        Qt::Key key;
        QStringList fired;
    };
    // Ctrl+R belongs to the record item of the main window, yet from the assistant it must cause
    // neither a command nor a trigger: only Close, Save and Quit are passed on.
    const Case cases[] = {
        {"window close", &assistant, Qt::Key_W, {"closeMenuItem"}},
        {"window save", &assistant, Qt::Key_S, {"saveMenuItem"}},
        {"window quit", &assistant, Qt::Key_Q, {"quitMenuItem"}},
        {"text field save", field, Qt::Key_S, {"saveMenuItem"}},
        {"sheet close", sheet, Qt::Key_W, {"closeMenuItem"}},
        {"sheet quit", sheet, Qt::Key_Q, {"quitMenuItem"}},
        {"window other item", &assistant, Qt::Key_R, {}},
        {"window of no project", &stranger, Qt::Key_W, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        fired.clear();
        document.commands.clear();
        c.widget->setFocus();
        press(c.key, Qt::ControlModifier, c.widget);
        EXPECT_EQ(fired, c.fired);
        EXPECT_TRUE(document.commands.empty());
        EXPECT_EQ(menuTriggers, 0);
    }
    // A disabled item is not reached.
    window.findChild<QAction*>(QStringLiteral("saveMenuItem"))->setEnabled(false);
    fired.clear();
    press(Qt::Key_S, Qt::ControlModifier, &assistant);
    EXPECT_TRUE(fired.isEmpty());
}

TEST_F(MainWindowKeys, TextEditorsKeepTheirKeys)
{
    lineEdit = new QLineEdit(&window);
    lineEdit->show();
    window.activateWindow();
    // focusWidget() reports a widget only in the active window, so the focus check has to wait for
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    lineEdit->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), lineEdit);
    press(Qt::Key_W, {}, lineEdit);
    // Ctrl+] is the zoom item's key, but with a text field in focus it neither types anything nor
    // becomes a command.
    press(Qt::Key_BracketRight, Qt::ControlModifier, lineEdit);
    EXPECT_EQ(lineEdit->text(), "w");
    EXPECT_TRUE(document.transport.seeks.empty());
    EXPECT_TRUE(document.commands.empty());
}

TEST_F(MainWindowKeys, SeekingSessionLogsEveryFourthStepAndTheEnd)
{
    defaults->setInteger("zn_video_scrub_interval", 0); // 0 means 4
    EXPECT_EQ(window.seekingSessionMessageEventSendingInterval(), 4u);
    LogCapture log;
    // Six steps from 10.0 reach 10.24. With an interval of 4 the first and the fifth step are
    // logged, at 10.04 and 10.20, and the end of the session sends the final position.
    for (int i = 0; i < 6; ++i)
        press(Qt::Key_W);
    EXPECT_TRUE(window.seekingSessionBegin());
    // No call ends the session; it finishes by itself once the steps have stopped, so the test
    // just runs events until then.
    ASSERT_TRUE(runUntil([&] { return !window.seekingSessionBegin(); }));
    const QStringList lines = log.lines().filter(QRegularExpression("Sending seek message|Seeking session ended"));
    EXPECT_EQ(lines, (QStringList{"Sending seek message 00:00:10:00 (10.040000s)",
                                  "Sending seek message 00:00:10:00 (10.200000s)", "Seeking session ended!",
                                  "Sending seek message 00:00:10:00 (10.240000s)"}));
    // The link hears of the session once at its start and once at its end, not at each step.
    EXPECT_EQ(link.calls, (QStringList{"seek 1", "seek 0"}));
}

TEST_F(MainWindowKeys, WithScrubbingOffStepsSeekWithoutASession)
{
    defaults->setBool("zn_video_scrub_enabled", false);
    LogCapture log;
    press(Qt::Key_W);
    press(Qt::Key_W);
    EXPECT_EQ(document.transport.seeks.size(), 2u);
    EXPECT_FALSE(window.seekingSessionBegin());
    // Gives a message that is sent late the chance to appear before the log is checked.
    drainEvents();
    EXPECT_FALSE(log.contains("Sending seek message"));
    EXPECT_TRUE(link.calls.isEmpty());
}

TEST_F(MainWindowKeys, SheetsDisableNewAndOpenWhileTheyAreUp)
{
    // Declared before the observers, whose callbacks write to it, so it is still there when they
    // are removed.
    QStringList notes;
    ScopedObserver enable(
        NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(kZNEnableNewFileOpenFileMenuNotification),
                                                        &window, [&](const Notification&) { notes << "enable"; }));
    ScopedObserver disable(
        NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(kZNDisableNewFileOpenFileMenuNotification),
                                                        &window, [&](const Notification&) { notes << "disable"; }));
    auto* sheet = new QDialog;
    // Starts at a value that the sheet does not return, so the 1 below can only come from done(1).
    int result = -1;
    window.beginSheet(sheet, [&](int r) { result = r; });
    EXPECT_EQ(notes, QStringList{"disable"});
    EXPECT_TRUE(sheet->isVisible());
    // The completion and the second notification both come before done() returns, so no events
    // need to be run before the checks.
    sheet->done(1);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(notes, (QStringList{"disable", "enable"}));
}

} // namespace
} // namespace zn::test
