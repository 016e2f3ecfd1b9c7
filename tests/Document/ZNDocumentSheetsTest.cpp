/*
 * Progress sheets and alerts are checked here without any real window. A fake view logs each call
 * the sheets make on it, and a scripted alert service keeps the alert requests, so a test compares
 * whole sequences instead of single values. Calls made on the main thread with nothing waiting
 * reach the view at once; calls from a worker wait until the main thread's events are drained. The
 * alert tests drain the events too before they read the requests.
 */
#include "QtPrinters.h"
#include "Document/ZNDocumentSheets.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "FakeSheetView.h"
#include "Platform/AlertService.h"
#include "Support/TestUtil.h"

#include <gtest/gtest.h>

#include <thread>

namespace zn::test {
namespace {

class DocumentSheets : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto service = std::make_unique<ScriptedAlertService>();
        // The service is owned by AlertService after the move. This plain pointer is for reading
        // the requests and is good only until TearDown() installs another instance.
        alerts = service.get();
        AlertService::setInstance(std::move(service));
        sheets.setView(&view);
        drainEvents();
    }
    void TearDown() override { AlertService::setInstance(std::make_unique<ScriptedAlertService>()); }

    QStringList alertTexts() const
    {
        QStringList out;
        for (const AlertRequest& r : alerts->requests())
            out << r.title + QStringLiteral(" | ") + (r.message.isNull() ? QStringLiteral("<none>") : r.message);
        return out;
    }

    ScriptedAlertService* alerts = nullptr;
    FakeSheetView view;
    // There is no parent window to offer, so the provider returns null.
    ZNDocumentSheets sheets{[] { return static_cast<QWidget*>(nullptr); }};
};

TEST_F(DocumentSheets, ShowingAgainResetsTheBarWithoutASecondSheet)
{
    sheets.showProgressSheetForWindow(nullptr, QStringLiteral("Start!"));
    sheets.updateProgress(0.4);
    drainEvents();
    // The first showing logs four calls: value, message, animate and begin. The second repeats the
    // first three and leaves out begin, because the sheet is already up; its value:0 takes back
    // the 0.4 reported before.
    sheets.showProgressSheetForWindow(nullptr, QStringLiteral("Again"));
    EXPECT_EQ(view.log,
              (QStringList{QStringLiteral("value:0"), QStringLiteral("message:Start!"), QStringLiteral("animate"),
                           QStringLiteral("begin"), QStringLiteral("value:0.4"), QStringLiteral("value:0"),
                           QStringLiteral("message:Again"), QStringLiteral("animate")}));
    view.log.clear();
    // The sheet-level show only changes the message of a visible sheet.
    sheets.showProgressSheetWithMessage(QStringLiteral("Third"));
    EXPECT_EQ(view.log, QStringList{QStringLiteral("message:Third")});
}

TEST_F(DocumentSheets, EndingStopsTheAnimationAndEndingAgainOnlyLogs)
{
    sheets.showProgressSheetWithMessage(QStringLiteral("Go"));
    view.log.clear();
    sheets.hideProgressSheetForWindow(nullptr);
    sheets.hideProgressSheetForWindow(nullptr);
    // Two hides leave one end and one still, so the second hide did not reach the view.
    EXPECT_EQ(view.log, (QStringList{QStringLiteral("end"), QStringLiteral("still")}));
}

TEST_F(DocumentSheets, ReportsFromAWorkerArriveInOrderAfterTheSheet)
{
    std::thread worker([this] {
        sheets.showProgressSheetForWindow(nullptr, QStringLiteral("Importing"));
        sheets.updateProgress(0.25);
        sheets.updateProgressMessage(QStringLiteral("Scenes"));
        sheets.updateProgress(0.5);
        sheets.hideProgressSheetForWindow(nullptr);
    });
    // After the join the worker has made its five calls and no longer runs, so the log can be read
    // here without a race. It must still be empty, since the calls are only queued until the
    // events are drained.
    worker.join();
    EXPECT_TRUE(view.log.isEmpty()) << "nothing touches the view off the main thread";
    drainEvents();
    EXPECT_EQ(view.log,
              (QStringList{QStringLiteral("value:0"), QStringLiteral("message:Importing"), QStringLiteral("animate"),
                           QStringLiteral("begin"), QStringLiteral("value:0.25"), QStringLiteral("message:Scenes"),
                           QStringLiteral("value:0.5"), QStringLiteral("end"), QStringLiteral("still")}));
}

// A report made on the main thread after a worker asked for the sheet comes after the sheet's
// showing, which would otherwise set the bar back to 0 over it; once nothing waits, reports
// there apply at once again.
TEST_F(DocumentSheets, AReportAfterAWorkersShowIsNotUndoneByIt)
{
    std::thread worker([this] { sheets.showProgressSheetForWindow(nullptr, QStringLiteral("Importing")); });
    worker.join();
    sheets.updateProgress(0.6);
    sheets.updateProgressMessage(QStringLiteral("Scenes"));
    drainEvents();
    // With the order kept, the bar goes 0, then 0.6. Had the report been applied at once, the log
    // would begin with value:0.6 and the sheet's later value:0 would leave the bar empty.
    EXPECT_EQ(view.log,
              (QStringList{QStringLiteral("value:0"), QStringLiteral("message:Importing"), QStringLiteral("animate"),
                           QStringLiteral("begin"), QStringLiteral("value:0.6"), QStringLiteral("message:Scenes")}));
    view.log.clear();
    // Nothing is drained between this call and the check, which shows that the report was applied
    // directly and not queued.
    sheets.updateProgress(0.7);
    EXPECT_EQ(view.log, QStringList{QStringLiteral("value:0.7")});
}

