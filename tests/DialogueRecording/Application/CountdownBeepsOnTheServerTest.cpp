// The countdown beeps before a line, heard on the output of the launched application while its
// Record window records the line or plays a take from its row, on the test audio server: how many
// beeps sound, and when, against the film's own time.

#include "RecordWindowOnTheServer.h"
#include "ServerRecordingSupport.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Playback/ZNPlaybackServices.h"

#include "VideoExport/DeckLink/ZNVideoOutputDeviceManager.h"
#include "VideoExport/ZNVideoOutputConfigurationWindowController.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace zn::test {
namespace {

using Booth = RecordWindowInTheApplication;

constexpr double kFrame = 1001.0 / 30000.0; // at 29.97 fps
constexpr double kBeepSeconds = 0.5;
constexpr double kBeepHertz = 500.0;
constexpr double kBeepVolume = 6.0; // 5 is normal: an amplitude of 0.25
// The film's sound: a click 0.75 s into every second of the movie, as long as 1 to 8 ms by the
// second's number modulo 8, so that a click heard tells which second of the film it is. The beeps,
// due on whole seconds and half a second long, never touch a click.
constexpr double kClickInSecond = 0.75;
constexpr int kSecondsTold = 8;
constexpr float kClickLevel = 0.5f; // the film's clicks reach 0.8, the beeps 0.3
constexpr float kBeepLevel = 0.1f;

struct Sound {
    qsizetype from = 0; // the first sample and the one after the last, in the capture
    qsizetype to = 0;
};

struct Heard {
    std::vector<Sound> clicks;
    std::vector<Sound> beeps;
};

// The clicks and the beeps in what the output played: a click is a run above half full scale; a
// beep rises past a tenth of full scale after 20 ms of quiet and ends before the next 20 ms of
// quiet, the clicks left out.
Heard listen(const std::vector<float>& samples, int rate)
{
    Heard heard;
    const auto size = qsizetype(samples.size());
    for (qsizetype i = 1; i < size; ++i) {
        if (samples[size_t(i)] <= kClickLevel || samples[size_t(i - 1)] > kClickLevel)
            continue;
        qsizetype end = i;
        while (end < size && samples[size_t(end)] > kClickLevel)
            ++end;
        heard.clicks.push_back({i, end});
        i = end;
    }
    auto nearClick = [&](qsizetype i) {
        return std::any_of(heard.clicks.begin(), heard.clicks.end(),
                           [&](const Sound& c) { return i >= c.from - 2 && i < c.to + rate / 500; });
    };
    const qsizetype quiet = rate / 50;
    qsizetype lastLoud = -quiet;
    for (qsizetype i = 0; i < size; ++i) {
        if (std::fabs(samples[size_t(i)]) <= kBeepLevel || nearClick(i))
            continue;
        if (i - lastLoud >= quiet)
            heard.beeps.push_back({i, i + 1});
        heard.beeps.back().to = i + 1;
        lastLoud = i;
    }
    return heard;
}

// The time of the film (seconds) at which a click heard stands, told by its length; `earliest` is
// a time at most a second before the first click the play can sound.
double filmTimeOf(const Sound& click, int rate, double earliest)
{
    const auto told = int(std::lround(double(click.to - click.from) * 1000.0 / rate)) - 1;
    const auto first = int(std::floor(earliest));
    const int second = first + (((told - first) % kSecondsTold) + kSecondsTold) % kSecondsTold;
    return second + kClickInSecond;
}

std::string printed(const std::vector<Sound>& sounds, int rate)
{
    std::string text;
    for (const Sound& s : sounds)
        text += " " + std::to_string(double(s.from) / rate) + "-" + std::to_string(double(s.to) / rate);
    return text;
}

// Where each beep (film times) is due in the capture's samples, as the click nearest to it says, by
// the film's time between them; preroll: where the play starts.
std::vector<double> dueBy(const Heard& heard, const std::vector<double>& beeps, double preroll)
{
    std::vector<double> due;
    for (const double beep : beeps) {
        const auto filmTime = [&](const Sound& click) { return filmTimeOf(click, Booth::kRate, preroll - 1.0); };
        const Sound& click = *std::min_element(heard.clicks.begin(), heard.clicks.end(), [&](auto& a, auto& b) {
            return std::fabs(filmTime(a) - beep) < std::fabs(filmTime(b) - beep);
        });
        due.push_back(double(click.from) - (filmTime(click) - beep) * Booth::kRate);
    }
    return due;
}

// Every beep heard against the one due at the same place, in seconds: how late it began and how
// much shorter than half a second it was. due: where each beep is due, in the capture's samples.
void expectBeepsOnTime(const std::vector<Sound>& beeps, const std::vector<double>& due, int rate,
                       const std::string& property, double within = kFrame)
{
    ASSERT_EQ(beeps.size(), due.size()) << "beeps heard at" << printed(beeps, rate) << " s, due at "
                                        << testing::PrintToString(due) << " samples";
    for (size_t i = 0; i < beeps.size(); ++i) {
        SCOPED_TRACE("beep " + std::to_string(i + 1) + " of" + printed(beeps, rate) + " s");
        const double late = (double(beeps[i].from) - due[i]) / rate;
        const double shorter = kBeepSeconds - double(beeps[i].to - beeps[i].from) / rate;
        testing::Test::RecordProperty(property + "_beep_" + std::to_string(i + 1) + "_ms",
                                      std::to_string(late * 1000.0));
        EXPECT_LT(std::fabs(late), within) << "s late";
        EXPECT_LT(std::fabs(shorter), within) << "s short";
    }
}

// The launched application at 29.97 fps drop-frame across the hour, its Record window open, the
// countdown of all lines on (500 Hz beeps, the first half second of each second of a 3 s pre-roll).
// Beside the lines of the booth, media times: L-2 from 31.45 s to 33.8 s and L-3 from 34 s, whose
// pre-roll starts at 31 s, while L-2's third beep is due at 30.45 s; L-5 at 10 s and L-6 0.79 s
// after it, half a second long each.
class CountdownBeepsOnTheServer : public RecordWindowOnTheServer {
protected:
    Booth::Options options() const override
    {
        Booth::Options options;
        options.adjust = [this](ObjectContext& built, ZNProject* project) {
            const QString movie = timedMovie();
            for (ZNMediaFile* file : built.fetch<ZNMediaFile>())
                file->setOriginalPath(movie);
            ZNFilmedLine* f4 = ZNFilmedLine::filmedLineWithUUID(QStringLiteral("F-4"), &built);
            Booth::addLineLike(built, f4, QStringLiteral("L-2"), Booth::kProjectStart + 31.45, 2.35);
            Booth::addLineLike(built, f4, QStringLiteral("L-3"), Booth::kProjectStart + 34.0, 1.0);
            ZNFilmedLine* f2 = ZNFilmedLine::filmedLineWithUUID(QStringLiteral("F-2"), &built);
            Booth::addLineLike(built, f2, QStringLiteral("L-5"), Booth::kProjectStart + 10.0, 0.5);
            Booth::addLineLike(built, f2, QStringLiteral("L-6"), Booth::kProjectStart + 10.79, 0.5);
            // Lines count down only for a character the overlays show.
            ZNCharacter* speaker = ZNFilmedLine::filmedLineWithUUID(QStringLiteral("F-1"), &built)->character();
            for (ZNFilmedLine* line : built.fetch<ZNFilmedLine>())
                if (!line->character())
                    line->setCharacter(speaker);
            project->setMasterFrameRate(29.97f);
            project->setMasterDropFrames(true);
            project->setTimeCodeOptionWithFramerate(29.97f, true);
            // The movie starts at 00:59:37;00: F-3 at 00:59:58, F-4's pre-roll across the hour.
            const double start = project->masterStartOffsetTime();
            project->setMasterStartOffsetTimecode(QStringLiteral("00:59:37;00"));
            const double shift = project->masterStartOffsetTime() - start;
            for (ZNScene* scene : built.fetch<ZNScene>())
                scene->setStart(scene->start().value_or(0.0) + shift);
            for (ZNFilmedLine* line : built.fetch<ZNFilmedLine>())
                line->setStart(line->start().value_or(0.0) + shift);
            ZNProjectSetting* setting = project->setting();
            if (!setting) {
                setting = built.insert<ZNProjectSetting>();
                project->setSetting(setting);
            }
            setting->setVideoCountdownMode(2);
            setting->setVideoCountdownTime(3.0f);
            setting->setVideoCountdownDuration(float(kBeepSeconds));
            setting->setVideoCountdownFrequency(float(kBeepHertz));
            setting->setVideoCountdownVolume(float(kBeepVolume));
        };
        return options;
    }
    void SetUp() override
    {
        RecordWindowOnTheServer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The picture's window, whose countdown counts.
        booth.transport()->videoWindowManager()->showVideoWindow();
        runUntil([] { return false; }, 1000);
    }

