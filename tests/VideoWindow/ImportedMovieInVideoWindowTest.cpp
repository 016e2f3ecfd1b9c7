// A new project, a movie through the import sheet, the video window from the Window menu: what the
// user sees next is the movie's picture, still and playing; with the live feed switched on, the
// camera's picture and the microphone stand in for the movie's.

#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "Document/Document.h"
#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNShellDocument.h"
#include "MediaImportWindow/ZNDocumentMediaImport.h"
#include "MediaImportWindow/ZNMediaImportController.h"
#include "MediaImportWindow/ZNMediaImportWindowController.h"
#include "Platform/UserDefaults.h"
#include "Playback/ZNDocumentTransport.h"
#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "VideoOverlays/Countdown/ZNVideoCountdownController.h"
#include "VideoOverlays/Cues/ZNOverlayCue.h"
#include "VideoOverlays/RhythmoBand/ZNVideoScrollingTextController.h"
#include "VideoOverlays/Streamer/ZNVideoStreamerController.h"
#include "VideoOverlays/TimeCode/ZNVideoTimeCodeController.h"
#include "VideoOverlays/ZNVideoOverlayController.h"
#include "Platform/Media/Player.h"
#include "Support/FakeCapture.h"
#include "Support/MediaTestUtil.h"
#include "Support/NumberedFrames.h"
#include "Support/TestUtil.h"
#include "Support/PlayerSupport.h"
#include "VideoWindow/ZNVideoLayerHostingView.h"
#include "VideoWindow/ZNVideoWindowController.h"
#include "VideoWindow/ZNVideoWindowManager.h"
#include "ShellProjectTest.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>

#include <cmath>
#include <functional>
#include <optional>
#include <tuple>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// How much of the picture is not black.
double litShare(const QImage& image)
{
    if (image.isNull())
        return 0.0;
    qint64 lit = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            if (qGray(image.pixel(x, y)) > 40)
                ++lit;
    return double(lit) / double(((image.width() + 3) / 4) * ((image.height() + 3) / 4));
}

class ImportedMovie : public ShellProjectTest {
protected:
    void SetUp() override
    {
        ShellProjectTest::SetUp();
        alerts = installScriptedAlerts();
        registerOverlayCueElements();
        ZNVideoScrollingTextController::registerMaker();
        ZNVideoCountdownController::registerMaker();
        ZNVideoStreamerController::registerMaker();
    }
    void TearDown() override
    {
        ShellProjectTest::TearDown();
        for (int i = 0; i < kZNOverlayElementCount; ++i)
            ZNVideoOverlayElements::unregisterMaker(ZNOverlayElementKind(i));
    }
    // File ▸ Import Media… with the movie chosen, then Import in its sheet.
    void importMovie(const QString& path)
    {
        shell->mediaImport().showMediaImportSheetWithURL(path);
        ZNMediaImportWindowController* sheet = nullptr;
        ASSERT_TRUE(runUntil(
            [&] {
                sheet = shell->mediaImport().mediaImportController().mediaImportWindowController();
                return sheet && sheet->importButton()->isEnabled();
            },
            20000));
        sheet->importButton()->click();
    }
    // Window ▸ Show/Hide Video Window.
    ZNVideoLayerHostingView* showVideoWindow()
    {
        ZNMainWindowVideoWindow* menu = videoWindowMenu();
        if (!menu)
            return nullptr;
        if (!menu->isVideoWindowVisible())
            menu->toggleVideoWindow();
        auto* manager = dynamic_cast<ZNVideoWindowManager*>(transport()->videoWindowManager());
        ZNVideoWindowController* window = manager ? manager->videoWindowController() : nullptr;
        return window ? window->avPlayerView() : nullptr;
    }

