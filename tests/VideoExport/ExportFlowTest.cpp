/*
 * Runs the movie and sound exports in a launched application, down to the files on disk, which
 * ffmpeg and ffprobe then examine. Alerts and file panels are answered from queues, so a test has
 * to enqueue the answer before the step that asks for it. The export proceeds while runUntil runs
 * the event loop; success shows as a path handed to the revealer, failure as a recorded alert. The
 * source, the timeline's end, the render delay and the drawing method are read from the fixture
 * through callbacks, so a test can change them between exports.
 */
#include "ExportTestSupport.h"

#include "Document/Document.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNShellDocument.h"
#include "Platform/AlertService.h"
#include "Platform/LogFile.h"
#include "Platform/UserDefaults.h"
#include "Playback/ZNPlaybackServices.h"
#include "ScriptFormats/ZNScriptFormatCommands.h"
#include "VideoExport/ZNAudioExportOption.h"
#include "VideoExport/ZNAudioExportOptionWindowController.h"
#include "VideoExport/ZNVideoExportManager.h"
#include "VideoExport/ZNVideoExportOptionsWindowController.h"
#include "VideoExport/ZNVideoExportProgressWindowController.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <utility>

namespace zn::test {
namespace {

// Keeps just enough state to follow the export's dealings with the window: whether it is open, and
// how often it was closed and shown again.
class FakeVideoWindow final : public ZNVideoWindowManaging {
public:
    bool isVideoWindowVisible() const override { return visible; }
    void unloadVideoWindowIfShould() override
    {
        visible = false;
        ++unloads;
    }
    void showVideoWindow() override
    {
        visible = true;
        ++shows;
    }
    int drawingMethod() const override { return method; }
    bool visible = false;
    int unloads = 0;
    int shows = 0;
    int method = 1; // the OpenGL window: the export draws with the registered renderer
};

// File ▸ Export Video… and Export Audio Only… in the application as it runs.
class ExportFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZN_REQUIRE_TOOL("ffmpeg");
        drainEvents();
        // Both services are replaced before the application launches, since a real alert or panel
        // would wait for a user who is not there.
        alerts = installScriptedAlerts();
        dialogs = installScriptedDialogs();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        // The licence is settled before launch(), against the test's own defaults, so that the
        // start is not held up by it.
        ZNEULAManager::setUserDefaults(&defaults);
        ZNEULAManager::setSerialNumberForTesting(QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4"));
        ZNEULAManager::agree();
        // Has to be registered before the first document is made, because a document gets its
        // export manager from this maker. Each manager reads the fixture's members when it asks
        // for the source, not when it is built.
        ZNDocumentExtensions::registerMaker(QString::fromLatin1(kZNMediaExportsExtension), [this](ZNShellDocument& d) {
            ZNVideoExportManager::Environment environment;
            environment.source = [this] {
                ZNExportSourceInfo info;
                info.mediaPath = sourcePath;
                info.actualTimelineEndTime = timelineEnd;
                // The timeline starts at one hour, so the default end of 3601 leaves one second to
                // export.
                info.startTimeOffset = 3600.0;
                return std::optional<ZNExportSourceInfo>(info);
            };
            environment.videoWindowManager = [this] { return &videoWindow; };
            environment.defaults = &defaults;
            return std::make_unique<ZNVideoExportManager>(d, environment);
        });
        // Records the path instead of opening a file manager. Most tests take an entry in this
        // list as the sign that the export succeeded.
        ZNVideoExportManager::setRevealer([this](const QString& path) { revealed << path; });
        providePart(kZNMovieFrameRendererMaker, [this](Document&, const ZNExportSourceInfo&) {
            auto renderer = std::make_unique<GreyLevelRenderer>();
            // The delay is copied when a renderer is made, so a test has to set renderDelayMs
            // before it starts the export.
            renderer->delayMs = renderDelayMs;
            return renderer;
        });
        ZNScriptFormatCommands::registerMaker(); // File ▸ Export for Sync Analysis… writes the text
        app = std::make_unique<ZNAppDelegate>(std::make_unique<ZNShellDocumentFactory>(), defaults);
        app->setLogFilePath(dir.filePath("Zarnel.log"));
        // Lets the quitting test call terminate() without ending the test process.
        app->setQuitHandler([] {});
        app->launch();
        // Two seconds of picture and sound, longer than the one-second timeline, so the length of
        // an export shows whether the range was kept.
        sourcePath = media.ffmpeg("source.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-f",
                                                 "lavfi", "-i", "sine=duration=2", "-c:v", "libx264", "-preset",
                                                 "ultrafast", "-c:a", "aac", "-shortest"});
        app->menuItem("brandNewProjectMenuItem")->trigger();
        // The project is created over several turns of the event loop, and the tests need a
        // current document with a project in it.
        ASSERT_TRUE(runUntil([&] { return current() && current()->document().project(); }, 20000));
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp skipped for want of ffmpeg, in which case there is no
        // application yet.
        if (app) {
            // The document is closed while the application still exists, and the application goes
            // before the makers and services that its documents use.
            if (ZNControlledDocument* document = app->documentController()->currentDocument())
                document->close();
            app.reset();
        }
        drainEvents();
        LogFile::uninstall();
        // These registries outlive the fixture. What was put there holds pointers to this fixture
        // or its defaults, so it has to be withdrawn before they are destroyed.
        ZNEULAManager::setUserDefaults(nullptr);
        ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNMediaExportsExtension));
        ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNScriptFormatsExtension));
        ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNSyncAnalysisAudioExtension));
        ZNVideoExportManager::setRevealer({});
        withdrawPart(kZNMovieFrameRendererMaker);
    }
    ZNShellDocument* current() { return dynamic_cast<ZNShellDocument*>(app->documentController()->currentDocument()); }
    // Null while no project is open, as after the project was closed or the application quit.
    // Waiting conditions have to allow for that.
    ZNVideoExportManager* manager()
    {
        return current() ? dynamic_cast<ZNVideoExportManager*>(current()->mediaExports()) : nullptr;
    }
    void trigger(const char* item)
    {
        // Brings the enabled states up to date, as a menu item triggered from code would otherwise
        // be judged by an old state. A failed assertion here ends only this helper, not the test
        // that called it.
        app->validateMenuItems();
        QAction* action = app->menuItem(item);
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
    }
    ZNVideoExportOptionsWindowController* openMovieOptions()
    {
        trigger("exportVideoMenuItem");
        // A fatal assertion is not possible in a function that returns a value, so a timeout is
        // noted here and the caller gets whatever window there is, possibly null.
        EXPECT_TRUE(runUntil(
            [&] { return manager() && manager()->optionsWindow() && manager()->optionsWindow()->isVisible(); }));
        return manager() ? manager()->optionsWindow() : nullptr;
    }
    ZNAudioExportOptionWindowController* openAudioOptions()
    {
        trigger("exportAudioOnlyMenuItem");
        EXPECT_TRUE(runUntil([&] {
            return manager() && manager()->audioExportOptionsWindow() &&
                   manager()->audioExportOptionsWindow()->isVisible();
        }));
        return manager() ? manager()->audioExportOptionsWindow() : nullptr;
    }

    QTemporaryDir dir;
    // Built from dir's path, so dir has to be declared before it.
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    MediaFolder media;
    QString sourcePath;
    FakeVideoWindow videoWindow;
    QStringList revealed;
    // Milliseconds spent on each rendered frame. Tests raise it to keep an export running long
    // enough to be stopped.
    int renderDelayMs = 0;
    double timelineEnd = 3601.0;
    ScriptedAlertService* alerts = nullptr;
    ScriptedFileDialogService* dialogs = nullptr;
    // Declared last and so destroyed first, should TearDown not have reset it, because it refers
    // to defaults above.
    std::unique_ptr<ZNAppDelegate> app;
};

