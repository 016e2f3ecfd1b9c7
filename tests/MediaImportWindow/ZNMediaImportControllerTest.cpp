/*
 * Exercises the path from finished import sheet rows to a stored media file, and the questions
 * asked afterwards about the project's frame rate. Most tests hand made-up or described rows to
 * loadMediaTracks and read the result back from the controller, the object context and the undo
 * manager; others drive the real sheet with movies made by ffmpeg. Alerts go to a scripted
 * service, so a test queues the button to press before the step that may ask, and reads the
 * recorded requests after it. Events are drained between steps to let queued work and undo
 * grouping settle.
 */
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "Common/Waveform/NNWaveFormHelper.h"
#include "MediaImportWindow/ZNMediaImportController.h"
#include "MediaImportWindow/ZNMediaImportWindowController.h"
#include "MediaImportWindow/ZNMediaTrack.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNWaveFormData.h"
#include "Platform/AlertService.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Support/MediaTestUtil.h"
#include "Support/TestUtil.h"

#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace zn::test {
namespace {

// A sheet row as a finished import leaves it, without any media behind it.
std::shared_ptr<ZNMediaTrack> row(bool audio, double seconds, QByteArray samples = {}, float fps = 25.0f,
                                  QString language = QStringLiteral("eng"))
{
    auto track = std::make_shared<MediaAssetTrack>();
    track->mediaType = audio ? MediaType::Audio : MediaType::Video;
    // The same length is given to the track's time range and, further down, to the row's asset
    // duration, so the two cannot disagree in these tests.
    track->timeRange = {0.0, seconds};
    track->mediaSubType = audio ? fourCharCode("aac ") : fourCharCode("avc1");
    track->languageCode = language;
    track->nominalFrameRate = audio ? 0.0f : fps;
    track->naturalSize = audio ? QSizeF() : QSizeF(1920, 1080);
    track->sampleRate = 48000;
    track->channelsPerFrame = 2;
    auto r = std::make_shared<ZNMediaTrack>(track);
    r->setAudioTrack(audio);
    r->setTrackIndex(1);
    r->setAssetDuration(seconds);
    r->updateProperties();
    // Only sound rows are ticked for import. A video row is still passed along with them, because
    // the stored file takes its frame rate, picture size and part of its name from it.
    r->setShouldImport(audio);
    r->setCompleted(audio);
    // An audio row without samples counts as completed but not as successfully imported, which is
    // how a test asks for a track that could not be decoded.
    r->setSuccessfullyImported(audio && !samples.isEmpty());
    r->setWaveformData(std::move(samples));
    return r;
}

// Gives each test a document with a project, settings kept in a temporary folder, scripted alerts
// and a controller working on that document.
class MediaImportControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        alerts = installScriptedAlerts();
        // Set before the document is created with these defaults, so that autosave snapshots are
        // off from its start.
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        document = std::make_unique<Document>(&defaults);
        // Called by hand because no window is loaded here. The project is looked for only after
        // the events have been drained.
        document->windowControllerDidLoadNib();
        drainEvents();
        ASSERT_NE(document->project(), nullptr);
        controller = std::make_unique<ZNMediaImportController>(document.get());
    }
    void TearDown() override
    {
        // The controller was given a bare pointer to the document, so it goes first, while the
        // document is still open.
        controller.reset();
        document->close();
        installScriptedAlerts();
    }
    ZNMediaFile* addExistingMedia(bool inUse)
    {
        auto* media = context()->insert<ZNMediaFile>();
        // The number of media files, taken after the insert, goes into the path so that files
        // added one after another get different ones.
        media->setOriginalPath(QStringLiteral("/old/%1.mov").arg(context()->fetch<ZNMediaFile>().size()));
        media->setInUse(inUse);
        media->setProject(document->project());
        return media;
    }
    // File ▸ Import Media… of the file, Import in its sheet once it may: the completion's answer,
    // none when it did not come.
    std::optional<bool> importThroughSheet(const QString& path)
    {
        std::optional<bool> completed;
        controller->showMediaImportSheetWithURL(path,
                                                [&](bool success, ZNMediaImportController*) { completed = success; });
        ZNMediaImportWindowController* sheet = controller->mediaImportWindowController();
        // The wait ends when the sheet may import or when the import has already given its answer.
        // If there is no sheet, or neither happens within 20 s, whatever answer has arrived is
        // returned, which may be none.
        if (!sheet || !runUntil([&] { return completed || sheet->importButton()->isEnabled(); }, 20000))
            return completed;
        sheet->importButton()->click();
        runUntil([&] { return completed.has_value(); }, 60000);
        return completed;
    }
    ObjectContext* context() const { return document->managedObjectContext(); }
    std::vector<ZNMediaFile*> mediaInUse() const
    {
        // The in-use flag is optional; a file where it was never set counts as not in use.
        return context()->fetch<ZNMediaFile>([](const ZNMediaFile& m) { return m.inUse().value_or(false); });
    }

    // Members are built in this order and destroyed in reverse. The defaults need the folder for
    // their path, and the document holds a pointer to the defaults, so the folder comes first and
    // the document after both.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ScriptedAlertService* alerts = nullptr;
    std::unique_ptr<Document> document;
    std::unique_ptr<ZNMediaImportController> controller;
};

