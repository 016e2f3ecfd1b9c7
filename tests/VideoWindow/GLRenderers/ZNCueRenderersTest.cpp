/*
 * Checks the cue renderers by the geometry, colours, counters and tones they report, not by
 * reading pixels back. A fixture makes a GL context and a settings object; a renderer gets the
 * settings and viewport, is prepared, and then takes lines and a time before each update whose
 * results are inspected. Settings are shared by pointer, so many tests change them in place
 * between updates. The beep tests run whole frames through the scene renderer and replace the
 * audio device with an output that keeps a journal and renders only when pulled.
 */
#include "GLSceneFixture.h"

#include "Common/Tone/ToneTimers.h"
#include "Common/Tone/ZNToneGenerator.h"
#include "Platform/AppPaths.h"
#include "Platform/Audio/AudioMixIn.h"
#include "Platform/Audio/AudioOutput.h"
#include "VideoWindow/GLRenderers/ZNAudioCountdownRenderer.h"
#include "VideoWindow/GLRenderers/ZNCloudUserSource.h"
#include "VideoWindow/GLRenderers/ZNOpenGLCountdownImageRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLDynamicOnScreenComponentRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLLinePreviewRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLStreamerRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLTimecodeRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLVideoWindowSceneRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLWatermarkRenderer.h"

#include "Support/LogCapture.h"
#include "Support/TestUtil.h"

#include <cmath>
#include <functional>

namespace zn {
namespace {

// A context for the renderers that need one, and the lines they are given.
class CueRendering : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        gl = test::GLTestContext::create(QSize(64, 64), &why);
        ASSERT_TRUE(gl) << why.toStdString();
        settings = settingsFixture.make();
    }
    // Returns a borrowed pointer; the fixture's list owns the line until the test ends, so
    // candidate lists may hold it freely. Without an id the line is numbered by the lines made so
    // far. No words are set, only the line's text.
    const ZNOverlayOptimisedLine* line(double start, double end, QColor colour = QColor(0, 0, 255),
                                       const QString& uuid = {}, const QString& name = QStringLiteral("BOB"),
                                       const QString& text = QStringLiteral("Yes."))
    {
        auto l = std::make_shared<ZNOverlayOptimisedLine>();
        l->startTime = start;
        l->endTime = end;
        l->bandColour = colour;
        l->lineUUID = uuid.isEmpty() ? QStringLiteral("line-%1").arg(lines.size()) : uuid;
        l->characterName = name;
        l->lineText = text;
        l->visibleText = ZNStyledText(text);
        lines.push_back(l);
        return l.get();
    }

    // As a base class member this outlives the renderers in derived fixtures and in test bodies,
    // so the context still exists when they are destroyed.
    std::unique_ptr<test::GLTestContext> gl;
    test::SettingsFixture settingsFixture;
    std::shared_ptr<ZNVideoOverlayAppearance> settings;
    std::vector<std::shared_ptr<ZNOverlayOptimisedLine>> lines;
};

// --- streamers

class StreamerRendering : public CueRendering {
protected:
    void SetUp() override
    {
        CueRendering::SetUp();
        settings->streamerWidth = 16;
        settings->streamerHeight = 0.1;
        settings->streamerDuration = 3;
        settings->streamerManualColor = QColor(255, 0, 255);
        streamer.setSettings(settings);
        streamer.setViewportSize(QSizeF(1000, 500));
        streamer.prepare();
    }
    // The bars' left edges at t, the finish bar first.
    std::vector<double> barsAt(double t)
    {
        // Only the first usedRects() entries belong to this frame; the array behind them is longer
        // and may hold entries that are not drawn.
        streamer.setCurrentTime(t);
        streamer.update();
        std::vector<double> xs;
        for (GLuint i = 0; i < streamer.usedRects(); ++i)
            xs.push_back(streamer.rects()[i].frame().left());
        return xs;
    }
    ZNOpenGLStreamerRenderer streamer;
};

