#include "Platform/AlertService.h"

#include "Support/TestUtil.h"

#include <gtest/gtest.h>

#include <optional>

using namespace zn;

TEST(ScriptedAlertService, AnswersFromItsQueueOnALaterTurnAndRecords)
{
    ScriptedAlertService alerts;
    alerts.enqueue(AlertResponse{1, true});
    std::optional<AlertResponse> first, second;
    alerts.ask({"Save changes?", "", {"Save", "Don't Save", "Cancel"}}, nullptr,
               [&](AlertResponse r) { first = r; });
    alerts.ask({"Again?", "", {"Yes", "No"}}, nullptr, [&](AlertResponse r) { second = r; });
    EXPECT_FALSE(first); // never answered inside the call
    ASSERT_TRUE(test::runUntil([&] { return first && second; }));
    EXPECT_EQ(first->button, 1);
    EXPECT_TRUE(first->suppressed);
    EXPECT_EQ(second->button, 0); // queue empty: the default button
    ASSERT_EQ(alerts.requests().size(), 2u);
    EXPECT_EQ(alerts.requests()[0].title, QString("Save changes?"));
}

TEST(ScriptedFileDialogService, EmptyAnswerMeansCancelled)
{
    ScriptedFileDialogService dialogs;
    dialogs.enqueueSave("/tmp/demo.znproj");
    std::optional<QString> saved, cancelled;
    dialogs.save({"Save As", "", "demo", {}}, nullptr, [&](QString p) { saved = p; });
    dialogs.save({"Save As", "", "demo", {}}, nullptr, [&](QString p) { cancelled = p; });
    ASSERT_TRUE(test::runUntil([&] { return saved && cancelled; }));
    EXPECT_EQ(*saved, QString("/tmp/demo.znproj"));
    EXPECT_TRUE(cancelled->isEmpty());
    EXPECT_EQ(dialogs.saveRequests().size(), 2u);
}
