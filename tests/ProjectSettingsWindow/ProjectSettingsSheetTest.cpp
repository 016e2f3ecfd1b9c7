/*
 * Tests the project settings sheet at the level of its controller: what happens to the project,
 * the maintenance tasks and the alerts between showing the sheet and the end of its changes. The
 * fixture joins a project, a plain widget as the document window and a task object that records
 * its calls. A test shows the sheet, acts on its views or on the model, ends it, and then serves
 * events until the result it waits for has come, because returning from the close does not promise
 * that the follow-up work is over. Notifications are tied to the document by the address of an
 * int.
 */
#include "MainWindow/ZNShellNotifications.h"
#include "Models/ZNProject.h"
#include "Platform/AlertService.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "ProjectFixture.h"
#include "ProjectSettingsWindow/ZNMediaManagementViewController.h"
#include "ProjectSettingsWindow/ZNProjectLanguageViewController.h"
#include "ProjectSettingsWindow/ZNProjectSettingsController.h"
#include "ProjectSettingsWindow/ZNProjectSettingsWindowController.h"
#include "Support/TestUtil.h"

#include <QAction>
#include <QCheckBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

TEST(PullingRatio, FromTheFlagsAtShowTimeAndNow)
{
    // The first two flags are the state when the sheet was shown, the last two the state now, and
    // the ratio is what the scenes still have to be multiplied by. Up to down first takes the old
    // flag back and then applies the new one. Down to up gives 1.001 × 1.001 = 1.002001, expected
    // as 1.002; both newly set give 0.999999, expected as 1.0. Unchanged flags give 1.0, even when
    // both are on.
    struct Case {
        bool up0, down0, up, down;
        double ratio;
    };
    const Case cases[] = {
        {false, false, false, false, 1.0},  {true, true, true, true, 1.0},        {false, false, true, false, 1.001},
        {false, false, false, true, 0.999}, {true, false, false, true, 0.998001}, // 0.999 × 0.999
        {false, true, true, false, 1.002}, // 1.001 × 1.001 clamped
        {false, false, true, true, 1.0}, // 1.001 × 0.999 snapped
    };
    for (const Case& c : cases) {
        // The flags label a failure, as the rows share the one assertion below.
        SCOPED_TRACE(testing::Message() << c.up0 << c.down0 << c.up << c.down);
        EXPECT_DOUBLE_EQ(ZNProjectSettingsController::pullingRatio(c.up0, c.down0, c.up, c.down), c.ratio);
    }
}

// Records what the sheet asks of the project maintenance tasks and succeeds.
class FakeTasks : public ZNProjectSettingsTasks {
public:
    bool canPull() const override { return true; }
    void startPulling(double ratio, Completion completion) override
    {
        // The ratio is recorded before the completion is called, and the completion runs inside
        // this call, so a test that sees the sheet finished also finds the ratio. An empty
        // optional reports success.
        ratios.push_back(ratio);
        completion(failPulling ? std::optional<ZNError>(ZNError(7, QStringLiteral("Scenes overlap."))) : std::nullopt);
    }
    bool canReloadWords() const override { return true; }
    void startInsertWordDelimiter(const QStringList& codes, Completion completion) override
    {
        wordCodes.push_back(codes);
        completion(std::nullopt);
    }
    std::vector<double> ratios;
    // One entry per call, so an empty vector means the task was never started; the list inside an
    // entry holds the language codes of that call.
    std::vector<QStringList> wordCodes;
    bool failPulling = false;
};

// Members are built in the order written and destroyed in reverse, so the controller goes before
// the project, window and sender it points to, and the signal is connected once the controller
// exists.
class Sheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        alerts = installScriptedAlerts();
        documentWindow.show();
        controller.setTasks(tasks);
    }

    // Returns the window the controller holds after showing. A second call may give the same
    // window or a fresh one, depending on how the sheet ended before.
    ZNProjectSettingsWindowController* show()
    {
        controller.showProjectSettingsSheet();
        return controller.windowController();
    }

    // Waits for the changes of an ended sheet.
    bool applied()
    {
        // The flag is not cleared again, so this waits for the first ending; a test that closes
        // two sheets has to reset it in between.
        return runUntil([&] { return done; });
    }

    ScriptedAlertService* alerts = nullptr;
    ProjectFixture f;
    QWidget documentWindow;
    // Its address is what counts: notifications are posted and observed with it as their sender.
    int sender = 0;
    ZNProjectSettingsController controller{&f.context, &documentWindow, &sender};
    std::shared_ptr<FakeTasks> tasks = std::make_shared<FakeTasks>();
    bool done = false;
    // The result carried by the signal is dropped here, so a failed retiming ends the wait as
    // well.
    QMetaObject::Connection watch = QObject::connect(&controller, &ZNProjectSettingsController::settingChangesApplied,
                                                     [this](bool) { done = true; });
};

TEST_F(Sheet, NothingChangedRunsNoTaskButStillAnnounces)
{
    // Both observers write to this one list, so the comparison at the end checks the order of the
    // posts as well as their number.
    std::vector<QString> posted;
    ScopedObserver languages(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("kZNProjectLanguageDidChangeNotificationName"), nullptr,
        [&](const Notification& n) { posted.push_back(n.name); }));
    ScopedObserver timeline(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("reloadTimeline"), &sender, [&](const Notification& n) { posted.push_back(n.name); }));
    ZNProjectSettingsWindowController* window = show();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowModality(), Qt::WindowModal);
    window->closeSheet();
    ASSERT_TRUE(applied());
    drainEvents();
    EXPECT_TRUE(tasks->ratios.empty());
    EXPECT_TRUE(tasks->wordCodes.empty());
    EXPECT_EQ(posted, (std::vector<QString>{"kZNProjectLanguageDidChangeNotificationName", "reloadTimeline"}));
    EXPECT_EQ(controller.windowController(), nullptr); // the next show builds a fresh window
}

