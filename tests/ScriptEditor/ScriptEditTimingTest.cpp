/*
 * Drives the edit controller's timing commands and its playback against a fake transport, timeline
 * and host. Lines are laid at known seconds, selected in the tree, and then nudged, spotted,
 * trimmed, extended or played. The commands read the transport's time, the timeline's scale and
 * the user defaults, so a test sets these before it calls a command. The playback tests share
 * three selected lines and look at what the transport was asked to play, what the recorder was
 * told and where the host was sent.
 */
#include "ScriptEditTestSupport.h"

#include "Models/ZNWord.h"

#include <functional>

namespace zn::test {
namespace {

using TimingTest = ScriptEditTest;

TEST_F(TimingTest, ANudgeIsTwoTimelinePointsAndOneUndoStep)
{
    ZNScene* s = scene(QStringLiteral("S"), 10);
    ZNFilmedLine* a = line(s, 11, 1);
    ZNFilmedLine* b = line(s, 13, 1);
    ZNScriptEditController& edit = start();
    // Without selected lines the nudge reports false, so the later true results prove that lines
    // were really moved.
    EXPECT_FALSE(edit.shiftSelectedLineTime(true)) << "nothing selected";
    struct Case {
        double pointsPerSecond;
        bool backwards;
        double step;
    };
    // The step is two points divided by the scale plus 0.01. At 100 points per second that is 2 /
    // 100.01, about 0.02 s, and at 10 it is 2 / 10.01, about 0.2 s.
    for (const Case& k : {Case{100, true, -2 / 100.01}, Case{10, false, 2 / 10.01}}) {
        SCOPED_TRACE(k.pointsPerSecond);
        selectInTree({a, b});
        timeline.pointsPerSecond = k.pointsPerSecond;
        // The counter is never set back, so the count before the nudge is kept. Two moved lines
        // must cost one reload, not two.
        const int reloads = timeline.reloads;
        ASSERT_TRUE(edit.shiftSelectedLineTime(k.backwards));
        EXPECT_NEAR(a->startTime(), 11 + k.step, 1e-9);
        EXPECT_NEAR(b->startTime(), 13 + k.step, 1e-9);
        EXPECT_EQ(timeline.reloads, reloads + 1);
        // A single undo has to bring both lines back, and the next case relies on them standing at
        // 11 and 13 again.
        undoStep();
        EXPECT_DOUBLE_EQ(a->startTime(), 11);
        EXPECT_DOUBLE_EQ(b->startTime(), 13);
    }
}

TEST_F(TimingTest, SpottingTheStart)
{
    struct Case {
        const char* what;
        bool shiftWhole;
        double head;
        double start, end;
    };
    // The line runs from 10 to 12. Spotted at 9.5 it either keeps its 2 s and ends at 11.5, or
    // keeps its end at 12 and grows to 2.5 s.
    for (const Case& k :
         {Case{"the whole line moves", true, 9.5, 9.5, 11.5}, Case{"the end stays", false, 9.5, 9.5, 12.0}}) {
        SCOPED_TRACE(k.what);
        ZNScene* s = scene(QStringLiteral("S"), 5);
        ZNFilmedLine* l = line(s, 10, 2);
        defaults.setBool(QStringLiteral("zn_shift_line_with_starttime_change"), k.shiftWhole);
        ZNScriptEditController& edit = start();
        selectInTree({l});
        ASSERT_TRUE(edit.canSpotLineStart());
        // Spotting takes its time from the transport, whereas pasting takes it from the timeline's
        // head.
        transport.time = k.head;
        edit.spotStart();
        EXPECT_DOUBLE_EQ(l->startTime(), k.start);
        EXPECT_DOUBLE_EQ(l->end(), k.end);
        EXPECT_EQ(selected(), std::vector<ManagedObject*>{l});
    }
}

// The outline reads the texts as they are; nothing refreshes them before it does (the rows are
// read before the turn ends). Each row starts where the one before left the line.
TEST_F(TimingTest, StartAndEndTextsFollowEveryWayALinesTimesChange)
{
    // At 25 frames per second a frame lasts 0.04 s, which is the basis for the frame numbers in
    // the expected texts below.
    project()->setTimeCodeOptionWithFramerate(25.f, false);
    ZNScene* s = scene(QStringLiteral("S"), 5);
    ZNCharacter* anna = character(QStringLiteral("ANNA"));
    ZNFilmedLine* l = line(s, 10, 2, anna);
    ZNFilmedLine* next = line(s, 30, 1, anna);
    ZNScriptEditController& edit = start();
    EXPECT_EQ(l->startTimeCode(), QStringLiteral("00:00:10:00")); // read once: the texts are kept
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* start;
        const char* end;
    };
    // The cases form one chain on the same line and cannot be reordered: each expected text
    // depends on the times left by the cases before it, and each undo takes back the step just
    // above it.
    const Case cases[] = {
        {"spotting the start",
         [&] {
             selectInTree({l});
             // 0.49 s is 12.25 frames, which rounds down to frame 12. The 2 s length is kept, so
             // the end is 22.49 and shows frame 12 too.
             transport.time = 20.49;
             edit.spotStart();
         },
         "00:00:20:12", "00:00:22:12"},
        {"a nudge of 1 s",
         [&] {
             timeline.pointsPerSecond = 1.99; // two points are 2 / 2.0 s
             ASSERT_TRUE(edit.shiftSelectedLineTime(true));
         },
         "00:00:19:12", "00:00:21:12"},
        {"its undo", [&] { undoStep(); }, "00:00:20:12", "00:00:22:12"},
        {"extended to the next start", [&] { edit.adjustCurrentlySelectedFilmedLineEndTimesToNextStartTimes(); },
         "00:00:20:12", "00:00:30:00"},
        {"spotting the end",
         [&] {
             // The start stays at 20.49, so the line is now 4.51 s long. The drag below keeps that
             // length.
             transport.time = 25;
             edit.spotEnd();
         },
         "00:00:20:12", "00:00:25:00"},
        {"dragged on the timeline",
         [&] {
             // The change is made on the spoken line, between switching dragging on and off, as
             // opposed to through a controller command. The filmed line's texts must follow all
             // the same: 24 + 4.51 = 28.51 s.
             ZNSpokenLine* spoken = l->currentlyDefaultSpokenLine();
             spoken->setDragging(true);
             spoken->setStartTime(24);
             spoken->setDragging(false);
         },
         "00:00:24:00", "00:00:28:13"}, // 28.51 s: frame 12.75 rounds up
        {"merged with the next line",
         [&] {
             // The merged line takes its end from the second line, which runs from 30 to 31.
             edit.mergeLines({l, next});
         },
         "00:00:24:00", "00:00:31:00"},
        {"the merge undone", [&] { undoStep(); }, "00:00:24:00", "00:00:28:13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        // Reading the texts straight after the change, before events are drained, is the point of
        // the check: a text refreshed only later would still show the old time here.
        EXPECT_EQ(l->startTimeCode(), QString::fromLatin1(c.start));
        EXPECT_EQ(l->endTimeCode(), QString::fromLatin1(c.end));
        drainEvents(); // the next edit is the user's next step, with an undo step of its own
    }
}

TEST_F(TimingTest, SpottingTheEndKeepsTheMinimumDurationOrSaysWhy)
{
    ZNScene* s = scene(QStringLiteral("S"), 5);
    ZNFilmedLine* l = line(s, 10, 2);
    ZNScriptEditController& edit = start();
    selectInTree({l});
    // The limit is asked of the spoken line, so the test holds whatever the minimum is for this
    // text.
    const double minimum = l->currentlyDefaultSpokenLine()->minimumDuration();

    // One millisecond under the limit is refused with an alert, and the end must stay at 12, not
    // be moved to the nearest allowed time.
    transport.time = 10 + minimum - 0.001;
    edit.spotEnd();
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Cannot spot line"));
    EXPECT_DOUBLE_EQ(l->end(), 12);

    transport.time = 10 + minimum;
    edit.spotEnd();
    EXPECT_NEAR(l->end(), 10 + minimum, 1e-9) << "exactly the minimum is accepted";

    // With this default set, spotting the end moves the whole line and keeps its length, so no
    // minimum comes into play: the start becomes 20 less the duration.
    defaults.setBool(QStringLiteral("zn_shift_line_with_endtime_change"), true);
    transport.time = 20;
    // The duration has to be read before spotting. By now it is the minimum set just above, no
    // longer the original 2 s.
    const double duration = l->durationTime();
    edit.spotEnd();
    EXPECT_NEAR(l->startTime(), 20 - duration, 1e-9);
    EXPECT_NEAR(l->end(), 20, 1e-9);
}

TEST_F(TimingTest, RemovingOverlapsKeepsTheMarginToTheSameCharactersNextLine)
{
    ZNScene* s = scene(QStringLiteral("S"), 1);
    ZNCharacter* anna = character("Anna");
    ZNCharacter* bob = character("Bob");
    // Anna's next line starts at 5, so this one overlaps it by 0.1 s and has to be shortened.
    ZNFilmedLine* first = line(s, 3, 2.1, anna); // ends at 5.1
    line(s, 5, 1, anna);
    ZNFilmedLine* other = line(s, 2, 3.5, bob); // runs into Anna's line only
    // The margin is given in milliseconds: 250 puts the end 0.25 s before Anna's next start, at 5
    // - 0.25 = 4.75.
    defaults.setInteger(QStringLiteral("zn_avoid_overlap_lines_margin"), 250);
    ZNScriptEditController& edit = start();
    selectInTree({other, first});
    edit.adjustCurrentlySelectedFilmedLineDurationsNotToOverlap();
    EXPECT_NEAR(first->end(), 4.75, 1e-9);
    // Bob's line runs from 2 to 5.5, across both of Anna's, but no later line of Bob's follows, so
    // its end must not change.
    EXPECT_NEAR(other->end(), 5.5, 1e-9);
}

// The menu's word re-timings reach every selected line and no other.
TEST_F(TimingTest, WordTimesAreResetOnTheSelectedLinesOnly)
{
    ZNScene* s = scene(QStringLiteral("S"), 0);
    std::vector<ZNFilmedLine*> lines;
    for (double at : {1.0, 3.0, 5.0})
        lines.push_back(line(s, at, 1, nullptr, QStringLiteral("a bcd")));
    ZNScriptEditController& edit = start();
    // Laid unevenly first, so that either reset has something to undo.
    for (ZNFilmedLine* l : lines) {
        const auto words = l->currentlyDefaultSpokenLine()->sortedWordList();
        ASSERT_EQ(words.size(), 2u);
        // The first word gets nine tenths of the line and the second the last tenth. Neither reset
        // gives these shares, so a line that was skipped can be told from one that was reset.
        words[0]->setNormalDuration(0.9);
        words[1]->setNormalStart(0.9);
        words[1]->setNormalDuration(0.1);
    }
    // The word list is fetched again on each call, so the value read is the current one after a
    // reset.
    const auto firstWord = [](ZNFilmedLine* l) {
        return l->currentlyDefaultSpokenLine()->sortedWordList()[0]->normalDurationValue();
    };
    // The third line is left out of the selection as the control: it must keep its 0.9 through
    // both resets.
    selectInTree({lines[0], lines[1]});
    edit.resetWordTimesOfSelectedFilmedLinesByLengthOfWords();
    // One letter of four after each word's 0.0016 s: (1/4 × 0.9968 + 0.0016) / 1.
    EXPECT_NEAR(firstWord(lines[0]), 0.2508, 1e-12);
    EXPECT_NEAR(firstWord(lines[1]), 0.2508, 1e-12);
    EXPECT_DOUBLE_EQ(firstWord(lines[2]), 0.9);
    // Evenly means by the number of words: two words get half the line each, although one has a
    // single letter and the other three.
    edit.resetWordTimesOfSelectedFilmedLinesEvenly();
    EXPECT_DOUBLE_EQ(firstWord(lines[0]), 0.5);
    EXPECT_DOUBLE_EQ(firstWord(lines[1]), 0.5);
    EXPECT_DOUBLE_EQ(firstWord(lines[2]), 0.9);
}

// Extending runs to the next line of anyone, or of the same character when asked, then keeps
// the margin before that character's next line.
TEST_F(TimingTest, ExtendingToTheNextStartKeepsTheMarginToTheSameCharacter)
{
    defaults.setInteger(QStringLiteral("zn_avoid_overlap_lines_margin"), 250);
    // Without the per-character default the line runs to Bob's start at 4, and no margin is taken
    // since Bob is someone else. With it, the line runs towards Anna's start at 8 and stops 0.25 s
    // short, at 7.75.
    for (const bool perCharacter : {false, true}) {
        SCOPED_TRACE(perCharacter);
        ZNScene* s = scene(QStringLiteral("S"), 0);
        ZNCharacter* anna = character(QStringLiteral("Anna"));
        ZNFilmedLine* first = line(s, 1, 1, anna);
        line(s, 4, 1, character(QStringLiteral("Bob")));
        line(s, 8, 1, anna);
        defaults.setBool(QStringLiteral("zn_end_time_based_on_next_start_per_char"), perCharacter);
        ZNScriptEditController& edit = start();
        selectInTree({first});
        edit.adjustCurrentlySelectedFilmedLineEndTimesToNextStartTimes();
        EXPECT_NEAR(first->end(), perCharacter ? 7.75 : 4.0, 1e-9);
    }
}

// A scene's last line grows to where the next scene starts, not to the next scene's first line;
// one already reaching past that point is left as it was.
TEST_F(TimingTest, ExtendingStopsAtTheEndOfTheLinesScene)
{
    ZNScene* first = scene(QStringLiteral("S1"), 0);
    ZNScene* second = scene(QStringLiteral("S2"), 8);
    // In the first case the line grows from 6 to 8, where the second scene starts, and not to that
    // scene's line at 12. In the second it already ends at 9, and must not be cut back to 8.
    const struct {
        const char* what;
        double start, duration;
        double end;
    } cases[] = {
        {"short of the next scene", 5, 1, 8},
        {"already past its start", 6, 3, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZNFilmedLine* early = line(first, 1, 1, character(QStringLiteral("Anna")));
        ZNFilmedLine* last = line(first, c.start, c.duration, character(QStringLiteral("Bob")));
        ZNFilmedLine* later = line(second, 12, 1, character(QStringLiteral("Anna")));
        ZNScriptEditController& edit = start();
        selectInTree({early, last});
        edit.adjustCurrentlySelectedFilmedLineEndTimesToNextStartTimes();
        // The early line has a neighbour in its own scene, so its end goes to that neighbour's
        // start: 5 in the first case, 6 in the second.
        EXPECT_NEAR(early->end(), c.start, 1e-9) << "a line of the same scene is reached";
        EXPECT_NEAR(last->end(), c.end, 1e-9);
        // The scene's end follows its last line, including when that line reaches past the next
        // scene's start.
        EXPECT_NEAR(first->end(), c.end, 1e-9);
        EXPECT_NEAR(later->startTime(), 12, 1e-9);
        // The two scenes are shared by both cases. Lines left over from the first would be
        // neighbours in the second and change where the extended lines stop.
        for (ZNFilmedLine* l : {early, last, later}) {
            ZNError error;
            ASSERT_TRUE(context()->deleteObject(l, &error));
        }
        // The controller of this pass is dropped, so the next call to start() begins without one.
        controller.reset();
    }
}

TEST_F(TimingTest, TheHostIsLocatedToTheNodesStartNeverBelowZero)
{
    ZNScene* s = scene(QStringLiteral("S"), -3);
    ZNScriptEditController& edit = start();
    // The scene starts at -3, but the host is sent to 0.
    edit.sendMIDILocateMessage(s);
    EXPECT_EQ(host.locates, std::vector<double>{0.0});
    // When the host does not take the locate, the time remembered must stay at 0 and not become
    // the 7 that was asked for.
    host.answer = false;
    ZNFilmedLine* l = line(s, 7, 1);
    edit.sendMIDILocateMessage(l);
    EXPECT_EQ(edit.prevSendMIDILocateTime(), 0.0) << "a locate not sent leaves the last time";
}

// Gives each playback test three selected lines of 2 s, at 10, 13 and 16. The selection therefore
// runs from 10 to 18, and the expected times below are worked out from those two numbers.
class PlaybackTest : public ScriptEditTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the scene, the lines and the controller are
        // made with what it prepares.
        ScriptEditTest::SetUp();
        s = scene(QStringLiteral("S"), 1);
        l1 = line(s, 10, 2);
        l2 = line(s, 13, 2);
        l3 = line(s, 16, 2); // ends at 18
        start();
        selectInTree({l1, l2, l3});
    }
    ZNScene* s = nullptr;
    ZNFilmedLine *l1 = nullptr, *l2 = nullptr, *l3 = nullptr;
};

TEST_F(PlaybackTest, ALocalTakeRunsFromPrerollToPostroll)
{
    // The fields begin at -1, a value that none of the cases expects, so a recorder that was never
    // called shows up in the checks.
    struct Take {
        double startRecordFor = -1, delay = -1, duration = -1;
    };
    struct Recorder final : ZNScriptEditRecorder {
        bool startRecordFor(ZNSpokenLine*, double p, double d) override
        {
            take = {1, p, d};
            return true;
        }
        Take take;
    } recorder;
    controller->setRecorder(&recorder);
    struct Case {
        const char* what;
        bool autoStop;
        double takeDuration;
        bool lastLineSet;
    };
    // With auto stop the take lasts from the first line's start to the last line's end plus 3 s of
    // post-roll: 18 + 3 - 10 = 11. Without it the recorder is given 0 as the length and the
    // transport gets no last line.
    for (const Case& k : {Case{"auto stop", true, 18 + 3 - 10, true}, Case{"no auto stop", false, 0, false}}) {
        SCOPED_TRACE(k.what);
        // The fake transport adds to this list on each play, so it is emptied to leave one entry
        // per case.
        transport.playedFrom.clear();
        ASSERT_TRUE(controller->playSelectionForLocalRecording(true, k.autoStop, false, 0));
        EXPECT_EQ(transport.playedFrom, std::vector<double>{7.0});
        EXPECT_EQ(transport.request.lastLine, k.lastLineSet ? l3->currentlyDefaultSpokenLine() : nullptr);
        // The transport starts at 7, which is 3 s before the line at 10. The recorder is told of
        // this lead as its delay.
        EXPECT_DOUBLE_EQ(recorder.take.delay, 3);
        EXPECT_DOUBLE_EQ(recorder.take.duration, k.takeDuration);
        EXPECT_TRUE(transport.request.shouldSeekToStartTimeAfterStop);
        EXPECT_DOUBLE_EQ(transport.request.timeAfterStop, 10) << "back on the first line after the take";
        // The pass ends by marking every line of it done.
        EXPECT_EQ(transport.request.selectedSpokenLines,
                  (std::vector<ZNSpokenLine*>{l1->currentlyDefaultSpokenLine(), l2->currentlyDefaultSpokenLine(),
                                              l3->currentlyDefaultSpokenLine()}));
    }
}

// The transport cannot start before the media's zero, which plays at the start time offset: a line
// closer than one pre-roll to it is recorded from the transport's real start to the line's.
TEST_F(PlaybackTest, ALineNearTheMediaStartIsRecordedFromItsStart)
{
    struct Recorder final : ZNScriptEditRecorder {
        bool startRecordFor(ZNSpokenLine*, double d, double) override
        {
            delay = d;
            return true;
        }
        double delay = -1;
    } recorder;
    controller->setRecorder(&recorder);
    struct Case {
        const char* what;
        double offset, lineStart, playedFrom, delay;
    };
    // The line's place in the media is its start less the offset, and the transport starts 3 s
    // before that but not below 0. For 3601 with an offset of 3600 the place is 1, the transport
    // starts at 0 and the delay is 1. For 3610 they are 10, 7 and 3.
    for (const Case& k : {Case{"no offset, near the start", 0, 1, 0, 1}, Case{"no offset, far", 0, 10, 7, 3},
                          Case{"one hour, near the start", 3600, 3601, 0, 1},
                          Case{"one hour, at the start", 3600, 3600, 0, 0}, Case{"one hour, far", 3600, 3610, 7, 3}}) {
        SCOPED_TRACE(k.what);
        transport.offset = k.offset;
        transport.playedFrom.clear();
        l1->setStartTime(k.lineStart);
        // The set-up selected three lines. Selecting this one alone makes its start the one that
        // counts, even when it is moved to an hour and lies behind the others.
        selectInTree({l1});
        ASSERT_TRUE(controller->playSelectionForLocalRecording(true, true, false, 0));
        EXPECT_EQ(transport.playedFrom, std::vector<double>{k.playedFrom});
        EXPECT_DOUBLE_EQ(recorder.delay, k.delay) << "the line's start less where the transport starts";
    }
}

// The take is armed before the transport plays (it may start at once, or after a question), and a
// recorder that cannot record leaves the transport standing.
TEST_F(PlaybackTest, ATakeIsArmedBeforeTheTransportPlays)
{
    // Notes how many plays the transport had seen at the moment of arming: 0 proves the recorder
    // was asked first. The initial 99 can't pass for that, so a recorder that was never called
    // fails the check as well.
    struct Recorder final : ZNScriptEditRecorder {
        explicit Recorder(FakeTransport& t) : transport(t) { }
        bool startRecordFor(ZNSpokenLine*, double, double) override
        {
            playsBeforeArming = transport.playedFrom.size();
            return accepts;
        }
        FakeTransport& transport;
        bool accepts = true;
        std::size_t playsBeforeArming = 99;
    } recorder(transport);
    controller->setRecorder(&recorder);
    ASSERT_TRUE(controller->playSelectionForLocalRecording(true, true, false, 0));
    EXPECT_EQ(recorder.playsBeforeArming, 0u);
    EXPECT_EQ(transport.playedFrom.size(), 1u);

    transport.playedFrom.clear();
    // A refusal still returns true, since the command was dealt with, so the empty play list is
    // what shows that nothing started.
    recorder.accepts = false;
    EXPECT_TRUE(controller->playSelectionForLocalRecording(true, true, false, 0)) << "handled: the recorder said why";
    EXPECT_TRUE(transport.playedFrom.empty());
}

// A take already holds the post-roll it was recorded with (its length runs from the line's start
// to the last line's end plus the post-roll): its preview stops where the take ends, not one
// post-roll of silence later.
TEST_F(PlaybackTest, APreviewEndsWithItsTake)
{
    struct Recorder final : ZNScriptEditRecorder {
        bool startRecordFor(ZNSpokenLine*, double, double d) override
        {
            duration = d;
            return true;
        }
        double duration = -1;
    } recorder;
    controller->setRecorder(&recorder);
    ASSERT_TRUE(controller->playSelectionForLocalRecording(true, true, false, 0));
    // The previews below take this length as their own, so the test stops here if it is wrong.
    ASSERT_DOUBLE_EQ(recorder.duration, 18 + 3 - 10);

    // The last argument is the length of the take, counted from the first line's start: 10 + 11 =
    // 21, the same point as 18 + 3. Adding the post-roll again would give 24.
    ASSERT_TRUE(controller->playSelectionForLocalRecording(false, true, true, recorder.duration));
    EXPECT_DOUBLE_EQ(transport.request.previewStopTime, 18 + 3) << "the take's preview ends with the take";
    EXPECT_DOUBLE_EQ(transport.request.timeAfterStop, 10) << "and goes back to the first line";
    EXPECT_TRUE(transport.request.localRecordFilePreviewing);
    // A shorter take ends the preview at 10 + 4.2 = 14.2, before the selected lines are over.
    ASSERT_TRUE(controller->playSelectionForLocalRecording(false, true, true, 4.2));
    EXPECT_DOUBLE_EQ(transport.request.previewStopTime, 10 + 4.2) << "a take cut short by the user";
    // A negative length counts as not known, and the stop falls back to the last line's end plus
    // the post-roll.
    ASSERT_TRUE(controller->playSelectionForLocalRecording(false, true, true, -1));
    EXPECT_DOUBLE_EQ(transport.request.previewStopTime, 18 + 3);

    controller->setLocalRecordingMode(true);
    ASSERT_TRUE(controller->playSelectedLine(false));
    EXPECT_DOUBLE_EQ(transport.request.timeAfterStop, 10) << "played as a take: back to the first line";
}

TEST_F(PlaybackTest, RecordingInTheHostLocatesAFifthOfAFrameLate)
{
    ASSERT_TRUE(controller->playSelectedLine(true));
    // At 25 frames per second a frame is 0.04 s and a fifth of it 0.008 s, which is added to the
    // first line's start at 10.
    EXPECT_NEAR(transport.recordingStartTime, 10.008, 1e-9) << "25 fps";
    ASSERT_EQ(host.locates.size(), 2u) << "one for the selection, one for the record start";
    EXPECT_NEAR(host.locates.back(), 10.008, 1e-9);
    EXPECT_TRUE(transport.indicator);
    EXPECT_TRUE(transport.playedFrom.empty()) << "the host plays, not us";

    host.locates.clear();
    // The transport now stands exactly at the record start, so recording goes ahead without
    // another locate.
    transport.time = 10.008;
    ASSERT_TRUE(controller->playSelectedLine(true));
    EXPECT_TRUE(host.locates.empty()) << "already there";
}

TEST_F(PlaybackTest, PlayingWithAHostLinkAddsThePreroll)
{
    project()->setMasterStartOffsetTime(1);
    host.midi = true;
    defaults.setBool(QStringLiteral("midi_preroll_in_use"), true);
    ASSERT_TRUE(controller->playSelectedLine(false));
    // The first line's 10 less 3 s of pre-roll and less the master offset of 1 s gives 6.
    EXPECT_EQ(transport.playedFrom, std::vector<double>{6.0});
    EXPECT_EQ(transport.request.selectedSpokenLines.size(), 3u);
}

// A line at 00:00:00:00 plays and records like any other.
TEST_F(PlaybackTest, NothingPlaysWhilePlayingOrWithoutLines)
{
    // While the transport plays, the call returns false and does nothing else. Having no lines to
    // play is handled differently further down: it returns true and shows an alert.
    transport.playing = true;
    EXPECT_FALSE(controller->playSelectedLine(false));
    transport.playing = false;
    // A start of 0 is a real time, not a sign that there is no line. It also leaves no room for a
    // pre-roll, so the take plays from 0 too, instead of from -3.
    l1->setStartTime(0);
    selectInTree({l1});
    EXPECT_TRUE(controller->playSelectedLine(false));
    EXPECT_EQ(transport.playedFrom, std::vector<double>{0.0});
    EXPECT_TRUE(controller->playSelectedLineWithPreroll());
    struct Recorder final : ZNScriptEditRecorder {
        bool startRecordFor(ZNSpokenLine* line, double, double) override
        {
            recorded = line;
            return true;
        }
        ZNSpokenLine* recorded = nullptr;
    } recorder;
    controller->setRecorder(&recorder);
    transport.playedFrom.clear();
    EXPECT_TRUE(controller->playSelectionForLocalRecording(true, true, false, 0));
    EXPECT_EQ(recorder.recorded, l1->currentlyDefaultSpokenLine());
    EXPECT_EQ(transport.playedFrom, std::vector<double>{0.0});
    transport.playedFrom.clear();

    // Selecting the scene does not stand for selecting the lines in it, so there is nothing to
    // play.
    selectInTree({s});
    EXPECT_TRUE(controller->playSelectedLine(false));
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Cannot play/record"));
    EXPECT_TRUE(transport.playedFrom.empty());
}

} // namespace
} // namespace zn::test
