// The application as it runs, a movie of numbered frames imported through its menu at each of the
// rates it is shot at, the project from 10:00:00:00: whatever sends the transport somewhere at
// rest (the import's change of the project's rate, Go to, a selected line, a marker, a stop), the
// picture, the timecode over it and the toolbar's name one frame, the one the transport stands in,
// and the next play starts there. Loop Selected Lines plays the line again and again until Stop.

#include "App/ZNApplicationParts.h"
#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "DocumentCommands/MainToolbar/ZNTimeCodeTextField.h"
#include "MenuMediaImport.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Support/NumberedFrames.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Playback/ZNTimelinePlayController.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "ScriptEditor/ZNScriptEditingExtension.h"
#include "Support/MediaTestUtil.h"
#include "VideoOverlays/TimeCode/ZNVideoTimeCodeController.h"
#include "VideoOverlays/ZNVideoOverlayController.h"
#include "VideoWindow/ZNVideoLayerHostingView.h"
#include "VideoWindow/ZNVideoWindowController.h"
#include "VideoWindow/ZNVideoWindowManager.h"

#include <QAction>
#include <QApplication>

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

struct Rate {
    const char* name;
    const char* movieRate; // as ffmpeg takes it
    int nominal; // labels a second
    bool dropFrame;
    int answer; // to "Different Frame Rates Detected": Yes, or Yes as drop frame
    const char* start;
};

const Rate kRates[] = {
    {"59_94", "60000/1001", 60, false, 0, "10:00:00:00"},
    {"23_976", "24000/1001", 24, false, 0, "10:00:00:00"},
    {"29_97DF", "30000/1001", 30, true, 2, "10:00:00;00"},
    {"50", "50", 50, false, 0, "10:00:00:00"},
    {"60", "60", 60, false, 0, "10:00:00:00"},
};

double framesPerSecond(const Rate& rate)
{
    const QStringList parts = QString::fromLatin1(rate.movieRate).split(u'/');
    return parts.size() == 2 ? parts[0].toDouble() / parts[1].toDouble() : parts[0].toDouble();
}

class MovieInTheApplication : public ::testing::TestWithParam<Rate> {
protected:
    void SetUp() override
    {
        ZN_REQUIRE_TOOL("ffmpeg");
        registerApplicationParts();
        // The windows read the application's defaults, with the factory's values under them.
        ZNPreferenceExportManager(UserDefaults::standard()).registerFactoryDefaults();
        shell.defaults.setBool(QStringLiteral("showHighPerformancePlaybackAlert"), false);
        UserDefaults::standard().setBool(QStringLiteral("showHighPerformancePlaybackAlert"), false);
        shell.launch();
    }
    void TearDown() override
    {
        UserDefaults::standard().removeObject(QStringLiteral("showHighPerformancePlaybackAlert"));
    }