    QString makeMovie(const QString& picture = QStringLiteral("testsrc=d=10:s=640x360:r=25"),
                      const QString& name = QStringLiteral("m.mp4"))
    {
        return folder.ffmpeg(name, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), picture,
                                    QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                    QStringLiteral("sine=d=10"), QStringLiteral("-shortest")});
    }
    // A new project with the movie as its media, shown in the video window.
    ZNVideoLayerHostingView* projectWithMovieInVideoWindow(const QString& movie)
    {
        newProject();
        if (!transport() || !runUntil([&] { return transport()->playerReady(); }, 20000))
            return nullptr;
        importMovie(movie);
        if (!runUntil(
                [&] { return transport()->assetURL() == QUrl::fromLocalFile(movie) && transport()->playerReady(); },
                20000))
            return nullptr;
        // The import opens the window itself.
        ZNMainWindowVideoWindow* menu = videoWindowMenu();
        EXPECT_TRUE(menu && runUntil([&] { return menu->isVideoWindowVisible(); }, 10000));
        return showVideoWindow();
    }
    // A new project with a movie of numbered frames, shown in the video window.
    ZNVideoLayerHostingView* numberedFramesInVideoWindow()
    {
        const QString movie = makeMovie(numberedFrames());
        return movie.isEmpty() ? nullptr : projectWithMovieInVideoWindow(movie);
    }
    void play()
    {
        alerts->enqueue(AlertResponse{0, false}); // the hint on a play with the window open, box unticked
        shell->performDocumentCommand(ZNDocumentCommand::HandlePlayStopMenuItem);
    }

    ScopedHome home;
    ScriptedAlertService* alerts = nullptr;
    MediaFolder folder;
};

TEST_F(ImportedMovie, ReachesTheTransportAndItsPictureTheVideoWindow)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    const QString movie = makeMovie();
    ASSERT_FALSE(movie.isEmpty());
    ZNVideoLayerHostingView* picture = projectWithMovieInVideoWindow(movie);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(transport()->assetHasVideoTrack());
    EXPECT_TRUE(picture->isVisible());
    // The still picture at the start: the test pattern, not a black window.
    ASSERT_TRUE(runUntil([&] { return litShare(picture->grab().toImage()) > 0.3; }, 10000));
    const QImage still = picture->grab().toImage();

    play();
    ASSERT_TRUE(runUntil([&] { return transport()->currentTime() > 1.0; }, 10000));
    const QImage playing = picture->grab().toImage();
    EXPECT_GT(litShare(playing), 0.3);
    EXPECT_NE(playing, still) << "the picture moves on with the movie";
    EXPECT_EQ(alerts->requests().size(), 1u);
    shell->performDocumentCommand(ZNDocumentCommand::HandlePlayStopMenuItem);
    EXPECT_FALSE(transport()->isPlaying());
}

TEST_F(ImportedMovie, APausedSeekShowsTheFrameAtItsNewTime)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    const QString movie = makeMovie();
    ASSERT_FALSE(movie.isEmpty());
    ZNVideoLayerHostingView* picture = projectWithMovieInVideoWindow(movie);
    ASSERT_TRUE(picture);
    Player* player = transport()->player();
    ASSERT_TRUE(runUntil([&] { return !player->videoFrameForTime(player->currentTime()).isNull(); }, 10000));
    const QImage firstFrame = player->videoFrameForTime(player->currentTime());
    EXPECT_TRUE(runUntil([&] { return litShare(shownOnScreen(picture)) > 0.3; }, 30000))
        << "the first frame is decoded but the window stays black";
    const QImage atStart = shownOnScreen(picture);

    // Where a click in the timeline goes: the transport seeks the player, which decodes later.
    transport()->seekToTimeInterval(6.0, this);
    ASSERT_TRUE(runUntil([&] { return player->videoFrameForTime(player->currentTime()) != firstFrame; }, 10000));
    QImage shown;
    EXPECT_TRUE(runUntil([&] { return (shown = shownOnScreen(picture)) != atStart; }, 10000))
        << "the window still shows the frame from before the seek";
    EXPECT_GT(litShare(shown), 0.3);
}

// How much of the picture is within a few steps of the colour on every channel.
double shareNear(const QImage& image, QColor colour, int tolerance = 24)
{
    qint64 near = 0, all = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2, ++all) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - colour.red()) <= tolerance && std::abs(qGreen(p) - colour.green()) <= tolerance &&
                std::abs(qBlue(p) - colour.blue()) <= tolerance)
                ++near;
        }
    return all ? double(near) / double(all) : 0.0;
}

