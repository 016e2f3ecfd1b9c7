/*
 * Checks the scrolling word band from bare arithmetic up to composed frames. The geometry tests
 * call placement functions on plain numbers, the drawing tests paint single words and markers into
 * images and measure their ink, and the fixture tests build a project, create the overlay, seek it
 * and inspect its bands, layers and rendered pixels. Those tests share one pattern: fill in
 * scenes, options and lines, call make(), then seek. Layout effects of a settings change are read
 * back at once, while text edits need the test clock advanced and the events drained first. Layers
 * are pooled and change words, so tests look them up again after a seek.
 */
#include "BandTestSupport.h"
#include "OverlayGoldens.h"

#include "Models/ZNLineNotifications.h"
#include "Platform/Layers/LayerCompositor.h"
#include "Platform/Layers/LayerTransaction.h"
#include "VideoOverlays/RhythmoBand/ZNRhythmoBandGeometry.h"
#include "VideoOverlays/RhythmoBand/ZNRhythmoBandKeys.h"
#include "VideoOverlays/RhythmoBand/ZNVideoOverlayScrollingTextSettingController.h"
#include "VideoOverlays/RhythmoBand/ZNVideoScrollingTextController.h"

#include <QPainter>

#include <functional>
#include <string>

namespace zn::test {
namespace {

using namespace RhythmoBand;

// ------------------------------------------------------------------------------- pure geometry

TEST(BandGeometry, AWordReachesTheTriggerWhenItStartsInBothDirections)
{
    // At 200 points per second and a trigger at half of 1000 points, a time t lies at 500 + (t -
    // 10) * 200 from the left.
    ScrollFrame f;
    f.pointsPerSecond = 200;
    f.triggerPosition = 0.5;
    f.width = 1000;
    f.currentTime = 10.0;
    f.startTime = 7.5; // the window is W / pps = 5 s long
    f.endTime = 12.5;
    // The word starts half a second ahead, so its left edge is 500 + 0.5 * 200 = 600, and 0.4 s
    // gives a width of 80.
    SpanPlacement p = placeSpan(f, 10.5, 0.4);
    EXPECT_DOUBLE_EQ(p.width, 80);
    EXPECT_DOUBLE_EQ(p.x, 600);
    EXPECT_DOUBLE_EQ(triggerBarX(f, 2), 498); // ends at the trigger
    // Mirroring turns over the whole span, not just its start: 1000 - 600 - 80 = 320. The word
    // then ends at 400 and its right edge is the one that meets the trigger first.
    f.rightToLeft = true;
    p = placeSpan(f, 10.5, 0.4);
    EXPECT_DOUBLE_EQ(p.x, 320);
    EXPECT_DOUBLE_EQ(triggerBarX(f, 2), 500); // starts at the mirrored trigger
    // An off-centre trigger shows that the position itself is mirrored, 1000 * (1 - 0.25) = 750,
    // which the halfway value could not tell apart from an unmirrored one.
    f.triggerPosition = 0.25;
    EXPECT_DOUBLE_EQ(triggerBarX(f, 2), 750);
}

TEST(BandGeometry, VisibleSpansIncludeBothWindowEdges)
{
    struct Span {
        double start, duration;
    };
    // The window runs from 4 to 10, and 2.0 equals the longest duration in this list. {0, 1} ends
    // before the window and {10.5, 0} starts after it, so both drop out, while the spans touching
    // an edge stay.
    const std::vector<Span> spans{{0, 1}, {2, 2}, {5, 0.5}, {8, 1}, {10, 1}, {10.5, 0}};
    std::vector<Span> out;
    visibleSpans(
        spans, 2.0, 4.0, 10.0, [](const Span& s) { return s.start; },
        [](const Span& s) { return s.start + s.duration; }, out);
    std::vector<double> starts;
    for (const Span& s : out)
        starts.push_back(s.start);
    // {2, 2} ends exactly at the window's start, {10, 1} starts exactly at its end.
    EXPECT_EQ(starts, (std::vector<double>{2, 5, 8, 10}));
}

TEST(BandGeometry, RowsGoByDescendingOrderWithThePinnedCharacterFirst)
{
    // bandOfRow maps a row to an index into bands, not to an order number. anyPinned is separate
    // from the flags in bands because the pinned character may have no band among them; firstRow
    // then becomes 1 and row 0 is left free.
    struct Case {
        const char* name;
        std::vector<RowInput> bands;
        bool anyPinned;
        std::vector<std::size_t> bandOfRow;
        int firstRow;
    };
    // In the second case the orders are 1, 2, 3 with order 1 pinned: index 0 takes row 0, and the
    // others follow from the highest order down as indices 2 and 1.
    const Case cases[] = {
        {"none pinned", {{1, false}, {2, false}, {3, false}}, false, {2, 1, 0}, 0},
        {"order 1 pinned", {{1, true}, {2, false}, {3, false}}, true, {0, 2, 1}, 0},
        {"pinned without a band here", {{1, false}, {2, false}}, true, {1, 0}, 1},
        {"equal orders keep their order", {{1, false}, {1, false}}, false, {0, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RowLayout rows = layoutRows(c.bands, c.anyPinned);
        EXPECT_EQ(rows.bandOfRow, c.bandOfRow);
        EXPECT_EQ(rows.firstRow, c.firstRow);
    }
    // Manual altitude ignores the row: equal altitudes overlap.
    EXPECT_DOUBLE_EQ(bandY(0, 90, 0.5, 600, false), bandY(2, 90, 0.5, 600, false));
    // With rows counted, the altitude is the base and each row adds a band height: 0.5 * 600 + 2 *
    // 90 = 480.
    EXPECT_DOUBLE_EQ(bandY(2, 90, 0.5, 600, true), 480);
}

TEST(BandGeometry, MarkerPicturesKeepProportionOrStretch)
{
    const QSizeF twoToOne(64, 32);
    // The height decides the size: 20 points high at 2:1 gives 40 wide, placed at the left of the
    // marker.
    EXPECT_EQ(markerPictureRect(QRectF(0, 0, 100, 20), twoToOne, false), QRectF(0, 0, 40, 20));
    // A marker narrower than the proportional 40 caps the width at 30 and keeps the full height,
    // so here the proportion gives way.
    EXPECT_EQ(markerPictureRect(QRectF(0, 0, 30, 20), twoToOne, false), QRectF(0, 0, 30, 20));
    EXPECT_EQ(markerPictureRect(QRectF(0, 0, 100, 20), twoToOne, true), QRectF(0, 0, 100, 20));
    // A marker without height must give an empty rectangle even though the picture's own size is
    // valid.
    EXPECT_TRUE(markerPictureRect(QRectF(0, 0, 100, 0), twoToOne, false).isEmpty());
    // The strip takes its share of the band, 0.4 * 50 = 20, and the words get the remaining 30.
    // With the strip off the share is ignored and the words get all 50.
    const BandAreas areas = bandAreas(50, true, 0.4);
    EXPECT_DOUBLE_EQ(areas.wordHeight, 30);
    EXPECT_DOUBLE_EQ(areas.stripHeight, 20);
    EXPECT_DOUBLE_EQ(bandAreas(50, false, 0.4).wordHeight, 50);
}

// ------------------------------------------------------------------------------- drawing

// Columns of the image with any ink.
std::pair<int, int> inkColumns(const QImage& image)
{
    // These starting values are the result for an image without ink: first is the width and last
    // is -1, so callers can test last against -1. An alpha of 64 or less counts as empty, which
    // keeps faint antialiased edges from shifting the bounds.
    int first = image.width(), last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qAlpha(image.pixel(x, y)) > 64) {
                first = std::min(first, x);
                last = std::max(last, x);
                break;
            }
    return {first, last};
}

// Paints through the same static drawWord that the word layer offers, so the image shows the word
// without scene, band or compositor. The rectangle keeps the fractional size while the image is
// rounded to whole pixels.
QImage drawWordImage(const QString& text, QSizeF size, bool detection)
{
    QImage image = TextKit::makeImage(size.toSize());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    ZNWordLayer::drawWord(painter, text, QFont(QStringLiteral("DejaVu Sans"), 12), Qt::white, QRectF(QPointF(), size),
                          detection);
    return image;
}

TEST(BandDrawing, AWordIsStretchedOverItsWholeDuration)
{
    // The same two letters must fill a narrow and a wide rectangle alike. At width 60 the ink has
    // to span more than 45 columns and start before column 9; at 300 the limits are 225 and 45.
    for (double width : {60.0, 120.0, 300.0}) {
        SCOPED_TRACE(width);
        const auto [first, last] = inkColumns(drawWordImage(QStringLiteral("Go"), {width, 40}, false));
        // One text unit stays free on either side; the ink covers nearly all the rest.
        EXPECT_GT(last - first, width * 0.75);
        EXPECT_LT(first, width * 0.15);
    }
    expectMatchesGolden(drawWordImage(QStringLiteral("Go"), {300, 40}, false), QStringLiteral("band-stretched-word"));
}

TEST(BandDrawing, ATallWordFilledFromKeptOutlinesLooksAsThePainterDrawsIt)
{
    // 150 points high: past the glyph size the painter keeps as images, so the word is filled
    // from the outlines the band keeps; the painter's own drawing is the reference.
    const QSizeF size(400, 150);
    const QString word = QStringLiteral("Going");
    for (int pass = 0; pass < 2; ++pass) { // the second time from the kept outlines
        const QImage drawn = drawWordImage(word, size, false);
        QImage reference = TextKit::makeImage(size.toSize());
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::Antialiasing);
        // The reference repeats the band's layout with plain painter calls: choose a font size
        // near the target height, measure again, then scale the small remainder away.
        StyledText text;
        text.text = word;
        text.color = Qt::white;
        text.font = QFont(QStringLiteral("DejaVu Sans"), 12);
        const TextKit::LineMetrics estimate = TextKit::measureLine(text);
        // Line height grows about in step with the point size, so 12 times the wanted height over
        // the height measured at 12 points gives a line close to 150 high.
        text.font.setPointSizeF(12 * size.height() / (estimate.ascent + estimate.descent + estimate.leading));
        const TextKit::LineMetrics m = TextKit::measureLine(text);
        // The origin moves to the bottom edge, so the baseline sits one descent above it at a y of
        // -m.descent.
        painter.translate(0, size.height());
        // The width is divided by m.width + 2 to leave one text unit free on either side.
        // Subtracting glyphBounds.x() when drawing makes the ink itself, not the pen position,
        // begin at unit 1.
        painter.scale(size.width() / (m.width + 2), size.height() / (m.ascent + m.descent + m.leading));
        TextKit::drawLine(painter, text, QPointF(1 - m.glyphBounds.x(), -m.descent));
        // The painter has to finish with the image before its pixels are read below.
        painter.end();
        qint64 inked = 0, different = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                inked += qAlpha(reference.pixel(x, y)) > 64;
                different += std::abs(qAlpha(drawn.pixel(x, y)) - qAlpha(reference.pixel(x, y))) > 64;
            }
        // Guards against two blank images agreeing: more than a tenth of the 60000 pixels, so over
        // 6000, must carry ink in the reference.
        EXPECT_GT(inked, drawn.width() * drawn.height() / 10) << pass;
        // Edges may be smoothed a little differently by the two ways of filling, so under 2
        // percent of the inked pixels may differ by more than 64 in alpha.
        EXPECT_LT(different, inked / 50) << pass;
    }
}

TEST(BandDrawing, DetectionModeWritesTheWordThenATilde)
{
    // A one-letter word 300 points wide: the letter at a readable width, the tilde over the rest.
    const QImage stretched = drawWordImage(QStringLiteral("a"), {300, 30}, true);
    // The same text and size with detection mode off, where the single letter is stretched over
    // the full width; the two pictures must differ.
    const QImage letterOnly = drawWordImage(QStringLiteral("a"), {300, 30}, false);
    const auto [first, last] = inkColumns(stretched);
    EXPECT_GT(last, 200); // the tilde runs over the rest, one stretched text unit short of the end
    EXPECT_NE(stretched, letterOnly);
    expectMatchesGolden(stretched, QStringLiteral("band-detection-tilde"));
    // Too narrow for a tilde: drawn as a normal word.
    EXPECT_EQ(drawWordImage(QStringLiteral("word"), {20, 30}, true),
              drawWordImage(QStringLiteral("word"), {20, 30}, false));
    // Only white space: nothing at all.
    EXPECT_EQ(inkColumns(drawWordImage(QStringLiteral("  "), {200, 30}, true)).second, -1);
}

// A marker picture of 64 by 32, so twice as wide as high. It is black unless a tint is asked for,
// and a tint fills all of it, which lets a test tell from one pixel whether the tinted version was
// drawn.
class FakeMarker final : public ZNPhonicMarkerImage {
public:
    explicit FakeMarker(bool stretch) : m_stretch(stretch) { }
    QImage image() const override
    {
        QImage i(64, 32, QImage::Format_ARGB32_Premultiplied);
        i.fill(Qt::black);
        return i;
    }
    QImage imageWithTintColor(const QColor& tint) const override
    {
        QImage i = image();
        i.fill(tint);
        return i;
    }
    bool shouldStretch() const override { return m_stretch; }

private:
    bool m_stretch;
};

TEST(BandDrawing, MarkersDrawTheirPictogramInProportionOrStretched)
{
    const FakeMarker plain(false), stretching(true);
    // In 100 by 20 the 2:1 picture is 40 wide and its last column is 39; stretched it reaches
    // column 99. Both cases run through the same drawMarker call, so shouldStretch() alone makes
    // the difference.
    for (const auto& [marker, expectedLast] : {std::pair{&plain, 39}, std::pair{&stretching, 99}}) {
        QImage image = TextKit::makeImage({100, 20});
        QPainter painter(&image);
        ZNDetectionSymbolLayer::drawMarker(painter, *marker, Qt::red, QRectF(0, 0, 100, 20));
        painter.end();
        EXPECT_EQ(inkColumns(image).second, expectedLast);
        // Pixel (5, 10) lies inside the picture in both cases. Red there shows the tint was used,
        // since the untinted picture is black.
        EXPECT_EQ(QColor(image.pixel(5, 10)), QColor(Qt::red));
    }
}

// ------------------------------------------------------------------------------- the running band

class Band : public BandProject {
protected:
    // The maker has to be registered before make() builds the overlay, so that the scrolling text
    // element can be created. The constructor runs ahead of each test body, which settles the
    // order.
    Band() { ZNVideoScrollingTextController::registerMaker(); }

