/*
 * Checks that looking is not editing: a project is built, saved, closed and opened again, then a
 * window is opened over it and closed, and the project must still count as unchanged. The fixture
 * does the building through the application's own menu items, with the answers to panels and
 * alerts queued ahead, and adds a detection pass straight into the object context before the save.
 * Each test then opens one window, lets pending events run, reads the modified mark with the
 * window open, and ends in a shared check that closes the project and looks for a save question.
 */
#include "MenuMediaImport.h"

#include "App/ZNApplicationParts.h"
#include "DialogueRecording/ZNLocalRecordingManager.h"
#include "DialogueRecording/UI/ZNLocalRecordingModeWindowController.h"
#include "Models/ZNDetectionAudioBlock.h"
#include "Models/ZNDetectionConnection.h"
#include "Models/ZNDetectionProgress.h"
#include "Models/ZNDetectionScriptNode.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Support/FixtureProject.h"
#include "Support/LaunchedShell.h"
#include "Support/MediaTestUtil.h"
#include "VoiceRecognition/Assistant/ZNAutoDetectionImportWindowController.h"
#include "VoiceRecognition/UI/ZNAutoDetectionAssistant.h"
#include "VoiceRecognition/UI/ZNAutoDetectionImportWindow.h"

#include <QAction>
#include <QDateTime>
#include <QUuid>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// A saved project opened in the application as it runs, every part registered: windows opened
// over it and closed again leave it as saved, with no "*" in its title and no question on Close.
class ProjectWindowsLeftAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZN_REQUIRE_TOOL("ffmpeg");
        registerApplicationParts();
        const QString movie =
            movies.ffmpeg(QStringLiteral("reel.mp4"),
                          {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                           "sine=duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"});
        ASSERT_FALSE(movie.isEmpty());
        shell.launch();
        // A new project given its movie and a line, saved and closed: as a user makes one.
        shell.app->menuItem("brandNewProjectMenuItem")->trigger();
        // The context is filled next, so the document must already have its project object.
        ASSERT_TRUE(runUntil([&] { return shell.current() && shell.current()->document().project(); }, 30000));
        ObjectContext* context = shell.current()->document().managedObjectContext();
        buildFixtureProject(*context);
        // The fixture brings media of its own, so the import is recognised by the count growing by
        // one: from 1, say, the wait below ends at 2.
        const size_t mediaBefore = context->fetch<ZNMediaFile>().size();
        shell.alerts->enqueue(0); // the project takes the movie's frame rate
        importMediaByMenu(shell, movie);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(runUntil([&] { return context->fetch<ZNMediaFile>().size() == mediaBefore + 1; }, 30000));
        drainEvents(10);
        // Written before the save, so the pass is in the file and the reopened project finds it
        // there.
        writeDetectionPass(*context);
        path = shell.dir.filePath(QStringLiteral("spot.znproj"));
        shell.dialogs->enqueueSave(path);
        shell.app->menuItem("saveMenuItem")->trigger();
        ASSERT_TRUE(
            runUntil([&] { return shell.current()->filePath() == path && !shell.current()->isDocumentEdited(); }));
        shell.app->menuItem("closeMenuItem")->trigger();
        // The context pointer above belongs to the project closed here and is not used past this
        // point. An empty list also makes sure that the project found below is the one opened from
        // disk, as both have the same path.
        ASSERT_TRUE(runUntil([&] { return shell.app->documentController()->documents().empty(); }, 20000));

        shell.dialogs->enqueueOpen({path});
        shell.app->menuItem("openProjectMenuItem")->trigger();
        ASSERT_TRUE(runUntil(
            [&] {
                return shell.current() && shell.current()->filePath() == path && shell.current()->mainWindow() &&
                       shell.current()->mainWindow()->isVisible();
            },
            30000));
        // Work put off while opening gets its turn before the mark is read. A project already
        // modified here fails in SetUp, so a failure in a test points to the window it opened.
        drainEvents(20);
        ASSERT_FALSE(window()->isWindowModified());
    }
    // A detection pass under review, as the assistant keeps it in the project: one script line
    // linked to one of two blocks heard in the movie.
    static void writeDetectionPass(ObjectContext& context)
    {
        auto* progress = context.insert<ZNDetectionProgress>();
        progress->setStartedAt(QDateTime::currentDateTimeUtc());
        // Media without an original path gives an empty string, which does not match and is passed
        // over.
        for (ZNMediaFile* media : context.fetch<ZNMediaFile>()) {
            if (media->originalPath().value_or(QString()).endsWith(QStringLiteral("reel.mp4")))
                progress->setProgressMediaFile(media); // the movie imported, not the fixture's missing one
        }
        progress->setAudioData(QByteArray(3200, '\2'));
        progress->setAudioBlockMergeThreshold(0.3);
        progress->setWaveFormZoomLevel(42);
        progress->setAudioThreshold(0.05);
        auto* line = context.insert<ZNDetectionScriptNode>();
        line->setScript(QStringLiteral("Hello there"));
        line->setIndex(0);
        line->setCharacterName(QStringLiteral("ANNA"));
        ZNDetectionAudioBlock* heard = nullptr;
        // Four blocks in all: 0.2 to 0.8 s and 1.1 to 1.7 s, once as originals and once as the
        // others, all inside the movie's two seconds. The link takes the first block that is not
        // an original, the one from 0.2 to 0.8 s.
        for (const bool original : {true, false}) {
            for (const double start : {0.2, 1.1}) {
                auto* block = context.insert<ZNDetectionAudioBlock>();
                block->setStart(start);
                block->setEnd(start + 0.6);
                block->setSamplingRate(16000);
                block->setBitDepth(16);
                block->setUuid(QUuid::createUuid().toString(QUuid::WithoutBraces));
                block->setIsOriginal(original);
                if (!original && !heard)
                    heard = block;
            }
        }
        auto* link = context.insert<ZNDetectionConnection>();
        link->setStatus(20);
        link->setAudioBlock(heard);
        link->setScriptNode(line);
    }
    // Asked for at each call and valid only with a project in front, so not after
    // expectClosesWithoutAsking has closed it.
    QWidget* window() { return shell.current()->mainWindow(); }
    void expectClosesWithoutAsking()
    {
        EXPECT_FALSE(window()->isWindowModified()) << "no \"*\" in the title";
        // Forgets the alerts raised while the project was made and opened, so that those looked
        // through below come from this Close.
        shell.alerts->clear();
        shell.app->menuItem("closeMenuItem")->trigger();
        ASSERT_TRUE(runUntil([&] { return shell.app->documentController()->documents().empty(); }, 20000));
        // Other alerts are let pass; only the beginning of the title is compared, so whatever
        // follows it makes no difference.
        for (const AlertRequest& r : shell.alerts->requests())
            EXPECT_FALSE(r.title.startsWith(QStringLiteral("Do you want to save"))) << r.title.toStdString();
    }

    // Declared before the shell and so destroyed after it: the folder object outlives the
    // application that has the movie open.
    MediaFolder movies;
    LaunchedShell shell;
    QString path;
};

