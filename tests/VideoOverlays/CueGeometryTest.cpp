// The cues' geometry and line rules as pure functions of time, lines and settings.

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "VideoOverlays/LinePreview/ZNLinePreviewLayer.h"
#include "VideoOverlays/Masks/ZNVideoMaskController.h"
#include "VideoOverlays/Progress/ZNVideoCharacterProgressController.h"
#include "VideoOverlays/Progress/ZNVideoPlaybackProgressController.h"
#include "VideoOverlays/Record/ZNVideoRecordIndicatorController.h"
#include "VideoOverlays/Strips/ZNStripBufferLayer.h"
#include "VideoOverlays/Strips/ZNVideoRulerController.h"
#include "VideoOverlays/Strips/ZNVideoWaveFormController.h"
#include "VideoOverlays/Teleprompter/ZNVideoTelepromptController.h"
#include "VideoOverlays/TimeCode/ZNTimeCodeLayer.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace zn::test {
namespace {

// At this height the relative sizes used below give whole points: a twentieth is 54 and a fifth is
// 216.
const QRectF kHD(0, 0, 1920, 1080);

// The size is a tenth of the height times the relative size, held between 10 and 100. A height of
// 150 gives 7.5 and is raised to 10; 5000 gives 250 and is cut to 100. Infinities count as damaged
// too: they take the factory size, not the nearest limit.
TEST(TimeCodeLayer, FontFollowsTheHeightWithinTenAndAHundredPoints)
{
    struct Case {
        double height, relative, expected;
    };
    // A damaged stored size (no number) is the factory 0.5.
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (const Case& c : {Case{1080, 0.5, 54}, Case{150, 0.5, 10}, Case{5000, 0.5, 100}, Case{1080, 1, 100},
                          Case{1080, 0, 10}, Case{1080, kNaN, 54}, Case{1080, kInf, 54}, Case{1080, -kInf, 54}}) {
        SCOPED_TRACE(c.height);
        EXPECT_DOUBLE_EQ(ZNTimeCodeLayer::fittedPointSize(c.relative, c.height), c.expected);
    }
    ZNTimeCodeLayer layer;
    layer.setFrame(kHD);
    layer.layoutIfNeeded();
    // A layer that was given no size of its own uses the same 0.5. The font is fitted during
    // layout, so layout runs before it is read.
    EXPECT_DOUBLE_EQ(layer.font().pointSizeF(), 54);
}

TEST(TimeCodeLayer, TextSitsAtItsCornerOnWholePoints)
{
    ZNTimeCodeLayer layer;
    layer.setFrame(QRectF(0, 0, 1000, 600));
    layer.layoutIfNeeded();
    layer.setTimeCodeString(QStringLiteral("01:00:00:00"));
    const QSizeF text = layer.timeCodeRect().size();
    ASSERT_GT(text.width(), 0);
    // The room the text leaves in each direction. Horizontal and altitude are fractions of this
    // room and lead away from the corner: from the top right, 1 and 1 take the text all the way to
    // the origin.
    const double freeW = 1000 - text.width(), freeH = 600 - text.height();
    struct Case {
        int corner;
        double h, a;
        QPointF origin;
    };
    // Position 9 is none of the four corners and ends at the origin, whatever the two offsets say.
    // The last two cases divide by the free width to ask for 12.9 and −3.7 points. Rounding goes
    // towards zero, giving 12 and −3, where rounding down would give −4.
    for (const Case& c : {Case{0, 0, 0, {std::trunc(freeW), std::trunc(freeH)}}, Case{0, 1, 1, {0, 0}},
                          Case{1, 0, 0, {0, std::trunc(freeH)}}, Case{2, 0, 0, {std::trunc(freeW), 0}},
                          Case{3, 0, 0, {0, 0}}, Case{9, 0.5, 0.5, {0, 0}},
                          // whole points towards zero
                          Case{3, 12.9 / freeW, 0, {12, 0}}, Case{3, -3.7 / freeW, 0, {-3, 0}}}) {
        SCOPED_TRACE(c.corner);
        layer.setTextPosition(c.corner);
        layer.setHorizontal(c.h);
        layer.setAltitude(c.a);
        EXPECT_EQ(layer.timeCodeRect().topLeft(), c.origin);
        EXPECT_TRUE(layer.layerContainsPoint(layer.timeCodeRect().center()));
    }
}

TEST(TimeCodeLayer, OutlineIsBuiltOncePerTextAndDropFrameUsesSemicolons)
{
    ZNTimeCodeLayer layer;
    layer.setFrame(QRectF(0, 0, 400, 300));
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    layer.setTime(10.0, std::make_shared<ZNTimeCodeOption>(29.97f, true));
    EXPECT_TRUE(layer.timeCodeString().contains(QLatin1Char(';'))) << layer.timeCodeString().toStdString();
    layer.paint(painter);
    layer.paint(painter);
    // An equal option in a new object: what counts is the resulting text, not the object, so the
    // third paint still uses the first outline.
    layer.setTime(10.0, std::make_shared<ZNTimeCodeOption>(29.97f, true));
    layer.paint(painter);
    EXPECT_EQ(layer.displayCount(), 1);
    // Another time and rate give another text, and with it exactly one more outline. Without drop
    // frames the separators are colons.
    layer.setTime(11.0, std::make_shared<ZNTimeCodeOption>(25.0f, false));
    layer.paint(painter);
    EXPECT_EQ(layer.displayCount(), 2);
    EXPECT_EQ(layer.timeCodeString(), QStringLiteral("00:00:11:00"));
    // No text: nothing to hit.
    layer.setTimeCodeString(QString());
    EXPECT_TRUE(layer.timeCodeRect().isEmpty());
}

TEST(TimeCodeLayer, GlyphsOnlyMovedLandOnTheSamePixelsSmoothedOrNot)
{
    // The glyph pictures are drawn unsmoothed when the painter only moves them, which must leave
    // every pixel as smoothing did, at whole, half and other parts of a pixel.
    ZNTimeCodeLayer layer;
    layer.setFrame(QRectF(0, 0, 420, 100));
    layer.layoutIfNeeded();
    layer.setTimeCodeString(QStringLiteral("01:23:45:67"));
    QImage text(420, 100, QImage::Format_ARGB32_Premultiplied);
    text.fill(Qt::transparent);
    {
        QPainter p(&text);
        // The layer draws with y up and the image counts y down; the flip puts the text upright in
        // the image.
        p.translate(0, 100);
        p.scale(1, -1);
        layer.paint(p);
    }
    const auto moved = [&](const QPointF& at, bool smoothed) {
        QImage image(460, 140, QImage::Format_ARGB32_Premultiplied);
        // An opaque colour behind the text lets a difference at the glyphs' half-transparent edges
        // show in the comparison.
        image.fill(QColor(40, 90, 160));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, smoothed);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smoothed);
        // y up, then down again, as the glyphs are drawn
        painter.translate(0, 140);
        painter.scale(1, -1);
        painter.translate(at.x(), at.y());
        painter.scale(1, -1);
        // The two flips cancel each other, so what remains is a move by x and 140 − y. At (0.5,
        // 0.5) the text's picture covers the rows from 39.5 to 139.5. The image is 40 points
        // larger each way, which leaves room for every offset in the list.
        painter.drawImage(QRectF(QPointF(0, -100), QSizeF(text.size())), text);
        return image;
    };
    for (const QPointF at : {QPointF(0, 0), QPointF(0.25, 0.75), QPointF(0.5, 0.5), QPointF(10.5, 3.5),
                             QPointF(7.4, 2.6), QPointF(3.6, 0.4)}) {
        SCOPED_TRACE(QStringLiteral("%1, %2").arg(at.x()).arg(at.y()).toStdString());
        EXPECT_EQ(moved(at, false), moved(at, true));
    }
}

