// A project open here while something else writes its file: another copy of the application (a
// process of its own, ScriptedCopy.h) saving its edits, or the file deleted or replaced. This
// copy tells its user at once and, where nothing of its own is at stake, shows the saved version;
// File ▸ Revert to Saved and File ▸ Duplicate as the user chooses them. What the windows show is
// read from their lists, what the file holds with `sqlite3`.

#include "ScriptedCopy.h"

#include "App/ZNApplicationParts.h"
#include "DialogueRecording/UI/ZNLocalRecordingModeWindowController.h"
#include "DialogueRecording/ZNLocalRecordingManager.h"
#include "Document/Document.h"
#include "MainWindow/ZNVideoWindowExtension.h"
#include "MediaImportWindow/ZNDocumentMediaImport.h"
#include "MediaImportWindow/ZNMediaImportController.h"
#include "MediaImportWindow/ZNMediaImportWindowController.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNScene.h"
#include "Platform/DocumentLock.h"
#include "Platform/NotificationService.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/Media/Player.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Playback/ZNTimelinePlayController.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "ScriptEditor/ZNScriptEditingExtension.h"
#include "Support/LaunchedShell.h"
#include "Support/MediaTestUtil.h"
#include "Support/NumberedFrames.h"
#include "VideoOverlays/TimeCode/ZNVideoTimeCodeController.h"
#include "VideoOverlays/ZNVideoOverlayController.h"
#include "VideoWindow/ZNVideoLayerHostingView.h"
#include "VideoWindow/ZNVideoWindowController.h"
#include "VideoWindow/ZNVideoWindowManager.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Every text the lists and outlines of the application's windows show.
QStringList textsShown()
{
    QStringList texts;
    std::function<void(const QAbstractItemModel*, const QModelIndex&)> walk = [&](const QAbstractItemModel* model,
                                                                                  const QModelIndex& parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            for (int column = 0; column < model->columnCount(parent); ++column) {
                const QModelIndex index = model->index(row, column, parent);
                const QString text = index.data(Qt::DisplayRole).toString();
                if (!text.isEmpty())
                    texts << text;
                if (column == 0)
                    walk(model, index);
            }
        }
    };
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (const QAbstractItemView* view : window->findChildren<QAbstractItemView*>())
            if (view->model())
                walk(view->model(), {});
    }
    return texts;
}

// The names of the scenes in the project file, as `sqlite3` reads them, by start.
QStringList sceneNamesOnDisk(const QString& path)
{
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {QStringLiteral("-readonly"), path, QStringLiteral("SELECT name FROM ZNScene ORDER BY start;")});
    if (!sqlite.waitForFinished(30000) || sqlite.exitCode() != 0)
        return {QStringLiteral("<sqlite3 failed: %1>").arg(QString::fromUtf8(sqlite.readAllStandardError()))};
    return QString::fromUtf8(sqlite.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// The scripted alerts, with something that happens while one of them is up, before it is answered.
class AlertsWithAnInterlude final : public AlertService {
public:
    explicit AlertsWithAnInterlude(std::unique_ptr<ScriptedAlertService> scripted) : m_scripted(std::move(scripted)) { }
    // Once, while the first alert whose title starts with prefix is up.
    void during(const QString& prefix, std::function<void(const AlertRequest&)> happen)
    {
        m_prefix = prefix;
        m_happen = std::move(happen);
    }
    void ask(const AlertRequest& request, QWidget* window, Answer answer) override
    {
        if (m_happen && request.title.startsWith(m_prefix))
            std::exchange(m_happen, {})(request);
        m_scripted->ask(request, window, std::move(answer));
    }

private:
    std::unique_ptr<ScriptedAlertService> m_scripted;
    QString m_prefix;
    std::function<void(const AlertRequest&)> m_happen;
};

class ChangedOnDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZN_REQUIRE_TOOL("sqlite3");
        registerApplicationParts();
        auto recording = std::make_unique<RecordingNotificationService>();
        notices = recording.get();
        NotificationService::setInstance(std::move(recording));
        shell.launch();
        // Two scenes, "Opening" and "Ending", saved as a user saves a new project, and
        // opened again.
        shell.app->menuItem("brandNewProjectMenuItem")->trigger();
        ASSERT_TRUE(runUntil([&] { return shell.current() && shell.current()->document().project(); }, 30000));
        ZNProject* project = shell.current()->document().project();
        for (const auto& [name, start] : {std::pair{"Opening", 10.0}, std::pair{"Ending", 20.0}}) {
            auto* scene = context()->insert<ZNScene>();
            scene->setProject(project);
            scene->setName(QString::fromLatin1(name));
            scene->setStart(start);
        }
        shell.dialogs->enqueueSave(path);
        trigger("saveMenuItem");
        ASSERT_TRUE(runUntil([&] { return shell.current()->filePath() == path && !edited(); }, 30000));
        trigger("closeMenuItem");
        ASSERT_TRUE(runUntil([&] { return shell.app->documentController()->documents().empty(); }, 30000));
        shell.dialogs->enqueueOpen({path});
        trigger("openProjectMenuItem");
        ASSERT_TRUE(runUntil([&] { return current() && current()->filePath() == path && window(); }, 30000));
        ASSERT_TRUE(runUntil([&] { return shows(QStringLiteral("Opening")); }, 30000))
            << textsShown().join(u'|').toStdString();
        auto* transport = current()->extension<ZNTimelinePlayController>(QString::fromLatin1(kZNTransportExtension));
        ASSERT_TRUE(transport);
        startTime = transport->currentTime();
        shell.alerts->clear();
    }
    void TearDown() override { NotificationService::setInstance(std::make_unique<LoggedNotificationService>()); }

    ZNShellDocument* current() const { return shell.current(); }
    ObjectContext* context() const { return current()->document().managedObjectContext(); }
    bool edited() const { return current()->isDocumentEdited(); }
    bool shows(const QString& text) const { return textsShown().contains(text); }
    QWidget* window() const { return current() ? current()->mainWindow() : nullptr; }
    bool enabled(const char* item)
    {
        shell.app->validateMenuItems();
        const QAction* action = shell.app->menuItem(item);
        return action && action->isEnabled();
    }
    void trigger(const char* item)
    {
        ASSERT_TRUE(enabled(item)) << item;
        shell.app->menuItem(item)->trigger();
    }
    // An edit of the user here: a scene renamed, undoably.
    void rename(const QString& from, const QString& to)
    {
        for (ZNScene* scene : context()->fetch<ZNScene>())
            if (scene->name() == from)
                scene->setName(to);
        context()->processPendingChanges();
        ASSERT_TRUE(runUntil([&] { return edited() && shows(to); }, 10000)) << textsShown().join(u'|').toStdString();
    }
    // The window's project read again: another document shows the names given and nothing else
    // of the old names, unedited, with nothing to undo and the transport where it was (at).
    void expectReloaded(ZNShellDocument* before, const QStringList& names, const QStringList& gone,
                        std::optional<double> at = std::nullopt)
    {
        ASSERT_TRUE(runUntil(
            [&] {
                return current() && current() != before && window() && window()->isVisible() &&
                       std::all_of(names.begin(), names.end(), [&](const QString& n) { return shows(n); });
            },
            30000))
            << (current() == before ? "the same document; " : "")
            << (window() && !window()->isVisible() ? "hidden; " : "") << textsShown().join(u'|').toStdString();
        drainEvents(10);
        for (const QString& name : gone)
            EXPECT_FALSE(shows(name)) << name.toStdString() << " is still shown";
        EXPECT_FALSE(edited());
        EXPECT_FALSE(window()->isWindowModified());
        EXPECT_FALSE(context()->undoManager()->canUndo());
        auto* transport = current()->extension<ZNTimelinePlayController>(QString::fromLatin1(kZNTransportExtension));
        ASSERT_TRUE(transport);
        EXPECT_FALSE(transport->isPlaying());
        EXPECT_TRUE(runUntil([&] { return transport->currentTime() == at.value_or(startTime); }, 10000))
            << transport->currentTime() << " instead of " << at.value_or(startTime);
    }
    bool videoWindowShown() const
    {
        const auto* video =
            current() ? current()->extension<ZNMainWindowVideoWindow>(QString::fromLatin1(kZNVideoWindowExtension))
                      : nullptr;
        return video && video->isVideoWindowVisible();
    }
    // The alerts from here on, with an interlude possible.
    AlertsWithAnInterlude* interludes()
    {
        if (!m_interludes) {
            auto scripted = std::make_unique<ScriptedAlertService>();
            shell.alerts = scripted.get();
            auto wrapped = std::make_unique<AlertsWithAnInterlude>(std::move(scripted));
            m_interludes = wrapped.get();
            AlertService::setInstance(std::move(wrapped));
        }
        return m_interludes;
    }
    ZNTimelinePlayController* transport() const
    {
        return current() ? current()->extension<ZNTimelinePlayController>(QString::fromLatin1(kZNTransportExtension))
                         : nullptr;
    }
    // Closing asks: the question asked, the close cancelled.
    std::optional<AlertRequest> closeQuestion()
    {
        shell.alerts->clear();
        shell.alerts->enqueue(2); // Cancel
        ZNShellDocument* before = current();
        trigger("closeMenuItem");
        drainEvents(30);
        EXPECT_EQ(current(), before) << "closed";
        if (shell.alerts->requests().empty())
            return std::nullopt;
        return shell.alerts->requests().front();
    }
    QStringList alertTitles() const
    {
        QStringList titles;
        for (const AlertRequest& asked : shell.alerts->requests())
            titles << asked.title;
        return titles;
    }
    // Another project altogether, with one scene, "Another film", saved at file.
    static void saveAnotherProject(const QString& file)
    {
        ObjectContext built(ZNProjectModel::sharedModel());
        auto* project = built.insert<ZNProject>();
        auto* scene = built.insert<ZNScene>();
        scene->setProject(project);
        scene->setName(QStringLiteral("Another film"));
        scene->setStart(5.0);
        ZNError error;
        ASSERT_TRUE(built.saveAs(file, StoreFormat::SQLite, &error)) << error.message.toStdString();
    }

    LaunchedShell shell;
    AlertsWithAnInterlude* m_interludes = nullptr;
    RecordingNotificationService* notices = nullptr;
    double startTime = 0.0; // the transport's time in a project just opened
    QString path = shell.dir.filePath(QStringLiteral("spot.znproj"));
};