    // Record line(s) of F-4 sounds its three beeps, each on its time.
    void expectRecordSoundsTheBeepsOfF4(const std::string& property)
    {
        booth.select(QStringLiteral("F-4"));
        MicrophoneCapture output(*testMicrophone(), Booth::kRate);
        ASSERT_TRUE(output.ok());
        Booth::Watched recorded;
        ASSERT_TRUE(booth.recordLine(&recorded, QStringLiteral("F-4"))) << "the take was recorded";
        const Heard heard = listen(output.last(1e6), Booth::kRate);
        ASSERT_FALSE(heard.clicks.empty()) << "the film was heard";
        expectBeepsOnTime(heard.beeps, dueBy(heard, {22.0, 23.0, 24.0}, 22.0), Booth::kRate, property);
    }

    // The booth's movie with the clicks that tell their second.
    QString timedMovie() const
    {
        return booth.media.ffmpeg(
            QStringLiteral("timed.mov"),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc=d=40:s=160x90:r=25"), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"),
             QStringLiteral("aevalsrc=exprs='0.8*between(mod(t,1),%1,%1+(1+mod(floor(t),%2))/1000-0.5/%3)':s=%3:d=40")
                 .arg(kClickInSecond)
                 .arg(kSecondsTold)
                 .arg(Booth::kRate),
             QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")});
    }
};

// Recorded with the Record window's Record line(s), a line sounds the beeps the transport plays
// through, each within a frame of its time in the film and half a second long: its own three, and
// those of the next line that fall in its post-roll; never one of a line before it whose beep was
// due before the picture moved.
TEST_F(CountdownBeepsOnTheServer, RecordSoundsTheBeepsThePlayRunsThroughEachOnItsTime)
{
    struct Case {
        const char* uuid;
        double preroll; // media time where the play starts
        std::vector<double> beeps; // media times
        const char* what;
    };
    for (const Case& c :
         {Case{"F-4", 22.0, {22.0, 23.0, 24.0}, "a line whose pre-roll lies in its own scene"},
          Case{
              "F-3", 18.0, {18.0, 19.0, 20.0, 22.0, 23.0}, "a scene's first line; F-4's count begins in its post-roll"},
          Case{"L-3", 31.0, {31.0, 32.0, 33.0}, "a line after one whose third beep was due before its pre-roll"},
          // Its first beep is due where the play starts, where the next line's pre-roll has not
          // begun yet.
          Case{"L-5",
               7.0,
               {7.0, 7.79, 8.79, 9.79},
               "a line whose next line starts 0.79 s after it: its first beep, then the next line's three"}}) {
        SCOPED_TRACE(c.what);
        booth.select(QString::fromLatin1(c.uuid));
        MicrophoneCapture output(*testMicrophone(), Booth::kRate);
        ASSERT_TRUE(output.ok());
        Booth::Watched recorded;
        ASSERT_TRUE(booth.recordLine(&recorded, QString::fromLatin1(c.uuid))) << "the take was recorded";
        ASSERT_TRUE(recorded.played);
        const Heard heard = listen(output.last(1e6), Booth::kRate);
        ASSERT_FALSE(heard.clicks.empty()) << "the film was heard";
        expectBeepsOnTime(heard.beeps, dueBy(heard, c.beeps, c.preroll), Booth::kRate, c.uuid);
    }
}

// Record line(s) pressed while the machine holds the main thread for 0.8 s, past the moment the
// film was to start (half a second after the press), as a loaded machine holds it: the film starts
// a moment later from its first sample, and the line's three beeps sound whole and on their time
// against the film, the first one too (cut by as much as the film was late, it sounded for 87 to
// 372 ms of its 500); the take follows the film: the film's click lands in it within a frame of
// where it was spoken.
TEST_F(CountdownBeepsOnTheServer, RecordOnAHeldMainThreadSoundsTheFirstBeepWholeAndTheTakeFollowsTheFilm)
{
    const QString uuid = QStringLiteral("F-4");
    booth.select(uuid);
    MicrophoneCapture output(*testMicrophone(), Booth::kRate);
    ASSERT_TRUE(output.ok());
    Booth::Watched recorded;
    const std::optional<QString> take = booth.recordLine(&recorded, uuid, 30000, {}, [] { QThread::msleep(800); });
    ASSERT_TRUE(take) << "the take was recorded";
    const Heard heard = listen(output.last(1e6), Booth::kRate);
    ASSERT_FALSE(heard.clicks.empty()) << "the film was heard";
    expectBeepsOnTime(heard.beeps, dueBy(heard, {22.0, 23.0, 24.0}, 22.0), Booth::kRate, "held_main_thread");
    const std::optional<std::vector<float>> sound = wavSamples(*take);
    ASSERT_TRUE(sound);
    const std::optional<qsizetype> click = firstPast(*sound, kClickLevel);
    ASSERT_TRUE(click) << "the take holds the film's click";
    const double offset = double(*click) / Booth::kRate - kClickInSecond;
    RecordProperty("take_offset_ms", std::to_string(offset * 1000.0));
    EXPECT_LT(std::fabs(offset), kFrame) << offset * 1000.0 << " ms from where it was spoken";
}

// The project closed with its picture shown and opened again, its picture not shown: Record line(s)
// in the Record window sounds the line's three beeps all the same, each on its time.
TEST_F(CountdownBeepsOnTheServer, AfterTheProjectIsOpenedAgainRecordSoundsTheBeepsWithoutThePicture)
{
    ASSERT_TRUE(booth.transport()->videoWindowManager()->isVideoWindowVisible());
    booth.menuCommand("closeMenuItem"); // File ▸ Close
    ASSERT_TRUE(runUntil([&] { return !booth.shell(); }, 10000));
    booth.app->documentController()->openDocumentWithContentsOfURL(booth.projectPath, true, {}); // File ▸ Open…
    ASSERT_TRUE(
        runUntil([&] { return booth.shell() && booth.transport() && booth.transport()->playerReady(); }, 30000));
    booth.menuCommand("localRecordingMenuItem");
    ASSERT_TRUE(runUntil([&] { return booth.window() && booth.window()->isVisible(); }, 10000));
    runUntil([] { return false; }, 6000); // the capture's clock settles, as in the first opening
    EXPECT_FALSE(booth.transport()->videoWindowManager()->isVideoWindowVisible());

    expectRecordSoundsTheBeepsOfF4("reopened");
    EXPECT_FALSE(booth.transport()->videoWindowManager()->isVideoWindowVisible()) << "the picture stays as it was";
}

// The picture closed (Window ▸ Show/Hide Video Window) and the OpenGL window chosen to draw it in the
// Video Output Configuration sheet: Record line(s) sounds the line's three beeps all the same, each
// on its time, and shows no window.
TEST_F(CountdownBeepsOnTheServer, WithTheOpenGLWindowChosenAndNotShownRecordSoundsTheBeeps)
{
    // The test's display may have no OpenGL; the choice is what counts.
    ZNVideoOutputDeviceManager::setOpenGLAvailableForTesting(true);
    const auto restore = qScopeGuard([] { ZNVideoOutputDeviceManager::setOpenGLAvailableForTesting(std::nullopt); });
    ZNVideoWindowManaging* pictures = booth.transport()->videoWindowManager();
    booth.menuCommand("showVideoWindowMenuItem");
    ASSERT_TRUE(runUntil([&] { return !pictures->isVideoWindowVisible(); }, 5000));
    booth.menuCommand("videoOutputConfigurationMenuItem");
    QPointer<ZNVideoOutputConfigurationWindowController> sheet;
    ASSERT_TRUE(runUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* found = w->findChild<ZNVideoOutputConfigurationWindowController*>();
                    found && found->isVisible())
                    sheet = found;
            return sheet != nullptr;
        },
        5000));
    QComboBox* drawing = nullptr;
    for (QComboBox* box : sheet->findChildren<QComboBox*>())
        if (box->findText(QStringLiteral("OpenGL")) >= 0)
            drawing = box;
    ASSERT_TRUE(drawing);
    drawing->setCurrentIndex(drawing->findText(QStringLiteral("OpenGL")));
    emit drawing->activated(drawing->currentIndex());
    sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
    ASSERT_TRUE(runUntil([&] { return !sheet || !sheet->isVisible(); }, 5000));
    ASSERT_EQ(pictures->drawingMethod(), 1);

    expectRecordSoundsTheBeepsOfF4("opengl_not_shown");
    EXPECT_FALSE(pictures->isVideoWindowVisible()) << "the picture stays as it was";
}

