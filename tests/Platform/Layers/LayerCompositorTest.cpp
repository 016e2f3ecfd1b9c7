#include "Platform/Layers/LayerCompositor.h"
#include "Platform/Layers/LayerTransaction.h"
#include "Platform/Layers/TextKit.h"
#include "Platform/Layers/TextLayer.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <string>
#include <vector>

namespace zn {
namespace {

LayerPtr box(const QRectF& frame, const QColor& colour)
{
    auto layer = Layer::create();
    layer->setFrame(frame);
    layer->setBackgroundColor(colour);
    return layer;
}

TEST(LayerCompositor, YGrowsUpwardsAndPicturesStayUpright)
{
    auto root = box({0, 0, 100, 80}, Qt::black);
    root->addSublayer(box({0, 0, 10, 10}, Qt::red)); // bottom left
    QImage picture(2, 2, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgb(0, 255, 0)); // top row green
    picture.setPixel(1, 0, qRgb(0, 255, 0));
    picture.setPixel(0, 1, qRgb(0, 0, 255)); // bottom row blue
    picture.setPixel(1, 1, qRgb(0, 0, 255));
    auto image = Layer::create();
    image->setFrame({50, 40, 40, 40});
    image->setContents(picture);
    root->addSublayer(image);

    const QImage out = LayerCompositor().renderImage(*root, {100, 80}, 0);
    EXPECT_EQ(out.pixelColor(5, 75), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(5, 5), QColor(Qt::black));
    EXPECT_EQ(out.pixelColor(70, 5).green(), 255); // the picture's top row is at the top
    EXPECT_EQ(out.pixelColor(70, 35).blue(), 255);
}

TEST(LayerCompositor, PaintsAGlideAtItsPlaceInTheTick)
{
    double now = 10;
    LayerTransaction::setTimeSource([&] { return now; });
    auto root = box({0, 0, 100, 10}, Qt::black);
    auto mover = box({0, 0, 10, 10}, Qt::white);
    root->addSublayer(mover);
    {
        auto tx = LayerTransaction::linear(0.1);
        mover->setPosition({85, 5}); // from x 0..10 to 80..90
    }
    LayerCompositor compositor;
    EXPECT_EQ(compositor.renderImage(*root, {100, 10}, 10.05).pixelColor(45, 5), QColor(Qt::white));
    EXPECT_EQ(compositor.renderImage(*root, {100, 10}, 10.05).pixelColor(85, 5), QColor(Qt::black));
    EXPECT_EQ(compositor.renderImage(*root, {100, 10}, 10.2).pixelColor(85, 5), QColor(Qt::white));
    LayerTransaction::setTimeSource({});
}

// An opaque sublayer promises to paint all of its frame, so its superlayer's background is not
// drawn beneath it. Here the promise is broken on purpose (it paints nothing), which shows whether
// the background was drawn: only a plain, whole cover may hide it.
TEST(LayerCompositor, OnlyAWholePlainOpaqueCoverHidesTheBackground)
{
    struct Case {
        const char* what;
        QRectF frame;
        bool opaque;
        bool hidden;
        double opacity;
        bool backgroundDrawn;
    };
    const Case cases[] = {
        {"whole cover", {0, 0, 40, 20}, true, false, 1.0, false},
        {"larger cover", {-5, -5, 50, 30}, true, false, 1.0, false},
        {"not opaque", {0, 0, 40, 20}, false, false, 1.0, true},
        {"part only", {0, 0, 40, 10}, true, false, 1.0, true},
        {"hidden", {0, 0, 40, 20}, true, true, 1.0, true},
        {"translucent", {0, 0, 40, 20}, true, false, 0.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = box({0, 0, 40, 20}, Qt::red);
        auto cover = Layer::create();
        cover->setFrame(c.frame);
        cover->setOpaque(c.opaque);
        cover->setHidden(c.hidden);
        cover->setOpacity(c.opacity);
        root->addSublayer(cover);
        const QImage out = LayerCompositor().renderImage(*root, {40, 20}, 0, Qt::blue);
        EXPECT_EQ(out.pixelColor(20, 18) == QColor(Qt::red), c.backgroundDrawn);
    }
}

int differingPixels(const QImage& a, const QImage& b)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    return differing;
}

// A tall translucent fill is blended in bands of rows; the result must match one fill of the
// whole rectangle pixel for pixel (a seam would blend a row twice or not at all).
TEST(LayerCompositor, ATallTranslucentFillMatchesOneFillOfTheWholeRectangle)
{
    struct Case {
        const char* what;
        QRectF frame;
        QColor colour;
        double opacity;
    };
    const Case cases[] = {
        {"whole rows", {0, 0, 50, 200}, QColor(0, 0, 0, 160), 1.0},
        {"fractional edges", {3.25, 7.5, 40.5, 180.75}, QColor(255, 200, 0, 90), 1.0},
        {"opaque colour at half opacity", {0, 10.5, 50, 170}, QColor(0, 120, 255), 0.5},
        {"exactly one band", {0, 0, 50, 30}, QColor(0, 0, 0, 160), 1.0},
        {"a thin cursor at part opacity on whole pixels", {20, 10, 2, 162}, QColor(255, 0, 0), 0.6},
        {"opaque bar between pixels", {3.3, 0, 16, 220}, QColor(255, 255, 255), 1.0},
        {"opaque bar, both edges between pixels", {10.7, 20, 16.6, 180}, QColor(200, 30, 30), 1.0},
        {"opaque bar under two pixels wide", {20.2, 20, 1.3, 180}, QColor(200, 30, 30), 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage picture(60, 220, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x * 4, y, 255 - y));
        auto root = Layer::create();
        root->setAnchorPoint({0, 0});
        root->setFrame({0, 0, 60, 220});
        root->setContents(picture);
        auto fill = box(c.frame, c.colour);
        fill->setOpacity(c.opacity);
        root->addSublayer(fill);
        const QImage out = LayerCompositor().renderImage(*root, picture.size(), 0);

        QImage expected = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(c.opacity);
        // The layer's y grows upwards from the bottom of the picture.
        const QRectF down(c.frame.left(), picture.height() - c.frame.bottom(), c.frame.width(), c.frame.height());
        painter.fillRect(down, c.colour);
        painter.end();
        EXPECT_EQ(differingPixels(out, expected), 0);
    }
}

// Opaque bars between pixels (streamers) are copied from kept pictures whose edge pixels one
// compositor works out for every bar it meets: two bars of their own colours and fractions, moved
// from frame to frame, must each look as their fill drawn straight onto the picture.
TEST(LayerCompositor, BarsBetweenPixelsFrameAfterFrameEachMatchTheirOwnFill)
{
    QImage picture(80, 120, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 3, y * 2, 255 - x));
    auto root = Layer::create();
    root->setAnchorPoint({0, 0});
    root->setFrame({0, 0, 80, 120});
    root->setContents(picture);
    auto white = box({}, Qt::white);
    auto red = box({}, QColor(220, 20, 40));
    root->addSublayer(white);
    root->addSublayer(red);
    LayerCompositor compositor;
    struct Frame {
        QRectF white, red; // y up
    };
    const Frame frames[] = {
        {{3.3, 0, 16, 120}, {40.75, 10, 2.5, 100}},
        {{4.9, 0, 16, 120}, {41.1, 10, 2.5, 100}},
        {{5.05, 0, 16.2, 120}, {60, 10, 3.25, 100}}, // a whole left edge
        {{3.3, 0, 16, 120}, {40.75, 10, 2.5, 100}}, // back to the first
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.white.x());
        white->setFrame(f.white);
        red->setFrame(f.red);
        const QImage out = compositor.renderImage(*root, picture.size(), 0);

