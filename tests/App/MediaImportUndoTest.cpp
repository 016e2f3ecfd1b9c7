// File ▸ Import Media… of a movie into a new project, then Edit ▸ Undo and Redo, in the application
// as it runs: the items name the import, and after each the player, the video window, the timeline
// and the project settings show what the project holds. Saved after the undo, the project has no
// media on disk and reopens without a movie.

#include "MenuMediaImport.h"

#include "App/ZNApplicationParts.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProjectModel.h"
#include "Platform/Media/Player.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Playback/ZNTimelinePlayController.h"
#include "ProjectSettingsWindow/ZNMediaManagementViewController.h"
#include "ProjectSettingsWindow/ZNProjectSettingsController.h"
#include "ProjectSettingsWindow/ZNProjectSettingsDocumentExtension.h"
#include "ProjectSettingsWindow/ZNProjectSettingsWindowController.h"
#include "Support/LaunchedShell.h"
#include "Support/MediaTestUtil.h"
#include "TimeLineEditor/Editor/ZNTimelineEditorViewController.h"
#include "VideoWindow/ZNVideoWindowController.h"
#include "VideoWindow/ZNVideoWindowManager.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>

#include <utility>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Each test starts with a new project in front, its player ready and the movie written but not yet
// imported. The helpers look the project up through the shell at every call and keep no pointer to
// it, so they go on working after a test has closed the project and opened it again.
class MediaImportUndo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZN_REQUIRE_TOOL("ffmpeg");
        registerApplicationParts();
        // Two seconds at 25 frames a second, 50 frames, with a tone as sound: the picture gives
        // the player a video track to report and the sound gives the timeline a waveform to show.
        movie = movies.ffmpeg(QStringLiteral("reel.mp4"),
                              {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                               "sine=duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"});
        ASSERT_FALSE(movie.isEmpty());
        shell.launch();
        shell.app->menuItem("brandNewProjectMenuItem")->trigger();
        // The player has to be ready without a movie first, so that what is seen after the import
        // comes from the import.
        ASSERT_TRUE(runUntil([&] { return transport() && transport()->playerReady(); }, 30000));
    }

    // Null with no project in front or none of its extensions under that name. The helpers below
    // use the result unchecked, so a test waits for it before calling them.
    ZNTimelinePlayController* transport() const
    {
        ZNShellDocument* project = shell.current();
        return project ? project->extension<ZNTimelinePlayController>(QString::fromLatin1(kZNTransportExtension))
                       : nullptr;
    }
    // Needs a project in front. The context goes with its project, so a test asks again after
    // reopening instead of keeping the pointer.
    ObjectContext* context() const { return shell.current()->document().managedObjectContext(); }
    QString menuTitle(const char* item)
    {
        // The items are brought up to date first, or the text read could be that of an earlier
        // state of the undo stack.
        shell.app->validateMenuItems();
        return shell.app->menuItem(item)->text();
    }
    void trigger(const char* item)
    {
        shell.app->validateMenuItems();
        QAction* action = shell.app->menuItem(item);
        // A fatal failure in here returns from this helper only; the calling test carries on, and
        // its next check shows the missing effect.
        ASSERT_TRUE(action && action->isEnabled()) << item;
        action->trigger();
    }
    // Whether the player's item reads the movie (not the blank asset of a project without media).
    bool playerReadsTheMovie() const
    {
        Player* player = transport()->player();
        const PlayerItemPtr item = player ? player->currentItem() : nullptr;
        if (!item || !item->asset())
            return false;
        // One segment that reads the movie's path is enough, in whichever track it lies. No
        // player, item or asset counts as not reading it.
        for (const CompositionTrack& track : item->asset()->tracks())
            for (const CompositionSegment& segment : track.segments())
                if (segment.source.path == movie)
                    return true;
        return false;
    }
    ZNVideoWindowController* videoWindow() const
    {
        auto* manager = dynamic_cast<ZNVideoWindowManager*>(transport()->videoWindowManager());
        return manager ? manager->videoWindowController() : nullptr;
    }
    void expectPlayerShows(bool withMovie)
    {
        EXPECT_TRUE(runUntil(
            [&] {
                // The three are asked together in one turn, since the player may be ready with its
                // former asset while the new one is still on its way. With withMovie false, both
                // the video track and every segment of the movie have to be gone.
                return transport()->playerReady() && transport()->assetHasVideoTrack() == withMovie &&
                       playerReadsTheMovie() == withMovie;
            },
            30000))
            << "the player " << (withMovie ? "does not read" : "still reads") << " the movie";
        // Compares two truths: with the movie the URL has to be the movie's, without it any other
        // URL will do, an empty one included.
        EXPECT_EQ(transport()->assetURL() == QUrl::fromLocalFile(movie), withMovie);
    }
    // The player, the video window opened by the import and the timeline.
    void expectShown(bool withMovie)
    {
        expectPlayerShows(withMovie);
        ZNVideoWindowController* window = videoWindow();
        // The window has to be there after an undo too: taking the import back empties the video
        // window but does not close it away from the manager.
        ASSERT_TRUE(window && window->backgroundView());
        // Without a picture the window says so, over no frame of the movie.
        EXPECT_TRUE(runUntil([&] { return window->backgroundView()->isHidden() == withMovie; }, 10000))
            << "the video window";
        auto* timeline = dynamic_cast<ZNTimelineEditorViewController*>(transport()->timelineEditorViewController());
        ASSERT_TRUE(timeline);
        // Read at once, without a wait of its own: the waveform has to be in step by the time the
        // player and the video window are.
        EXPECT_EQ(timeline->inUseWaveFormData() != nullptr, withMovie) << "the timeline's waveform";
    }
    ZNProjectSettingsWindowController* openProjectSettings()
    {
        trigger("projectSettingsMenuItem");
        auto* extension =
            shell.current()->extension<ZNProjectSettingsDocumentExtension>(QLatin1String(kZNProjectSettingsExtension));
        ZNProjectSettingsWindowController* sheet =
            extension ? extension->projectSettingsController().windowController() : nullptr;
        // The sheet has to be visible as soon as the menu item returns. The result may still be
        // null, so the caller checks it before use.
        EXPECT_TRUE(sheet && sheet->isVisible());
        return sheet;
    }
    // The rows of the sheet's media list that name the movie, and all its rows.
    static std::pair<int, int> listedMedia(ZNProjectSettingsWindowController* sheet)
    {
        QListWidget* list = sheet->mediaManagementViewController()->mediaList();
        int movies = 0;
        for (int row = 0; row < list->count(); ++row)
            movies += list->item(row)->text().endsWith(QStringLiteral("reel.mp4")) ? 1 : 0;
        // Both counts are needed: {1, 1} is the movie alone, while {1, 2} would be the movie
        // beside a row that should not be there, and {0, 1} a row that does not name it.
        return {movies, list->count()};
    }

    MediaFolder movies;
    QString movie;
    LaunchedShell shell;
};