// Another copy saves an edit: this copy, unedited, shows it at once and says so; what this copy
// saves next keeps it, and the other copy, unedited too, follows in turn.
TEST_F(ChangedOnDisk, AnUneditedCopyShowsWhatAnotherCopySavedAndSaysSo)
{
    ScriptedCopy other(path);
    ASSERT_EQ(other.take(QStringLiteral("opened")), QStringLiteral("opened")) << other.output();
    const QRect placed = window()->geometry();
    ZNShellDocument* before = current();

    other.send(QStringLiteral("rename Opening|Cold open"));
    ASSERT_EQ(other.ask(QStringLiteral("save"), QStringLiteral("saved")), QStringLiteral("saved")) << other.output();
    expectReloaded(before, {QStringLiteral("Cold open"), QStringLiteral("Ending")}, {QStringLiteral("Opening")});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(window()->geometry(), placed) << "the window stays where it was";
    ASSERT_EQ(notices->delivered().size(), 1u);
    EXPECT_EQ(notices->delivered()[0].title, QStringLiteral("“spot.znproj” was reloaded."));
    EXPECT_TRUE(alertTitles().isEmpty()) << alertTitles().join(u'|').toStdString();

    // Saved here: the other copy's edit stays in the file, and this copy's own save is no news.
    before = current();
    rename(QStringLiteral("Ending"), QStringLiteral("Finale"));
    trigger("saveMenuItem");
    ASSERT_TRUE(runUntil([&] { return !edited(); }, 30000));
    EXPECT_EQ(sceneNamesOnDisk(path), (QStringList{"Cold open", "Finale"}));
    // The other copy, unedited, shows this save in turn and says so.
    EXPECT_FALSE(other.take(QStringLiteral("alert: “spot.znproj” was reloaded.")).isEmpty()) << other.output();
    EXPECT_TRUE(runUntil(
        [&] {
            return other.ask(QStringLiteral("scenes"), QStringLiteral("scenes:")) ==
                   QStringLiteral("scenes: Cold open|Finale");
        },
        30000))
        << other.output();
    drainEvents(20);
    EXPECT_EQ(current(), before) << "reloaded after its own save";
    EXPECT_EQ(notices->delivered().size(), 1u);
    EXPECT_TRUE(alertTitles().isEmpty()) << alertTitles().join(u'|').toStdString();
}