// Moved by the painter's window or by its transform, the time code lands on the same pixels.
TEST(TimeCodeLayer, LandsAlikeMovedByThePaintersWindowOrItsTransform)
{
    ZNTimeCodeLayer layer;
    layer.setFrame(QRectF(0, 0, 420, 100));
    layer.layoutIfNeeded();
    layer.setTimeCodeString(QStringLiteral("01:23:45:67"));
    for (const QPoint at : {QPoint(0, 0), QPoint(13, 7)}) {
        SCOPED_TRACE(QStringLiteral("%1, %2").arg(at.x()).arg(at.y()).toStdString());
        const auto paint = [&](bool byWindow) {
            QImage image(460, 140, QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(40, 90, 160));
            QPainter painter(&image);
            // A window of the image's own size, shifted but not scaled: with its left edge at −13,
            // a point at 0 lands on pixel 13, just as translate() puts it there.
            if (byWindow)
                painter.setWindow(QRect(-at.x(), -at.y(), image.width(), image.height()));
            else
                painter.translate(at);
            painter.translate(0, 100);
            painter.scale(1, -1);
            layer.paint(painter);
            painter.end();
            return image;
        };
        EXPECT_EQ(paint(true), paint(false));
    }
}

// A device that paints nothing and notes, for each image drawn on it, whether it was smoothed.
class SmoothingRecorder : public QPaintDevice {
public:
    std::vector<bool> smoothed;

    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    // Gives QPainter a surface of 460 × 140 at a pixel ratio of 1. Qt divides the scaled ratio by
    // devicePixelRatioFScale(), so it has to be that factor times the ratio; the default of 0
    // would make the ratio 0.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return 460;
        case PdmHeight:
            return 140;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(SmoothingRecorder& device) : QPaintEngine(AllFeatures), m_device(device) { }
        // QPainter stays inactive when begin() fails, and then no image would arrive.
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& changed) override
        {
            // Hints arrive with a change of state and not with each drawing, so the last ones are
            // kept until an image needs them. Other changes leave them alone, as their
            // renderHints() are not what has changed.
            if (changed.state() & DirtyHints)
                m_hints = changed.renderHints();
        }
        // Paths, polygons and pixmaps are dropped unrecorded. Glyphs drawn as something other than
        // images would leave the list empty, which the test checks for.
        void drawPath(const QPainterPath&) override { }
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override { }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override
        {
            m_device.smoothed.push_back(m_hints.testFlag(QPainter::SmoothPixmapTransform));
        }
        Type type() const override { return User; }

    private:
        SmoothingRecorder& m_device;
        QPainter::RenderHints m_hints;
    };
    // paintEngine() is const but has to hand out a writable engine. The engine keeps a reference
    // to its device, so a recorder must not be copied or moved to another place.
    mutable Engine m_engine{*this};
};