TEST_F(ExportFlow, AMovieIsWrittenAfterClosingTheVideoWindowAndShownInTheFileManager)
{
    videoWindow.visible = true;
    // The answer is the index of the button, and it has to be waiting before the menu item brings
    // up the alert.
    alerts->enqueue(0); // "Close..."
    ZNVideoExportOptionsWindowController* sheet = openMovieOptions();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(alerts->requests().size(), 1u); // the sheet came back without a second alert
    EXPECT_EQ(alerts->requests()[0].title, "Zarnel will close the Video Window");
    EXPECT_EQ(videoWindow.unloads, 1);

    const QString out = dir.filePath("movie.mov");
    // An accepted file panel, answered in advance with this path.
    dialogs->enqueueSave(out);
    ASSERT_TRUE(sheet->canExport());
    sheet->confirmExport();
    ASSERT_TRUE(runUntil([&] { return !revealed.isEmpty(); }, 60000));
    EXPECT_EQ(revealed, QStringList{out});
    EXPECT_EQ(alerts->requests().size(), 1u);
    // The file is revealed before the progress window is necessarily gone, so the window gets a
    // wait of its own.
    EXPECT_TRUE(runUntil([&] { return !manager()->progressWindow(); }));
    // The whole timeline of the new project: 1 s at the project's 25 fps.
    EXPECT_EQ(probeStream(out, "v", true).value("nb_read_frames").toString(), "25");
}

