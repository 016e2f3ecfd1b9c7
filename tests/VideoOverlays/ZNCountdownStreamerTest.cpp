/*
 * Checks when the countdown and streamer elements show, where they draw and when the countdown
 * beeps. Plain tests cover the timing and geometry functions by themselves, while the fixtures run
 * the elements inside a controller. A fixture registers the element's maker and sets the project
 * up, then the test adds lines, calls make() and seeks to times whose result it reads from the
 * layers. The countdown's sound is observed through a journal of output starts and stops, or by
 * rendering the audio handed to the transport.
 */
#include "BandTestSupport.h"

#include "Common/Tone/ToneTimers.h"
#include "Common/Tone/ZNToneGenerator.h"
#include "Platform/AppPaths.h"
#include "Platform/Audio/AudioMixIn.h"
#include "Platform/Audio/AudioOutput.h"
#include "VideoOverlays/Countdown/ZNVideoCountdownController.h"
#include "VideoOverlays/Streamer/ZNVideoStreamerController.h"

#include <QComboBox>

namespace zn::test {
namespace {

// ------------------------------------------------------------------------------- countdown

TEST(CountdownPhases, ThreeStepsOfThePrerollInSingleAndDoublePrecision)
{
    struct Case {
        double offset; // from the line's start
        bool visible;
        int step;
    };
    // A 3 s pre-roll has three steps of 1 s, each visible for its first 0.5 s. The beginning of a
    // step counts as visible and the end of the visible part doesn't: -2.0 opens step 2 and shows,
    // while -2.5 is exactly 0.5 s into step 1 and is hidden.
    const Case cases[] = {
        {-3.0, true, 1}, // the start of the pre-roll (the line is not yet a candidate there)
        {-2.9, true, 1},   {-2.51, true, 1}, {-2.5, false, 1}, {-2.1, false, 1}, {-2.0, true, 2},
        {-1.8, true, 2},   {-1.5, false, 2}, {-1.0, true, 3},  {-0.6, true, 3},  {-0.5, false, 3},
        {-0.01, false, 3}, {0.0, false, 0},  {0.3, false, 0},
    };
    // The second start is ten hours in, where neighbouring floats lie about 0.004 s apart. That is
    // still finer than the 0.01 s between the cases -2.51 and -2.5, so the results have to match
    // those at 10 s.
    for (double start : {10.0, 36000.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(QStringLiteral("S %1, t S%2").arg(start).arg(c.offset).toStdString());
            const Countdown::Phase p = Countdown::phaseAt(start + c.offset, start, 3.0f, 0.5f);
            EXPECT_EQ(p.visible, c.visible);
            // A step of 0 in the table means that the step isn't checked, as nothing is counted
            // once the line has started.
            if (c.step) {
                EXPECT_EQ(p.step, c.step);
            }
        }
    }
    // The second argument is the number option: 1 counts down, so step 1 shows 3, and 2 counts up,
    // so step 1 shows 1.
    EXPECT_EQ(Countdown::displayedNumber(1, 1), 3);
    EXPECT_EQ(Countdown::displayedNumber(3, 1), 1);
    EXPECT_EQ(Countdown::displayedNumber(1, 2), 1);
    // A step as long as the visible part: shown all through.
    EXPECT_TRUE(Countdown::phaseAt(9.99, 10, 3.0f, 1.0f).visible);
    // A pre-roll of no length has no steps to show, even though the step's visible part is a full
    // second.
    EXPECT_FALSE(Countdown::phaseAt(9, 10, 0.0f, 1.0f).visible);
}

// An output that writes its starts and stops into a journal.
class RecordingOutput final : public AudioOutput {
public:
    explicit RecordingOutput(QStringList& journal) : m_journal(journal) { }
    // Reports success without ever calling the render callback, so no samples are produced and the
    // journal alone tells what the tone did.
    bool start(const AudioStreamFormat&, RenderCallback, ZNError*) override
    {
        m_journal << QStringLiteral("start");
        m_running = true;
        return true;
    }
    void stop() override
    {
        m_journal << QStringLiteral("stop");
        m_running = false;
    }
    bool isRunning() const override { return m_running; }

private:
    QStringList& m_journal;
    bool m_running = false;
};

class CountdownElement : public BandProject {
protected:
    CountdownElement()
    {
        // Two factories are nested: the controller gets one for its tone generator, and the
        // generator gets one for its output. That puts the recording output beneath the real
        // generator, so its own start and stop logic is tested.
        ZNVideoOverlayElements::registerMaker(ZNOverlayElementKind::Countdown, [this] {
            return std::make_unique<ZNVideoCountdownController>([this] {
                return std::make_unique<ZNToneGenerator>([this] { return std::make_unique<RecordingOutput>(journal); },
                                                         std::make_shared<MainLoopToneTimers>());
            });
        });
        p.setting->setVideoShowScrollLines(false);
        // Mode 2 counts for all lines. With option 1, a pre-roll of 3 s and 0.5 s of visibility, a
        // line at 10 shows "3" from 7 s, "2" from 8 s and "1" from 9 s, for half a second each.
        p.setting->setVideoCountdownMode(2);
        p.setting->setVideoCountdownOption(1);
        p.setting->setVideoCountdownTime(3);
        p.setting->setVideoCountdownDuration(0.5);
        p.setting->setVideoCountdownFrequency(500);
        p.setting->setVideoCountdownVolume(6);
        scene = p.scene(0);
        bob = character(QStringLiteral("BOB"));
    }
    // The tone's output writes into the journal up to the element's end.
    ~CountdownElement() override { controller.reset(); }
    // Gives null when the controller has no countdown element of this type, so tests assert it
    // before relying on it.
    ZNVideoCountdownController* countdown() const
    {
        return dynamic_cast<ZNVideoCountdownController*>(controller->element(ZNOverlayElementKind::Countdown));
    }
    // The number shown, or "" when the disc is hidden.
    QString shown(double t)
    {
        // Seeks first, so calling this also moves the controller and, while playing, starts or
        // stops the beep. The opacity decides because a hidden disc may still hold the text of an
        // earlier step.
        controller->seekToTime(t);
        const auto& layer = countdown()->countdownLayer();
        return layer->opacity() > 0 ? layer->text() : QString();
    }

