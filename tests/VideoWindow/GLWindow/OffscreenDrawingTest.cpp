// The offscreen view and the video frame renderer drawing into it (Mesa llvmpipe under xvfb-run).

#include "GLWindowTestSupport.h"

#include "../../VideoOverlays/OverlayTestSupport.h"
#include "../OpenGL/GLTestHarness.h"
#include "Platform/NotificationCenter.h"
#include "Support/TestUtil.h"
#include "VideoWindow/GLWindow/OTAVVideoRenderer.h"
#include "VideoWindow/GLWindow/ZNOpenGLPictureScene.h"
#include "VideoWindow/GLWindow/ZNOpenGLSceneWithCues.h"
#include "VideoWindow/OpenGL/OTGLFunctions.h"
#include "VideoWindow/ZNVideoWindowManager.h"
#include "Support/CaseNames.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zn {
namespace {

using test::kBottomColour;
using test::kTopColour;
using test::renderAndRead;
using test::TwoToneSource;

// Links the parts in the order a frame travels: the renderer takes it from m_source, the scene
// draws through the renderer, and the view draws the scene. The renderer is given a plain pointer
// to m_source, which is declared first and so outlives it.
class OffscreenDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZNError error;
        // A skip returns from SetUp here. GoogleTest then leaves out the test body but still calls
        // TearDown.
        if (!m_view.prepareOpenGLContext(&error))
            GTEST_SKIP() << "no OpenGL 3.2 core context: " << error.message.toStdString();
        m_scene = std::make_shared<ZNOpenGLPictureScene>();
        m_renderer = std::make_shared<OTAVVideoRenderer>();
        m_renderer->setPlayer(&m_source);
        m_scene->setVideoRenderer(m_renderer);
        m_view.setSceneRenderer(m_scene);
        // GL objects belong to the context that is current when they are made, so preparing has to
        // go through perform().
        m_view.perform([&] { m_scene->prepare(); });
    }
    void TearDown() override
    {
        m_view.perform([&] {
            // Null after a skipped SetUp, or when a test has already unloaded and dropped the
            // scene.
            if (m_scene)
                m_scene->unloadResources();
        });
    }

    TwoToneSource m_source;
    ZNOpenGLOffscreenView m_view;
    std::shared_ptr<ZNOpenGLPictureScene> m_scene;
    std::shared_ptr<OTAVVideoRenderer> m_renderer;
};

// A resize replaces the renderbuffer while the framebuffer object stays the same. viewportSize()
// keeps the fraction of 1920.4 although the storage is 1921 wide.
TEST_F(OffscreenDrawing, RoundsTheRenderbufferUpToWholePixelsAndKeepsTheFramebuffer)
{
    const GLuint framebuffer = m_view.framebuffer();
    struct Case {
        QSizeF size;
        QSize storage;
        const char* why;
    };
    const Case cases[] = {
        {{1920.4, 1080.0}, {1921, 1080}, "a fraction gets the whole pixel"},
        {{1280, 720}, {1280, 720}, "a second resize replaces the first buffer"},
    };
    GLuint previous = m_view.renderbuffer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        m_view.updateSize(c.size);
        EXPECT_EQ(m_view.renderbufferStorageSize(), c.storage);
        EXPECT_EQ(m_view.viewportSize(), c.size);
        EXPECT_EQ(m_view.framebuffer(), framebuffer);
        if (previous) {
            GLboolean isBuffer = GL_TRUE;
            // Asked inside perform() because the name belongs to the view's context. The new
            // buffer must also have received a different name, since a reused one would count as a
            // renderbuffer again.
            m_view.perform([&] { isBuffer = currentGLFunctions()->glIsRenderbuffer(previous); });
            EXPECT_FALSE(isBuffer) << "the old renderbuffer was not deleted";
        }
        previous = m_view.renderbuffer();
    }
}

TEST(OffscreenView, WithoutASceneIs640By480)
{
    ZNOpenGLOffscreenView view;
    EXPECT_EQ(view.viewportSize(), QSizeF(640, 480));
}