TEST_F(MediaImportControllerTest, AMovieBecomesTheOneMediaFileInUseWithAWaveformPerDecodedTrack)
{
    // One file in use and one not: the import has to take the mark from the first without touching
    // the number of files.
    addExistingMedia(true);
    addExistingMedia(false);
    drainEvents(); // their own undo step
    // Three seconds at 8,000 one-byte samples a second. It is const and named so that its buffer
    // address can be compared with the stored one at the end.
    const QByteArray english(8000 * 3, 'e');
    controller->loadMediaTracks({row(false, 3.0), row(true, 3.0, english),
                                 row(true, 3.0, QByteArray(24000, 'f'), 25, QStringLiteral("fra")), row(true, 3.0, {})},
                                QStringLiteral("/films/Reel 1.mov"));

    ZNMediaFile* media = controller->mediaFile();
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(mediaInUse(), std::vector<ZNMediaFile*>{media});
    // The name is put together from the file name without its extension and the video row's kind,
    // track index 1 and language, "eng" shown as English.
    EXPECT_EQ(media->name(), QStringLiteral("Reel 1 : Video #1 (English)"));
    EXPECT_EQ(media->frameRate(), 25.0f);
    EXPECT_EQ(media->naturalSize(), QSizeF(1920, 1080));
    EXPECT_EQ(media->totalDuration(), 3.0);
    const auto waves = media->sortedWaveData();
    // Three audio rows went in, but the last has no samples and so is not marked as successfully
    // imported; only the other two become waveforms.
    ASSERT_EQ(waves.size(), 2u) << "the undecoded row stores nothing";
    EXPECT_EQ(waves[0]->order(), 1.0);
    EXPECT_EQ(waves[0]->isDefault(), true);
    EXPECT_EQ(waves[1]->isDefault(), false);
    EXPECT_EQ(waves[1]->languageCode(), QStringLiteral("fra"));
    EXPECT_EQ(waves[0]->waveFormData().constData(), english.constData()) << "samples are shared, not copied";

    // The whole import is one undo step.
    context()->undoManager()->undo();
    context()->processPendingChanges();
    // The two files added at the start remain. They had been drained into a step of their own, so
    // a single undo removes just the imported file.
    EXPECT_EQ(context()->fetch<ZNMediaFile>().size(), 2u);
}

// A movie whose sound starts after its picture, decoded in the import sheet and stored: the
// waveform the timeline and the strip draw has its burst at the picture's time.
TEST_F(MediaImportControllerTest, TheStoredWaveformHasTheSoundAtThePicturesTime)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder media;
    const QString movie = media.offsetSoundMovie(QStringLiteral("late.mp4"), 0.5, {"-c:a", "aac"});
    ASSERT_FALSE(movie.isEmpty());
    ZNMediaImportWindowController sheet;
    std::optional<int> returnCode;
    sheet.setMediaURL(movie);
    sheet.beginSheet([&](int code) { returnCode = code; });
    // Autostart makes the sheet go on to import without a click on its button, and is set before
    // loading begins.
    sheet.setAutostartImport(true);
    sheet.startLoadingMedia();
    ASSERT_TRUE(runUntil([&] { return returnCode.has_value(); }, 60000));
    ASSERT_EQ(*returnCode, ZNMediaImportWindowController::Completed);
    controller->loadMediaTracks(sheet.tracks(), movie);
    ASSERT_NE(controller->mediaFile(), nullptr);
    const auto waves = controller->mediaFile()->sortedWaveData();
    ASSERT_EQ(waves.size(), 1u);
    const ZNWaveFormData& wave = *waves[0];
    // The loudest sample of a stretch of the waveform, as the timeline cuts it out to draw it.
    const auto loudest = [&](double from, double seconds) {
        const std::optional<QByteArray> cut =
            NNWaveformDataSubData(wave.waveFormData(), true, from, seconds, wave.duration().value_or(0), 8000);
        // A stretch that cannot be cut out yields a peak of 0. That would satisfy the two silence
        // checks, but the check on the burst between them would then fail.
        int peak = 0;
        for (const char sample : cut.value_or(QByteArray()))
            peak = std::max(peak, std::abs(int(qint8(sample))));
        return peak;
    };
    const double burst = MediaFolder::kOffsetSoundBurst;
    // The three stretches keep clear of the burst's edges: the first ends 0.01 s before its start,
    // the second covers 0.01 to 0.09 s into it, the third begins 0.12 s after its start. Small
    // shifts from encoding and resampling then do not matter, and the limits of 16 and 64 out of
    // 128 leave room for coding noise.
    EXPECT_LT(loudest(burst - 0.2, 0.19), 16) << "silence before the burst";
    EXPECT_GT(loudest(burst + 0.01, 0.08), 64) << "the burst";
    EXPECT_LT(loudest(burst + 0.12, 0.2), 16) << "silence after it";
}