    // Being a member of this class, it would be destroyed before the inherited controller. The
    // destructor therefore drops the controller first, while the output can still write its last
    // stop.
    QStringList journal;
    ZNScene* scene = nullptr;
    ZNCharacter* bob = nullptr;
};

TEST_F(CountdownElement, CountsThreeTwoOneAndBeepsWhilePlaying)
{
    line(scene, bob, 10, 1, QStringLiteral("go"));
    make();
    ASSERT_TRUE(countdown());
    transport.clockFake.playing = true;
    struct Case {
        double t;
        const char* number;
        bool beeping;
    };
    // 7.0 is blank because the line isn't a candidate at the exact start of its pre-roll. 8.0 and
    // 8.4 fall in the same step, which checks that a tone already running is left alone.
    for (const Case& c : {Case{7.0, "", false}, Case{7.2, "3", true}, Case{7.6, "", false}, Case{8.0, "2", true},
                          Case{8.4, "2", true}, Case{8.7, "", false}, Case{9.1, "1", true}, Case{9.6, "", false},
                          Case{10.0, "", false}, Case{10.5, "", false}}) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(shown(c.t), QString::fromLatin1(c.number));
        EXPECT_EQ(countdown()->toneGenerator()->isPlaying(), c.beeping);
    }
    // One start and one stop per step, never a second start of a running tone.
    EXPECT_EQ(journal, (QStringList{"start", "stop", "start", "stop", "start", "stop"}));