    ZNTimelinePlayController* transport() const
    {
        ZNShellDocument* project = shell.current();
        return project ? project->extension<ZNTimelinePlayController>(QString::fromLatin1(kZNTransportExtension))
                       : nullptr;
    }
    ZNProject* project() const { return shell.current()->document().project(); }
    ZNScriptEditController* editing() const
    {
        auto* extension =
            shell.current()->extension<ZNScriptEditingExtension>(QString::fromLatin1(kZNScriptEditingExtension));
        return extension ? &extension->controller() : nullptr;
    }
    void trigger(const char* item)
    {
        shell.app->validateMenuItems();
        QAction* action = shell.app->menuItem(item);
        ASSERT_TRUE(action && action->isEnabled()) << item;
        action->trigger();
    }
    ZNVideoWindowManager* videoWindowManager() const
    {
        return dynamic_cast<ZNVideoWindowManager*>(transport()->videoWindowManager());
    }
    ZNVideoLayerHostingView* picture() const
    {
        ZNVideoWindowController* window =
            videoWindowManager() ? videoWindowManager()->videoWindowController() : nullptr;
        return window ? window->avPlayerView() : nullptr;
    }
    const ZNVideoTimeCodeController* overlay() const
    {
        ZNVideoOverlayController* overlays =
            videoWindowManager() ? videoWindowManager()->videoOverlayController() : nullptr;
        return overlays
                   ? dynamic_cast<const ZNVideoTimeCodeController*>(overlays->element(ZNOverlayElementKind::TimeCode))
                   : nullptr;
    }
    ZNTimeCodeTextField* toolbarTimeCode() const
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* field = window->findChild<ZNTimeCodeTextField*>(); field && window->isVisible())
                return field;
        return nullptr;
    }

    // A new project at 25 fps; the movie of numbered frames at the rate through File ▸ Import Media,
    // the project's rate changed to the movie's by the answer to its question.
    void projectWithMovie(const Rate& rate, int seconds = 12)
    {
        trigger("brandNewProjectMenuItem");
        ASSERT_TRUE(runUntil([&] { return transport() && transport()->playerReady(); }, 30000));
        project()->setTimeCodeOptionWithFramerate(25.0f, false);
        const QString movie = media.ffmpeg(QStringLiteral("numbered.mp4"),
                                           {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                            numberedFrames(QLatin1String(rate.movieRate), seconds),
                                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                            QStringLiteral("sine=d=%1").arg(seconds), QStringLiteral("-shortest")});
        ASSERT_FALSE(movie.isEmpty());
        shell.alerts->enqueue(rate.answer);
        importMediaByMenu(shell, movie);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(runUntil(
            [&] {
                return transport()->assetURL() == QUrl::fromLocalFile(movie) && transport()->playerReady() &&
                       project()->timeCodeOption()->dropFrames() == rate.dropFrame &&
                       std::abs(project()->timeCodeOption()->exactFrameRate() - framesPerSecond(rate)) < 1e-9;
            },
            30000))
            << "the project counts at " << project()->timeCodeOption()->exactFrameRate();
        ASSERT_TRUE(runUntil([&] { return picture() && overlay(); }, 10000)) << "the import shows the movie";
    }

    // Lines as a script import makes them, one scene, each from its start label to its end label.
    std::vector<ZNFilmedLine*> addLines(const std::vector<std::pair<QString, QString>>& labels)
    {
        ObjectContext* context = shell.current()->document().managedObjectContext();
        const std::shared_ptr<ZNTimeCodeOption> option = project()->timeCodeOption();
        auto* scene = context->insert<ZNScene>();
        scene->setName(QStringLiteral("Scene 0001"));
        scene->setProject(project());
        scene->setStart(project()->masterStartOffsetTime());
        ZNLanguage* language = ZNLanguage::currentDefaultLanguageInContext(context);
        ZNCharacter* character = ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("ANNA"), context);
        scene->addSceneCharacterOptionForCharacterIfRequired(character);
        std::vector<ZNFilmedLine*> lines;
        for (const auto& [from, to] : labels) {
            const double start = *option->timeCodeStringToTimeInterval(from);
            const double end = *option->timeCodeStringToTimeInterval(to);
            ZNFilmedLine* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(
                character, scene, start, QStringLiteral("Line at %1").arg(from));
            ZNSpokenLine::spokenLineWithForcedDuration(QStringLiteral("Line at %1").arg(from), line, end - start,
                                                       language, true);
            lines.push_back(line);
        }
        context->processPendingChanges();
        // What an import tells the windows once it is done.
        for (const char* name : {kZNVideoOverlayShouldForceReloadNotification, kZNRefreshUserInterfaceNotification})
            NotificationCenter::defaultCenter().post(QString::fromLatin1(name),
                                                     shell.current()->document().notificationObject());
        // The scene's new end opens the media again a moment later, as after an import.
        runUntil([] { return false; }, 500);
        EXPECT_TRUE(runUntil([&] { return transport()->playerReady(); }, 20000));
        return lines;
    }

    std::int64_t framesOf(const QString& label) const
    {
        return labelFrames(label, GetParam().nominal, GetParam().dropFrame);
    }
    // The label of the frame in the first minute of the start's hour.
    static QString label(int seconds, int frame)
    {
        const QString start = QString::fromLatin1(GetParam().start);
        return start.left(6) + QStringLiteral("%1%2%3")
                                   .arg(seconds, 2, 10, QLatin1Char('0'))
                                   .arg(start.at(8))
                                   .arg(frame, 2, 10, QLatin1Char('0'));
    }

    LaunchedShell shell;
    MediaFolder media;
};