        QImage expected = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        for (const auto& [rect, colour] :
             {std::pair(f.white, QColor(Qt::white)), std::pair(f.red, QColor(220, 20, 40))})
            painter.fillRect(QRectF(rect.left(), 120 - rect.bottom(), rect.width(), rect.height()), colour);
        painter.end();
        EXPECT_EQ(differingPixels(out, expected), 0);
    }
}

// A tall image between pixels is drawn in bands of rows too; it must match one draw of it.
TEST(LayerCompositor, ATallImageBetweenPixelsMatchesOneDrawOfIt)
{
    QImage word(40, 160, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < word.height(); ++y)
        for (int x = 0; x < word.width(); ++x)
            word.setPixelColor(x, y, QColor(255, y, x * 6, (x + y) % 3 ? 200 : 0));
    for (const QPointF origin : {QPointF(10.33, 20), QPointF(10, 20.5), QPointF(7.25, 3.75)}) {
        SCOPED_TRACE(origin.x());
        SCOPED_TRACE(origin.y());
        auto root = box({0, 0, 60, 200}, QColor(10, 60, 120));
        auto layer = Layer::create();
        layer->setFrame(QRectF(origin, QSizeF(word.size())));
        layer->setContents(word);
        root->addSublayer(layer);
        const QImage out = LayerCompositor().renderImage(*root, {60, 200}, 0);

        QImage expected = TextKit::makeImage({60, 200});
        expected.fill(QColor(10, 60, 120));
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(origin.x(), 200 - origin.y() - word.height()), QSizeF(word.size())), word);
        painter.end();
        EXPECT_EQ(differingPixels(out, expected), 0);
    }
}