TEST(TimeCodeLayer, SmoothsItsGlyphsOnlyWhenThePainterDoesMoreThanMoveThem)
{
    ZNTimeCodeLayer layer;
    layer.setFrame(QRectF(0, 0, 420, 100));
    layer.layoutIfNeeded();
    layer.setTimeCodeString(QStringLiteral("01:23:45:67"));
    struct Case {
        const char* what;
        QTransform transform; // over the layer's y-up space
        bool smoothed;
    };
    const Case cases[] = {
        {"on whole pixels", QTransform(), false},
        {"between pixels", QTransform::fromTranslate(0.5, 0.25), false},
        {"scaled", QTransform::fromScale(2, 2), true},
        {"turned", QTransform().rotate(3), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmoothingRecorder device;
        {
            QPainter painter(&device);
            // Smoothing is on from the start, so a recorded false means that the layer itself
            // switched it off for this drawing.
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.translate(0, 140);
            painter.scale(1, -1);
            // Combined with the flip already set, the case's transform applies to the layer's own
            // coordinates first. A y flip is thus present in all four cases and must not count as
            // more than a move.
            painter.setTransform(c.transform, true);
            layer.paint(painter);
        }
        // With nothing recorded the loop below would pass without checking anything.
        ASSERT_FALSE(device.smoothed.empty());
        for (bool smoothed : device.smoothed)
            EXPECT_EQ(smoothed, c.smoothed);
    }
}

// Takes the time, the stretch's start and its length. At 16 s, between the two lines, progress is
// 6/15 = 0.4; at both ends the bar is up, at 0 and at 1. Outside the stretch, progress is 0.
TEST(PlaybackProgress, MeasuresTheStretchWithBothEndsIncluded)
{
    struct Case {
        double t;
        bool shown;
        double progress;
    };
    // Lines at 10–12 and 20–25 s: one stretch of 15 s.
    for (const Case& c : {Case{9.99, false, 0}, Case{10, true, 0}, Case{11, true, 1.0 / 15}, Case{16, true, 0.4},
                          Case{25, true, 1}, Case{25.01, false, 0}}) {
        SCOPED_TRACE(c.t);
        const ZNPlaybackProgressState s = playbackProgressAt(c.t, 10, 15);
        EXPECT_EQ(s.shown, c.shown);
        EXPECT_DOUBLE_EQ(s.progress, c.progress);
    }
    // A stretch of no length is hidden even at its own start, where the division would have no
    // meaning.
    EXPECT_FALSE(playbackProgressAt(10, 10, 0).shown);
    // An empty selection's stretch is empty, whatever the time, also before zero.
    const ZNCueLines::Stretch empty = ZNCueLines::selectionStretch({});
    EXPECT_FALSE(playbackProgressAt(-5, empty.start, empty.end - empty.start).shown);
    EXPECT_FALSE(empty.contains(-1e300));
}

TEST(PlaybackProgress, BarIsCentredAndKeptBelowTheTop)
{
    // 0.8 of the width is 1536, centred with 192 on each side, and the height is 0.05 × 1080 = 54.
    // The last value counts down from the top: 0.8 gives y = 0.2 × 1080 = 216. A value of −0.5
    // would give 1620 and is held at 1080 − 54, so the bar stays inside the picture.
    EXPECT_EQ(playbackProgressFrame(kHD, 0.8, 0.05, 0.8), QRectF(192, 216, 1536, 54));
    EXPECT_EQ(playbackProgressFrame(kHD, 0.8, 0.05, -0.5), QRectF(192, 1026, 1536, 54));
    EXPECT_EQ(ZNPlaybackProgressLayer::blockRect(QSizeF(104, 20), 0), QRectF(2, 2, 5, 16));
    // The block is 5 wide and keeps 2 points clear all round. On 104 points it travels 104 − 4 − 5
    // = 95, from 2 to 97, so that it ends at 102.
    EXPECT_EQ(ZNPlaybackProgressLayer::blockRect(QSizeF(104, 20), 1), QRectF(97, 2, 5, 16));
}

TEST(RecordIndicator, DotSitsThirtyPointsInFromItsCorner)
{
    struct Case {
        qint64 position;
        QPointF origin;
    };
    // With 54 points for the dot, the far edges give 1920 − 84 = 1836 and 1080 − 84 = 996.
    // Positions outside 0 to 3, here 7 and −1, fall to the bottom left.
    for (const Case& c : {Case{0, {1836, 996}}, Case{1, {30, 996}}, Case{2, {1836, 30}}, Case{3, {30, 30}},
                          Case{7, {30, 30}}, Case{-1, {30, 30}}}) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(recordDotFrame(kHD, 0.05, c.position), QRectF(c.origin, QSizeF(54, 54)));
    }
    // An empty picture gives a dot without size. Where it sits then does not matter, so the size
    // alone is compared.
    EXPECT_EQ(recordDotFrame(QRectF(), 0.05, 0).size(), QSizeF(0, 0));
}

