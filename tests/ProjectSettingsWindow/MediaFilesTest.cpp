/*
 * Exercises the media tab of the project settings: the file list, the frame rate choice, the start
 * offset field, finding and reloading files, and the preview. Each test works on a fresh fixture
 * project with its sheet shown, acts through the tab's own widgets and methods, and checks the
 * model, the widgets and the alerts together. Alerts and file panels are scripted, so an answer is
 * queued before the action that asks for it, and events are drained before the outcome is read.
 * Tests that involve a delay install a manual clock and advance it.
 */
#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/AlertService.h"
#include "Platform/Clock.h"
#include "ProjectFixture.h"
#include "Models/ZNModelNotifications.h"
#include "ProjectSettingsWindow/ZNMediaFileActions.h"
#include "ProjectSettingsWindow/ZNMediaManagementViewController.h"
#include "ProjectSettingsWindow/ZNMediaTrackManagementViewController.h"
#include "ProjectSettingsWindow/ZNProjectSettingsController.h"
#include "ProjectSettingsWindow/ZNProjectSettingsWindowController.h"
#include "ProjectSettingsWindow/ZNWaveformPreviewView.h"
#include "Support/MediaTestUtil.h"
#include "Support/TestUtil.h"
#include "Support/PlayerSupport.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// The settings of the fixture project, shown, with its media tab at hand.
class MediaFiles : public ::testing::Test {
protected:
    // The scripted alerts go in first, so that nothing the sheet does can open a real one.
    void SetUp() override
    {
        alerts = installScriptedAlerts();
        documentWindow.show();
        controller.showProjectSettingsSheet();
        tab = controller.windowController()->mediaManagementViewController();
    }

    // Three files, oldest first, the one at inUse in use.
    std::vector<ZNMediaFile*> threeFiles(int inUse)
    {
        // The fixture's own files go first, so that list rows 0 to 2 match the indexes of the
        // returned vector, which the tests rely on.
        for (ZNMediaFile* file : f.project->mediaFile())
            EXPECT_TRUE(f.context.deleteObject(file, nullptr));
        std::vector<ZNMediaFile*> files;
        for (int i = 0; i < 3; ++i) {
            auto* file = f.context.insert<ZNMediaFile>();
            file->setProject(f.project);
            file->setName(QStringLiteral("take%1.mov").arg(i));
            // One second apart, which gives the list a definite order by age.
            file->setCreatedAt(QDateTime::fromSecsSinceEpoch(1000 + i));
            file->setInUse(i == inUse);
            files.push_back(file);
        }
        // The inserts and deletions must be processed before the tab reads the project's files
        // again.
        f.context.processPendingChanges();
        tab->loadCurrentMediaList();
        return files;
    }

    // The in-use flags of the files that are left, in their old order. Deleted files are skipped,
    // so the result is shorter after a removal, and a flag that was not set counts as false.
    std::vector<bool> inUse(const std::vector<ZNMediaFile*>& files)
    {
        std::vector<bool> flags;
        for (const ZNMediaFile* file : files) {
            if (!file->isDeleted())
                flags.push_back(file->inUse().value_or(false));
        }
        return flags;
    }

    // Lays the scenes 20 s apart from the given start: 3600 gives 3600, 3620, 3640 and so on.
    void setFirstSceneStart(double start)
    {
        double at = start;
        for (ZNScene* scene : f.project->allScenes()) {
            scene->setStart(at);
            at += 20.0;
        }
        // Scene starts were changed behind the controller's back, so it is told to work out its
        // start values anew.
        controller.updateStartTimeOffsetValues();
    }

    // The service installed in SetUp, kept to queue answers and to read what was asked.
    ScriptedAlertService* alerts = nullptr;
    ProjectFixture f;
    QWidget documentWindow;
    int sender = 0;
    // Declared after the context, window and sender it points to, so it is destroyed before them.
    ZNProjectSettingsController controller{&f.context, &documentWindow, &sender};
    ZNMediaManagementViewController* tab = nullptr;
};

// Exactly one file stays in use after a removal. The next file takes over, or the previous one
// when the last was removed; removing a file that is not in use leaves the flag where it was.
TEST_F(MediaFiles, RemovingTheFileInUseHandsTheUseOn)
{
    struct Case {
        const char* label;
        int inUse;
        int removed;
        std::vector<bool> after;
    };
    // The expected flags cover the two files left: removing take0 of three leaves take1 and take2,
    // so {true, false} means take1 has taken over.
    for (const Case& c : {Case{"first of three", 0, 0, {true, false}}, Case{"third of three", 2, 2, {false, true}},
                          Case{"not in use", 1, 0, {true, false}}}) {
        SCOPED_TRACE(c.label);
        const std::vector<ZNMediaFile*> files = threeFiles(c.inUse);
        tab->mediaList()->setCurrentRow(c.removed);
        alerts->enqueue(0); // Remove
        tab->removeSelectedMediaFile();
        drainEvents();
        EXPECT_TRUE(files[size_t(c.removed)]->isDeleted());
        EXPECT_EQ(inUse(files), c.after);
        EXPECT_EQ(tab->mediaList()->count(), 2);
    }
    // The last case removed row 0, hence take0 in the message.
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("Remove media file"));
    EXPECT_TRUE(alerts->requests().back().message.startsWith(
        QStringLiteral("Do you really want to remove the media file 'take0.mov' at ")));
}