TEST_F(StreamerRendering, ABarSweepsToTheFinishLineAndLeavesJustAfterTheLineStarts)
{
    // With a duration of 3 the bar for a start at 10 appears at 7.0 with its centre on the left
    // edge (-8 is half its width of 16) and travels 800 pixels. Halfway, at 8.5, it has gone 400
    // and stands at 392. At 10.03 it is held at the finish, and by 10.06 both bars are gone.
    streamer.setStreamerCandidateLines({line(10, 12)});
    struct Case {
        double t;
        std::vector<double> bars;
    };
    const Case cases[] = {
        {6.9, {}}, {7.0, {792, -8}}, {8.5, {792, 392}}, {10.03, {792, 792}}, {10.06, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const auto bars = barsAt(c.t);
        ASSERT_EQ(bars.size(), c.bars.size());
        for (std::size_t i = 0; i < bars.size(); ++i)
            EXPECT_NEAR(bars[i], c.bars[i], 1e-9);
    }
    // The last case left no bars, so the frame at 8.5 is made again before the rectangles are
    // read. The height of 50 is 0.1 of the 500 pixel viewport.
    barsAt(8.5);
    const QRectF bar = streamer.rects()[1].frame();
    EXPECT_EQ(bar, QRectF(392, 0, 16, 50));
    EXPECT_EQ(streamer.rects()[1].color(), QColor(0, 0, 255));
    EXPECT_EQ(streamer.model()->rectCount(), 2u);
}

TEST_F(StreamerRendering, TheMidiStreamerRunsItsDurationInTheManualColour)
{
    streamer.setStreamerCandidateLines({});
    // The time given is when the bar reaches the finish, not when it sets off: with a duration of
    // 3 it starts at 20 and arrives at 23.
    streamer.setMidiTriggeredStreamerTime(23);
    streamer.setMidiTriggeredStreamerExists(true);
    EXPECT_NEAR(barsAt(20).at(1), -8, 1e-9);
    EXPECT_NEAR(barsAt(23).at(1), 792, 1e-9);
    EXPECT_EQ(streamer.rects()[1].color(), settings->streamerManualColor);
    EXPECT_TRUE(barsAt(23.06).empty());
    // The update that finds the bar past its time also clears the flag, so the trigger counts
    // once.
    EXPECT_FALSE(streamer.midiTriggeredStreamerExists());
}

TEST_F(StreamerRendering, SixtyFourRectanglesAtMostAndTheMidiBarOnlyInAFreeSlot)
{
    ZNOpenGLStreamerRenderer::Lines many;
    for (int i = 0; i < 64; ++i)
        many.push_back(line(10, 11));
    // Due at 11 and looked at from 9, the MIDI bar would be on its way in both rounds; only the
    // lack of a slot keeps it out.
    streamer.setMidiTriggeredStreamerTime(11);
    streamer.setMidiTriggeredStreamerExists(true);
    // One slot goes to the finish bar. With 63 lines the 64 slots are exactly full, which is no
    // error and logs nothing; the 64th line has no slot left and brings the warning.
    for (const std::size_t count : {std::size_t(63), std::size_t(64)}) {
        SCOPED_TRACE(count);
        test::LogCapture log;
        streamer.setStreamerCandidateLines(ZNOpenGLStreamerRenderer::Lines(many.begin(), many.begin() + long(count)));
        EXPECT_EQ(barsAt(9).size(), 64u);
        EXPECT_EQ(streamer.rects()[63].color(), QColor(0, 0, 255)); // a line's bar, not the MIDI one
        EXPECT_EQ(log.contains(QStringLiteral("Too many streamer lines...")), count == 64);
    }
}

TEST_F(StreamerRendering, NoDurationDrawsNoBarsAndWritesOnlyFiniteVertices)
{
    // A zero duration would be a divisor in the bar's progress. The time is set right on the
    // line's start and the MIDI time, where a bar is most likely to be drawn.
    settings->streamerDuration = 0;
    streamer.setStreamerCandidateLines({line(10, 12)});
    streamer.setMidiTriggeredStreamerTime(10);
    streamer.setMidiTriggeredStreamerExists(true);
    EXPECT_TRUE(barsAt(10).empty());
    EXPECT_EQ(streamer.model()->rectCount(), 0u);
    // Goes through the whole array, not just the used part, so an infinite or undefined position
    // is also caught in an entry that is not counted.
    for (const OTColoredRect& r : streamer.rects())
        EXPECT_TRUE(std::isfinite(r.frame().left()));
}

// --- countdown

TEST_F(CueRendering, TheCountdownShowsTheNumberOfTheCurrentThird)
{
    settings->countdownPreroll = 3;
    settings->countdownDuration = 0.25;
    ZNOpenGLCountdownImageRenderer countdown;
    countdown.setSettings(settings);
    countdown.setViewportSize(QSizeF(1920, 1080));
    countdown.prepare();
    struct Case {
        double toStart; // s - t
        int mode;
        std::optional<int> number;
    };
    // A pre-roll of 3 has thirds of one second. With 2.5 to go the first third is running, which
    // is 3 when counting down; with 0.6 to go the last one is running, which is 3 when counting
    // upwards.
    const Case cases[] = {
        {2.5, 1, 3},
        {2.1, 1, std::nullopt}, // 0.1 left of the third: the gap before the next number
        {1.5, 1, 2},
        {0.6, 2, 3}, // counting upwards
        {-0.03, 1, std::nullopt}, // started: passes the filter, shows nothing
        {3.2, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toStart);
        settings->countdownVideoMode = c.mode;
        countdown.setCountdownCandidateLines({line(100 + c.toStart, 102)});
        countdown.setCurrentTime(100);
        countdown.update();
        EXPECT_EQ(countdown.isShowing(), c.number.has_value());
        if (c.number) {
            // The step counts from zero, the number shown from one.
            EXPECT_EQ(int(countdown.countdownImageStep()) + 1, *c.number);
        }
    }
    // The square is half the viewport's height and centred: 1080 / 2 = 540, (1920 - 540) / 2 = 690
    // and (1080 - 540) / 2 = 270. The cells in the texture stop at 512, smaller than the square on
    // screen, and the third one goes to a second row.
    EXPECT_EQ(countdown.rect().frame(), QRectF(690, 270, 540, 540));
    EXPECT_EQ(countdown.numberCells()[0], QRectF(0, 0, 512, 512));
    EXPECT_EQ(countdown.numberCells()[1], QRectF(512, 0, 512, 512));
    EXPECT_EQ(countdown.numberCells()[2], QRectF(0, 512, 512, 512));

    countdown.setViewportSize(QSizeF(400, 300));
    countdown.update();
    // At a height of 300 the cells are 150 wide, and all three fit in one row, so the third starts
    // at 300.
    EXPECT_EQ(countdown.numberCells()[2], QRectF(300, 0, 150, 150));

    // Without a pre-roll there are no thirds to divide the time by, so nothing may show even
    // exactly at the line's start.
    settings->countdownPreroll = 0;
    countdown.setCountdownCandidateLines({line(100, 102)});
    countdown.update();
    EXPECT_FALSE(countdown.isShowing());
    countdown.unloadResources();
}

// A tone output that writes its starts and stops into a journal, and renders when pulled, as heard
// at the host time it is told.
class JournalOutput final : public AudioOutput {
public:
    // Holds the journal by reference, so the journal has to outlive the output.
    explicit JournalOutput(QStringList& journal) : m_journal(journal) { }
    bool start(const AudioStreamFormat&, RenderCallback render, ZNError*) override
    {
        m_journal << QStringLiteral("start");
        m_render = std::move(render);
        return m_running = true;
    }
    void stop() override
    {
        m_journal << QStringLiteral("stop");
        m_running = false;
    }
    bool isRunning() const override { return m_running; }
    std::int64_t renderingHostNanoseconds() const override { return m_heardAt; }
    // Appends the rendered samples to what was heard before. The host time is stored before the
    // callback runs, because the callback can ask for it through renderingHostNanoseconds(). The
    // write position is taken after the resize, which may move the buffer.
    void pull(std::vector<float>& into, qsizetype frames, std::int64_t heardAt)
    {
        m_heardAt = heardAt;
        const size_t from = into.size();
        into.resize(from + size_t(frames));
        m_render(into.data() + from, frames);
    }

private:
    QStringList& m_journal;
    RenderCallback m_render;
    std::int64_t m_heardAt = 0;
    bool m_running = false;
};

class BeepRendering : public CueRendering {
protected:
    // A new snapshot with the beep's values.
    std::shared_ptr<ZNVideoOverlayAppearance> beepSettings(double volume)
    {
        auto s = settingsFixture.make();
        s->countdownBeepEnabled = true;
        s->countdownPreroll = 3;
        s->countdownDuration = 0.5;
        s->countdownBeepFrequency = 1000;
        s->countdownBeepVolume = volume;
        return s;
    }
    void SetUp() override
    {
        CueRendering::SetUp();
        settings = beepSettings(5);
        // Ownership runs from the scene to the beep renderer, to the tone generator, to the
        // output. Both the generator and the output come from factories, so the fixture keeps
        // plain pointers to look inside: `audio` is taken before the move, and `output` stays null
        // until a generator asks for one.
        auto beeps = std::make_unique<ZNAudioCountdownRenderer>([this] {
            return std::make_unique<ZNToneGenerator>(
                [this] {
                    auto made = std::make_unique<JournalOutput>(journal);
                    output = made.get();
                    return made;
                },
                std::make_shared<MainLoopToneTimers>());
        });
        audio = beeps.get();
        scene.setAudioCountdownRenderer(std::move(beeps));
        scene.setSettings(settings);
        scene.setHideDoneLines(false);
        scene.prepare();
        scene.play();
    }
    // The tone is stopped and the events it queued are run before the resources go, while the
    // fixture's members are still alive.
    void TearDown() override
    {
        scene.pause();
        test::drainEvents();
        if (gl)
            scene.unloadResources();
    }
    // Whether a tone sounds after a frame at t.
    bool soundingAt(double t)
    {
        // Runs a complete frame and then the event loop, since the tone's timers work on the main
        // loop; asking before that could miss a start or stop this frame caused.
        scene.setCurrentTime(t);
        scene.update();
        scene.render();
        test::drainEvents();
        return audio->toneGenerator()->isPlaying();
    }
    // Declared before the scene, so it is destroyed after it: the output inside the scene writes
    // here when it is stopped.
    QStringList journal;
    JournalOutput* output = nullptr; // the tone's, once it made one
    ZNOpenGLVideoWindowSceneRenderer scene;
    ZNAudioCountdownRenderer* audio = nullptr;
    test::BandSnapshotBuilder builder;
};

TEST_F(BeepRendering, BeepsInTheFirstPartOfEachThirdAndOverlapsMakeOneTone)
{
    builder.add(test::LineDesc{"a", 0, QColor(0, 0, 255), 10.0, 11.0, {}});
    builder.add(test::LineDesc{"b", 1, QColor(0, 0, 255), 20.0, 21.0, {}});
    // The first beep of this line covers 17.2 to 17.7 and that of the line before 17.0 to 17.5. So
    // 17.45 lies in both, 17.65 only in the later one, and the tone must run through without a
    // second start.
    builder.add(test::LineDesc{"c", 2, QColor(0, 0, 255), 20.2, 21.0, {}});
    scene.setSyncTimingData(builder.build());
    struct Case {
        double t;
        bool sounding;
    };
    const Case cases[] = {{6.9, false}, {7.0, true},  {7.4, true},  {7.6, false},  {8.2, true},   {8.6, false},
                          {9.3, true},  {9.6, false}, {17.1, true}, {17.45, true}, {17.65, true}, {17.75, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(soundingAt(c.t), c.sounding);
    }
    // 7.0 .. 7.5, 8.0 .. 8.5, 9.0 .. 9.5 and one tone over 17.0 .. 17.7.
    EXPECT_EQ(journal.count(QStringLiteral("start")), 4);
}

TEST_F(BeepRendering, PausingOrSwitchingTheBeepOffStopsTheTone)
{
    builder.add(test::LineDesc{"a", 0, QColor(0, 0, 255), 10.0, 11.0, {}});
    scene.setSyncTimingData(builder.build());
    ASSERT_TRUE(soundingAt(7.1));
    scene.pause();
    test::drainEvents();
    EXPECT_FALSE(audio->toneGenerator()->isPlaying());
    scene.play();
    ASSERT_TRUE(soundingAt(8.1));
    // Changed in the object the scene already holds, with no new setSettings() call. The next
    // frame, 8.2, is still inside the beep from 8.0 to 8.5, so the silence comes from the switch
    // and not from the beep's end.
    settings->countdownBeepEnabled = false;
    EXPECT_FALSE(soundingAt(8.2));
}

TEST_F(BeepRendering, ALouderSnapshotReachesTheNextBeepAndAnEqualOneChangesNothing)
{
    builder.add(test::LineDesc{"a", 0, QColor(0, 0, 255), 10.0, 11.0, {}});
    scene.setSyncTimingData(builder.build());
    ASSERT_TRUE(soundingAt(7.1));
    // A volume of 5 gives an amplitude of 0.25, and 10 gives 0.5.
    EXPECT_DOUBLE_EQ(audio->toneGenerator()->amplitude(), 0.25);
    scene.setSettings(beepSettings(10));
    // A frame in the gap between two beeps ends the first tone, so the one at 8.1 is a new start
    // that takes the new volume.
    EXPECT_FALSE(soundingAt(7.6));
    ASSERT_TRUE(soundingAt(8.1));
    EXPECT_DOUBLE_EQ(audio->toneGenerator()->amplitude(), 0.5);
    // A different object with equal values: the renderer has to compare the values, or it would
    // prepare the sound again for nothing.
    audio->setSettings(beepSettings(10));
    EXPECT_FALSE(audio->shouldPrepareBeepSound());
}

// Frames from `first` to `last` on the transport's clock, the output hearing from `heardFrom` on
// (all times of the timeline; the clock wavers by 2 ms every other frame): where each beep heard
// begins and ends.
std::vector<std::pair<double, double>> beepsOnTheClock(ZNOpenGLVideoWindowSceneRenderer& scene,
                                                       ZNAudioCountdownRenderer& audio, JournalOutput*& output,
                                                       double first, double last, double heardFrom,
                                                       const std::function<bool(double)>& soundingAt)
{
    constexpr std::int64_t kSecond = 1'000'000'000;
    // One second ahead of now, so the times the clock gives lie in the future and beeps can be
    // placed before they are due.
    const std::int64_t origin = HostClock::nowNanoseconds() + kSecond; // when `first` is heard
    std::int64_t waver = 0;
    // The clock captures local variables by reference, which is why it is taken out of the scene
    // again before returning.
    scene.setHostClock(
        [&](double t) { return std::optional<std::int64_t>(origin + std::llround((t - first) * 1e9) + waver); });
    constexpr double kFrame = 1001.0 / 30000.0;
    std::vector<float> heard;
    // The generator may not exist before the first frame; the fallback rate then stands in for it.
    const int rate = int(audio.toneGenerator() ? audio.toneGenerator()->sampleRate() : 44100);
    constexpr qsizetype kPeriod = 441;
    const std::int64_t heardFromHost = origin + std::llround((heardFrom - first) * 1e9);
    for (int frame = 0; first + frame * kFrame < last; ++frame) {
        // Even frames get the exact time, odd ones 2 ms more, so two neighbouring frames disagree
        // about when the same beep is heard.
        waver = frame % 2 == 0 ? 0 : 2'000'000;
        // This frame may be the one that creates the output. The pointer is passed by reference
        // for that reason, and the loop below reads it afresh.
        soundingAt(first + frame * kFrame);
        // The output renders what is heard up to the next frame.
        while (output && qsizetype(heard.size()) < std::llround((first - heardFrom + (frame + 1) * kFrame) * rate))
            output->pull(heard, kPeriod, heardFromHost + std::int64_t(heard.size()) * kSecond / rate);
    }
    scene.setHostClock({});
    std::vector<std::pair<double, double>> beeps;
    for (size_t i = 0; i < heard.size(); ++i) {
        // A tone passes through zero, so a single zero sample followed by sound still counts as
        // sounding; it takes two zeros in a row to end a beep. This also puts the beginning on a
        // first sample that is itself zero.
        const bool sounding = heard[i] != 0.0f || (i + 1 < heard.size() && heard[i + 1] != 0.0f);
        // An end of -1 marks a beep that is still open. If the samples run out first it stays -1,
        // which the caller's check of the end then rejects.
        if (sounding && (beeps.empty() || beeps.back().second >= 0.0))
            beeps.push_back({heardFrom + double(i) / rate, -1.0});
        else if (!sounding && !beeps.empty() && beeps.back().second < 0.0)
            beeps.back().second = heardFrom + double(i) / rate;
    }
    return beeps;
}

// On the transport's clock the beeps are placed ahead: each begins on the sample heard at its time
// and lasts its half second, wherever the frames fall and however the clock wavers between them.
// Started and stopped by the frames, a beep began at the first frame past its time. A play that
// starts after a beep's time never sounds it, though its output runs before the picture moves; a
// loop back to before it does.
TEST_F(BeepRendering, OnTheTransportsClockEachBeepBeginsOnTheSampleOfItsTime)
{
    builder.add(test::LineDesc{"a", 0, QColor(0, 0, 255), 10.0, 11.0, {}});
    // The beeps of this line are due at 9.6, 10.6 and 11.6, the first just after the last beep of
    // the other line has ended at 9.5.
    builder.add(test::LineDesc{"b", 1, QColor(0, 0, 255), 12.6, 13.6, {}});
    scene.setSyncTimingData(builder.build());
    const int rate = int(audio->toneGenerator() ? audio->toneGenerator()->sampleRate() : 44100);
    const auto soundingAt = [this](double t) { return this->soundingAt(t); };
    struct Case {
        double first, last, heardFrom; // the frames, and where the output hears from
        std::vector<double> beeps; // where each begins
        bool pausedAfter;
        const char* what;
    };
    // The cases share one scene and depend on their order. The first does not pause, so the second
    // is a jump back within a running play; the second pauses, so the third is a new play. From
    // 6.81 the frames fall at 6.977 and 7.010, so a beep tied to a frame would be 10 ms late.
    const Case cases[] = {
        // a's third beep, due at 9.0 .. 9.5, is before the play.
        {9.6, 12.3, 9.1, {9.6, 10.6, 11.6}, false, "a play from b's pre-roll, the output running half a second before"},
        // Up to just before b's first beep.
        {6.81, 9.55, 6.81, {7.0, 8.0, 9.0}, true, "the same play looped back to before a's pre-roll"},
        {6.81, 9.55, 6.81, {7.0, 8.0, 9.0}, true, "a play from before a's pre-roll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::pair<double, double>> beeps =
            beepsOnTheClock(scene, *audio, output, c.first, c.last, c.heardFrom, soundingAt);
        ASSERT_TRUE(output) << "the tone has an output";
        ASSERT_EQ(beeps.size(), c.beeps.size()) << "beeps heard: " << testing::PrintToString(beeps);
        for (size_t i = 0; i < beeps.size(); ++i) {
            SCOPED_TRACE(i);
            // One and a half samples, about 34 microseconds at 44100, against frames 33 ms apart.
            EXPECT_NEAR(beeps[i].first, c.beeps[i], 1.5 / rate);
            EXPECT_NEAR(beeps[i].second, c.beeps[i] + 0.5, 1.5 / rate);
        }
        if (!c.pausedAfter)
            continue;
        // Pausing and draining the events lets the tone finish stopping before the next play.
        scene.pause();
        test::drainEvents();
        scene.play();
    }
}

// With the film's sound to mix into (the OpenGL window on a transport), the beeps sound in the
// film's own stream, on its clock: the tone makes no stream of its own, and what the film's output
// renders holds each beep from the sample heard at its time. (On a stream of its own the count-in
// was off the film's by up to 13 ms, and the server played two of the application's streams.)
TEST_F(BeepRendering, GivenTheFilmsSoundTheBeepsSoundInItOnItsClock)
{
    builder.add(test::LineDesc{"a", 0, QColor(0, 0, 255), 10.0, 11.0, {}});
    scene.setSyncTimingData(builder.build());
    std::shared_ptr<AudioMixIn> film;
    // Returning true accepts the mix-in. The test keeps it and pulls from it, playing the part of
    // the film's output.
    scene.setFilmSound([&](std::shared_ptr<AudioMixIn> mixIn) {
        film = std::move(mixIn);
        return true;
    });
    constexpr std::int64_t kSecond = 1'000'000'000;
    constexpr double kFirst = 6.81;
    const std::int64_t origin = HostClock::nowNanoseconds() + kSecond; // when kFirst is heard
    scene.setHostClock(
        [&](double t) { return std::optional<std::int64_t>(origin + std::llround((t - kFirst) * 1e9)); });
    const AudioStreamFormat format{48000, 1};
    constexpr double kFrame = 1001.0 / 30000.0;
    std::vector<float> heard;
    for (int frame = 0; kFirst + frame * kFrame < 9.55; ++frame) {
        soundingAt(kFirst + frame * kFrame);
        // Blocks of 480 frames are 10 ms at 48000. They start out as silence, so whatever is not
        // zero after mixing comes from the beeps.
        while (film && qsizetype(heard.size()) < std::llround((frame + 1) * kFrame * format.sampleRate)) {
            const size_t from = heard.size();
            heard.resize(from + 480, 0.0f);
            film->mixInto(heard.data() + from, 480, format, origin + std::int64_t(from) * kSecond / format.sampleRate);
        }
    }
    scene.setHostClock({});
    EXPECT_EQ(journal.count(QStringLiteral("start")), 0) << "the tone made a stream of its own";
    ASSERT_TRUE(film) << "the tone sounds in the film's sound";
    std::vector<double> starts;
    // A start is a sample with sound after two silent ones, so a zero inside the tone is not taken
    // for one. As beeps last 0.5 s and begin 1 s apart, a start within 0.6 s of the last is not
    // counted either.
    for (size_t i = 0; i < heard.size(); ++i)
        if (heard[i] != 0.0f && (i == 0 || heard[i - 1] == 0.0f) && (i < 2 || heard[i - 2] == 0.0f))
            if (starts.empty() || kFirst + double(i) / format.sampleRate > starts.back() + 0.6)
                starts.push_back(kFirst + double(i) / format.sampleRate);
    ASSERT_EQ(starts.size(), 3u) << testing::PrintToString(starts);
    for (size_t i = 0; i < starts.size(); ++i)
        EXPECT_NEAR(starts[i], 7.0 + double(i), 1.5 / format.sampleRate) << i;
}

// --- timecode

TEST_F(CueRendering, TheTimecodeDrawsACharacterPerRectangleUpToSixteen)
{
    settings->timecodeFontRelativeSize = 1;
    settings->timecodeAlpha = 1;
    ZNOpenGLTimecodeRenderer timecode;
    timecode.setSettings(settings);
    timecode.setViewportSize(QSizeF(960, 540));
    timecode.prepare();
    struct Case {
        QString text;
        GLuint rects;
        bool allGlyphs;
    };
    // The third text has 20 characters, of which 16 get a rectangle. The `x` in the last has no
    // glyph: it keeps its place in the row, but its rectangle carries no text item.
    const Case cases[] = {
        {QStringLiteral("01:02:03:04"), 11, true},
        {QStringLiteral("-01:02:03;04"), 12, true},
        {QStringLiteral("01:02:03:04:05:06:07"), 16, true},
        {QStringLiteral("01x02"), 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        timecode.setTimecodeString(c.text);
        timecode.update();
        ASSERT_EQ(timecode.rectCount(), c.rects);
        bool allGlyphs = true;
        double x = timecode.texturedRectsForTimecodeString()[0].frame().left();
        for (GLuint i = 0; i < c.rects; ++i) {
            const NNTextRect& r = timecode.texturedRectsForTimecodeString()[i];
            allGlyphs = allGlyphs && r.textItem();
            EXPECT_NEAR(r.frame().left(), x, 1e-9); // side by side
            x = r.frame().right();
        }
        EXPECT_EQ(allGlyphs, c.allGlyphs);
    }
    const int builds = timecode.rebuildCount();
    // Setting the same object and the same size again must not cost a rebuild.
    timecode.setSettings(settings);
    timecode.setViewportSize(QSizeF(960, 540));
    timecode.update();
    EXPECT_EQ(timecode.rebuildCount(), builds);
    // A new object does cause one rebuild, even though its values are the same.
    auto equal = settingsFixture.make();
    equal->timecodeFontRelativeSize = 1;
    equal->timecodeAlpha = 1;
    timecode.setSettings(equal);
    timecode.update();
    EXPECT_EQ(timecode.rebuildCount(), builds + 1);
    timecode.unloadResources();
}

// --- line preview

class PreviewRendering : public CueRendering {
protected:
    void SetUp() override
    {
        CueRendering::SetUp();
        settings->linePreviewWidth = 0.8;
        settings->linePreviewMinFontSize = 10;
        settings->linePreviewMaxFontSize = 60;
        settings->linePreviewAlpha = 0.8;
        settings->linePreviewIncludingCharacterName = true;
        settings->linePreviewIncludingScriptText = true;
        preview.setSettings(settings);
        preview.setViewportSize(QSizeF(960, 540));
        preview.prepare();
    }
    void TearDown() override
    {
        if (gl)
            preview.unloadResources();
    }
    ZNOpenGLLinePreviewRenderer preview;
};

TEST_F(PreviewRendering, ShowsTheCurrentOrNextLineElseTheLastEndedUnlessHidden)
{
    // The first line runs from 8 to 9 and the second from 11 to 12. At 13 both are over and the
    // later one stays up unless hiding is on. At exactly 12 it still counts as current, so it
    // shows despite the hiding.
    const auto* ended = line(8, 9);
    const auto* coming = line(11, 12);
    struct Case {
        double t;
        bool hideAfterEnd;
        const ZNOverlayOptimisedLine* shown;
    };
    const Case cases[] = {
        {10, false, coming}, {13, false, coming}, {13, true, nullptr}, {8.5, true, ended}, {12, true, coming},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        settings->linePreviewShouldHideAfterLineEnds = c.hideAfterEnd;
        preview.setPreviewingLines({ended, coming});
        preview.setCurrentTime(c.t);
        EXPECT_EQ(preview.filterPreviewingLines(), c.shown);
    }
}

TEST_F(PreviewRendering, TheSameWordsOfAnotherCharacterGetTheirOwnText)
{
    const auto* bob = line(10, 11, QColor(0, 0, 255), {}, QStringLiteral("BOB"), QStringLiteral("Yes."));
    const auto* amy = line(12, 13, QColor(0, 255, 0), {}, QStringLiteral("AMY"), QStringLiteral("Yes."));
    preview.setPreviewingLines({bob, amy});
    preview.setCurrentTime(10.5);
    preview.update();
    // A second update at the same time must reuse the texture.
    preview.update();
    EXPECT_EQ(preview.textureBuilds(), 1);
    // The text is the same but the speaker is not, so a cache keyed on the line's words alone
    // would leave the first name on screen.
    preview.setCurrentTime(12.5);
    preview.update();
    EXPECT_EQ(preview.textureBuilds(), 2);
    preview.setViewportSize(QSizeF(800, 540));
    preview.update();
    EXPECT_EQ(preview.textureBuilds(), 3);
    // Compared through rgb(), which leaves out the alpha, since the background is drawn partly
    // transparent.
    EXPECT_EQ(preview.backgroundRect().color().rgb(), QColor(0, 255, 0).rgb());
}

TEST_F(PreviewRendering, AnAreaLargerThanTheTextureIsLaidOutSmallerAndATallTextStaysInIt)
{
    test::LogCapture log;
    // Area 3020 x 520: layout 3000 x 500, scaled by 2048 / 3000.
    preview.preparePreviewingLinesForUpdate(*line(10, 11), QSizeF(3020, 520));
    // 100 * 2048 / 3000 is 68.266, so the logged value shows that the scale was applied.
    EXPECT_TRUE(log.contains(QStringLiteral("(68.26")));

    // A viewport taller than the texture with a long text: at most 2048 rows go up.
    settings->linePreviewMinFontSize = 200;
    // With the minimum equal to the maximum the font cannot shrink to make the text fit, which
    // forces it past the texture's height.
    settings->linePreviewMaxFontSize = 200;
    preview.setViewportSize(QSizeF(1000, 6000));
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("A rather long line of words. ");
    preview.setPreviewingLines({line(10, 11, QColor(0, 0, 255), {}, QStringLiteral("BOB"), text)});
    preview.setCurrentTime(10.5);
    // The counter adds up over all uploads, so only the difference belongs to the update below.
    const qint64 before = preview.uploadedRows();
    preview.update();
    EXPECT_LE(preview.uploadedRows() - before, 2048);
}

// --- watermarks

class CloudUser final : public ZNCloudUserSource {
public:
    // Logged in means having a name, so setting `name` is all a test does to log in.
    bool loggedIn() const override { return !name.isEmpty(); }
    QString user() const override { return name; }
    QString name;
};

TEST_F(CueRendering, WatermarksFollowTheViewportHeightAndRebuildOnlyForText)
{
    settings->watermarkText = QStringLiteral("Watermark Example");
    settings->watermarkSize = 0.1;
    settings->watermarkLatitude = 0.5;
    settings->watermarkAltitude = 0.5;
    settings->watermarkAlpha = 0.25;
    settings->shouldUpdateWatermark = true;
    ZNOpenGLWatermarkRenderer watermark;
    watermark.setSettings(settings);
    watermark.setViewportSize(QSizeF(1920, 1080));
    watermark.prepare();
    watermark.update();
    // The font size follows the height: 0.1 * 1080 = 108. Latitude and altitude place the centre
    // as fractions of the width and height.
    EXPECT_DOUBLE_EQ(watermark.builtFontSize(), 108.0);
    EXPECT_NEAR(watermark.textRect().frame().center().x(), 960, 0.5);
    EXPECT_NEAR(watermark.textRect().frame().center().y(), 540, 0.5);
    // The setting works as transparency: 0.25 leaves an opacity of 0.75.
    EXPECT_NEAR(watermark.textRect().color().alphaF(), 0.75, 0.01);
    settings->watermarkLatitude = 0.25;
    settings->watermarkAlpha = 0.5;
    watermark.update();
    // Place and opacity changed, but not the text, so only the rectangle moves and the first
    // texture is kept.
    EXPECT_EQ(watermark.textureBuilds(), 1);
    EXPECT_NEAR(watermark.textRect().frame().center().x(), 480, 0.5);
    watermark.unloadResources();

    auto cloud = std::make_shared<CloudUser>();
    ZNOpenGLCloudWatermarkRenderer name(cloud);
    name.setSettings(settings);
    name.setViewportSize(QSizeF(1920, 1080));
    name.prepare();
    name.update();
    // Nobody is logged in yet, so there is no text to build.
    EXPECT_EQ(name.textureBuilds(), 0);
    cloud->name = QStringLiteral("amy");
    name.update();
    // Four fifths of the 108 the other watermark uses. It sits at a quarter of the height, and its
    // opacity of 0.125 is a quarter of the 0.5 left by the setting.
    EXPECT_NEAR(name.builtFontSize(), 86.4, 1e-9);
    EXPECT_NEAR(name.textRect().frame().center().y(), 270, 0.5);
    EXPECT_NEAR(name.textRect().color().alphaF(), 0.125, 0.01);
    name.setViewportSize(QSizeF(960, 540));
    name.update();
    // Half the viewport keeps the texture; only the changed name below makes a new one.
    EXPECT_EQ(name.textureBuilds(), 1);
    cloud->name = QStringLiteral("bob");
    name.update();
    EXPECT_EQ(name.textureBuilds(), 2);
    name.unloadResources();
}

// --- ruler and waveform strips

TEST(RulerFeet, FeetOfSixteenFramesAcrossTheRange)
{
    // Four seconds over 960 pixels are 240 a second. A foot of 16 frames takes 2/3 s at 24 frames
    // a second, hence 160 pixels; 10 s is foot 15 and 14 s is foot 21. Foot 15 falls right on the
    // start, so the first tick is at 0.
    const auto feet = ZNOpenGLDynamicOnScreenComponentRenderer::feetBetween(10, 14, 960);
    EXPECT_EQ(feet.first, 15);
    EXPECT_EQ(feet.last, 21);
    EXPECT_DOUBLE_EQ(feet.pixelsPerFoot, 160);
    EXPECT_DOUBLE_EQ(feet.firstTickX, 0);
    // An empty range has no length to divide by and gives zero.
    const auto empty = ZNOpenGLDynamicOnScreenComponentRenderer::feetBetween(10, 10, 960);
    EXPECT_EQ(empty.pixelsPerFoot, 0);
}

class StripRendering : public CueRendering {
protected:
    void SetUp() override
    {
        CueRendering::SetUp();
        settings->dynamicComponenetsShown = true;
        settings->rulerHeight = 0.05;
        settings->rulerAltitude = 0.1;
        settings->rulerAlpha = 1;
        settings->waveformHeight = 0.1;
        settings->waveformAltitude = 0.2;
        settings->waveformAlpha = 0.5;
        scene.setSettings(settings);
        scene.setHideDoneLines(false);
        scene.setStartTime(10);
        scene.setEndTime(14);
        scene.prepare();
    }
    void TearDown() override
    {
        if (gl)
            scene.unloadResources();
    }
    ZNOpenGLDynamicOnScreenComponentRenderer& strips() { return *scene.dynamicComponenetRenderer(); }
    void frameAt(QSizeF viewport)
    {
        scene.setViewportSize(viewport);
        scene.update();
    }
    ZNOpenGLVideoWindowSceneRenderer scene;
};

TEST_F(StripRendering, StripsTakeTheirSlotsInOrderAndStretchOverWideViewports)
{
    struct Case {
        bool ruler, waveform;
        QSizeF viewport;
        std::vector<QRectF> texture; // per strip, from where the range starts in the ring
        std::vector<QRectF> frames; // per strip, then the trigger mark with the waveform
    };
    settings->triggerPosition = 0.25;
    settings->triggerWidth = 4;
    settings->triggerColor = QColor(255, 0, 0);
    // At 960 by 540 the ruler is 0.05 * 540 = 27 high and the waveform 54; in the texture one row
    // is left between them, so the second begins at 28. The trigger mark starts at 0.25 * 960 - 4
    // / 2 = 238. A width of 4088 is drawn at half size, 2044 columns and 13.5 rows, and stretched.
    const Case cases[] = {
        {true,
         true,
         {960, 540},
         {{0, 0, 960, 27}, {0, 28, 960, 54}},
         {{0, 54, 960, 27}, {0, 108, 960, 54}, {238, 108, 4, 54}}},
        {false, true, {960, 540}, {{0, 0, 960, 54}}, {{0, 108, 960, 54}, {238, 108, 4, 54}}},
        {true, false, {4088, 540}, {{0, 0, 2044, 13.5}}, {{0, 54, 4088, 27}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewport.width());
        settings->rulerShown = c.ruler;
        settings->waveformShown = c.waveform;
        // The settings were changed in place, so the scene has to be told.
        scene.overlaySettingsDidChange();
        frameAt(c.viewport);
        ASSERT_EQ(strips().stripCount(), c.frames.size());
        // The texture is used as a ring of 2048 columns, and where the range starts in it depends
        // on the time. The expected rectangles are therefore shifted by that start; their right
        // edge may lie beyond 2048.
        const double ringX = strips().rects()[0].texCoords().x();
        EXPECT_GE(ringX, 0.0);
        EXPECT_LT(ringX, 2048.0);
        for (std::size_t k = 0; k < c.texture.size(); ++k)
            EXPECT_EQ(strips().rects()[k].texCoords(), c.texture[k].translated(ringX, 0)) << k;
        for (std::size_t k = 0; k < c.frames.size(); ++k)
            EXPECT_EQ(strips().rects()[k].frame(), c.frames[k]) << k;
    }
    settings->dynamicComponenetsShown = false;
    frameAt(QSizeF(960, 540));
    scene.render();
    // The 1 is left from the last case, which showed the ruler alone.
    EXPECT_EQ(strips().stripCount(), 1u); // not updated while hidden
}

TEST_F(StripRendering, AFrameDrawsOnlyTheColumnsThatScrolledIntoView)
{
    settings->rulerShown = true;
    settings->waveformShown = true;
    frameAt(QSizeF(960, 540));
    EXPECT_GE(strips().lastDrawnColumns(), 960);
    const QRectF before = strips().rects()[0].texCoords();
    // 0.1 s later at 240 pixels a second: 24 columns scroll in, the strips move 24 along.
    scene.setStartTime(10.1);
    scene.setEndTime(14.1);
    scene.update();
    // Two columns more than the 24 allow for rounding at the edges.
    EXPECT_LE(strips().lastDrawnColumns(), 26);
    EXPECT_GT(strips().lastDrawnColumns(), 0);
    // Adding 2048 before the remainder keeps a step across the ring's end positive: from 2040 to
    // 16 is -2024 + 2048 = 24.
    EXPECT_NEAR(std::fmod(strips().rects()[0].texCoords().x() - before.x() + 2048.0, 2048.0), 24.0, 1e-6);
    scene.update();
    EXPECT_EQ(strips().lastDrawnColumns(), 0) << "nothing moved";
    // A jump draws the whole range again.
    scene.setStartTime(500);
    scene.setEndTime(504);
    scene.update();
    EXPECT_GE(strips().lastDrawnColumns(), 960);
}

TEST_F(StripRendering, ATallViewportIsCutWithinTheBitmap)
{
    settings->rulerShown = true;
    settings->waveformShown = true;
    // Half of 3000 is 1500 rows per strip, so the two together exceed the 2048 rows of the bitmap.
    // The lower bound checks that the strips are cut to what fits and not dropped.
    settings->rulerHeight = 0.5;
    settings->waveformHeight = 0.5;
    frameAt(QSizeF(800, 3000));
    EXPECT_GT(strips().usedRows(), 2000);
    EXPECT_LE(strips().usedRows(), 2048);
}

} // namespace
} // namespace zn
