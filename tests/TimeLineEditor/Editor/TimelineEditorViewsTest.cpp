// The pane's own views on real model lines: line drawing modes and hits, word editing in
// phonic-marker mode (limits, split, merge), the character badges, the scene marks, the word
// indicator's seek rule and the speech-block bands.
#include "TimelineEditorTestSupport.h"

#include "Models/ZNMediaFile.h"
#include "Models/ZNWaveFormData.h"
#include "Models/ZNWord.h"
#include "TimeLineEditor/Editor/ZNTimelineEditorViewController.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace zn::test {
namespace {

class TimelineViewsTest : public TimelinePaneTest {
protected:
    // Hides the base overload, so the tests below get a 1200 by 500 pane without phonic tracks;
    // the base call must stay qualified or this would call itself.
    ZNTimelineEditorViewController& startEditor() { return TimelinePaneTest::startEditor(false, QSize(1200, 500)); }
    // Wraps the line's default spoken line. Tests keep the returned pointer in a local, so the
    // item lives on past the setRepresentingObject call.
    std::shared_ptr<NNTimelineItem> itemFor(ZNFilmedLine* l)
    {
        return std::make_shared<ZNSpokenLineTimelineItem>(l->currentlyDefaultSpokenLine());
    }
};

// The highlight colours of playback are the user's; on a box of the same hue they give way to
// white or black.
TEST(TimelineTextColour, AHighlightTooCloseToItsBoxGivesWayToWhiteOrBlack)
{
    const QColor systemBlue(0, 122, 255);
    struct Case {
        const char* what;
        QColor wanted, box, drawn;
    };
    // The numbers are contrast ratios, and they bracket the limit: 2.1:1 is replaced while 3.7:1
    // is kept. Hue alone does not help: red and this blue both have a relative luminance of about
    // 0.21, hence 1.0:1. An invalid QColor on the pale box comes out black.
    const Case cases[] = {
        {"no colour of its own", QColor(), QColor(255, 255, 200), Qt::black},
        {"the current line's blue on a blue line (2.1:1)", QColor(0, 0, 255), systemBlue, Qt::white},
        {"the current word's red on that blue (1.0:1)", QColor(255, 0, 0), systemBlue, Qt::white},
        {"yellow on that blue (3.7:1)", QColor(255, 255, 0), systemBlue, QColor(255, 255, 0)},
        {"blue on white (8.6:1)", QColor(0, 0, 255), Qt::white, QColor(0, 0, 255)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(znReadableTextColour(c.wanted, c.box), c.drawn) << c.what;
}

TEST_F(TimelineViewsTest, ALineIsABarTextOrWordsByItsWidth)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    ZNFilmedLine* one = line(s, 1, 1, nullptr, QStringLiteral("Hello"));
    ZNFilmedLine* five = line(s, 3, 1, nullptr, QStringLiteral("a b c d e"));
    struct Case {
        ZNFilmedLine* line;
        double width;
        bool item, words;
    };
    const auto keepOne = itemFor(one), keepFive = itemFor(five);
    // Each limit is tried from both sides: one word becomes selectable between 30 and 30.5 points,
    // five words between 126 and 127. At 2 points the line is a bare bar on which not even the
    // item can be selected. A new view for each case keeps state from carrying over.
    for (const Case c : {Case{one, 2, false, false}, Case{one, 30, true, false}, Case{one, 30.5, true, true},
                         Case{five, 126, true, false}, Case{five, 127, true, true}}) {
        ZNTimelineItemViewForScriptLine view;
        view.setRepresentingObject(c.line == one ? keepOne : keepFive);
        view.setFrame(QRectF(0, 0, c.width, 32));
        EXPECT_EQ(view.canSelectItem(), c.item) << c.width;
        EXPECT_EQ(view.canSelectWords(), c.words) << c.width;
    }
    // In sentence mode the last 6 points choose the end of the line, anywhere else its start.
    ZNTimelineItemViewForScriptLine view;
    // At 100 points the five words are below the 127 they need, so this view is in sentence mode.
    // Its end zone runs from 94 to 100: x = 96 falls inside it and x = 50 does not.
    view.setRepresentingObject(keepFive);
    view.setFrame(QRectF(0, 0, 100, 32));
    view.selectionUpdateWithPoint(QPointF(96, 10), nullptr);
    EXPECT_TRUE(view.lastEndSelected());
    EXPECT_FALSE(view.firstWordSelected());
    view.selectionUpdateWithPoint(QPointF(50, 10), nullptr);
    EXPECT_TRUE(view.firstWordSelected());
    // Choosing the start of a whole line still selects a word, namely the first.
    EXPECT_EQ(view.selectedWord(), five->currentlyDefaultSpokenLine()->sortedWordList().front());
    // In word mode a press on a word's first 6 points is its start edge.
    view.setFrame(QRectF(0, 0, 500, 32));
    const ZNWord* third = five->currentlyDefaultSpokenLine()->sortedWordList()[2];
    // normalStart is a fraction of the line's length, so multiplying by the 500 points of the
    // frame gives the word's left edge. Pressing 2 points in gives status 1, the start edge; 12
    // points in is past the 6-point zone and gives status 2.
    const double x = third->normalStart().value_or(0) * 500;
    view.selectionUpdateWithPoint(QPointF(x + 2, 10), nullptr);
    EXPECT_EQ(view.selectedWord(), third);
    EXPECT_EQ(view.wordSelectionStatus(), 1);
    view.selectionUpdateWithPoint(QPointF(x + 12, 10), nullptr);
    EXPECT_EQ(view.wordSelectionStatus(), 2);
}

TEST_F(TimelineViewsTest, PhonicModeHandlesNeverTurnAWordInsideOut)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    ZNFilmedLine* l = line(s, 10, 2, nullptr, QStringLiteral("one two three"));
    auto& e = startEditor();
    NNTimelineView& tv = *e.mainTimelineView();
    // With 100 points to the second, the 2-second line is exactly the 200 points wide that the
    // frame below is given.
    tv.setOneSecondInPoints(100);
    ZNTimelineItemViewForDetectionEnabledScriptLine view;
    view.setEditor(&e);
    const auto keep = itemFor(l);
    view.setRepresentingObject(keep);
    view.setFrame(QRectF(tv.convertTimeToPoint(10), 0, 200, 80));
    const auto words = l->currentlyDefaultSpokenLine()->sortedWordList();
    ZNWord* two = words[1];
    const double w = 200;
    const double end = (two->normalStart().value_or(0) + two->normalDuration().value_or(0)) * w;
    // The least width a drag may leave a word, 0.0016 s, which is 0.16 points at this scale. The
    // tolerances of 1e-3 points used below are far smaller, so a word collapsed to zero would
    // still fail.
    const double m = tv.convertDurationToLengthInPoints(0.0016);
    // The start handle of the middle word dragged far past its own end stops m before it.
    view.mouseDownAt(QPointF(two->normalStart().value_or(0) * w + 1, 41), 1, tv);
    // Height matters as well as x: the start handle is caught at y = 41 and the end handle further
    // down at y = 79, each 1 point inside its word. If the press missed, the drag would test
    // nothing, so the test stops here.
    ASSERT_TRUE(e.detectionEditingStatus().startHandleSelected);
    // The movement is passed as the size, and the point is left empty. 500 points is more than the
    // whole 200-point view, so the limit must take effect.
    view.mouseDraggedTo(QPointF(), QSizeF(500, 0), {}, tv);
    EXPECT_GE(two->normalDuration().value_or(0), m / w - 1e-6);
    // end was computed before the drag, so this also shows that the word's end stays put while its
    // start moves up to it.
    EXPECT_NEAR(two->normalStart().value_or(0) * w, end - m, 1e-3);
    // The end handle dragged far back stops m after the word's start.
    ZNWord* one = words[0];
    // Measured only now, after the first drag, so the expectations hold for the word as it is when
    // its own handle is pressed.
    const double oneStart = one->normalStart().value_or(0) * w;
    const double oneEnd = oneStart + one->normalDuration().value_or(0) * w;
    view.mouseDownAt(QPointF(oneEnd - 1, 79), 1, tv);
    ASSERT_TRUE(e.detectionEditingStatus().endHandleSelected);
    view.mouseDraggedTo(QPointF(), QSizeF(-500, 0), {}, tv);
    EXPECT_NEAR(one->normalDuration().value_or(0) * w, m, 1e-3);
    EXPECT_GT(one->normalDuration().value_or(0), 0.0);
}

TEST_F(TimelineViewsTest, SplittingAWordKeepsItsSpanAndLettersApart)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    ZNFilmedLine* l = line(s, 10, 2, nullptr, QStringLiteral("hello"));
    auto& e = startEditor();
    ZNTimelineItemViewForDetectionEnabledScriptLine view;
    view.setEditor(&e);
    const auto keep = itemFor(l);
    view.setRepresentingObject(keep);
    view.setFrame(QRectF(0, 0, 400, 80));
    ZNSpokenLine* spoken = l->currentlyDefaultSpokenLine();
    ZNWord* q = spoken->sortedWordList().front();
    // Round numbers for the split: five letters over 0.5 of the line make 0.1 a letter. Cutting
    // after two letters gives "he" 0.2 from 0.0, and "llo" 0.3 from 0.2.
    q->setNormalStart(0.0);
    q->setNormalDuration(0.5);
    // A cut at 0 or at 5, the full length, would leave one part without letters, so both are
    // refused.
    EXPECT_FALSE(view.splitWord(q, 0));
    EXPECT_FALSE(view.splitWord(q, 5));
    ASSERT_TRUE(view.splitWord(q, 2));
    const auto words = spoken->sortedWordList();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0]->name().value_or(QString()), QStringLiteral("he"));
    EXPECT_EQ(words[0]->length().value_or(-1), 2); // not 5 − 2: the parts must not overlap
    EXPECT_NEAR(words[0]->normalDuration().value_or(0), 0.2, 1e-9);
    EXPECT_EQ(words[1]->name().value_or(QString()), QStringLiteral("llo"));
    EXPECT_NEAR(words[1]->normalStart().value_or(0), 0.2, 1e-9);
    EXPECT_NEAR(words[1]->normalDuration().value_or(0), 0.3, 1e-9);
    // Merging at the first word does nothing; at the second it gives one word over both spans.
    EXPECT_FALSE(view.mergeWordAt(0, words));
    // The word at the index survives and takes in the one before it: its start goes back from 0.2
    // to 0.0 and its duration grows to 0.2 + 0.3 = 0.5. From here on only words[1] of the old list
    // is used.
    ASSERT_TRUE(view.mergeWordAt(1, words));
    const auto merged = spoken->sortedWordList();
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0], words[1]);
    EXPECT_NEAR(merged[0]->normalStart().value_or(-1), 0.0, 1e-9);
    EXPECT_NEAR(merged[0]->normalDuration().value_or(0), 0.5, 1e-9);
}