// File > Import Media of a second movie, at another frame rate than the first: whichever answer
// the frame-rate question gets, the window shows the new movie once its first frame is decoded,
// without waiting for something else (a seek, the project settings) to draw it again.
TEST_F(ImportedMovie, ASecondMovieAtAnotherRateShowsAtOnceWhateverTheRateAnswer)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    const QString red = makeMovie(QStringLiteral("color=c=red:s=320x180:r=25:d=10"), QStringLiteral("red.mp4"));
    const QString blue = makeMovie(QStringLiteral("color=c=blue:s=320x180:r=30:d=10"), QStringLiteral("blue.mp4"));
    ASSERT_FALSE(red.isEmpty());
    ASSERT_FALSE(blue.isEmpty());
    struct Answer {
        const char* what;
        int button;
        float projectRate;
    };
    for (const Answer& answer : {Answer{"Yes", 0, 30.0f}, Answer{"No", 1, 25.0f}}) {
        SCOPED_TRACE(answer.what);
        if (shell)
            shell->close();
        shell.reset();
        drainEvents();
        alerts->clear();
        ZNVideoLayerHostingView* picture = projectWithMovieInVideoWindow(red);
        ASSERT_TRUE(picture);
        // The movie fills the window's width, between black bars.
        ASSERT_TRUE(runUntil([&] { return shareNear(shownOnScreen(picture), Qt::red, 60) > 0.7; }, 10000));

        alerts->enqueue(answer.button);
        importMovie(blue);
        // Sampled at every turn: what the window last drew once the transport is on the new movie.
        bool oldMovieShown = false;
        EXPECT_TRUE(runUntil(
            [&] {
                const bool onNew = transport()->assetURL() == QUrl::fromLocalFile(blue) && transport()->playerReady();
                const QImage shown = shownOnScreen(picture);
                if (onNew && shareNear(shown, Qt::red, 60) > 0.5)
                    oldMovieShown = true;
                return onNew && !alerts->requests().empty() &&
                       shell->document().project()->masterFrameRate() == answer.projectRate &&
                       shareNear(shown, Qt::blue, 60) > 0.7;
            },
            20000))
            << "the window never shows the second movie";
        EXPECT_FALSE(oldMovieShown) << "the window showed the first movie with the second one open";
        ASSERT_EQ(alerts->requests().size(), 1u);
        EXPECT_EQ(alerts->requests().front().title, QStringLiteral("Different Frame Rates Detected"));
    }
}

QColor blend(const QColor& over, const QColor& under, double opacity)
{
    auto mix = [&](int a, int b) { return int(std::lround(opacity * a + (1 - opacity) * b)); };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue()));
}

// Lines as the text script import makes them: characters found or created by name, each with
// its entry in the scene, one spoken line per row in the default language, then the overlays told.
std::vector<ZNFilmedLine*> importScriptLines(Document& document,
                                             const std::vector<std::tuple<QString, double, QString>>& rows)
{
    ObjectContext* context = document.managedObjectContext();
    auto* scene = context->insert<ZNScene>();
    scene->setName(QStringLiteral("Scene 0001"));
    scene->setProject(document.project());
    scene->setStart(0.0);
    ZNLanguage* language = ZNLanguage::currentDefaultLanguageInContext(context);
    std::vector<ZNFilmedLine*> lines;
    for (const auto& [name, start, text] : rows) {
        ZNCharacter* character = ZNCharacter::findOrCreateCharacterWithName(name, context);
        scene->addSceneCharacterOptionForCharacterIfRequired(character);
        ZNFilmedLine* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(character, scene, start, text);
        ZNSpokenLine::spokenLineWithForcedDuration(text, line, 2.5, language, true);
        lines.push_back(line);
    }
    context->processPendingChanges();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoOverlayShouldForceReloadNotification),
                                             document.notificationObject());
    return lines;
}

