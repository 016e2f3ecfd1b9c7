// The timeline pane on a real document: tracks of a scene, coalesced rebuilds, selection with
// the script edit controller both ways, the play head while playing, zoom, snapping, menu titles
// and a two-line drag undone in one step.
#include "TimelineEditorTestSupport.h"

#include "Common/SpeechBlocks/ZNWaveFormAudioBlockDescription.h"
#include "MainWindow/ZNMainWindowDocument.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNWaveFormData.h"
#include "Models/ZNWord.h"
#include "TimeLineEditor/Editor/ZNCloudService.h"
#include "TimeLineEditor/Editor/ZNDetectionLineItemView.h"
#include "TimeLineEditor/Editor/ZNTimelineEditorViewController.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <thread>

namespace zn::test {
namespace {

// The fixture adds three helpers to the pane test: a one-line text of the tracks, a cast for a
// scene, and a waveform of 20 s. The editor, project, context, defaults and transport used below
// come from the base class, and the tests create their scenes and lines before or after the editor
// as the case demands.
class TimelineEditorTest : public TimelinePaneTest {
protected:
    // The kinds and characters of the tracks, as "W S A S B S".
    QString layout() const
    {
        // One part is written per track, in track order, so a comparison with one string checks
        // the number, the order and the contents of the rows together.
        QStringList parts;
        for (const auto& t : editor->tracks()) {
            switch (t->kind()) {
            case ZNTimelineTrack::Kind::Waveform:
                parts << QStringLiteral("W");
                break;
            case ZNTimelineTrack::Kind::DragSeparator:
                parts << QStringLiteral("S");
                break;
            default:
                // The item count is appended to either alternative, because + binds tighter than
                // <<. A row for ANNA with two lines reads "ANNA(2)", and the row of lines without
                // a character reads "-(1)".
                parts << (t->character() ? t->character()->name().value_or(QString()) : QStringLiteral("-")) +
                             QStringLiteral("(%1)").arg(t->allItems().size());
            }
        }
        return parts.join(QLatin1Char(' '));
    }
    // The scene's cast, in this order.
    void cast(ZNScene* s, std::initializer_list<ZNCharacter*> characters)
    {
        // The order of the list matters: the layout tests expect the character rows in the order
        // in which the characters are added here.
        for (ZNCharacter* c : characters)
            s->addSceneCharacterOptionForCharacterIfRequired(c);
        s->reloadCharacters();
    }
    // Makes a default waveform of 20 s beginning at the given second and puts its media in use.
    // With an editor already running, the callers still have to process the context's pending
    // changes and post the media notification themselves.
    ZNWaveFormData* waveform(double start)
    {
        // Media from earlier calls are taken out of use first, so that the newest one is the one
        // in use. Tests that call this twice, to change the media or in a loop, depend on it.
        for (ZNMediaFile* other : project()->mediaFile())
            other->setInUse(false);
        auto* media = context()->insert<ZNMediaFile>();
        media->setProject(project());
        media->setInUse(true);
        auto* w = context()->insert<ZNWaveFormData>();
        w->setMediaFile(media);
        // One byte per sample at 8000 samples a second: 160000 bytes make the 20 s stored as the
        // duration on the next line. The two have to be changed together.
        w->setWaveFormData(QByteArray(8000 * 20, char(10)));
        w->setDuration(20);
        w->setStart(start);
        w->setIsDefault(true);
        return w;
    }
};

// Three of the four lines have a character and one has none, so the row for lines without a
// character appears too. It comes before the character rows, and a separator follows each row.
TEST_F(TimelineEditorTest, ScenesBecomeARowPerCharacterInTheScenesOrder)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    ZNCharacter* a = character(QStringLiteral("ANNA"));
    ZNCharacter* b = character(QStringLiteral("BEN"));
    line(s, 1, 1, a);
    line(s, 3, 1, b);
    // ANNA's second line is done, which is what makes her count fall from 2 to 1 once done lines
    // are hidden, while BEN's count stays at 1.
    line(s, 5, 1, a)->setIsDone(true);
    line(s, 7, 1, nullptr);
    cast(s, {a, b});
    auto& e = startEditor();
    // This call rebuilds the tracks before it returns: the layout is read straight after it, with
    // no events drained in between.
    e.forceReloadTimelineForScene(s);
    EXPECT_EQ(layout(), QStringLiteral("W S -(1) S ANNA(2) S BEN(1) S"));

    // Hidden done lines leave their character's row, even an empty one.
    defaults.setBool(QStringLiteral("zn_hide_done_lines"), true);
    e.forceReloadTimelineForScene(s);
    EXPECT_EQ(layout(), QStringLiteral("W S -(1) S ANNA(1) S BEN(1) S"));

    // A filter of ANNA alone: no BEN row, no lines without character.
    const auto all = project()->sortedCharactersForFilter();
    // The filter is a set of positions in the sorted character list, not of characters, so ANNA's
    // position is looked up in that list instead of being assumed from the order of creation.
    project()->setIndexesOfFilteredCharacters(
        std::set<qsizetype>{qsizetype(std::find(all.begin(), all.end(), a) - all.begin())});
    e.forceReloadTimelineForScene(s);
    // Hiding done lines is still switched on from the step before, hence ANNA(1) and not ANNA(2).
    EXPECT_EQ(layout(), QStringLiteral("W S ANNA(1) S"));

    // Without a scene the waveform row and its separator remain, so the pane always has a first
    // track to read.
    e.forceReloadTimelineForScene(nullptr);
    EXPECT_EQ(layout(), QStringLiteral("W S"));
}

TEST_F(TimelineEditorTest, HeightsFollowTheMultiplierAndTheModes)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    line(s, 1, 1, character(QStringLiteral("ANNA")));
    line(s, 3, 1, nullptr);
    cast(s, {character(QStringLiteral("ANNA"))});
    auto& e = startEditor();
    struct Case {
        double stored;
        double multiplier;
    };
    // The stored font size is not the row multiplier itself. In these cases 1.2 and 2.0 come out
    // at three quarters, 0.9 and 1.5, while 0.8 is taken as it is. A larger stored value can
    // therefore give a lower row than a smaller one near 1.
    for (const Case c : {Case{1.2, 0.9}, Case{0.8, 0.8}, Case{2.0, 1.5}}) {
        defaults.setDouble(QStringLiteral("zn_script_font_size_mult"), c.stored);
        drainEvents();
        EXPECT_NEAR(e.trackHeightMultiplier(), c.multiplier, 1e-6) << c.stored;
        e.forceReloadTimelineForScene(s);
        // Waveform 80, separator 2, no-character row unscaled, ANNA 32 × m.
        EXPECT_EQ(e.heightOfTrackAtIndex(*e.mainTimelineView(), 0), 80.0);
        EXPECT_EQ(e.heightOfTrackAtIndex(*e.mainTimelineView(), 1), 2.0);
        EXPECT_EQ(e.heightOfTrackAtIndex(*e.mainTimelineView(), 2), 32.0);
        // The tracks are waveform, separator, row without character, separator, ANNA, so ANNA has
        // index 4. Her row is 28.8, 25.6 and 48 high in the three cases. The result is an
        // optional, and dereferencing it here needs a value to be present.
        EXPECT_NEAR(*e.heightOfTrackAtIndex(*e.mainTimelineView(), 4), 32 * c.multiplier, 1e-4);
    }
    defaults.setDouble(QStringLiteral("zn_script_font_size_mult"), 1.0);
    defaults.setBool(QStringLiteral("zn_detection_mode_enabled"), true);
    drainEvents();
    e.forceReloadTimelineForScene(s);
    // Detection mode changes the kind of the script rows. The kind is asserted first, so that the
    // height checked next is known to belong to a detection row.
    ASSERT_EQ(e.tracks()[2]->kind(), ZNTimelineTrack::Kind::DetectionEnabledScriptLine);
    EXPECT_EQ(e.heightOfTrackAtIndex(*e.mainTimelineView(), 2), 60.0); // 80 × 1 × 0.75
    // An index past the last track still gives a height, the plain row height of 32, and not an
    // empty optional.
    EXPECT_EQ(e.heightOfTrackAtIndex(*e.mainTimelineView(), 99), 32.0);
}