// The largest difference of any channel of any pixel.
int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

// An image whose layer is a hair taller than its rows (a band height kept in float) is drawn
// between pixels from a copy placed at the nearest sixteenth of a pixel: it must land there, not
// on the nearest whole pixel, and a change of contents must show on the next frame although the
// compositor keeps the copies.
TEST(LayerCompositor, AnImageScaledByAHairLandsAtTheNearestSixteenthOfAPixel)
{
    const auto pattern = [](int seed) {
        QImage image(40, 120, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int alpha = (x * 37 + y * 11 + seed) % 5 ? 255 : (x + y + seed) % 256;
                image.setPixelColor(x, y, QColor((x * 29 + seed) % 256, (y * 7) % 256, 90, alpha));
            }
        return image;
    };
    const double hair = 120 * double(1.0000001f); // a height kept in float
    struct Case {
        QPointF origin; // top left on the target, y down
        QPointF expected; // where QPainter's own smoothed draw matches
    };
    const Case cases[] = {
        {{10.33, 20}, {10.3125, 20}}, // 5.28 sixteenths: 5
        {{10.97, 20}, {11, 20}}, // past the last sixteenth: the next whole pixel
        {{7.25, 3.7}, {7.25, 3.6875}}, // both axes between pixels
        {{-6.4, 30}, {-6.375, 30}}, // partly off the target
        {{12, 20.0313}, {12, 20.0625}}, // just over half a sixteenth rounds up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin.x());
        SCOPED_TRACE(c.origin.y());
        LayerCompositor compositor;
        auto root = box({0, 0, 60, 200}, QColor(10, 60, 120));
        auto layer = Layer::create();
        layer->setFrame(QRectF(QPointF(c.origin.x(), 200 - c.origin.y() - hair), QSizeF(40, hair)));
        root->addSublayer(layer);
        const auto expected = [&](const QImage& image, const QPointF& origin) {
            QImage out = TextKit::makeImage({60, 200});
            out.fill(QColor(10, 60, 120));
            QPainter painter(&out);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(origin, QSizeF(40, hair)), image);
            painter.end();
            return out;
        };
        for (int seed : {0, 101}) { // the same compositor: the second contents must not show the first
            SCOPED_TRACE(seed);
            const QImage image = pattern(seed);
            layer->setContents(image);
            const QImage out = compositor.renderImage(*root, {60, 200}, 0);
            // Placing the copy and drawing it may round a channel differently by a step or two.
            EXPECT_LE(largestDifference(out, expected(image, c.expected)), 2);
            const QPointF whole(std::round(c.origin.x()), std::round(c.origin.y()));
            if (whole != c.expected) {
                EXPECT_GT(largestDifference(out, expected(image, whole)), 4);
            }
        }
    }
}