// The band with the line's words scrolls over the picture: from a seek into a line, and from a
// play of that line, with the script imported before or after the window opened.
TEST_F(ImportedMovie, AnImportedLineScrollsThroughTheBandOverThePicture)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    // A plain grey picture: every coloured pixel is an overlay's.
    const QColor grey(64, 64, 64);
    const QString movie = makeMovie(QStringLiteral("color=c=0x404040:d=10:s=640x360:r=25"));
    ASSERT_FALSE(movie.isEmpty());
    for (const bool scriptFirst : {false, true}) {
        SCOPED_TRACE(scriptFirst ? "script imported before the window opened" : "window opened first");
        if (shell)
            shell->close();
        shell.reset();
        drainEvents();
        const std::vector<std::tuple<QString, double, QString>> rows = {
            {QStringLiteral("ANNA"), 1.0, QStringLiteral("Hello there. How are you today?")},
            {QStringLiteral("BOB"), 4.0, QStringLiteral("I am fine (laughs). Thanks!")}};
        std::vector<ZNFilmedLine*> lines;
        ZNVideoLayerHostingView* picture = nullptr;
        if (scriptFirst) {
            newProject();
            ASSERT_TRUE(runUntil([&] { return transport() && transport()->playerReady(); }, 20000));
            lines = importScriptLines(shell->document(), rows);
            importMovie(movie);
            ASSERT_TRUE(runUntil(
                [&] { return transport()->assetURL() == QUrl::fromLocalFile(movie) && transport()->playerReady(); },
                20000));
            picture = showVideoWindow();
        } else {
            picture = projectWithMovieInVideoWindow(movie);
            ASSERT_TRUE(picture);
            lines = importScriptLines(shell->document(), rows);
        }
        ASSERT_TRUE(picture);
        QWidget* window = picture->window();
        ZNCharacter* bob = lines[1]->character();
        bob->setColorHex(QStringLiteral("#1E90FF")); // far from the grey and from the words' colours
        const ZNProjectSetting* setting = shell->document().project()->currentSetting();
        const double opacity = 1 - double(setting->videoScrollTextBarTransparency().value_or(0));
        const QColor band = blend(bob->color(), grey, opacity);

        transport()->seekToTimeInterval(4.3, this);
        QImage shown;
        EXPECT_TRUE(runUntil([&] { return shareNear(shown = shownOnScreen(window), band) > 0.02; }, 10000))
            << "no band of BOB's colour over the picture after a seek into his line";
        // The words sit on the band in the text or the highlight colour.
        const QColor text = blend(setting->videoScrollTextColorAsSystemColor(), bob->color(), opacity);
        const QColor highlight = blend(setting->videoScrollTextHighlightColorAsSystemColor(), bob->color(), opacity);
        EXPECT_GT(shareNear(shown, text, 40) + shareNear(shown, highlight, 40), 0.0005) << "a band without words";

        // Play selected line(s) from the script: the band runs with it.
        transport()->seekToTimeInterval(0.5, this);
        ASSERT_TRUE(runUntil([&] { return shareNear(shownOnScreen(window), band) < 0.002; }, 10000))
            << "BOB's band before his line";
        play();
        EXPECT_TRUE(runUntil([&] { return shareNear(shownOnScreen(window), band) > 0.02; }, 10000))
            << "no band of BOB's colour while his line plays";
        shell->performDocumentCommand(ZNDocumentCommand::HandlePlayStopMenuItem);
    }
}