// A range typed into the sheet's fields: the movie holds the frames from the typed Start up to
// the typed End, and ends there, as ffprobe reads it.
TEST_F(ExportFlow, ATypedRangeMovieEndsAtTheTypedEnd)
{
    ZNVideoExportOptionsWindowController* sheet = openMovieOptions();
    ASSERT_NE(sheet, nullptr);
    const QList<QLineEdit*> fields = sheet->findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 2);
    // Typed as timecodes at 25 frames a second from the one-hour start. Frames 5 up to but not
    // including 20 make 15 frames, or 15 / 25 = 0.6 s.
    for (auto [field, text] : {std::pair{fields[0], "01:00:00:05"}, std::pair{fields[1], "01:00:00:20"}}) {
        // Selecting first makes the typed text replace the field's value instead of being added to
        // it.
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(text));
    }
    const QString out = dir.filePath("range.mov");
    dialogs->enqueueSave(out);
    // Return is pressed while End still has its text in editing, so the sheet has to take in that
    // text before it exports.
    QTest::keyClick(fields[1], Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return !revealed.isEmpty() && !manager()->isExporting(); }, 60000));
    const QJsonObject video = probeStream(out, "v", true);
    EXPECT_EQ(video.value("nb_read_frames").toString(), "15"); // 05 to 19 at 25 fps
    EXPECT_NEAR(video.value("duration").toString().toDouble(), 0.6, 1e-3);
}

// The video window closed for the export opens again once the movie is written or the export is
// given up in its options sheet or its file panel; a window that was not open stays closed.
TEST_F(ExportFlow, TheVideoWindowClosedForTheExportOpensAgainAfterIt)
{
    struct Case {
        const char* what;
        bool windowOpen;
        std::function<void(ZNVideoExportOptionsWindowController&)> finish;
    };
    const auto written = [&](ZNVideoExportOptionsWindowController& sheet) {
        // Clears what an earlier case left, or the wait below would end at once. The wait also
        // covers isExporting(), because the window is to be checked after the export is fully
        // over.
        revealed.clear();
        dialogs->enqueueSave(dir.filePath(QStringLiteral("movie.mov")));
        sheet.confirmExport();
        ASSERT_TRUE(runUntil([&] { return !revealed.isEmpty() && !manager()->isExporting(); }, 60000));
    };
    const Case cases[] = {
        {"movie written", true, written},
        {"options cancelled", true, [](ZNVideoExportOptionsWindowController& sheet) { sheet.reject(); }},
        {"file panel cancelled", true,
         [&](ZNVideoExportOptionsWindowController& sheet) {
             // An empty path is how the scripted panel answers Cancel.
             dialogs->enqueueSave(QString());
             sheet.confirmExport();
         }},
        {"window not open", false, written},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        videoWindow.visible = c.windowOpen;
        // The counts start afresh for each case, so the one expected showing belongs to this
        // export alone.
        videoWindow.shows = videoWindow.unloads = 0;
        // Queued only when the alert will come. An answer left unused would be taken by a later
        // alert.
        if (c.windowOpen)
            alerts->enqueue(0); // "Close..."
        ZNVideoExportOptionsWindowController* sheet = openMovieOptions();
        ASSERT_NE(sheet, nullptr);
        // Once the options sheet is up the window is closed in every case, either by the export or
        // because it was never open.
        EXPECT_FALSE(videoWindow.visible);
        c.finish(*sheet);
        // Gives the reopening, which may come through the event loop, time to happen, and an
        // unwanted one time to show itself.
        drainEvents(5);
        EXPECT_EQ(videoWindow.visible, c.windowOpen);
        EXPECT_EQ(videoWindow.shows, c.windowOpen ? 1 : 0);
    }
}