// A rounded background is drawn once into a picture the compositor keeps and copied on later
// frames: each frame must look like the rounded fill drawn straight onto the target, follow a
// change of colour or place at once, and still clip what the layer holds to its corners.
TEST(LayerCompositor, AKeptRoundedBackgroundLooksLikeTheFillAndFollowsItsLayer)
{
    struct Case {
        QRectF frame; // y up
        double opacity;
        bool holdsASquare;
    };
    const Case cases[] = {
        {{20, 30, 120, 120}, 1, false},
        {{20.4, 30.7, 120, 120}, 1, false}, // between pixels
        {{15.5, 10, 150, 100}, 0.8, true}, // see-through, with a square to clip
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame.x());
        LayerCompositor compositor;
        auto root = box({0, 0, 200, 180}, QColor(10, 60, 120));
        auto round = box(c.frame, Qt::white);
        round->setCornerRadius(c.frame.height() / 2);
        round->setMasksToBounds(true);
        round->setOpacity(c.opacity);
        if (c.holdsASquare)
            round->addSublayer(box(QRectF(QPointF(0, 0), c.frame.size()), QColor(0, 200, 0, 128)));
        root->addSublayer(round);
        for (const QColor& colour : {QColor(Qt::white), QColor(250, 20, 20, 180)}) {
            for (double shift : {0.0, 3.25}) { // a second frame, then the layer moved
                SCOPED_TRACE(colour.name(QColor::HexArgb).toStdString() + " " + std::to_string(shift));
                round->setBackgroundColor(colour);
                const QRectF frame = c.frame.translated(shift, 0);
                round->setFrame(frame);
                const QImage out = compositor.renderImage(*root, {200, 180}, 0);

                QImage expected = TextKit::makeImage({200, 180});
                expected.fill(QColor(10, 60, 120));
                QPainter painter(&expected);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                const QRectF device(frame.x(), 180 - frame.y() - frame.height(), frame.width(), frame.height());
                QPainterPath path;
                path.addRoundedRect(device, frame.height() / 2, frame.height() / 2);
                painter.setOpacity(c.opacity);
                painter.setClipPath(path);
                painter.fillPath(path, colour);
                if (c.holdsASquare)
                    painter.fillRect(device, QColor(0, 200, 0, 128));
                painter.end();
                // The see-through square, blended in bands of rows there, rounds a step apart.
                EXPECT_LE(largestDifference(out, expected), 3);
            }
        }
    }
}

// A picture straight after a kept rounded background (a countdown's number over its disc) is
// copied in with it. The frame must look as when the two are drawn apart (a spacer between them
// keeps them apart) within one level at the disc's smoothed edge, and the kept copy must follow
// every change of either, as a compositor that has kept nothing draws it.
TEST(LayerCompositor, AnImageOverAKeptRoundedBackgroundLooksAsDrawnApartAndFollowsBoth)
{
    struct Scene {
        LayerPtr root = box({0, 0, 200, 180}, QColor(10, 60, 120));
        LayerPtr group = Layer::create();
        LayerPtr disc = box({30, 20, 140, 140}, Qt::white);
        TextLayerPtr number = TextLayer::create();
        LayerCompositor compositor;

        explicit Scene(bool apart)
        {
            group->setFrame({0, 0, 200, 180});
            disc->setCornerRadius(70);
            disc->setMasksToBounds(true);
            number->setFrame({35, 25, 130, 130});
            number->setAlignmentMode(TextLayer::Alignment::Center);
            number->setFont(QFont(QStringLiteral("DejaVu Sans")));
            number->setFontSize(80);
            number->setForegroundColor(Qt::black);
            number->setText(QStringLiteral("3"));
            group->addSublayer(disc);
            if (apart)
                group->addSublayer(Layer::create());
            group->addSublayer(number);
            root->addSublayer(group);
        }
    };
    struct Step {
        const char* what;
        std::function<void(Scene&)> change;
    };
    const Step steps[] = {
        {"first frame", [](Scene&) {}},
        {"next number", [](Scene& s) { s.number->setText(QStringLiteral("2")); }},
        {"number back", [](Scene& s) { s.number->setText(QStringLiteral("3")); }},
        {"number's colour", [](Scene& s) { s.number->setForegroundColor(QColor(200, 0, 0)); }},
        {"see-through disc", [](Scene& s) { s.disc->setBackgroundColor(QColor(250, 250, 250, 160)); }},
        {"disc faded", [](Scene& s) { s.disc->setOpacity(0.7); }},
        {"both moved",
         [](Scene& s) {
             s.group->setPosition({3, -2});
         }},
        {"number between pixels",
         [](Scene& s) {
             s.number->setPosition({35.5, 25});
         }},
        {"disc smaller",
         [](Scene& s) {
             s.disc->setFrame({40, 30, 120, 120});
             s.disc->setCornerRadius(60);
         }},
    };
    Scene together(false);
    Scene apart(true);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(together);
        step.change(apart);
        const QImage out = together.compositor.renderImage(*together.root, {200, 180}, 0);
        EXPECT_LE(largestDifference(out, apart.compositor.renderImage(*apart.root, {200, 180}, 0)), 1);
        EXPECT_EQ(differingPixels(out, LayerCompositor().renderImage(*together.root, {200, 180}, 0)), 0);
    }
}