// At rest the picture is the frame the transport's timecode names, after a play stopped anywhere
// within a frame and after a scrub to a time early or late in its frame.
TEST_F(ImportedMovie, AtRestThePictureIsTheFrameOfTheTransportsTimecode)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    ZNVideoLayerHostingView* picture = numberedFramesInVideoWindow();
    ASSERT_TRUE(picture);
    ASSERT_TRUE(runUntil([&] { return burntInFrame(shownOnScreen(picture)) == 0; }, 10000));

    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"stopped after playing",
         [&] {
             play();
             ASSERT_TRUE(runUntil([&] { return transport()->currentTime() > 1.3; }, 10000));
             shell->performDocumentCommand(ZNDocumentCommand::HandlePlayStopMenuItem);
         }},
        {"scrubbed early in a frame", [&] { transport()->seekToTimeInterval(2.0 + 0.3 / 25.0, this); }},
        {"scrubbed late in a frame", [&] { transport()->seekToTimeInterval(4.0 + 16.7 / 25.0, this); }},
        {"scrubbed to a frame's start", [&] { transport()->seekToTimeInterval(6.0 + 3.0 / 25.0, this); }},
        {"stopped again",
         [&] {
             play();
             const double from = transport()->currentTime();
             ASSERT_TRUE(runUntil([&] { return transport()->currentTime() > from + 0.5; }, 10000));
             shell->performDocumentCommand(ZNDocumentCommand::HandlePlayStopMenuItem);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        ASSERT_FALSE(transport()->isPlaying());
        const int named = timecodeFrame(transport()->timeCode());
        std::optional<int> shown;
        EXPECT_TRUE(runUntil([&] { return (shown = burntInFrame(shownOnScreen(picture))) == named; }, 10000))
            << "the picture shows frame " << shown.value_or(-1) << ", the toolbar " << named << " at "
            << transport()->currentTime();
        drainEvents(5);
        EXPECT_EQ(burntInFrame(shownOnScreen(picture)), named) << "the picture moved on at rest";
        EXPECT_EQ(timecodeFrame(transport()->timeCode()), named);
    }
}

// While the movie plays, the timecode over the picture names the frame on screen, the one whose
// number is burnt into it, in every drawing of the window.
TEST_F(ImportedMovie, WhilePlayingTheTimecodeOverlayNamesTheFrameOnScreen)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    ZNVideoLayerHostingView* picture = numberedFramesInVideoWindow();
    ASSERT_TRUE(picture);
    auto* manager = dynamic_cast<ZNVideoWindowManager*>(transport()->videoWindowManager());
    ASSERT_TRUE(manager && manager->videoOverlayController());
    const ZNVideoTimeCodeController* timeCode = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
            return (timeCode = dynamic_cast<const ZNVideoTimeCodeController*>(
                        manager->videoOverlayController()->element(ZNOverlayElementKind::TimeCode)));
        },
        10000))
        << "the timecode overlay is on in a new project";
    ASSERT_TRUE(runUntil([&] { return burntInFrame(picture->grab().toImage()) == 0; }, 10000));

    play();
    int drawings = 0;
    QStringList apart;
    EXPECT_TRUE(runUntil(
        [&] {
            // One drawing of the window: the picture and its overlays as they stand.
            const std::optional<int> shown = burntInFrame(picture->grab().toImage());
            const QString named = timeCode->timeCodeLayer()->timeCodeString();
            if (shown && transport()->isPlaying() && transport()->currentTime() > 0.2) {
                ++drawings;
                if (timecodeFrame(named) != *shown)
                    apart << QStringLiteral("%1 over frame %2").arg(named).arg(*shown);
            }
            return transport()->currentTime() > 4.0;
        },
        20000));
    shell->performDocumentCommand(ZNDocumentCommand::HandlePlayStopMenuItem);
    EXPECT_GE(drawings, 20);
    EXPECT_TRUE(apart.isEmpty()) << apart.size() << " of " << drawings
                                 << " drawings: " << apart.mid(0, 8).join(QStringLiteral(", ")).toStdString();
}