TEST(PictureMasks, LineMaskStatePerMode)
{
    ZNCueLines::Stretch selection;
    selection.start = 10;
    selection.end = 25;
    struct Case {
        qint64 mode;
        double t;
        bool lineCurrent, covered;
    };
    // Mode 0 covers nothing. Mode 1 covers what lies outside the selection, whose ends are both
    // open: 10 and 25 are free, 9.9 and 25.1 covered. Mode 2 goes by the current line and not by
    // the selection: the same 3 s is covered without a line and free with one.
    for (const Case& c :
         {Case{0, 5, false, false}, Case{1, 9.9, false, true}, Case{1, 10, false, false}, Case{1, 15, false, false},
          Case{1, 25, false, false}, Case{1, 25.1, false, true}, Case{2, 3, false, true}, Case{2, 3, true, false}}) {
        // Puts mode and time into one number: 1009.9 stands for mode 1 at 9.9 s.
        SCOPED_TRACE(c.mode * 1000 + c.t);
        EXPECT_EQ(lineMaskCovers(c.mode, c.t, selection, c.lineCurrent), c.covered);
    }
    // Nothing selected covers the picture at every time.
    EXPECT_TRUE(lineMaskCovers(1, -3, ZNCueLines::selectionStretch({}), false));
}

TEST(PictureMasks, StripsAreFractionsOfTheHeight)
{
    ZNMaskLayer layer;
    layer.setFrame(kHD);
    ZNMaskLayer::State s;
    s.showUpper = s.showLower = true;
    s.pictureTransparency = 0.25;
    layer.setState(s);
    layer.layoutIfNeeded();
    // Each strip is a fifth of the height by default, and with y up the upper one starts at 864.
    // The state asks for no line mask, so that layer stays hidden although its opacity, 1 − 0.25,
    // is already set.
    EXPECT_EQ(layer.upperMaskLayer()->frame(), QRectF(0, 864, 1920, 216));
    EXPECT_EQ(layer.lowerMaskLayer()->frame(), QRectF(0, 0, 1920, 216));
    EXPECT_DOUBLE_EQ(layer.pictureMaskLayer()->opacity(), 0.75);
    EXPECT_TRUE(layer.pictureMaskLayer()->isHidden());
}