// The export draws in the video window's drawing method: the registered (OpenGL) renderer for
// the OpenGL window, the cue layers over the source's own picture for the default method.
TEST_F(ExportFlow, TheMovieIsDrawnInTheVideoWindowsDrawingMethod)
{
    // Exports with the given method and returns the picture half a second into the movie. The
    // video window is not open here, so no alert has to be answered first.
    const auto exportedFrame = [&](int method, const QString& name) {
        videoWindow.method = method;
        revealed.clear();
        const QString out = dir.filePath(name);
        dialogs->enqueueSave(out);
        openMovieOptions()->confirmExport();
        EXPECT_TRUE(runUntil([&] { return !revealed.isEmpty(); }, 60000));
        // The file is revealed before the export counts as finished, and the second export must
        // not start on top of the first.
        EXPECT_TRUE(runUntil([&] { return !manager()->isExporting(); }, 30000));
        const QString png = dir.filePath(name + ".png");
        EXPECT_TRUE(runTool(QStringLiteral("ffmpeg"),
                            {"-v", "error", "-nostdin", "-y", "-ss", "0.5", "-i", out, "-frames:v", "1", png}));
        return QImage(png).convertToFormat(QImage::Format_RGB32);
    };
    // Colours far from the frame's first pixel: none in a frame of one grey level.
    const auto unlikeTheCorner = [](const QImage& frame) {
        // A tolerance of 40 takes up the small colour shifts of video compression, so only really
        // different colours are counted.
        return differingPixels(frame, nullptr, frame.pixel(0, 0), 40);
    };
    const QImage opengl = exportedFrame(1, QStringLiteral("opengl.mov"));
    ASSERT_EQ(opengl.size(), QSize(64, 48));
    EXPECT_EQ(unlikeTheCorner(opengl), 0);
    const QImage layers = exportedFrame(0, QStringLiteral("layers.mov"));
    ASSERT_EQ(layers.size(), QSize(64, 48));
    // A quarter of the frame is 768 of its 3072 pixels, far more than compression alone would
    // change.
    EXPECT_GT(unlikeTheCorner(layers), 64 * 48 / 4); // the test pattern's bars
}

TEST_F(ExportFlow, AFailedOrCancelledMovieLeavesNoFileAndOnlyAFailureSaysSo)
{
    // A source without a sound track, which makes the export fail by itself.
    const QString silent = media.ffmpeg("silent.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1",
                                                       "-c:v", "libx264", "-preset", "ultrafast"});
    sourcePath = silent;
    const QString failed = dir.filePath("failed.mov");
    dialogs->enqueueSave(failed);
    openMovieOptions()->confirmExport();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 30000));
    EXPECT_EQ(alerts->requests().back().title, "No source audio track found");
    EXPECT_FALSE(QFileInfo::exists(failed));

    // Dropped so that the check for no alerts at the end speaks of the cancelled export only.
    alerts->clear();
    sourcePath = media.path("source.mp4");
    // 25 frames at 30 ms each take at least 0.75 s, which leaves time to cancel before the movie
    // is complete.
    renderDelayMs = 30;
    const QString cancelled = dir.filePath("cancelled.mov");
    dialogs->enqueueSave(cancelled);
    openMovieOptions()->confirmExport();
    // Waits until the file is on disk. Cancelling earlier would prove nothing about its removal.
    ASSERT_TRUE(runUntil([&] { return manager()->progressWindow() && QFileInfo::exists(cancelled); }, 30000));
    manager()->progressWindow()->cancelVideoExport();
    ASSERT_TRUE(runUntil([&] { return !manager()->isExporting(); }, 30000));
    EXPECT_FALSE(QFileInfo::exists(cancelled));
    EXPECT_TRUE(alerts->requests().empty());
    EXPECT_TRUE(revealed.isEmpty());
}

// The Cancel of the document's progress sheet, visible while the sheet shows work it stops.
QPushButton* progressSheetCancel()
{
    // The sheet is looked up among all widgets by its object name. Both the sheet and its button
    // have to be visible, since a hidden sheet may still exist and its Cancel would stop nothing.
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->objectName() == QLatin1String("progressSheet") && widget->isVisible())
            if (auto* buttons = widget->findChild<QDialogButtonBox*>())
                if (QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel); cancel && cancel->isVisible())
                    return cancel;
    return nullptr;
}