// Play and stop, as the user does, anywhere within a frame: at rest the picture, the toolbar, the
// timecode over the picture and the play head name one frame, the one on screen, and the next
// frame step goes on from it. Resting on a time between frames (a line's start taken from
// another rate) they name the frame it lies in, and a step goes on from that one.
TEST_F(ImportedMovie, AStopRestsOnOneFrameThatPictureAndTimecodesName)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    struct Case {
        const char* rate; // the movie's
        float projectRate;
        const char* start;
        int nominal;
        bool dropFrame;
    };
    const Case cases[] = {
        {"30000/1001", 29.97f, "23:00:00;00", 30, true},
        {"24000/1001", 23.976f, "10:00:00:00", 24, false},
        {"60000/1001", 59.94f, "10:00:00:00", 60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        if (shell)
            shell->close();
        shell.reset();
        drainEvents();
        newProject();
        ZNProject* project = shell->document().project();
        project->setTimeCodeOptionWithFramerate(c.projectRate, c.dropFrame);
        project->setMasterStartOffsetTimecode(QString::fromLatin1(c.start));
        ASSERT_EQ(labelFrames(project->masterStartOffsetTimecode(), c.nominal, c.dropFrame),
                  labelFrames(QString::fromLatin1(c.start), c.nominal, c.dropFrame));
        const QString movie = makeMovie(numberedFrames(QLatin1String(c.rate)));
        ASSERT_FALSE(movie.isEmpty());
        ASSERT_TRUE(transport() && runUntil([&] { return transport()->playerReady(); }, 20000));
        importMovie(movie);
        ASSERT_TRUE(runUntil(
            [&] { return transport()->assetURL() == QUrl::fromLocalFile(movie) && transport()->playerReady(); },
            20000));
        ZNVideoLayerHostingView* picture = showVideoWindow();
        ASSERT_TRUE(picture);
        auto* manager = dynamic_cast<ZNVideoWindowManager*>(transport()->videoWindowManager());
        const ZNVideoTimeCodeController* overlay = nullptr;
        ASSERT_TRUE(runUntil(
            [&] {
                return manager && manager->videoOverlayController() &&
                       (overlay = dynamic_cast<const ZNVideoTimeCodeController*>(
                            manager->videoOverlayController()->element(ZNOverlayElementKind::TimeCode)));
            },
            10000));
        ASSERT_TRUE(runUntil([&] { return burntInFrame(shownOnScreen(picture)) == 0; }, 10000));
        const std::int64_t first = labelFrames(QString::fromLatin1(c.start), c.nominal, c.dropFrame);
        const double frameLength = 1001.0 / (c.nominal * 1000.0);
        const double startTime = project->masterStartOffsetTime();

        // What each names at rest, compared with the picture once it has settled.
        auto expectOneFrame = [&](const char* what, bool atFrameStart = true) {
            SCOPED_TRACE(what);
            std::optional<int> shown;
            EXPECT_TRUE(runUntil(
                [&] {
                    shown = burntInFrame(shownOnScreen(picture));
                    return shown && labelFrames(transport()->timeCode(), c.nominal, c.dropFrame) == first + *shown;
                },
                10000))
                << "the picture shows frame " << shown.value_or(-1) << ", the toolbar "
                << transport()->timeCode().toStdString();
            drainEvents(5);
            shown = burntInFrame(shownOnScreen(picture));
            if (!shown) {
                ADD_FAILURE() << "no frame number on the picture";
                return -1;
            }
            const QString toolbar = transport()->timeCode();
            const QString overPicture = overlay->timeCodeLayer()->timeCodeString();
            EXPECT_EQ(labelFrames(toolbar, c.nominal, c.dropFrame), first + *shown) << toolbar.toStdString();
            EXPECT_EQ(labelFrames(overPicture, c.nominal, c.dropFrame), first + *shown)
                << overPicture.toStdString() << " over frame " << *shown;
            // The play head stands at the frame's start, where the ruler marks it, not within it.
            if (atFrameStart)
                EXPECT_NEAR(transport()->currentTime(), startTime + *shown * frameLength, 0.002) << "frame " << *shown;
            return *shown;
        };
        for (const double seconds : {0.37, 0.51, 0.29, 0.64, 0.43, 0.58}) {
            SCOPED_TRACE(seconds);
            play();
            const double from = transport()->currentTime();
            ASSERT_TRUE(runUntil([&] { return transport()->currentTime() > from + seconds; }, 10000));
            shell->performDocumentCommand(ZNDocumentCommand::HandlePlayStopMenuItem);
            ASSERT_FALSE(transport()->isPlaying());
            const int stoppedOn = expectOneFrame("stopped");
            transport()->seekToTimeInterval(transport()->nextFrameTime(), this);
            EXPECT_EQ(expectOneFrame("stepped on a frame"), stoppedOn + 1);
        }
        // A time sought between frames rests in the frame its label names, the nearest: the next
        // one late in a frame, its own early in it.
        for (const auto& [within, named] : {std::pair{0.7, 24}, std::pair{0.3, 23}}) {
            SCOPED_TRACE(within);
            const int frame = 23;
            transport()->seekToTimeInterval(startTime + (frame + within) * frameLength, this);
            EXPECT_EQ(expectOneFrame("resting between frames"), named);
            transport()->seekToTimeInterval(transport()->nextFrameTime(), this);
            EXPECT_EQ(expectOneFrame("stepped on from between frames"), named + 1);
        }
    }
}