// A take row's Play starts the picture at the line's pre-roll and the take on the line, the film's
// sound muted: the line's three beeps sound before the take, each within a frame of its time and
// half a second long, the first one too.
TEST_F(CountdownBeepsOnTheServer, ATakesPlaySoundsTheLinesThreeBeepsOnTheirTime)
{
    const QString uuid = QStringLiteral("L-3");
    booth.select(uuid);
    Booth::Watched recorded;
    const std::optional<QString> take = booth.recordLine(&recorded, uuid);
    ASSERT_TRUE(take) << "the take was recorded";
    const std::optional<std::vector<float>> taken = wavSamples(*take);
    ASSERT_TRUE(taken);
    // The take holds the film's clicks as they were heard: its first one tells where it starts.
    const std::optional<qsizetype> clickInTake = firstPast(*taken, kBeepLevel);
    ASSERT_TRUE(clickInTake) << "the take holds the film's sound";

    const std::vector<ZNRecordingFilePtr>& takes = booth.window()->recordingFilesOfSelectedLine();
    const auto row = std::find_if(takes.begin(), takes.end(), [&](const auto& t) { return t->filepath == *take; });
    ASSERT_NE(row, takes.end());
    QPushButton* play = booth.playButton(int(row - takes.begin()));
    ASSERT_TRUE(play);
    MicrophoneCapture output(*testMicrophone(), Booth::kRate);
    ASSERT_TRUE(output.ok());
    const Booth::Watched played = booth.watch([&] { play->click(); }, uuid);
    ASSERT_TRUE(played.played);
    ASSERT_TRUE(played.stopped);
    const Heard heard = listen(output.last(1e6), Booth::kRate);
    // The take plays softer than the film: its clicks are heard as sounds of a few milliseconds,
    // after the beeps.
    std::vector<Sound> sounds = heard.clicks;
    sounds.insert(sounds.end(), heard.beeps.begin(), heard.beeps.end());
    std::sort(sounds.begin(), sounds.end(), [](const Sound& a, const Sound& b) { return a.from < b.from; });
    const auto takesClick = std::find_if(sounds.begin(), sounds.end(),
                                         [](const Sound& sound) { return sound.to - sound.from < Booth::kRate / 50; });
    ASSERT_NE(takesClick, sounds.end()) << "the take was heard after" << printed(sounds, Booth::kRate) << " s";
    const double takeStarts = double(takesClick->from - *clickInTake);
    std::vector<double> due;
    for (const double before : {3.0, 2.0, 1.0})
        due.push_back(takeStarts - before * Booth::kRate);
    expectBeepsOnTime(std::vector<Sound>(sounds.begin(), takesClick), due, Booth::kRate, "take_play");
}