// Another copy saves while this one has changes of its own: it is told at once that its next save
// asks first, keeps its changes, and nothing of either copy is replaced without a question.
TEST_F(ChangedOnDisk, AnEditedCopyIsToldAtOnceAndItsSaveAsksBeforeReplacingTheOtherVersion)
{
    ScriptedCopy other(path);
    ASSERT_EQ(other.take(QStringLiteral("opened")), QStringLiteral("opened")) << other.output();
    rename(QStringLiteral("Ending"), QStringLiteral("Finale"));
    ZNShellDocument* before = current();

    shell.alerts->enqueue(0); // Keep My Changes
    other.send(QStringLiteral("rename Opening|Cold open"));
    ASSERT_EQ(other.ask(QStringLiteral("save"), QStringLiteral("saved")), QStringLiteral("saved")) << other.output();
    ASSERT_TRUE(runUntil([&] { return !shell.alerts->requests().empty(); }, 30000));
    const AlertRequest told = shell.alerts->requests().front();
    EXPECT_EQ(told.title,
              QStringLiteral("“spot.znproj” was changed by another copy of Zarnel or another application."));
    EXPECT_TRUE(told.message.contains(QStringLiteral("When you save, Zarnel asks you first")))
        << told.message.toStdString();
    EXPECT_EQ(told.buttons, (QStringList{"Keep My Changes", "Revert to Saved"}));
    drainEvents(20);
    EXPECT_EQ(current(), before);
    EXPECT_TRUE(edited());
    EXPECT_TRUE(shows(QStringLiteral("Finale")));
    EXPECT_EQ(shell.alerts->requests().size(), 1u) << "told once";

    // Save asks; Cancel leaves the other copy's version in the file.
    shell.alerts->clear();
    shell.alerts->enqueue(0); // Cancel, the default: Return alone replaces nobody's work
    trigger("saveMenuItem");
    ASSERT_TRUE(runUntil([&] { return !shell.alerts->requests().empty(); }, 30000));
    EXPECT_EQ(shell.alerts->requests().front().buttons, (QStringList{"Cancel", "Save Anyway", "Keep Other Version"}));
    drainEvents(20);
    EXPECT_EQ(sceneNamesOnDisk(path), (QStringList{"Cold open", "Ending"}));
    EXPECT_TRUE(edited());

    // Revert to Saved asks, being told what is lost, and then shows the other copy's version.
    shell.alerts->clear();
    shell.alerts->enqueue(0); // Revert
    trigger("revertMenuItem");
    expectReloaded(before, {QStringLiteral("Cold open"), QStringLiteral("Ending")},
                   {QStringLiteral("Finale"), QStringLiteral("Opening")});
    ASSERT_EQ(alertTitles(), (QStringList{"Do you want to revert to the most recently saved version of “spot”?"}));
    EXPECT_EQ(sceneNamesOnDisk(path), (QStringList{"Cold open", "Ending"}));
}

// Revert to Saved in one copy: with changes it asks (Cancel keeps them), without it reloads at
// once; while the transport plays it is disabled, with Save As and Duplicate.
TEST_F(ChangedOnDisk, RevertToSavedAsksOnlyWhenThereAreChangesAndWaitsForTheTransport)
{
    struct Case {
        const char* name;
        bool edit;
        int answer; // -1: no question
        bool reverted;
    };
    // The picture the user works against stays on screen through each reload.
    trigger("showVideoWindowMenuItem");
    ASSERT_TRUE(runUntil([&] { return videoWindowShown(); }, 30000));
    for (const Case& c : {Case{"unedited", false, -1, true}, Case{"edited, cancelled", true, 1, false},
                          Case{"edited, reverted", true, 0, true}}) {
        SCOPED_TRACE(c.name);
        shell.alerts->clear();
        if (c.edit)
            rename(QStringLiteral("Opening"), QStringLiteral("Prologue"));
        if (c.answer >= 0)
            shell.alerts->enqueue(c.answer);
        ZNShellDocument* before = current();
        trigger("revertMenuItem");
        if (c.reverted)
            expectReloaded(before, {QStringLiteral("Opening")}, {QStringLiteral("Prologue")});
        else
            drainEvents(30);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(shell.alerts->requests().size(), c.answer >= 0 ? 1u : 0u);
        if (!c.reverted) {
            EXPECT_EQ(current(), before);
            EXPECT_TRUE(edited());
            EXPECT_TRUE(shows(QStringLiteral("Prologue")));
            shell.alerts->clear();
            shell.alerts->enqueue(0);
            trigger("revertMenuItem");
            expectReloaded(before, {QStringLiteral("Opening")}, {QStringLiteral("Prologue")});
            ASSERT_FALSE(HasFatalFailure());
        }
        EXPECT_EQ(sceneNamesOnDisk(path), (QStringList{"Opening", "Ending"}));
        EXPECT_TRUE(runUntil([&] { return videoWindowShown(); }, 30000));
    }

    auto* transport = current()->extension<ZNTimelinePlayController>(QString::fromLatin1(kZNTransportExtension));
    ASSERT_TRUE(transport);
    trigger("playMenuItem");
    ASSERT_TRUE(runUntil([&] { return transport->isPlaying(); }, 30000));
    EXPECT_FALSE(enabled("revertMenuItem"));
    EXPECT_FALSE(enabled("saveAsMenuItem"));
    EXPECT_FALSE(enabled("duplicateMenuItem"));
    EXPECT_TRUE(enabled("saveMenuItem"));
    trigger("playMenuItem");
    ASSERT_TRUE(runUntil([&] { return !transport->isPlaying(); }, 30000));
    EXPECT_TRUE(enabled("revertMenuItem"));
    EXPECT_TRUE(enabled("duplicateMenuItem"));
}