// A 29.97 movie taken in as non-drop is set to drop frame here: the project, which plays it, then
// labels its frames so. A file not in use changes alone.
TEST_F(MediaFiles, TheFrameRateChoiceSetsTheSelectedFileAndTheProjectPlayingIt)
{
    {
        // A second view controller on the same settings, whose list has not been loaded: loading
        // it selects a file, and that enables the choice.
        ZNMediaManagementViewController fresh(controller);
        EXPECT_FALSE(fresh.frameratePopUpButton()->isEnabled()) << "nothing selected yet";
        fresh.loadCurrentMediaList();
        EXPECT_TRUE(fresh.frameratePopUpButton()->isEnabled());
    }
    const std::vector<ZNMediaFile*> files = threeFiles(1);
    for (ZNMediaFile* file : files)
        file->setFrameRate(float(30000.0 / 1001.0)); // as the import found it: no timecode rate yet
    files[2]->setCurrentFrameRate(24.0f);
    // Entry 3 of the choices, 29.97 fps non-drop; the full order is checked below, and the later
    // tests use the same indexes.
    f.project->setSelectedCurrentFrameRateOptionIndex(3);
    f.project->setMasterStartOffsetTime(0.0);
    ZNFilmedLine* line = f.project->sortedFilmedLines().front();
    // 600 s times 30000/1001 is 17982.02, so frame 17982. Counted by 30 that is 599 s and 12
    // frames, 00:09:59:12. Drop frame skips 18 labels in ten minutes, and 17982 + 18 = 18000 reads
    // 00;10;00;00.
    line->setStartTime(600.0); // frame 17982: ten minutes of drop-frame labels
    ASSERT_EQ(line->startTimeCode(), QStringLiteral("00:09:59:12"));
    QComboBox* popUp = tab->frameratePopUpButton();
    QStringList names;
    for (int i = 0; i < popUp->count(); ++i)
        names << popUp->itemText(i);
    EXPECT_EQ(names, (QStringList{"23.976 fps", "24 fps", "25 fps", "29.97 fps", "29.97 fps DF", "30 fps", "30 fps DF",
                                  "60 fps"}));

    struct Case {
        const char* name;
        int row;
        QString shown;
        int chosen;
        QString fileAfter;
        QString projectAfter;
        QString lineAfter;
    };
    // The cases build on each other: the second expects the project still at the drop-frame rate
    // the first one chose, and the third starts from it to go back.
    const Case cases[] = {
        {"the file in use", 1, "29.97 fps", 4, "29.97 fps DF", "29.97 fps DF", "00;10;00;00"},
        {"a file not in use", 2, "24 fps", 2, "25 fps", "29.97 fps DF", "00;10;00;00"},
        {"the file in use again", 1, "29.97 fps DF", 3, "29.97 fps", "29.97 fps", "00:09:59:12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tab->mediaList()->setCurrentRow(c.row);
        EXPECT_TRUE(popUp->isEnabled());
        EXPECT_EQ(popUp->currentText(), c.shown);
        // Changing the index is all a user's choice does, so the file, the project and the labels
        // must have followed by the time it returns.
        popUp->setCurrentIndex(c.chosen);
        EXPECT_EQ(files[size_t(c.row)]->currentFrameRateOption().name(), c.fileAfter);
        EXPECT_EQ(f.project->framerateOption().name(), c.projectAfter);
        EXPECT_EQ(line->startTimeCode(), c.lineAfter);
        // Drop-frame labels use semicolons, so the offset field has to be written anew even though
        // the offset itself stays zero.
        EXPECT_EQ(tab->startOffsetTextField()->text(), c.projectAfter.endsWith(QStringLiteral("DF"))
                                                           ? QStringLiteral("00;00;00;00")
                                                           : QStringLiteral("00:00:00:00"));
    }
    // The other file was never touched.
    EXPECT_FALSE(files[0]->currentFrameRate().has_value());
}

// A project at a rate off the list (a 50 or 59.94 movie made it) shows that rate, after the
// standard ones, before and once its movie is selected; the choice leaves it and comes back to it,
// and Undo shows it again. A rate on the list is shown as its entry.
TEST_F(MediaFiles, TheFrameRateChoiceShowsARateOffTheListAndComesBackToIt)
{
    // The fixture's single file, so its row in the list is 0.
    ZNMediaFile* file = f.project->mediaFile().front(); // in use
    auto* window = controller.windowController();
    // The line labels are picked to be sensitive. 10:00:05:49 at 50 fps is 5.98 s after the hour,
    // which falls between two frames at 25 fps, so snapping the line to the new rate would spoil
    // its label on the way back. 10;01;00;02 is the first drop-frame label of its minute, as ;00
    // and ;01 are skipped.
    const struct {
        const char* name;
        float rate;
        bool drop;
        const char* shown;
        bool offTheList; // shown after the standard rates
        const char* line; // a line's label at the rate, kept through the round
    } cases[] = {
        {"50", 50.0f, false, "50.000 fps", true, "10:00:05:49"},
        {"59.94", 59.94f, false, "59.940 fps", true, "10:00:05:59"},
        {"23.976", 23.976f, false, "23.976 fps", false, "10:00:05:23"},
        {"29.97 DF", 29.97f, true, "29.97 fps DF", false, "10;01;00;02"},
        {"60", 60.0f, false, "60 fps", false, "10:00:05:59"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ZNFramesPerSecondOption rate = ZNFramesPerSecondOption::fpsOptionWithFrameRate(c.rate, c.drop);
        // Project and file get the same rate, as if the project had been made from this movie.
        f.project->setTimeCodeOptionWithFramerate(c.rate, c.drop);
        file->setCurrentFrameRateOption(rate);
        // Set after the rate, because the text is read at the project's current rate.
        f.project->setMasterStartOffsetTimecode(c.drop ? QStringLiteral("10;00;00;00") : QStringLiteral("10:00:00:00"));
        ZNFilmedLine* line = f.project->sortedFilmedLinesWithoutFiltering().front();
        const ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine();
        // The label shown includes the spoken line's own offset, so that is taken off first: with
        // an offset of 0.5 s the line has to start half a second before its label.
        line->setStartTime(*f.project->timeCodeOption()->timeCodeStringToTimeInterval(QString::fromLatin1(c.line)) -
                           (spoken ? spoken->startOffset().value_or(0.0) : 0.0));
        f.context.processPendingChanges();
        ASSERT_EQ(line->startTimeCode(), QString::fromLatin1(c.line));
        // Forgets the set-up, so that the two undo steps below are exactly the two choices made in
        // between.
        f.context.undoManager()->removeAllActions();
        {
            ZNMediaManagementViewController fresh(controller);
            EXPECT_EQ(fresh.frameratePopUpButton()->currentText().toStdString(), c.shown) << "nothing selected yet";
        }
        tab->loadCurrentMediaList();
        QComboBox* popUp = tab->frameratePopUpButton();
        ASSERT_EQ(tab->mediaList()->currentRow(), 0);
        EXPECT_EQ(popUp->currentText().toStdString(), c.shown);
        const qsizetype standard = ZNFramesPerSecondOption::possibleFpsOptions().size();
        // The standard rates fill indexes 0 to 7, so a rate off the list sits at 8 or later.
        EXPECT_EQ(popUp->currentIndex() >= standard, c.offTheList);
        // Kept for the way back: the entry must still be at this index after 25 fps was chosen, or
        // the rate could not be chosen again.
        const int own = popUp->currentIndex();
        alerts->clear();

        popUp->setCurrentIndex(2); // 25 fps
        drainEvents();
        EXPECT_EQ(f.project->framerateOption().name(), QStringLiteral("25 fps"));
        popUp->setCurrentIndex(own);
        drainEvents();
        EXPECT_EQ(f.project->framerateOption().name().toStdString(), c.shown);
        EXPECT_EQ(file->currentFrameRateOption().name().toStdString(), c.shown);
        EXPECT_EQ(line->startTimeCode().toStdString(), c.line);

        window->undoAction()->trigger(); // back to 25
        drainEvents();
        EXPECT_EQ(popUp->currentText(), QStringLiteral("25 fps"));
        // The second step undoes the first choice, so the rate off the list has to reappear in the
        // pop-up as well as in the project.
        window->undoAction()->trigger();
        drainEvents();
        EXPECT_EQ(f.project->framerateOption().name().toStdString(), c.shown);
        EXPECT_EQ(popUp->currentText().toStdString(), c.shown);
        EXPECT_EQ(line->startTimeCode().toStdString(), c.line);
    }
}

// Lines keep their place on the picture when the movie's rate changes, so their labels move: the
// user is told, with the first line's label before and after, and Undo takes the rate back.
TEST_F(MediaFiles, ARateThatMovesTheLabelsSaysSoAndItsUndoPutsThemBack)
{
    const std::vector<ZNMediaFile*> files = threeFiles(1);
    for (ZNMediaFile* file : files)
        file->setFrameRate(float(30000.0 / 1001.0));
    f.project->setSelectedCurrentFrameRateOptionIndex(3);
    f.project->setMasterStartOffsetTime(0.0);
    // Moves every line behind the ten-minute mark, so that the one set to exactly 600 s sorts
    // first. The alert quotes the first line, and the assertion below makes sure it is this one.
    for (ZNFilmedLine* line : f.project->sortedFilmedLinesWithoutFiltering())
        line->setStartTime(line->startTime() + 600.0);
    ZNFilmedLine* first = f.project->sortedFilmedLinesWithoutFiltering().front();
    first->setStartTime(600.0); // frame 17982
    ASSERT_EQ(f.project->sortedFilmedLinesWithoutFiltering().front(), first);
    ASSERT_EQ(first->startTimeCode(), QStringLiteral("00:09:59:12"));
    // All the lines lie ten minutes or more in, where the two ways of counting are at least 18
    // labels apart. So every label moves, and the message gives the full count.
    const std::size_t lineCount = f.project->sortedFilmedLinesWithoutFiltering().size();
    QComboBox* popUp = tab->frameratePopUpButton();
    tab->mediaList()->setCurrentRow(1);
    alerts->clear();

    alerts->enqueue(0); // OK
    popUp->setCurrentIndex(4);
    // The alert comes after the choice has returned, so the test waits for it instead of reading
    // the requests at once.
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("The labels changed with the frame rate."));
    EXPECT_EQ(
        alerts->requests().back().message,
        QStringLiteral("The project counts at 29.97 fps DF now, no longer at 29.97 fps. Its %1 lines keep their "
                       "place on the picture, so their labels change: the first, 00:09:59:12, is now 00;10;00;00.")
            .arg(lineCount));
    EXPECT_EQ(alerts->requests().back().buttons, (QStringList{"OK", "Undo"}));
    EXPECT_EQ(first->startTimeCode(), QStringLiteral("00;10;00;00"));
    // Compared exactly: a rate change must not recompute the stored seconds, not even by a
    // rounding.
    EXPECT_EQ(first->startTime(), 600.0);

    // Undo: the file, the project, the choice shown and the labels as they were.
    alerts->enqueue(1);
    popUp->setCurrentIndex(2);
    ASSERT_TRUE(runUntil([&] { return alerts->requests().size() == 2; }));
    EXPECT_TRUE(alerts->requests().back().message.startsWith(
        QStringLiteral("The project counts at 25 fps now, no longer at 29.97 fps DF.")));
    // The request is recorded before its answer takes effect, so the undo needs a wait of its own.
    ASSERT_TRUE(runUntil([&] { return f.project->framerateOption().name() == QStringLiteral("29.97 fps DF"); }));
    EXPECT_EQ(files[1]->currentFrameRateOption().name(), QStringLiteral("29.97 fps DF"));
    EXPECT_EQ(popUp->currentText(), QStringLiteral("29.97 fps DF"));
    EXPECT_EQ(first->startTimeCode(), QStringLiteral("00;10;00;00"));
    EXPECT_EQ(tab->startOffsetTextField()->text(), QStringLiteral("00;00;00;00"));
    // The alert's Undo is Edit's Undo: Edit offers to redo the change, not to undo an undoing.
    EXPECT_EQ(f.context.undoManager()->redoActionName().toStdString(), "Change Frame Rate");

    // A file not in use moves no label, and a project without lines has none to move: no word.
    tab->mediaList()->setCurrentRow(2);
    popUp->setCurrentIndex(5);
    for (ZNFilmedLine* line : f.project->sortedFilmedLinesWithoutFiltering())
        EXPECT_TRUE(f.context.deleteObject(line, nullptr));
    f.context.processPendingChanges();
    tab->mediaList()->setCurrentRow(1);
    popUp->setCurrentIndex(0);
    drainEvents();
    // The rate did change this time, so the unchanged count of two alerts means there was nothing
    // to tell, not that the choice was ignored.
    EXPECT_EQ(f.project->framerateOption().name(), QStringLiteral("23.976 fps"));
    ASSERT_EQ(alerts->requests().size(), 2u)
        << alerts->requests().back().title.toStdString() << " / " << alerts->requests().back().message.toStdString();
}

// The start keeps its seconds too: when its label moves the user is told so; labels that stay
// are not claimed to move. Either way the change is one step Edit names, and Ctrl+Z in the window
// takes it back with the choice shown and the audio track still previewed.
TEST_F(MediaFiles, ARateChangeSaysWhatMovedAndCtrlZTakesItBackEverywhere)
{
    ZNMediaFile* file = f.project->mediaFile().front(); // in use, with one audio track
    auto* window = controller.windowController();
    ZNMediaTrackManagementViewController* tracks = window->mediaTrackManagementViewController();
    QComboBox* popUp = tab->frameratePopUpButton();
    const QList<ZNFramesPerSecondOption>& options = ZNFramesPerSecondOption::possibleFpsOptions();
    // One change of rate, given by indexes into the list of choices, with the labels of the start
    // and the lines before it and the exact text expected.
    struct Case {
        const char* name;
        int projectIndex;
        const char* start;
        std::vector<const char*> lines; // labels at the project's rate before
        int chosen;
        QString message; // empty: nothing to tell
    };
    // In the first case 23 hours of drop frame are 23 × 107892 = 2481516 frames. Counted by 30
    // without drops, that is 82717 s and 6 frames, 22:58:37:06. The first line lies 150 frames
    // later, at 22:58:42:06.
    const Case cases[] = {
        {"drop frame to non-drop from 23 h",
         4,
         "23:00:00;00",
         {"23:00:05;00", "23:00:06;00", "23:01:00;02"},
         3,
         "The project counts at 29.97 fps now, no longer at 29.97 fps DF. Its start keeps its place on the picture, "
         "so its label changes: 23;00;00;00 is now 22:58:37:06. Its 3 lines keep their place on the picture, so "
         "their labels change: the first, 23;00;05;00, is now 22:58:42:06."},
        // 2 s at 30 and at 29.97 fps both round to frame 60: nothing moved, nothing to say.
        {"30 to 29.97 where no label moves", 5, "00:00:00:00", {"00:00:02:00", "00:00:03:00", "00:00:04:00"}, 3, {}},
        {"30 to 29.97 where some move",
         5,
         "00:00:00:00",
         {"00:00:02:00", "00:01:00:00", "00:02:00:00"},
         3,
         "The project counts at 29.97 fps now, no longer at 30 fps. 2 of its 3 lines keep their place on the "
         "picture, so their labels change: the first of them, 00:01:00:00, is now 00:00:59:28."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rate has to be in place before the start and the lines below are set, since their
        // labels are turned into seconds at the project's rate.
        f.project->setSelectedCurrentFrameRateOptionIndex(c.projectIndex);
        file->setSelectedCurrentFrameRateOptionIndex(c.projectIndex);
        f.project->setMasterStartOffsetTimecode(QString::fromLatin1(c.start));
        const std::vector<ZNFilmedLine*> lines = f.project->sortedFilmedLinesWithoutFiltering();
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            const auto at = f.project->timeCodeOption()->timeCodeStringToTimeInterval(QString::fromLatin1(c.lines[i]));
            ASSERT_TRUE(at.has_value()) << c.lines[i];
            // The label is the default language's, which may start after its line.
            const ZNSpokenLine* spoken = lines[i]->currentlyDefaultSpokenLine();
            lines[i]->setStartTime(*at - (spoken ? spoken->startOffset().value_or(0.0) : 0.0));
        }
        f.context.processPendingChanges();
        drainEvents();
        // Leaves the rate change as the sole step that the undo below can take back.
        f.context.undoManager()->removeAllActions();
        tab->loadCurrentMediaList();
        ASSERT_EQ(tab->mediaList()->currentRow(), 0);
        ASSERT_EQ(popUp->currentText(), options[c.projectIndex].name());
        // The preview must have a waveform to begin with, or finding one after the undo would
        // prove nothing.
        ASSERT_TRUE(tracks->waveformPreviewView()->waveformData());
        alerts->clear();
        alerts->enqueue(0); // OK

        popUp->setCurrentIndex(c.chosen);
        drainEvents();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(alerts->requests().empty()) << alerts->requests().front().message.toStdString();
        } else {
            ASSERT_EQ(alerts->requests().size(), 1u);
            EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("The labels changed with the frame rate."));
            EXPECT_EQ(alerts->requests()[0].message.toStdString(), c.message.toStdString());
        }
        // Holds for the silent case too: whether the user is told has no bearing on whether the
        // change can be undone.
        EXPECT_EQ(f.context.undoManager()->undoActionName().toStdString(), "Change Frame Rate");

        ASSERT_TRUE(window->undoAction()->isEnabled());
        // Triggered through the window's own action, the way the shortcut arrives, so the window
        // must refresh the choice, the offset field and the track preview itself.
        window->undoAction()->trigger();
        drainEvents();
        EXPECT_EQ(f.project->framerateOption().name().toStdString(), options[c.projectIndex].name().toStdString());
        EXPECT_EQ(popUp->currentText().toStdString(), options[c.projectIndex].name().toStdString())
            << "the choice shows the undone rate";
        EXPECT_EQ(tab->startOffsetTextField()->text().toStdString(),
                  f.project->masterStartOffsetTimecode().toStdString());
        EXPECT_EQ(tracks->waveformPreviewView()->waveformData(), file->waveData().front())
            << "the audio track is no longer previewed";
    }
}

