/*
 * Checks the window that lists cloud projects: how entries become rows, how they are sorted, when
 * Download can be pressed and what stops a download. Most tests put a FakeListClient behind the
 * window; it stores the completion of each fetch and answers when the test says so, which makes
 * the state between request and reply visible and lets replies come out of order. One test uses
 * the real client against a mock service, to cover the reading of the reply. The sort order lives
 * in the defaults, which a second window on the same fixture shares.
 */
#include "CloudService/Windows/ZNCloudProjectImportWindowController.h"
#include "CloudService/ZNCloudProjectListClient.h"

#include "CloudService/Client/ZNCloudClient.h"
#include "Platform/Secrets/SecretStore.h"
#include "Platform/UserDefaults.h"
#include "Support/CloudMockService.h"
#include "Support/TestUtil.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Answers when told to, as the service would after a while.
class FakeListClient : public ZNCloudProjectListClient {
public:
    // Completions are kept in the order of the fetches and are not removed when answered, so a
    // test can still answer an earlier fetch after a later one.
    void fetchProjectList(Progress progress, ListCompletion completion) override
    {
        m_progress = std::move(progress);
        m_completions.push_back(std::move(completion));
    }
    void setRemoteUUIDForImport(const QString& uuid) override { importUUID = uuid; }
    void closeAllDocumentsThenDownload(const QString& uuid) override { downloads << uuid; }
    void cancelDownload() override { ++cancels; }

    // Answers the latest fetch, or the one given.
    void answer(const QVariantList& entries, int fetch = -1) { completion(fetch)(true, entries, {}); }
    void fail(const QString& error) { completion(-1)(false, {}, error); }

    QString importUUID;
    QStringList downloads;
    int cancels = 0;

private:
    // A negative number means the latest fetch, otherwise it counts from 0. The window must have
    // asked at least once before this is called, as back() needs an element.
    const ListCompletion& completion(int fetch) const
    {
        return fetch < 0 ? m_completions.back() : m_completions.at(static_cast<std::size_t>(fetch));
    }
    Progress m_progress;
    std::vector<ListCompletion> m_completions;
};

// Builds one entry in the shape of the service's answer, with times in seconds since 1970. A null
// team leaves the key out altogether, which is how a project without a team is made.
QVariantMap entry(const QString& name, const QString& team, double modified, const QString& uuid)
{
    QVariantMap entry;
    entry.insert("metadata", QVariantMap{{"name", name}, {"remoteVersion", 3}, {"cloudUuid", uuid}});
    entry.insert("modifiedBy", QVariantMap{{"nameFirst", "Ada"}, {"nameLast", "Lovelace"}});
    if (!team.isNull())
        entry.insert("teamName", team);
    entry.insert("modified", modified);
    entry.insert("created", 1600000000);
    return entry;
}

// The names in the order the window shows them, so that comparing the lists checks the sorting
// too.
QStringList names(const ZNCloudProjectImportWindowController& window)
{
    QStringList list;
    for (const ZNCloudProjectItem& item : window.arrangedItems())
        list << item.projectName;
    return list;
}

class CloudProjectListWindow : public testing::Test {
protected:
    void SetUp() override { defaults.removeObject(kZNCloudRemoteProjectSortKey); }
    // The refresh comes first because it hands the client the completion that answer() calls.
    void load(ZNCloudProjectImportWindowController& window, const QVariantList& answer)
    {
        window.refresh();
        client.answer(answer);
        drainEvents();
    }
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    FakeListClient client;
    // The times end in 300, 100 and 200, so this order is neither by date nor by name, and a list
    // left unsorted would show.
    const QVariantList entries{entry("Episode 10", "Dubbing", 1700000300, "P-10"),
                               entry("Episode 2", "Dubbing", 1700000100, "P-2"),
                               entry("  ", QString(), 1700000200, "P-X")};
};

TEST_F(CloudProjectListWindow, EntriesBecomeItemsWithStandInsForMissingNames)
{
    // Two spaces count as a missing name, and this entry has no team key at all.
    const ZNCloudProjectItem blank = ZNCloudProjectItem::itemWithDictionaryRepresentation(entries.at(2).toMap());
    EXPECT_EQ(blank.projectName, "No Project Name");
    EXPECT_EQ(blank.teamName, "No Team");
    EXPECT_EQ(blank.localizedLastModifiedByName(), "Ada Lovelace");
    EXPECT_EQ(blank.lastModifiedAt.toSecsSinceEpoch(), 1700000200);
    // An entry without any keys still gives an item, with version 0 and a time of 0 seconds.
    const ZNCloudProjectItem empty = ZNCloudProjectItem::itemWithDictionaryRepresentation({});
    EXPECT_EQ(empty.cloudProjectVersion, 0);
    EXPECT_EQ(empty.createdAt.toSecsSinceEpoch(), 0);
}