TEST_F(OffscreenDrawing, RefusesToReadAnEmptyOrOversizedFramebufferAndLeavesTheMemoryAlone)
{
    const QSizeF sizes[] = {{8193, 100}, {100, 8193}, {0, 100}};
    for (const QSizeF& size : sizes) {
        SCOPED_TRACE(size.width());
        m_view.updateSize(size);
        // The filler shows a write anywhere in the memory, and ok starts true, so a read that did
        // not run cannot pass for a refusal.
        QByteArray memory(64, char(0x5a));
        bool ok = true;
        ZNError error;
        m_view.perform([&] { ok = m_view.readPixels(memory.data(), memory.size(), &error); });
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.message.isEmpty());
        EXPECT_EQ(memory, QByteArray(64, char(0x5a)));
    }
    // Too little memory for a valid size is refused as well, not overrun.
    m_view.updateSize({64, 64});
    // One row short: 64 x 63 x 4 is 16128 bytes, while the picture needs 64 x 64 x 4 = 16384.
    QByteArray small(64 * 63 * 4, char(0x5a));
    ZNError error;
    bool ok = true;
    m_view.perform([&] { ok = m_view.readPixels(small.data(), small.size(), &error); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(small, QByteArray(64 * 63 * 4, char(0x5a)));
}

// Where the picture lands, in pixels of a top-row-first image of the viewport.
struct FitCase {
    bool reserve;
    float bottomSpace;
    float scale;
    // QRect includes its last pixel: right() is left + width - 1, so 192 and 1536 give 1727.
    QRect picture;
    const char* why;
};

// GoogleTest finds this through argument-dependent lookup and prints the reason instead of the raw
// bytes of the struct.
void PrintTo(const FitCase& c, std::ostream* os)
{
    *os << c.why;
}

class VideoFit : public OffscreenDrawing, public ::testing::WithParamInterface<FitCase> { };

TEST_P(VideoFit, PutsThePictureWhereTheSettingsSay)
{
    const FitCase& c = GetParam();
    m_view.updateSize({1920, 1080});
    m_renderer->setReserveBottomSpace(c.reserve);
    m_renderer->setBottomSpace(c.bottomSpace);
    m_renderer->setVideoScaleMult(c.scale);
    const QImage image = renderAndRead(m_view);
    ASSERT_FALSE(image.isNull());
    const QRect p = c.picture;
    // The probes sit three pixels inside each corner and three outside each side, off the edge
    // itself. In the first layout the right one is at 1727 + 3 = 1730 and the lower one at 863 + 3
    // = 866.
    const int in = 3, out = 3;
    struct Probe {
        QPoint at;
        QColor colour;
    };
    const QColor none(0, 0, 0, 0);
    const Probe probes[] = {
        {p.topLeft() + QPoint(in, in), kTopColour},        {p.topRight() + QPoint(-in, in), kTopColour},
        {p.bottomLeft() + QPoint(in, -in), kBottomColour}, {p.bottomRight() + QPoint(-in, -in), kBottomColour},
        {QPoint(p.left() - out, p.center().y()), none},    {QPoint(p.right() + out, p.center().y()), none},
        {QPoint(p.center().x(), p.top() - out), none},     {QPoint(p.center().x(), p.bottom() + out), none},
    };
    for (const Probe& probe : probes) {
        // A side that touches the viewport's edge has no outside. The layout that fills the
        // viewport loses all four outer probes and is judged by its corners.
        if (!image.rect().contains(probe.at))
            continue;
        SCOPED_TRACE(::testing::Message() << probe.at.x() << "," << probe.at.y());
        EXPECT_EQ(image.pixelColor(probe.at), probe.colour);
    }
}

// In the first case the band takes 0.2 x 1080 = 216 rows and leaves 864; the picture is then 864 x
// 16 / 9 = 1536 wide, with (1920 - 1536) / 2 = 192 on the left. In the second, 960 x 540 leaves
// margins of 480 and 270.
INSTANTIATE_TEST_SUITE_P(Layouts, VideoFit,
                         ::testing::Values(
                             // 1920 x 864 free above the band space, centred at (960, 648) from the bottom: the
                             // 16:9 picture fits as 1536 x 864 in the top rows.
                             FitCase{true, 0.2f, 1.0f, QRect(192, 0, 1536, 864), "band space reserved"},
                             FitCase{false, 0.2f, 0.5f, QRect(480, 270, 960, 540),
                                     "half size, centred, bottom space unused"},
                             FitCase{false, 0.0f, 1.0f, QRect(0, 0, 1920, 1080), "fills the viewport"}),
                         test::PrintedCaseName());

TEST_F(OffscreenDrawing, FlippedIsTheUnflippedPictureMirrored)
{
    m_view.updateSize({1920, 1080});
    // The reserved space puts the picture off centre, so the flip has to move its place as well as
    // its content: rows 0 to 863 become 216 to 1079.
    m_renderer->setReserveBottomSpace(true);
    m_renderer->setBottomSpace(0.2f);
    const QImage upright = renderAndRead(m_view);
    m_scene->setFlipped(true);
    // A new frame in the same colours, so it is uploaded afresh and the flip remains the sole
    // difference.
    m_source.nextFrame();
    const QImage flipped = renderAndRead(m_view);
    ASSERT_FALSE(upright.isNull());
    EXPECT_TRUE(test::imagesMatch(flipped, upright.mirrored(false, true), 0, QStringLiteral("flipped-video")));
}

// Flipped (the movie export), a picture of the viewport's size is copied into the framebuffer
// instead of shaded through the quad: the same pixels, the right way up.
TEST_F(OffscreenDrawing, AFlippedPictureFillingTheViewportIsCopiedAsTheQuadDrawsIt)
{
    m_view.updateSize({1920, 1080});
    const QImage upright = renderAndRead(m_view);
    m_scene->setFlipped(true);
    m_source.nextFrame();
    const QImage copied = renderAndRead(m_view);
    ASSERT_FALSE(upright.isNull());
    EXPECT_TRUE(test::imagesMatch(copied, upright.mirrored(false, true), 0, QStringLiteral("copied-video")));
    // Brightened, the picture goes through the quad again and shows it.
    m_renderer->setBrightness(0.25f);
    m_source.nextFrame();
    const QImage shaded = renderAndRead(m_view);
    // In the mirrored picture this pixel is in the blue half, with red at 0 and blue already at
    // 255. Red can rise here only if the brightness adds to the colour; multiplying would leave it
    // at 0.
    EXPECT_GT(qRed(shaded.pixel(10, 10)), qRed(copied.pixel(10, 10)));
}

TEST_F(OffscreenDrawing, TransparentWindowModeLeavesEveryPixelTransparentBlack)
{
    m_view.updateSize({320, 180});
    m_scene->setTransparentWindowMode(true);
    const QImage image = renderAndRead(m_view);
    ASSERT_FALSE(image.isNull());
    // The fatal check stops at the first wrong pixel instead of reporting up to 57600 of them.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y), 0u) << x << "," << y;
}

TEST_F(OffscreenDrawing, TheSceneWithEveryCueHiddenAndTransparentLeavesEveryPixelTransparentBlack)
{
    test::TestDefaults defaults;
    auto settings = std::make_shared<ZNVideoOverlayAppearance>(defaults.defaults);
    // Guards the premise: if these cues were shown by default, the transparent picture below would
    // be the wrong thing to expect.
    ASSERT_FALSE(settings->rythmobandShown || settings->timecodeShown || settings->watermarkShown);
    auto cues = std::make_shared<ZNOpenGLSceneWithCues>();
    cues->setVideoRenderer(m_renderer);
    cues->setSettings(settings);
    cues->setTransparentWindowMode(true);
    m_view.setSceneRenderer(cues);
    m_view.perform([&] { cues->prepare(); });
    m_view.updateSize({320, 180});
    const QImage image = renderAndRead(m_view);
    m_view.perform([&] { cues->unloadResources(); });
    ASSERT_FALSE(image.isNull());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y), 0u) << x << "," << y;
}

