/*
 * Drives the band renderer through a whole scene in a test GL context and checks what a frame
 * leaves behind: the word and background rectangles, their colours, the text atlas and, for some
 * cases, the pixels read back. The fixture fixes the viewport and the time window, so expected
 * positions follow from plain arithmetic on times and on fractions of the height. A test fills the
 * builder, changes the shared settings and calls draw(), which hands over the snapshot, updates,
 * renders and reads back; the renderer's rectangles are looked at after that. The ordering of
 * bands is tested separately, straight on word lists and without a context.
 */
#include "GLSceneFixture.h"

#include "VideoWindow/GLRenderers/ZNOpenGLRythmoBandRebuildingIndicatorRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLRythmoBandRenderer.h"
#include "VideoWindow/GLRenderers/ZNOpenGLRythmoBandSubRenderers.h"
#include "VideoWindow/GLRenderers/ZNOpenGLVideoWindowSceneRenderer.h"
#include "VideoWindow/OpenGL/NNResidentTextAtlas.h"
#include "VideoWindow/OpenGL/ZNScrollingTextDataProvider.h"

#include "Support/LogCapture.h"
#include "Support/TestUtil.h"

#include <QCoreApplication>

#include <cmath>
#include <map>

namespace zn {
namespace {

using test::LineDesc;

// The band's lines as the words of the window meet them.
TEST(RythmoBandVisibleBands, OneBandPerCharacterRowSortedWithThePinnedOneFirst)
{
    // a1 and a2 are two separate lines of one character, so they must fold into one band.
    // sameIndexOther has their index but another UUID, so index alone must not merge bands.
    ZNOverlayOptimisedLine a1, a2, b, c, sameIndexOther;
    a1.characterUUID = a2.characterUUID = QStringLiteral("a");
    a1.characterIndex = a2.characterIndex = 2;
    b.characterUUID = QStringLiteral("b");
    b.characterIndex = 0;
    c.characterUUID = QStringLiteral("c");
    c.characterIndex = 1;
    sameIndexOther.characterUUID = QStringLiteral("z");
    sameIndexOther.characterIndex = 2;
    const auto word = [](const ZNOverlayOptimisedLine& line) {
        auto* w = new ZNOverlayOptimisedWord;
        // The word keeps the address of the line, so the lines above have to outlive the words
        // made from them.
        w->line = &line;
        return std::unique_ptr<ZNOverlayOptimisedWord>(w);
    };
    // The word lists hold bare pointers; this vector owns the words behind them until the test
    // ends.
    std::vector<std::unique_ptr<ZNOverlayOptimisedWord>> owned;
    const auto words = [&](std::initializer_list<const ZNOverlayOptimisedLine*> lines) {
        ZNOpenGLRythmoBandRenderer::Words out;
        for (const auto* line : lines) {
            owned.push_back(word(*line));
            out.push_back(owned.back().get());
        }
        return out;
    };
    // With autoAdjust the bands are stacked, and a pinned character is moved to the front only
    // then. pinnedVisible tells whether the pinned character was found among the bands and moved
    // there, so it stays false without stacking.
    struct Case {
        const char* name;
        ZNOpenGLRythmoBandRenderer::Words words;
        QString pinned;
        bool autoAdjust;
        std::vector<QString> expected;
        bool pinnedVisible;
    };
    const Case cases[] = {
        {"two lines of one character give one band", words({&a1, &a2}), {}, true, {"a"}, false},
        {"sorted by index", words({&a1, &c, &b}), {}, false, {"b", "c", "a"}, false},
        {"same index, other character", words({&a1, &sameIndexOther}), {}, false, {"a", "z"}, false},
        {"pinned first when stacking", words({&a1, &c, &b}), QStringLiteral("a"), true, {"a", "b", "c"}, true},
        {"pinned ignored without stacking", words({&a1, &c, &b}), QStringLiteral("a"), false, {"b", "c", "a"}, false},
        {"pinned without a band", words({&c, &b}), QStringLiteral("a"), true, {"b", "c"}, false},
        {"empty window", {}, QStringLiteral("a"), true, {}, false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        ZNOpenGLRythmoBandRenderer::Lines out;
        // Starts as true so that the cases expecting false prove that the call writes the flag,
        // even for an empty window.
        bool pinnedVisible = true;
        ZNOpenGLRythmoBandRenderer::visibleBandsOfWords(tc.words, tc.pinned, tc.autoAdjust, out, &pinnedVisible);
        std::vector<QString> got;
        // Compares by character, since which of a character's lines stands for its band (a1 or a2)
        // is left open here.
        for (const auto* line : out)
            got.push_back(line->characterUUID);
        EXPECT_EQ(got, tc.expected);
        EXPECT_EQ(pinnedVisible, tc.pinnedVisible);
    }
}

// Lets a test flip the scroll direction between two draws of the same scene through a plain field.
class ReversibleScene : public ZNOpenGLVideoWindowSceneRenderer {
public:
    bool reverseScrollDirection() const override { return reversed; }
    bool reversed = false;
};

// A scene with only the band shown, drawn at 960 x 540 over 10 s .. 14 s (240 px a second).
class BandRendering : public ::testing::Test {
protected:
    static constexpr int W = 960, H = 540;
    // A failed assertion here skips the test body, but TearDown still runs, which is why it checks
    // gl first.
    void SetUp() override
    {
        QString why;
        gl = test::GLTestContext::create(QSize(W, H), &why);
        ASSERT_TRUE(gl) << why.toStdString();
        settings = settingsFixture.make();
        settings->rythmobandShown = true;
        scene.setHideDoneLines(false);
        scene.setSettings(settings);
        scene.prepare();
        scene.setViewportSize(QSizeF(W, H));
        scene.setStartTime(10.0);
        scene.setEndTime(14.0);
        // One second into a four-second window: the current time lies a quarter of the way across,
        // at x = 240.
        scene.setCurrentTime(11.0);
    }
    void TearDown() override
    {
        // The scene's GL resources are released while their context still exists; the members are
        // destroyed later, after TearDown.
        if (gl)
            scene.unloadResources();
    }
    // Hands over the snapshot, then updates before rendering. Passing the same snapshot again is
    // how tests show the effect of a changed setting, or that nothing is drawn anew.
    QImage draw(const std::shared_ptr<ZNSyncTimingSnapshot>& snapshot)
    {
        scene.setSyncTimingData(snapshot);
        scene.update();
        scene.render();
        return gl->readBack();
    }
    ZNOpenGLRythmoBandRenderer& band() { return *scene.rythmobandRenderer(); }
    // Calls front() on both lists, so it may be used only after a draw that put at least one word
    // on screen. It refers into the renderer's own rectangles: read it before drawing again.
    const NNTextRect& firstWordRect() { return *band().textRenderer()->modelPerBin().front()->textRects().front(); }

    // Declared first and so destroyed last: the scene goes away before the context it drew in.
    std::unique_ptr<test::GLTestContext> gl;
    test::SettingsFixture settingsFixture;
    std::shared_ptr<ZNVideoOverlayAppearance> settings;
    ReversibleScene scene;
    test::BandSnapshotBuilder builder;
};

TEST_F(BandRendering, WordsSitInTheirBandAndTakeTheCurrentColourFromTheirStart)
{
    // The last two numbers are fractions of the viewport height: the band's bottom edge stands 0.1
    // x 540 = 54 pixels above the lower border and the band is 0.2 x 540 = 108 pixels high. The
    // first word starts exactly at the current time, the second half a second later.
    builder.add(
        LineDesc{"a", 0, QColor(0, 0, 255), 11.0, 12.0, {{"Now", 11.0, 11.5}, {"later", 11.5, 12.0}}, 0.1, 0.2});
    draw(builder.build());
    const auto& rects = band().textRenderer()->modelPerBin().front()->textRects();
    ASSERT_EQ(rects.size(), 2u);
    // Bottom edge H - 0.1 H = 486, band 108 high: the word from 486 - 102.6 for 97.2 pixels.
    EXPECT_NEAR(rects[0]->frame().left(), 240.0, 1e-9);
    // Half a second at 240 pixels a second gives 120 pixels; the left edge above is (11 - 10) x
    // 240.
    EXPECT_NEAR(rects[0]->frame().width(), 120.0, 1e-9);
    // The word is inset by 5 % of the band height, 5.4 pixels, at the top and at the bottom.
    EXPECT_NEAR(rects[0]->frame().top(), 486.0 - 0.95 * 108.0, 1e-6);
    EXPECT_NEAR(rects[0]->frame().height(), 0.9 * 108.0, 1e-6);
    // The word starting exactly now is highlighted; the next one is not yet.
    EXPECT_EQ(rects[0]->color().rgb(), settings->rythmobandCurrentTextColor.rgb());
    EXPECT_EQ(rects[1]->color().rgb(), settings->rythmobandBaseTextColor.rgb());
    // QColor::rgb() reports an opaque colour whatever the alpha is, so the translucency of a word
    // not yet reached needs its own check.
    EXPECT_NEAR(rects[1]->color().alphaF(), 0.8, 0.01);
}

TEST_F(BandRendering, WordsShowFromTheRenderersOwnBinsDrawnNearTheSizeShown)
{
    // Both words have the same text and the same length, so one image can serve both rectangles.
    builder.add(LineDesc{"a", 0, QColor(0, 0, 255), 11.0, 12.0, {{"Now", 11.0, 11.5}, {"Now", 11.5, 12.0}}, 0.1, 0.2});
    const auto snapshot = builder.build();
    draw(snapshot);
    const NNResidentTextAtlas* atlas = band().textRenderer()->residentAtlas();
    ASSERT_TRUE(atlas);
    ASSERT_EQ(atlas->bins().size(), 1u);
    EXPECT_EQ(band().textRenderer()->numberOfVisibleModels(), 1u);
    const auto& rects = band().textRenderer()->modelPerBin().front()->textRects();
    ASSERT_EQ(rects.size(), 2u);
    // One image for the two equal words, in the renderer's bin, about the 97.2 rows shown
    // (never more than measured).
    EXPECT_EQ(rects[0]->textItem(), rects[1]->textItem());
    EXPECT_EQ(rects[0]->textItem()->bin(), atlas->bins().front());
    const double measured = rects[0]->textItem()->bounds().height(), shown = 0.9 * 108.0;
    EXPECT_GE(rects[0]->textItem()->frame().height(), std::min(measured, shown) - 1.0);
    // The image may have up to 19 % more rows than are shown, here 97.2 x 1.19 = 115.7, with a
    // pixel of slack for rounding. Text measured smaller than that is not enlarged for the
    // texture.
    EXPECT_LE(rects[0]->textItem()->frame().height(), std::min(measured, shown * 1.19) + 1.0);
    EXPECT_EQ(atlas->rasterisedCount(), 1u);
    // The next frame draws nothing again.
    draw(snapshot);
    EXPECT_EQ(atlas->rasterisedCount(), 1u);
}

TEST_F(BandRendering, ColouredTextSwapsTheBandAndWordColours)
{
    // The word starts at 11.5, after the current time of 11.0, so it wears its normal colour and
    // not the highlight.
    builder.add(LineDesc{"a", 0, QColor(0, 0, 255), 11.0, 12.0, {{"Word", 11.5, 12.0}}});
    const auto snapshot = builder.build();
    for (const bool coloured : {false, true}) {
        SCOPED_TRACE(coloured);
        // The snapshot stays the same in both rounds, so the swap has to come from the setting
        // being read again at the next draw.
        settings->useColouredText = coloured;
        draw(snapshot);
        const auto& backgrounds = band().backgroundRenderer()->visibleBandRects();
        ASSERT_EQ(backgrounds.size(), 2u); // the band and its trigger mark
        EXPECT_EQ(backgrounds[0].color().rgb(),
                  (coloured ? settings->rythmobandBaseTextColor : QColor(0, 0, 255)).rgb());
        EXPECT_EQ(backgrounds[1].color(), settings->triggerColor);
        EXPECT_EQ(firstWordRect().color().rgb(),
                  (coloured ? QColor(0, 0, 255) : settings->rythmobandBaseTextColor).rgb());
    }
}

TEST_F(BandRendering, StackedBandsLeaveTheLowestSlotToAHiddenPinnedCharacter)
{
    // Both lines ask for the same altitude and would cover each other; stacking gives them
    // separate slots instead.
    settings->rythmobandAltitudeAutoAdjustmentEnabled = true;
    builder.add(LineDesc{"a", 0, QColor(0, 0, 255), 11.0, 12.0, {{"A", 11.0, 12.0}}, 0.1, 0.1});
    builder.add(LineDesc{"b", 1, QColor(0, 255, 0), 11.0, 12.0, {{"B", 11.0, 12.0}}, 0.1, 0.1});
    const auto snapshot = builder.build();
    struct Case {
        QString pinned;
        double firstTop; // of the first band, 54 pixels high
    };
    // Bottom at 486 - slot x 54.
    const Case cases[] = {{QString(), 432.0}, {QStringLiteral("b"), 432.0}, {QStringLiteral("nobody"), 378.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pinned.toStdString());
        settings->pinnedCharacterUUID = c.pinned;
        draw(snapshot);
        const auto& rects = band().backgroundRenderer()->visibleBandRects();
        // Each band contributes its strip followed by its trigger mark, so the strips are at
        // indices 0 and 2.
        ASSERT_EQ(rects.size(), 4u);
        EXPECT_NEAR(rects[0].frame().top(), c.firstTop, 1e-9);
        EXPECT_NEAR(rects[2].frame().top(), c.firstTop - 54.0, 1e-9);
        // The first word is still the "A" of character a. With b pinned, b's strip comes first and
        // a's is the second one, at index 2; in the other cases a's strip is at index 0.
        EXPECT_NEAR(firstWordRect().frame().bottom(),
                    rects[c.pinned == QStringLiteral("b") ? 2 : 0].frame().bottom() - 0.05 * 54, 1e-6);
    }
}

TEST_F(BandRendering, ABandOutsideTheViewportHasNeitherBackgroundNorTrigger)
{
    // An altitude of 1.5 puts the bottom edge at 540 - 810 = -270, above the picture. The -0.5 of
    // the next line puts it at 810 with the top at 756, below the picture.
    builder.add(LineDesc{"a", 0, QColor(0, 0, 255), 11.0, 12.0, {{"A", 11.0, 12.0}}, 1.5, 0.1});
    builder.add(LineDesc{"b", 1, QColor(0, 255, 0), 11.0, 12.0, {{"B", 11.0, 12.0}}, -0.5, 0.1});
    draw(builder.build());
    EXPECT_TRUE(band().backgroundRenderer()->visibleBandRects().empty());
    // The list of rectangles and the model that draws them are checked separately, so that nothing
    // from a band left out reaches the drawing.
    EXPECT_EQ(band().backgroundRenderer()->model()->rectCount(), 0u);
}

// Two scenes whose characters share the bottom row (or stack, the leaving one first): up to the
// moment each of the leaving scene's words crosses the trigger, its own band's strip lies
// under it and no strip of the coming scene reaches it; the two scenes' strips meet at the
// coming scene's first word.
TEST_F(BandRendering, AtASceneChangeEachScenesStripLiesOnlyUnderItsOwnWords)
{
    // Full opacity makes a strip's pixels equal to its line's colour, which the pixel comparison
    // further down relies on.
    settings->rythmobandAlpha = 1.0;
    const QColor leaving(0, 0, 255), coming(0, 255, 0);
    builder.add(LineDesc{"a",
                         0,
                         leaving,
                         10.5,
                         12.6,
                         {{"I", 10.5, 11.0}, {"told", 11.0, 11.6}, {"you", 11.6, 12.0}, {"so", 12.0, 12.6}},
                         0.1,
                         0.2,
                         QStringLiteral("I told you so"),
                         {},
                         QStringLiteral("scene-1")});
    // Same index, altitude and height as the first line, so without stacking both strips lie in
    // one row. No word is spoken between 12.6 and 13.0; the border belongs at 13.0, where the
    // coming scene's first word starts.
    builder.add(LineDesc{"b",
                         0,
                         coming,
                         13.0,
                         14.0,
                         {{"Where", 13.0, 13.5}, {"were", 13.5, 14.0}},
                         0.1,
                         0.2,
                         QStringLiteral("Where were"),
                         {},
                         QStringLiteral("scene-2")});
    const auto snapshot = builder.build();
    // A text rectangle carries its text but no start time, so times are looked up by text. That
    // works because no word occurs twice across the two lines.
    const std::map<QString, double> leavingStarts{{"I", 10.5}, {"told", 11.0}, {"you", 11.6}, {"so", 12.0}};
    for (const bool stacked : {false, true}) {
        SCOPED_TRACE(stacked);
        settings->rythmobandAltitudeAutoAdjustmentEnabled = stacked;
        // Guards against an empty pass: if no word were found ahead of the trigger, the checks
        // inside the loops would not run at all.
        bool sawWordBeforeTrigger = false;
        // The steps run from t = 10.2 to 12.5. Already at the first one the window reaches 13.2,
        // so both strips are on screen in each frame.
        for (int step = 0; step < 24; ++step) {
            const double t = 10.2 + 0.1 * step; // the trigger a quarter in: the window from t - 1 s
            SCOPED_TRACE(t);
            scene.setStartTime(t - 1.0);
            scene.setEndTime(t + 3.0);
            scene.setCurrentTime(t);
            const QImage image = draw(snapshot);
            std::vector<QRectF> own, other;
            for (const OTColoredRect& r : band().backgroundRenderer()->visibleBandRects()) {
                // Strips are told apart by colour; trigger marks have a colour of their own and go
                // into neither list.
                if (r.color().rgb() == leaving.rgb())
                    own.push_back(r.frame());
                else if (r.color().rgb() == coming.rgb())
                    other.push_back(r.frame());
            }
            ASSERT_EQ(own.size(), 1u);
            ASSERT_EQ(other.size(), 1u);
            // When stacked, the strips lie in different rows, and the place where the leaving one
            // ends is not checked.
            if (!stacked) {
                EXPECT_NEAR(own[0].right(), other[0].left(), 1e-6) << "the strips meet at the border";
            }
            // At t = 10.2 the window starts at 9.2, so the border is at (13.0 - 9.2) x 240 = 912;
            // at t = 12.5 it has moved to 360.
            EXPECT_NEAR(other[0].left(), std::min(double(W), (13.0 - (t - 1.0)) * 240.0), 1e-6);
            for (const auto& model : band().textRenderer()->modelPerBin()) {
                for (const NNTextRect* rect : model->textRects()) {
                    const auto word = leavingStarts.find(rect->textItem()->attributedString().string().trimmed());
                    // Skips the coming scene's words and those that have reached the trigger. The
                    // small margin absorbs rounding in 10.2 + 0.1 * step, for instance when t
                    // should be exactly the 11.0 at which "told" starts.
                    if (word == leavingStarts.end() || word->second <= t + 1e-9)
                        continue;
                    // Clipped to the picture, because a strip has to cover the visible part of a
                    // word only; words wholly outside are skipped.
                    const QRectF at = rect->frame() & QRectF(0, 0, W, H);
                    if (at.isEmpty())
                        continue;
                    sawWordBeforeTrigger = true;
                    const std::string name = word->first.toStdString();
                    EXPECT_TRUE(own[0].contains(at)) << name;
                    EXPECT_FALSE(other[0].intersects(at)) << name;
                    // On the picture: the word's column shows its own band and none of the other.
                    const int x = int(at.center().x());
                    bool ownInk = false, otherInk = false;
                    // Searches the whole column, since the letters themselves may hide the strip
                    // at any single height. One pixel of the other strip's colour is enough to
                    // fail.
                    for (int y = 0; y < H; ++y) {
                        ownInk = ownInk || image.pixel(x, y) == leaving.rgb();
                        otherInk = otherInk || image.pixel(x, y) == coming.rgb();
                    }
                    EXPECT_TRUE(ownInk) << name;
                    EXPECT_FALSE(otherInk) << name;
                }
            }
        }
        EXPECT_TRUE(sawWordBeforeTrigger);
    }
}

TEST_F(BandRendering, ReversedScrollMirrorsTheWordsThatStillReadLeftToRight)
{
    // A word at x = 100, 50 wide: from 10 + 100/240 s for 50/240 s.
    builder.add(
        LineDesc{"a", 0, QColor(0, 0, 0, 0), 10.0, 12.0, {{"F", 10.0 + 100.0 / 240, 10.0 + 150.0 / 240}}, 0.1, 0.2});
    settings->rythmobandAlpha = 1.0;
    // With a transparent band and no trigger mark, the word is the only thing with red in it, so
    // the red channel can stand for ink.
    settings->triggerWidth = 0;
    const auto snapshot = builder.build();
    const QImage plain = draw(snapshot);
    scene.reversed = true;
    const QImage mirrored = draw(snapshot);
    const auto columns = [](const QImage& image) {
        // A picture without ink gives (960, -1), an impossible span.
        int first = image.width(), last = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qRed(image.pixel(x, y)) > 0) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        return std::make_pair(first, last);
    };
    const auto [plainFirst, plainLast] = columns(plain);
    const auto [first, last] = columns(mirrored);
    // First makes sure the ink stays inside the word's box of columns 100 to 149; the mirrored
    // positions below are worked out from that box.
    ASSERT_GE(plainFirst, 100);
    ASSERT_LE(plainLast, 149);
    // The rectangle moves to W - 150 .. W - 100 and the ink keeps its place inside it.
    EXPECT_NEAR(first, W - 150 + (plainFirst - 100), 1);
    EXPECT_NEAR(last, W - 150 + (plainLast - 100), 1);
    // Readable: "F" has more ink on its left half in both directions.
    const auto leftHeavy = [](const QImage& image, int x0) {
        // Compares the red of the box's left and right 25 columns. A blank box gives 0 > 0 and so
        // fails the expectation instead of slipping through.
        qint64 left = 0, right = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < 50; ++x)
                (x < 25 ? left : right) += qRed(image.pixel(x0 + x, y));
        return left > right;
    };
    EXPECT_TRUE(leftHeavy(plain, 100));
    EXPECT_TRUE(leftHeavy(mirrored, W - 150));
}

TEST_F(BandRendering, AnEmptyRangeWritesFiniteWords)
{
    builder.add(LineDesc{"a", 0, QColor(0, 0, 255), 11.0, 12.0, {{"A", 11.0, 12.0}}});
    // With start and end equal, a plain width / duration is infinite, and the word's offset of 0
    // seconds times that is not a number. Such a value must not reach the frame.
    scene.setStartTime(11.0);
    scene.setEndTime(11.0);
    draw(builder.build());
    const QRectF frame = firstWordRect().frame();
    EXPECT_TRUE(std::isfinite(frame.left()) && std::isfinite(frame.width()));
}

TEST_F(BandRendering, OneBinFillsItsModelsUpToTheLimit)
{
    auto word =
        std::make_shared<NNTextItemForBin>(test::BandSnapshotBuilder::wordText(QStringLiteral("x")), QSizeF(64, 64));
    // The models are given pointers into this vector, so it gets its full size at once and is not
    // resized afterwards.
    std::vector<NNTextRect> rects(4097);
    for (NNTextRect& r : rects) {
        r.setFrame(QRectF(0, 0, 1, 1));
        r.setTextItem(word);
    }
    struct Case {
        std::size_t words;
        std::vector<GLuint> counts; // of the first models
        bool logged;
    };
    // A model takes 256 words: 600 fill two and leave 88 for the third. Sixteen models hold 4096;
    // the message is already logged when the last place is taken, and word 4097 leaves the counts
    // unchanged.
    const Case cases[] = {
        {600, {256, 256, 88, 0}, false},
        {4096, std::vector<GLuint>(16, 256), true},
        {4097, std::vector<GLuint>(16, 256), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // New for each case, like the model below, so a message or a count from one case cannot
        // satisfy the next.
        test::LogCapture log;
        ZNOpenGLModelForTextPerTexture model;
        model.prepare();
        model.reset();
        for (std::size_t i = 0; i < c.words; ++i)
            model.addTextRect(&rects[i]);
        // Words are collected after reset(), and the rectangle counts are read once update() has
        // run.
        model.update();
        for (std::size_t i = 0; i < c.counts.size(); ++i)
            EXPECT_EQ(model.models()[i]->rectCount(), c.counts[i]) << "model " << i;
        EXPECT_EQ(log.contains(QStringLiteral("Number of text is exceeding the limit")), c.logged);
    }
}

TEST_F(BandRendering, TheRebuildingLabelShowsUntilTheFirstRenderAfterTheEnd)
{
    builder.add(LineDesc{"a", 0, QColor(0, 0, 255), 11.0, 12.0, {{"A", 11.0, 12.0}}});
    const auto snapshot = builder.build();
    auto& center = NotificationCenter::defaultCenter();
    // Draws a frame and looks at the single pixel (192, 486). With the band's alpha at 0, any
    // coverage there comes from the label.
    const auto labelShown = [&] {
        // The label sits at 20 % across, 90 % down; nothing else is drawn there.
        settings->rythmobandAlpha = 0;
        const QImage image = draw(snapshot);
        return qAlpha(image.pixel(int(0.2 * W), int(0.9 * H))) > 0;
    };
    EXPECT_FALSE(labelShown());
    center.post(QString::fromLatin1(kZNScrollingTextDataProviderWillStartRebuildingNotification));
    // Lets a queued delivery of the notification reach the renderer before the next draw.
    test::drainEvents();
    EXPECT_TRUE(labelShown());
    // Asked twice, because the label has to stay for as long as the rebuilding lasts and not just
    // for one frame.
    EXPECT_TRUE(labelShown());
    center.post(QString::fromLatin1(kZNScrollingTextDataProviderDndEndRebuildingNotification));
    test::drainEvents();
    EXPECT_FALSE(labelShown()); // the render after the end notification draws nothing
    center.post(QString::fromLatin1(kZNScrollingTextDataProviderWillStartRebuildingNotification));
    test::drainEvents();
    // The scene's own switch hides the label even though a rebuilding has started and not ended.
    scene.setShouldShowRebuildingIndicator(false);
    EXPECT_FALSE(labelShown());
}

TEST_F(BandRendering, ALabelTooWideForItsTextureIsShrunkThereAndShownFullSize)
{
    auto* indicator = band().indicatorRenderer();
    // Called directly, without drawing. A short label is shown at the size of its texture area;
    // comparing the two works because the texture coordinates are in pixels, not in 0 to 1.
    indicator->prepareIndicatorTextForUpdateString(QStringLiteral("Short"), QString(), 54, QColor(Qt::white));
    const QRectF shortTex = indicator->textRect().texCoords();
    EXPECT_EQ(indicator->textRect().frame().size().toSize(), shortTex.size().toSize());

    // Starts after the short label, so the message can only come from the long one.
    test::LogCapture log;
    indicator->prepareIndicatorTextForUpdateString(QString(40, QLatin1Char('W')), QString(), 54, QColor(Qt::white));
    const QRectF tex = indicator->textRect().texCoords();
    const QRectF frame = indicator->textRect().frame();
    EXPECT_LE(tex.width(), 1024.0);
    EXPECT_GT(frame.width(), 1500.0);
    // Width and height are shrunk by the same factor, so the letters keep their proportions when
    // the texture is stretched back over the frame.
    EXPECT_NEAR(frame.width() / tex.width(), frame.height() / tex.height(), 0.05);
    EXPECT_TRUE(log.contains(QStringLiteral("Text area is too large 1")));
}

} // namespace
} // namespace zn
