/*
 * Lays out short strings in DejaVu Sans and checks the glyph arrays, boxes and images derived from
 * them. A styled text becomes a frame, the frame yields parallel arrays in which one position
 * describes one character, and those arrays feed the measuring and drawing functions. Some tests
 * pass handmade arrays instead, to get exact numbers or to break the agreement between their
 * lengths. The fonts are read from a fixed system path, and expectations on ligatures and wrapping
 * depend on them.
 */
#include "Common/TextGeometry/NNTextGeometry.h"

#include "Support/LogCapture.h"

#include <QFontDatabase>
#include <QPainter>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// The size is set in pixels, which keeps the layout independent of the screen's resolution.
// addApplicationFont returns -1 when the file can't be loaded, so the check reports a missing font
// instead of letting a substitute go unnoticed.
QFont dejaVu(int pointSize = 20)
{
    const int id = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    EXPECT_GE(id, 0);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pointSize);
    return font;
}

// Starts without styles for single characters; tests that need them fill text.styles afterwards.
NNStyledText styled(const QString& text)
{
    return NNStyledText{text, dejaVu(), {}, {}};
}

// The width decides where lines wrap. If no frame comes back, the failure is recorded and empty
// arrays are returned, so the callers' size assertions stop them before they index anything.
NNGlyphPathArrays glyphsOf(const NNStyledText& text, qreal width = 400)
{
    const std::optional<NNTextFrame> frame = CTFrameCreateFromAttributedString(text, QRectF(0, 0, width, 200));
    EXPECT_TRUE(frame);
    return frame ? NNCTFrameGetGlyphPathArrayWithFontMetricInfo(*frame, text, nullptr, true) : NNGlyphPathArrays();
}

TEST(TextGeometry, OneEntryPerCharacterWithBoxesOverTheWholeLine)
{
    const NNStyledText text = styled(QStringLiteral("Hi you"));
    const NNGlyphPathArrays g = glyphsOf(text);
    ASSERT_EQ(g.paths.size(), 6u);
    for (std::size_t size : {g.glyphNumbers.size(), g.characterIndexes.size(), g.glyphOrigins.size(),
                             g.glyphBoxes.size(), g.colours.size()})
        EXPECT_EQ(size, 6u);
    EXPECT_FALSE(g.missingGlyph);

    // The space: no outline, no glyph number, but its character index; never hit.
    EXPECT_FALSE(g.paths[2]);
    // An empty glyph number doesn't mean an empty character index: the space has the second but
    // not the first.
    EXPECT_FALSE(g.glyphNumbers[2]);
    EXPECT_EQ(g.characterIndexes[2], 2);
    EXPECT_TRUE(NNIsNullRect(g.glyphBoxes[2]));
    // The box is null to NNIsNullRect although its height is above zero, so height alone can't
    // tell a space from a letter.
    EXPECT_GT(g.glyphBoxes[2].height(), 0);

    // Letters of one line share their box's top and height, left to right, at the baseline.
    const std::vector<QPointF> origins =
        NNCTFrameGetLineOriginInArray(*CTFrameCreateFromAttributedString(text, {0, 0, 400, 200}));
    ASSERT_EQ(origins.size(), 1u);
    // Index 2 is left out because the space has no path to dereference.
    for (int i : {0, 1, 3, 4, 5}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(g.paths[std::size_t(i)]);
        EXPECT_EQ(g.glyphBoxes[std::size_t(i)].top(), 0);
        EXPECT_EQ(g.glyphBoxes[std::size_t(i)].height(), g.glyphBoxes[0].height());
        // The origins come from a second layout of the same text in the same rectangle, so the two
        // layouts must agree exactly.
        EXPECT_DOUBLE_EQ(g.glyphOrigins[std::size_t(i)].y(), origins[0].y());
        const QRectF outline = g.paths[std::size_t(i)]->boundingRect();
        // y grows downwards, so the 5 pixels below the baseline leave room for the tail of the
        // "y".
        EXPECT_LE(outline.bottom(), origins[0].y() + 5.0); // glyphs stand on the baseline, not below the line
        EXPECT_LT(outline.top(), origins[0].y());
    }
    // Neighbouring letters may touch or overlap by up to half a pixel. The next check is strict
    // because the space lies between the two letters.
    EXPECT_LT(g.glyphBoxes[0].right(), g.glyphBoxes[1].left() + 0.5);
    EXPECT_LT(g.glyphBoxes[1].right(), g.glyphBoxes[3].left());
}