    // Gives null when the element is missing or of another type; bandOf() uses the result without
    // a check, so call it after make().
    ZNVideoScrollingTextController* band() const
    {
        return dynamic_cast<ZNVideoScrollingTextController*>(controller->element(ZNOverlayElementKind::ScrollingText));
    }
    // Finds the band by the character's identity within one scene, since a character has a
    // separate band in each scene it takes part in. An unknown character gives null, and a scene
    // index past the end throws from at().
    ZNVideoScrollingTextCharacterController* bandOf(ZNCharacter* who, std::size_t scene = 0) const
    {
        for (const auto& b : band()->sceneControllers().at(scene)->characterControllers())
            if (b->character() == who)
                return b.get();
        return nullptr;
    }
    // Returns the first layer now showing a word of that name, or null. The shared pointer keeps
    // the layer object alive, but a later seek may hand it another word, so look it up again after
    // moving.
    std::shared_ptr<ZNWordLayer> layerOf(ZNVideoScrollingTextCharacterController* b, const QString& word) const
    {
        for (const auto& l : b->wordLayers())
            if (l->word() && l->word()->name() == word)
                return l;
        return nullptr;
    }
};

TEST_F(Band, WordsStandWhereTheyAreToBeSpokenAndHighlightOncePassed)
{
    ZNScene* scene = p.scene(0);
    ZNCharacter* bob = character(QStringLiteral("BOB"));
    option(scene, bob, 1);
    // Two words of 0.4 s each: 10.1 and 10.5.
    line(scene, bob, 10.1, 0.8, QStringLiteral("first second"));
    p.setting->setVideoScrollTextBarTransparency(0.25);
    p.setting->setVideoTriggerWidth(2);
    make();
    // Done after the settings and the lines: the overlay is built from them in make(), and the
    // seek then places the words for this time.
    controller->seekToTime(10.0);

    auto* b = bandOf(bob);
    ASSERT_TRUE(b && b->visible());
    EXPECT_DOUBLE_EQ(b->layer()->opacity(), 0.75);
    // The height is written as double(0.15f) because this comparison is exact: the float 0.15
    // widened to double is not the same number as the double 0.15.
    EXPECT_EQ(b->layer()->frame(), QRectF(0, 0, 1000, 600 * double(0.15f)));
    const auto second = layerOf(b, QStringLiteral("second"));
    ASSERT_TRUE(second);
    // The same figures as in the geometry test: half a second ahead at 200 points per second from
    // the trigger at 500.
    EXPECT_NEAR(second->frame().x(), 600, 1e-9);
    EXPECT_NEAR(second->frame().width(), 80, 1e-9);
    EXPECT_FALSE(second->highlight());
    ASSERT_TRUE(b->triggerLayer());
    EXPECT_NEAR(b->triggerLayer()->frame().x(), 498, 1e-9);
    EXPECT_EQ(b->triggerLayer()->backgroundColor(), QColor(255, 0, 0));

    // Strict: a word starting exactly now is not yet reached.
    controller->seekToTime(10.5);
    EXPECT_FALSE(layerOf(b, QStringLiteral("second"))->highlight());
    // The first word began at 10.1 and has passed the trigger, so it is lit while its neighbour,
    // starting at this very instant, is not.
    EXPECT_TRUE(layerOf(b, QStringLiteral("first"))->highlight());
    controller->seekToTime(10.5001);
    EXPECT_TRUE(layerOf(b, QStringLiteral("second"))->highlight());
}

TEST_F(Band, RightToLeftMirrorsWordsAndTrigger)
{
    ZNScene* scene = p.scene(0);
    ZNCharacter* bob = character(QStringLiteral("BOB"));
    option(scene, bob, 1);
    line(scene, bob, 10.5, 0.4, QStringLiteral("word"));
    // Direction 2 runs the band from right to left; a word 0.5 s ahead therefore stands at 1000 -
    // 600 - 80 = 320.
    p.setting->setVideoScrollTextDirection(2);
    p.setting->setVideoTriggerWidth(4);
    make();
    controller->seekToTime(10.0);
    auto* b = bandOf(bob);
    EXPECT_NEAR(layerOf(b, QStringLiteral("word"))->frame().x(), 320, 1e-9);
    // Mirrored, the bar begins at the trigger, so its x stays 500 whatever its width; left to
    // right, a width of 4 would have put it at 496.
    EXPECT_NEAR(b->triggerLayer()->frame().x(), 500, 1e-9);
}

TEST_F(Band, BandsStackByOrderAndThePinnedCharacterTakesTheBottomRow)
{
    ZNScene* scene = p.scene(0);
    ZNCharacter* one = character(QStringLiteral("ONE"));
    ZNCharacter* two = character(QStringLiteral("TWO"));
    ZNCharacter* three = character(QStringLiteral("THREE"));
    option(scene, one, 1);
    option(scene, two, 2);
    option(scene, three, 3);
    for (ZNCharacter* c : {one, two, three})
        line(scene, c, 10, 1, QStringLiteral("hello"));
    make();
    controller->seekToTime(10);
    const double bar = 600 * double(0.15f);
    // Turns a band's y back into a row number by dividing by the band height. Rounding absorbs the
    // small excess that the widened float leaves.
    auto rowOf = [&](ZNCharacter* c) { return int(std::lround(bandOf(c)->layer()->frame().y() / bar)); };
    EXPECT_EQ(rowOf(three), 0);
    EXPECT_EQ(rowOf(two), 1);
    EXPECT_EQ(rowOf(one), 2);

    one->setIsPinned(true);
    // The new rows are expected as soon as the post returns, without another seek or a drained
    // event queue.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNPinnedCharacterDidChangeNotification), nullptr);
    EXPECT_EQ(rowOf(one), 0);
    EXPECT_EQ(rowOf(three), 1);
    EXPECT_EQ(rowOf(two), 2);

    // The pinned character has nothing in this window: row 0 stays free.
    one->setShow(false);
    EXPECT_FALSE(bandOf(one)->visible());
    EXPECT_EQ(rowOf(three), 1);
    EXPECT_EQ(rowOf(two), 2);
    // A band with nothing to show leaves the layer tree instead of staying there hidden, although
    // its controller still exists and can be found.
    EXPECT_EQ(bandOf(one)->layer()->superlayer(), nullptr);
}

TEST_F(Band, ABandShowsItsCharactersLinesOfItsSceneAndMarkersEverywhere)
{
    ZNScene* first = p.scene(0);
    ZNScene* second = p.scene(10.5);
    ZNCharacter* bob = character(QStringLiteral("BOB"));
    ZNCharacter* eve = character(QStringLiteral("EVE"));
    option(first, bob, 1);
    option(first, eve, 2);
    option(second, bob, 1);
    line(first, bob, 10, 0.4, QStringLiteral("mine"));
    line(second, bob, 11, 0.4, QStringLiteral("later"));
    line(first, eve, 10.2, 0.4, QStringLiteral("hers"));
    // Starts at 10.3, just ahead of the second scene at 10.5, and runs past that border. It still
    // belongs to the first scene's band alone.
    line(first, bob, 10.3, 0.4, QStringLiteral("done"))->setDone(true);
    ZNDetectionSymbol* marker = p.symbol(10.1, 0.3);
    marker->setCharacter(bob);
    d.defaults.setBool(QStringLiteral("zn_detection_symbols_media_window"), true);
    make();
    controller->seekToTime(10);

    auto names = [](ZNVideoScrollingTextCharacterController* b) {
        QStringList out;
        for (ZNWord* w : b->visibleWords())
            out << w->name().value_or(QString());
        return out;
    };
    EXPECT_EQ(names(bandOf(bob, 0)), (QStringList{QStringLiteral("mine"), QStringLiteral("done")}));
    EXPECT_EQ(names(bandOf(bob, 1)), QStringList{QStringLiteral("later")});
    // Words are split by scene but markers are not: both of this character's bands report the same
    // marker, while the other character's band reports none.
    EXPECT_EQ(bandOf(bob, 0)->visibleDetectionSymbols(), std::vector<ZNDetectionSymbol*>{marker});
    EXPECT_EQ(bandOf(bob, 1)->visibleDetectionSymbols(), std::vector<ZNDetectionSymbol*>{marker});
    EXPECT_TRUE(bandOf(eve, 0)->visibleDetectionSymbols().empty());

    // Takes effect without a seek: the line marked done drops out of the visible words at once.
    p.setting->setVideoShowDoneLines(false);
    EXPECT_EQ(names(bandOf(bob, 0)), QStringList{QStringLiteral("mine")});

    // Switching the strip off returns every marker layer to the pool.
    ASSERT_FALSE(bandOf(bob, 0)->symbolLayers().empty());
    d.defaults.setBool(QStringLiteral("zn_detection_symbols_media_window"), false);
    EXPECT_TRUE(bandOf(bob, 0)->symbolLayers().empty());
    EXPECT_TRUE(bandOf(bob, 0)->visibleDetectionSymbols().empty());
}

TEST_F(Band, LayersAreReusedAndAnUntimedWordIsHidden)
{
    ZNScene* scene = p.scene(0);
    ZNCharacter* bob = character(QStringLiteral("BOB"));
    option(scene, bob, 1);
    line(scene, bob, 10, 1, QStringLiteral("a b c d"));
    // At 30 s the window covers 27.5 to 32.5, so none of the first four words is in view and all
    // four layers are free to be used again.
    line(scene, bob, 30, 1, QStringLiteral("e f g h"));
    ZNSpokenLine* untimed = line(scene, bob, 50, 0, QStringLiteral("ghost"));
    (void)untimed;
    make();
    controller->seekToTime(10);
    auto* b = bandOf(bob);
    ASSERT_EQ(b->wordLayers().size(), 4u);
    // Plain pointers kept for comparing identity after the seeks; they are not dereferenced.
    std::vector<Layer*> made;
    for (const auto& l : b->wordLayers())
        made.push_back(l.get());

    controller->seekToTime(30);
    ASSERT_EQ(b->wordLayers().size(), 4u);
    for (const auto& l : b->wordLayers())
        EXPECT_NE(std::find(made.begin(), made.end(), l.get()), made.end()) << "a new layer was made";
    EXPECT_TRUE(b->recycledWordLayers().empty());

    // The pooled layer given the untimed word shows nothing rather than another word's place.
    controller->seekToTime(50);
    // One of the four layers carries the untimed word and the other three wait in the pool, so the
    // total stays at four.
    ASSERT_EQ(b->wordLayers().size(), 1u);
    EXPECT_TRUE(b->wordLayers().front()->isHidden());
    EXPECT_EQ(b->recycledWordLayers().size(), 3u);
    EXPECT_NE(std::find(made.begin(), made.end(), b->wordLayers().front().get()), made.end());
}

TEST_F(Band, ATickRedrawsNoWord)
{
    ZNScene* scene = p.scene(0);
    ZNCharacter* bob = character(QStringLiteral("BOB"));
    option(scene, bob, 1);
    line(scene, bob, 10, 2, QStringLiteral("one two three four"));
    make();
    // The first word starts at 10 s, so neither at 9.0 nor at 9.1 has one crossed the trigger. A
    // crossing would change the highlight and with it the picture, which would spoil the count.
    controller->seekToTime(9.0);
    LayerCompositor compositor;
    // This first render makes the layers draw, so the counts taken next are a baseline; the render
    // after the tick may move the words but must not raise them.
    compositor.renderImage(*controller->mainLayer(), {1000, 600}, 0);
    auto* b = bandOf(bob);
    std::vector<int> counts;
    for (const auto& l : b->wordLayers())
        counts.push_back(l->displayCount());
    controller->seekToTime(9.1);
    compositor.renderImage(*controller->mainLayer(), {1000, 600}, 0);
    for (std::size_t i = 0; i < counts.size(); ++i)
        EXPECT_EQ(b->wordLayers()[i]->displayCount(), counts[i]);
}

TEST_F(Band, TheEarlierSceneWinsAClickAndTheFarEdgesAreOutside)
{
    ZNScene* first = p.scene(0);
    ZNScene* second = p.scene(10.5);
    ZNCharacter* bob = character(QStringLiteral("BOB"));
    option(first, bob, 1);
    option(second, bob, 1);
    line(first, bob, 10, 0.4, QStringLiteral("early"));
    line(second, bob, 11, 0.4, QStringLiteral("late"));
    make();
    controller->seekToTime(10.2);
    auto* text = band();
    ASSERT_EQ(text->visibleSceneControllers().size(), 2u);
    const double bar = 600 * double(0.15f);
    EXPECT_EQ(text->layerAtPoint({10, 10}), bandOf(bob, 0)->layer());
    // The near edges belong to the band while the far ones do not: (0, 0) hits, but y at exactly
    // the bar height and x at exactly 1000 miss.
    EXPECT_EQ(text->layerAtPoint({0, 0}), bandOf(bob, 0)->layer());
    EXPECT_EQ(text->layerAtPoint({10, bar}), nullptr);
    EXPECT_EQ(text->layerAtPoint({1000, 10}), nullptr);
    EXPECT_FALSE(text->containsPoint({10, bar + 5}));
    // The first scene's band reaches to where the second one's first word starts (11 s).
    EXPECT_EQ(text->popoverRect({10, 10}), QRectF(0, 0, 660, bar));
    // The second scene's first word starts 0.8 s ahead, at 500 + 0.8 * 200 = 660. That is where
    // the first band ends, and x 670 is just past it.
    EXPECT_EQ(text->layerAtPoint({670, 10}), bandOf(bob, 1)->layer());
    // A point on no band falls back to the rectangle of the whole scrolling text.
    EXPECT_EQ(text->popoverRect({10, 300}), text->scrollingTextRect());
}

// Two scenes whose bands share the bottom row, in both directions: the leaving scene's words
// stay in sight until they cross the trigger, under the next scene's band as it comes in, and
// each scene's band reaches the other's at one border.
TEST_F(Band, AtASceneChangeEveryWordStaysInSightUntilItCrossesTheTrigger)
{
    for (const qint64 direction : {0, 2}) {
        SCOPED_TRACE(direction);
        p.setting->setVideoScrollTextDirection(direction);
        // The project outlives each pass, so the second pass shifts its scenes by 40 s to keep
        // clear of the first pair.
        ZNScene* leaving = p.scene(2.0 + 20 * direction);
        ZNScene* coming = p.scene(7.8 + 20 * direction);
        ZNCharacter* bob = character(QStringLiteral("BOB"));
        ZNCharacter* ann = character(QStringLiteral("ANN"));
        option(leaving, bob, 1);
        option(coming, ann, 1);
        const double t0 = 20 * direction;
        line(leaving, bob, t0 + 5.0, 2.6, QStringLiteral("I told you already the train was late"));
        line(coming, ann, t0 + 8.0, 1.0, QStringLiteral("Where were you"));
        make();
        // Scenes from the first pass are still there in the second, where the new pair has the
        // indices 2 and 3.
        const std::size_t first = direction == 0 ? 0 : 2;
        auto* a = bandOf(bob, first);
        auto* b = bandOf(ann, first + 1);
        ASSERT_TRUE(a && b);
        const Layer* overlay = controller->mainLayer().get();
        int checked = 0;
        for (double t = t0 + 4.0; t < t0 + 7.6; t += 0.1) {
            controller->seekToTime(t);
            for (const auto& word : a->wordLayers()) {
                // Words that have reached the trigger are skipped: the promise of staying in sight
                // ends there.
                if (word->isHidden() || !word->superlayer() || word->word()->startTime() <= t)
                    continue;
                // Clips to the overlay's width but leaves the height practically open, so a word
                // moved off its band vertically would still be caught by the contains check.
                const QRectF at = word->convertRect(word->bounds(), overlay) & QRectF(0, -1e6, 1000, 2e6);
                if (at.isEmpty())
                    continue;
                ++checked;
                if (b->layer()->superlayer() && b->visible()) {
                    const QRectF other = b->layer()->convertRect(b->layer()->bounds(), overlay);
                    // Rectangles that merely touch do not intersect, so a word may end exactly at
                    // the other band's border.
                    EXPECT_FALSE(other.intersects(at)) << word->word()->name()->toStdString() << " at " << t;
                }
                const QRectF own = a->layer()->convertRect(a->layer()->bounds(), overlay);
                EXPECT_TRUE(own.contains(at)) << word->word()->name()->toStdString() << " at " << t;
            }
        }
        // Without this the loop could pass by skipping every word.
        EXPECT_GT(checked, 20);
        // With both in view, the bands meet where the coming scene's first word starts.
        controller->seekToTime(t0 + 7.0);
        ASSERT_TRUE(b->visible());
        const QRectF own = a->layer()->convertRect(a->layer()->bounds(), overlay);
        const QRectF next = b->layer()->convertRect(b->layer()->bounds(), overlay);
        if (direction == 0) {
            // The coming word at 8 s is one second ahead of 7 s, so the border lies at 500 + 200 =
            // 700. Mirrored it lies at 300 and the bands change sides.
            EXPECT_EQ(own, QRectF(0, 0, 700, own.height()));
            EXPECT_EQ(next, QRectF(700, 0, 300, own.height()));
        } else {
            EXPECT_EQ(own, QRectF(300, 0, 700, own.height()));
            EXPECT_EQ(next, QRectF(0, 0, 300, own.height()));
        }
        // Drops the overlay before the next pass changes the direction and adds scenes, so that
        // make() starts afresh.
        controller.reset();
    }
}

TEST_F(Band, AProjectWithoutScenesHasAnEmptyTree)
{
    // No scene, character or line was added, so these queries must cope with empty lists, and the
    // popover gets the whole text rectangle.
    make();
    controller->seekToTime(3);
    EXPECT_TRUE(band()->scrollingLines().empty());
    EXPECT_FALSE(band()->containsPoint({1, 1}));
    EXPECT_EQ(band()->popoverRect({1, 1}), band()->scrollingTextRect());
}

TEST_F(Band, ManyTextChangesInOneTurnReloadEachBandOnce)
{
    ZNScene* scene = p.scene(0);
    ZNCharacter* bob = character(QStringLiteral("BOB"));
    option(scene, bob, 1);
    line(scene, bob, 10, 1, QStringLiteral("a b"));
    make();
    controller->seekToTime(10);
    auto* b = bandOf(bob);
    // Taken after the seek so that reloads caused by building and seeking do not count.
    const int before = b->reloadCount();
    for (int i = 0; i < 1000; ++i)
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNTextFragmentDidChange), nullptr);
    // Posting merely asks for a reload. It happens when the clock has moved and the events are
    // drained, and the thousand requests then cost one reload.
    EXPECT_EQ(b->reloadCount(), before);
    clock.advance(std::chrono::milliseconds(1));
    drainEvents();
    EXPECT_EQ(b->reloadCount(), before + 1);
    EXPECT_EQ(b->wordLayers().size(), 2u);
}

