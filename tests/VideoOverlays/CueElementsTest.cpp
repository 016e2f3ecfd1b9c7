// The cue elements in a running overlay controller: a project with lines, a fake transport
// and a clock the test turns.

#include "OverlayGoldens.h"
#include "OverlayTestSupport.h"

#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "Common/Timecode/ZNTimeCode.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Platform/Layers/LayerCompositor.h"
#include "VideoOverlays/Cues/ZNCueSettingsView.h"
#include "VideoOverlays/LinePreview/ZNVideoLinePreviewController.h"
#include "VideoOverlays/Masks/ZNVideoMaskController.h"
#include "VideoOverlays/Progress/ZNVideoCharacterProgressController.h"
#include "VideoOverlays/Progress/ZNVideoPlaybackProgressController.h"
#include "VideoOverlays/Record/ZNVideoRecordIndicatorController.h"
#include "VideoOverlays/Strips/ZNVideoRulerController.h"
#include "VideoOverlays/Strips/ZNVideoWaveFormController.h"
#include "VideoOverlays/Teleprompter/ZNVideoTelepromptController.h"
#include "VideoOverlays/TimeCode/ZNVideoTimeCodeController.h"
#include "VideoOverlays/ZNTextOverlayView.h"

#include <QComboBox>
#include <QDir>
#include <QFile>

#include <chrono>

namespace zn::test {
namespace {

using K = ZNOverlayElementKind;
using namespace std::chrono_literals;

// Holds one scene and a white character, ANNA, whose colour the tests rely on: white as the
// progress colour, black as the text on her tag. Tests store settings and lines first and call
// make() when they want the controller; later changes go to the running one.
class CueElements : public ::testing::Test {
protected:
    CueElements()
    {
        registerOverlayCueElements();
        scene = p.scene(0);
        anna = character(QStringLiteral("ANNA"), QColor(Qt::white));
    }
    ~CueElements() override
    {
        // The controller has to go before its makers, and member destruction would come too late
        // for that, since it runs after this body. The makers are registered outside the fixture,
        // so each kind is taken out again and the next test starts without them.
        controller.reset();
        for (int i = 0; i < kZNOverlayElementCount; ++i)
            ZNVideoOverlayElements::unregisterMaker(ZNOverlayElementKind(i));
    }
    ZNCharacter* character(const QString& name, const QColor& colour)
    {
        auto* c = p.context->insert<ZNCharacter>();
        c->setName(name);
        c->setShow(true);
        c->setColor(colour);
        return c;
    }
    // A line without a character of its own is given to ANNA. The project's list is reloaded at
    // the end, when the line has its character and text, so a line may also be added without a
    // further step by the test.
    ZNFilmedLine* line(double start, double duration, const QString& text, ZNCharacter* who = nullptr)
    {
        ZNFilmedLine* l = p.line(scene, start, duration);
        l->setCharacter(who ? who : anna);
        l->currentlyDefaultSpokenLine()->setName(text);
        p.project->reloadFilmedLines();
        return l;
    }
    // The document, transport and time code are handed over before prepare(), and the views have
    // their size before the layout call. Elements are not there until the clock has moved on, so
    // element() is asked for after this returns.
    void make(QSize size = {1920, 1080})
    {
        controller = std::make_unique<ZNVideoOverlayController>(&d.defaults);
        controller->setZnDocument(&p.document);
        controller->setTimelinePlayController(&transport);
        controller->setTimeCode(0.0);
        host.resize(size);
        events.resize(size);
        controller->setTextOverlayView(&host);
        controller->prepare();
        controller->setEventView(&events);
        controller->textOverlayViewDidLayout();
        clock.advance(30ms); // the element sync
    }
    // Needed after a setting that takes an element away or might do so: elements come and go on a
    // clock step, not within the setter.
    void settle() { clock.advance(30ms); }
    // Null both when the element does not exist and when it is of another class, so each test
    // asserts the result before using it.
    template <class T> T* element(K kind) { return dynamic_cast<T*>(controller->element(kind)); }
    // Draws one element's container layer by itself, at the size of the host view, so a picture
    // does not depend on the other elements. The layer is dereferenced directly: the kind must
    // have one by then.
    QImage render(K kind)
    {
        LayerCompositor compositor;
        // Over grey, so that black strips and white boxes show.
        return compositor.renderImage(*controller->containerLayer(kind), host.size(), 0, QColor(90, 90, 90));
    }