    // Seeks back into the first beep, so that the generator is sounding with the configured values
    // when they are read. The volume of 6 becomes an amplitude of 6 / 5 * 0.25 = 0.3.
    shown(7.2);
    EXPECT_DOUBLE_EQ(countdown()->toneGenerator()->frequency(), 500);
    EXPECT_DOUBLE_EQ(countdown()->toneGenerator()->amplitude(), 6.0 / 5 * 0.25);
    // The disc is half the shorter side, in the middle.
    EXPECT_EQ(countdown()->countdownRect(), QRectF(350, 150, 300, 300));
}

TEST_F(CountdownElement, NumberDisplaysAndAPausedSeek)
{
    line(scene, bob, 10, 1, QStringLiteral("go"));
    make();
    // Changed after the element exists, so the next seek has to pick up the new option. Option 2
    // counts up: 7.2 lies in step 1 and 9.2 in step 3.
    p.setting->setVideoCountdownOption(2);
    EXPECT_EQ(shown(7.2), QStringLiteral("1"));
    EXPECT_EQ(shown(9.2), QStringLiteral("3"));
    p.setting->setVideoCountdownOption(0);
    transport.clockFake.playing = true;
    EXPECT_EQ(shown(8.2), QString());
    EXPECT_TRUE(countdown()->toneGenerator()->isPlaying()) << "the beep sounds without numbers";
    // The transport still reports playing here, so the silence comes from the pause call itself.
    countdown()->pause();
    EXPECT_FALSE(countdown()->toneGenerator()->isPlaying());

    // The same position as before, now paused: the number is shown on a seek but the beep stays
    // silent.
    transport.clockFake.playing = false;
    p.setting->setVideoCountdownOption(1);
    EXPECT_EQ(shown(8.2), QStringLiteral("2"));
    EXPECT_FALSE(countdown()->toneGenerator()->isPlaying());
}

TEST_F(CountdownElement, TheLatestUpcomingLineWinsAndHiddenOrDoneLinesAreSkipped)
{
    line(scene, bob, 10, 1, QStringLiteral("first"));
    line(scene, bob, 11, 1, QStringLiteral("second"));
    ZNCharacter* ghost = character(QStringLiteral("GHOST"));
    ghost->setShow(false);
    line(scene, ghost, 11.5, 1, QStringLiteral("hidden"));
    make();
    // 8.2 is 1.8 s before the first line, which would show "2", and 2.8 s before the second, which
    // shows "3". The number thus tells which line was chosen.
    EXPECT_EQ(shown(8.2), QStringLiteral("3"));
    EXPECT_EQ(countdown()->spokenLine()->startTime(), 11.0);

    // Both changes are needed: the line is marked done, and done lines are set not to show. The
    // choice then falls back to the line at 10.
    countdown()->spokenLine()->setDone(true);
    p.setting->setVideoShowDoneLines(false);
    EXPECT_EQ(shown(8.2), QStringLiteral("2"));
    EXPECT_EQ(countdown()->spokenLine()->startTime(), 10.0);

    // A running line with nothing upcoming is chosen, and nothing is shown.
    EXPECT_EQ(shown(10.5), QString());
    ASSERT_TRUE(countdown()->spokenLine());
    EXPECT_EQ(countdown()->spokenLine()->startTime(), 10.0);
}

// A play that starts where its line's pre-roll begins (a take, which waits there for its start), the
// next line 0.79 s later, the film telling when each time is heard: from the first tick, the first
// beep sounds whole in the film's sound, and once the next line's pre-roll begins its beeps take over.
TEST_F(CountdownElement, BeepsPlacedFromThePlaysFirstTickAndTheNextLineTakesOver)
{
    // The pre-rolls overlap: the first line's beeps are due at 7, 8 and 9 s, the next line's at
    // 7.79, 8.79 and 9.79 s.
    line(scene, bob, 10, 0.5, QStringLiteral("first"));
    line(scene, bob, 10.79, 0.5, QStringLiteral("close behind"));
    make();
    constexpr int kRate = 48000;
    // Heard well after now, so that nothing has begun to sound.
    transport.hostTimeOfZero = HostClock::nowNanoseconds() + 10'000'000'000 - 7'000'000'000;
    // Time 0 was placed 3 s from now, so film time 7 s is heard 10 s from now and the whole
    // stretch still lies ahead.
    transport.clockFake.playing = true;
    // The single tick of this test. Whatever is heard later has to be placed from here, since no
    // further seek follows.
    shown(7.0);
    ASSERT_TRUE(transport.mixedIn) << "the beeps are in the film's sound";
    // One channel of 3.5 * 48000 = 168000 samples, all zero, so whatever differs from zero
    // afterwards was added by the beeps.
    std::vector<float> heard(size_t(3.5 * kRate)); // from 7 s
    transport.mixedIn->mixInto(heard.data(), qsizetype(heard.size()), {kRate, 1}, *transport.hostTimeOfTime(7.0));
    // The peak within a stretch of the film's time, a millisecond in from either end.
    const auto peak = [&](double from, double to) {
        const auto first = size_t(std::lround((from - 7.0 + 0.001) * kRate));
        // For the last case, ending at 10.5 s, this is 3.499 * 48000 = 167952, inside the buffer.
        // The margin also keeps a beep's edge from counting towards the silent stretch beside it.
        const auto last = size_t(std::lround((to - 7.0 - 0.001) * kRate));
        float most = 0;
        for (size_t i = first; i < last; ++i)
            most = std::max(most, std::fabs(heard[i]));
        return most;
    };
    struct Case {
        double from, to;
        bool beep;
        const char* what;
    };
    // The first line's second beep would last from 8.0 to 8.5 s. Silence from 8.29 s shows that it
    // was dropped once the next line took over at 7.79 s, and not mixed in beneath the other beep.
    for (const Case& c : {Case{7.0, 7.5, true, "the first line's first beep, whole"}, Case{7.5, 7.79, false, ""},
                          Case{7.79, 8.29, true, "the next line's first"},
                          Case{8.29, 8.79, false, "the first line's second beep gave way"},
                          Case{8.79, 9.29, true, "the next line's second"}, Case{9.29, 9.79, false, ""},
                          Case{9.79, 10.29, true, "the next line's third"}, Case{10.29, 10.5, false, ""}}) {
        SCOPED_TRACE(
            QStringLiteral("%1 to %2 s: %3").arg(c.from).arg(c.to).arg(QString::fromLatin1(c.what)).toStdString());
        // The fixture's volume gives an amplitude of 0.3, so a sounding stretch has to peak above
        // 0.25. A silent one has to be exactly zero, as nothing may be mixed there.
        if (c.beep)
            EXPECT_GT(peak(c.from, c.to), 0.25f);
        else
            EXPECT_EQ(peak(c.from, c.to), 0.0f);
    }
}

TEST_F(CountdownElement, CurrentLineModeCountsOnlyTheFirstSelectedLine)
{
    ZNSpokenLine* first = line(scene, bob, 10, 1, QStringLiteral("first"));
    line(scene, bob, 11, 1, QStringLiteral("second"));
    p.setting->setVideoCountdownMode(1);
    make();
    EXPECT_EQ(shown(8.2), QString()) << "nothing selected";
    // At 8.2 the selected line at 10 gives "2", while the unselected one at 11 would give "3", so
    // the number shows that the selection decides.
    countdown()->selectFilmLines({first->filmedLine()});
    EXPECT_EQ(shown(8.2), QStringLiteral("2"));
}

TEST_F(CountdownElement, AFrequencyChangeMidBeepRestartsAtTheNewPitch)
{
    line(scene, bob, 10, 1, QStringLiteral("go"));
    make();
    transport.clockFake.playing = true;
    shown(7.2);
    ASSERT_TRUE(countdown()->toneGenerator()->isPlaying());
    journal.clear();
    // No seek follows, so the setting's change alone has to restart the running tone. The journal
    // was cleared after the first start and holds just this restart, with the stop before the
    // start.
    p.setting->setVideoCountdownFrequency(880);
    EXPECT_EQ(journal, (QStringList{"stop", "start"}));
    EXPECT_TRUE(countdown()->toneGenerator()->isPlaying());
    EXPECT_DOUBLE_EQ(countdown()->toneGenerator()->frequency(), 880);
}

TEST_F(CountdownElement, TheFontIsFittedOncePerSize)
{
    line(scene, bob, 10, 1, QStringLiteral("go"));
    make();
    shown(7.2);
    shown(8.2);
    shown(9.2);
    const auto& layer = countdown()->countdownLayer();
    // Brings any outstanding layout up to date before the count is read. Three different numbers
    // were shown in a disc of one size, and they have to share a single fit.
    layer->layoutIfNeeded();
    EXPECT_EQ(layer->fontFitCount(), 1);
    EXPECT_GT(layer->textLayer()->fontSize(), 100);
    EXPECT_EQ(ZNVideoOverlayCountDownSettingController::lineModeOptions(),
              (QStringList{"Off", "Current line", "All lines"}));
    ZNVideoOverlayCountDownSettingController popover(p.setting);
    // The fixture's mode is 2, so choosing index 1 is a real change. The index in the box is the
    // value stored in the setting.
    popover.lineModeBox()->setCurrentIndex(1);
    EXPECT_EQ(p.setting->videoCountdownMode(), 1);
}

// ------------------------------------------------------------------------------- streamers

TEST(StreamerGeometry, PlainAndCrossingBars)
{
    // The finish line is at 800, four fifths of the width, and the bar's left edge travels 800 -
    // 16 = 784, so halfway it is at 392. In the other direction the finish bar is mirrored to 1000
    // - 800 - 16 = 184.
    EXPECT_DOUBLE_EQ(Streamer::barX(0.5, 1000, 16, true, false), 392);
    EXPECT_DOUBLE_EQ(Streamer::barX(1.0, 1000, 16, true, false), 800 - 16); // touches the finish line
    EXPECT_DOUBLE_EQ(Streamer::finishBarX(1000, 16, true), 800);
    EXPECT_DOUBLE_EQ(Streamer::finishBarX(1000, 16, false), 184);
    EXPECT_DOUBLE_EQ(Streamer::barX(0.5, 1000, 16, false, false), 600);
    // Crossing bars are placed by their centre: the middle, 500, plus or minus 200, less half the
    // bar's width, 8.
    EXPECT_DOUBLE_EQ(Streamer::barX(0.5, 1000, 16, true, true), 500 + 200 - 8);
    EXPECT_DOUBLE_EQ(Streamer::barX(-0.5, 1000, 16, false, true), 500 - 200 - 8);
}

// Runs the streamer through its own registered maker, for all lines, with a sweep of 3 s, a bar 16
// wide and a green character. A line at 10 is thus swept between 7 and 10 s.
class StreamerElement : public BandProject {
protected:
    StreamerElement()
    {
        ZNVideoStreamerController::registerMaker();
        p.setting->setVideoShowScrollLines(false);
        p.setting->setVideoStreamerLineMode(2);
        p.setting->setVideoStreamerDuration(3);
        p.setting->setVideoStreamerWidth(16);
        p.setting->setVideoStreamerSize(1);
        p.setting->setVideoStreamerAltitude(0);
        scene = p.scene(0);
        bob = character(QStringLiteral("BOB"), QStringLiteral("#00ff00"));
    }
    ZNVideoStreamerController* streamer() const
    {
        return dynamic_cast<ZNVideoStreamerController*>(controller->element(ZNOverlayElementKind::Streamer));
    }
    // Left edges in the layer's own order, so a test that expects several bars sorts them first.
    // The streamer element has to exist.
    std::vector<double> barXs() const
    {
        std::vector<double> xs;
        for (const auto& bar : streamer()->streamerLayer()->visibleBars())
            xs.push_back(bar->frame().x());
        return xs;
    }

