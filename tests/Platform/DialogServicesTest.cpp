#include "Platform/AlertService.h"

#include "Support/TestUtil.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace zn;

TEST(ScriptedAlertService, AnswersFromItsQueueOnALaterTurnAndRecords)
{
    ScriptedAlertService alerts;
    alerts.enqueue(AlertResponse{1, true});
    std::optional<AlertResponse> first, second;
    alerts.ask({"Save changes?", "", {"Save", "Don't Save", "Cancel"}}, nullptr, [&](AlertResponse r) { first = r; });
    alerts.ask({"Again?", "", {"Yes", "No"}}, nullptr, [&](AlertResponse r) { second = r; });
    EXPECT_FALSE(first); // never answered inside the call
    // Both answers must be in before the optionals are dereferenced below, so a timeout has to end
    // the test here.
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
    // The optional tells a callback that ran with an empty path from one that has not run yet.
    std::optional<QString> saved, cancelled;
    dialogs.save({"Save As", "", "demo", {}}, nullptr, [&](QString p) { saved = p; });
    dialogs.save({"Save As", "", "demo", {}}, nullptr, [&](QString p) { cancelled = p; });
    ASSERT_TRUE(test::runUntil([&] { return saved && cancelled; }));
    EXPECT_EQ(*saved, QString("/tmp/demo.znproj"));
    EXPECT_TRUE(cancelled->isEmpty());
    EXPECT_EQ(dialogs.saveRequests().size(), 2u);
}

// Never the process's working folder: the panel's own folder, else the last file's, else home.
TEST(FileDialogService, ASavePanelStartsInItsFolderTheLastFilesOrHome)
{
    ScriptedFileDialogService dialogs;
    QTemporaryDir dir;
    const QString chosen = dir.filePath("a.csv");
    dialogs.enqueueSave(chosen);
    dialogs.enqueueSave(""); // cancelled: the last folder stays
    int answers = 0;
    auto save = [&](const QString& folder) {
        dialogs.save({"Export", folder, "x.csv", {}}, nullptr, [&](const QString&) { ++answers; });
        // Waits for this save's answer before the next is asked, since the folder recorded for the
        // next request depends on it.
        ASSERT_TRUE(test::runUntil([&] { return answers == int(dialogs.saveRequests().size()); }));
    };
    save("");
    save("");
    save("");
    save("/elsewhere");
    // A failed ASSERT inside the lambda leaves only the lambda, so the count is checked here
    // before indexing.
    ASSERT_EQ(dialogs.saveRequests().size(), 4u);
    EXPECT_EQ(dialogs.saveRequests()[0].directory, QDir::homePath());
    EXPECT_EQ(dialogs.saveRequests()[1].directory, dir.path());
    EXPECT_EQ(dialogs.saveRequests()[2].directory, dir.path());
    EXPECT_EQ(dialogs.saveRequests()[3].directory, QString("/elsewhere"));
}

// What the save panel answers ends with an extension of the type chosen in it.
TEST(FileDialogService, SaveAnswersCarryTheExtensionOfTheChosenType)
{
    const QStringList projects{"Zarnel projects (*.znproj)", "Zarnel Project (3.0) (*.znprojb)"};
    struct Case {
        const char* typed;
        QStringList filters;
        // Index into filters; with -1 the first filter decides, if there is one.
        int chosen;
        const char* answer;
    };
    // Offered extensions match whatever their case, so demo.ZNPROJB stays as typed although type 0
    // is chosen. A filter with several patterns adds its first: /p/out becomes /p/out.txt.
    const Case cases[] = {
        {"/p/demo", projects, -1, "/p/demo.znproj"},
        {"/p/demo", projects, 0, "/p/demo.znproj"},
        {"/p/demo", projects, 1, "/p/demo.znprojb"},
        {"/p/demo.znproj", projects, 1, "/p/demo.znproj"}, // named with another offered type
        {"/p/demo.ZNPROJB", projects, 0, "/p/demo.ZNPROJB"},
        {"/p/my.show", projects, 0, "/p/my.show.znproj"}, // a dot in the name is no extension of ours
        {"/p/.znproj", projects, 0, "/p/.znproj.znproj"}, // a bare extension is no name
        {"/p/out", {"JSON (*.json)"}, -1, "/p/out.json"},
        {"/p/out", {"Text (*.txt *.text)"}, 0, "/p/out.txt"},
        {"/p/out", {"JSON (*.json)", "All Files (*)"}, 1, "/p/out"}, // any name is fine
        {"/p/out", {}, -1, "/p/out"},
        {"", projects, 0, ""}, // cancelled stays cancelled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A new service for each case keeps queued answers and the last folder from carrying over.
        ScriptedFileDialogService dialogs;
        dialogs.enqueueSave(QString::fromLatin1(c.typed), c.chosen);
        std::optional<QString> answer;
        dialogs.save({"Save", "", "", c.filters}, nullptr, [&](const QString& p) { answer = p; });
        ASSERT_TRUE(test::runUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, QString::fromLatin1(c.answer));
    }
}