// The file deleted, or replaced by one that is no project: said once each, the project kept.
TEST_F(ChangedOnDisk, AFileDeletedOrReplacedIsSaidOnceAndTheProjectStays)
{
    rename(QStringLiteral("Ending"), QStringLiteral("Finale"));
    ZNShellDocument* before = current();
    struct Case {
        const char* name;
        std::function<void()> happen;
        const char* title;
    };
    for (const Case& c : {Case{"deleted", [&] { QFile::remove(path); }, "“spot.znproj” was moved or deleted."},
                          Case{"replaced",
                               [&] {
                                   QFile file(path + QStringLiteral(".tmp"));
                                   ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                                   file.write("not a project at all\n");
                                   file.close();
                                   ASSERT_TRUE(QFile::rename(file.fileName(), path));
                               },
                               "“spot.znproj” was replaced by a file that is not a Zarnel project."}}) {
        SCOPED_TRACE(c.name);
        shell.alerts->clear();
        c.happen();
        ASSERT_TRUE(runUntil([&] { return !shell.alerts->requests().empty(); }, 30000));
        drainEvents(30);
        EXPECT_EQ(alertTitles(), QStringList{QString::fromUtf8(c.title)});
        EXPECT_EQ(current(), before);
        EXPECT_TRUE(edited());
        EXPECT_TRUE(shows(QStringLiteral("Finale")));
    }
    // Revert cannot read what is there now: it says so and leaves the project as it is.
    shell.alerts->clear();
    shell.alerts->enqueue(0);
    trigger("revertMenuItem");
    ASSERT_TRUE(runUntil([&] { return shell.alerts->requests().size() == 2; }, 10000))
        << alertTitles().join(u'|').toStdString();
    EXPECT_EQ(shell.alerts->requests()[1].title,
              QStringLiteral("The saved version of “spot.znproj” could not be read."));
    drainEvents(20);
    EXPECT_EQ(current(), before);
    EXPECT_TRUE(shows(QStringLiteral("Finale")));
}

// A project renamed while it opens, after its file was read and before its window watches the
// folder: once the window is up it is told renamed, and the lock this copy holds goes with it.
TEST_F(ChangedOnDisk, AProjectRenamedWhileItOpensIsToldOnceItsWindowIsUp)
{
    trigger("closeMenuItem");
    ASSERT_TRUE(runUntil([&] { return shell.app->documentController()->documents().empty(); }, 30000));
    ZNControlledDocument* opened = nullptr;
    shell.app->documentController()->openDocumentWithContentsOfURL(
        path, false, [&](ZNControlledDocument* document, bool, const std::optional<ZNError>&) { opened = document; });
    ASSERT_TRUE(runUntil([&] { return opened != nullptr; }, 30000));
    const QString renamed = QFileInfo(path).absoluteDir().filePath(QStringLiteral("spot (take 2).znproj"));
    ASSERT_TRUE(QFile::rename(path, renamed));
    shell.alerts->clear();
    opened->showWindows();
    ASSERT_TRUE(runUntil([&] { return !shell.alerts->requests().empty(); }, 10000)) << "never told";
    EXPECT_EQ(alertTitles(), QStringList{"“spot.znproj” was renamed “spot (take 2).znproj”."});
    EXPECT_TRUE(shell.alerts->requests().front().message.contains(
        QStringLiteral("another copy of Zarnel that opens it there is told that it is open here.")))
        << shell.alerts->requests().front().message.toStdString();
    EXPECT_TRUE(edited());
    EXPECT_TRUE(QFileInfo::exists(DocumentLock::lockFilePath(renamed)));
    EXPECT_FALSE(QFileInfo::exists(DocumentLock::lockFilePath(path)));
}

// Duplicate: the project as it stands, unsaved change included, becomes a new untitled project
// (the one open closing first, its change reviewed, being told that the duplicate keeps it);
// the file keeps what was saved, and the duplicate is saved beside it unless the user goes
// elsewhere, whatever folder the last save panel was in.
TEST_F(ChangedOnDisk, DuplicateOpensTheProjectAsItStandsAsANewUntitledProject)
{
    // The last save panel was used in another folder: a copy of the project saved there, then the
    // original opened again.
    ASSERT_TRUE(QDir(shell.dir.path()).mkdir(QStringLiteral("elsewhere")));
    const QString elsewhere = shell.dir.filePath(QStringLiteral("elsewhere/spot.znproj"));
    shell.dialogs->enqueueSave(elsewhere);
    trigger("saveAsMenuItem");
    ASSERT_TRUE(runUntil([&] { return current()->filePath() == elsewhere && !edited(); }, 30000));
    shell.dialogs->enqueueOpen({path});
    trigger("openProjectMenuItem");
    ASSERT_TRUE(runUntil([&] { return current() && current()->filePath() == path && window(); }, 30000));
    ASSERT_TRUE(runUntil([&] { return shows(QStringLiteral("Ending")); }, 30000));
    shell.alerts->clear();

    rename(QStringLiteral("Ending"), QStringLiteral("Finale"));
    ZNShellDocument* before = current();
    shell.alerts->enqueue(1); // Don't Save
    trigger("duplicateMenuItem");
    ASSERT_TRUE(runUntil([&] { return current() && current() != before && window() && window()->isVisible(); }, 30000));
    ASSERT_TRUE(runUntil([&] { return shows(QStringLiteral("Finale")); }, 30000))
        << textsShown().join(u'|').toStdString();
    EXPECT_EQ(alertTitles(), QStringList{"Do you want to save the changes made to the project “spot”?"});
    const QString review = shell.alerts->requests().front().message;
    EXPECT_FALSE(review.contains(QStringLiteral("lost"))) << review.toStdString();
    EXPECT_TRUE(review.contains(QStringLiteral("the duplicate still has them, and “spot.znproj” stays as it was")))
        << review.toStdString();
    EXPECT_EQ(shell.app->documentController()->documents().size(), 1u);
    EXPECT_TRUE(current()->filePath().isEmpty());
    EXPECT_TRUE(edited()) << "an unsaved duplicate is not closed without a question";
    EXPECT_EQ(sceneNamesOnDisk(path), (QStringList{"Opening", "Ending"}));

    const QString copy = shell.dir.filePath(QStringLiteral("spot copy.znproj"));
    shell.dialogs->enqueueSave(copy);
    trigger("saveMenuItem");
    ASSERT_TRUE(runUntil([&] { return current() && current()->filePath() == copy && !edited(); }, 30000));
    EXPECT_EQ(shell.dialogs->saveRequests().back().suggestedName, QStringLiteral("spot copy.znproj"));
    EXPECT_EQ(shell.dialogs->saveRequests().back().directory, shell.dir.path()) << "beside the original";
    EXPECT_EQ(sceneNamesOnDisk(copy), (QStringList{"Opening", "Finale"}));
    EXPECT_EQ(sceneNamesOnDisk(path), (QStringList{"Opening", "Ending"}));
}