TEST_F(ImportedMovie, TheLiveFeedStandsInForTheMoviesPictureAndSound)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    auto made = std::make_unique<FakeCaptureBackend>();
    FakeCaptureBackend* devices = made.get();
    ZNLiveFeedManager feed(std::move(made));
    ZNLiveFeedManager::setSharedInstance(&feed);
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setString(QStringLiteral("video_capture_dev_uid"), QStringLiteral("cam-1"));
    defaults.setString(QStringLiteral("audeo_capture_dev_uid"), QStringLiteral("mic-1"));
    struct Restore {
        ~Restore()
        {
            ZNLiveFeedManager::setSharedInstance(nullptr);
            for (const char* key : {"video_capture_dev_uid", "audeo_capture_dev_uid", "movie_play_audio"})
                UserDefaults::standard().removeObject(QLatin1String(key));
        }
    } restore;
    ASSERT_TRUE(runUntil([&] { return feed.videoInputDevices().size() == 2; })); // the first device scan

    const QString movie = makeMovie();
    ASSERT_FALSE(movie.isEmpty());
    ZNVideoLayerHostingView* picture = projectWithMovieInVideoWindow(movie);
    ASSERT_TRUE(picture);
    EXPECT_EQ(devices->sessionsMade, 0) << "no capture while the project plays its own media";

    // What the settings' live feed switch does: the document's flag, then the media announced.
    auto announce = [&] {
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNDocumentMediaAssetDidChangeNotification),
                                                 shell->document().notificationObject());
    };
    shell->document().setUsingLiveFeed(true);
    announce();
    ASSERT_TRUE(runUntil([&] { return !transport()->assetHasVideoTrack() && transport()->playerReady(); }, 20000));
    const PlayerItemPtr item = transport()->player()->currentItem();
    for (const CompositionTrack& track : item->asset()->tracks())
        for (const CompositionSegment& segment : track.segments())
            EXPECT_NE(segment.source.path, movie) << "the camera and the microphone replace the movie's tracks";
    auto* session = static_cast<FakeSession*>(feed.session());
    ASSERT_TRUE(runUntil([&] { return feed.session() && static_cast<FakeSession*>(feed.session())->running; }));
    session = static_cast<FakeSession*>(feed.session());
    EXPECT_EQ(session->view, picture) << "the camera's picture shows in the video window";

    play();
    ASSERT_TRUE(runUntil([&] { return transport()->currentTime() > 0.5; }, 10000)); // on the clock alone
    EXPECT_EQ(transport()->player()->rate(), 0.0f);
    defaults.setBool(QStringLiteral("movie_play_audio"), false);
    EXPECT_FALSE(session->audio) << "the microphone falls silent with the media sound";
    defaults.setBool(QStringLiteral("movie_play_audio"), true);
    EXPECT_TRUE(session->audio);
    shell->performDocumentCommand(ZNDocumentCommand::HandlePlayStopMenuItem);

    shell->document().setUsingLiveFeed(false);
    announce();
    ASSERT_TRUE(runUntil([&] { return transport()->assetHasVideoTrack() && transport()->playerReady(); }, 20000));
    EXPECT_TRUE(runUntil([&] { return !session->running; }));
}

} // namespace
} // namespace zn::test