TEST(TextGeometry, WrappedLinesGetTheirOwnBoxRows)
{
    // A width of 60 holds only one of the words, so the text breaks at the space. Entry 8 is the
    // last "b", on the second line.
    const NNGlyphPathArrays g = glyphsOf(styled(QStringLiteral("aaaa bbbb")), 60);
    ASSERT_EQ(g.glyphBoxes.size(), 9u);
    EXPECT_EQ(g.glyphBoxes[0].top(), 0);
    EXPECT_GT(g.glyphBoxes[8].top(), g.glyphBoxes[0].top());
    // The rows meet without a gap: the second begins exactly where the first ends.
    EXPECT_DOUBLE_EQ(g.glyphBoxes[8].top(), g.glyphBoxes[0].bottom());
}

TEST(TextGeometry, ALigatureGivesTwoEntriesTheSecondEmpty)
{
    const NNGlyphPathArrays g = glyphsOf(styled(QStringLiteral("ffi")));
    ASSERT_EQ(g.paths.size(), 3u);
    // Set because a joined character has no glyph of its own; the space in "Hi you" leaves it
    // unset.
    EXPECT_TRUE(g.missingGlyph);
    EXPECT_TRUE(g.paths[0]);
    EXPECT_EQ(g.characterIndexes[0], 0);
    // DejaVu Sans joins "ffi" or "fi": whichever, a joined character has no entry of its own.
    EXPECT_FALSE(g.characterIndexes[2]);
    EXPECT_FALSE(g.paths[2]);
    EXPECT_FALSE(g.glyphNumbers[2]);
    // The origin of a joined character is just the default (0, 0), which could also be a real
    // position. The empty character index is what marks such an entry.
    EXPECT_EQ(g.glyphOrigins[2], QPointF());
}

TEST(TextGeometry, ARightToLeftRunGoesInFrontOfWhatItsLineCollectedBefore)
{
    // "ab " then Hebrew alef, bet, gimel, then " cd": the Hebrew run's entries come first, each
    // still the glyph of its own character, drawn right to left.
    const QString mixed =
        QStringLiteral("ab ") + QString(QChar(0x05D0)) + QChar(0x05D1) + QChar(0x05D2) + QStringLiteral(" cd");
    struct Case {
        const char* what;
        QString text;
        std::vector<qsizetype> order;
    };
    // The position in each list is the entry and the value its character index. In the mixed text
    // the Hebrew characters 3 to 5 move ahead of 0 to 2, while " cd", collected later, stays
    // behind as 6 to 8.
    for (const Case& k : {Case{"left to right only", QStringLiteral("ab cd"), {0, 1, 2, 3, 4}},
                          Case{"a Hebrew run inside", mixed, {3, 4, 5, 0, 1, 2, 6, 7, 8}}}) {
        SCOPED_TRACE(k.what);
        const NNGlyphPathArrays g = glyphsOf(styled(k.text));
        ASSERT_EQ(g.characterIndexes.size(), k.order.size());
        for (std::size_t i = 0; i < k.order.size(); ++i)
            EXPECT_EQ(g.characterIndexes[i], k.order[i]) << i;
        EXPECT_EQ(g.paths.size(), k.order.size());
        EXPECT_EQ(g.colours.size(), k.order.size());
    }
    const NNGlyphPathArrays g = glyphsOf(styled(mixed));
    ASSERT_EQ(g.paths.size(), 9u);
    // Alef (logically first of the run) stands right of bet, bet right of gimel; the run lies
    // between "ab " and " cd" on the line.
    EXPECT_GT(g.glyphBoxes[0].left(), g.glyphBoxes[1].left());
    EXPECT_GT(g.glyphBoxes[1].left(), g.glyphBoxes[2].left());
    // Entries follow the reordered list, so entry 4 is character 1, the "b", and entry 7 is the
    // "c".
    EXPECT_GT(g.glyphBoxes[2].left(), g.glyphBoxes[4].right() - 0.5);
    EXPECT_LT(g.glyphBoxes[0].right(), g.glyphBoxes[7].left() + 0.5);
}