class PictureAtRest : public MovieInTheApplication {
protected:
    // The picture, the timecode over it and the toolbar name one frame within a moment, and keep
    // it; answers the movie's frame shown (-1 when they never agree).
    int restingFrame(const char* what)
    {
        SCOPED_TRACE(what);
        const std::int64_t first = framesOf(project()->masterStartOffsetTimecode());
        std::optional<int> shown;
        auto agree = [&] {
            shown = burntInFrame(shownOnScreen(picture()));
            return !transport()->isPlaying() && shown && framesOf(transport()->timeCode()) == first + *shown &&
                   framesOf(overlay()->timeCodeLayer()->timeCodeString()) == first + *shown;
        };
        if (!runUntil(agree, 10000)) {
            ADD_FAILURE() << "the picture shows frame " << shown.value_or(-1) << ", the toolbar "
                          << transport()->timeCode().toStdString() << ", the overlay "
                          << overlay()->timeCodeLayer()->timeCodeString().toStdString() << " (frame "
                          << framesOf(transport()->timeCode()) - first << ")";
            return -1;
        }
        const int frame = *shown;
        drainEvents(5);
        EXPECT_TRUE(agree() && *shown == frame) << "at rest the picture moved on to frame " << shown.value_or(-1);
        EXPECT_EQ(toolbarTimeCode()->text(), transport()->timeCode()) << "the toolbar's field";
        return frame;
    }
    int frameOfLabel(const QString& label) const
    {
        return int(framesOf(label) - framesOf(project()->masterStartOffsetTimecode()));
    }
    // The next play starts where the transport rests, not anywhere else.
    void playsOnFrom(int frame)
    {
        const double rest = transport()->currentTime();
        trigger("playMenuItem");
        double first = std::nan("");
        ASSERT_TRUE(runUntil(
            [&] {
                if (transport()->isPlaying() && transport()->currentTime() != rest && std::isnan(first))
                    first = transport()->currentTime();
                return !std::isnan(first);
            },
            10000));
        EXPECT_GE(first, rest - 0.002) << "from frame " << frame; // the clock counts milliseconds
        EXPECT_LT(first, rest + 0.5) << "from frame " << frame;
    }
};

TEST_P(PictureAtRest, WhateverMovedTheTransportPictureAndTimecodesNameOneFrame)
{
    const Rate& rate = GetParam();
    projectWithMovie(rate);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(restingFrame("the project's rate changed by the import"), 0);
    project()->setMasterStartOffsetTimecode(QString::fromLatin1(rate.start));
    ASSERT_EQ(framesOf(project()->masterStartOffsetTimecode()), framesOf(QString::fromLatin1(rate.start)));
    EXPECT_EQ(restingFrame("the start set"), 0);

    const std::vector<ZNFilmedLine*> lines = addLines({{label(1, 7), label(2, 11)},
                                                       {label(4, 13), label(6, 2)},
                                                       {label(9, 5), label(10, 1)},
                                                       {label(5, rate.nominal - 1), label(6, 9)}});
    lines[2]->setStart(lines[2]->startTime() + 0.7 / project()->timeCodeOption()->exactFrameRate());
    // As SubRip and TTML tools write a frame's start: cut to the millisecond, a hair before it.
    lines[3]->setStart(std::floor(lines[3]->startTime() * 1000.0) / 1000.0);

    // Go to Timecode…: the label typed into the toolbar's field.
    const QString goTo = label(7, rate.nominal - 3);
    trigger("gotoTimecodeMenuItem");
    ZNTimeCodeTextField* field = toolbarTimeCode();
    ASSERT_TRUE(field);
    field->setText(goTo);
    emit field->returnPressed();
    EXPECT_EQ(restingFrame("gone to a timecode"), frameOfLabel(goTo));
    trigger("addMarkerMenuItem");

    // A line selected in the script, then the next one through Playback ▸ Select Next Line.
    editing()->selectScriptNode(lines[0]);
    EXPECT_EQ(restingFrame("a line selected"), frameOfLabel(lines[0]->startTimeCode()));
    trigger("selectNextLineMenuItem");
    EXPECT_EQ(restingFrame("the next line selected"), frameOfLabel(lines[1]->startTimeCode()));
    playsOnFrom(frameOfLabel(lines[1]->startTimeCode()));
    trigger("playMenuItem");
    const int stopped = restingFrame("stopped");

    trigger("nextMarkerMenuItem");
    EXPECT_EQ(restingFrame("the next marker"), frameOfLabel(goTo));
    EXPECT_NE(stopped, frameOfLabel(goTo)) << "the marker moved nothing";

    // A line whose start lies late in a frame (taken from another rate), and one a hair before
    // its frame: the frame their labels in the script name, the nearest.
    editing()->selectScriptNode(lines[2]);
    EXPECT_EQ(framesOf(lines[2]->startTimeCode()), framesOf(label(9, 6))) << lines[2]->startTimeCode().toStdString();
    EXPECT_EQ(restingFrame("a line starting late in a frame"), frameOfLabel(label(9, 6)));
    editing()->selectScriptNode(lines[3]);
    EXPECT_EQ(framesOf(lines[3]->startTimeCode()), framesOf(label(5, rate.nominal - 1)))
        << lines[3]->startTimeCode().toStdString();
    EXPECT_EQ(restingFrame("a line timed to the millisecond"), frameOfLabel(label(5, rate.nominal - 1)));

    // Stops anywhere within a frame.
    int next = 0;
    for (const int ms : {370, 510, 290, 640, 430, 580}) {
        SCOPED_TRACE(ms);
        editing()->selectScriptNode(lines[std::size_t(next++ % 2)]);
        const int from = restingFrame("a line selected before the play");
        playsOnFrom(from);
        const double started = transport()->currentTime();
        ASSERT_TRUE(runUntil([&] { return transport()->currentTime() > started + ms / 1000.0; }, 10000));
        trigger("playMenuItem");
        EXPECT_GT(restingFrame("stopped"), from);
    }
}