TEST_F(Band, AFontChangeReachesWaitingLayersToo)
{
    ZNScene* scene = p.scene(0);
    ZNCharacter* bob = character(QStringLiteral("BOB"));
    option(scene, bob, 1);
    line(scene, bob, 10, 1, QStringLiteral("a b"));
    line(scene, bob, 30, 1, QStringLiteral("c"));
    make();
    controller->seekToTime(10);
    controller->seekToTime(30);
    auto* b = bandOf(bob);
    // Two words were shown at 10 s and one is shown at 30 s, so a layer must be waiting here;
    // otherwise the check on the pool would prove nothing.
    ASSERT_FALSE(b->recycledWordLayers().empty());
    p.setting->setVideoScrollTextFontName(QStringLiteral("DejaVu Serif"));
    // A waiting layer left with the old font would show it as soon as it was given a word again,
    // so both lists are checked.
    for (const auto* pool : {&b->wordLayers(), &b->recycledWordLayers()})
        for (const auto& l : *pool)
            EXPECT_EQ(l->textFont().family(), QStringLiteral("DejaVu Serif"));
}

class FakeCatalogue final : public ZNPhonicMarkerCatalogue {
public:
    // Returns the address of a member, valid as long as the catalogue lives, and null for any key
    // but "breath", which is how the test gets a marker without a picture.
    const ZNPhonicMarkerImage* detectionSymbolForKey(const QString& key) const override
    {
        return key == QLatin1String("breath") ? &m_breath : nullptr;
    }

private:
    FakeMarker m_breath{false};
};