    ZNScene* scene = nullptr;
    ZNCharacter* bob = nullptr;
};

TEST_F(StreamerElement, ABarSweepsToTheFinishLineAsTheLineStarts)
{
    line(scene, bob, 10, 1, QStringLiteral("go"));
    make();
    ASSERT_TRUE(streamer());
    // Both ends of the sweep are hidden: 7.0 is its very start and at 10.0 the line has begun. 8.5
    // is halfway, which gives the 392 of the geometry test.
    controller->seekToTime(7.0);
    EXPECT_TRUE(streamer()->streamerLayer()->isHidden());
    controller->seekToTime(8.5);
    EXPECT_FALSE(streamer()->streamerLayer()->isHidden());
    EXPECT_EQ(barXs(), std::vector<double>{392});
    EXPECT_EQ(streamer()->streamerLayer()->visibleBars().front()->backgroundColor(), QColor(0, 255, 0));
    EXPECT_EQ(streamer()->streamerLayer()->frame(), QRectF(0, 0, 1000, 600));
    controller->seekToTime(10.0);
    EXPECT_TRUE(streamer()->streamerLayer()->isHidden());

    // Colour mode 1 replaces the character's green with blue, though the character itself is
    // unchanged.
    p.setting->setVideoStreamerColorMode(1);
    controller->seekToTime(8.5);
    EXPECT_EQ(streamer()->streamerLayer()->visibleBars().front()->backgroundColor(), QColor(0, 0, 255));

    // Direction 2 mirrors the sweep: halfway the bar is at 600 and the finish bar at 184.
    p.setting->setVideoScrollTextDirection(2);
    controller->seekToTime(8.5);
    EXPECT_EQ(barXs(), std::vector<double>{600});
    EXPECT_DOUBLE_EQ(streamer()->streamerLayer()->finishBar()->frame().x(), 184);
}

TEST_F(StreamerElement, TheCrossingStyleMeetsInTheMiddle)
{
    line(scene, bob, 10, 1, QStringLiteral("go"));
    make();
    controller->seekToTime(8.5);
    // Set after the seek and with no seek following, so the change of the default alone has to
    // redraw the bars, at 292 and 692.
    d.defaults.setBool(QStringLiteral("zn_use_crossing_streamer"), true);
    std::vector<double> xs = barXs();
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<double>{500 - 200 - 8, 500 + 200 - 8}));
    EXPECT_TRUE(streamer()->streamerLayer()->finishBar()->isHidden());
}