// Duplicate of a project whose file was renamed meanwhile: its question names the file where the
// last save now is.
TEST_F(ChangedOnDisk, DuplicatesQuestionNamesTheFileWhereItIsNow)
{
    const QString renamed = QFileInfo(path).absoluteDir().filePath(QStringLiteral("spot (take 2).znproj"));
    ASSERT_TRUE(QFile::rename(path, renamed));
    ASSERT_TRUE(runUntil([&] { return !shell.alerts->requests().empty(); }, 10000)) << "the rename is told";
    rename(QStringLiteral("Ending"), QStringLiteral("Finale"));
    shell.alerts->clear();
    shell.alerts->enqueue(1); // Don't Save
    trigger("duplicateMenuItem");
    ASSERT_TRUE(runUntil([&] { return !shell.alerts->requests().empty(); }, 30000));
    const QString review = shell.alerts->requests().front().message;
    EXPECT_TRUE(review.contains(QStringLiteral("and “spot (take 2).znproj” stays as it was last saved")))
        << review.toStdString();
    ASSERT_TRUE(runUntil([&] { return current() && shows(QStringLiteral("Finale")); }, 30000));
    EXPECT_EQ(sceneNamesOnDisk(renamed), (QStringList{"Opening", "Ending"}));
}

// The file replaced by a text file by another application.
void replaceByText(const QString& path)
{
    QFile text(path + QStringLiteral(".tmp"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a project at all\n");
    text.close();
    std::filesystem::rename(text.fileName().toStdString(), path.toStdString()); // replaces, as saves do
}

// Save over a file replaced by one that is no project asks about that, with no other version to
// keep: Cancel leaves the edit (marked, undoable) and the file as they are, and a version another
// copy saves later is asked about, not taken over the edit.
TEST_F(ChangedOnDisk, SaveOverAFileThatIsNoProjectOffersNoOtherVersionToKeep)
{
    const QString saved = shell.dir.filePath(QStringLiteral("another version.znproj"));
    ASSERT_TRUE(QFile::copy(path, saved));
    rename(QStringLiteral("Ending"), QStringLiteral("Finale"));
    ZNShellDocument* before = current();
    replaceByText(path);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(runUntil([&] { return !shell.alerts->requests().empty(); }, 30000));
    drainEvents(20);
    shell.alerts->clear();

    shell.alerts->enqueue(0); // Cancel
    trigger("saveMenuItem");
    ASSERT_TRUE(runUntil([&] { return !shell.alerts->requests().empty(); }, 30000));
    drainEvents(30);
    ASSERT_EQ(
        alertTitles(),
        QStringList{"The file of the project “spot.znproj” was replaced by a file that is not a Zarnel project."});
    EXPECT_EQ(shell.alerts->requests().front().buttons, (QStringList{"Cancel", "Save Anyway", "Save As…"}));
    EXPECT_EQ(current(), before);
    EXPECT_TRUE(shows(QStringLiteral("Finale")));
    EXPECT_TRUE(edited());
    EXPECT_TRUE(window()->isWindowModified());
    EXPECT_TRUE(context()->undoManager()->canUndo());
    EXPECT_FALSE(ObjectContext::sniffFormat(path)) << "written over";

    // A project comes back in the file: the edit is asked about, not reloaded away.
    shell.alerts->clear();
    shell.alerts->enqueue(0); // Keep My Changes
    std::filesystem::rename(saved.toStdString(), path.toStdString());
    ASSERT_TRUE(runUntil([&] { return !shell.alerts->requests().empty(); }, 30000));
    drainEvents(30);
    EXPECT_EQ(alertTitles(),
              QStringList{"“spot.znproj” was changed by another copy of Zarnel or another application."});
    EXPECT_EQ(current(), before);
    EXPECT_TRUE(shows(QStringLiteral("Finale")));
    EXPECT_TRUE(notices->delivered().empty());
}

// The file of a copy is replaced by a text file: closing says that the project is no longer in its
// file and lost unless saved elsewhere, for a copy with changes of its own or none; Save As…
// keeps it.
TEST_F(ChangedOnDisk, ClosingAProjectWhoseFileIsNoProjectSaysItIsLostUnlessSavedAs)
{
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "with changes" : "without changes");
        if (changed)
            rename(QStringLiteral("Ending"), QStringLiteral("Finale"));
        replaceByText(path);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(runUntil([&] { return !shell.alerts->requests().empty(); }, 30000));
        EXPECT_EQ(alertTitles(), QStringList{"“spot.znproj” was replaced by a file that is not a Zarnel project."});
        const std::optional<AlertRequest> asked = closeQuestion();
        ASSERT_TRUE(asked) << "closed without a question";
        EXPECT_EQ(
            asked->title,
            QStringLiteral("The file of the project “spot” no longer holds it. Do you want to save the project?"));
        EXPECT_EQ(asked->message, QStringLiteral("“spot.znproj” was replaced by a file that is not a Zarnel project. "
                                                 "If you don't save the project, it is lost."));
        EXPECT_EQ(asked->buttons, (QStringList{"Save As…", "Don't Save", "Cancel"}));
        // Saved elsewhere, it is whole there and closes; opened again for the next round.
        const QString kept =
            shell.dir.filePath(changed ? QStringLiteral("kept 2.znproj") : QStringLiteral("kept.znproj"));
        shell.alerts->clear();
        shell.alerts->enqueue(0); // Save As…
        shell.dialogs->enqueueSave(kept);
        trigger("closeMenuItem");
        ASSERT_TRUE(runUntil([&] { return shell.app->documentController()->documents().empty(); }, 30000));
        EXPECT_EQ(sceneNamesOnDisk(kept),
                  (QStringList{"Opening", changed ? QStringLiteral("Finale") : QStringLiteral("Ending")}));
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::copy(kept, path));
        shell.dialogs->enqueueOpen({path});
        trigger("openProjectMenuItem");
        ASSERT_TRUE(runUntil([&] { return current() && current()->filePath() == path && window(); }, 30000));
        ASSERT_TRUE(runUntil([&] { return shows(QStringLiteral("Opening")); }, 30000));
        shell.alerts->clear();
    }
}