// Cancelling, closing the project or quitting while a movie or its sound alone is written stops
// the export at once: nothing is written after, the half-written file goes, and nothing is said.
TEST_F(ExportFlow, CancellingClosingTheProjectOrQuittingDuringAnExportStopsItAndLeavesNoFile)
{
    // A copy, because the sound case points sourcePath at another file and the movie case of the
    // next round needs the first one again.
    const QString movieSource = sourcePath;
    // An hour of sound: its export runs long after the test has acted.
    const QString longSound = media.ffmpeg(
        "long.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=3600", "-c:a", "pcm_u8"});
    ASSERT_FALSE(longSound.isEmpty());
    // One kind of export: how to start it and which control cancels it, since the movie has a
    // progress window of its own and the sound uses the document's sheet.
    struct Export {
        const char* name;
        const char* extension;
        std::function<void()> start;
        std::function<void()> cancel;
    };
    const Export exports[] = {
        {"movie", ".mov",
         [&] {
             // Set again in each round, because the sound case before it has changed both the
             // source and the end.
             sourcePath = movieSource;
             timelineEnd = 3601.0;
             renderDelayMs = 200; // some ten seconds of export
             openMovieOptions()->confirmExport();
         },
         [&] { manager()->progressWindow()->cancelVideoExport(); }},
        {"sound only", ".m4a",
         [&] {
             sourcePath = longSound;
             // 7200 less the 3600 of the start gives 3600 s, the whole length of the sound file.
             timelineEnd = 7200.0;
             openAudioOptions()->accept();
         },
         [&] {
             QPushButton* cancel = progressSheetCancel();
             ASSERT_NE(cancel, nullptr) << "the sheet has Cancel";
             cancel->click();
         }},
    };
    // One way of ending the export. The closes flag says whether the project goes too, which
    // decides what the loop can wait for.
    struct Way {
        const char* name;
        std::function<void(const Export&)> act;
        bool closes;
    };
    const Way ways[] = {
        {"cancelling", [](const Export& e) { e.cancel(); }, false},
        {"closing the project",
         [&](const Export&) { app->documentController()->closeDocumentWithReview(current(), {}); }, true},
        {"quitting", [&](const Export&) { app->terminate(); }, true},
    };
    for (const Way& way : ways)
        for (const Export& e : exports) {
            SCOPED_TRACE(std::string(way.name) + " " + e.name);
            // Closing or quitting in the round before left no document, so this one needs a new
            // project to export from.
            if (!current()) {
                app->menuItem("brandNewProjectMenuItem")->trigger();
                ASSERT_TRUE(runUntil([&] { return current() && current()->document().project(); }, 20000));
            }
            alerts->clear();
            // The way and the extension together make a name of its own for each round, so the
            // file waited for cannot be one from an earlier round.
            const QString out = dir.filePath(QString::fromLatin1(way.name) + QString::fromLatin1(e.extension));
            dialogs->enqueueSave(out);
            e.start();
            // The action has to fall in the middle of the writing: the export is running and its
            // file has appeared.
            ASSERT_TRUE(
                runUntil([&] { return manager() && manager()->isExporting() && QFileInfo::exists(out); }, 30000));
            way.act(e);
            if (way.closes) {
                // The export manager goes with the document, so the wait is for the document's
                // end. Asking manager() here could follow a null pointer.
                ASSERT_TRUE(runUntil([&] { return !current(); }, 20000));
                // A sheet still up would keep the menu item disabled, so its state tells whether
                // the progress sheet has gone.
                app->validateMenuItems();
                EXPECT_TRUE(app->menuItem("brandNewProjectMenuItem")->isEnabled()) << "no sheet is left up";
            } else
                ASSERT_TRUE(runUntil([&] { return !manager()->isExporting(); }, 20000));
            EXPECT_TRUE(runUntil([&] { return !QFileInfo::exists(out); }, 20000)) << "long before the export's end";
            drainEvents(5);
            // Looked at again after further events, in case a late write brings the file back.
            EXPECT_FALSE(QFileInfo::exists(out));
            EXPECT_TRUE(revealed.isEmpty());
            EXPECT_TRUE(alerts->requests().empty());
        }
}