TEST(TextGeometry, StrokeAndShadowGrowTheMeasuredBox)
{
    NNStyledText text = styled(QStringLiteral("ab"));
    text.styles.resize(2);
    // The sign of the stroke width doesn't shrink the box: -3 grows it by half of 3 on each side.
    text.styles[0].strokeWidth = -3;
    text.styles[1].shadow = NNTextShadow{QPointF(2, 3), 4, Qt::black};
    const std::vector<std::optional<qsizetype>> indexes{0, 1};
    const std::vector<QRectF> boxes{QRectF(10, 20, 30, 40), QRectF(100, 20, 30, 40)};

    std::vector<QRectF> grown;
    QRectF box = NNCTGetBoundingBoxOfAttributedStringWithOutlineAndShadow(text, 0, 2, indexes, boxes, true, &grown);
    ASSERT_EQ(grown.size(), 2u);
    EXPECT_EQ(grown[0], QRectF(8.5, 18.5, 33, 43)); // 1.5 on every side
    // The shadow box is the glyph box moved by (2, -3) and widened by the blur of 4 on each side:
    // 100 + 2 - 4 = 98, 20 - 3 - 4 = 13, 30 + 8 = 38 and 40 + 8 = 48. It already covers the glyph
    // box, so the union is the same.
    EXPECT_EQ(grown[1], QRectF(98, 13, 38, 48)); // united with (x - 2, y - 7, w + 8, h + 8)
    // The union runs from 8.5 to 136 across and from 13 to 61.5 down. The right and top edges come
    // from the shadow, the left and bottom ones from the stroke.
    EXPECT_EQ(box, QRectF(8.5, 13, 127.5, 48.5));

    // Unflipped, the shadow goes the other way: (x - 2, y - 1, ...).
    grown.clear();
    // The two numbers are a start and a length, so 1, 1 means just the second character.
    NNCTGetBoundingBoxOfAttributedStringWithOutlineAndShadow(text, 1, 1, indexes, boxes, false, &grown);
    ASSERT_EQ(grown.size(), 1u); // the other character lies outside the range: no entry
    // The offset of 3 now adds to y: 20 + 3 - 4 = 19.
    EXPECT_EQ(grown[0], QRectF(98, 19, 38, 48));
}

TEST(TextGeometry, InconsistentArraysMeasureAndDrawNothing)
{
    const NNStyledText text = styled(QStringLiteral("ab"));
    // Has to exist before the calls below, whose messages it collects.
    LogCapture log;
    EXPECT_TRUE(NNIsNullRect(
        NNCTGetBoundingBoxOfAttributedStringWithOutlineAndShadow(text, 0, 2, {0, 1}, {QRectF(0, 0, 1, 1)}, true)));
    EXPECT_TRUE(log.contains(QStringLiteral("numbers of glyph indices (2) and image bounds (1) are different")));
    // Here indexes and boxes agree with each other, three of each, but not with the two characters
    // of the text.
    EXPECT_TRUE(NNIsNullRect(NNCTGetBoundingBoxOfAttributedStringWithOutlineAndShadow(
        text, 0, 2, {0, 1, 2}, {QRectF(0, 0, 1, 1), QRectF(0, 0, 1, 1), QRectF(0, 0, 1, 1)}, true)));
    EXPECT_TRUE(log.contains(QStringLiteral("(3) and the length of string(2) are different")));
    // Empty arrays give a plain default rectangle.
    EXPECT_EQ(NNCTGetBoundingBoxOfAttributedStringWithOutlineAndShadow(text, 0, 2, {}, {}, true), QRectF());

    QPainterPath square;
    square.addRect(0, 0, 10, 10);
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Two paths come with one index and no boxes, so nothing may be painted.
    NNCTDrawAttributedStringWithAdditionalStyle(painter, text, 0, 2, {square, square}, {0}, {}, false);
    painter.end();
    // (5, 5) lies inside the square, so drawing either path would have coloured it.
    EXPECT_EQ(image.pixel(5, 5), qRgba(0, 0, 0, 0));
}