TEST_F(Band, TheMarkerStripShowsTintedPictogramsAboveTheWords)
{
    ZNScene* scene = p.scene(0);
    ZNCharacter* bob = character(QStringLiteral("BOB"), QStringLiteral("#000080"));
    option(scene, bob, 1);
    line(scene, bob, 10, 1, QStringLiteral("a"));
    ZNDetectionSymbol* breath = p.symbol(10.5, 0.5);
    breath->setCharacter(bob);
    breath->setSymbolKey(QStringLiteral("breath"));
    ZNDetectionSymbol* unknown = p.symbol(11.5, 0.5);
    unknown->setCharacter(bob);
    unknown->setSymbolKey(QStringLiteral("nothing"));
    FakeCatalogue catalogue;
    // Registered by address while the catalogue is a local object, so it is withdrawn again below
    // once the picture has been rendered.
    providePart(kZNPhonicMarkerCatalogue, &catalogue);
    d.defaults.setBool(QStringLiteral("zn_detection_symbols_media_window"), true);
    d.defaults.setString(QStringLiteral("zn_detection_symbol_color"), QStringLiteral("#ff0000"));
    make();
    controller->seekToTime(10);
    LayerCompositor compositor;
    const QImage picture = compositor.renderImage(*controller->mainLayer(), {1000, 600}, 0, Qt::black);
    withdrawPart(kZNPhonicMarkerCatalogue);

    // Band 90 high: words in the lower 54, the strip in the upper 36 (image rows count down).
    const int stripRow = 600 - 90 + 18;
    const int wordRow = 600 - 20;
    // The marker at 10.5 s starts at x 600: its 2:1 pictogram 72 wide in the tint.
    EXPECT_EQ(QColor(picture.pixel(610, stripRow)), QColor(Qt::red));
    // The strip is 0.4 * 90 = 36 high, so the picture covers x 600 to 672. Column 660 is near its
    // right end and shows that it was not drawn smaller.
    EXPECT_EQ(QColor(picture.pixel(660, stripRow)), QColor(Qt::red));
    // The unknown key shows only the marker background; nothing draws below the strip.
    EXPECT_EQ(QColor(picture.pixel(810, stripRow)), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_NE(QColor(picture.pixel(610, wordRow)), QColor(Qt::red));
    expectMatchesGolden(picture.copy(0, 600 - 90, 1000, 90), QStringLiteral("band-marker-strip"));
}

// A plain band is filled with its colour and a band with a strip is an image: each change of
// colour or strip shows on the next frame, and no strip is left behind once it is switched off.
TEST_F(Band, TheBandFollowsItsColourAndItsStripOnTheNextFrame)
{
    ZNScene* scene = p.scene(0);
    ZNCharacter* bob = character(QStringLiteral("BOB"), QStringLiteral("#000080"));
    option(scene, bob, 1);
    line(scene, bob, 10, 1, QStringLiteral("a"));
    make();
    controller->seekToTime(10);
    LayerCompositor compositor;
    // Column 950 stands for 12.25 s, well after the line ends at 11 s (x 700), so it shows bare
    // band or strip. One compositor is used throughout, so anything it kept from an earlier frame
    // would show up here.
    const auto colourAt = [&](int row) {
        return QColor(compositor.renderImage(*controller->mainLayer(), {1000, 600}, 0, Qt::black).pixel(950, row));
    };
    const int stripRow = 600 - 90 + 18; // the strip's place when it shows
    const int wordRow = 600 - 20;
    EXPECT_EQ(colourAt(wordRow), QColor(0, 0, 0x80));
    EXPECT_EQ(colourAt(stripRow), QColor(0, 0, 0x80));

    d.defaults.setBool(RhythmoBand::kDetectionSymbolsShownKey, true);
    EXPECT_EQ(colourAt(wordRow), QColor(0, 0, 0x80));
    const QColor strip = colourAt(stripRow);
    EXPECT_NE(strip, QColor(0, 0, 0x80));
    EXPECT_GT(strip.red(), 0x60); // the grey strip, tinted

    d.defaults.setBool(RhythmoBand::kColouredTextKey, true); // the band takes the text's colour
    EXPECT_EQ(colourAt(wordRow), QColor(Qt::white));

    // The strip goes while the text colour is still in use, so its place must take the band's
    // current white, not the blue it had before the strip came.
    d.defaults.setBool(RhythmoBand::kDetectionSymbolsShownKey, false);
    EXPECT_EQ(colourAt(stripRow), QColor(Qt::white));
    d.defaults.setBool(RhythmoBand::kColouredTextKey, false);
    EXPECT_EQ(colourAt(stripRow), QColor(0, 0, 0x80));
    EXPECT_EQ(colourAt(wordRow), QColor(0, 0, 0x80));
}

// Words between pixels are drawn from placed copies the compositor keeps: an edit to a line's
// text or timing must show on the very next frame, as a compositor that kept nothing draws it.
// A word lit as it passes the trigger and unlit again (a loop played again) takes back the
// picture it had instead of being drawn again; a word renamed meanwhile is drawn anew. Every
// frame is what a compositor that has kept nothing draws.
TEST_F(Band, AWordGoingBackToHowItLookedTakesItsPictureBack)
{
    ZNScene* scene = p.scene(0);
    ZNCharacter* bob = character(QStringLiteral("BOB"));
    option(scene, bob, 1);
    ZNSpokenLine* spoken = line(scene, bob, 10, 1, QStringLiteral("one two"));
    make();
    ZNWord* one = spoken->sortedWordList().front();
    struct Step {
        double time;
        const char* rename; // or null
        bool drawn; // the first word's layer drew its picture
    };
    // Pictures go by text and highlight together. Lit and unlit "one" are each drawn once and then
    // reused; "eleven" and "twelve" are drawn lit, and going back to "eleven" draws nothing. Unlit
    // "eleven" is new at 9.8, after which both of its looks are kept. That makes five drawings in
    // ten steps.
    const Step steps[] = {
        {9.8, nullptr, true},   {10.2, nullptr, true},  {9.8, nullptr, false},   {10.2, nullptr, false},
        {10.2, "eleven", true}, {10.2, "twelve", true}, {10.2, "eleven", false}, {9.8, nullptr, true},
        {10.2, nullptr, false}, {9.8, nullptr, false},
    };
    LayerCompositor kept;
    auto* b = bandOf(bob);
    ASSERT_TRUE(b);
    int drawings = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.time) + (step.rename ? step.rename : ""));
        // A rename reaches the band through the deferred reload, so the clock and the events must
        // run before the frame is taken.
        if (step.rename) {
            one->setName(QString::fromLatin1(step.rename));
            clock.advance(std::chrono::milliseconds(1));
            drainEvents();
        }
        controller->seekToTime(step.time);
        const QImage frame = kept.renderImage(*controller->mainLayer(), {1000, 600}, 0, Qt::black);
        LayerCompositor fresh;
        EXPECT_EQ(frame, fresh.renderImage(*controller->mainLayer(), {1000, 600}, 0, Qt::black));
        // Found by the word object rather than with layerOf(), because the name changes between
        // steps.
        ZNWordLayer* layer = nullptr;
        for (const auto& l : b->wordLayers())
            if (l->word() == one)
                layer = l.get();
        ASSERT_TRUE(layer);
        drawings += step.drawn;
        // Read after both compositors have rendered, so the fresh one must not have caused a
        // drawing either. The running total also requires the word to keep the same layer through
        // all seeks and renames.
        EXPECT_EQ(layer->displayCount(), drawings);
    }
}