// A drag on the separator under a row grows the row from the height it shows, also after a
// rebuild has made its track anew at the default height.
TEST_F(TimelineEditorTest, ARowGrowsFromTheHeightItShows)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    ZNCharacter* anna = character(QStringLiteral("ANNA"));
    line(s, 1, 1, anna);
    cast(s, {anna});
    auto& e = startEditor(false, QSize(1000, 600));
    ZNTimelineView& v = *e.mainTimelineView();
    // Drags the separator below ANNA's row by dy. The tracks are waveform, separator, ANNA,
    // separator, so her row is 2 and the separator is 3. An ASSERT that fails in here leaves the
    // lambda alone; the test goes on with its next check.
    const auto resizeAnna = [&](double dy) {
        // The views are laid out anew before the search, so that the separator is pressed where it
        // now stands and not where it stood before the last rebuild or resize.
        v.performReloadTimelines();
        drainEvents();
        ASSERT_EQ(e.tracks()[3]->kind(), ZNTimelineTrack::Kind::DragSeparator);
        TimelineNode* separator = nullptr;
        for (TimelineNode* node : v.visibleTrackViews())
            if (auto* track = dynamic_cast<NNReusableTimelineTrackView*>(node); track && track->trackNumber() == 3)
                separator = node;
        ASSERT_NE(separator, nullptr);
        const QPointF p = separator->frame().center();
        v.mouseDown({p, {}});
        // The positions are measured from the press and do not add up: for 28 points the mouse is
        // at +14 and then at +28, and the row must grow by 28, not by 42.
        v.mouseDragged({p + QPointF(0, dy / 2), {}});
        v.mouseDragged({p + QPointF(0, dy), {}});
        v.mouseUp({p + QPointF(0, dy), {}});
        drainEvents();
    };
    const auto shown = [&] { return *e.heightOfTrackAtIndex(v, 2); };
    struct Case {
        double multiplier;
        double first, second; // shown after +28, then after a rebuild and +6
    };
    // At a multiplier of 1 the row shows 32, then 32 + 28 = 60, then 60 + 6 = 66. At 1.5 it shows
    // 48, then 76, then 82. The dragged distance is added in points as it is, without being scaled
    // by the multiplier.
    for (const Case c : {Case{1.0, 60, 66}, Case{1.5, 76, 82}}) {
        SCOPED_TRACE(c.multiplier);
        // The font size setting of 2 is a row height multiplier of 1.5.
        defaults.setDouble(QStringLiteral("zn_script_font_size_mult"), c.multiplier == 1.0 ? 1.0 : 2.0);
        // Clears the height dragged in the round before. Otherwise the second round would begin
        // from a remembered height and not from 32 × 1.5 = 48.
        e.resetTrackHeights();
        drainEvents();
        e.forceReloadTimelineForScene(s);
        EXPECT_NEAR(shown(), 32 * c.multiplier, 1e-4);
        resizeAnna(28);
        EXPECT_NEAR(shown(), c.first, 1e-4);
        e.forceReloadTimelineForScene(s); // an edit rebuilds the tracks
        EXPECT_NEAR(shown(), c.first, 1e-4);
        resizeAnna(6);
        EXPECT_NEAR(shown(), c.second, 1e-4);
    }
}

// Renamed in the character editor or anywhere else, a character's row label shows the new name
// without waiting for another edit.
TEST_F(TimelineEditorTest, ARowLabelFollowsARenameAtOnce)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    ZNCharacter* anna = character(QStringLiteral("ANNA"));
    line(s, 1, 1, anna);
    cast(s, {anna});
    auto& e = startEditor();
    e.forceReloadTimelineForScene(s);
    e.mainTimelineView()->performReloadTimelines();
    drainEvents();
    // Reads the names from the rows of the label view. Without such a view the list is empty, so
    // the first comparison fails instead of crashing.
    const auto labels = [&] {
        QStringList names;
        if (auto* view = e.mainTimelineView()->characterNameView())
            for (const auto& row : view->rows())
                names << row.name;
        return names;
    };
    ASSERT_EQ(labels(), QStringList{QStringLiteral("ANNA")});
    // The rename is followed by nothing but the event loop. Asking for a reload here would hide a
    // missing reaction to the change of name.
    anna->setName(QStringLiteral("HANNA"));
    drainEvents();
    EXPECT_EQ(labels(), QStringList{QStringLiteral("HANNA")});
}

// Host playback is announced with the document as the sender, and the timeline refuses mouse and
// key events until the matching stop arrives. The second half follows a band font change from the
// editor down to the item views already on screen.
TEST_F(TimelineEditorTest, AHostPlaybackHoldsGesturesAndABandFontChangeReachesDetectionLines)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    line(s, 1, 1, character(QStringLiteral("ANNA")));
    cast(s, {character(QStringLiteral("ANNA"))});
    defaults.setBool(QStringLiteral("zn_detection_mode_enabled"), true);
    auto& e = startEditor();
    e.forceReloadTimelineForScene(s);
    e.mainTimelineView()->performReloadTimelines();
    drainEvents();

    NNTimelineView& view = *e.mainTimelineView();
    auto& center = NotificationCenter::defaultCenter();
    // The same notification from another object, here the transport, must leave this pane alone:
    // the sender has to be the pane's own document.
    center.post(QString::fromLatin1(kZNMIDIWillTriggerPlayBackNotification), &transport);
    EXPECT_TRUE(view.acceptMouseEvents()) << "another sender's host playback";
    center.post(QString::fromLatin1(kZNMIDIWillTriggerPlayBackNotification), document.get());
    EXPECT_FALSE(view.acceptMouseEvents());
    EXPECT_FALSE(view.acceptKeyEvents());
    center.post(QString::fromLatin1(kZNMIDIDidTriggerStopBackNotification), document.get());
    EXPECT_TRUE(view.acceptMouseEvents());
    EXPECT_TRUE(view.acceptKeyEvents());

    center.post(QStringLiteral("rb_font_changed"), nullptr, {{QStringLiteral("font"), QStringLiteral("DejaVu Serif")}});
    EXPECT_EQ(e.rythmobandFontName(), QStringLiteral("DejaVu Serif"));
    // The detection lines are counted because the loop would otherwise pass without having checked
    // any view at all.
    int detectionLines = 0;
    for (NNReusableTimelineItemView* v : view.allVisibleItemViews())
        if (auto* l = dynamic_cast<ZNTimelineItemViewForDetectionEnabledScriptLine*>(v)) {
            ++detectionLines;
            EXPECT_EQ(l->rythmobandFontName(), QStringLiteral("DejaVu Serif"));
        }
    EXPECT_EQ(detectionLines, 1);
    center.post(QStringLiteral("rb_font_changed")); // a reset: the default font
    EXPECT_EQ(e.rythmobandFontName(), QString());
}

// Requests that come in by notification are collected and carried out once in the next turn of the
// event loop, however many there are.
TEST_F(TimelineEditorTest, ManyRequestsInOneTurnRebuildOnce)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    line(s, 1, 1, character(QStringLiteral("ANNA")));
    auto& e = startEditor();
    e.forceReloadTimelineForScene(s);
    drainEvents();
    // The count is taken after draining, so that rebuilds still queued from the start of the
    // editor are not counted with those of the twenty posts.
    const int before = e.rebuildCount();
    for (int i = 0; i < 20; ++i)
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNCharacterFilterChangeNotification),
                                                 document.get());
    drainEvents();
    EXPECT_EQ(e.rebuildCount() - before, 1);
}

// The script outline selects filmed lines, while the timeline identifies its items by the key of
// the default spoken line. The test goes through both directions of that translation and checks
// that neither side answers the other with a selection of its own.
TEST_F(TimelineEditorTest, ScriptSelectionAndTimelineSelectionFollowEachOther)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    ZNCharacter* a = character(QStringLiteral("ANNA"));
    ZNFilmedLine* first = line(s, 1, 1, a);
    ZNFilmedLine* second = line(s, 4, 1, a);
    cast(s, {a});
    auto& e = startEditor();
    auto& c = *controller;
    // The editor has not been given a scene at this point. The selection of a line is what makes
    // the line's scene the current one.
    selectInTree({second});
    drainEvents();
    const QString key = second->currentlyDefaultSpokenLine()->uniqueKey();
    EXPECT_EQ(e.currentScene(), s);
    EXPECT_EQ(e.mainTimelineView()->selectedItemUniqueIdentifiers(), NNKeySet{key});
    // The play head moved onto the line, without the selection coming back.
    EXPECT_NEAR(e.currentTime(), 4.0, 1e-9);
    EXPECT_EQ(selected(), std::vector<ManagedObject*>{second});

    // Choosing the first line on the timeline selects it in the script.
    e.selectionDidChange(*e.mainTimelineView(), {first->currentlyDefaultSpokenLine()->uniqueKey()});
    drainEvents();
    EXPECT_EQ(c.currentlySelectedFilmedLines(), std::vector<ZNFilmedLine*>{first});
    EXPECT_EQ(e.shiftingLine(), first);
    EXPECT_FALSE(e.multipleSelection());
    // The neighbours' start times frame the line being shifted. Nothing comes before the first
    // line, so that side is minus infinity; the next one is the second line, at 4 s.
    EXPECT_EQ(e.prevItemStartTime(), -std::numeric_limits<double>::infinity());
    EXPECT_NEAR(e.nextItemStartTime(), 4.0, 1e-9);

    // An empty report changes nothing while deselection is off.
    e.selectionDidChange(*e.mainTimelineView(), {});
    EXPECT_EQ(c.currentlySelectedFilmedLines(), std::vector<ZNFilmedLine*>{first});
}