TEST_F(TimelineViewsTest, ADoubleClickSplitLeavesNothingToDrag)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    ZNFilmedLine* l = line(s, 10, 2, nullptr, QStringLiteral("hello world"));
    auto& e = startEditor();
    NNTimelineView& tv = *e.mainTimelineView();
    ZNTimelineItemViewForDetectionEnabledScriptLine view;
    view.setEditor(&e);
    const auto keep = itemFor(l);
    view.setRepresentingObject(keep);
    view.setFrame(QRectF(0, 0, 400, 80));
    ZNWord* first = l->currentlyDefaultSpokenLine()->sortedWordList().front();
    // The middle of "hello" lies well away from both of its edges, so the double click splits the
    // word and two words become three.
    const double mid = (first->normalStart().value_or(0) + first->normalDuration().value_or(0) / 2) * 400;
    view.mouseDownAt(QPointF(mid, 60), 2, tv);
    EXPECT_EQ(l->currentlyDefaultSpokenLine()->sortedWordList().size(), 3u);
    EXPECT_EQ(e.detectionEditingStatus().selectedWord, nullptr);
    // Read after the split, so the comparison below covers the drag alone.
    const double before = l->currentlyDefaultSpokenLine()->startTime();
    view.mouseDraggedTo(QPointF(), QSizeF(30, 0), {}, tv); // once read a word that was gone
    EXPECT_EQ(l->currentlyDefaultSpokenLine()->startTime(), before);
}