// The file of an unedited copy is deleted: the project now exists only here, so its window is
// marked and closing asks, offering Save As; saved, it closes.
TEST_F(ChangedOnDisk, AProjectWhoseFileIsGoneAsksBeforeItClosesAndIsSavedAs)
{
    ASSERT_FALSE(edited());
    QFile::remove(path);
    ASSERT_TRUE(runUntil([&] { return !shell.alerts->requests().empty(); }, 30000));
    EXPECT_EQ(alertTitles(), QStringList{"“spot.znproj” was moved or deleted."});
    EXPECT_TRUE(runUntil([&] { return window()->isWindowModified(); }, 10000)) << "the title says nothing";

    const std::optional<AlertRequest> asked = closeQuestion();
    ASSERT_TRUE(asked) << "closed without a question";
    EXPECT_EQ(asked->buttons, (QStringList{"Save As…", "Don't Save", "Cancel"}));

    const QString kept = shell.dir.filePath(QStringLiteral("kept.znproj"));
    shell.alerts->clear();
    shell.alerts->enqueue(0); // Save As…
    shell.dialogs->enqueueSave(kept);
    trigger("closeMenuItem");
    ASSERT_TRUE(runUntil([&] { return shell.app->documentController()->documents().empty(); }, 30000));
    EXPECT_EQ(sceneNamesOnDisk(kept), (QStringList{"Opening", "Ending"}));
}

// Told that another copy saved, the user keeps their changes and then undoes them: the window
// shows this copy's old version, not what the file holds, so it stays marked and closing asks.
TEST_F(ChangedOnDisk, AfterKeepMyChangesUndoingBackStillDiffersFromTheFile)
{
    ScriptedCopy other(path);
    ASSERT_EQ(other.take(QStringLiteral("opened")), QStringLiteral("opened")) << other.output();
    rename(QStringLiteral("Ending"), QStringLiteral("Finale"));
    shell.alerts->enqueue(0); // Keep My Changes
    other.send(QStringLiteral("rename Opening|Cold open"));
    ASSERT_EQ(other.ask(QStringLiteral("save"), QStringLiteral("saved")), QStringLiteral("saved")) << other.output();
    ASSERT_TRUE(runUntil([&] { return !shell.alerts->requests().empty(); }, 30000));
    drainEvents(20);

    trigger("undoMenuItem");
    ASSERT_TRUE(runUntil([&] { return shows(QStringLiteral("Ending")); }, 10000));
    drainEvents(20);
    EXPECT_FALSE(context()->undoManager()->canUndo());
    EXPECT_TRUE(edited());
    EXPECT_TRUE(window()->isWindowModified());
    EXPECT_TRUE(closeQuestion()) << "closed without a question";
    EXPECT_EQ(sceneNamesOnDisk(path), (QStringList{"Cold open", "Ending"}));
}

// Save As onto a project another copy holds: that copy saves while the question is up, and the
// user's Replace is asked again instead of silently writing over the save.
TEST_F(ChangedOnDisk, SaveAsOntoAHeldProjectAsksAgainWhenItsHolderSavedMeanwhile)
{
    const QString held = shell.dir.filePath(QStringLiteral("held.znproj"));
    ASSERT_TRUE(QFile::copy(path, held));
    ScriptedCopy other(held);
    ASSERT_EQ(other.take(QStringLiteral("opened")), QStringLiteral("opened")) << other.output();
    ASSERT_EQ(other.ask(QStringLiteral("rename Opening|Their cut"), QStringLiteral("renamed")),
              QStringLiteral("renamed"));
    const QString heldTitle = QStringLiteral("“held.znproj” is open in another copy of Zarnel.");
    interludes()->during(heldTitle, [&](const AlertRequest&) {
        EXPECT_EQ(other.ask(QStringLiteral("save"), QStringLiteral("saved")), QStringLiteral("saved"))
            << other.output();
    });
    shell.alerts->enqueue(1); // Replace
    shell.alerts->enqueue(0); // Cancel
    shell.dialogs->enqueueSave(held);
    trigger("saveAsMenuItem");
    ASSERT_TRUE(runUntil([&] { return shell.alerts->requests().size() >= 2; }, 30000))
        << alertTitles().join(u'|').toStdString();
    drainEvents(30);
    EXPECT_EQ(alertTitles(), (QStringList{heldTitle, heldTitle}));
    EXPECT_EQ(sceneNamesOnDisk(held), (QStringList{"Their cut", "Ending"}));
    EXPECT_EQ(current()->filePath(), path);
}

// Another copy saves while this one plays: the transport plays on and the window keeps its
// project; the other version comes once the transport has stopped. With changes of its own the
// question waits too, and its Revert to Saved cannot be chosen while the transport plays.
TEST_F(ChangedOnDisk, AnotherCopysSaveWaitsUntilTheTransportStops)
{
    ScriptedCopy other(path);
    ASSERT_EQ(other.take(QStringLiteral("opened")), QStringLiteral("opened")) << other.output();
    ZNShellDocument* before = current();
    trigger("playMenuItem");
    ASSERT_TRUE(runUntil([&] { return transport()->isPlaying(); }, 30000));
    other.send(QStringLiteral("rename Opening|Cold open"));
    ASSERT_EQ(other.ask(QStringLiteral("save"), QStringLiteral("saved")), QStringLiteral("saved")) << other.output();
    runUntil([] { return false; }, 1500);
    EXPECT_EQ(current(), before) << "reloaded while playing";
    EXPECT_TRUE(transport()->isPlaying()) << "the play was stopped";
    EXPECT_TRUE(notices->delivered().empty());
    EXPECT_TRUE(window()->isWindowModified()) << "the window differs from the file";
    trigger("playMenuItem");
    ASSERT_TRUE(runUntil([&] { return !transport()->isPlaying(); }, 30000));
    const double stoppedAt = transport()->currentTime();
    expectReloaded(before, {QStringLiteral("Cold open")}, {QStringLiteral("Opening")}, stoppedAt);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(notices->delivered().size(), 1u);

    // Changes of its own: the question comes once stopped. Played again while it is up, its
    // Revert to Saved is disabled, as the menu's is; chosen all the same, it waits, asked again.
    before = current();
    rename(QStringLiteral("Ending"), QStringLiteral("Finale"));
    const QString told = QStringLiteral("“spot.znproj” was changed by another copy of Zarnel or another application.");
    trigger("playMenuItem");
    ASSERT_TRUE(runUntil([&] { return transport()->isPlaying(); }, 30000));
    bool revertWhilePlaying = true;
    interludes()->during(told, [&](const AlertRequest& request) {
        trigger("playMenuItem");
        ASSERT_TRUE(runUntil([&] { return transport()->isPlaying(); }, 30000));
        revertWhilePlaying = request.buttonEnabled && request.buttonEnabled(1);
    });
    shell.alerts->enqueue(1); // Revert to Saved, while playing
    shell.alerts->enqueue(0); // Keep My Changes
    other.send(QStringLiteral("rename Cold open|Prologue"));
    ASSERT_EQ(other.ask(QStringLiteral("save"), QStringLiteral("saved")), QStringLiteral("saved")) << other.output();
    runUntil([] { return false; }, 1500);
    EXPECT_TRUE(alertTitles().isEmpty()) << "asked while playing";
    EXPECT_TRUE(transport()->isPlaying());
    trigger("playMenuItem");
    ASSERT_TRUE(runUntil([&] { return !shell.alerts->requests().empty(); }, 30000));
    drainEvents(5); // its answer given while the question's play goes on
    EXPECT_FALSE(revertWhilePlaying);
    EXPECT_TRUE(transport()->isPlaying()) << "the question's play was stopped";
    trigger("playMenuItem");
    ASSERT_TRUE(runUntil([&] { return shell.alerts->requests().size() == 2; }, 30000))
        << alertTitles().join(u'|').toStdString();
    drainEvents(30);
    EXPECT_EQ(alertTitles(), (QStringList{told, told}));
    EXPECT_EQ(current(), before);
    EXPECT_TRUE(shows(QStringLiteral("Finale")));
    EXPECT_TRUE(edited());
}