// While the transport plays, a time is accepted if it lies after the time last noted, and it then
// becomes the noted time itself. Once playback has stopped, the play head may go back freely.
TEST_F(TimelineEditorTest, PlayHeadNeverGoesBackWhilePlayingWithoutLoop)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    line(s, 1, 30, character(QStringLiteral("ANNA")));
    auto& e = startEditor();
    transport.playing = true;
    e.setBeforePlaybackTime(5.0);
    e.moveCurrentTimeTo(5.0, true);
    // A time equal to the noted one is refused as well: 5.0 is not later than 5.0, so the play
    // head has not moved there. After that 6.5 is accepted, and 6.0 is refused because 6.5 is now
    // the noted time.
    EXPECT_NE(e.currentTime(), 5.0);
    e.moveCurrentTimeTo(6.5, true);
    EXPECT_EQ(e.currentTime(), 6.5);
    EXPECT_EQ(e.beforePlaybackTime(), 6.5);
    e.moveCurrentTimeTo(6.0, true);
    EXPECT_EQ(e.currentTime(), 6.5);
    transport.playing = false;
    e.moveCurrentTimeTo(2.0, false);
    EXPECT_EQ(e.currentTime(), 2.0);
}

// The steps are added to the points per second and the result is held between 20 and 3600. So 3590
// + 20 stops at 3600, 30 - 20 stops at 20, and from that limit the next step in gives the full 40.
TEST_F(TimelineEditorTest, ZoomStepsStopAtTheLimits)
{
    auto& e = startEditor();
    e.setOneSecondInPoints(3590);
    e.timelineZoomIn(20);
    EXPECT_EQ(e.oneSecondInPoints(), 3600.0);
    e.setOneSecondInPoints(30);
    e.timelineZoomOut(20);
    EXPECT_EQ(e.oneSecondInPoints(), 20.0);
    e.timelineZoomIn(20);
    EXPECT_EQ(e.oneSecondInPoints(), 40.0);
}

TEST_F(TimelineEditorTest, LineEdgesSnapToSpeechBlocksCountedFromTheWaveformsStart)
{
    // The second round moves scene, line and waveform an hour on, with the block's own times
    // unchanged. An hour added twice, or not at all, goes unnoticed at an offset of 0 but shows at
    // 3600.
    for (const double offset : {0.0, 3600.0}) {
        ZNScene* s = scene(QStringLiteral("One"), offset);
        ZNFilmedLine* l = line(s, offset + 1.0, 1.0, character(QStringLiteral("ANNA")));
        cast(s, {character(QStringLiteral("ANNA"))});
        // The block below is stored relative to this waveform's start, so 2.0 to 3.5 means offset
        // + 2.0 to offset + 3.5 on the timeline.
        ZNWaveFormData* w = waveform(offset);
        ZNWaveFormAudioBlockDescription block;
        block.start = 2.0;
        block.end = 3.5;
        w->storeAudioBlocks({block});
        project()->setting()->setAudioBlockShowOnTimeline(true);
        project()->setting()->setAudioBlockLayoutAssist(true);
        auto& e = startEditor();
        e.forceReloadTimelineForScene(s);
        e.mainTimelineView()->performReloadTimelines();
        auto* view = dynamic_cast<ZNTimelineItemViewForScriptLine*>(
            e.mainTimelineView()->visibleItemViewContainingItemWithUniqueItemKey(
                l->currentlyDefaultSpokenLine()->uniqueKey()));
        ASSERT_NE(view, nullptr);
        // A point just inside the right edge makes the view treat the gesture as a change of
        // duration. Further down, a point just inside the left edge makes it a change of the
        // start. The kind of suggestion on offer depends on this call.
        view->selectionUpdateWithPoint(QPointF(view->frame().width() - 1, 5), e.mainTimelineView());
        ASSERT_TRUE(view->canProvideLayoutAssistForDuration());
        NNTimelineMouseEvent event;
        EXPECT_TRUE(*e.shouldAssistLayoutItem(*e.mainTimelineView(), view, event));
        // The block ends at offset + 3.5; the line starts at offset + 1.
        EXPECT_NEAR(*e.suggestedDurationForItem(*e.mainTimelineView(), view, 2.2, event), 2.5, 1e-9) << offset;
        // A length of 2.2 ends 0.3 s before the block's end and snaps to 2.5, while 2.19 is 0.31 s
        // away and gets no suggestion. The start behaves alike: 2.3 is drawn back to the block's
        // start at 2.0, and 2.31 is left as it is.
        EXPECT_FALSE(e.suggestedDurationForItem(*e.mainTimelineView(), view, 2.19, event).has_value()) << offset;
        view->selectionUpdateWithPoint(QPointF(1, 5), e.mainTimelineView());
        ASSERT_TRUE(view->canProvideLayoutAssistForOffset());
        EXPECT_NEAR(*e.suggestedOffsetForItem(*e.mainTimelineView(), view, offset + 2.3, event), offset + 2.0, 1e-9);
        EXPECT_FALSE(e.suggestedOffsetForItem(*e.mainTimelineView(), view, offset + 2.31, event).has_value());
        // The band of that block lies where the block plays.
        auto overlay = e.audioBlockBackgroundViewForWaveForm(w);
        // The band is asked for by the block's start and length, both counted from the waveform:
        // 3.5 - 2.0 = 1.5. Its left edge must then match the timeline's own conversion of the
        // absolute time.
        const QRectF band = overlay->bandForBlock(2.0, 1.5, 0, 10);
        EXPECT_NEAR(band.left(), e.mainTimelineView()->convertTimeToPoint(offset + 2.0), 1e-6);
        // The editor is closed and deleted while its controller still exists, and the controller
        // goes after it. Clearing the pointer keeps the deleted editor from being touched again
        // when the next round starts a new one.
        editor->close();
        delete editor;
        editor = nullptr;
        controller.reset();
    }
}

// The toolbar's switch: the bands come and go with it, and blocks are found for a waveform
// that has none yet, without a rebuild asked for by anything else.
TEST_F(TimelineEditorTest, TheSpeechBlockSwitchShowsAndHidesTheBandsAtOnce)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    line(s, 1, 1, character(QStringLiteral("ANNA")));
    ZNWaveFormData* w = waveform(0);
    // Silence with two seconds of a voice-like buzz from 5 s (8000 samples a second): a 140 Hz
    // tone with its first harmonics, its loudness rising and falling as syllables do.
    QByteArray samples(8000 * 20, char(0));
    // Samples 40000 to 55999 are filled, which is second 5 up to second 7. The length of the array
    // stays at 20 s, as the waveform's stored duration says.
    for (int i = 8000 * 5; i < 8000 * 7; ++i) {
        const double t = double(i) / 8000;
        double v = 0;
        for (int h = 1; h <= 8; ++h)
            v += std::sin(2 * M_PI * 140 * h * t) / h;
        // The loudness swings between 0.2 and 1.0 of the tone four times a second. The scaled
        // result is clamped before it is narrowed to a byte, so that a peak cannot wrap round to
        // the opposite sign.
        v *= 0.6 + 0.4 * std::sin(2 * M_PI * 4 * t);
        samples[i] = char(std::clamp(int(std::lround(v * 60)), -127, 127));
    }
    w->setWaveFormData(samples);
    // Layout assistance alone neither shows bands nor finds blocks, as the two checks before the
    // switch confirm.
    project()->setting()->setAudioBlockLayoutAssist(true);
    auto& e = startEditor();
    e.forceReloadTimelineForScene(s);
    e.mainTimelineView()->performReloadTimelines();
    drainEvents();
    const int rebuilds = e.rebuildCount();
    EXPECT_TRUE(e.mainTimelineView()->backgroundOverlayViews().empty());
    // There must be no blocks yet; otherwise the later check could not tell that it was the switch
    // that found them.
    EXPECT_TRUE(w->audioBlockDescriptions().empty());

    // Changing the setting and draining events is the whole trigger. The new rebuild, the band and
    // the detected blocks must all follow from it.
    project()->setting()->setAudioBlockShowOnTimeline(true);
    drainEvents();
    EXPECT_GT(e.rebuildCount(), rebuilds);
    ASSERT_EQ(e.mainTimelineView()->backgroundOverlayViews().size(), 1u);
    ASSERT_FALSE(w->audioBlockDescriptions().empty()) << "the switch finds the blocks";
    EXPECT_NEAR(w->audioBlockDescriptions().front().start, 5.0, 0.25); // the detector needs a few frames

    project()->setting()->setAudioBlockShowOnTimeline(false);
    drainEvents();
    EXPECT_TRUE(e.mainTimelineView()->backgroundOverlayViews().empty());
}