TEST(TextGeometry, DrawsEachGlyphInItsOwnColourWithoutNewLayout)
{
    NNStyledText text = styled(QStringLiteral("HH"));
    const NNGlyphPathArrays g = glyphsOf(text);
    // The colours are set after the glyphs were laid out, and g.colours isn't passed on, so
    // drawing has to take them from the text's styles.
    text.styles = {NNTextStyle{Qt::red, 0, Qt::black, std::nullopt}, NNTextStyle{Qt::blue, 0, Qt::black, std::nullopt}};
    QRectF rect;
    const QImage image = NNCTGetImageForAttributedStringWithAdditionalStyle(text, 0, 2, g.paths, g.characterIndexes,
                                                                            g.glyphBoxes, 2.0, &rect);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    // rect comes back in unscaled units, so the scale of 2 is applied here, and a partial pixel is
    // rounded up.
    EXPECT_EQ(image.width(), int(std::ceil(rect.width() * 2)));
    // The left stem of each H: red in the first, blue in the second.
    const int y = image.height() / 2;
    bool red = false, blue = false;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // The limits of 200 and 50 leave out edge pixels blended with the background. Splitting
        // the image at its middle works because both letters are equally wide.
        red = red || (c.red() > 200 && c.blue() < 50 && x < image.width() / 2);
        blue = blue || (c.blue() > 200 && c.red() < 50 && x >= image.width() / 2);
    }
    EXPECT_TRUE(red);
    EXPECT_TRUE(blue);

    LogCapture log;
    // Two empty boxes unite to no area, which must give a null image and a log entry.
    EXPECT_TRUE(NNCTGetImageForAttributedStringWithAdditionalStyle(text, 0, 2, g.paths, g.characterIndexes,
                                                                   {QRectF(), QRectF()}, 1.0)
                    .isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot create image with zero size")));
}