TEST_F(TimelineViewsTest, BadgesSitBesideTheRowsAndFadeNearThePointer)
{
    ZNFloatingTimelineCharacterNameView names;
    names.resize(800, 300);
    // The row's top at 100 equals the scroll offset set below, so the row is drawn at the very top
    // of the view.
    ZNFloatingTimelineCharacterNameView::Row row{QStringLiteral("ANNA"), Qt::red, QRectF(0, 100, 800, 40)};
    names.setRows({row});
    names.setYOffset(100);
    const auto left = names.badgeFor(row, true);
    const QFontMetricsF metrics(ZNFloatingTimelineCharacterNameView::nameFont());
    const double w = metrics.horizontalAdvance(row.name);
    // The name starts 20 points from the left edge and the badge extends 4 points beyond it on
    // both sides, hence 16 and 20 + w + 4. On the right the name ends at 800 - 20 = 780.
    EXPECT_DOUBLE_EQ(left.badge.left(), 16);
    EXPECT_DOUBLE_EQ(left.badge.right(), 20 + w + 4);
    EXPECT_DOUBLE_EQ(left.text.top(), 4); // 4 below the row's top, scrolled to the top
    const auto right = names.badgeFor(row, false);
    EXPECT_DOUBLE_EQ(right.text.right(), 780);
    names.grab(); // draws once, so the hover areas exist
    const int repaints = names.repaintRequests();
    // The hover area reaches a little beyond the badge: 9 points away is outside and must not cost
    // a repaint, 6 points away is inside and dims it.
    names.setCursorPosition(QPointF(left.badge.right() + 9, left.badge.center().y()));
    EXPECT_FALSE(names.dimmedExists());
    EXPECT_EQ(names.repaintRequests(), repaints);
    names.setCursorPosition(QPointF(left.badge.right() + 6, left.badge.center().y()));
    EXPECT_TRUE(names.dimmedExists());
    // Equal rows again cause no repaint; scrolling vertically moves the badges with the rows.
    const int now = names.repaintRequests();
    names.setRows({row});
    EXPECT_EQ(names.repaintRequests(), now);
    names.setYOffset(90);
    // The row's top plus 4, less the offset: 100 + 4 - 90 = 14.
    EXPECT_DOUBLE_EQ(names.badgeFor(row, true).text.top(), 14);
}