// With new lines placed on speech, pasted rows take the next blocks of the waveform in use,
// one after the other, from the play head.
TEST_F(TimelineEditorTest, PastedLinesTakeTheNextSpeechBlocks)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    // The waveform begins at 100 s, so the two blocks below lie at 102 to 103.5 and at 105 to 106
    // on the timeline.
    ZNWaveFormData* w = waveform(100);
    std::vector<ZNWaveFormAudioBlockDescription> blocks(2);
    blocks[0].start = 2.0;
    blocks[0].end = 3.5;
    blocks[1].start = 5.0;
    blocks[1].end = 6.0;
    w->storeAudioBlocks(blocks);
    project()->setting()->setAudioBlockShowOnTimeline(true);
    project()->setting()->setEditorNewLinePlacementMode(1);
    auto& e = startEditor();
    selectInTree({s});
    drainEvents();
    // The play head is placed after the selection, because selecting in the outline can move it.
    // At 101 s it lies before the first block, so both blocks are still ahead.
    e.mainTimelineView()->setCurrentTime(101);
    ASSERT_TRUE(controller->shouldAutomaticAlignNewLineWithAudioBlock());
    // Two rows give two lines, and the line break at the end adds no third. Each line takes the
    // start and the length of its block: 102 for 1.5 s and 105 for 1 s.
    const std::vector<ZNFilmedLine*> lines = controller->pasteFromString(QStringLiteral("First row\nSecond row\n"));
    ASSERT_EQ(lines.size(), 2u);
    // Blocks count from the waveform's start, 100 s.
    EXPECT_NEAR(lines[0]->startTime(), 102.0, 1e-9);
    EXPECT_NEAR(lines[0]->durationTime(), 1.5, 1e-9);
    EXPECT_NEAR(lines[1]->startTime(), 105.0, 1e-9);
    EXPECT_NEAR(lines[1]->durationTime(), 1.0, 1e-9);

    // With the placement mode back at 0, the blocks are ignored and the row goes to the play head,
    // which the paste before has left at 101 s.
    project()->setting()->setEditorNewLinePlacementMode(0);
    const std::vector<ZNFilmedLine*> free = controller->pasteFromString(QStringLiteral("Third row\n"));
    ASSERT_EQ(free.size(), 1u);
    EXPECT_NEAR(free[0]->startTime(), 101.0, 1e-9) << "placed at the play head";
}

// The menu's texts and the data behind its commands are prepared from the clicked word and the
// clicked row. The test reads that prepared state without opening a menu.
TEST_F(TimelineEditorTest, ContextMenuTitlesDependOnTheClick)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    ZNCharacter* a = character(QStringLiteral("ANNA"));
    ZNFilmedLine* l = line(s, 1, 3, a, QStringLiteral("Hello there friend"));
    line(s, 6, 1, a, QStringLiteral("Alone"));
    cast(s, {a});
    auto& e = startEditor();
    e.forceReloadTimelineForScene(s);
    ZNSpokenLine* spoken = l->currentlyDefaultSpokenLine();
    const auto words = spoken->sortedWordList();
    ASSERT_EQ(words.size(), 3u);
    e.updateSplitLineMenuItemTitleForWord(nullptr);
    EXPECT_EQ(e.menuState().menuTitleForSplitLineFrom, QStringLiteral("Split line - No word selected"));
    e.updateSplitLineMenuItemTitleForWord(words[0]);
    EXPECT_EQ(e.menuState().menuTitleForSplitLineFrom, QStringLiteral("Split line after \"Hello\""));
    // The index is that of the first word of the new second line, and both parts need a word. The
    // first word cannot open the second line, so a click on it splits after it, at 1, whereas a
    // click on the last of three words splits before that word, at 2.
    EXPECT_EQ(e.menuState().indexOfWordToSplitLineFrom, 1);
    e.updateSplitLineMenuItemTitleForWord(words[2]);
    EXPECT_EQ(e.menuState().menuTitleForSplitLineFrom, QStringLiteral("Split line from \"friend\""));
    EXPECT_EQ(e.menuState().indexOfWordToSplitLineFrom, 2);
    // A line of one word has no place to be split. The title says so, and the line to split is
    // reset to null, so nothing remains of the three-word line handled just before.
    e.updateSplitLineMenuItemTitleForWord(
        line(s, 9, 1, a, QStringLiteral("Alone"))->currentlyDefaultSpokenLine()->sortedWordList()[0]);
    EXPECT_EQ(e.menuState().menuTitleForSplitLineFrom, QStringLiteral("Split line - Line is too short"));
    EXPECT_EQ(e.menuState().spokenLineToSplit, nullptr);

    // On the waveform no line can be added, and the command does nothing.
    e.mainTimelineView()->performReloadTimelines();
    TimelineNode* waveRow = nullptr;
    TimelineNode* annaRow = nullptr;
    // The rows are found by the type of their view and not by index, so the check does not depend
    // on how many rows and separators come between them.
    for (TimelineNode* t : e.mainTimelineView()->visibleTrackViews()) {
        if (dynamic_cast<ZNTimelineTrackViewForAudioTrack*>(t))
            waveRow = t;
        if (dynamic_cast<ZNTimelineTrackViewForScriptLineTrack*>(t))
            annaRow = t;
    }
    ASSERT_TRUE(waveRow && annaRow);
    e.willShowContextualMenuAt(*e.mainTimelineView(), 2.0, QPointF(10, 10), waveRow);
    EXPECT_EQ(e.menuState().menuTitleForAddLine, QStringLiteral("Can't add line here"));
    EXPECT_FALSE(e.menuState().canAddLineHere);
    // The command is called even though the menu state forbids it. An unchanged number of lines
    // shows that the command looks at that state itself and does not rely on a disabled menu
    // entry.
    const std::size_t linesBefore = s->sortedFilmedLine().size();
    e.addLineFromPopUpMenu();
    EXPECT_EQ(s->sortedFilmedLine().size(), linesBefore);
    e.willShowContextualMenuAt(*e.mainTimelineView(), 2.0, annaRow->mapRectToRoot(annaRow->bounds()).center(), annaRow);
    // The title is compared up to the time, whose text depends on the time format in use.
    EXPECT_TRUE(e.menuState().menuTitleForAddLine.startsWith(QStringLiteral("Add line of 'ANNA' at ")));
    EXPECT_GT(e.mainTimelineView()->contextMenu()->actions().size(), 5);
}

// Pressing one of two selected lines moves both by the same distance. At 100 points a second the
// 50 points are 0.5 s, so the starts go from 1 and 3 to 1.5 and 3.5.
TEST_F(TimelineEditorTest, DraggingTwoLinesIsOneUndoStep)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    ZNCharacter* a = character(QStringLiteral("ANNA"));
    ZNFilmedLine* first = line(s, 1, 1, a);
    ZNFilmedLine* second = line(s, 3, 1, a);
    cast(s, {a});
    auto& e = startEditor();
    e.mainTimelineView()->setOneSecondInPoints(100);
    e.forceReloadTimelineForScene(s);
    e.mainTimelineView()->performReloadTimelines();
    drainEvents();
    selectInTree({first, second});
    drainEvents();
    ASSERT_EQ(e.mainTimelineView()->selectedItemUniqueIdentifiers().size(), 2);
    // The undo stack is emptied after the preparations, so that the single undo below can take
    // back nothing but the drag.
    undo()->removeAllActions();
    ZNTimelineView& v = *e.mainTimelineView();
    // The timeline asks this function for the modifier keys. Returning none keeps the drag a plain
    // one, whatever the keyboard's state is while the test runs.
    v.setKeyboardModifiersSource([] { return Qt::KeyboardModifiers(); });
    auto* item = dynamic_cast<TimelineNode*>(
        v.visibleItemViewContainingItemWithUniqueItemKey(first->currentlyDefaultSpokenLine()->uniqueKey()));
    ASSERT_NE(item, nullptr);
    const QPointF p = item->mapRectToRoot(item->bounds()).center();
    v.mouseDown({p, {}});
    v.mouseDragged({p + QPointF(25, 0), {}});
    v.mouseDragged({p + QPointF(50, 0), {}});
    v.mouseUp({p + QPointF(50, 0), {}});
    drainEvents();
    EXPECT_NEAR(first->startTime(), 1.5, 1e-6);
    EXPECT_NEAR(second->startTime(), 3.5, 1e-6);
    undo()->undo();
    drainEvents();
    EXPECT_NEAR(first->startTime(), 1.0, 1e-6);
    EXPECT_NEAR(second->startTime(), 3.0, 1e-6);
}