TEST(TextGeometry, FrameAndGlyphBoxesFromTheFont)
{
    const NNStyledText text = styled(QStringLiteral("aaaa bbbb"));
    // The corner is away from (0, 0), so a result that forgets the frame's position shows up.
    const QRectF rect(10, 20, 60, 200); // two lines
    const std::optional<NNTextFrame> frame = CTFrameCreateFromAttributedString(text, rect);
    ASSERT_TRUE(frame);
    const std::vector<QPointF> lineOrigins = NNCTFrameGetLineOriginInArray(*frame);
    ASSERT_EQ(lineOrigins.size(), 2u);
    EXPECT_EQ(NNCTFrameGetBottomMostLineOrigin(*frame), lineOrigins[1]);

    // The typographic box holds both lines whole; the outline box lies inside it, tighter.
    const QRectF typographic = NNCTFrameGetTypographicBoundingBox(*frame);
    const QRectF outlines = NNCTFrameGetBoundingBox(*frame);
    EXPECT_DOUBLE_EQ(typographic.top(), rect.top());
    EXPECT_GT(typographic.bottom(), lineOrigins[1].y());
    EXPECT_GE(typographic.left(), rect.left());
    EXPECT_TRUE(typographic.contains(outlines));
    EXPECT_GT(outlines.top(), typographic.top());
    // The shortcut taking a text must give the same box as building the frame first.
    EXPECT_EQ(NNCTGetBoundingBoxOfAttributedString(text, nullptr, rect), outlines);
    const QTransform moved = QTransform::fromTranslate(5, 0);
    // The transform applies to the result: moving by 5 shifts the left edge by 5.
    EXPECT_DOUBLE_EQ(NNCTGetBoundingBoxOfAttributedString(text, &moved, rect).left(), outlines.left() + 5);
    // Bottom-up, the same box mirrored in the frame's height.
    const QRectF up = NNCTFrameGetTypographicBoundingBox(*frame, false);
    // With a height of 200 and a top of 20, the mirrored box has its bottom at 180.
    EXPECT_DOUBLE_EQ(up.bottom(), rect.height() - typographic.top());
    EXPECT_DOUBLE_EQ(up.height(), typographic.height());

    // Per character: the font's box sits on the glyph's origin; the space has none.
    const std::vector<QRectF> boxes = NNCTFrameGetGlyphBoundsInArray(*frame);
    const std::vector<std::optional<QPointF>> origins = NNCTFrameGetGlyphOriginsInArray(*frame);
    ASSERT_EQ(boxes.size(), 9u);
    ASSERT_EQ(origins.size(), 9u);
    EXPECT_TRUE(NNIsNullRect(boxes[4]));
    const NNGlyphPathArrays paths = NNCTFrameGetGlyphPathArrayWithFontMetricInfo(*frame, text, nullptr, true);
    // Only agreement between the two functions is required here, not whether a space at a line
    // break keeps its glyph.
    EXPECT_EQ(origins[4].has_value(), paths.characterIndexes[4].has_value()) << "the space at the wrap";
    // These are the first and last letters of both lines.
    for (int i : {0, 3, 5, 8}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(origins[std::size_t(i)]);
        EXPECT_EQ(*origins[std::size_t(i)], paths.glyphOrigins[std::size_t(i)]);
        EXPECT_LT(boxes[std::size_t(i)].top(), origins[std::size_t(i)]->y());
        // One pixel of slack on every side allows outlines that reach slightly over the font's
        // box.
        EXPECT_TRUE(boxes[std::size_t(i)].adjusted(-1, -1, 1, 1).contains(paths.paths[std::size_t(i)]->boundingRect()));
    }
    EXPECT_DOUBLE_EQ(origins[8]->y(), lineOrigins[1].y());

    // A ligature's second character has no glyph of its own; an empty frame has nothing.
    const std::optional<NNTextFrame> ligature = CTFrameCreateFromAttributedString(styled(QStringLiteral("ffi")), rect);
    const std::vector<std::optional<QPointF>> ligatureOrigins = NNCTFrameGetGlyphOriginsInArray(*ligature);
    const NNGlyphPathArrays ligaturePaths =
        NNCTFrameGetGlyphPathArrayWithFontMetricInfo(*ligature, styled(QStringLiteral("ffi")), nullptr, true);
    ASSERT_EQ(ligatureOrigins.size(), 3u);
    // Which letters join is up to the font, so the expected gaps are taken from the glyph arrays
    // and not written out.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(ligatureOrigins[i].has_value(), ligaturePaths.characterIndexes[i].has_value()) << i;
    const std::optional<NNTextFrame> empty = CTFrameCreateFromAttributedString(styled(QString()), rect);
    // An empty text still gives a frame, only one without glyphs.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(NNCTFrameGetGlyphBoundsInArray(*empty).empty());
    // QSizeF() is an invalid size of -1 by -1, not 0 by 0, so the expected box is the corner (10,
    // 20) with that size. A default frame, checked below, gives QRectF() instead.
    EXPECT_EQ(NNCTGetBoundingBoxOfAttributedString(styled(QString()), nullptr, rect), QRectF(rect.topLeft(), QSizeF()));
    EXPECT_EQ(NNCTFrameGetBottomMostLineOrigin(NNTextFrame()), QPointF());
    EXPECT_EQ(NNCTFrameGetBoundingBox(NNTextFrame()), QRectF());
}

TEST(TextGeometry, PostscriptNameComesFromTheNameTable)
{
    EXPECT_EQ(NNCTGetPostscriptNameFromFontFile(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf")),
              QStringLiteral("DejaVuSans-Bold"));
    // Data that can't be read as a font gives no name, and so does a missing file; neither gives
    // an empty string.
    EXPECT_EQ(NNCTGetPostscriptNameFromFontData(QByteArray("not a font at all")), std::nullopt);
    EXPECT_EQ(NNCTGetPostscriptNameFromFontFile(QStringLiteral("~/no-such-font.ttf")), std::nullopt);
}

} // namespace
} // namespace zn::test