// The second render meets the same frame and must draw it without uploading, so the count stays at
// 1 until the new frame makes it 2.
TEST_F(OffscreenDrawing, UploadsAFrameOnlyWhenItIsNew)
{
    m_view.updateSize({320, 180});
    renderAndRead(m_view);
    renderAndRead(m_view);
    EXPECT_EQ(m_renderer->uploadCount(), 1);
    m_source.nextFrame(Qt::green, Qt::yellow);
    const QImage image = renderAndRead(m_view);
    EXPECT_EQ(m_renderer->uploadCount(), 2);
    // Scaled to 320 x 180, the picture has its upper colour in rows 0 to 89 and the lower one from
    // 90 on; rows 10 and 170 are far from the seam.
    EXPECT_EQ(image.pixelColor(160, 10), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(160, 170), QColor(Qt::yellow));
}

TEST_F(OffscreenDrawing, EachUploadPathShowsEveryNewFrame)
{
    using Path = OTAVVideoRenderer::UploadPath;
    for (const Path path : {Path::UnpackBuffer, Path::Direct}) {
        SCOPED_TRACE(path == Path::Direct ? "direct" : "unpack buffer");
        // The path is changed between unloading and preparing, so that prepare() starts with the
        // path already chosen.
        m_view.perform([&] { m_scene->unloadResources(); });
        m_renderer->setUploadPath(path);
        m_view.perform([&] { m_scene->prepare(); });
        EXPECT_EQ(m_renderer->uploadsThroughUnpackBuffer(), path == Path::UnpackBuffer);
        m_view.updateSize({320, 180});
        // The second pair differs from the first in both halves, so a path that went on showing
        // the earlier frame would fail.
        for (const auto& [top, bottom] : {std::pair{Qt::green, Qt::yellow}, std::pair{Qt::blue, Qt::red}}) {
            m_source.nextFrame(top, bottom);
            const QImage image = renderAndRead(m_view);
            EXPECT_EQ(image.pixelColor(160, 10), QColor(top));
            EXPECT_EQ(image.pixelColor(160, 170), QColor(bottom));
        }
    }
}