// Drawn contents that cover every pixel are copied rather than blended; once a redraw leaves a
// pixel see-through, what lies beneath must show again.
TEST(LayerCompositor, ContentsRedrawnSeeThroughShowWhatLiesBeneath)
{
    class Swatch final : public Layer {
    public:
        QColor colour;

    protected:
        bool drawsContent() const override { return true; }
        void drawInContext(QPainter& painter) override { painter.fillRect(bounds(), colour); }
    };
    auto root = box({0, 0, 20, 20}, Qt::red);
    auto swatch = std::make_shared<Swatch>();
    swatch->setFrame({0, 0, 20, 20});
    swatch->colour = Qt::blue;
    swatch->setNeedsDisplay();
    root->addSublayer(swatch);
    LayerCompositor compositor;
    EXPECT_EQ(compositor.renderImage(*root, {20, 20}, 0).pixelColor(10, 10), QColor(Qt::blue));
    swatch->colour = QColor(0, 0, 255, 0);
    swatch->setNeedsDisplay();
    EXPECT_EQ(compositor.renderImage(*root, {20, 20}, 0).pixelColor(10, 10), QColor(Qt::red));
    swatch->colour = QColor(0, 255, 0, 128);
    swatch->setNeedsDisplay();
    const QColor half = compositor.renderImage(*root, {20, 20}, 0).pixelColor(10, 10);
    EXPECT_GT(half.red(), 100);
    EXPECT_GT(half.green(), 100);
}