// Edit ▸ Undo and Redo name the import, and each tells the windows about the media as the import
// did, once the project holds what it tells: the transport, the video window and the settings
// reload from these.
TEST_F(MediaImportControllerTest, UndoAndRedoNameTheImportAndAnnounceTheMediaTheProjectHolds)
{
    struct Heard {
        QString name;
        size_t mediaFiles; // in the project when told
        bool imported;
    };
    std::vector<Heard> heard;
    // Declared after the vector its handlers write to, so the observers are destroyed first and no
    // notification can reach a vector that is gone.
    std::vector<ScopedObserver> observers;
    for (const char* name : {kZNDocumentMediaAssetDidChangeNotification, kZNRefreshUserInterfaceNotification,
                             kZNVideoOverlayShouldForceReloadNotification})
        observers.emplace_back(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(name), document->notificationObject(), [&](const Notification& n) {
                // The files are counted while the notification is being delivered, not afterwards.
                // A notice sent before the project had changed would record the old count and
                // fail.
                heard.push_back({n.name, context()->fetch<ZNMediaFile>().size(),
                                 n.userInfo.value(QStringLiteral("imported")).toBool()});
            }));
    const auto expectHeard = [&](size_t mediaFiles, bool imported) {
        // A fatal check inside a lambda returns only from the lambda, which keeps the indexing
        // below within bounds; the test itself goes on.
        ASSERT_EQ(heard.size(), 3u);
        EXPECT_EQ(heard[0].name, QString::fromLatin1(kZNDocumentMediaAssetDidChangeNotification));
        EXPECT_EQ(heard[1].name, QString::fromLatin1(kZNRefreshUserInterfaceNotification));
        EXPECT_EQ(heard[2].name, QString::fromLatin1(kZNVideoOverlayShouldForceReloadNotification));
        for (const Heard& h : heard)
            EXPECT_EQ(h.mediaFiles, mediaFiles) << h.name.toStdString();
        EXPECT_EQ(heard[0].imported, imported) << "only what brings the movie in shows it";
        // Emptied after each check, so the next one sees only what its own undo or redo sent.
        heard.clear();
    };
    UndoManager* undo = context()->undoManager();

    controller->loadMediaTracks({row(false, 3.0), row(true, 3.0, QByteArray(24000, 'e'))},
                                QStringLiteral("/films/Reel 1.mov"));
    // Checked before any events are drained: the import must have told its observers by the time
    // loadMediaTracks returns.
    expectHeard(1, true);
    drainEvents();
    EXPECT_EQ(undo->undoActionName().toStdString(), "Import Media");

    // The second round shows that a redone import can be undone and redone again, with the same
    // notices and the same step name.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        undo->undo();
        drainEvents();
        EXPECT_TRUE(context()->fetch<ZNMediaFile>().empty());
        expectHeard(0, false);
        // Nothing is left to undo, so the import with its media file, waveform and settings formed
        // exactly one step.
        EXPECT_FALSE(undo->canUndo());
        EXPECT_EQ(undo->redoActionName().toStdString(), "Import Media");

        undo->redo();
        drainEvents();
        ASSERT_EQ(context()->fetch<ZNMediaFile>().size(), 1u);
        // Redo has to bring back the waveform along with the file, not just an empty media file.
        EXPECT_EQ(context()->fetch<ZNMediaFile>().front()->waveData().size(), 1u);
        expectHeard(1, true);
        EXPECT_EQ(undo->undoActionName().toStdString(), "Import Media");
        EXPECT_FALSE(undo->canRedo());
    }
}