// Pressing a word's handle, moving in steps and letting go, through the timeline's own mouse
// events, retimes that edge in one undo step; a drag from a word's body leaves the words and
// moves the play head.
TEST_F(TimelineEditorTest, DraggingAWordHandleRetimesThatEdge)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    ZNCharacter* a = character(QStringLiteral("ANNA"));
    ZNFilmedLine* l = line(s, 1, 3, a, QStringLiteral("one two three"));
    cast(s, {a});
    ZNSpokenLine* spoken = l->currentlyDefaultSpokenLine();
    // Spreads the three words over the 3 s of the line, one second for each. The positions in the
    // table below are worked out from these edges.
    spoken->resetWordTimesEvenly();
    // Seconds of each word, "start-end" to the millisecond.
    const auto times = [&] {
        QStringList out;
        for (const ZNWord* w : spoken->sortedWordList())
            out << QStringLiteral("%1-%2").arg(w->startTime(), 0, 'f', 3).arg(w->end(), 0, 'f', 3);
        return out.join(u' ');
    };
    ASSERT_EQ(times().toStdString(), "1.000-2.000 2.000-3.000 3.000-4.000");
    auto& e = startEditor();
    ZNTimelineView& v = *e.mainTimelineView();
    // At 100 points a second the line is 300 wide with word edges at 100 and 200, so 98 grips the
    // first word's end, 102 the second word's start and 150 a word's body. A move of 30 points is
    // 0.3 s there, and at 20 points a second 6 points are 0.3 s as well.
    const struct {
        const char* what;
        double pointsPerSecond; // 100: a box per word; 20: the line's text with its end handle
        bool gap; // the first word ends 0.1 s before the second starts
        double x; // in the line's view
        double move; // in three equal steps
        const char* words;
    } cases[] = {
        {"the tail of the last word", 100, false, 298, 30, "1.000-2.000 2.000-3.000 3.000-4.300"},
        {"the end of an inner word", 100, false, 98, -30, "1.000-1.700 2.000-3.000 3.000-4.000"},
        {"the start of an inner word", 100, false, 102, 30, "1.000-2.000 2.300-3.000 3.000-4.000"},
        {"the gap between two words", 100, true, 95, 30, "1.000-2.200 2.300-3.000 3.000-4.000"},
        {"the end handle of the text", 20, false, 58, 6, "1.000-2.000 2.000-3.000 3.000-4.300"},
        {"the body of a word", 100, false, 150, 30, "1.000-2.000 2.000-3.000 3.000-4.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        spoken->resetWordTimesEvenly();
        // A word's normal duration is a share of the line's length: 0.3 of 3 s is 0.9 s, so the
        // word ends at 1.9 s. A press at 95 lies between that end and the next start, and dragging
        // it moves both edges by 0.3 s, to 2.2 and 2.3, keeping the gap.
        if (c.gap)
            spoken->sortedWordList().front()->setNormalDuration(0.3);
        // Noted after the gap has been made, because the undo must lead back to the words with
        // their gap and not to the even spread.
        const std::string before = times().toStdString();
        v.setOneSecondInPoints(c.pointsPerSecond);
        e.forceReloadTimelineForScene(s);
        v.performReloadTimelines();
        // Changing the scale can leave the pane scrolled elsewhere. Back at the origin the line is
        // in view, which matters here because the events go through the real viewport widget and
        // not straight to the timeline.
        v.scrollContentTo(QPointF());
        drainEvents();
        undo()->removeAllActions();
        auto* item = dynamic_cast<TimelineNode*>(v.visibleItemViewContainingItemWithUniqueItemKey(spoken->uniqueKey()));
        ASSERT_NE(item, nullptr);
        const QRectF r = item->mapRectToRoot(item->bounds());
        // The positions in the table hold for a view of 300 or 60 points. If the width were
        // different, the press would miss the intended handle and the failures after it would
        // mislead.
        ASSERT_NEAR(r.width(), 3 * c.pointsPerSecond, 1e-6);
        QWidget* viewport = v.contentViewport();
        const QPoint press(qRound(r.x() + c.x), qRound(r.center().y()));
        QTest::mouseMove(viewport, press);
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, press);
        // The moves divide evenly by three, giving steps of 10 or 2 points, so rounding to whole
        // pixels loses nothing on the way.
        for (int step = 1; step <= 3; ++step)
            QTest::mouseMove(viewport, press + QPoint(qRound(c.move * step / 3), 0));
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, press + QPoint(qRound(c.move), 0));
        drainEvents();
        EXPECT_EQ(times().toStdString(), c.words);
        EXPECT_NEAR(l->startTime(), 1, 1e-6);
        if (QLatin1String(c.what) == QLatin1String("the body of a word")) {
            // At 100 points a second one point is 0.01 s, so the tolerance allows the play head to
            // be a single point off.
            EXPECT_NEAR(v.currentTime(), v.convertPointToTime(press.x() + c.move), 0.011) << "the play head follows";
            continue;
        }
        EXPECT_TRUE(undo()->canUndo());
        // EXPECT does not end the round, so the condition is tested again: with nothing to undo,
        // the case is given up here and the next one still runs.
        if (!undo()->canUndo())
            continue;
        undo()->undo();
        drainEvents();
        EXPECT_EQ(times().toStdString(), before) << "one step undoes the drag";
    }
}

// The flag for rearranging is set by hand and the mouse-up is delivered directly, in place of a
// real drag. The outline must be sorted again if the line has passed its neighbour's start, and
// the flag must be cleared either way.
TEST_F(TimelineEditorTest, ALineMovedPastANeighboursStartIsReSortedAtMouseUp)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    ZNCharacter* a = character(QStringLiteral("ANNA"));
    ZNFilmedLine* first = line(s, 1, 1, a);
    line(s, 3, 1, a);
    cast(s, {a});
    auto& e = startEditor();
    e.forceReloadTimelineForScene(s);
    e.selectionDidChange(*e.mainTimelineView(), {first->currentlyDefaultSpokenLine()->uniqueKey()});
    drainEvents();
    int rearranged = 0;
    // Either signal counts, a changed layout or a full reset of the model, so the test does not
    // prescribe how the outline is rearranged.
    QObject::connect(&controller->treeModel(), &QAbstractItemModel::layoutChanged, [&] { ++rearranged; });
    QObject::connect(&controller->treeModel(), &QAbstractItemModel::modelReset, [&] { ++rearranged; });
    struct Case {
        double start;
        bool resorts;
    };
    // The neighbour starts at 3 s. A line moved to exactly 3.0 has not passed it and the order
    // stands; at 3.5 it has, and the outline changes.
    for (const Case c : {Case{3.0, false}, Case{3.5, true}}) {
        rearranged = 0;
        first->currentlyDefaultSpokenLine()->setStartTime(c.start);
        e.setShouldRearrangeLines(true);
        e.mouseUp(*e.mainTimelineView(), {}, QPointF());
        EXPECT_EQ(rearranged > 0, c.resorts) << c.start;
        EXPECT_FALSE(e.shouldRearrangeLines());
    }
}

// The modes build on one another: 1 follows, 2 also scrolls, and 3 also holds the play head in
// place. An unknown mode such as 7 gives the same flags as 2.
TEST_F(TimelineEditorTest, FollowModesSetTheirThreeFlags)
{
    auto& e = startEditor();
    struct Case {
        qint64 mode;
        bool follow, scroll, fixed;
    };
    // Mode 3 comes first and 0 directly after it, so the flags must really be cleared and cannot
    // pass by still having their initial values.
    for (const Case c : {Case{3, true, true, true}, Case{0, false, false, false}, Case{1, true, false, false},
                         Case{2, true, true, false}, Case{7, true, true, false}}) {
        project()->setting()->setTimelineHeadFollowMode(c.mode);
        e.syncTimeLineFollowMode();
        EXPECT_EQ(e.followCurrentTime(), c.follow) << c.mode;
        EXPECT_EQ(e.scrollToShowCurrentTime(), c.scroll) << c.mode;
        EXPECT_EQ(e.fixedPlayheadWhileScrolling(), c.fixed) << c.mode;
    }
}

// What the modes do as the play head moves: the outline's lines under it are marked (mode 1 on),
// the timeline scrolls to keep it in view (2 on), and the outline's scene follows it while playing.
TEST_F(TimelineEditorTest, FollowModesMarkLinesScrollAndSwitchScenes)
{
    ZNCharacter* a = character(QStringLiteral("ANNA"));
    ZNScene* one = scene(QStringLiteral("One"), 0);
    ZNFilmedLine* early = line(one, 1, 2, a);
    ZNFilmedLine* late = line(one, 30, 2, a);
    cast(one, {a});
    ZNScene* two = scene(QStringLiteral("Two"), 100);
    line(two, 101, 2, a);
    cast(two, {a});
    // The pane is 600 wide and a second takes 100 points, so at most six seconds fit in. The lines
    // at 1 s and 30 s can therefore not be in view together.
    auto& e = startEditor(false, QSize(600, 300));
    ZNTimelineView& v = *e.mainTimelineView();
    v.setOneSecondInPoints(100);
    selectInTree({one});
    drainEvents();
    v.performReloadTimelines();
    drainEvents();
    const auto mode = [&](qint64 m) {
        project()->setting()->setTimelineHeadFollowMode(m);
        drainEvents();
    };
    // Compares the time's position with the part of the content now showing, so it tells whether
    // the pane has scrolled without naming a scroll position.
    const auto inView = [&](double t) {
        const QRectF clip = v.contentClipBounds();
        const double x = v.convertTimeToPoint(t);
        return x >= clip.left() && x <= clip.right();
    };

    mode(1);
    // The early line covers 1 to 3 s and the late one 30 to 32 s, so 1.5 falls in the first, and
    // 31 and 31.5 fall in the second. The marks are read right after the move, with no events
    // drained.
    e.moveCurrentTimeTo(1.5, true);
    EXPECT_TRUE(early->bold());
    EXPECT_FALSE(late->bold());
    e.moveCurrentTimeTo(31, true);
    EXPECT_TRUE(late->bold());
    EXPECT_FALSE(early->bold());
    EXPECT_FALSE(inView(31)) << "mode 1 leaves the timeline where it is";

    mode(2);
    e.moveCurrentTimeTo(31.5, true);
    // The scrolling is read after the event loop has run, unlike the marks, which are checked
    // directly after the move.
    drainEvents();
    EXPECT_TRUE(inView(31.5));

    mode(0);
    EXPECT_FALSE(late->bold()) << "leaving follow mode clears the marks";
    e.moveCurrentTimeTo(1.5, true);
    EXPECT_FALSE(early->bold());
    EXPECT_FALSE(inView(1.5));

    mode(1);
    transport.playing = true;
    // While playing, times that are not after the noted one are refused. Noting 1.5 first ensures
    // that the jump to 101.5, inside the second scene, is accepted.
    e.setBeforePlaybackTime(1.5);
    e.moveCurrentTimeTo(101.5, false);
    EXPECT_EQ(selected(), std::vector<ManagedObject*>{two}) << "the outline follows into the next scene";
    transport.playing = false;
}