// What a later opaque layer paints over is left out of the frame, in whole or in rows: the frame
// must look exactly as if everything were drawn. The reference draws the tree without the top
// layer, then the top layer alone over it in a second pass, where nothing can be left out.
TEST(LayerCompositor, WhatLaterLayersPaintOverIsLeftOutUnseen)
{
    QImage word(40, 30, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < word.height(); ++y)
        for (int x = 0; x < word.width(); ++x)
            word.setPixelColor(x, y, QColor(255, 255, 255, (x * 7 + y * 3) % 4 ? 0 : 220));
    const double hair = double(1.0000001f); // a height kept in float
    struct Case {
        const char* what;
        QRectF cover; // y up
        QColor colour;
        double opacity;
        double radius;
        QRectF clip; // the cover's superlayer clips to this; empty: no clip
    };
    const Case cases[] = {
        {"opaque, over all", {0, 0, 120, 60}, QColor(51, 102, 153), 1, 0, {}},
        {"opaque, a hair off whole rows", {0, 10 * hair, 120, 50 * hair}, QColor(51, 102, 153), 1, 0, {}},
        {"opaque, over part", {30, 0, 50, 60}, QColor(51, 102, 153), 1, 0, {}},
        {"opaque, over a wide block of the band's columns", {20, 0, 90, 60}, QColor(51, 102, 153), 1, 0, {}},
        {"opaque, inside the band's rows and columns", {20, 15, 90, 20}, QColor(51, 102, 153), 1, 0, {}},
        {"a rounded disc over part of the band", {15, -20, 100, 100}, QColor(250, 250, 250), 1, 50, {}},
        {"opaque, over the bottom rows of the bar", {0, 0, 120, 25}, QColor(51, 102, 153), 1, 0, {}},
        {"see-through colour", {0, 0, 120, 60}, QColor(51, 102, 153, 200), 1, 0, {}},
        {"nearly opaque", {0, 0, 120, 60}, QColor(51, 102, 153), 0.99, 0, {}},
        {"rounded", {0, 0, 120, 60}, QColor(200, 200, 200), 1, 30, {}},
        {"clipped by its superlayer", {0, 0, 120, 60}, QColor(51, 102, 153), 1, 0, {0, 0, 60, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto below = [&] {
            QImage picture(120, 80, QImage::Format_RGB32);
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    picture.setPixel(x, y, qRgb(x * 2, y * 3, 90));
            auto root = Layer::create();
            root->setAnchorPoint({0, 0});
            root->setFrame({0, 0, 120, 80});
            root->setContents(picture);
            root->addSublayer(box({10.4, 0, 16, 80}, Qt::white)); // a streamer bar between pixels
            auto band = box({0, 5, 120, 40 * hair}, QColor(200, 40, 40));
            auto w = Layer::create();
            w->setFrame({17.3, 5, 40, 30 * hair});
            w->setContents(word);
            band->addSublayer(w);
            root->addSublayer(band);
            return root;
        };
        const auto top = [&] {
            auto holder = Layer::create();
            holder->setAnchorPoint({0, 0});
            holder->setFrame(c.clip.isEmpty() ? QRectF(0, 0, 120, 80) : c.clip);
            holder->setMasksToBounds(!c.clip.isEmpty());
            auto cover = box(c.cover, c.colour);
            cover->setOpacity(c.opacity);
            cover->setCornerRadius(c.radius);
            holder->addSublayer(cover);
            return holder;
        };
        auto whole = below();
        whole->addSublayer(top());
        const QImage out = LayerCompositor().renderImage(*whole, {120, 80}, 0);

        QImage expected = LayerCompositor().renderImage(*below(), {120, 80}, 0);
        QPainter painter(&expected);
        auto overlay = Layer::create();
        overlay->setAnchorPoint({0, 0});
        overlay->setFrame({0, 0, 120, 80});
        overlay->addSublayer(top());
        LayerCompositor().render(painter, *overlay, {120, 80}, 0);
        painter.end();
        EXPECT_EQ(differingPixels(out, expected), 0);

        // At a fractional scale of the screen, cover edges fall between device pixels: the tree
        // drawn whole still looks as drawn in two passes.
        const auto scaled = [](Layer& layer, QImage image) {
            image.setDevicePixelRatio(1.5);
            QPainter p(&image);
            LayerCompositor().render(p, layer, {120, 80}, 0);
            return image;
        };
        QImage blank(180, 120, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        EXPECT_EQ(differingPixels(scaled(*whole, blank), scaled(*overlay, scaled(*below(), blank))), 0);

        // Onto a turned target nothing is left out.
        QImage turned = TextKit::makeImage({200, 200});
        QPainter turning(&turned);
        turning.translate(100, 100);
        turning.rotate(90);
        turning.translate(-60, -40);
        LayerCompositor().render(turning, *whole, {120, 80}, 0);
        turning.end();
        EXPECT_EQ(turned.pixelColor(100, 100).alpha(), 255);
    }
}

// A border is drawn over the layer's own sublayers: one that covers the whole layer hides none
// of it.
TEST(LayerCompositor, ABorderShowsOverTheLayersOwnOpaqueSublayers)
{
    auto root = Layer::create();
    root->setAnchorPoint({0, 0});
    root->setFrame({0, 0, 40, 40});
    root->setBorderWidth(4);
    root->setBorderColor(Qt::red);
    root->addSublayer(box({0, 0, 40, 40}, Qt::blue));
    const QImage out = LayerCompositor().renderImage(*root, {40, 40}, 0);
    EXPECT_EQ(out.pixelColor(1, 20), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(20, 20), QColor(Qt::blue));
}

// The overlays tell the picture beneath where they paint every pixel opaquely, so that it can be
// left out there even though they are painted a moment later: only what no glide is changing,
// and only whole pixels.
TEST(LayerCompositor, OpaqueRectsAreTheWholePixelsPaintedOpaquelyThatStayPut)
{
    double now = 10;
    LayerTransaction::setTimeSource([&] { return now; });
    struct Case {
        const char* what;
        std::function<void(Layer& parent, Layer& band)> change;
        std::vector<QRect> expected; // y down, in a 100 × 100 target
    };
    const Case cases[] = {
        {"an opaque band", [](Layer&, Layer&) {}, {QRect(0, 80, 100, 20)}},
        {"a hair off whole rows",
         [](Layer&, Layer& b) {
             b.setFrame({0, 0, 100, 20 * double(1.0000001f)});
         },
         {QRect(0, 80, 100, 20)}},
        {"between rows",
         [](Layer&, Layer& b) {
             b.setFrame({0, 0.5, 100, 20});
         },
         {QRect(0, 80, 100, 19)}},
        {"see-through colour", [](Layer&, Layer& b) { b.setBackgroundColor(QColor(0, 0, 255, 254)); }, {}},
        {"see-through layer", [](Layer&, Layer& b) { b.setOpacity(0.5); }, {}},
        {"see-through superlayer", [](Layer& p, Layer&) { p.setOpacity(0.9); }, {}},
        {"hidden", [](Layer&, Layer& b) { b.setHidden(true); }, {}},
        {"clipped by its superlayer",
         [](Layer& p, Layer&) {
             p.setMasksToBounds(true);
             p.setFrame({0, 0, 50, 100});
         },
         {QRect(0, 80, 50, 20)}},
        {"rounded",
         [](Layer&, Layer& b) {
             b.setFrame({0, 0, 100, 40});
             b.setCornerRadius(10);
         },
         {QRect(4, 64, 92, 32)}},
        {"turned", [](Layer&, Layer& b) { b.setTransform(QTransform().rotate(10)); }, {}},
        {"gliding",
         [](Layer&, Layer& b) {
             auto tx = LayerTransaction::linear(1);
             b.setPosition({50, 30});
         },
         {}},
    };
    LayerCompositor compositor; // one for all: a new tree is never taken for the last one
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = Layer::create();
        root->setAnchorPoint({0, 0});
        root->setFrame({0, 0, 100, 100});
        auto parent = Layer::create();
        parent->setAnchorPoint({0, 0});
        parent->setFrame({0, 0, 100, 100});
        auto band = box({0, 0, 100, 20}, Qt::blue);
        parent->addSublayer(band);
        root->addSublayer(parent);
        c.change(*parent, *band);
        EXPECT_EQ(compositor.opaqueRects(*root, {100, 100}, now), c.expected);
    }
    // Once the glide is over, its end is where the band stays.
    auto band = box({0, 0, 100, 20}, Qt::blue);
    {
        auto tx = LayerTransaction::linear(1);
        band->setPosition({50, 30});
    }
    EXPECT_TRUE(compositor.opaqueRects(*band, {100, 100}, now + 0.5).empty());
    EXPECT_EQ(compositor.opaqueRects(*band, {100, 100}, now + 1), std::vector<QRect>{QRect(0, 60, 100, 20)});
    LayerTransaction::setTimeSource({});
}

// The picture beneath asks the overlays' compositor where they cover it, and the overlays are
// painted a moment later: a change in between must not leave the old covers in force.
TEST(LayerCompositor, CoversWorkedOutBeforeAChangeAreNotUsedAfterIt)
{
    struct Case {
        const char* what;
        std::function<void(Layer& band)> change;
        QColor underOldPlace;
    };
    const Case cases[] = {
        {"moved",
         [](Layer& b) {
             b.setPosition({50, 60});
         },
         Qt::red},
        {"hidden", [](Layer& b) { b.setHidden(true); }, Qt::red},
        {"see-through", [](Layer& b) { b.setOpacity(0.5); }, QColor(128, 0, 127)},
        {"taken out", [](Layer& b) { b.removeFromSuperlayer(); }, Qt::red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = box({0, 0, 100, 100}, Qt::red);
        root->setAnchorPoint({0, 0});
        root->setPosition({0, 0});
        auto band = box({0, 0, 100, 20}, Qt::blue);
        root->addSublayer(band);
        LayerCompositor compositor;
        ASSERT_EQ(compositor.opaqueRects(*root, {100, 100}, 0),
                  (std::vector<QRect>{QRect(0, 0, 100, 100), QRect(0, 80, 100, 20)}));
        c.change(*band);
        const QImage out = compositor.renderImage(*root, {100, 100}, 0);
        EXPECT_EQ(out.pixelColor(50, 90), c.underOldPlace);
    }
}

// Compares with a stored picture; ZN_UPDATE_GOLDENS=1 rewrites it instead.
void expectGolden(const QImage& image, const QString& name)
{
    const QString path = QStringLiteral(ZN_TEST_FIXTURES_DIR "/Layers/") + name;
    if (qEnvironmentVariableIsSet("ZN_UPDATE_GOLDENS")) {
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(image.save(path));
        return;
    }
    QImage golden(path);
    ASSERT_FALSE(golden.isNull()) << "missing " << path.toStdString();
    golden = golden.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage actual = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(actual.size(), golden.size());
    // Anti-aliased edges may differ by a step or two; anything larger is a real change.
    int differing = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y), b = golden.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 8 || std::abs(qGreen(a) - qGreen(b)) > 8 ||
                std::abs(qBlue(a) - qBlue(b)) > 8 || std::abs(qAlpha(a) - qAlpha(b)) > 8)
                ++differing;
        }
    EXPECT_LE(differing, actual.width() * actual.height() / 500) << name.toStdString();
}