TEST(Teleprompter, WindowAndBoxesFollowSpeedAndBar)
{
    // 600 points at 200 points a second with the bar halfway: 3 s around the time.
    const ZNTelepromptWindow w = telepromptWindow(600, 200, 10, 0.5);
    EXPECT_DOUBLE_EQ(w.range, 3);
    EXPECT_DOUBLE_EQ(w.start, 8.5);
    EXPECT_DOUBLE_EQ(w.end, 11.5);
    // A line 1 s ahead has its top edge 200 points below the bar (bar at y 300, y up).
    const double h = 400; // a 2 s line
    // The offset is the box's lower edge: 300 + (10 − 11) × 200 − 400 = −300. Adding the height of
    // 400 gives the upper edge, 100.
    const double offset = telepromptBoxOffset(600, 200, 10, 0.5, 11, h);
    EXPECT_DOUBLE_EQ(offset + h, 300 - 200);
    // A line starting now: top edge on the bar, lower edge reaches it at its end.
    EXPECT_DOUBLE_EQ(telepromptBoxOffset(600, 200, 10, 0.5, 10, h) + h, 300);
    // Two seconds on, the box has risen by its whole height of 400 points, and its lower edge is
    // on the bar as the line ends.
    EXPECT_DOUBLE_EQ(telepromptBoxOffset(600, 200, 12, 0.5, 10, h), 300);
}

TEST(Teleprompter, SpeedNeverDividesByZero)
{
    struct Case {
        std::optional<double> base;
        qint64 mode;
        std::optional<double> height;
        double duration;
        qint64 expected;
    };
    // A base that is missing, below one or negative gives 200. Mode 1 keeps its base of 120 even
    // when a height is known. Mode 2 divides height by duration, 500 / 2 = 250, and goes back to
    // the base when the height is missing, the duration is 0 or the result is below one, as with
    // 0.4 / 2.
    for (const Case& c : {Case{std::nullopt, 0, {}, 0, 200}, Case{0.5, 0, {}, 0, 200}, Case{-3, 1, {}, 0, 200},
                          Case{120, 1, 500.0, 2, 120}, Case{120, 2, std::nullopt, 0, 120}, Case{120, 2, 500.0, 2, 250},
                          Case{120, 2, 500.0, 0, 120}, Case{120, 2, 0.4, 2, 120}}) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(telepromptSpeed(c.base, c.mode, c.height, c.duration), c.expected);
    }
}