// Dragging over the timeline locates the host on every fourth drag step and once more at the
// mouse-up, which also lets the host's own locates through again, whatever was selected.
TEST_F(TimelineEditorTest, ScrubbingLocatesTheHostEveryFourthStepAndFreesItsSeeksAtMouseUp)
{
    struct Link final : ZNExternalApplicationLink {
        // Keeps the calls in their order, so that a check can require exactly one call with false
        // and not merely a final state.
        void setSeekInvokedByZarnel(bool invoked) override { seekInvoked.push_back(invoked); }
        void setStopInvokedByZarnel(bool) override { }
        std::vector<bool> seekInvoked;
    } link;
    // Used for its deleter alone: when the test ends, also by a failed ASSERT, the link is
    // withdrawn. It is declared after the link and so destroyed before it, which means the
    // registry does not keep a pointer to a local that is gone.
    const std::shared_ptr<void> shared(&link, [](void*) { withdrawPart(kZNExternalApplicationLink); });
    providePart(kZNExternalApplicationLink, &link);
    ZNCharacter* a = character(QStringLiteral("ANNA"));
    ZNScene* s = scene(QStringLiteral("One"), 0);
    ZNFilmedLine* first = line(s, 1, 1, a);
    ZNFilmedLine* second = line(s, 3, 1, a);
    cast(s, {a});
    auto& e = startEditor();
    ZNTimelineView& v = *e.mainTimelineView();
    v.setOneSecondInPoints(100);
    e.forceReloadTimelineForScene(s);
    v.performReloadTimelines();
    drainEvents();
    // Below the rows: no item, no separator.
    const QPointF p(v.convertTimeToPoint(6), v.contentClipBounds().bottom() - 5);
    v.mouseDown({p, {}}); // may locate the host to the scene it selects
    // Counted after the press, so that a locate caused by the press itself does not disturb the
    // count of the drag steps.
    const std::size_t down = host.locates.size();
    for (int step = 1; step <= 9; ++step)
        v.mouseDragged({p + QPointF(step * 10, 0), {}});
    // Nine steps are made so that the last falls between two locates: 4 and 8 locate the host, 9
    // does not. The mouse-up then brings the third one, at the final position.
    EXPECT_EQ(host.locates.size(), down + 2) << "steps 4 and 8";
    link.seekInvoked.clear();
    v.mouseUp({p + QPointF(90, 0), {}});
    EXPECT_EQ(host.locates.size(), down + 3);
    EXPECT_EQ(link.seekInvoked, std::vector<bool>{false});

    selectInTree({first, second});
    drainEvents();
    v.mouseDown({p, {}});
    link.seekInvoked.clear();
    v.mouseUp({p, {}});
    EXPECT_EQ(link.seekInvoked, std::vector<bool>{false}) << "with several lines selected too";

    defaults.setBool(QStringLiteral("zn_video_scrub_enabled"), false);
    drainEvents();
    // This count is taken before the press, unlike the first one. With scrubbing off, the press,
    // eight steps and the release must all leave the host where it is.
    const std::size_t before = host.locates.size();
    v.mouseDown({p, {}});
    for (int step = 1; step <= 8; ++step)
        v.mouseDragged({p + QPointF(step * 10, 0), {}});
    v.mouseUp({p + QPointF(80, 0), {}});
    EXPECT_EQ(host.locates.size(), before) << "scrubbing switched off";
}

// A change of colour goes to the existing item views, and a hidden pane ignores requests to
// rebuild. Both are read from the rebuild count, which must stay the same throughout.
TEST_F(TimelineEditorTest, SettingsRecolourWithoutRebuildingAndACollapsedPaneWaits)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    line(s, 1, 1, character(QStringLiteral("ANNA")));
    waveform(0);
    auto& e = startEditor();
    e.forceReloadTimelineForScene(s);
    e.mainTimelineView()->performReloadTimelines();
    drainEvents();
    const int rebuilds = e.rebuildCount();
    defaults.setString(QStringLiteral("zn_waveform_track_color_hex"), QStringLiteral("#ff00ff00"));
    drainEvents();
    EXPECT_EQ(e.rebuildCount(), rebuilds);
    ZNTimelineItemViewForWaveform* wave = nullptr;
    for (NNReusableTimelineItemView* v : e.mainTimelineView()->allVisibleItemViews())
        if (auto* w = dynamic_cast<ZNTimelineItemViewForWaveform*>(v))
            wave = w;
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->waveformColour(), e.waveformColour());
    // The view agreeing with the editor is not enough, since both could still have the old colour.
    // This rules out that both are plain dark grey.
    EXPECT_NE(e.waveformColour(), QColor(Qt::darkGray));

    e.view()->hide();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNReloadTimelineNotification), document.get());
    // Even the forced reload without a scene does nothing while the pane is hidden, just like the
    // request that came by notification.
    e.forceReloadTimelines();
    drainEvents();
    EXPECT_EQ(e.rebuildCount(), rebuilds);
}

// A new project has no scene: media imported into it must still bring its waveform on screen.
TEST_F(TimelineEditorTest, MediaImportedIntoAProjectWithoutScenesShowsItsWaveform)
{
    auto& e = startEditor();
    e.mainTimelineView()->performReloadTimelines();
    drainEvents();
    ASSERT_EQ(layout(), QStringLiteral("W S"));
    ASSERT_TRUE(e.tracks()[0]->allItems().empty());

    waveform(0);
    // The inserted media and waveform are processed by the context before the notifications go
    // out, so the editor finds them when it reacts.
    context()->processPendingChanges();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNDocumentMediaAssetDidChangeNotification),
                                             document.get());
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNRefreshUserInterfaceNotification), document.get());
    drainEvents();
    e.mainTimelineView()->performReloadTimelines();
    drainEvents();
    // A waveform item in the track does not yet mean that anything is visible. The checks below
    // also look for its view and for a size above zero.
    ASSERT_EQ(e.tracks()[0]->allItems().size(), 1u);
    ZNTimelineItemViewForWaveform* wave = nullptr;
    for (NNReusableTimelineItemView* v : e.mainTimelineView()->allVisibleItemViews())
        if (auto* w = dynamic_cast<ZNTimelineItemViewForWaveform*>(v))
            wave = w;
    ASSERT_NE(wave, nullptr);
    EXPECT_GT(wave->bounds().width(), 0);
    EXPECT_GT(wave->bounds().height(), 0);
}

// The floating copy appears as soon as three quarters of the waveform row are scrolled away. With
// a row of 100 points, that is not yet so at 74 and is so at 75.
TEST_F(TimelineEditorTest, TheFloatingWaveformShowsOnceTheWaveformRowIsMostlyScrolledAway)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    std::vector<ZNCharacter*> cast6;
    // Six character rows make the content taller than the pane of 200, so that there is room to
    // scroll by 75 points.
    for (int i = 0; i < 6; ++i) {
        cast6.push_back(character(QStringLiteral("C%1").arg(i)));
        line(s, 1 + i, 1, cast6.back());
        s->addSceneCharacterOptionForCharacterIfRequired(cast6.back());
    }
    s->reloadCharacters();
    waveform(0);
    auto& e = startEditor();
    e.view()->resize(1000, 200);
    e.forceReloadTimelineForScene(s);
    // The height is set after the reload, because a rebuild makes the tracks anew.
    e.tracks()[0]->setTrackHeight(100);
    ZNTimelineView& v = *e.mainTimelineView();
    v.performReloadTimelines();
    drainEvents();
    // The floating view may not exist at all, so the pointer is tested before its visibility.
    const auto shown = [&] { return v.floatingWaveformView() && v.floatingWaveformView()->isVisible(); };
    v.scrollContentTo(QPointF(0, 74));
    drainEvents();
    EXPECT_FALSE(shown());
    v.scrollContentTo(QPointF(0, 75));
    drainEvents();
    ASSERT_TRUE(shown());
    EXPECT_NEAR(v.floatingWaveformView()->overallAlpha, 0.6, 1e-6);
    EXPECT_EQ(v.floatingWaveformView()->height(), 100);
    // Other media: the floating copy shows its waveform without waiting for a scroll.
    waveform(7);
    context()->processPendingChanges();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNDocumentMediaAssetDidChangeNotification),
                                             document.get());
    drainEvents();
    ASSERT_TRUE(shown());
    EXPECT_DOUBLE_EQ(v.floatingWaveformView()->startOffset, 7.0);
    // Switched off in the settings, it goes at once.
    defaults.setBool(QStringLiteral("zn_timeline_show_floating_waveform"), false);
    drainEvents();
    EXPECT_EQ(v.floatingWaveformView(), nullptr);
}