    ManualClock clock;
    ScopedClock scopedClock{clock};
    TestDefaults d;
    ProjectDocument p{d.defaults};
    FakeOverlayTransport transport;
    ZNTextOverlayView host;
    ZNVideoOverlayEventView events;
    std::unique_ptr<ZNVideoOverlayController> controller;
    ZNScene* scene = nullptr;
    ZNCharacter* anna = nullptr;
};

TEST_F(CueElements, TimeCodeShowsTheCurrentPositionAndFollowsItsSettings)
{
    p.setting->setVideoShowTimeCode(true);
    make();
    auto* tc = element<ZNVideoTimeCodeController>(K::TimeCode);
    ASSERT_NE(tc, nullptr);
    // 3723 s is 1 h, 2 min and 3 s (3600 + 120 + 3). The prefix is enough here; frames are checked
    // in the next test.
    controller->seekToTime(3723.0);
    EXPECT_TRUE(tc->timeCodeLayer()->timeCodeString().startsWith(QStringLiteral("01:02:03")))
        << tc->timeCodeLayer()->timeCodeString().toStdString();
    // A tenth of the height times the size setting: 1080 × 0.1 × 0.5 = 54. With the size at 1.0
    // below, the result would be 108 and is held at 100.
    EXPECT_DOUBLE_EQ(tc->timeCodeLayer()->font().pointSizeF(), 54);
    const QRectF topRight = tc->popoverRect({});
    EXPECT_NEAR(topRight.right(), 1920, 1);
    EXPECT_TRUE(tc->containsPoint(topRight.center()));
    p.setting->setVideoTimeCodePosition(3);
    p.setting->setVideoTimeCodeSize(1.0);
    // Position 3 is the bottom left. Layers count y upwards, so the rectangle's smallest corner is
    // the picture's origin. The setters take effect at once, without a seek or a turn of the
    // clock.
    EXPECT_EQ(tc->popoverRect({}).topLeft(), QPointF(0, 0));
    EXPECT_DOUBLE_EQ(tc->timeCodeLayer()->font().pointSizeF(), 100);
    // A stored corner outside the four keeps the last one.
    p.setting->setVideoTimeCodePosition(8);
    EXPECT_EQ(tc->timeCodeLayer()->textPosition(), 3);
}

// While playing, the clock's times fall anywhere within a frame: the timecode names the frame that
// started at or before the time, the one on screen, never the next one from the middle of a frame.
// At rest the picture is the frame nearest the time, as the toolbar names it: from the later half
// of a frame (a line's start between frames), the next one.
TEST_F(CueElements, TimeCodeNamesTheFrameOnScreenFromAnywhereWithinIt)
{
    // A frame's label and the next frame's, at the project's rate.
    const struct {
        const char* frame;
        const char* next;
        float rate;
        bool dropFrame;
    } cases[] = {
        {"00:00:02:24", "00:00:03:00", 25.0f, false},
        {"10:45:00:00", "10:45:00:01", 23.976f, false},
        {"01;00;00;00", "01;00;00;01", 29.97f, true},
        {"01;00;59;29", "01;01;00;02", 29.97f, true}, // the next label skips the dropped ;00 and ;01
        {"23:00:00:29", "23:00:01:00", 29.97f, false},
        {"10:00:01:29", "10:00:01:30", 59.94f, false},
        {"10:00:01:49", "10:00:02:00", 50.0f, false},
        {"10:00:01:59", "10:00:02:00", 60.0f, false},
    };
    p.setting->setVideoShowTimeCode(true);
    make();
    auto* tc = element<ZNVideoTimeCodeController>(K::TimeCode);
    ASSERT_NE(tc, nullptr);
    for (const bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "playing" : "at rest");
        transport.clockFake.playing = playing;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.frame);
            // Rate and drop flag go in before the option is read, because the option turns both
            // labels into times.
            p.project->setMasterFrameRate(c.rate);
            p.project->setMasterDropFrames(c.dropFrame);
            const std::shared_ptr<ZNTimeCodeOption> option = p.project->timeCodeOption();
            const auto start = ZNTimeCode::timeCodeFromTimeCodeString(QString::fromLatin1(c.frame), option);
            const auto next = ZNTimeCode::timeCodeFromTimeCodeString(QString::fromLatin1(c.next), option);
            ASSERT_TRUE(start && next);
            const double t0 = (*start)->timeInterval(), t1 = (*next)->timeInterval();
            // For the first case at 25 frames a second, the frame runs from 2.96 to 3.00 s. At
            // 0.75 of it, 2.99 s, playing still names 00:00:02:24 while rest names 00:00:03:00.
            // The values 0.49 and 0.75 lie on either side of the middle, and 0.999 is as near the
            // next frame as a playing clock may come without naming it.
            for (const double within : {0.0, 0.25, 0.49, 0.75, 0.999}) {
                controller->seekToTime(t0 + within * (t1 - t0));
                EXPECT_EQ(tc->timeCodeLayer()->timeCodeString().toStdString(),
                          playing || within < 0.5 ? c.frame : c.next)
                    << within << " of the frame";
            }
            // The boundary itself belongs to the next frame, playing or not. Rounding down a time
            // that falls a hair short of it would name the frame before.
            controller->seekToTime(t1);
            EXPECT_EQ(tc->timeCodeLayer()->timeCodeString().toStdString(), c.next);
        }
    }
    transport.clockFake.playing = false;
}