TEST(Teleprompter, FontSearchFindsTheLargestSizeThatFits)
{
    const QString text = QStringLiteral("Where were you on the night of the twelfth?");
    const QSizeF box(300, 80);
    const int size = telepromptFittingFontSize(text, QString(), 5, 60, box);
    // The result has to lie strictly between the limits, or the two checks below would test a
    // limit and not the search.
    ASSERT_GT(size, 5);
    ASSERT_LT(size, 60);
    // Measures independently of the search, by the rule it must obey: the wrapped text is no
    // higher than the box. The size found fits and the next one does not, so it is the largest.
    auto fits = [&](int s) {
        StyledText styled;
        styled.text = text;
        styled.font = telepromptFont(QString(), s);
        return TextKit::wrappedHeight(styled, box.width()) <= box.height();
    };
    EXPECT_TRUE(fits(size));
    EXPECT_FALSE(fits(size + 1));
    // Nothing fits: the minimum; the maximum below the minimum: the minimum.
    EXPECT_EQ(telepromptFittingFontSize(text, QString(), 5, 60, QSizeF(10, 2)), 5);
    EXPECT_EQ(telepromptFittingFontSize(text, QString(), 12, 8, box), 12);
    // Empty text fits at any size and takes the maximum.
    EXPECT_EQ(telepromptFittingFontSize(QString(), QString(), 5, 60, box), 60);
}

// A stored size the settings could not have made draws at the factory 30 points, in the mode
// that draws at the size itself: a search never walks down from it.
TEST(Teleprompter, DamagedStoredFontSizesDrawAtTheFactorySize)
{
    struct Case {
        double stored;
        int drawn;
    };
    // 12 and 200 are drawn as stored, 201 no longer is. A size too large falls to 30 like one that
    // is not a number; it is not cut to the nearest limit.
    for (const Case& c : {Case{12, 12}, Case{200, 200}, Case{std::numeric_limits<double>::quiet_NaN(), 30},
                          Case{std::numeric_limits<double>::infinity(), 30}, Case{1e12, 30}, Case{201, 30}, Case{0, 30},
                          Case{-4, 30}}) {
        SCOPED_TRACE(c.stored);
        ZNTelepromptLineLayer layer;
        layer.setFrame(QRectF(0, 0, 400, 120));
        layer.setContent({QStringLiteral("Where were you?"), Qt::white, QString(), c.stored, 2});
        // The drawn size is settled while displaying, so this has to come before it is read.
        layer.displayIfNeeded();
        EXPECT_EQ(layer.drawnFontSize(), c.drawn);
    }
}

TEST(LinePreview, TextFontSizeAndHeight)
{
    struct Case {
        int mode;
        QString line, comment, name;
        bool showName;
        QString expected;
    };
    const QString l = QStringLiteral("Hello"), c = QStringLiteral("(off)"), n = QStringLiteral("ANNA");
    // Mode 0 is the line, 1 the comment, 2 the comment above the line; an empty part leaves no
    // blank row behind. A name is followed by a colon and a line break when there is text after it
    // and stands bare when there is none. An empty name adds nothing, and an unknown mode such as
    // 5 gives no text.
    for (const Case& k : {Case{0, l, c, n, false, l}, Case{1, l, c, n, false, c}, Case{2, l, c, n, false, c + "\n" + l},
                          Case{2, l, QString(), n, false, l}, Case{2, QString(), c, n, false, c},
                          Case{1, l, QString(), n, false, QString()}, Case{1, l, QString(), n, true, n},
                          Case{0, l, c, n, true, n + ":\n" + l}, Case{5, l, c, n, false, QString()},
                          Case{0, l, c, QString(), true, l}}) {
        SCOPED_TRACE(k.expected.toStdString());
        EXPECT_EQ(linePreviewPlainText(k.mode, k.line, k.comment, k.name, k.showName), k.expected);
    }
    // The results follow a thirtieth of the width within the limits: 900 gives 30, 3000 would give
    // 100 and is cut to 50, and 90 would give 3 and is raised to 10.
    EXPECT_DOUBLE_EQ(linePreviewFontSize(QSizeF(900, 60), 50, 10), 30);
    EXPECT_DOUBLE_EQ(linePreviewFontSize(QSizeF(3000, 60), 50, 10), 50);
    EXPECT_DOUBLE_EQ(linePreviewFontSize(QSizeF(90, 60), 50, 10), 10);
    EXPECT_DOUBLE_EQ(linePreviewFontSize(QSizeF(900, 60), 10, 20), 20); // the minimum wins

    StyledText one;
    one.text = QStringLiteral("Hi");
    one.font.setPointSizeF(20);
    const TextKit::LineMetrics m = TextKit::measureLine(one);
    // Each line takes its height, its leading and a further fifth of its height. For three lines
    // the sum is rounded up once, not line by line, hence 3 × perLine inside ceil().
    const double perLine = m.height() + m.leading + 0.2 * m.height();
    EXPECT_NEAR(linePreviewTextHeight(one, 500), std::ceil(perLine), 1);
    one.text = QStringLiteral("Hi\nthere\nyou");
    EXPECT_NEAR(linePreviewTextHeight(one, 500), std::ceil(3 * perLine), 1);
    // No width leaves nothing to wrap into, and the height is 0.
    EXPECT_EQ(linePreviewTextHeight(one, 0), 0);
}