TEST_F(StreamerElement, MIDITriggersDrawBarsUntilTheyFinishOrAreReset)
{
    p.setting->setVideoStreamerLineMode(3);
    make();
    controller->seekToTime(20);
    // A trigger is stored by the time its sweep ends, 20 + 3 = 23. Repeating it at the same time
    // adds nothing, and its one bar stands at the left edge because no time has passed.
    controller->handleMIDIStreamerTriggerWithTargetTime(20);
    controller->handleMIDIStreamerTriggerWithTargetTime(20);
    EXPECT_EQ(streamer()->midiTriggers(), std::vector<double>{23});
    EXPECT_EQ(barXs(), std::vector<double>{0});
    controller->seekToTime(21.5);
    controller->handleMIDIStreamerTriggerWithTargetTime(21.5);
    EXPECT_EQ(streamer()->streamerLayer()->visibleBars().size(), 2u);
    // 23.1 is past the first trigger's end, so that one is dropped and the one ending at 21.5 + 3
    // = 24.5 remains.
    controller->seekToTime(23.1);
    EXPECT_EQ(streamer()->midiTriggers(), std::vector<double>{24.5});
    // Empties the list and hides the layer at once, without waiting for the next seek.
    controller->resetAllMIDITriggeredStreamers();
    EXPECT_TRUE(streamer()->midiTriggers().empty());
    EXPECT_TRUE(streamer()->streamerLayer()->isHidden());
}