// The application's streams on the test server, as another program lists them.
QStringList playbackStreams()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(10000))
        return {};
    QStringList streams;
    for (const QString& line : QString::fromUtf8(pactl.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        streams << line.section(u'\t', 0, 0);
    return streams;
}

// The beeps sound in the film's own stream, on its clock: from the launch's first play on, play
// after play, the server runs one stream of the application's, the same one, and each beep begins
// and ends on the film's own samples, where the film puts its time, to the sample. (In a stream of
// their own, made afresh for each play, the first beep of a launch was cut by up to a tenth of a
// second and the others wandered by up to 9 ms; placed by the output's reckoning of when a period is
// heard, they wandered by up to half a millisecond.)
TEST_F(CountdownBeepsOnTheServer, TheBeepsSoundInTheFilmsStreamFromTheFirstPlayOn)
{
    ZN_REQUIRE_TOOL("pactl");
    // A play that starts a little late (a loaded machine) drops its first milliseconds, of the film
    // and of the first beep, due where it starts, alike.
    constexpr double kFewMilliseconds = 0.008;
    // A beep as the tone renders it from its first sample on, as the ear above hears it: it rises
    // past the ear's level a few samples in and falls below it a few before its end.
    const Sound ideal = [] {
        std::vector<float> beep(size_t(Booth::kRate), 0.0f);
        for (int i = 0; i < int(kBeepSeconds * Booth::kRate); ++i)
            beep[size_t(i)] =
                float(kBeepVolume / 5 * 0.25 * std::sin(2 * std::numbers::pi * kBeepHertz * i / Booth::kRate));
        const Heard heard = listen(beep, Booth::kRate);
        return heard.beeps.size() == 1 ? heard.beeps.front() : Sound();
    }();
    ASSERT_GT(ideal.to, ideal.from);
    const QString uuid = QStringLiteral("F-4");
    booth.select(uuid);
    const QStringList film = playbackStreams();
    ASSERT_EQ(film.size(), 1) << "the film's stream, before any play";
    std::vector<double> offsets; // how far each beep's rise and fall are from the film's sample
    for (int play = 1; play <= 3; ++play) {
        SCOPED_TRACE("play " + std::to_string(play));
        MicrophoneCapture output(*testMicrophone(), Booth::kRate);
        ASSERT_TRUE(output.ok());
        Booth::Watched recorded;
        QStringList whileBeeping;
        const auto beeping = [&] {
            runUntil([] { return false; }, 700); // the first beep sounds
            whileBeeping = playbackStreams();
        };
        ASSERT_TRUE(booth.recordLine(&recorded, uuid, 30000, beeping)) << "the take was recorded";
        EXPECT_EQ(whileBeeping.join(u' ').toStdString(), film.join(u' ').toStdString())
            << "the application's streams while the beeps sound";
        const Heard heard = listen(output.last(1e6), Booth::kRate);
        ASSERT_FALSE(heard.clicks.empty()) << "the film was heard";
        const std::vector<double> due = dueBy(heard, {22.0, 23.0, 24.0}, 22.0);
        expectBeepsOnTime(heard.beeps, due, Booth::kRate, "play_" + std::to_string(play), kFewMilliseconds);
        if (heard.beeps.size() != due.size())
            continue;
        // In samples, against the film's; the first beep may begin late.
        for (size_t i = 1; i < due.size(); ++i)
            offsets.push_back(std::fabs(double(heard.beeps[i].from) - (due[i] + double(ideal.from))));
        for (size_t i = 0; i < due.size(); ++i)
            offsets.push_back(std::fabs(double(heard.beeps[i].to) - (due[i] + double(ideal.to))));
    }
    // A loaded machine may hold the film's sound back a moment now and then; as a rule the beeps
    // rise and fall on the film's sample.
    ASSERT_FALSE(offsets.empty());
    RecordProperty("samples_off", testing::PrintToString(offsets));
    std::nth_element(offsets.begin(), offsets.begin() + qsizetype(offsets.size() / 2), offsets.end());
    const double median = offsets[offsets.size() / 2];
    RecordProperty("median_samples_off", std::to_string(median));
    EXPECT_LE(median, 1.0) << "samples off the film, in the middle of " << offsets.size() << " edges";
}

} // namespace
} // namespace zn::test