TEST_F(ProjectWindowsLeftAlone, TheRecordWindow)
{
    // Whether the item is enabled is settled by this validation, so it comes before the check.
    shell.app->validateMenuItems();
    QAction* item = shell.app->menuItem("localRecordingMenuItem");
    ASSERT_TRUE(item && item->isEnabled());
    item->trigger();
    ZNLocalRecordingModeWindowController* record = nullptr;
    // Manager and window may both be missing for some turns after the command, so each is tested
    // before it is used.
    ASSERT_TRUE(runUntil([&] {
        ZNLocalRecordingManager* manager = ZNLocalRecordingManager::of(*shell.current());
        record = manager ? manager->windowManager() : nullptr;
        return record && record->isVisible();
    }));
    drainEvents(20);
    EXPECT_FALSE(window()->isWindowModified()) << "with the window open";
    record->close();
    // A change made on closing may arrive some turns late; without these turns the mark would be
    // read too early to show it.
    drainEvents(20);
    expectClosesWithoutAsking();
}

// The detection window, opened on the pass the project keeps and closed without a change.
TEST_F(ProjectWindowsLeftAlone, ARestoredDetectionWindow)
{
    shell.app->validateMenuItems();
    QAction* item = shell.app->menuItem("importAssistantMenuItem");
    ASSERT_TRUE(item && item->isEnabled());
    item->trigger();
    ZNAutoDetectionAssistant* assistant = ZNAutoDetectionAssistant::of(*shell.current());
    ASSERT_TRUE(assistant);
    ASSERT_TRUE(runUntil([&] { return assistant->window() && assistant->window()->isVisible(); }, 30000));
    // Without a restored pass the window would have nothing to change and the test would prove
    // little. So the pass must be found, its content loaded, and the one line and one link that
    // writeDetectionPass stored must be there.
    ASSERT_TRUE(assistant->controller()->hasDetectionProgress());
    ASSERT_TRUE(runUntil([&] { return assistant->controller()->hasContent(); }, 30000));
    ASSERT_EQ(assistant->controller()->scriptNodes().size(), 1u);
    ASSERT_EQ(assistant->controller()->connections().size(), 1u);
    drainEvents(20);
    EXPECT_FALSE(window()->isWindowModified()) << "with the window open";
    assistant->window()->close();
    // Closing may start a save of the pass that outlasts the window. The mark is read once that
    // save is over, or once the controller is gone, which counts as over too.
    ASSERT_TRUE(runUntil([&] { return !assistant->controller() || !assistant->controller()->isProgressSaving(); }));
    drainEvents(20);
    expectClosesWithoutAsking();
}

} // namespace
} // namespace zn::test