// Labels and line texts are drawn from pictures kept across scroll steps: what a pane shows
// after a change and a scroll must be what a pane made afresh shows.
TEST_F(TimelineEditorTest, RenamedLinesAndANewTimeCodeFormatShowAfterAScroll)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    ZNCharacter* a = character(QStringLiteral("ANNA"));
    ZNFilmedLine* first = line(s, 1, 1.2, a, QStringLiteral("Bonjour"));
    line(s, 3, 1.6, a, QStringLiteral("Tout le monde"));
    cast(s, {a});
    project()->setTimeCodeOptionWithFramerate(25);
    // Real time is switched off so that the labels use the time code, which the change of format
    // below then alters.
    defaults.setBool(QStringLiteral("using_real_time_in_timeline"), false);
    auto& e = startEditor(false, QSize(400, 300));
    // Brings a pane into one fixed state and paints it: the same scene, 250 points a second,
    // scrolled to 0.4 s, which is 100 points. Both panes go through it, so their pictures can be
    // compared pixel by pixel.
    const auto shown = [&](ZNTimelineEditorViewController& pane) {
        pane.forceReloadTimelineForScene(s);
        pane.mainTimelineView()->setOneSecondInPoints(250);
        pane.mainTimelineView()->performReloadTimelines();
        drainEvents();
        pane.mainTimelineView()->scrollContentTo(QPointF(pane.mainTimelineView()->convertTimeToPoint(0.4), 0));
        EXPECT_NEAR(pane.mainTimelineView()->contentClipBounds().left(), 100, 1);
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents. Without the fill, pixels the pane does not paint
        // could differ between two equal pictures.
        image.fill(Qt::black);
        QPainter painter(&image);
        pane.mainTimelineView()->paintViewInto(painter);
        return image;
    };
    const QImage before = shown(e);

    first->setScriptText(QStringLiteral("Au revoir"));
    project()->setTimeCodeOptionWithFramerate(30, false, true); // feet and frames
    context()->processPendingChanges();
    // A scroll away and back, so that both draws come from the kept pictures.
    e.mainTimelineView()->scrollContentTo(QPointF(e.mainTimelineView()->convertTimeToPoint(2), 0));
    const QImage after = shown(e);
    // The comparison with a fresh pane means little if nothing changed on screen, so the new text
    // and format must first be seen to alter the picture.
    EXPECT_NE(after, before);

    // A second pane on the same document, defaults and symbols, which has kept no pictures from
    // before. It has the same size of 400 by 300 as the first, since the pictures must match
    // exactly.
    ZNTimelineEditorViewController fresh;
    fresh.view()->resize(400, 300);
    fresh.view()->show();
    ZNTimelineEditorViewController::Services services;
    services.document = document.get();
    services.defaults = &defaults;
    services.symbols = symbols.get();
    services.recentMarkers = &recent;
    fresh.bind(services);
    drainEvents();
    EXPECT_EQ(after, shown(fresh));
    fresh.close();
}

// ---- A cloud project's media ----------------------------------------------------------------

class FakeStreamedWaveform final : public ZNRemoteWaveFormData {
public:
    QByteArray waveFormData() const override { return samples; }
    bool isValid() const override { return true; }
    qsizetype byteSize() const override { return samples.size(); }
    QString uniqueKey() const override { return QStringLiteral("streamed"); }
    double startTime() const override { return start; }
    double endTime() const override { return start + 20; }
    // The start can be moved from outside and the end follows it. The editor uses this to put the
    // streamed waveform at the project's start.
    void setStartTime(double seconds) override { start = seconds; }
    QByteArray samples = QByteArray(8000 * 20, char(30));
    double start = 0;
};

class FakeCloudMedia final : public ZNRemoteMediaFile {
public:
    // Stands in for the client's media file. It keeps the callbacks it is handed instead of
    // calling them, so a test decides when a load or a copy ends and how, and it counts the
    // requests to show that none is made twice.
    std::optional<QString> name() const override { return QStringLiteral("Loading"); }
    void setName(std::optional<QString>) override { }
    std::optional<bool> inUse() const override { return true; }
    void setInUse(std::optional<bool>) override { }
    QString framerateInfo() const override { return QStringLiteral("N/A"); }
    std::optional<QUrl> currentMediaFileURL() const override { return url; }
    std::optional<QDateTime> createdAt() const override { return std::nullopt; }
    void setCreatedAt(std::optional<QDateTime>) override { }
    bool isLoaded() const override { return loaded; }
    ZNWaveForm* waveformData() const override
    {
        // There is no waveform until a load has succeeded. The cast is needed because this const
        // getter has to hand out a pointer that can be modified.
        return loaded ? const_cast<FakeStreamedWaveform*>(&waveform) : nullptr;
    }
    void loadInfoForDocument(Document&, std::function<void(bool)> completion) override
    {
        loaded = false;
        ++requests;
        pending = std::move(completion);
    }
    struct Copy final : ZNRemoteMediaCopy {
        explicit Copy(bool* flag) : cancelled(flag) { }
        // The handle writes to a flag in the media object, so the cancellation can still be read
        // after the handle itself has been destroyed.
        void cancel() override { *cancelled = true; }
        bool* cancelled;
    };
    std::unique_ptr<ZNRemoteMediaCopy> copyMediaToFile(const QString& path, ZNRemoteMediaCopyHandlers handlers) override
    {
        ++copies;
        copyPath = path;
        copyHandlers = std::move(handlers);
        // The flag is cleared for each new copy, so a cancellation seen later belongs to the copy
        // started last.
        copyCancelled = false;
        return std::make_unique<Copy>(&copyCancelled);
    }
    // Reports as the client would, from a thread of its own: bytes written, then the end.
    void copyProgress(qint64 written, qint64 total)
    {
        // The thread is joined at once, so the callback has returned before the test goes on. What
        // it passes to the main thread is not handled until events are drained, which is why the
        // callers drain them next.
        std::thread([report = copyHandlers.progress, written, total] { report(written, total); }).join();
    }
    void copyEnds(const QByteArray& contents, const QString& error = QString())
    {
        // With no contents the file is not even created, which is how a test plays a copy that
        // reports success but has written nothing. An empty error means success.
        if (!contents.isEmpty()) {
            QFile file(copyPath);
            if (file.open(QIODevice::WriteOnly))
                file.write(contents);
        }
        std::thread([report = copyHandlers.completion, error] { report(error); }).join();
    }
    // Answers as the client would: from a thread of its own.
    void answer(bool success)
    {
        // The state is set before the callback runs, so that the waveform is already there when
        // the editor is told of it.
        loaded = success;
        // A load must have been asked for before this is called, since calling an empty
        // std::function throws, and in this thread that would end the program. Moving the callback
        // out means one answer for each load.
        std::thread([done = std::move(pending), success] { done(success); }).join();
    }
    FakeStreamedWaveform waveform;
    bool loaded = false;
    int requests = 0;
    std::function<void(bool)> pending;
    QUrl url = QUrl(QStringLiteral("https://example.invalid/media/film.mov"));
    int copies = 0;
    QString copyPath;
    ZNRemoteMediaCopyHandlers copyHandlers;
    bool copyCancelled = false;
};

class FakeCloudClient final : public ZNCloudServiceManager {
public:
    bool isLoggedIn() const override { return loggedIn; }
    // Every document gets the same media object, which belongs to this client and lives as long as
    // it does.
    ZNRemoteMediaFile* remoteMediaFileForDocument(Document&) override { return &media; }
    bool loggedIn = true;
    FakeCloudMedia media;
};

class TimelineCloudMediaTest : public TimelineEditorTest {
protected:
    void TearDown() override
    {
        // The client is withdrawn before the base class tears down, while the fixture's client
        // object still exists. This runs for tests that registered no client too.
        withdrawPart(kZNCloudServiceManager);
        TimelineEditorTest::TearDown();
    }
    // The editor on a cloud project whose media information has come back, caching into a
    // folder of the test's own.
    ZNTimelineEditorViewController& startWithLoadedCloudMedia()
    {
        project()->setCloudUUID(QStringLiteral("cloud-1"));
        providePart(kZNCloudServiceManager, &cloud);
        auto& e = startEditor();
        // The folder is set before the load is answered, because the answer is what can start a
        // copy into it.
        e.remoteMediaCache().setFolder(cacheFolder.path());
        // Called for its rebuild: that is what makes the editor ask for the media's information,
        // and there would be nothing to answer without it.
        waveItem();
        cloud.media.answer(true);
        drainEvents();
        return e;
    }
    QStringList cachedFiles() const { return QDir(cacheFolder.path()).entryList(QDir::Files); }
    QTemporaryDir cacheFolder;
    // The waveform row's item after the rebuilds asked for so far.
    const NNTimelineItem* waveItem()
    {
        editor->forceReloadTimelines();
        drainEvents();
        const auto& items = editor->tracks().front()->allItems();
        // The track owns the item and a rebuild replaces it, so the pointer is good until the next
        // call of this function. Null means that the waveform row is empty.
        return items.empty() ? nullptr : items.front().get();
    }
    FakeCloudClient cloud;
};

