#include "VideoWindowTestSupport.h"

#include "VideoWindow/ZNVideoLayerHostingView.h"

#include <algorithm>
#include <utility>

namespace zn::test {
namespace {

TEST(VideoLayerHostingView, PlacesThePictureForBandSpaceAndScale)
{
    struct Case {
        QRectF bounds;
        bool reserve;
        float mult;
        float bar;
        QRectF expected;
    };
    const Case cases[] = {
        {{0, 0, 1000, 1000}, false, 1.0f, 0.1f, {0, 0, 1000, 1000}},
        {{0, 0, 1000, 1000}, true, 1.0f, 0.1f, {0, 200, 1000, 800}}, // top-aligned, bands below
        {{0, 0, 1000, 800}, true, 0.5f, 0.1f, {250, 480, 500, 320}},
        {{0, 0, 1000, 800}, false, 0.5f, 0.1f, {250, 200, 500, 400}},
        {{0, 0, 1000, 800}, true, 1.0f, 0.5f, {0, 800, 1000, 0}}, // no picture, never a flipped one
        {{0, 0, 1000, 800}, true, 0.5f, 0.75f, {250, 800, 500, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reserve << " " << c.mult << " " << c.bar);
        const QRectF frame = ZNVideoLayerHostingView::playerFrame(c.bounds, c.reserve, c.mult, c.bar);
        EXPECT_NEAR(frame.x(), c.expected.x(), 1e-3);
        EXPECT_NEAR(frame.y(), c.expected.y(), 1e-3);
        EXPECT_NEAR(frame.width(), c.expected.width(), 1e-3);
        EXPECT_NEAR(frame.height(), c.expected.height(), 1e-3);
    }
}

TEST(VideoLayerHostingView, ShowsThePlayerOnlyWithAPlayerAndTheCameraOnlyWithACamera)
{
    TestDefaults d;
    ZNVideoLayerHostingView view(&d.defaults);
    view.resize(800, 600);
    view.prepare();
    FakeCameraFeed feed;
    view.setZnDocument(nullptr, &feed);
    auto layer = ZNPlayerLayer::create();
    view.updateLayerWithPlayerLayer(layer);
    EXPECT_EQ(layer->superlayer(), nullptr);

    FakePlayer player;
    layer->setPlayer(&player);
    view.updateLayer();
    EXPECT_EQ(layer->superlayer(), view.rootLayer().get());
    EXPECT_EQ(layer->frame(), QRectF(0, 0, 800, 600));

    feed.using_ = true;
    view.updateLayer(); // live feed without a camera: the picture stays
    EXPECT_EQ(layer->superlayer(), view.rootLayer().get());
    EXPECT_EQ(feed.currentPreviewLayerHolderView, &view);
    feed.camera = true;
    view.updateLayer();
    EXPECT_EQ(layer->superlayer(), nullptr);
    ASSERT_NE(view.previewLayer(), nullptr);
    EXPECT_EQ(view.previewLayer()->superlayer(), view.rootLayer().get());
}

// A movie on a slow disk or share may bring its first frame after longer than a seek usually
// takes: the window draws it when it comes, without a click to wake it.
TEST(VideoLayerHostingView, AFirstFrameThatTakesSecondsIsDrawnWhenItComes)
{
    TestDefaults d;
    ZNVideoLayerHostingView view(&d.defaults);
    view.resize(320, 180);
    view.prepare();
    auto layer = ZNPlayerLayer::create();
    view.updateLayerWithPlayerLayer(layer);
    FakePlayer player;
    player.decoded = false;
    layer->setPlayer(&player);
    view.updateLayer();
    view.show();
    ASSERT_TRUE(runUntil([&] { return layer->waitingForFrame(); }));
    runUntil([] { return false; }, 5000);
    player.decoded = true;
    EXPECT_TRUE(runUntil([&] { return !layer->waitingForFrame(); }, 5000)) << "the frame came and was never drawn";
}

// The view's black root, 200 × 200, with the picture layer over all of it.
std::pair<LayerPtr, ZNPlayerLayerPtr> pictureTree()
{
    auto root = Layer::create();
    root->setAnchorPoint({0, 0});
    root->setFrame({0, 0, 200, 200});
    root->setBackgroundColor(Qt::black);
    auto layer = ZNPlayerLayer::create();
    layer->setFrame(root->bounds());
    root->addSublayer(layer);
    return {root, layer};
}

// The picture layer paints its own black bars (the view's black is not drawn under it), and
// black alone while there is no frame.
TEST(VideoLayerHostingView, ThePictureLayerPaintsItsBarsAndBlackWithoutAFrame)
{
    const auto [root, layer] = pictureTree();
    LayerCompositor compositor;
    const QImage blank = compositor.renderImage(*root, {200, 200}, 0, Qt::red);
    EXPECT_EQ(blank.pixelColor(100, 100), QColor(Qt::black));

    FakePlayer player({320, 160}); // 2:1 in a square: bars above and below
    layer->setPlayer(&player);
    const QImage out = compositor.renderImage(*root, {200, 200}, 0, Qt::red);
    EXPECT_EQ(out.pixelColor(100, 10), QColor(Qt::black));
    EXPECT_EQ(out.pixelColor(100, 190), QColor(Qt::black));
    EXPECT_EQ(out.pixelColor(10, 100), QColor(30, 90, 160));
    for (int y : {49, 50, 150})
        EXPECT_NE(out.pixelColor(5, y), QColor(Qt::red)) << "nothing shows through at the picture's edge, y " << y;
}

// Under what the overlays will paint over opaquely, the picture and its bars are left out, for
// the next drawing only: a band that moves uncovers the picture on the next frame. Covers too
// thin to pay for cutting the picture are drawn under.
TEST(VideoLayerHostingView, ThePictureIsLeftOutUnderWideCoversForOneDrawing)
{
    const auto [root, layer] = pictureTree();
    FakePlayer player({320, 160});
    layer->setPlayer(&player);
    LayerCompositor compositor;
    const QImage whole = compositor.renderImage(*root, {200, 200}, 0, Qt::red);

    const QRect band(0, 120, 200, 90); // over the picture's bottom and the bar below it
    const QRect thin(20, 0, 10, 200);
    layer->setCoveredRects({band, thin});
    const QImage covered = compositor.renderImage(*root, {200, 200}, 0, Qt::red);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            if (band.contains(x, y))
                ASSERT_EQ(covered.pixelColor(x, y), QColor(Qt::red)) << x << "," << y;
            else
                ASSERT_EQ(covered.pixel(x, y), whole.pixel(x, y)) << x << "," << y;
        }
    EXPECT_EQ(compositor.renderImage(*root, {200, 200}, 0, Qt::red), whole);
}

// A frame shown at its own size is copied around the covers part by part: each part must be
// the picture drawn whole there, wherever the layer lies (on whole pixels or between them).
TEST(VideoLayerHostingView, AFrameAtItsOwnSizeIsLeftOutUnderCoversAsWhenDrawnWhole)
{
    struct Case {
        const char* what;
        QRectF frame; // y up
        std::vector<QRect> covers;
    };
    const Case cases[] = {
        {"a disc's middle and a band", {0, 0, 640, 360}, {{220, 100, 200, 160}, {0, 300, 640, 60}}},
        {"moved by whole pixels, cover over the edge", {10, 7, 640, 360}, {{0, 50, 120, 90}}},
        {"between pixels", {10.5, 7.25, 640, 360}, {{200, 100, 100, 100}}},
        {"touching covers", {0, 0, 640, 360}, {{0, 0, 320, 180}, {320, 180, 320, 180}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = Layer::create();
        root->setAnchorPoint({0, 0});
        root->setFrame({0, 0, 660, 380});
        root->setBackgroundColor(Qt::black);
        auto layer = ZNPlayerLayer::create();
        layer->setFrame(c.frame);
        root->addSublayer(layer);
        FakePlayer player({640, 360});
        player.frame = 1234;
        layer->setPlayer(&player);
        LayerCompositor compositor;
        layer->setHidden(true);
        const QImage beneath = compositor.renderImage(*root, {660, 380}, 0, Qt::red);
        layer->setHidden(false);
        const QImage whole = compositor.renderImage(*root, {660, 380}, 0, Qt::red);
        layer->setCoveredRects(c.covers);
        const QImage covered = compositor.renderImage(*root, {660, 380}, 0, Qt::red);
        int differing = 0;
        for (int y = 0; y < 380; ++y)
            for (int x = 0; x < 660; ++x) {
                const bool under =
                    std::any_of(c.covers.begin(), c.covers.end(), [&](const QRect& r) { return r.contains(x, y); });
                differing += covered.pixel(x, y) != (under ? beneath : whole).pixel(x, y);
            }
        EXPECT_EQ(differing, 0);
    }
}

TEST(VideoLayerHostingView, BandSpaceRelayoutsOnResizeAndOnItsSwitch)
{
    TestDefaults d;
    ZNVideoLayerHostingView view(&d.defaults);
    view.resize(1000, 1000);
    view.prepare();
    view.setZnDocument(nullptr);
    view.show();
    FakePlayer player;
    auto layer = ZNPlayerLayer::create();
    layer->setPlayer(&player);
    view.updateLayerWithPlayerLayer(layer);
    d.defaults.setBool(QStringLiteral("reserve_space_for_bands"), true);
    // Without a project the bar size is 0: the picture keeps the whole height.
    EXPECT_EQ(layer->frame(), QRectF(0, 0, 1000, 1000));
    d.defaults.setDouble(QStringLiteral("zn_video_size_mult"), 0.5);
    EXPECT_EQ(layer->frame(), QRectF(0, 0, 1000, 1000)) << "a new scale waits for the next layout";
    view.resize(1000, 800);
    EXPECT_EQ(layer->frame(), QRectF(250, 400, 500, 400));
}

} // namespace
} // namespace zn::test