TEST_F(MediaImportControllerTest, WithoutDecodedAudioAFileGetsASilentDefaultOfAtLeastAMinute)
{
    struct Case {
        const char* what;
        std::vector<std::shared_ptr<ZNMediaTrack>> rows;
        // The expected length is the longer of 60 s and the media's own: 12 s becomes 60, while
        // 95.5 s and 70 s stay as they are.
        double duration;
        QString name;
    };
    const Case cases[] = {
        {"no rows", {}, 60.0, QStringLiteral("clip")},
        {"short video", {row(false, 12.0)}, 60.0, QStringLiteral("clip : Video #1 (English)")},
        {"long video", {row(false, 95.5)}, 95.5, QStringLiteral("clip : Video #1 (English)")},
        {"unticked audio",
         {[] {
             // The row has samples, but once unticked they must not be stored. Its 70 s still set
             // the length of the silence, while the name gets no track part.
             auto r = row(true, 70.0, QByteArray(10, 'x'));
             r->setShouldImport(false);
             return r;
         }()},
         70.0,
         QStringLiteral("clip")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A media file left in the controller would make the next load a replacement of it.
        // Clearing it makes each case a fresh import.
        controller->setMediaFile(nullptr);
        controller->loadMediaTracks(c.rows, QStringLiteral("/films/clip.mp4"));
        ZNMediaFile* media = controller->mediaFile();
        ASSERT_NE(media, nullptr);
        ASSERT_EQ(media->waveData().size(), 1u);
        const ZNWaveFormData* silence = media->waveData().front();
        EXPECT_EQ(silence->name(), QStringLiteral("Empty"));
        EXPECT_EQ(silence->duration(), c.duration);
        EXPECT_EQ(silence->isDefault(), true);
        // Zero channels go with the name "Empty": the entry stands for silence, not for a decoded
        // track.
        EXPECT_EQ(silence->numberOfChannels(), 0);
        EXPECT_EQ(media->name(), c.name);
        EXPECT_EQ(media->frameRate(), 25.0f) << "a file without video plays at 25";
    }
}

TEST_F(MediaImportControllerTest, AReloadStoresTheChosenRowsAndKeepsTheReplacedFilesInUseState)
{
    // The file to be replaced lies between two that are not in use, so taking simply the first or
    // last file would be noticed.
    addExistingMedia(false);
    ZNMediaFile* replaced = addExistingMedia(true);
    addExistingMedia(false);
    // Having a media file set before the load is what turns it into a reload: the new file takes
    // over the old one's in-use state and the old one is deleted.
    controller->setMediaFile(replaced);
    // Three audio rows are offered but only two indexes are chosen, so two waveforms are expected,
    // numbered 1 and 2 without a gap.
    controller->setAutoStartOptions(ZNMediaTrackIndexSet{1, 2});
    controller->loadMediaTracks({row(false, 3.0), row(true, 3.0, "a"), row(true, 3.0, "b"), row(true, 3.0, "c")},
                                QStringLiteral("/films/new.mov"));
    ZNMediaFile* media = controller->mediaFile();
    ASSERT_NE(media, nullptr);
    EXPECT_TRUE(replaced->isDeleted());
    EXPECT_EQ(mediaInUse(), std::vector<ZNMediaFile*>{media}) << "replacing the file in use leaves one in use";
    const auto waves = media->sortedWaveData();
    ASSERT_EQ(waves.size(), 2u);
    EXPECT_EQ(waves[0]->order(), 1.0);
    EXPECT_EQ(waves[1]->order(), 2.0);
    EXPECT_FALSE(waves[0]->isDefault().has_value()) << "a reload leaves the defaults to its caller";
    // The chosen indexes are still there after the load, for the caller that goes on to settle the
    // defaults.
    EXPECT_EQ(controller->indexOfTracksToReload(), (ZNMediaTrackIndexSet{1, 2}));
}

TEST_F(MediaImportControllerTest, TheFrameRateCheckAsksOnlyWhenTheRatesDiffer)
{
    struct Case {
        float media;
        // Selects the queued answer, button 0 for Yes and 1 for No. It has no effect on the
        // outcome in the matching case, which asks nothing, or for 23.5 fps, where the alert only
        // informs and the project stays at 25.
        bool answerYes;
        QString message; // empty: no alert
        float projectAfter;
    };
    const QString differ = QStringLiteral("The project frame rate (25.00) is different from the imported media frame "
                                          "rate (%1). Would you like to update the project frame rate to match the "
                                          "media frame rate?");
    const Case cases[] = {
        {25.0f, true, {}, 25.0f},
        {24.0f, true, differ.arg(QStringLiteral("24.00")), 24.0f},
        {24.0f, false, differ.arg(QStringLiteral("24.00")), 25.0f},
        {float(24000.0 / 1001.0), true, differ.arg(QStringLiteral("23.98")), 23.976f},
        {float(60000.0 / 1001.0), true, differ.arg(QStringLiteral("59.94")), 59.94f},
        // Rounded as some containers give it: still 24000/1001, not 24.
        {23.98f, true, differ.arg(QStringLiteral("23.98")), 23.976f},
        {50.0f, true, differ.arg(QStringLiteral("50.00")), 50.0f},
        {23.5f, true,
         QStringLiteral(
             "Please note that the media file is using a custom frame rate (23.50) and that it will not match "
             "your project frame rate (25.00) exactly. This could cause issues when chasing."),
         25.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.media);
        // Set again for each case, since a Yes in the case before has changed the project's rate.
        document->project()->setSelectedCurrentFrameRateOptionIndex(2); // 25
        alerts->clear();
        alerts->enqueue(c.answerYes ? 0 : 1);
        controller->loadMediaTracks({row(false, 3.0, {}, c.media)}, QStringLiteral("/films/m.mov"));
        controller->validateProjectFrameRateAndMediaFileFrameRate(controller->mediaFile());
        drainEvents();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(alerts->requests().empty());
        } else {
            ASSERT_EQ(alerts->requests().size(), 1u);
            EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Different Frame Rates Detected"));
            EXPECT_EQ(alerts->requests()[0].message.toStdString(), c.message.toStdString());
        }
        // The tolerance is tight enough to separate the neighbours: 23.976 differs from 24 by
        // 0.024 and from the rounded 23.98 by 0.004, and both would fail.
        EXPECT_NEAR(document->project()->masterFrameRate(), c.projectAfter, 0.001);
    }
}