TEST(SheetLifetime, AClosedWindowDoesNotOutliveItsController)
{
    installScriptedAlerts();
    ProjectFixture f;
    QWidget documentWindow;
    int sender = 0;
    // Turns null by itself when the window is destroyed, so it can be asked after the block
    // without touching freed memory.
    QPointer<ZNProjectSettingsWindowController> window;
    {
        ZNProjectSettingsController controller(&f.context, &documentWindow, &sender);
        controller.showProjectSettingsSheet();
        window = controller.windowController();
        window->closeSheet(); // its deletion waits for the event loop
        ASSERT_TRUE(window);
    }
    // No events were served since the close, so the window cannot have gone through its deferred
    // deletion: the controller took it along.
    EXPECT_FALSE(window);
    // Undo notifications reach no window of a gone controller.
    f.project->setName(QStringLiteral("Renamed"));
    drainEvents();
}

TEST_F(Sheet, PullUpRetimesAndIsStoredInTheProject)
{
    ZNProjectSettingsWindowController* window = show();
    QCheckBox* pullUp = window->mediaManagementViewController()->pullUpCheckBox();
    ASSERT_TRUE(pullUp->isEnabled());
    pullUp->setChecked(true);
    window->closeSheet();
    ASSERT_TRUE(applied());
    EXPECT_EQ(tasks->ratios, std::vector<double>{1.001});
    EXPECT_EQ(f.project->pullUp(), true);
    EXPECT_EQ(f.project->pullDown(), false);
}

TEST_F(Sheet, AFailedRetimingShowsItsErrorAndRebuildsNoWords)
{
    // Set before the sheet closes, because the fake reads it when the retiming is started.
    tasks->failPulling = true;
    ZNProjectSettingsWindowController* window = show();
    window->mediaManagementViewController()->pullDownCheckBox()->setChecked(true);
    window->closeSheet();
    ASSERT_TRUE(applied());
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Error"));
    EXPECT_EQ(alerts->requests()[0].message, QStringLiteral("Scenes overlap."));
    EXPECT_TRUE(tasks->wordCodes.empty());
}

TEST_F(Sheet, WithoutTheRetimingTaskThePullFlagsStayOff)
{
    // Replaces the fake from SetUp() before the window is made, so that the boxes are set up from
    // tasks that offer no retiming.
    controller.setTasks(std::make_shared<ZNNullProjectSettingsTasks>());
    ZNProjectSettingsWindowController* window = show();
    EXPECT_FALSE(window->mediaManagementViewController()->pullUpCheckBox()->isEnabled());
    EXPECT_FALSE(window->mediaManagementViewController()->pullDownCheckBox()->isEnabled());
    window->closeSheet();
    ASSERT_TRUE(applied());
    EXPECT_TRUE(alerts->requests().empty());
}

TEST_F(Sheet, ImportNewMediaEndsWith2048AndKeepsTheWindow)
{
    int imports = 0;
    controller.setImportMedia([&] { ++imports; });
    ZNProjectSettingsWindowController* window = show();
    // Ends the sheet by another way than closeSheet(): the window is hidden at once and no
    // retiming is started. The controller keeps the window here, so the next show brings back the
    // same one, while after a normal close it holds none.
    controller.closeProjectSettingsAndStartImportNewMedia();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(imports, 0); // on the next turn
    ASSERT_TRUE(runUntil([&] { return imports == 1; }));
    EXPECT_TRUE(tasks->ratios.empty());
    EXPECT_EQ(show(), window);
}

TEST_F(Sheet, TheDocumentsForcedCloseEndsTheSheetNormally)
{
    ZNProjectSettingsWindowController* window = show();
    window->mediaManagementViewController()->pullUpCheckBox()->setChecked(true);
    // Posted with the document's sender, this has to work like closeSheet(): the box ticked above
    // still leads to one retiming by 1.001.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNSheetShouldForceToCloseNotification), &sender);
    ASSERT_TRUE(applied());
    EXPECT_EQ(tasks->ratios, std::vector<double>{1.001});
}

TEST_F(Sheet, UndoInsideTheWindowFollowsTheDocument)
{
    ZNProjectSettingsWindowController* window = show();
    EXPECT_FALSE(window->undoAction()->isEnabled());
    // Choosing a template adds a language to the document. The window's own undo action has to
    // remove it again, leaving nothing to undo and one step to redo, which also shows that the
    // addition was a single step.
    window->projectLanguageViewController()->languageTemplateSelected(ZNLanguageTemplate(QStringLiteral("ja")), false);
    drainEvents();
    EXPECT_TRUE(window->undoAction()->isEnabled());
    window->undoAction()->trigger();
    EXPECT_EQ(f.language("ja"), nullptr);
    EXPECT_FALSE(window->undoAction()->isEnabled());
    EXPECT_TRUE(window->redoAction()->isEnabled());
}

TEST_F(Sheet, ChangedDelimitersAreRebuiltAfterTheSheet)
{
    ZNProjectSettingsWindowController* window = show();
    // Changed on the model while the sheet is open, not through its views. Closing still has to
    // notice it and start one rebuild that names just this language.
    f.language("fr")->setDelimiter(QStringLiteral("_"));
    window->closeSheet();
    ASSERT_TRUE(applied());
    ASSERT_EQ(tasks->wordCodes.size(), 1u);
    EXPECT_EQ(tasks->wordCodes[0], QStringList{"fr"});
}

} // namespace
} // namespace zn::test