TEST(CharacterProgress, TagsSlideFromTheTopToTheBar)
{
    struct Case {
        double start, progress, y;
    };
    // Reference 10 s, 3 s of travel, a 1000-point column, 30-point tags.
    for (const Case& c : {Case{13, 0, 970}, Case{11.5, 0.5, 490}, Case{10, 1, 10}}) {
        SCOPED_TRACE(c.start);
        const double p = progressOfLine(c.start, 10, 3);
        EXPECT_DOUBLE_EQ(p, c.progress);
        EXPECT_DOUBLE_EQ(progressTagY(p, 1000, 30), c.y);
    }
    // The travel window is strict at both ends.
    EXPECT_FALSE(isInProgressWindow(10, 10, 3));
    EXPECT_TRUE(isInProgressWindow(10.001, 10, 3));
    EXPECT_FALSE(isInProgressWindow(13, 10, 3));
    EXPECT_FALSE(isInProgressWindow(9, 10, 3));
}

TEST(CharacterProgress, TextIsBlackOnBrightTagsAndWhiteOnDark)
{
    struct Case {
        QColor tag, text;
    };
    // The two greys pin the turn between 124 and 125. Pure blue counts as dark in spite of its
    // full channel, so the channels are weighed and not simply compared by their largest.
    for (const Case& c :
         {Case{Qt::white, Qt::black}, Case{Qt::blue, Qt::white}, Case{Qt::yellow, Qt::black},
          Case{Qt::black, Qt::white}, Case{QColor(125, 125, 125), Qt::black}, Case{QColor(124, 124, 124), Qt::white}}) {
        SCOPED_TRACE(c.tag.name().toStdString());
        EXPECT_EQ(progressTagTextColour(c.tag), c.text);
    }
    EXPECT_GT(progressTagHeight(30), progressTagHeight(20));
    EXPECT_GE(progressTagHeight(20), 24);
}

TEST(Strips, BufferIsRedrawnOnlyWhenTheWindowLeavesIt)
{
    // Window 8.5–14.5 s at 10 s: the buffer runs to 19.5 s.
    EXPECT_TRUE(stripBufferNeedsRedraw(std::nullopt, std::nullopt, 8.5, 14.5));
    EXPECT_FALSE(stripBufferNeedsRedraw(8.5, 19.5, 8.6, 14.6));
    // The window may come as near as it likes to the buffer's end but not touch it: 19.49 keeps
    // the buffer and 19.5 draws a new one. The start is strict in the same way.
    EXPECT_FALSE(stripBufferNeedsRedraw(8.5, 19.5, 13.49, 19.49));
    EXPECT_TRUE(stripBufferNeedsRedraw(8.5, 19.5, 13.5, 19.5)); // at 15 s
    EXPECT_TRUE(stripBufferNeedsRedraw(8.5, 19.5, 8.5, 14.5)); // a seek back to the start
    // The strip is 0.2 × 600 = 120 high, and its upper edge lies 0.1 × 600 = 60 below the top: 600
    // − 60 − 120 = 420, with y up.
    EXPECT_EQ(stripFrame(QRectF(0, 0, 1000, 600), 0.2, 0.1), QRectF(0, 420, 1000, 120));
    // Eleven seconds at 200 points make 2200. The window starts one second into the buffer, so the
    // buffer begins 200 points left of the strip. Mirrored, it reaches 200 points past the right
    // edge instead: 1000 + 200 − 2200 = −1000.
    EXPECT_EQ(stripBufferFrame(9.5, 8.5, 19.5, 200, 1000, 50, false), QRectF(-200, 0, 2200, 50));
    EXPECT_EQ(stripBufferFrame(9.5, 8.5, 19.5, 200, 1000, 50, true), QRectF(200 - 1200, 0, 2200, 50));
}