TEST_F(StreamerElement, ASweepOfNoTimeDrawsNoMIDIStreamer)
{
    p.setting->setVideoStreamerLineMode(3);
    // With no sweep time, a progress worked out as elapsed time over duration would divide by
    // zero. The layer has to stay hidden and any bar it still lists has to keep a finite position;
    // an empty list passes too.
    p.setting->setVideoStreamerDuration(0);
    make();
    controller->seekToTime(20);
    controller->handleMIDIStreamerTriggerWithTargetTime(20);
    EXPECT_TRUE(streamer()->streamerLayer()->isHidden());
    for (const auto& bar : streamer()->streamerLayer()->visibleBars())
        EXPECT_TRUE(std::isfinite(bar->frame().x()));
}

TEST_F(StreamerElement, ThePopoverOffersTheLineModesInOrder)
{
    make();
    EXPECT_EQ(ZNVideoOverlayStreamerSettingController::streamerLineModeOptions(),
              (QStringList{"Off", "Current line", "All lines", "MIDI"}));
    ZNVideoOverlayStreamerSettingController popover(p.setting);
    // Index 3 is "MIDI" and is stored as mode 3, the value the MIDI tests set directly, so the
    // order of the options must stay in step with the stored numbers.
    popover.lineModeBox()->setCurrentIndex(3);
    EXPECT_EQ(p.setting->videoStreamerLineMode(), 3);
}

} // namespace
} // namespace zn::test