// Made on the main thread, reports take their place between the sheet's showing and hiding.
TEST_F(DocumentSheets, ReportsOnTheMainThreadComeInTheOrderMade)
{
    sheets.showProgressSheetForWindow(nullptr, QStringLiteral("Exporting"));
    sheets.updateProgress(0.3);
    sheets.updateProgressMessage(QStringLiteral("Writing"));
    sheets.hideProgressSheetForWindow(nullptr);
    drainEvents();
    EXPECT_EQ(view.log,
              (QStringList{QStringLiteral("value:0"), QStringLiteral("message:Exporting"), QStringLiteral("animate"),
                           QStringLiteral("begin"), QStringLiteral("value:0.3"), QStringLiteral("message:Writing"),
                           QStringLiteral("end"), QStringLiteral("still")}));
}

// The two calls read their lists differently. showAlertMessage takes the first entry as title and
// the second as text, so a third is dropped and a single entry has no text. showMessage takes the
// first and the last, so "Middle" is dropped and a single entry serves as both title and text.
TEST_F(DocumentSheets, AlertListsPickTheirTitleAndText)
{
    sheets.showAlertMessage({QStringLiteral("Only title")});
    sheets.showAlertMessage({QStringLiteral("T"), QStringLiteral("I"), QStringLiteral("ignored")});
    sheets.showMessage({QStringLiteral("Same")});
    sheets.showMessage({QStringLiteral("First"), QStringLiteral("Middle"), QStringLiteral("Last")});
    drainEvents();
    EXPECT_EQ(alertTexts(), (QStringList{QStringLiteral("Only title | <none>"), QStringLiteral("T | I"),
                                         QStringLiteral("Same | Same"), QStringLiteral("First | Last")}));
    ASSERT_EQ(alerts->requests().size(), 4u);
    EXPECT_EQ(alerts->requests()[0].style, AlertRequest::Style::Critical);
    // Index 2 is the first showMessage request; the two from showAlertMessage come before it, as
    // the critical style at index 0 shows.
    EXPECT_EQ(alerts->requests()[2].style, AlertRequest::Style::Informational);
    EXPECT_EQ(alerts->requests()[2].buttons, QStringList{QStringLiteral("Close")});
}

TEST_F(DocumentSheets, TheProjectsNotificationsRaiseAlerts)
{
    // The two integers matter only by their addresses, which stand for the senders of the
    // notifications.
    int project = 0, otherProject = 0;
    sheets.observeProjectNotifications(&project, [] { return QStringLiteral("hh:mm:ss:ff (00:00:00:00)"); });
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.post(QStringLiteral("ShowErrorAlertNotification"), &project);
    center.post(QStringLiteral("ShowErrorAlertNotification"), &project,
                {{QStringLiteral("title"), QStringLiteral("Bad")}, {QStringLiteral("message"), QStringLiteral("Why")}});
    center.post(QStringLiteral("InvalidTimeCodeFormatInputNotification"), &project);
    center.post(QStringLiteral("InvalidTimeCodeFormatInputNotification"), &project,
                {{QStringLiteral("message"), QStringLiteral("1:00 is not a timecode")}});
    center.post(QStringLiteral("ShowErrorAlertNotification"), &otherProject); // not ours
    // This notification raises its alert although it comes from the other project, while the error
    // just above from the same sender is ignored. Six posts therefore give five alerts.
    center.post(QString::fromLatin1(kZNMarkdownOptionDidChangeNotification), &otherProject);
    drainEvents();
    EXPECT_EQ(alertTexts(),
              (QStringList{QStringLiteral("Error | Unknow error."), QStringLiteral("Bad | Why"),
                           QStringLiteral("Invalid Time Code | Recommended format is hh:mm:ss:ff (00:00:00:00)."),
                           QStringLiteral("Invalid Time Code | 1:00 is not a timecode\nRecommended format is "
                                          "hh:mm:ss:ff (00:00:00:00)."),
                           QStringLiteral("Restart required | Please restart Zarnel to apply this setting.")}));
    EXPECT_EQ(alerts->requests().back().style, AlertRequest::Style::Warning);

    sheets.removeProjectObservers();
    center.post(QStringLiteral("ShowErrorAlertNotification"), &project);
    drainEvents();
    // Still five: once the observers are removed, the project's own error raises nothing.
    EXPECT_EQ(alerts->requests().size(), 5u);
}

TEST_F(DocumentSheets, EndsTheActivitySheetOnlyWhenShown)
{
    sheets.hideActivitySheetForWindow(nullptr);
    // The fake's flag is set by hand, as no activity sheet is shown in this test. The hide before
    // it finds the flag off and logs nothing, so the single entry comes from the second hide.
    view.activityVisible = true;
    sheets.hideActivitySheetForWindow(nullptr);
    EXPECT_EQ(view.log, QStringList{QStringLiteral("end activity")});
}

} // namespace
} // namespace zn::test