// The file of an unedited copy is replaced by another project altogether (another copy saved
// its own under that name, say): this copy shows that project and says it is another one, not
// a version of the one it showed.
TEST_F(ChangedOnDisk, AnUneditedCopyWhoseFileNowHoldsAnotherProjectSaysSo)
{
    const QString elsewhere = shell.dir.filePath(QStringLiteral("elsewhere.znproj"));
    saveAnotherProject(elsewhere);
    ASSERT_FALSE(HasFatalFailure());
    ZNShellDocument* before = current();
    std::filesystem::rename(elsewhere.toStdString(), path.toStdString());
    ASSERT_TRUE(
        runUntil([&] { return current() != before && window() && shows(QStringLiteral("Another film")); }, 30000))
        << textsShown().join(u'|').toStdString();
    drainEvents(10);
    EXPECT_FALSE(shows(QStringLiteral("Opening")));
    EXPECT_FALSE(window()->isWindowModified());
    ASSERT_EQ(notices->delivered().size(), 1u);
    EXPECT_EQ(notices->delivered()[0].title, QStringLiteral("“spot.znproj” now holds a different project."));
    EXPECT_TRUE(alertTitles().isEmpty()) << alertTitles().join(u'|').toStdString();
}

// The file of a copy with changes of its own is replaced by another project: this copy says its
// file now holds a different project, not another version of its own, and keeps its changes. Its
// Save offers to save it elsewhere or to replace that project knowingly; cancelled, that project
// stays, and Replace writes this one in its place. No lock stands for this project meanwhile.
TEST_F(ChangedOnDisk, AnEditedCopyWhoseFileNowHoldsAnotherProjectSaysSoAndItsSaveOffersWhatFits)
{
    rename(QStringLiteral("Ending"), QStringLiteral("Finale"));
    ASSERT_FALSE(HasFatalFailure());
    const QString lockFile = DocumentLock::lockFilePath(path);
    ASSERT_TRUE(QFileInfo::exists(lockFile));
    const QString elsewhere = shell.dir.filePath(QStringLiteral("elsewhere.znproj"));
    saveAnotherProject(elsewhere);
    ASSERT_FALSE(HasFatalFailure());
    ZNShellDocument* before = current();
    shell.alerts->enqueue(0); // OK
    std::filesystem::rename(elsewhere.toStdString(), path.toStdString());
    ASSERT_TRUE(runUntil([&] { return !shell.alerts->requests().empty(); }, 30000));
    drainEvents(20);
    ASSERT_EQ(alertTitles(), QStringList{"“spot.znproj” now holds a different project."});
    const AlertRequest told = shell.alerts->requests().front();
    EXPECT_EQ(told.buttons, (QStringList{"OK", "Save As…"}));
    EXPECT_FALSE(told.message.contains(QStringLiteral("version"))) << told.message.toStdString();
    EXPECT_EQ(current(), before);
    EXPECT_TRUE(shows(QStringLiteral("Finale")));
    EXPECT_TRUE(edited());
    EXPECT_FALSE(QFileInfo::exists(lockFile)) << "no lock for a project that is not there";

    shell.alerts->clear();
    shell.alerts->enqueue(0); // Cancel
    trigger("saveMenuItem");
    ASSERT_TRUE(runUntil([&] { return !shell.alerts->requests().empty(); }, 30000));
    drainEvents(20);
    ASSERT_EQ(alertTitles(), QStringList{"“spot.znproj” now holds a different project."});
    EXPECT_EQ(shell.alerts->requests().front().buttons, (QStringList{"Cancel", "Replace", "Save As…"}));
    EXPECT_EQ(sceneNamesOnDisk(path), QStringList{"Another film"});
    EXPECT_TRUE(edited());

    shell.alerts->clear();
    shell.alerts->enqueue(1); // Replace
    trigger("saveMenuItem");
    ASSERT_TRUE(runUntil([&] { return !edited(); }, 30000)) << alertTitles().join(u'|').toStdString();
    EXPECT_EQ(sceneNamesOnDisk(path), (QStringList{"Opening", "Finale"}));
    EXPECT_TRUE(QFileInfo::exists(lockFile)) << "its project back, so is its lock";
    drainEvents(20);
    EXPECT_EQ(alertTitles().size(), 1) << alertTitles().join(u'|').toStdString();
}

// The Record window open, where the user moved it, when another copy saves: the project read
// again brings it back there, and in record mode, as it was.
TEST_F(ChangedOnDisk, AReloadKeepsTheRecordWindowWhereItWasAndTheRecordMode)
{
    ScriptedCopy other(path);
    ASSERT_EQ(other.take(QStringLiteral("opened")), QStringLiteral("opened")) << other.output();
    const auto recordWindow = [&]() -> QWidget* {
        ZNLocalRecordingManager* manager = current() ? ZNLocalRecordingManager::of(*current()) : nullptr;
        ZNLocalRecordingModeWindowController* record = manager ? manager->windowManager() : nullptr;
        return record && record->isVisible() ? record : nullptr;
    };
    trigger("localRecordingMenuItem");
    ASSERT_TRUE(runUntil([&] { return recordWindow() && current()->localRecordingMode(); }, 30000));
    drainEvents(20);
    const QPoint put = recordWindow()->pos() + QPoint(40, 30);
    recordWindow()->move(put);
    ASSERT_TRUE(runUntil([&] { return recordWindow()->pos() == put; }, 10000));
    ZNShellDocument* before = current();

    other.send(QStringLiteral("rename Opening|Cold open"));
    ASSERT_EQ(other.ask(QStringLiteral("save"), QStringLiteral("saved")), QStringLiteral("saved")) << other.output();
    expectReloaded(before, {QStringLiteral("Cold open"), QStringLiteral("Ending")}, {QStringLiteral("Opening")});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(runUntil([&] { return recordWindow() != nullptr; }, 30000));
    drainEvents(20);
    EXPECT_EQ(recordWindow()->pos(), put)
        << "moved to " << recordWindow()->pos().x() << "," << recordWindow()->pos().y();
    EXPECT_TRUE(current()->localRecordingMode());
}