// At rest, a new frame rate names the frame on screen anew at once, not at the next tick or step.
TEST_F(CueElements, TimeCodeAtRestFollowsAFrameRateChangeAtOnce)
{
    p.setting->setVideoShowTimeCode(true);
    make();
    auto* tc = element<ZNVideoTimeCodeController>(K::TimeCode);
    ASSERT_NE(tc, nullptr);
    const QList<ZNFramesPerSecondOption>& options = ZNFramesPerSecondOption::possibleFpsOptions();
    p.project->setSelectedCurrentFrameRateOptionIndex(4); // 29.97 fps DF
    // Guards the bare index: if the list of rates were reordered, the test stops here instead of
    // failing on a puzzling label.
    ASSERT_EQ(options[4].name(), QStringLiteral("29.97 fps DF"));
    const auto at = p.project->timeCodeOption()->timeCodeStringToTimeInterval(QStringLiteral("23:54:01;00"));
    ASSERT_TRUE(at.has_value());
    controller->seekToTime(*at);
    EXPECT_EQ(tc->timeCodeLayer()->timeCodeString().toStdString(), "23;54;01;00");
    p.project->setSelectedCurrentFrameRateOptionIndex(3); // 29.97 fps: the same frame, counted without drops
    // The drop count for 23;54;01;00 is (1434 × 60 + 1) × 30 = 2581230, less 2 labels for each of
    // the 1291 minutes that are not a multiple of ten: frame 2578648. Counted 30 to the second
    // without drops, that is 85954 s and 28 frames, or 23:52:34:28.
    EXPECT_EQ(tc->timeCodeLayer()->timeCodeString().toStdString(), "23:52:34:28");
}

TEST_F(CueElements, PlaybackProgressFollowsTheSelectionAndItsUserDefaults)
{
    d.defaults.setInteger(QStringLiteral("zn_playback_progress_show_option"), 1);
    ZNFilmedLine* a = line(10, 2, QStringLiteral("One"));
    ZNFilmedLine* b = line(20, 5, QStringLiteral("Two"));
    make();
    auto* pp = element<ZNVideoPlaybackProgressController>(K::PlaybackProgress);
    ASSERT_NE(pp, nullptr);
    // Handed over in reverse on purpose: the stretch runs from the earliest start to the latest
    // end, 10 to 25 s, whatever the order. Progress at 16 s is therefore 6/15 = 0.4, and the bar
    // stays up although 16 s lies between the two lines.
    controller->selectFilmLines({b, a});
    for (double t : {10.0, 16.0, 25.0}) {
        controller->seekToTime(t);
        EXPECT_FALSE(pp->progressLayer()->isHidden()) << t;
        EXPECT_DOUBLE_EQ(pp->progressLayer()->progress(), (t - 10) / 15);
    }
    // White character colour taken from the line under the time.
    controller->seekToTime(11);
    EXPECT_EQ(pp->progressLayer()->progressColor(), QColor(Qt::white));
    // Between the lines there is no character colour: the custom colour.
    controller->seekToTime(15);
    EXPECT_EQ(pp->progressLayer()->progressColor(), QColor(Qt::yellow));
    controller->seekToTime(26);
    EXPECT_TRUE(pp->progressLayer()->isHidden());
    // The last frame still answers clicks while hidden.
    EXPECT_TRUE(pp->containsPoint(pp->progressLayer()->frame().center()));
    d.defaults.setDouble(QStringLiteral("zn_playback_progress_altitude"), 0.5);
    // A changed user default reaches the element through the event queue, which is run before the
    // frame is read. Half of 1080 points is 540.
    drainEvents();
    EXPECT_DOUBLE_EQ(pp->progressLayer()->frame().y(), 540);
    controller->selectFilmLines({});
    controller->seekToTime(0);
    EXPECT_TRUE(pp->progressLayer()->isHidden());
}