// A 29.97 movie may be counted with or without drop frame: the question offers both, the answer
// goes to the project and to the file, and a project already at that rate either way is not asked.
TEST_F(MediaImportControllerTest, AnNTSCMovieOffersDropFrameAndEitherCountMatchesIt)
{
    struct Case {
        const char* name;
        float media;
        // Position in the list of frame rate options. Of those used here, 2 is 25 fps, 3 is 29.97,
        // 4 is 29.97 drop frame and 6 is 30.
        int projectIndex;
        // Otherwise the position of the button to press: 0 takes the rate without drop frame, 1
        // declines, 2 takes it as drop frame.
        int answer; // -1: no question
        QStringList buttons;
        QString projectAfter;
    };
    const float ntsc = float(30000.0 / 1001.0);
    const Case cases[] = {
        {"29.97 into 25, as drop frame", ntsc, 2, 2, {"Yes", "No", "Yes, as 29.97 fps DF"}, "29.97 fps DF"},
        {"29.97 into 25, as non-drop", ntsc, 2, 0, {"Yes", "No", "Yes, as 29.97 fps DF"}, "29.97 fps"},
        {"29.97 into 25, declined", ntsc, 2, 1, {"Yes", "No", "Yes, as 29.97 fps DF"}, "25 fps"},
        {"29.97 into 29.97 drop frame", ntsc, 4, -1, {}, "29.97 fps DF"},
        {"29.97 into 29.97", ntsc, 3, -1, {}, "29.97 fps"},
        {"24 into 25: no drop frame there", 24.0f, 2, 0, {"Yes", "No"}, "24 fps"},
        {"23.976 into 25: no drop frame there", float(24000.0 / 1001.0), 2, 0, {"Yes", "No"}, "23.976 fps"},
        {"29.97 drop frame into 30: back to 29.97", ntsc, 6, 2, {"Yes", "No", "Yes, as 29.97 fps DF"}, "29.97 fps DF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        document->project()->setSelectedCurrentFrameRateOptionIndex(c.projectIndex);
        alerts->clear();
        // Queued only where a question is expected; for the other cases the test relies on the
        // list of requests staying empty.
        if (c.answer >= 0)
            alerts->enqueue(c.answer);
        controller->loadMediaTracks({row(false, 3.0, {}, c.media)}, QStringLiteral("/films/ntsc.mov"));
        ZNMediaFile* media = controller->mediaFile();
        controller->validateProjectFrameRateAndMediaFileFrameRate(media);
        drainEvents();
        if (c.answer < 0) {
            EXPECT_TRUE(alerts->requests().empty());
        } else {
            ASSERT_EQ(alerts->requests().size(), 1u);
            EXPECT_EQ(alerts->requests()[0].buttons, c.buttons);
        }
        EXPECT_EQ(document->project()->framerateOption().name(), c.projectAfter);
        // Only the two forms of Yes are checked on the file, where the chosen way of counting has
        // to be recorded as well as in the project. After a No there is no choice to record.
        if (c.answer == 0 || c.answer == 2) {
            EXPECT_EQ(media->currentFrameRateOption().name(), c.projectAfter) << "the media list shows it so";
        }
    }
}

// "Yes" to another rate relabels the project's start, which keeps its seconds: the user is told,
// and Edit names the step.
TEST_F(MediaImportControllerTest, AdoptingTheMoviesRateSaysTheStartMovedAndIsANamedStep)
{
    ZNProject* project = document->project();
    project->setSelectedCurrentFrameRateOptionIndex(4); // 29.97 DF
    // Drop frame leaves out 108 labels an hour, so an hour has 107,892 frames and this start is
    // frame 23 × 107,892 = 2,481,516. At 1001/30000 s each, that is a little short of 23 hours,
    // which is why the label at 25 fps falls just below 23:00:00:00.
    project->setMasterStartOffsetTimecode(QStringLiteral("23:00:00;00"));
    controller->loadMediaTracks({row(false, 3.0, {}, 25.0f)}, QStringLiteral("/films/pal.mov"));
    drainEvents();
    alerts->clear();
    alerts->enqueue(0); // Yes
    controller->validateProjectFrameRateAndMediaFileFrameRate(controller->mediaFile());
    drainEvents();
    // Two alerts in a row: the question about the rate, answered by the queued Yes, and then the
    // notice that the start has a new label.
    ASSERT_EQ(alerts->requests().size(), 2u);
    EXPECT_EQ(alerts->requests()[1].title, QStringLiteral("The labels changed with the frame rate."));
    // 23;00;00;00 at drop frame is 82,799.917 s: frame 2,069,997.9 at 25 fps.
    EXPECT_EQ(alerts->requests()[1].message,
              QStringLiteral("The project counts at 25 fps now, no longer at 29.97 fps DF. Its start keeps its place "
                             "on the picture, so its label changes: 23;00;00;00 is now 22:59:59:23."));
    EXPECT_EQ(project->framerateOption().name(), QStringLiteral("25 fps"));
    EXPECT_EQ(context()->undoManager()->undoActionName(), QStringLiteral("Change Frame Rate"));
    // Drained events separated the import from the rate change, so this undo takes back the rate
    // alone and leaves Import Media as the next step.
    context()->undoManager()->undo();
    EXPECT_EQ(project->framerateOption().name(), QStringLiteral("29.97 fps DF"));
    EXPECT_EQ(context()->undoManager()->undoActionName(), QStringLiteral("Import Media"));
}

// A movie whose timecode track counts drop frame is taken in as drop frame: the project is asked
// to count so too, even at 29.97 without it, and is left alone when it already does.
TEST_F(MediaImportControllerTest, AMoviesDropFrameTimecodeIsKeptAndOffered)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const auto movie = [&](const char* name, const char* timecode) {
        return folder.ffmpeg(QString::fromLatin1(name),
                             {"-f", "lavfi", "-i", "testsrc=size=160x90:rate=30000/1001:duration=1", "-timecode",
                              QString::fromLatin1(timecode), "-c:v", "mpeg4"});
    };
    struct Case {
        const char* name;
        QString path;
        int projectIndex;
        // For the second case the wording differs from the usual one, since both sides run at
        // 29.97 and only the way of counting is different. Comparing numbers alone would find
        // nothing to ask.
        QString message; // empty: no question
        QString mediaAfter; // empty: the file keeps no timecode rate
        QString projectAfter; // after "Yes"
    };
    // In the timecode given to ffmpeg, a semicolon before the frames asks for drop frame and a
    // colon for non-drop. Picture rate and length are the same in both movies.
    const QString dropMovie = movie("drop.mov", "01:00:00;00");
    const QString nonDropMovie = movie("nondrop.mp4", "01:00:00:00");
    const QString rates = QStringLiteral("The project frame rate (25.00) is different from the imported media frame "
                                         "rate (29.97). Would you like to update the project frame rate to match the "
                                         "media frame rate?");
    const Case cases[] = {
        {"drop frame into 25", dropMovie, 2, rates, "29.97 fps DF", "29.97 fps DF"},
        {"drop frame into 29.97", dropMovie, 3,
         "The project's timecode (29.97 fps) is different from the imported media's timecode (29.97 fps DF). Would "
         "you like to update the project frame rate to match the media frame rate?",
         "29.97 fps DF", "29.97 fps DF"},
        {"drop frame into 29.97 drop frame", dropMovie, 4, {}, "29.97 fps DF", "29.97 fps DF"},
        {"non-drop into 29.97", nonDropMovie, 3, {}, {}, "29.97 fps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.isEmpty());
        const Expected<MediaAsset::Description> description = MediaAsset::describe(c.path);
        ASSERT_TRUE(description.has_value());
        std::vector<std::shared_ptr<ZNMediaTrack>> rows;
        for (const MediaAssetTrackPtr& track : description->tracks) {
            // Rows are built from the description of the real file, so the timecode found there
            // reaches the media file. Nothing is decoded, as only the rates matter here.
            auto r = std::make_shared<ZNMediaTrack>(track);
            r->setAudioTrack(track->isAudio());
            r->setAssetDuration(description->duration);
            r->updateProperties();
            rows.push_back(r);
        }
        document->project()->setSelectedCurrentFrameRateOptionIndex(c.projectIndex);
        alerts->clear();
        alerts->enqueue(0); // Yes
        controller->loadMediaTracks(rows, c.path);
        ZNMediaFile* media = controller->mediaFile();
        ASSERT_NE(media, nullptr);
        // Looked at before the question is asked, so the rate found on the file comes from loading
        // it and not from the answer.
        if (c.mediaAfter.isEmpty()) {
            EXPECT_FALSE(media->currentFrameRate().has_value()) << "no timecode rate of its own";
        } else {
            EXPECT_EQ(media->currentFrameRateOption().name(), c.mediaAfter);
        }
        controller->validateProjectFrameRateAndMediaFileFrameRate(media);
        drainEvents();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(alerts->requests().empty());
        } else {
            ASSERT_EQ(alerts->requests().size(), 1u);
            EXPECT_EQ(alerts->requests()[0].message.toStdString(), c.message.toStdString());
            // No third button for drop frame: the movie's own timecode has already settled how it
            // counts, unlike a 29.97 movie without such a timecode.
            EXPECT_EQ(alerts->requests()[0].buttons, (QStringList{"Yes", "No"}));
        }
        EXPECT_EQ(document->project()->framerateOption().name(), c.projectAfter);
    }
}