TEST_F(Band, AnEditToALinesTextOrTimingShowsOnTheNextFrame)
{
    ZNScene* scene = p.scene(0);
    ZNCharacter* bob = character(QStringLiteral("BOB"));
    option(scene, bob, 1);
    ZNSpokenLine* spoken = line(scene, bob, 10, 1, QStringLiteral("one two"));
    make();
    // The first word stands at 500 + 0.19863 * 200 = 539.726, and so the second, half a second
    // later, at 639.726.
    controller->seekToTime(9.80137); // every word between pixels
    LayerCompositor kept;
    const auto frame = [&](LayerCompositor& compositor) {
        return compositor.renderImage(*controller->mainLayer(), {1000, 600}, 0, Qt::black);
    };
    QImage last = frame(kept);
    const std::function<void()> edits[] = {
        [&] { spoken->sortedWordList().front()->setName(QStringLiteral("eleven")); },
        [&] { spoken->filmedLine()->setStart(10.3); },
        [&] { spoken->setDuration(0.6); },
    };
    // The edits build on each other, and each frame is compared with the one before. Matching a
    // fresh compositor shows the frame is right; differing from the last shows the edit really
    // changed something.
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        SCOPED_TRACE(i);
        edits[i]();
        clock.advance(std::chrono::milliseconds(1));
        drainEvents();
        const QImage next = frame(kept);
        LayerCompositor fresh;
        EXPECT_EQ(next, frame(fresh));
        EXPECT_NE(next, last);
        last = next;
    }
}