// Cancel leaves the file alone, and without a selection the removal ends in an alert of its own
// instead of a question.
TEST_F(MediaFiles, CancellingKeepsTheFileAndNoSelectionSaysSo)
{
    const std::vector<ZNMediaFile*> files = threeFiles(0);
    tab->mediaList()->setCurrentRow(0);
    alerts->enqueue(1); // Cancel
    tab->removeSelectedMediaFile();
    drainEvents();
    EXPECT_FALSE(files[0]->isDeleted());
    tab->mediaList()->setCurrentRow(-1);
    tab->removeSelectedMediaFile();
    drainEvents();
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("No media file selected."));

    // Works by row and needs no selection. Giving the third file the use takes it from the first,
    // so one flag is set as before.
    tab->changeInUseMediaFile(2);
    EXPECT_EQ(inUse(files), (std::vector<bool>{false, false, true}));
}

// An offset typed into the field and applied with Return asks only when lines would fall outside
// the movie (before its first frame or past its last), and offers to shift them by what is out.
TEST_F(MediaFiles, TheOffsetAsksOnlyWhenLinesFallOutsideTheMovieAndShiftsByWhatIsOut)
{
    struct Case {
        const char* what;
        double offsetFromFirst; // the typed offset, from the first scene's start
        double movieLength; // seconds; 0: the movie tells no length
        QString title; // empty: nothing asked
        QString shiftButton;
        double shift; // of every scene, after the first button
    };
    // Traced for the two that ask: a start at 3602.5 leaves the first scene, at 3600, 2.5 s too
    // early, so the scenes move by +2.5. A start at 3590 with a movie ending 2 s before the last
    // scene does makes them move by -2.
    const Case cases[] = {
        {"every line inside the movie, its start 5 s before the first scene", -5.0, 600.0, {}, {}, 0.0},
        {"every line inside a movie of unknown length", -5.0, 0.0, {}, {}, 0.0},
        {"the first scene before the movie's start", 2.5, 600.0,
         QStringLiteral("Some lines could be outside of the set offset time"),
         QStringLiteral("Shift all scenes by 2.500s"), 2.5},
        {"the last scene past the movie's end", -10.0, 0.0, QStringLiteral("Start time offset options"),
         QStringLiteral("Shift all the scenes -2.000s"), -2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew each round, because an accepted shift in the round before moved the scenes.
        setFirstSceneStart(3600.0);
        alerts->clear();
        double last = 0.0;
        // The latest end of any scene, which need not belong to the scene that starts last.
        for (const ZNScene* scene : f.project->allScenes())
            last = std::max(last, scene->end());
        const std::vector<ZNMediaFile*> files = threeFiles(0);
        // For the last case: a movie ending 2 s before the last line does.
        const double length = c.movieLength > 0.0 ? c.movieLength : last - (3600.0 + c.offsetFromFirst) - 2.0;
        // A length of 0 has two meanings in the table: with no title expected the file tells no
        // duration, otherwise it is the length worked out above.
        files[0]->setDuration(c.title.isEmpty() && c.movieLength == 0.0 ? std::nullopt : std::optional(length));
        f.project->setMasterStartOffsetTime(3600.0);
        const double offset = 3600.0 + c.offsetFromFirst;
        alerts->enqueue(0); // the shift, when asked
        QLineEdit* field = tab->startOffsetTextField();
        // Typed as a timecode at the project's rate, so the offset has to survive the trip through
        // frames to meet the tolerance below.
        field->setText(f.project->timeCodeOption()->timeCodeStringFromTimeInterval(offset));
        QTest::keyClick(field, Qt::Key_Return);
        drainEvents();
        if (c.title.isEmpty()) {
            EXPECT_TRUE(alerts->requests().empty());
        } else {
            ASSERT_EQ(alerts->requests().size(), 1u);
            EXPECT_EQ(alerts->requests()[0].title, c.title);
            EXPECT_EQ(alerts->requests()[0].buttons.value(0), c.shiftButton);
        }
        // The typed offset is kept in every case; it is the scenes that give way when the shift is
        // accepted.
        EXPECT_NEAR(f.project->masterStartOffsetTime(), offset, 1e-6);
        EXPECT_NEAR(controller.firstSceneStartTime(), 3600.0 + c.shift, 1e-6);
        EXPECT_EQ(field->text(), f.project->masterStartOffsetTimecode());
    }
}

// The other way out of the same alert: the second button gives up the typed 12.5 s and moves the
// offset back to the first scene at 10 s, so the scenes stay put.
TEST_F(MediaFiles, AnOffsetAfterTheFirstSceneCanTakeTheScenesStart)
{
    setFirstSceneStart(10.0);
    f.project->setMasterStartOffsetTime(12.5);
    alerts->enqueue(1); // Use scene start time
    EXPECT_TRUE(tab->validateStartOffsetTime());
    drainEvents();
    EXPECT_EQ(alerts->requests()[0].buttons.value(0), QStringLiteral("Shift all scenes by 2.500s"));
    EXPECT_DOUBLE_EQ(f.project->masterStartOffsetTime(), 10.0);
    EXPECT_DOUBLE_EQ(f.project->allScenes().front()->startTime(), 10.0);
}

// Typed text is held back for three seconds, and closing the settings applies it at once and ends
// the wait.
TEST_F(MediaFiles, TypedOffsetWaitsThreeSecondsOrTheClose)
{
    ManualClock clock;
    ScopedClock useClock(clock);
    setFirstSceneStart(0.0);
    f.project->setMasterStartOffsetTime(0.0);
    // Takes the text for offset zero while the project has it, then moves the project to 5 s so
    // that applying the text makes a visible difference.
    const QString zero = f.project->masterStartOffsetTimecode();
    f.project->setMasterStartOffsetTime(5.0);
    tab->startOffsetTextField()->setText(zero);
    tab->startOffsetTextDidChange();
    clock.advance(clockDuration(2.9));
    EXPECT_TRUE(tab->startOffsetTextChanged());
    EXPECT_DOUBLE_EQ(f.project->masterStartOffsetTime(), 5.0);
    // 2.9 s and 0.2 s make 3.1 s, just past the wait.
    clock.advance(clockDuration(0.2));
    EXPECT_FALSE(tab->startOffsetTextChanged());
    EXPECT_DOUBLE_EQ(f.project->masterStartOffsetTime(), 0.0);

    // Typing again and closing at once: the text is applied before the settings end.
    tab->startOffsetTextField()->setText(zero);
    tab->startOffsetTextDidChange();
    // Set after the typing, so that a drop to zero on closing can come only from the pending text.
    f.project->setMasterStartOffsetTime(5.0);
    controller.windowController()->closeSheet();
    EXPECT_DOUBLE_EQ(f.project->masterStartOffsetTime(), 0.0);
    // Nothing is left to apply later.
    f.project->setMasterStartOffsetTime(7.0);
    // Longer than the three seconds: an update still waiting would put the offset back to zero
    // here.
    clock.advance(clockDuration(5.0));
    EXPECT_DOUBLE_EQ(f.project->masterStartOffsetTime(), 7.0);
}

// Unreadable text brings one alert that carries a reason, and the project keeps its offset.
TEST_F(MediaFiles, TextThatIsNoTimecodeIsRefusedWithItsReason)
{
    f.project->setMasterStartOffsetTime(0.0);
    tab->startOffsetTextField()->setText(QStringLiteral("soon"));
    tab->explicitUpdateStartOffsetTime();
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Invalid start offset"));
    EXPECT_FALSE(alerts->requests()[0].message.isEmpty());
    EXPECT_DOUBLE_EQ(f.project->masterStartOffsetTime(), 0.0);
}

TEST_F(MediaFiles, FindingAMovedFileTakesItsNewPathAndAMissingFileCannotBeReloaded)
{
    ManualClock clock;
    ScopedClock useClock(clock);
    ScriptedFileDialogService* dialogs = installScriptedDialogs();
    tab->finishPreviewing(); // no live preview update of its own reaches the count below
    const std::vector<ZNMediaFile*> files = threeFiles(1);
    // A path where no file exists, which is what makes the tab offer to find it.
    files[1]->setOriginalPath(QStringLiteral("/nowhere/take1.mov"));
    int assetChanges = 0;
    ScopedObserver observer(
        NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(kZNDocumentMediaAssetDidChangeNotification),
                                                        &sender, [&](const Notification&) { ++assetChanges; }));
    tab->mediaList()->setCurrentRow(1);

    // A cancelled panel changes nothing; a chosen file becomes the path, the home as a tilde.
    const QString moved = QDir::homePath() + QStringLiteral("/Movies/take1.mov");
    // The empty answer is the cancelled panel. The single asset change counted after both rounds
    // therefore belongs to the chosen file.
    for (const QStringList& answer : {QStringList{}, QStringList{moved}}) {
        alerts->enqueue(0); // Find...
        dialogs->enqueueOpen(answer);
        const size_t panels = dialogs->openRequests().size();
        tab->startMediaFileRelocateOperation();
        drainEvents();
        EXPECT_EQ(dialogs->openRequests().size(), panels); // the panel waits for the alert to go
        // The panel opens this long after the alert was answered, so without advancing the clock
        // it would not come up at all.
        clock.advance(clockDuration(ZNMediaFileActions::kFollowUpDelay));
        drainEvents();
        EXPECT_EQ(dialogs->openRequests().size(), panels + 1);
    }
    EXPECT_EQ(files[1]->originalPath(), QStringLiteral("~/Movies/take1.mov"));
    EXPECT_EQ(assetChanges, 1);
    EXPECT_EQ(tab->selectedMediaFile(), files[1]);
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("Replace media file"));

    // Back to a missing file: a reload must report the path it looked for instead of reading
    // anything.
    files[1]->setOriginalPath(QStringLiteral("/nowhere/take1.mov"));
    tab->reloadWaveform();
    drainEvents();
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("File doesn't exist"));
    EXPECT_EQ(alerts->requests().back().message,
              QStringLiteral("Media file 'take1.mov' no longer exists at /nowhere/take1.mov."));

    tab->mediaList()->setCurrentRow(-1);
    // The three actions share one signature, so a table of member pointers checks that each asks
    // for a selection first, with exactly one alert apiece.
    for (void (ZNMediaManagementViewController::*action)() :
         {&ZNMediaManagementViewController::revealSelectedMediaFileInFinder,
          &ZNMediaManagementViewController::startMediaFileRelocateOperation,
          &ZNMediaManagementViewController::reloadWaveform}) {
        const size_t asked = alerts->requests().size();
        (tab->*action)();
        drainEvents();
        ASSERT_EQ(alerts->requests().size(), asked + 1);
        EXPECT_EQ(alerts->requests().back().title, QStringLiteral("No media file selected."));
    }
}