// File ▸ Import Media… of movies at the rates broadcasters use: the question names the rate the
// movie runs at, "Yes" makes the project count every frame of the movie where it lies (frame
// 36,000 of a 59.94 movie is ten minutes in), and a project already at that rate is not asked.
TEST_F(MediaImportControllerTest, AMovieAtABroadcastRateIsOfferedThatRateAndCountedFrameForFrame)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const auto movie = [&](const char* name, const char* rate) {
        // A tone is added to the picture so that the sheet has a sound track to import as well.
        return folder.ffmpeg(QString::fromLatin1(name),
                             {"-f", "lavfi", "-i", QStringLiteral("testsrc=size=160x90:rate=%1:duration=1").arg(rate),
                              "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:v", "mpeg4"});
    };
    const QString m5994 = movie("m5994.mp4", "60000/1001");
    const QString m60 = movie("m60.mp4", "60");
    const QString m50 = movie("m50.mov", "50");
    const QString m23976 = movie("m23976.mp4", "24000/1001");
    const QString asked = QStringLiteral("The project frame rate (%1) is different from the imported media frame rate "
                                         "(%2). Would you like to update the project frame rate to match the media "
                                         "frame rate?");
    struct Case {
        const char* name;
        QString path;
        float projectRate;
        bool projectDrop;
        int answer; // -1: no question
        QString message;
        QString projectAfter;
        // Given in seconds from the start. Frame 36,000 at 60000/1001 fps lies at 36,000 × 1001 /
        // 60,000 = 600.6 s. In 29.97 drop frame, ten minutes hold 18,000 labels less two for each
        // of nine minutes, so 17,982 frames, at about 599.9994 s.
        double frameTenMinutesIn; // a frame of the movie that the project labels 00:10:00:00 after it
    };
    const Case cases[] = {
        {"59.94 into 25", m5994, 25.0f, false, 0, asked.arg("25.00", "59.94"), "59.940 fps", 36000 * 1001 / 60000.0},
        {"59.94 into 59.94", m5994, 59.94f, false, -1, {}, "59.940 fps", 36000 * 1001 / 60000.0},
        {"59.94 into 60", m5994, 60.0f, false, 0, asked.arg("60.00", "59.94"), "59.940 fps", 36000 * 1001 / 60000.0},
        {"59.94 into 29.97 drop frame, declined", m5994, 29.97f, true, 1, asked.arg("29.97", "59.94"), "29.97 fps DF",
         17982 * 1001 / 30000.0},
        {"60 into 59.94", m60, 59.94f, false, 0, asked.arg("59.94", "60.00"), "60 fps", 600.0},
        {"50 into 25", m50, 25.0f, false, 0, asked.arg("25.00", "50.00"), "50.000 fps", 600.0},
        {"50 into 50", m50, 50.0f, false, -1, {}, "50.000 fps", 600.0},
        {"23.976 into 29.97 drop frame", m23976, 29.97f, true, 0, asked.arg("29.97", "23.98"), "23.976 fps",
         14400 * 1001 / 24000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.isEmpty());
        ZNProject* project = document->project();
        // Chosen by rate and drop frame rather than by position in the list, as each case starts
        // from its own project rate.
        project->setTimeCodeOptionWithFramerate(c.projectRate, c.projectDrop);
        alerts->clear();
        if (c.answer >= 0)
            alerts->enqueue(c.answer);
        // The frame rate check is not called by the test here: the question has to come out of the
        // import itself. Getting an answer at all is required, whichever it is.
        ASSERT_TRUE(importThroughSheet(c.path).has_value());
        drainEvents();
        QStringList told;
        for (const AlertRequest& request : alerts->requests())
            told << request.message;
        if (c.answer < 0) {
            EXPECT_TRUE(told.isEmpty()) << told.join(u'\n').toStdString();
        } else {
            ASSERT_FALSE(told.isEmpty());
            // Only the first alert is compared, because a Yes may be followed by the notice about
            // relabelled times.
            EXPECT_EQ(told.front().toStdString(), c.message.toStdString());
            // The first two buttons are compared and a third is allowed, so the test does not
            // depend on whether a drop frame choice is offered too.
            EXPECT_EQ(alerts->requests().front().buttons.mid(0, 2), (QStringList{"Yes", "No"}));
        }
        EXPECT_EQ(project->framerateOption().name(), c.projectAfter);
        // Semicolons are expected only in the declined case, where the project stays at drop
        // frame. The 23.976 movie also meets a drop frame project, but its Yes switches the
        // project to a rate written with colons.
        EXPECT_EQ(project->timeCodeOption()->timeCodeStringFromTimeInterval(c.frameTenMinutesIn),
                  c.projectDrop && c.answer == 1 ? QStringLiteral("00;10;00;00") : QStringLiteral("00:10:00:00"));
    }
}