TEST(LayerCompositor, GoldenShapes)
{
    auto root = box({0, 0, 320, 200}, QColor(20, 20, 40));
    auto panel = box({20, 20, 180, 120}, QColor(40, 120, 200));
    panel->setCornerRadius(16);
    panel->setBorderWidth(4);
    panel->setBorderColor(Qt::yellow);
    panel->setMasksToBounds(true);
    auto inner = box({-20, 80, 100, 60}, QColor(255, 80, 80)); // cut by the rounded corner
    inner->setOpacity(0.6);
    panel->addSublayer(inner);
    auto turned = box({220, 60, 60, 60}, QColor(80, 220, 120));
    turned->setTransform(QTransform().rotate(30));
    auto masked = box({230, 130, 80, 60}, Qt::white);
    auto mask = box({10, 10, 40, 40}, Qt::black);
    mask->setCornerRadius(20);
    masked->setMask(mask);
    root->addSublayer(panel);
    root->addSublayer(turned);
    root->addSublayer(masked);
    expectGolden(LayerCompositor().renderImage(*root, {320, 200}, 0), QStringLiteral("shapes.png"));
}

TEST(LayerCompositor, GoldenText)
{
    auto root = box({0, 0, 320, 160}, Qt::black);
    auto title = TextLayer::create();
    title->setFont(QFont(QStringLiteral("DejaVu Sans")));
    title->setFontSize(32);
    title->setForegroundColor(Qt::white);
    title->setText(QStringLiteral("Take 12"));
    title->setAlignmentMode(TextLayer::Alignment::Center);
    title->setFrame({0, 110, 320, 45});
    auto wrapped = TextLayer::create();
    wrapped->setFont(QFont(QStringLiteral("DejaVu Sans")));
    wrapped->setFontSize(16);
    StyledText s;
    s.text = QStringLiteral("She said: \u00ABnot now\u00BB and left the room.");
    s.font = wrapped->font();
    s.color = QColor(255, 220, 0);
    QTextLayout::FormatRange red;
    red.start = 11;
    red.length = 7;
    red.format.setForeground(QColor(255, 60, 60));
    s.formats = {red};
    wrapped->setString(s);
    wrapped->setWrapped(true);
    wrapped->setFrame({20, 10, 200, 90});
    wrapped->setBackgroundColor(QColor(60, 60, 60));
    root->addSublayer(title);
    root->addSublayer(wrapped);
    expectGolden(LayerCompositor().renderImage(*root, {320, 160}, 0), QStringLiteral("text.png"));
}

} // namespace
} // namespace zn