// The picture view leaves the picture out under what the overlay view reports it paints
// opaquely. Whatever lies there (here a marker colour) must never show: not on a see-through
// band, nor where a band was on the frame before it moved or went.
TEST_F(Band, NothingShowsUnderWhatTheOverlaysReportOpaque)
{
    ZNScene* scene = p.scene(0);
    ZNCharacter* bob = character(QStringLiteral("BOB"));
    ZNSceneCharacterOption* place = option(scene, bob, 1);
    line(scene, bob, 10, 1, QStringLiteral("one two"));
    make();
    // Paints the picture, then the overlay over it. With leftOut set, the reported rectangles are
    // first filled with magenta, so any spot reported opaque that lets something through makes the
    // two images differ.
    const auto frame = [&](bool leftOut) {
        QImage target(1000, 600, QImage::Format_ARGB32_Premultiplied);
        target.fill(QColor(40, 160, 90)); // the picture
        QPainter painter(&target);
        if (leftOut)
            for (const QRect& rect : host.opaqueRects())
                painter.fillRect(rect, Qt::magenta);
        // A new compositor for each frame, so that nothing kept from the other variant can hide a
        // difference.
        LayerCompositor().render(painter, *controller->mainLayer(), {1000, 600}, LayerTransaction::now());
        return target;
    };
    // In turn: the band appears, moves to another altitude, gets a see-through colour, and goes
    // away because 40 s has no words.
    const std::function<void()> changes[] = {
        [&] { controller->seekToTime(10); },
        [&] {
            place->setAltitude(0.3);
            scene->reloadCharacters();
        },
        [&] { bob->setColorHex(QStringLiteral("#33669980")); },
        [&] { controller->seekToTime(40); },
    };
    bool reported = false;
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        changes[i]();
        clock.advance(std::chrono::milliseconds(40));
        drainEvents();
        reported = reported || !host.opaqueRects().empty();
        EXPECT_EQ(frame(true), frame(false));
    }
    // An overlay that reported no rectangles at all would pass every comparison above, so at least
    // one change must have reported some.
    EXPECT_TRUE(reported);
}