// File ▸ Import Media… of a file, Import in its sheet: only pictures have a frame rate to offer. A
// sound file leaves the project's rate alone, and a movie whose pictures come at varying
// intervals is offered the rate they were shot at, not their average.
TEST_F(MediaImportControllerTest, ImportMediaOffersTheRateOfThePicturesAndNoneForSound)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    // Shared as the whole input for the two sound files and as the sound input of the movie, where
    // it is joined to the picture's arguments.
    const QStringList guide{"-f", "lavfi", "-i", "sine=frequency=440:duration=2"};
    struct Case {
        const char* name;
        QString path;
        QString message; // empty: no question
    };
    const Case cases[] = {
        {"a FLAC guide", folder.ffmpeg(QStringLiteral("guide.flac"), guide), {}},
        {"a WAV guide", folder.ffmpeg(QStringLiteral("guide.wav"), guide), {}},
        // Every sixth picture of a 25 fps movie left out: about 21 pictures a second on average.
        {"a variable-rate movie",
         folder.ffmpeg(QStringLiteral("vfr.mp4"),
                       QStringList{"-f", "lavfi", "-i",
                                   "testsrc=size=160x90:rate=25:duration=3,select='not(eq(mod(n\\,6)\\,5))'"} +
                           guide + QStringList{"-fps_mode", "vfr", "-c:v", "libx264", "-preset", "ultrafast"}),
         QStringLiteral("The project frame rate (29.97) is different from the imported media frame rate (25.00). "
                        "Would you like to update the project frame rate to match the media frame rate?")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.isEmpty());
        document->project()->setSelectedCurrentFrameRateOptionIndex(3); // 29.97
        alerts->clear();
        // With No queued, the project stays at 29.97 in each case, so the last check is the same
        // for all three and it is the alert text that tells whether the right rate was offered.
        alerts->enqueue(1); // No, should it ask
        const std::optional<bool> completed = importThroughSheet(c.path);
        ASSERT_TRUE(completed.has_value());
        // Declining the new rate does not make the import fail: it still reports success after a
        // No.
        EXPECT_TRUE(*completed);
        drainEvents();
        QStringList asked;
        for (const AlertRequest& request : alerts->requests())
            asked << request.title + u' ' + request.message;
        // Titles are collected along with the messages so that an alert that should not have come
        // is named in the failure output.
        if (c.message.isEmpty()) {
            EXPECT_TRUE(asked.isEmpty()) << asked.join(u'\n').toStdString();
        } else {
            ASSERT_EQ(alerts->requests().size(), 1u) << asked.join(u'\n').toStdString();
            EXPECT_EQ(alerts->requests()[0].message.toStdString(), c.message.toStdString());
        }
        EXPECT_EQ(document->project()->framerateOption().name(), QStringLiteral("29.97 fps"));
    }
}

} // namespace
} // namespace zn::test