std::string rateName(const ::testing::TestParamInfo<Rate>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Rates, PictureAtRest, ::testing::ValuesIn(kRates), rateName);

using LoopSelectedLines = MovieInTheApplication;

// Playback ▸ Loop Selected Lines on and a line selected: Play Selected Lines, and Play/Stop with
// the video window hidden, play the line, its sound with it, from its start to its end again and
// again until Stop.
TEST_P(LoopSelectedLines, PlayTheLineAgainAndAgainUntilStop)
{
    const Rate& rate = GetParam();
    projectWithMovie(rate);
    ASSERT_FALSE(HasFatalFailure());
    project()->setMasterStartOffsetTimecode(QString::fromLatin1(rate.start));
    const std::vector<ZNFilmedLine*> lines = addLines({{label(1, 7), label(2, 3)}, {label(3, 10), label(4, 20)}});
    const double start = lines[1]->startTime();
    const double end = lines[1]->end();
    trigger("loopSelectedLinesMenuItem");
    shell.app->validateMenuItems();
    ASSERT_TRUE(shell.app->menuItem("loopSelectedLinesMenuItem")->isChecked());
    editing()->selectScriptNode(lines[1]);
    ASSERT_TRUE(runUntil([&] { return std::abs(transport()->currentTime() - start) < 0.01; }, 10000));

    struct Case {
        const char* what;
        const char* press;
        bool pictureShown;
    };
    for (const Case& c : {Case{"Play Selected Lines", "playSelecteLinesMenuItem", true},
                          Case{"Play/Stop with the video window hidden", "playMenuItem", false}}) {
        SCOPED_TRACE(c.what);
        if (videoWindowManager()->isVideoWindowVisible() != c.pictureShown)
            trigger("showVideoWindowMenuItem");
        ASSERT_EQ(videoWindowManager()->isVideoWindowVisible(), c.pictureShown);
        trigger(c.press);
        ASSERT_TRUE(runUntil([&] { return transport()->isPlaying(); }, 10000));
        // The play head as the transport tells it, and the sound's clock (the player's time).
        int passes = 0;
        double last = transport()->currentTime();
        double furthest = last;
        bool onwards = false; // the sound goes on after the jump back
        const double offset = transport()->startTimeOffset();
        ASSERT_TRUE(runUntil(
            [&] {
                if (!transport()->isPlaying())
                    return true;
                const double now = transport()->currentTime();
                furthest = std::max(furthest, now);
                if (now < last - 0.5 && last > end - 0.3)
                    ++passes;
                if (passes > 0 && transport()->player()->currentTime() + offset > start + 0.3)
                    onwards = true;
                last = now;
                return passes >= 2 && onwards;
            },
            30000));
        EXPECT_TRUE(transport()->isPlaying())
            << "the play stopped after " << passes << " passes, at " << transport()->timeCode().toStdString();
        EXPECT_GE(passes, 2);
        EXPECT_TRUE(onwards) << "the sound stands at the line's start";
        EXPECT_LT(furthest, end + 0.25) << "played on past the line's end";
        trigger("playMenuItem");
        EXPECT_TRUE(runUntil([&] { return !transport()->isPlaying(); }, 5000)) << "Stop";
        drainEvents(5);
        EXPECT_FALSE(transport()->isPlaying());
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, LoopSelectedLines, ::testing::ValuesIn(kRates), rateName);

} // namespace
} // namespace zn::test