// ------------------------------------------------------------------------------- popover

TEST_F(Band, ThePopoverWritesTheFontAndTheMarkerColours)
{
    make();
    ZNVideoOverlayScrollingTextSettingController popover(p.setting, &d.defaults);
    EXPECT_EQ(popover.symbolColor(), QColor(Qt::black));
    EXPECT_EQ(popover.symbolBackgroundColor(), QColor(0xC0, 0xC0, 0xC0));
    d.defaults.setString(QStringLiteral("zn_detection_symbol_color"), QString());
    d.defaults.setString(QStringLiteral("zn_detection_symbol_background_color"), QString());
    EXPECT_EQ(popover.symbolColor(), QColor(Qt::black));
    EXPECT_EQ(popover.symbolBackgroundColor(), QColor(192, 192, 192));

    // The stored text puts the alpha first, 0x80 ahead of 112233, and leaves it out for an opaque
    // colour, as the next value shows.
    popover.setSymbolColor(QColor(0x11, 0x22, 0x33, 0x80));
    EXPECT_EQ(d.defaults.stringForKey(QStringLiteral("zn_detection_symbol_color")), QStringLiteral("#80112233"));
    popover.setSymbolBackgroundColor(QColor(0xAB, 0xCD, 0xEF));
    EXPECT_EQ(d.defaults.stringForKey(QStringLiteral("zn_detection_symbol_background_color")),
              QStringLiteral("#abcdef"));

    // The observer writes into this string by reference, so it is declared first and outlives the
    // observer.
    QString announced;
    ScopedObserver o(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("rb_font_changed"), nullptr,
        [&](const Notification& n) { announced = n.userInfo.value(QStringLiteral("font")).toString(); }));
    // Both effects are read directly afterwards: the font name is stored in the setting, and the
    // notification carrying it has already been delivered.
    popover.changeFont(QFont(QStringLiteral("DejaVu Serif"), 20));
    EXPECT_EQ(p.setting->videoScrollTextFontName(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(announced, QStringLiteral("DejaVu Serif"));
}

} // namespace
} // namespace zn::test