TEST_F(TimelineViewsTest, SceneMarksFollowTheirSceneAndObserveOnce)
{
    ZNScene* s = scene(QStringLiteral("One"), 2);
    ZNFilmedLine* l = line(s, 3, 2, nullptr);
    auto& e = startEditor();
    e.mainTimelineView()->setOneSecondInPoints(100);
    e.addSceneTimeIndicatorFor(s);
    ZNSceneTimeRangeIndicatorView* start = e.sceneStartIndicator();
    ZNSceneTimeRangeIndicatorView* end = e.sceneEndIndicator();
    ASSERT_TRUE(start && end);
    const NNTimelineView& tv = *e.mainTimelineView();
    // A mark is 16 points wide and centred on its time, so its left edge is 8 points before it.
    EXPECT_DOUBLE_EQ(start->frame().left(), tv.convertTimeToPoint(2) - 8);
    EXPECT_DOUBLE_EQ(start->frame().width(), 16);
    // The scene's end comes from its line: start 3 plus duration 2 is 5.
    EXPECT_DOUBLE_EQ(end->frame().left(), tv.convertTimeToPoint(5) - 8);
    // Adding the same scene again must not register a second observation, or each change would be
    // handled twice.
    e.addSceneTimeIndicatorFor(s);
    EXPECT_EQ(start->observationCount(), 1);
    // A line that now ends later moves the end mark.
    l->setDuration(4);
    // The scene works out its end again here: 3 + 4 = 7. The mark then follows without another
    // call to the editor.
    s->checkEndTimeChange();
    EXPECT_DOUBLE_EQ(end->frame().left(), tv.convertTimeToPoint(7) - 8);
    s->setStart(1.5);
    EXPECT_DOUBLE_EQ(start->frame().left(), tv.convertTimeToPoint(1.5) - 8);
    // The mark takes no hits, even at its centre, so it cannot catch a press meant for what lies
    // under it.
    EXPECT_EQ(start->hitTest(QPointF(start->frame().center())), nullptr);
    // A null scene takes the marks out of the view tree. The view object itself remains, which is
    // why its parent can still be read.
    e.addSceneTimeIndicatorFor(nullptr);
    EXPECT_EQ(start->parent(), nullptr);
}