TEST_F(CloudProjectListWindow, ListsNewestFirstThenKeepsTheUsersSortAcrossOpenings)
{
    {
        ZNCloudProjectImportWindowController window(&client, &defaults);
        load(window, entries);
        // Newest first by the modified times: 300 is Episode 10, 200 the unnamed project, 100
        // Episode 2.
        EXPECT_EQ(names(window), (QStringList{"Episode 10", "No Project Name", "Episode 2"}));
        // Sorting by name treats digits as numbers: 2 comes before 10, where a plain text
        // comparison would put "Episode 10" first.
        window.tableView()->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
        EXPECT_EQ(names(window), (QStringList{"Episode 2", "Episode 10", "No Project Name"}));
    }
    // The first window is gone by the end of its block, so the order can reach this one only
    // through the shared defaults.
    ZNCloudProjectImportWindowController reopened(&client, &defaults);
    load(reopened, entries);
    EXPECT_EQ(names(reopened), (QStringList{"Episode 2", "Episode 10", "No Project Name"}));
}

TEST_F(CloudProjectListWindow, RefreshingEmptiesTheListAndAFailureIsShown)
{
    ZNCloudProjectImportWindowController window(&client, &defaults);
    load(window, entries);
    // Left unanswered at first, to look at the window while it is loading.
    window.refresh();
    EXPECT_TRUE(window.arrangedItems().empty());
    EXPECT_TRUE(window.isLoading());
    EXPECT_FALSE(window.downloadButton()->isEnabled());
    client.fail("The server answered 503");
    drainEvents();
    EXPECT_FALSE(window.isLoading());
    EXPECT_FALSE(window.downloadButton()->isEnabled()) << "nothing to download";
    // isHidden() is used because the window was not shown: isVisible() would be false for the
    // label whether or not an error was set.
    EXPECT_FALSE(window.errorLabel()->isHidden());
    EXPECT_TRUE(window.errorLabel()->text().contains("503"));
}

// The service's answer read by the real client: what is not a list of projects is no empty list.
TEST_F(CloudProjectListWindow, AnAnswerThatIsNotAListIsAnErrorAndNotAnEmptyList)
{
    CloudMockService service;
    service.addUser("ann", {"pw-ann", "u-ann", "Ann", "Lee", false, ""});
    ASSERT_TRUE(service.start());
    MemorySecretStore secrets;
    ZNCloudClient cloud(defaults, secrets, service.root());
    cloud.setTrustedCertificates(service.server().trustedCertificates());
    bool loggedIn = false;
    cloud.mfaLogIn(QStringLiteral("ann"), QStringLiteral("pw-ann"), QString(), [&](const ZNCloudResponse& r) {
        if (r.success)
            cloud.mfaLogInFor(QStringLiteral("ann"), r.answer.toMap());
        loggedIn = true;
    });
    ASSERT_TRUE(runUntil([&] { return loggedIn; }, 60000));
    ASSERT_TRUE(cloud.loggedIn());

    ZNCloudProjectImportWindowController window(&cloud, &defaults);
    // A lone number or text is no JSON document to the reader: it fails there, with its own words.
    const std::pair<const char*, const char*> answers[] = {
        {"a dictionary", R"({"projects":[]})"}, {"an empty dictionary", "{}"}, {"a number", "42"}};
    for (const auto& [what, body] : answers) {
        SCOPED_TRACE(what);
        service.answerNext("/api/v1/projects/sync", {200, body});
        window.refresh();
        ASSERT_TRUE(runUntil([&] { return !window.isLoading(); }, 60000));
        drainEvents();
        EXPECT_TRUE(window.arrangedItems().empty());
        EXPECT_FALSE(window.errorLabel()->isHidden());
        const QString said = window.errorLabel()->text();
        EXPECT_TRUE(said.contains(QStringLiteral("not a list of projects")) ||
                    (QByteArray(body) == "42" && !said.trimmed().isEmpty()))
            << said.toStdString();
    }
    // An empty list is an answer: no error.
    service.answerNext("/api/v1/projects/sync", {200, "[]"});
    // The same window still carries the error of the last bad answer, so this also checks that a
    // good answer takes it away.
    window.refresh();
    ASSERT_TRUE(runUntil([&] { return !window.isLoading(); }, 60000));
    drainEvents();
    EXPECT_TRUE(window.errorLabel()->isHidden()) << window.errorLabel()->text().toStdString();
}