TEST_F(CueElements, RecordDotBlinksOnTheClockAndStopsWithTheElement)
{
    make();
    auto* rec = element<ZNVideoRecordIndicatorController>(K::RecordIndicator);
    ASSERT_NE(rec, nullptr);
    p.setting->setVideoRecordIndicatorPosition(0);
    EXPECT_TRUE(rec->recordIndicatorRect().isEmpty()); // hidden: no hit
    controller->showRecordingIndicator(true);
    // The dot is 54 points wide and high, a twentieth of 1080, and sits 30 points in from the top
    // right: 1920 − 30 − 54 = 1836 and 1080 − 30 − 54 = 996, with y up.
    EXPECT_EQ(rec->recordIndicatorRect(), QRectF(1836, 996, 54, 54));
    // Refers into the element, so the dot must not be read once the element is gone, as at the end
    // of this test.
    const auto& dot = rec->dotLayer();
    std::vector<double> seen;
    for (int i = 0; i < 5; ++i) {
        // Read before the clock turns: the five values belong to 0, 0.5, 1, 1.5 and 2 s. The fifth
        // turn then leaves the dot dim, which is the state the stop below has to clean up.
        seen.push_back(dot->opacity());
        clock.advance(500ms);
    }
    EXPECT_EQ(seen, (std::vector<double>{1, 0, 1, 0, 1}));
    ASSERT_EQ(dot->opacity(), 0); // the dim phase
    controller->hideRecordingIndicator();
    EXPECT_TRUE(dot->isHidden());
    // Stopping in the dim phase has to restore full opacity, or the dot would be invisible the
    // next time it is shown. The two seconds that follow show that no blink is still running.
    EXPECT_EQ(dot->opacity(), 1);
    clock.advance(2s);
    EXPECT_EQ(dot->opacity(), 1);
    // A rate of nothing is held at the shortest step.
    p.setting->setVideoRecordIndicatorBlinkRate(0.0);
    controller->showRecordingIndicator(true);
    clock.advance(50ms);
    EXPECT_EQ(dot->opacity(), 0);
    // Switched off while blinking: its timer goes with it.
    p.setting->setVideoRecordIndicatorShow(false);
    settle();
    EXPECT_EQ(controller->element(K::RecordIndicator), nullptr);
    // A blink timer that outlived its element would fire during this second and reach into a
    // deleted object.
    clock.advance(1s);
}

TEST_F(CueElements, MasksOpenOverTheSelectionAndHideWhenSwitchedOff)
{
    ZNFilmedLine* a = line(10, 2, QStringLiteral("One"));
    ZNFilmedLine* b = line(20, 5, QStringLiteral("Two"));
    p.setting->setVideoMaskLineMode(1);
    p.setting->setVideoMaskShowUpperPictureMask(true);
    make();
    auto* masks = element<ZNVideoMaskController>(K::Mask);
    ASSERT_NE(masks, nullptr);
    const LayerPtr& lineMask = masks->maskLayer()->pictureMaskLayer();
    // Mode 1 covers the picture outside the selected stretch of 10 to 25 s. So 9.9 and 26 are
    // covered, while 15 is open even though no line is current there.
    controller->selectFilmLines({a, b});
    controller->seekToTime(9.9);
    EXPECT_FALSE(lineMask->isHidden());
    controller->seekToTime(15);
    EXPECT_TRUE(lineMask->isHidden());
    controller->seekToTime(26);
    EXPECT_FALSE(lineMask->isHidden());
    // Sizes are single precision.
    const QRectF upper = masks->maskLayer()->upperMaskLayer()->frame();
    // The strip takes a fifth of the height, 216 points, and hangs from the top: with y up it
    // starts at 1080 − 216 = 864. The click at y 1000 further down falls inside it.
    EXPECT_NEAR(upper.y(), 864, 1e-3);
    EXPECT_NEAR(upper.height(), 216, 1e-3);
    EXPECT_TRUE(masks->containsPoint({100, 1000}));
    EXPECT_FALSE(masks->containsPoint({100, 100})); // the hidden lower strip and the line mask take no click
    // "All lines": covered where no line is current.
    p.setting->setVideoMaskLineMode(2);
    controller->seekToTime(11);
    EXPECT_TRUE(lineMask->isHidden());
    controller->seekToTime(15);
    EXPECT_FALSE(lineMask->isHidden());
    // Off while the strip keeps the element: the picture is no longer covered.
    p.setting->setVideoMaskLineMode(0);
    settle();
    // The same object as before, not a new one, which also keeps the lineMask reference valid for
    // the check below.
    ASSERT_EQ(controller->element(K::Mask), masks);
    EXPECT_TRUE(lineMask->isHidden());
}