// The file is deleted in the gap between the answered alert and the file panel. The follow-up has
// to notice that its file is gone and open no panel, rather than write a path into a deleted
// object.
TEST_F(MediaFiles, ARemovedFileIsNotTouchedByAChoiceMadeBeforeItWent)
{
    ManualClock clock;
    ScopedClock useClock(clock);
    ScriptedFileDialogService* dialogs = installScriptedDialogs();
    const std::vector<ZNMediaFile*> files = threeFiles(0);
    tab->mediaList()->setCurrentRow(2);
    alerts->enqueue(0); // Find...
    tab->startMediaFileRelocateOperation();
    drainEvents();
    ASSERT_TRUE(f.context.deleteObject(files[2], nullptr));
    f.context.processPendingChanges();
    clock.advance(clockDuration(ZNMediaFileActions::kFollowUpDelay));
    drainEvents();
    EXPECT_TRUE(dialogs->openRequests().empty());
}

} // namespace
} // namespace zn::test

namespace zn::test {
namespace {

// The selected row's movie plays in the tab's preview; another row takes its place.
TEST_F(MediaFiles, TheSelectedFileIsPreviewedAndTheNextSelectionReplacesIt)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    const ScopedPlayer programsPlayer;
    MediaFolder folder;
    // Two seconds of plain white, so a bright pixel in the preview shows that a decoded frame has
    // arrived.
    const QString first =
        folder.ffmpeg(QStringLiteral("first.mp4"), {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                    QStringLiteral("color=white:s=64x48:r=25:d=2")});
    // Sound without a picture, so the second selection has to replace the label's image with text.
    const QString second =
        folder.ffmpeg(QStringLiteral("second.wav"), {QStringLiteral("-f"), QStringLiteral("lavfi"),
                                                     QStringLiteral("-i"), QStringLiteral("sine=d=2")});
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    std::vector<ZNMediaFile*> files = threeFiles(0);
    files[0]->setOriginalPath(first);
    files[1]->setOriginalPath(second);
    // The paths were set after threeFiles had filled the list, so it is loaded again for the
    // preview to pick up the first one.
    tab->loadCurrentMediaList();
    EXPECT_EQ(tab->previewingMediaPath(), first);
    ZNMediaImportPlayerPreview& preview = tab->mediaPreview();
    ASSERT_TRUE(preview.player());
    // Decoding takes its time, hence a wait of up to ten seconds for the picture.
    EXPECT_TRUE(
        runUntil([&] { return preview.pictureLabel()->pixmap().toImage().pixelColor(5, 5).lightness() > 200; }, 10000))
        << "the movie's picture";
    // Set playing on purpose, so that the zero rate after the next selection shows that the change
    // of file paused it.
    preview.togglePlaying();
    EXPECT_NE(preview.player()->rate(), 0.0f);

    tab->findChild<QListWidget*>(QStringLiteral("mediaFileList"))->setCurrentRow(1);
    EXPECT_EQ(tab->previewingMediaPath(), second);
    EXPECT_EQ(preview.player()->rate(), 0.0f) << "a new file starts paused";
    EXPECT_EQ(preview.pictureLabel()->text(), QStringLiteral("Sound only"));
    tab->finishPreviewing();
    EXPECT_EQ(preview.player()->rate(), 0.0f);
}

} // namespace
} // namespace zn::test