TEST_F(CloudProjectListWindow, DownloadsTheChosenProjectAndNothingForAClickBelowTheRows)
{
    ZNCloudProjectImportWindowController window(&client, &defaults);
    load(window, entries);
    // An invalid index is what a click below the rows amounts to. Neither this nor the call
    // without a selection may reach the client.
    window.doubleClickToDownload(QModelIndex());
    window.startDownloadSelectedRemoteProject(); // nothing selected
    EXPECT_TRUE(client.downloads.isEmpty());
    EXPECT_FALSE(window.downloadButton()->isEnabled());
    // Row 2 of the sorted list is Episode 2, the oldest, although it is the second entry in the
    // answer.
    window.tableView()->selectRow(2);
    window.startDownloadSelectedRemoteProject();
    EXPECT_EQ(client.importUUID, "P-2");
    EXPECT_EQ(client.downloads, QStringList{"P-2"});
    // The double-clicked row decides, not the selected one: row 0 is Episode 10. Column 1 is used
    // to show that the name column is not required.
    window.doubleClickToDownload(window.tableView()->model()->index(0, 1));
    EXPECT_EQ(client.downloads, (QStringList{"P-2", "P-10"}));
}

// The user can only press Download with a project chosen in the list.
TEST_F(CloudProjectListWindow, DownloadIsUsableOnlyWithAProjectChosen)
{
    ZNCloudProjectImportWindowController window(&client, &defaults);
    // Shown because the test clicks with the mouse, which needs widgets that are laid out.
    window.show();
    load(window, {});
    EXPECT_FALSE(window.downloadButton()->isEnabled()) << "an empty list";
    // A click on the disabled button must do nothing; the count of one download at the end
    // includes this attempt.
    QTest::mouseClick(window.downloadButton(), Qt::LeftButton);
    load(window, entries);
    EXPECT_FALSE(window.downloadButton()->isEnabled()) << "nothing chosen yet";

    QTableView* table = window.tableView();
    const QModelIndex second = table->model()->index(1, 0);
    // Item views take mouse events on their viewport, and visualRect() is given in its
    // coordinates.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(second).center());
    ASSERT_TRUE(table->selectionModel()->isRowSelected(1));
    EXPECT_TRUE(window.downloadButton()->isEnabled());
    QTest::mouseClick(window.downloadButton(), Qt::LeftButton);
    EXPECT_EQ(client.downloads, QStringList{window.arrangedItems().at(1).cloudProjectUUID});
    EXPECT_FALSE(window.downloadButton()->isEnabled()) << "while the download starts";
    // The fake never finishes a download, so the end is reported by hand.
    window.downloadDidEnd();
    EXPECT_TRUE(window.downloadButton()->isEnabled()) << "the project is still chosen";

    table->clearSelection();
    EXPECT_FALSE(window.downloadButton()->isEnabled());
    // Selects a row first, so that the button has to turn unusable because its row disappeared on
    // loading.
    table->selectRow(0);
    load(window, {});
    EXPECT_FALSE(window.downloadButton()->isEnabled()) << "the list emptied";
    EXPECT_EQ(client.downloads.size(), 1);
}

TEST_F(CloudProjectListWindow, AnAnswerToAnEarlierRefreshIsDropped)
{
    ZNCloudProjectImportWindowController window(&client, &defaults);
    window.refresh();
    // A second refresh before the first answers: only its own answer fills the list.
    window.refresh();
    // The second fetch is answered first, with one entry. The first fetch then answers late with
    // three, and the list must still hold the one.
    client.answer({entries.at(0)});
    client.answer(entries, 0);
    drainEvents();
    EXPECT_EQ(names(window), QStringList{"Episode 10"});
}

// Cancel, Escape and the window's close stop the download under way; a forced close (the list
// shown anew) lets it go on.
TEST_F(CloudProjectListWindow, CancelEscapeAndCloseStopTheDownload)
{
    struct Case {
        const char* name;
        std::function<void(ZNCloudProjectImportWindowController&)> leave;
        int cancels;
    };
    const Case cases[] = {
        {"Cancel",
         [](ZNCloudProjectImportWindowController& window) {
             // The button is found by its text. If none matched, nothing would be clicked and the
             // count of one cancel would fail.
             for (QPushButton* button : window.findChildren<QPushButton*>())
                 if (button->text() == QStringLiteral("Cancel"))
                     button->click();
         },
         1},
        {"Escape",
         [](ZNCloudProjectImportWindowController& window) {
             // Sent straight to the window, so the result does not depend on which widget has the
             // focus.
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(&window, &escape);
         },
         1},
        {"close", [](ZNCloudProjectImportWindowController& window) { window.close(); }, 1},
        {"forced", [](ZNCloudProjectImportWindowController& window) { window.forceClose(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client per row starts the cancel count at 0. It is declared before the window,
        // which holds a pointer to it, and so outlives it.
        FakeListClient downloading;
        ZNCloudProjectImportWindowController window(&downloading, &defaults);
        window.show();
        window.refresh();
        downloading.answer(entries);
        drainEvents();
        window.tableView()->selectRow(0);
        // The fake only records the request, so the download is still under way when the window is
        // left.
        window.startDownloadSelectedRemoteProject();
        ASSERT_EQ(downloading.downloads.size(), 1);
        c.leave(window);
        drainEvents();
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(downloading.cancels, c.cancels);
    }
}

} // namespace
} // namespace zn::test