TEST_F(CueElements, LinePreviewShowsTheLineFromThePrerollToItsEnd)
{
    line(10, 2, QStringLiteral("First line"));
    ZNFilmedLine* second = line(20, 2, QStringLiteral("Second line"));
    p.setting->setVideoLinePreviewMode(2);
    p.setting->setVideoLinePreviewShowCharacterName(false);
    make();
    auto* lp = element<ZNVideoLinePreviewController>(K::LinePreview);
    ASSERT_NE(lp, nullptr);
    // The preroll is one second long and its first instant does not count: at 9.0 there is no line
    // yet, at 9.001 the line of 10 s is up.
    controller->seekToTime(9.0);
    EXPECT_EQ(lp->spokenLine(), nullptr);
    controller->seekToTime(9.001);
    ASSERT_NE(lp->spokenLine(), nullptr);
    EXPECT_EQ(lp->mainBox()->textLayer()->string().text, QStringLiteral("First line"));
    EXPECT_FALSE(lp->mainBox()->isHidden());
    EXPECT_TRUE(lp->containsPoint(lp->linePreviewRect().center()));
    // Between lines the last one stays up; subtitle mode hides it.
    controller->seekToTime(15);
    EXPECT_EQ(lp->mainBox()->textLayer()->string().text, QStringLiteral("First line"));
    p.setting->setVideoLinePreviewSubtitleMode(true);
    controller->seekToTime(15.5);
    EXPECT_TRUE(lp->mainBox()->isHidden());
    // The text is laid out again only when it changes.
    controller->seekToTime(20);
    // Taken after the seek to 20, which has already set the second line's text. The two seeks that
    // follow stay within that line, so the count must not move.
    const int typeset = lp->mainBox()->typesetCount();
    controller->seekToTime(20.5);
    controller->seekToTime(21);
    EXPECT_EQ(lp->mainBox()->typesetCount(), typeset);
    // Minimum 20 and maximum 10: 20 points.
    p.setting->setVideoLinePreviewTextMinimumFontSize(20);
    p.setting->setVideoLinePreviewTextMaximumFontSize(10);
    controller->seekToTime(21.5);
    EXPECT_DOUBLE_EQ(lp->mainBox()->textLayer()->fontSize(), 20);
    // Three lines: the first line has no previous one.
    d.defaults.setBool(QStringLiteral("zn_3_line_previewing"), true);
    drainEvents();
    // Back in the first line's preroll, so that line is the main one, the second is the next one
    // and nothing comes before.
    controller->seekToTime(9.5);
    EXPECT_EQ(lp->previousLine(), nullptr);
    EXPECT_EQ(lp->nextLine(), second->currentlyDefaultSpokenLine());
    EXPECT_TRUE(lp->previousBox()->isHidden());
    EXPECT_FALSE(lp->nextBox()->isHidden());
    // With y up, a QRectF's top() is the lower edge and bottom() the upper one. The next box's
    // lower edge may lie less than a point above the main box's upper edge.
    EXPECT_LT(lp->nextBox()->containerLayer()->frame().top(), lp->mainBox()->containerLayer()->frame().bottom() + 1);
}