// A project marked as being in the cloud falls back to its stored waveform when no client is
// registered, for the row as well as for the media and waveform lookups.
TEST_F(TimelineCloudMediaTest, WithoutACloudClientACloudProjectShowsItsStoredMedia)
{
    project()->setCloudUUID(QStringLiteral("cloud-1"));
    ZNWaveFormData* stored = waveform(0);
    auto& e = startEditor();
    ASSERT_NE(waveItem(), nullptr);
    EXPECT_EQ(waveItem()->uniqueKey(), stored->uniqueKey());
    EXPECT_EQ(e.findInUseMediaFile(), stored->mediaFile());
    EXPECT_EQ(e.inUseWaveFormData(), stored);
}

TEST_F(TimelineCloudMediaTest, StreamedMediaIsAskedForOnceAndShownAtTheProjectStart)
{
    project()->setCloudUUID(QStringLiteral("cloud-1"));
    // The streamed waveform itself says that it starts at 0. The item must lie at 3600 all the
    // same, so the start has to come from the project.
    project()->setMasterStartOffsetTime(3600);
    providePart(kZNCloudServiceManager, &cloud);
    auto& e = startEditor();
    EXPECT_EQ(waveItem(), nullptr);
    // The second rebuild happens while the first request is still unanswered, and it must not send
    // another one.
    EXPECT_EQ(waveItem(), nullptr);
    EXPECT_EQ(cloud.media.requests, 1);
    EXPECT_FALSE(e.remoteMediaSelected());

    cloud.media.answer(true);
    drainEvents();
    const NNTimelineItem* item = waveItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->uniqueKey(), QStringLiteral("streamed"));
    EXPECT_DOUBLE_EQ(item->startTime(), 3600);
    EXPECT_DOUBLE_EQ(item->durationTime(), 20);
    EXPECT_TRUE(e.remoteMediaSelected());
    // Speech blocks and snapping read stored waveforms only.
    EXPECT_EQ(e.inUseWaveFormData(), nullptr);
    EXPECT_EQ(cloud.media.requests, 1);
}

TEST_F(TimelineCloudMediaTest, AFailedLoadLeavesNoMediaUntilTheLogInChanges)
{
    project()->setCloudUUID(QStringLiteral("cloud-1"));
    providePart(kZNCloudServiceManager, &cloud);
    auto& e = startEditor();
    EXPECT_EQ(waveItem(), nullptr);
    cloud.media.answer(false);
    drainEvents();
    // A further rebuild after the failure does not ask again. The failure is remembered until the
    // log-in status changes, so a broken load is not repeated with each edit.
    EXPECT_EQ(waveItem(), nullptr);
    EXPECT_TRUE(e.remoteMediaFailed());
    EXPECT_EQ(cloud.media.requests, 1);

    // The transport goes back to its blank media.
    EXPECT_EQ(openedMedia, (std::vector<std::optional<QUrl>>{std::nullopt}));

    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNCloudServiceLogInStatusDidChangeNotification),
                                             &cloud);
    drainEvents();
    EXPECT_EQ(cloud.media.requests, 2);
}

TEST_F(TimelineCloudMediaTest, StreamedMediaIsCopiedToTheCacheUnderItsSheetThenOpened)
{
    // On return the media information is loaded and, as its address is not a local file, the copy
    // has begun but not ended. Nothing may be opened before it has.
    auto& e = startWithLoadedCloudMedia();
    ZNRemoteMediaCache& cache = e.remoteMediaCache();
    ASSERT_EQ(cloud.media.copies, 1);
    ASSERT_NE(cache.sheet(), nullptr);
    EXPECT_TRUE(cache.sheet()->isVisible());
    EXPECT_EQ(cache.sheet()->windowTitle(), QStringLiteral("Caching File"));
    EXPECT_EQ(cache.sheet()->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(openedMedia.empty());

    cloud.media.copyProgress(250, 1000);
    drainEvents();
    EXPECT_EQ(cache.progressBar()->value(), 250);
    EXPECT_EQ(cache.progressBar()->maximum(), 1000);
    // Rebuilds while the copy runs start no second one.
    waveItem();
    EXPECT_EQ(cloud.media.copies, 1);

    cloud.media.copyEnds("movie bytes");
    drainEvents();
    EXPECT_FALSE(cache.sheet()->isVisible());
    const QString cached = cache.cachePathFor(cloud.media.url);
    // The extension of the streamed address, film.mov, is kept for the file in the cache.
    EXPECT_TRUE(cached.endsWith(QStringLiteral(".mov")));
    ASSERT_EQ(openedMedia, (std::vector<std::optional<QUrl>>{QUrl::fromLocalFile(cached)}));
    QFile file(cached);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("movie bytes"));
    // The finished copy is the sole file in the folder, so no temporary file has been left beside
    // it.
    EXPECT_EQ(cachedFiles(), QStringList{QFileInfo(cached).fileName()});

    // Later rebuilds open the copy without copying again.
    waveItem();
    EXPECT_EQ(cloud.media.copies, 1);
    EXPECT_EQ(openedMedia.back(), QUrl::fromLocalFile(cached));
}

TEST_F(TimelineCloudMediaTest, AStreamedFileOnDiskIsOpenedWhereItIs)
{
    const QString path = cacheFolder.filePath(QStringLiteral("local.mov"));
    // The file is not created anywhere in this test. A local address alone decides that the media
    // is opened in place, without a copy.
    cloud.media.url = QUrl::fromLocalFile(path);
    startWithLoadedCloudMedia();
    EXPECT_EQ(cloud.media.copies, 0);
    ASSERT_FALSE(openedMedia.empty());
    EXPECT_EQ(openedMedia.back(), QUrl::fromLocalFile(path));
}

TEST_F(TimelineCloudMediaTest, ACancelledOrFailedCopyLeavesTheMediaAsItWasUntilTheLogInChanges)
{
    struct Case {
        const char* name;
        bool cancel;
        QByteArray written;
        QString error;
        QString alertText; // empty: no alert
    };
    // The three ways a copy can end without a result. The last one reports no error and is still a
    // failure, because no file was written; a cancel is the user's own choice and so raises no
    // alert.
    const Case cases[] = {
        {"cancel", true, QByteArray(), QString(), QString()},
        {"network failure", false, "part", QStringLiteral("The connection was lost."),
         QStringLiteral("The connection was lost.")},
        {"nothing written", false, QByteArray(), QString(), QStringLiteral("The copied file is empty.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts->clear();
        // Each round begins with media that is not loaded, counters at zero and a new editor,
        // since the old one remembers its failed copy and would not start another.
        cloud.media.loaded = false;
        cloud.media.requests = cloud.media.copies = 0;
        openedMedia.clear();
        if (editor) {
            editor->close();
            delete editor;
            editor = nullptr;
        }
        auto& e = startWithLoadedCloudMedia();
        ASSERT_EQ(cloud.media.copies, 1);
        if (c.cancel) {
            cloud.media.copyProgress(10, 100);
            e.remoteMediaCache().sheet()->reject(); // Escape, or the Cancel button
            drainEvents();
            EXPECT_TRUE(cloud.media.copyCancelled);
            // What the client still reports of the cancelled copy is not heeded.
            cloud.media.copyEnds(c.written);
        } else {
            cloud.media.copyEnds(c.written, c.error);
        }
        drainEvents();
        EXPECT_FALSE(e.remoteMediaCache().sheet()->isVisible());
        EXPECT_TRUE(openedMedia.empty());
        // In the network case four bytes had already been written, so an empty folder shows that
        // the partial file was removed.
        EXPECT_TRUE(cachedFiles().isEmpty()) << cachedFiles().join(QLatin1Char(' ')).toStdString();
        if (c.alertText.isEmpty()) {
            EXPECT_TRUE(alerts->requests().empty());
        } else {
            ASSERT_EQ(alerts->requests().size(), 1u);
            EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("The media file could not be cached."));
            EXPECT_TRUE(alerts->requests()[0].message.contains(c.alertText))
                << alerts->requests()[0].message.toStdString();
        }
        // No sheet again on every rebuild...
        waveItem();
        EXPECT_EQ(cloud.media.copies, 1);
        // ...until the user logs in again.
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNCloudServiceLogInStatusDidChangeNotification),
                                                 &cloud);
        drainEvents();
        EXPECT_EQ(cloud.media.copies, 2);
        // The log-in has started a second copy that no one will finish. It is cancelled here so
        // that it does not run on into the next round.
        e.remoteMediaCache().cancel();
    }
}

TEST_F(TimelineCloudMediaTest, LoggedOutOrALocalProjectKeepsItsStoredMedia)
{
    ZNWaveFormData* stored = waveform(0);
    providePart(kZNCloudServiceManager, &cloud);
    startEditor();
    // Not in the cloud.
    EXPECT_EQ(waveItem()->uniqueKey(), stored->uniqueKey());
    // In the cloud, logged out.
    project()->setCloudUUID(QStringLiteral("cloud-1"));
    cloud.loggedIn = false;
    EXPECT_EQ(waveItem()->uniqueKey(), stored->uniqueKey());
    // A local project and a logged-out client both leave the cloud media unasked. The stored
    // waveform is not just shown in place of a streamed one that was requested anyway.
    EXPECT_EQ(cloud.media.requests, 0);
}

} // namespace
} // namespace zn::test