// Another copy saves with a selection and a place of its own: this copy, reloaded, keeps the
// scene it had selected and its transport's time.
TEST_F(ChangedOnDisk, AReloadKeepsThisCopysSelectionAndTransportTime)
{
    ScriptedCopy other(path);
    ASSERT_EQ(other.take(QStringLiteral("opened")), QStringLiteral("opened")) << other.output();
    const auto selected = [&] {
        QStringList names;
        auto* editing = current()->extension<ZNScriptEditingExtension>(QString::fromLatin1(kZNScriptEditingExtension));
        for (ManagedObject* o : editing->controller().selectedObjects())
            if (auto* scene = dynamic_cast<ZNScene*>(o))
                names << scene->name().value_or(QString());
        return names;
    };
    auto* editing = current()->extension<ZNScriptEditingExtension>(QString::fromLatin1(kZNScriptEditingExtension));
    ASSERT_TRUE(editing);
    for (ZNScene* scene : context()->fetch<ZNScene>())
        if (scene->name() == QStringLiteral("Ending"))
            editing->controller().selectScriptNode(scene);
    ASSERT_TRUE(runUntil([&] { return selected() == QStringList{"Ending"}; }, 10000));
    // A seek stands on the frame its time names: the time kept is that frame's start.
    transport()->seekToTimeInterval(startTime + 12.5, nullptr);
    ASSERT_TRUE(runUntil([&] { return std::abs(transport()->currentTime() - (startTime + 12.5)) < 0.05; }, 10000))
        << transport()->currentTime();
    const double at = transport()->currentTime();
    ZNShellDocument* before = current();

    other.send(QStringLiteral("rename Opening|Cold open"));
    ASSERT_EQ(other.ask(QStringLiteral("save"), QStringLiteral("saved")), QStringLiteral("saved")) << other.output();
    expectReloaded(before, {QStringLiteral("Cold open"), QStringLiteral("Ending")}, {QStringLiteral("Opening")}, at);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(runUntil([&] { return selected() == QStringList{"Ending"}; }, 10000))
        << selected().join(u'|').toStdString();
}

// Another copy saves while this one shows its movie in the video window, at rest on a frame the
// user went to: read again, the picture, the timecode over it and the toolbar's timecode name that
// frame, not the one the other copy saved its project at.
TEST_F(ChangedOnDisk, AReloadShowsThePictureAndTimecodesOfTheFrameItStoodOn)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder media;
    const QString movie = media.ffmpeg(
        QStringLiteral("numbered.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), kNumberedFrames, QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=d=10"), QStringLiteral("-shortest")});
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
    ASSERT_TRUE(runUntil(
        [&] { return transport()->assetURL() == QUrl::fromLocalFile(movie) && transport()->playerReady(); }, 30000));
    ASSERT_TRUE(runUntil([&] { return videoWindowShown(); }, 30000));
    trigger("saveMenuItem");
    ASSERT_TRUE(runUntil([&] { return !edited(); }, 30000));
    ScriptedCopy other(path);
    ASSERT_EQ(other.take(QStringLiteral("opened")), QStringLiteral("opened")) << other.output();

    // What each shows: the frame on the picture, and the frames the two timecodes name.
    struct Shown {
        std::optional<int> picture;
        int overlay = -1;
        int toolbar = -1;
    };
    const auto shown = [&] {
        Shown now;
        auto* manager = transport() ? dynamic_cast<ZNVideoWindowManager*>(transport()->videoWindowManager()) : nullptr;
        if (!manager || !manager->videoWindowController() || !manager->videoOverlayController())
            return now;
        // The frame the player gives the video window's picture.
        if (Player* player = transport()->player(); player && manager->videoWindowController()->avPlayerView() &&
                                                    manager->videoWindowController()->avPlayerView()->isVisible())
            now.picture = burntInFrame(player->videoFrameForTime(player->currentTime()));
        if (const auto* timeCode = dynamic_cast<const ZNVideoTimeCodeController*>(
                manager->videoOverlayController()->element(ZNOverlayElementKind::TimeCode)))
            now.overlay = timecodeFrame(timeCode->timeCodeLayer()->timeCodeString());
        now.toolbar = timecodeFrame(transport()->timeCode());
        return now;
    };
    const int frame = 82;
    const auto allName = [&](int named) {
        const Shown now = shown();
        return now.picture == named && now.overlay == named && now.toolbar == named;
    };
    const auto told = [&] {
        const Shown now = shown();
        return "picture " + std::to_string(now.picture.value_or(-1)) + ", over it " + std::to_string(now.overlay) +
               ", toolbar " + std::to_string(now.toolbar);
    };
    // The user goes to a frame of their own.
    const double at = frame / 25.0;
    transport()->seekToTimeInterval(at, window());
    ASSERT_TRUE(runUntil([&] { return allName(frame); }, 30000)) << told();

    const QPointer<ZNShellDocument> before = current();
    other.send(QStringLiteral("rename Opening|Cold open"));
    ASSERT_EQ(other.ask(QStringLiteral("save"), QStringLiteral("saved")), QStringLiteral("saved")) << other.output();
    ASSERT_TRUE(runUntil([&] { return !before; }, 30000)) << "never read again";
    expectReloaded(nullptr, {QStringLiteral("Cold open")}, {QStringLiteral("Opening")}, at);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(runUntil([&] { return videoWindowShown(); }, 30000)) << "the video window did not come back";
    EXPECT_TRUE(runUntil([&] { return allName(frame); }, 30000)) << told();
    drainEvents(20);
    EXPECT_TRUE(allName(frame)) << told();
}

} // namespace
} // namespace zn::test