TEST_F(CueElements, LinePreviewWithTheCustomFontTakesANewBandFontAtOnce)
{
    line(10, 2, QStringLiteral("First line"));
    p.setting->setVideoLinePreviewMode(2);
    d.defaults.setBool(QStringLiteral("zn_use_custom_font_preview"), true);
    // Stored before make(), so the first font shown comes from the setting and owes nothing to an
    // announcement.
    p.setting->setVideoScrollTextFontName(QStringLiteral("DejaVu Sans"));
    make();
    auto* lp = element<ZNVideoLinePreviewController>(K::LinePreview);
    ASSERT_NE(lp, nullptr);
    controller->seekToTime(10.5);
    ASSERT_FALSE(lp->mainBox()->isHidden());
    EXPECT_EQ(lp->mainBox()->textLayer()->font().family(), QStringLiteral("DejaVu Sans"));
    // The band popover stores the font, then announces it; no seek follows while paused.
    p.setting->setVideoScrollTextFontName(QStringLiteral("DejaVu Serif"));
    NotificationCenter::defaultCenter().post(QStringLiteral("rb_font_changed"), nullptr,
                                             {{QStringLiteral("font"), QStringLiteral("DejaVu Serif")}});
    EXPECT_EQ(lp->mainBox()->textLayer()->font().family(), QStringLiteral("DejaVu Serif"));
}

TEST_F(CueElements, LinePreviewNeighboursOfLinesStartingTogether)
{
    ZNFilmedLine* a = line(10, 2, QStringLiteral("A"));
    ZNFilmedLine* b = line(10, 2, QStringLiteral("B"));
    // Equal starts are told apart by the time of creation. A, made at 100 s, comes before B, made
    // at 200 s, so each has the other on one side and nothing on the other. The creation times
    // have to be set, as the starts give no order.
    a->setCreatedAt(QDateTime::fromSecsSinceEpoch(100));
    b->setCreatedAt(QDateTime::fromSecsSinceEpoch(200));
    const std::vector<ZNFilmedLine*> all{a, b};
    const ZNLineNeighbours ofA = lineNeighbours(all, a);
    const ZNLineNeighbours ofB = lineNeighbours(all, b);
    EXPECT_EQ(ofA.previous, nullptr);
    EXPECT_EQ(ofA.next, b);
    EXPECT_EQ(ofB.previous, a);
    EXPECT_EQ(ofB.next, nullptr);
}

TEST_F(CueElements, TeleprompterBoxesReachTheBarAsTheirLinesStart)
{
    line(10, 2, QStringLiteral("Here it comes."));
    line(11, 1, QStringLiteral("And again."));
    p.setting->setVideoTelepromptLineMode(2);
    make({800, 600});
    auto* tp = element<ZNVideoTelepromptController>(K::Teleprompt);
    ASSERT_NE(tp, nullptr);
    // At 200 points a second, 600 points show three seconds, 8.5 to 11.5 s with the bar halfway.
    // Both lines fall within them, the second one still on its way.
    controller->seekToTime(10);
    const auto& boxes = tp->telepromptLayer()->visibleLines();
    ASSERT_EQ(boxes.size(), 2u);
    // The upper edges (y up: y + height): on the bar halfway, and 200 points (1 s) below it.
    EXPECT_DOUBLE_EQ(boxes[0]->frame().bottom(), 300);
    EXPECT_DOUBLE_EQ(boxes[1]->frame().bottom(), 100);
    EXPECT_EQ(tp->telepromptLayer()->triggerBar()->frame(), QRectF(0, 300, 800, 1));
    // Boxes are reused by line.
    controller->seekToTime(10.5);
    // At 30 s both lines have long left the picture and no box is visible. Coming back to 10 s has
    // to take up the two boxes made before, which the creation count of 2 shows.
    controller->seekToTime(30);
    EXPECT_TRUE(tp->telepromptLayer()->visibleLines().empty());
    controller->seekToTime(10);
    EXPECT_EQ(tp->telepromptLayer()->createdCount(), 2);
    // Constant height: the speed jumps to the current line's.
    p.setting->setVideoTelepromptScrollMode(2);
    controller->seekToTime(9);
    // No line is current at 9 s, so the base speed holds.
    EXPECT_EQ(tp->speed(), 200);
    controller->seekToTime(10.5);
    const ZNSpokenLine* current = tp->visibleSpokenLines().front();
    // In this mode a line's box passes the bar in exactly its duration: its height divided by its
    // 2 s, rounded to a whole number of points a second.
    EXPECT_EQ(tp->speed(), qint64(std::round(tp->heightForLine(current) / 2)));
}