TEST_F(OffscreenDrawing, DrawsAgainAfterUnloadingAndPreparingInANewContext)
{
    m_view.updateSize({320, 180});
    ASSERT_EQ(renderAndRead(m_view).pixelColor(160, 170), kBottomColour);
    // Unloaded in the old context, which owns the GL objects. The scene and its renderer live on
    // and move to the second view.
    m_view.perform([&] { m_scene->unloadResources(); });

    ZNOpenGLOffscreenView second;
    ZNError error;
    ASSERT_TRUE(second.prepareOpenGLContext(&error));
    second.setSceneRenderer(m_scene);
    second.perform([&] { m_scene->prepare(); });
    second.updateSize({320, 180});
    EXPECT_EQ(renderAndRead(second).pixelColor(160, 170), kBottomColour);
    second.perform([&] { m_scene->unloadResources(); });
    // Keeps TearDown from unloading the scene once more in the first view's context.
    m_scene.reset();
}

// The steps build on each other: the second repeats the value set by the first, while the same
// scale and the same reserve flag rely on initial values of 1.0 and false. Not-a-number is unequal
// to every value, itself included, so setting it counts as a change.
TEST(OTAVVideoRenderer, MarksTheSizesDirtyOnlyForARealChange)
{
    OTAVVideoRenderer renderer;
    struct Step {
        std::function<void()> change;
        bool dirty;
        const char* why;
    };
    const Step steps[] = {
        {[&] { renderer.setBottomSpace(0.2f); }, true, "a new bottom space"},
        {[&] { renderer.setBottomSpace(0.2f); }, false, "the same bottom space again"},
        {[&] { renderer.setVideoScaleMult(1.0f); }, false, "the same scale"},
        {[&] { renderer.setVideoScaleMult(std::nanf("")); }, true, "a scale that is not a number"},
        {[&] { renderer.setReserveBottomSpace(false); }, false, "the same reserve flag"},
        {[&] {
             renderer.setViewportSize({1920, 1080});
         },
         true, "a new viewport"},
        {[&] {
             renderer.setViewportSize({1920, 1080});
         },
         false, "the same viewport"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.why);
        renderer.setNeedsToUpdateSizes(false);
        step.change();
        EXPECT_EQ(renderer.needsToUpdateSizes(), step.dirty);
    }
}

TEST_F(OffscreenDrawing, AsksForRedrawsUntilAPausedPlayersFirstFrameArrivesOnlyWhileThereIsVideo)
{
    // The renderer's first-frame retry belongs to the main thread's windows; here the scene
    // renders on the main thread through a context of the test's own.
    QString why;
    auto context = test::GLTestContext::create({64, 64}, &why);
    if (!context)
        GTEST_SKIP() << why.toStdString();
    struct Case {
        bool video;
        bool expectRedraws;
        const char* why;
    };
    const Case cases[] = {
        {true, true, "a movie whose frame is not decoded yet"},
        {false, false, "sound only: nothing will come"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TwoToneSource source({64, 64}, c.video);
        // The source still reports its video track, if it has one, but returns null images, like a
        // player that has decoded nothing yet.
        source.setWithholdFrames(true);
        OTAVVideoRenderer renderer;
        renderer.setPlayer(&source);
        renderer.prepare();
        renderer.setViewportSize({64, 64});
        int redraws = 0;
        ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(ZNVideoWindowManagerForceToRedrawNotification), &renderer,
            [&](const Notification&) { ++redraws; }));
        // Requests posted while setting up are delivered and forgotten here, so the count covers
        // what happens from render() on.
        test::drainEvents();
        redraws = 0;
        renderer.render();
        // Waiting ends at the first redraw, so the long limit is only a ceiling. That none comes
        // can be seen only by waiting, so the sound-only case runs through its shorter limit.
        test::runUntil([&] { return redraws > 0; }, c.expectRedraws ? 30000 : 500);
        EXPECT_EQ(redraws > 0, c.expectRedraws);
        source.setWithholdFrames(false);
        renderer.render();
        EXPECT_TRUE(renderer.firstFrameShown() || !c.video);
        // Unloaded while the test's context still exists, before the renderer ends with the loop
        // body.
        renderer.unloadResources();
    }
}

} // namespace
} // namespace zn
