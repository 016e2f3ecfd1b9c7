/*
 * Checks font lookup and text measuring against DejaVu Sans, whose fixed proportions let expected
 * sizes be worked out by hand. The tests build their text with one helper, measure a line, and use
 * that measurement as the yardstick for fitting and wrapping. The numbers hold only where the
 * DejaVu fonts are installed, since Qt silently substitutes another family for a missing one.
 */
#include "Platform/Layers/TextKit.h"

#include <QFontInfo>

#include <gtest/gtest.h>

namespace zn {
namespace {

StyledText dejaVu(const QString& text, double size)
{
    StyledText s;
    s.text = text;
    s.font = QFont(QStringLiteral("DejaVu Sans"));
    s.font.setPointSizeF(size);
    return s;
}

TEST(TextKit, LineMetricsAreInLayerPointsOfThePinnedFont)
{
    // DejaVu Sans: 2048 units per em, ascender 1901, descender 483; at 100 points that is
    // 92.8 and 23.6 points whatever the screen's resolution.
    const TextKit::LineMetrics m = TextKit::measureLine(dejaVu(QStringLiteral("Hxg"), 100));
    // A mix-up of pixels and points would show here: at 96 dots per inch the ascent would come out
    // as 92.8 * 96 / 72 = 123.7.
    EXPECT_NEAR(m.ascent, 92.8, 0.6);
    EXPECT_NEAR(m.descent, 23.6, 0.6);
    EXPECT_GE(m.leading, 0.0);
    // Ink: the cap H reaches 72.9 points above the baseline (1493 units), the g's tail below it.
    EXPECT_NEAR(m.glyphBounds.top(), -72.9, 1.0);
    // The bounds have their origin on the baseline with y growing downwards, so ink above it is
    // negative and the tail of the g is positive.
    EXPECT_GT(m.glyphBounds.bottom(), 10.0);
    EXPECT_LT(m.glyphBounds.bottom(), m.descent + 0.5);
    EXPECT_GT(m.glyphBounds.width(), 0.0);
    EXPECT_LE(m.glyphBounds.right(), m.width + 1.0);

    // Rounding to 1/64 shifts one advance by at most 1/128 point, so four such errors make 0.031,
    // inside the tolerance.
    const double one = TextKit::measureLine(dejaVu(QStringLiteral("M"), 50)).width;
    EXPECT_NEAR(TextKit::measureLine(dejaVu(QStringLiteral("MMMM"), 50)).width, 4 * one,
                0.05); // advances are kept in 1/64 points
    EXPECT_NEAR(TextKit::measureLine(dejaVu(QStringLiteral("M"), 100)).width, 2 * one, 0.05);
    EXPECT_EQ(TextKit::measureLine(dejaVu(QString(), 50)).width, 0.0);
}

TEST(TextKit, FitsALineWithSeparateScales)
{
    // The target is cut from the line's own size, twice as wide and half as high, so a single
    // scale shared by both axes could not pass.
    const StyledText text = dejaVu(QStringLiteral("Hello"), 40);
    const TextKit::LineMetrics m = TextKit::measureLine(text);
    const TextKit::LineFit fit = TextKit::fitLine(text, QRectF(0, 0, m.width * 2, m.height() / 2));
    EXPECT_NEAR(fit.scaleX, 2.0, 1e-9);
    EXPECT_NEAR(fit.scaleY, 0.5, 1e-9);
}

TEST(TextKit, WrappedHeightCountsLines)
{
    const StyledText word = dejaVu(QStringLiteral("Word"), 30);
    const TextKit::LineMetrics m = TextKit::measureLine(word);
    // A width of 1000 is far more than one word needs, which makes this the height of exactly one
    // line.
    const double lineHeight = TextKit::wrappedHeight(word, 1000);
    EXPECT_NEAR(lineHeight, m.height() + m.leading, 0.6);
    const StyledText three = dejaVu(QStringLiteral("Word Word Word"), 30);
    // Two words need over twice the width of one, so at 1.5 widths each word gets its own line:
    // three in all.
    EXPECT_NEAR(TextKit::wrappedHeight(three, m.width * 1.5), 3 * lineHeight, 0.01);
    EXPECT_NEAR(TextKit::wrappedHeight(three, 10000), lineHeight, 0.01);
    // Empty text takes no height at all, not that of one blank line.
    EXPECT_EQ(TextKit::wrappedHeight(dejaVu(QString(), 30), 100), 0.0);
}

TEST(TextKit, FontsByNameFallBackToTheBoldSystemFont)
{
    const QFont bold = TextKit::boldSystemFont(24);
    struct Case {
        const char* name;
        const char* family; // expected family; null: the bold system font
        bool bold;
    };
    const Case cases[] = {
        {"DejaVu Sans", "DejaVu Sans", false},
        {"DejaVuSans-Bold", "DejaVu Sans", true},
        {"DejaVuSerif", nullptr, true}, // a PostScript name without a style names no family here
        {"No Such Font 123", nullptr, true},
        {".SFNSDisplay-Bold", nullptr, true},
        {"", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QFont font = TextKit::fontNamed(QString::fromUtf8(c.name), 24);
        EXPECT_DOUBLE_EQ(font.pointSizeF(), 24.0);
        // QFontInfo tells which font was really matched, where QFont would only repeat the
        // request. The fallback is compared with the family the bold system font resolves to, so
        // the test does not depend on which font that is.
        const QFontInfo info(font);
        if (c.family)
            EXPECT_EQ(info.family(), QString::fromUtf8(c.family));
        else
            EXPECT_EQ(info.family(), QFontInfo(bold).family());
        EXPECT_EQ(info.bold(), c.bold);
    }
    EXPECT_TRUE(TextKit::isFontInstalled(QStringLiteral("DejaVu Sans Mono")));
    EXPECT_FALSE(TextKit::isFontInstalled(QStringLiteral("No Such Font 123")));
}

} // namespace
} // namespace zn