TEST_F(CueElements, CharacterProgressTagsArriveAtTheTrigger)
{
    ZNCharacter* bob = character(QStringLiteral("BOB"), QColor(Qt::blue));
    line(12, 2, QStringLiteral("One"));
    line(12.5, 2, QStringLiteral("Two"), bob);
    p.setting->setVideoProgressLineMode(2);
    p.setting->setVideoProgressTriggerMode(1);
    make();
    auto* cp = element<ZNVideoCharacterProgressController>(K::Progress);
    ASSERT_NE(cp, nullptr);
    // Tags travel for 3 s. At 10 s, ANNA's line is 2 s ahead and a third of the way along, and
    // BOB's is 2.5 s ahead and a sixth of the way along.
    controller->seekToTime(10);
    const auto& tags = cp->progressLayer()->visibleNames();
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_DOUBLE_EQ(tags[0]->progress, 1 - 2.0 / 3);
    EXPECT_EQ(tags[0]->textForegroundColor(), QColor(Qt::black));
    EXPECT_EQ(tags[1]->textForegroundColor(), QColor(Qt::white));
    // Right 30 % of the picture, full height.
    const QRectF column = cp->progressLayer()->frame();
    EXPECT_NEAR(column.x(), 1344, 1e-3);
    EXPECT_NEAR(column.width(), 576, 1e-3);
    EXPECT_EQ(column.height(), 1080);
    EXPECT_TRUE(cp->containsPoint({1500, 5}));
    controller->seekToTime(12);
    // ANNA's line starts at this very time and its tag has arrived, so it is gone; BOB's, half a
    // second ahead, is left.
    ASSERT_EQ(cp->progressLayer()->visibleNames().size(), 1u);
    p.setting->setVideoProgressFontSize(30);
    EXPECT_EQ(cp->progressLayer()->nameHeight(), progressTagHeight(30));
}

TEST_F(CueElements, WaveformBufferIsDrawnOncePerFiveSecondsAndOnAGainChange)
{
    p.setting->setVideoTriggerOffset(0.25);
    p.setting->setVideoScrollTextSpeed(200);
    p.setting->setVideoShowWaveForm(true);
    p.setting->setVideoShowTrigger(true);
    p.setting->setVideoTriggerWidth(4);
    make({1200, 800});
    auto* wf = element<ZNVideoWaveFormController>(K::WaveForm);
    ASSERT_NE(wf, nullptr);
    // One byte a sample, 8000 samples a second, for the 60 s from 0. The data reaches well past
    // the buffer's end, so the end times below come from the window alone.
    wf->setWaveform(ZNStripWaveform{QByteArray(8000 * 60, char(40)), 0, 60});
    controller->seekToTime(10);
    const auto& buffer = wf->bufferLayer();
    // 1200 points at 200 a second show 6 s, a quarter of them before the trigger: 10 − 1.5 = 8.5
    // to 14.5 s. The buffer runs 5 s further, to 19.5.
    EXPECT_EQ(buffer->startTime, 8.5);
    EXPECT_EQ(buffer->endTime, 19.5);
    const int draws = buffer->drawCount();
    // The last step is at 14.6 s, where the window ends at 19.1, still inside the buffer. At 15 s
    // it ends at 19.5, on the buffer's end, and that is enough for a new drawing.
    for (double t = 10.1; t < 14.99; t += 0.5)
        controller->seekToTime(t);
    EXPECT_EQ(buffer->drawCount(), draws);
    controller->seekToTime(15);
    EXPECT_EQ(buffer->drawCount(), draws + 1);
    EXPECT_EQ(wf->triggerLayer()->frame().x(), 0.25 * 1200 - 4);
    d.defaults.setDouble(QStringLiteral("zn_waveform_scale"), 2.0);
    drainEvents();
    EXPECT_EQ(buffer->drawCount(), draws + 2);
    // The same value once more: a default that is written but not changed must not cost a drawing.
    d.defaults.setDouble(QStringLiteral("zn_waveform_scale"), 2.0);
    drainEvents();
    EXPECT_EQ(buffer->drawCount(), draws + 2);
    p.setting->setVideoShowTrigger(false);
    EXPECT_EQ(wf->triggerLayer(), nullptr);
}