TEST_F(ExportFlow, AudioTakesTheFormatsExtensionAndAsksBeforeReplacingAnotherFile)
{
    const QString chosen = dir.filePath("take.wav");
    const QString written = dir.filePath("take.m4a");
    // The name ends in .wav while the format selected is m4a. The written file has to follow the
    // format.
    dialogs->enqueueSave(chosen);
    openAudioOptions()->accept(); // m4a, 16 kHz mono
    ASSERT_TRUE(runUntil([&] { return !revealed.isEmpty(); }, 30000));
    EXPECT_EQ(revealed, QStringList{written});
    EXPECT_FALSE(QFileInfo::exists(chosen));
    const QJsonObject audio = probeStream(written, "a");
    EXPECT_EQ(audio.value("codec_name").toString(), "aac");
    EXPECT_EQ(audio.value("sample_rate").toString(), "16000");

    // The panel confirmed "take.wav", not the "take.m4a" that is there now.
    revealed.clear();
    // The size is kept to tell later whether the first file was written over.
    const qint64 size = QFileInfo(written).size();
    dialogs->enqueueSave(chosen);
    alerts->enqueue(1); // "Cancel"
    openAudioOptions()->accept();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
    EXPECT_TRUE(alerts->requests().back().title.contains("already exists"));
    // A refused export has no sign of its own to wait for, so events are run for a while in which
    // a wrong one could begin.
    drainEvents(10);
    EXPECT_EQ(QFileInfo(written).size(), size);
    EXPECT_TRUE(revealed.isEmpty());
}

TEST_F(ExportFlow, AFailedAudioExportPresentsItsErrorAndRevealsNothing)
{
    // The failure comes from a source that has no sound track, the same cause and alert title as
    // for a movie.
    sourcePath = media.ffmpeg("silent.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-c:v",
                                             "libx264", "-preset", "ultrafast"});
    const QString out = dir.filePath("nothing.m4a");
    dialogs->enqueueSave(out);
    openAudioOptions()->accept();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 30000));
    EXPECT_EQ(alerts->requests().back().title, "No source audio track found");
    // The alert may appear while the export is still winding up, so its end is awaited before the
    // file is looked for.
    EXPECT_TRUE(runUntil([&] { return !manager()->isExporting(); }));
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_TRUE(revealed.isEmpty());
}

TEST_F(ExportFlow, TheAnalysisSoundTakesTheStoredFormatAndItsExtension)
{
    defaults.setString(kZNAnalysisAudioFileFormatKey, "wav");
    ASSERT_NE(manager(), nullptr);
    // Called directly with a path, so neither a sheet nor a panel is involved. The stored "wav"
    // overrides the .m4a in the given name.
    manager()->exportAudioForAnalysisTo(dir.filePath("Spot_audio.m4a"));
    ASSERT_TRUE(runUntil([&] { return !revealed.isEmpty(); }, 30000));
    const QString written = dir.filePath("Spot_audio.wav");
    EXPECT_EQ(revealed, QStringList{written});
    EXPECT_EQ(probeFormatName(written), "wav");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Spot_audio.m4a")));
}

TEST_F(ExportFlow, SyncAnalysisAsksForTheSoundFormatThenTheFolderAndWritesTextAndSound)
{
    // A cancelled options sheet ends the command before any panel.
    trigger("exportForSyncAnalysisMenuItem");
    ASSERT_TRUE(runUntil([&] {
        return manager() && manager()->audioExportOptionsWindow() && manager()->audioExportOptionsWindow()->isVisible();
    }));
    manager()->audioExportOptionsWindow()->reject();
    // Time for a folder panel to appear if the cancelled command went on by mistake.
    drainEvents(10);
    EXPECT_TRUE(dialogs->openRequests().empty());

    const QString folder = dir.filePath("analysis");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Waiting before the command starts, as the panel follows straight after the sheet is
    // accepted.
    dialogs->enqueueOpen({folder});
    trigger("exportForSyncAnalysisMenuItem");
    ASSERT_TRUE(runUntil(
        [&] { return manager()->audioExportOptionsWindow() && manager()->audioExportOptionsWindow()->isVisible(); }));
    EXPECT_TRUE(dialogs->openRequests().empty()); // the folder is asked for after the format
    manager()->audioExportOptionsWindow()->setIndexOfSelectedFileFormat(1); // wav
    manager()->audioExportOptionsWindow()->accept();
    ASSERT_TRUE(runUntil([&] { return !revealed.isEmpty(); }, 30000));
    // The one request recorded belongs to the second run, since the cancelled one got no further
    // than its sheet.
    ASSERT_EQ(dialogs->openRequests().size(), 1u);
    EXPECT_TRUE(dialogs->openRequests().front().chooseDirectories);
    // Both files are named after the project, with "_audio" and "_text" added, and land in the
    // chosen folder. Only the sound is revealed, so the text file is checked on disk.
    const QString name = current()->document().projectNameForPrint();
    const QString sound = QDir(folder).filePath(name + "_audio.wav");
    EXPECT_EQ(revealed, QStringList{sound});
    EXPECT_EQ(probeFormatName(sound), "wav");
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(name + "_text.txt")));
}

} // namespace
} // namespace zn::test