TEST(Strips, TriggerLineEndsOnTheTrigger)
{
    // The trigger is at 250, and the 4-point line ends there, starting at 246. Mirrored, the
    // trigger is at 1000 − 250 = 750 and the line extends from it to the right, so the line lies
    // on the same side of the trigger as seen in the direction of travel.
    EXPECT_EQ(waveFormTriggerFrame(1000, 50, 0.25, 4, false), QRectF(246, 0, 4, 50));
    EXPECT_EQ(waveFormTriggerFrame(1000, 50, 0.25, 4, true), QRectF(750, 0, 4, 50));
}

TEST(Strips, RulerCountsTwentyFourFramesASecondAndSixteenAFoot)
{
    // A start time of 2.3 frames: the first whole frame in view is 3, at 0.7 of a frame from the
    // edge. A frame is 200 / 24 = 8.33 points wide.
    const ZNRulerMarks m = rulerMarks(2.3 / 24, 2000, 200);
    EXPECT_NEAR(m.frameWidth, 8.3333, 1e-3);
    EXPECT_NEAR(m.frameWidth * 16, 133.33, 1e-2);
    EXPECT_EQ(m.startFrame, 3);
    EXPECT_NEAR(m.firstFrameOffset / m.frameWidth, 0.7, 1e-5);
    struct Case {
        qint64 frame;
        const char* label;
    };
    // Feet are frames divided by 16 and cut towards zero: 31 gives 1, and −8 gives 0, without a
    // minus sign.
    for (const Case& c : {Case{-16, "-1"}, Case{0, "0"}, Case{-8, "0"}, Case{160, "10"}, Case{31, "1"}})
        EXPECT_EQ(rulerFeetName(c.frame), QLatin1String(c.label));
}

TEST(Strips, RulerMarksMirrorFromTheRightEdge)
{
    // Frame 0 at the start edge, 200 points a second: feet every 133.3 points.
    auto redColumns = [](bool leftToRight) {
        QImage image(400, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        drawRuler(painter, QSizeF(400, 40), 0, 200, leftToRight);
        painter.end();
        std::vector<int> columns;
        // Looks along the image's last row for pure red, the colour that tells the marks sought
        // here from the rest. Columns come out in rising order.
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, 39) == QColor(Qt::red))
                columns.push_back(x);
        return columns;
    };
    const std::vector<int> forward = redColumns(true);
    const std::vector<int> mirrored = redColumns(false);
    ASSERT_FALSE(forward.empty());
    EXPECT_EQ(forward.front(), 0);
    EXPECT_EQ(mirrored.back(), 399);
    ASSERT_EQ(forward.size(), mirrored.size());
    // Column x mirrors to 399 − x, so the mirrored list is read from its end. One pixel of play
    // allows for rounding at mark positions that are not whole.
    for (std::size_t i = 0; i < forward.size(); ++i)
        EXPECT_NEAR(forward[i], 399 - mirrored[mirrored.size() - 1 - i], 1);
}

TEST(Strips, WideBuffersAreTiled)
{
    ZNStripBufferLayer buffer;
    int draws = 0;
    buffer.setDrawer([&draws](QPainter&, const QSizeF&) { ++draws; });
    buffer.setFrame(QRectF(0, 0, 12000, 40));
    buffer.redraw();
    // Tiles are 4096 points wide, so 12000 takes two full ones and a third that starts at 8192 and
    // has 12000 − 8192 = 3808 left. The drawer is called once for each tile.
    EXPECT_EQ(buffer.tileCount(), 3u);
    EXPECT_EQ(draws, 3);
    for (const LayerPtr& tile : buffer.sublayers())
        EXPECT_LE(tile->frame().width(), ZNStripBufferLayer::kMaximumTileWidth);
    EXPECT_EQ(buffer.sublayers().back()->frame(), QRectF(8192, 0, 3808, 40));
}

} // namespace
} // namespace zn::test