TEST_F(MediaImportUndo, UndoAndRedoNameTheImportAndLeaveEveryWindowShowingWhatTheProjectHolds)
{
    importMediaByMenu(shell, movie);
    ASSERT_FALSE(HasFatalFailure());
    // The Import button returns before the media is stored, so the undo below has to wait for the
    // object to be in the context.
    ASSERT_TRUE(runUntil([&] { return context()->fetch<ZNMediaFile>().size() == 1; }, 30000));
    expectShown(true);
    ZNVideoWindowController* window = videoWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(runUntil([&] { return window->window()->isVisible(); })) << "the import shows the movie";
    EXPECT_EQ(menuTitle("undoMenuItem").toStdString(), "Undo Import Media");

    // The second round undoes what a redo brought back, which shows that a redo leaves the import
    // on the undo stack under the same name.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        trigger("undoMenuItem");
        drainEvents(5);
        EXPECT_TRUE(context()->fetch<ZNMediaFile>().empty());
        expectShown(false);
        EXPECT_EQ(menuTitle("redoMenuItem").toStdString(), "Redo Import Media");

        trigger("redoMenuItem");
        drainEvents(5);
        ASSERT_EQ(context()->fetch<ZNMediaFile>().size(), 1u);
        expectShown(true);
        EXPECT_EQ(menuTitle("undoMenuItem").toStdString(), "Undo Import Media");
    }

    // The settings sheet's own Undo and Redo, with the sheet open over the project.
    ZNProjectSettingsWindowController* sheet = openProjectSettings();
    ASSERT_TRUE(sheet);
    const std::pair<int, int> one{1, 1};
    ASSERT_EQ(listedMedia(sheet), one);
    sheet->undoAction()->trigger();
    EXPECT_TRUE(runUntil([&] { return listedMedia(sheet) == std::pair(0, 0); })) << "the sheet lists a file undone";
    // Checked with the sheet still open: its undo has to reach the project's other windows as well
    // as its own list.
    expectShown(false);
    sheet->redoAction()->trigger();
    EXPECT_TRUE(runUntil([&] { return listedMedia(sheet) == one; }));
    expectShown(true);
    sheet->closeSheet();
    drainEvents(5);
}

TEST_F(MediaImportUndo, AProjectSavedAfterTheUndoHoldsNoMediaAndReopensWithoutAMovie)
{
    importMediaByMenu(shell, movie);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(runUntil([&] { return context()->fetch<ZNMediaFile>().size() == 1; }, 30000));
    expectShown(true);
    trigger("undoMenuItem");
    expectShown(false);

    const QString path = shell.dir.filePath(QStringLiteral("spot.znproj"));
    // The answer is queued before the item is triggered, because the save panel asks for it during
    // the command.
    shell.dialogs->enqueueSave(path);
    trigger("saveMenuItem");
    // The path alone could be set before the writing is over; with the edited mark gone as well,
    // the file can be read.
    ASSERT_TRUE(runUntil([&] { return shell.current()->filePath() == path && !shell.current()->isDocumentEdited(); }));
    ZNError error;
    // A second context reads the file itself, so the count comes from the disk and not from the
    // objects the open project holds in memory.
    std::unique_ptr<ObjectContext> onDisk = ObjectContext::open(path, ZNProjectModel::sharedModel(), &error);
    ASSERT_TRUE(onDisk) << error.message.toStdString();
    EXPECT_EQ(onDisk->count<ZNMediaFile>(), 0u);
    // Let go of before the project is closed and reopened, so that no other context is on the file
    // then.
    onDisk.reset();

    trigger("closeMenuItem");
    // The reopened project has the same path as this one, so the wait below could take the old
    // project for the new if it were still open.
    ASSERT_TRUE(runUntil([&] { return shell.app->documentController()->documents().empty(); }, 20000));
    shell.dialogs->enqueueOpen({path});
    trigger("openProjectMenuItem");
    ASSERT_TRUE(runUntil([&] { return shell.current() && shell.current()->filePath() == path && transport(); }, 30000));
    EXPECT_TRUE(context()->fetch<ZNMediaFile>().empty());
    // Only the player is checked: expectShown also demands a video window, which in the steps
    // above the import had opened.
    expectPlayerShows(false);
}

} // namespace
} // namespace zn::test