TEST_F(CueElements, EveryPopoverOpensByAClickWithItsOptionsInOrder)
{
    // Runs before make(), so that an element of each kind in the table exists to be asked for its
    // settings view.
    switchEverythingOn(p.setting, d.defaults);
    make();
    struct Case {
        K kind;
        const char* label;
        QStringList titles;
    };
    // The order is part of the contract: an entry's index is the stored position, 0 for the top
    // right up to 3 for the bottom left.
    const QStringList corners{QStringLiteral("Top Right"), QStringLiteral("Top Left"), QStringLiteral("Bottom Right"),
                              QStringLiteral("Bottom Left")};
    for (const Case& c :
         {Case{K::TimeCode, "Position", corners}, Case{K::RecordIndicator, "Position", corners},
          Case{K::Mask,
               "Line mask",
               {QStringLiteral("Off"), QStringLiteral("Current line(s)"), QStringLiteral("All lines")}},
          Case{K::Teleprompt,
               "Scrolling",
               {QStringLiteral("Constant Speed (Auto Fit Text)"), QStringLiteral("Constant Speed (Auto Fill Text)")}},
          Case{K::LinePreview,
               "Content",
               {QStringLiteral("Line only"), QStringLiteral("On Screen Comment only"),
                QStringLiteral("Line & On Screen Comment")}},
          Case{K::Progress,
               "Arrives",
               {QStringLiteral("When Appear on Screen"), QStringLiteral("When Reach Trigger Bar")}},
          Case{K::PlaybackProgress,
               "Show",
               {QStringLiteral("Off"), QStringLiteral("Current line(s)"), QStringLiteral("All lines")}}}) {
        SCOPED_TRACE(elementName(c.kind));
        ZNVideoOverlayElement* e = controller->element(c.kind);
        ASSERT_NE(e, nullptr);
        // Owned here, so each view and its child widgets are gone before the next kind builds its
        // own.
        std::unique_ptr<QWidget> view(e->makeSettingsView(p.setting));
        ASSERT_NE(view, nullptr);
        auto* box = view->findChild<QComboBox*>(QString::fromLatin1(c.label));
        ASSERT_NE(box, nullptr);
        QStringList titles;
        for (int i = 0; i < box->count(); ++i)
            titles << box->itemText(i);
        EXPECT_EQ(titles, c.titles);
    }
    // A click on the teleprompter opens its popover, and a choice there reaches the setting.
    controller->mouseDown({960, 540});
    ASSERT_EQ(controller->currentPopoverElement(), K::Teleprompt);
    auto* scroll = controller->currentPopover()->content()->findChild<QComboBox*>(QStringLiteral("Scrolling"));
    ASSERT_NE(scroll, nullptr);
    scroll->setCurrentIndex(1);
    // Qt emits activated for a user's choice and not for setCurrentIndex(), so the test has to
    // emit it for the choice to count as one.
    emit scroll->activated(1);
    EXPECT_EQ(p.setting->videoTelepromptScrollMode(), 1);
}

TEST_F(CueElements, EachElementLooksAsStored)
{
    ZNCharacter* bob = character(QStringLiteral("BOB"), QColor(60, 120, 230));
    anna->setColor(QColor(200, 60, 50));
    ZNFilmedLine* a = line(10, 2, QStringLiteral("Where were you on the night of the twelfth?"));
    ZNFilmedLine* b = line(12.5, 2, QStringLiteral("At home."), bob);
    switchEverythingOn(p.setting, d.defaults);
    p.setting->setVideoMaskShowUpperPictureMask(true);
    p.setting->setVideoProgressLineMode(2);
    p.setting->setVideoTelepromptLineMode(2);
    p.setting->setVideoLinePreviewMode(2);
    p.setting->setVideoShowTrigger(true);
    make({480, 270});
    auto* wf = element<ZNVideoWaveFormController>(K::WaveForm);
    ASSERT_NE(wf, nullptr);
    QByteArray samples(8000 * 30, 0);
    // A quick wave under a slow swell gives the strip loud and quiet parts. The product of the
    // sines stays within ±1, so samples stay within ±100 and fit a signed byte.
    for (int i = 0; i < samples.size(); ++i)
        samples[i] = char(int(100 * std::sin(i / 40.0) * std::sin(i / 9000.0)));
    wf->setWaveform(ZNStripWaveform{samples, 0, 30});
    controller->selectFilmLines({a, b});
    controller->showRecordingIndicator(false);
    // Within the first line and 1.5 s before the second, so that both current and coming lines
    // have something to show.
    controller->seekToTime(11);
    // The golden's name comes from elementName(), so a renamed element looks for a picture of
    // another name.
    for (K kind : {K::TimeCode, K::WaveForm, K::LinePreview, K::Ruler, K::Mask, K::Progress, K::Teleprompt,
                   K::RecordIndicator, K::PlaybackProgress})
        expectMatchesGolden(render(kind), QString::fromLatin1(elementName(kind)));
}

} // namespace
} // namespace zn::test