TEST_F(TimelineViewsTest, ChoosingAWordSeeksUnlessPlaying)
{
    ZNScene* s = scene(QStringLiteral("One"), 0);
    ZNFilmedLine* l = line(s, 2, 2, nullptr, QStringLiteral("one two"));
    auto& e = startEditor();
    ZNSpokenLine* spoken = l->currentlyDefaultSpokenLine();
    // The indicator depends on this flag; the end of the test clears it and gets none.
    spoken->setShouldShowEditingIndicator(true);
    ZNWord* second = spoken->sortedWordList()[1];
    transport.playing = true;
    // Drops any seeks made while the editor was starting, so the counts below belong to the calls
    // under test.
    transport.seeks.clear();
    e.addSelectedWordTimeCodeIndicatorViewFor(second, nullptr);
    EXPECT_TRUE(transport.seeks.empty());
    transport.playing = false;
    e.addSelectedWordTimeCodeIndicatorViewFor(second, nullptr);
    ASSERT_EQ(transport.seeks.size(), 1u);
    EXPECT_NEAR(transport.seeks.back(), second->startTime(), 1e-9);
    // The seek also moves the editor's own time, not only the transport's.
    EXPECT_NEAR(e.currentTime(), second->startTime(), 1e-9);
    ASSERT_NE(e.wordIndicator(), nullptr);
    EXPECT_TRUE(e.wordIndicator()->showTimeCode);
    // The tail of the last word shows the line's duration.
    second->setTailSelected(true);
    e.updateSelectedWordTimeCodeIndicatorViewFor(second, nullptr);
    EXPECT_TRUE(e.wordIndicator()->showDuration);
    EXPECT_FALSE(e.wordIndicator()->showTimeCode);
    // A line that is not the first of several gets no indicator.
    e.removeSelectedWordTimeCodeIndicatorView();
    spoken->setShouldShowEditingIndicator(false);
    e.addSelectedWordTimeCodeIndicatorViewFor(second, nullptr);
    // The indicator object is still there after removal; having no parent is what shows that it is
    // off screen.
    EXPECT_EQ(e.wordIndicator()->parent(), nullptr);
    // In duration mode the label is centred on the line, or starts 5 points in on a narrow one.
    e.wordIndicator()->setFrame(QRectF(0, 0, 1000, 100));
    // For a label 40 points wide this is 839 / 2 = 419.5.
    EXPECT_DOUBLE_EQ(e.wordIndicator()->durationLabelX(40), (1000 - 1 - 128 - 40 + 8) / 2.0);
    e.wordIndicator()->setFrame(QRectF(0, 0, 150, 100));
    // The centring formula would give (150 - 1 - 128 - 40 + 8) / 2 = -5.5 here, so the minimum of
    // 5 applies.
    EXPECT_DOUBLE_EQ(e.wordIndicator()->durationLabelX(40), 5);
}

TEST_F(TimelineViewsTest, SpeechBlockBandsSpanTheirSeconds)
{
    ZNWaveFormAudioBlockBackgroundView overlay;
    overlay.setOneSecondInPoints(100);
    // The second argument is a duration, not an end: 2.0 s starts at 200 and 1.5 s more ends at
    // 350. The stored block further down describes the same span by its end, 3.5.
    const QRectF band = overlay.bandForBlock(2.0, 1.5, 0, 50);
    EXPECT_DOUBLE_EQ(band.left(), 200);
    EXPECT_DOUBLE_EQ(band.right(), 350);
    // Edge lines at 200 and 349, in translucent green.
    QImage image(400, 50, QImage::Format_ARGB32);
    image.fill(Qt::white);
    ZNScene* s = scene(QStringLiteral("One"), 0);
    (void)s;
    auto* media = context()->insert<ZNMediaFile>();
    media->setProject(project());
    auto* w = context()->insert<ZNWaveFormData>();
    w->setMediaFile(media);
    ZNWaveFormAudioBlockDescription block;
    block.start = 2.0;
    block.end = 3.5;
    w->storeAudioBlocks({block});
    overlay.setWaveFormData(w);
    overlay.setFrame(QRectF(0, 0, 400, 50));
    QPainter painter(&image);
    overlay.paintTree(painter, QRectF(0, 0, 400, 50));
    // Painting has to be finished before the image's pixels are read.
    painter.end();
    // White has equal channels and fails this test, so only pixels the overlay has tinted pass;
    // the margin of 20 leaves out faint traces.
    const auto greenish = [](QRgb c) { return qGreen(c) > qRed(c) + 20 && qGreen(c) > qBlue(c) + 20; };
    EXPECT_FALSE(greenish(image.pixel(199, 25)));
    EXPECT_TRUE(greenish(image.pixel(200, 25)));
    EXPECT_TRUE(greenish(image.pixel(349, 25)));
    EXPECT_FALSE(greenish(image.pixel(351, 25)));
    // Green laid over white lowers the red channel, so more red at 275, inside the band, means a
    // lighter tint than on the edge line at 349.
    EXPECT_GT(qRed(image.pixel(275, 25)), qRed(image.pixel(349, 25))); // edges darker than the band
}

} // namespace
} // namespace zn::test
