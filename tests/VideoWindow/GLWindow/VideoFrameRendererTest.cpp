// The movie frame renderer: one exported frame at a time, rendered offscreen and read back.

#include "GLWindowTestSupport.h"

#include "../../VideoOverlays/OverlayTestSupport.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Support/MediaTestUtil.h"
#include "VideoWindow/GLWindow/ZNOpenGLVideoFrameRenderer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zn {
namespace {

using test::MediaFolder;

// Renders single movie frames into a caller's buffer and judges them by the pixels, or by what a
// spy scene was handed. The fixture gives the renderer a function that makes the scene; the
// renderer owns the result and m_scene only points at it. A test sets the movie or the document
// first, prepares an output size, and only then asks for frames. The movie tests read colours
// back, while the overlay tests set no movie and read the times and settings the scene holds.
class VideoFrameRendererTest : public ::testing::Test {
protected:
    VideoFrameRendererTest()
        : m_renderer(
              [this] {
                  auto scene = std::make_unique<test::SpyScene>();
                  m_scene = scene.get();
                  return scene;
              },
              &m_defaults.defaults)
    {
    }

    // A 64 x 48 output of the movie, in the project's settings; false when the machine has no
    // offscreen OpenGL (the test skips) or the movie could not be made (the test fails).
    bool prepareOn(const QString& movie, ZNError* error)
    {
        // EXPECT instead of ASSERT, because ASSERT returns without a value and can't be used in a
        // function returning bool.
        EXPECT_FALSE(movie.isEmpty());
        m_renderer.setSourceMoviePath(movie);
        m_renderer.setZnDocument(&m_project.document);
        return m_renderer.prepareWithOutputSize({64, 48}, error);
    }

    test::TestDefaults m_defaults;
    test::ProjectDocument m_project{m_defaults.defaults};
    test::FakeOverlayTransport m_transport;
    test::SpyScene* m_scene = nullptr;
    // Declared last, so it is destroyed first, while the defaults, the document and the transport
    // it was pointed at still exist. The scene maker also writes to m_scene, which is initialised
    // by then.
    ZNOpenGLVideoFrameRenderer m_renderer;
};

TEST_F(VideoFrameRendererTest, DrawsThePictureCoveringEachTimeAfterStepsAndAJumpBack)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString movie = folder.countingMovie();
    ZNError error;
    if (!prepareOn(movie, &error))
        GTEST_SKIP() << error.message.toStdString();
    ASSERT_TRUE(m_renderer.isReady());

    // Four bytes a pixel make rows of 256 bytes without padding, so sizeInBytes() is 64 * 48 * 4 =
    // 12288.
    QImage frame(64, 48, QImage::Format_ARGB32);
    // Steps as an export makes them, then a jump back: each frame shows the picture of its own
    // time, although nobody waited for a seek.
    const int frames[] = {0, 1, 2, 3, 4, 30, 31, 7, 8};
    for (int n : frames) {
        SCOPED_TRACE(n);
        // Wipes the picture of the previous round, so that a render which writes nothing can't
        // pass with old pixels.
        frame.fill(Qt::magenta);
        // Half a frame past the start keeps rounding away from the neighbours: for n = 30 the time
        // is 1.22 s, inside the frame from 1.20 to 1.24 s.
        ASSERT_TRUE(m_renderer.renderFrameAt((n + 0.5) / 25.0, frame.bits(), frame.sizeInBytes(), &error))
            << error.message.toStdString();
        EXPECT_EQ(test::countingMovieFrameNumber(frame.pixel(32, 24)), n);
    }
    // The same with the next frame announced, as the export does, and the announcement missed
    // after 4 and 31: a picture decoded ahead is shown only at the time it was decoded for.
    for (int n : frames) {
        SCOPED_TRACE(n);
        frame.fill(Qt::magenta);
        ASSERT_TRUE(m_renderer.seekToTime((n + 0.5) / 25.0, &error)) << error.message.toStdString();
        // Announced between the seek and the render of n, so the render must still deliver n with
        // n + 1 pending. After 4 the announced time is 0.22 s but the next one sought is 1.22 s;
        // after 31 it is 1.30 s and then 0.30 s.
        m_renderer.expectSeekToTime((n + 1.5) / 25.0);
        ASSERT_TRUE(m_renderer.renderFrameAt((n + 0.5) / 25.0, frame.bits(), frame.sizeInBytes(), &error))
            << error.message.toStdString();
        EXPECT_EQ(test::countingMovieFrameNumber(frame.pixel(32, 24)), n);
    }
}

TEST_F(VideoFrameRendererTest, DeliversTheTopRowFirst)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    // Red above blue.
    const QString movie = folder.ffmpeg(
        QStringLiteral("two-tone.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=red:size=64x48:rate=25:duration=1,drawbox=x=0:y=24:w=64:h=24:color=blue:t=fill"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-qp"), QStringLiteral("0"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv444p")});
    ZNError error;
    if (!prepareOn(movie, &error))
        GTEST_SKIP() << error.message.toStdString();
    QImage frame(64, 48, QImage::Format_ARGB32);
    ASSERT_TRUE(m_renderer.renderFrameAt(0.0, frame.bits(), frame.sizeInBytes(), &error));
    // Rows 4 and 44 lie well inside the halves, which meet at row 24. OpenGL reads the bottom row
    // first, so without a flip the two colours would change places. The limit of 200 leaves room
    // for the conversion from YUV.
    EXPECT_GT(qRed(frame.pixel(32, 4)), 200);
    EXPECT_GT(qBlue(frame.pixel(32, 44)), 200);
}

TEST_F(VideoFrameRendererTest, RefusesOutputSizesOutsideOneTo8192Pixels)
{
    // Each size breaks the range in one dimension only, with 0 and 8193 just outside its two ends.
    const QSize sizes[] = {{0, 1080}, {1920, 0}, {8193, 100}, {100, 8193}, {-5, 10}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        ZNError error;
        EXPECT_FALSE(m_renderer.prepareWithOutputSize(size, &error));
        // Neither movie nor document is set, so the message must name the limit to show that the
        // size was the reason.
        EXPECT_TRUE(error.message.contains(QStringLiteral("8192"))) << error.message.toStdString();
        EXPECT_FALSE(m_renderer.isReady());
    }
    // A pattern to recognise: a renderer that was never prepared must refuse the frame and leave
    // the caller's buffer as it was.
    QByteArray pixels(16, char(0x5a));
    ZNError error;
    EXPECT_FALSE(m_renderer.renderFrameAt(0.0, pixels.data(), pixels.size(), &error));
    EXPECT_EQ(pixels, QByteArray(16, char(0x5a)));
}

TEST_F(VideoFrameRendererTest, RefusesAMovieThatCannotBeRead)
{
    MediaFolder folder;
    // The file exists and has a movie's extension, so it is the content that fails. Nothing is
    // skipped here, since preparing has to fail without offscreen OpenGL too.
    m_renderer.setSourceMoviePath(folder.write(QStringLiteral("broken.mov"), QByteArrayLiteral("no movie in here")));
    ZNError error;
    EXPECT_FALSE(m_renderer.prepareWithOutputSize({64, 48}, &error));
    EXPECT_FALSE(error.message.isEmpty());
}

TEST_F(VideoFrameRendererTest, CuesFollowTheTransportsStartOffsetLikeThePicture)
{
    // The project's master offset differs from the transport's: playback places the picture by
    // the transport's, and so must the cues.
    m_project.project->setMasterStartOffsetTime(10.0);
    m_transport.offset = 3600.0;
    m_renderer.setZnDocument(&m_project.document);
    m_renderer.setTransport(&m_transport);
    ZNError error;
    if (!m_renderer.prepareWithOutputSize({1920, 1080}, &error))
        GTEST_SKIP() << error.message.toStdString();
    ASSERT_NE(m_scene, nullptr);
    QByteArray pixels(1920 * 1080 * 4, 0);
    ASSERT_TRUE(m_renderer.renderFrameAt(12.5, pixels.data(), pixels.size(), &error)) << error.message.toStdString();
    // 12.5 + 3600 from the transport; the project's own offset would give 22.5.
    EXPECT_DOUBLE_EQ(m_scene->currentTime(), 3612.5);
    EXPECT_EQ(m_scene->timecode, m_project.project->timeCodeOption()->timeCodeStringFromTimeInterval(3612.5));
    EXPECT_FALSE(m_scene->rebuildingIndicator);
}

TEST_F(VideoFrameRendererTest, ShowsTheBandWindowAroundEachFrame)
{
    m_project.setting->setVideoScrollTextSpeed(200.0);
    m_project.setting->setVideoTriggerOffset(0.25);
    m_renderer.setZnDocument(&m_project.document);
    m_renderer.setTransport(&m_transport);
    ZNError error;
    if (!m_renderer.prepareWithOutputSize({1920, 1080}, &error))
        GTEST_SKIP() << error.message.toStdString();
    QByteArray pixels(1920 * 1080 * 4, 0);
    ASSERT_TRUE(m_renderer.renderFrameAt(20.0, pixels.data(), pixels.size(), &error));
    // 1920 pixels at 200 a second span 9.6 s, a quarter of them before the trigger.
    EXPECT_DOUBLE_EQ(m_scene->startTime, 20.0 - 2.4);
    // The other three quarters, 9.6 - 2.4 = 7.2 s, so the frame at 20 s shows the band from 17.6
    // to 27.2 s.
    EXPECT_DOUBLE_EQ(m_scene->endTime, 20.0 + 7.2);
}

TEST_F(VideoFrameRendererTest, ExportsWithoutBeepsOrStreamersWhateverTheProjectSays)
{
    m_project.setting->setVideoCountdownMode(1);
    m_project.setting->setVideoStreamerLineMode(1);
    m_renderer.setZnDocument(&m_project.document);
    ZNError error;
    if (!m_renderer.prepareWithOutputSize({320, 180}, &error))
        GTEST_SKIP() << error.message.toStdString();
    // Preparing alone hands the scene its settings; no frame is rendered in this test.
    ASSERT_TRUE(m_scene->settings);
    EXPECT_FALSE(m_scene->settings->countdownBeepEnabled);
    EXPECT_FALSE(m_scene->settings->streamerShown);
    EXPECT_TRUE(m_scene->settings->isLocked());
}

// Needs no fixture, as the filter works on plain data without a renderer or OpenGL.
TEST(SyncTimingDataForCharacters, KeepsOnlyTheSelectedCharactersLinesAndEverythingElse)
{
    ZNSyncTimingSnapshot data;
    auto line = [](const char* character, double start) {
        auto l = std::make_shared<ZNOverlayOptimisedLine>();
        l->characterUUID = QString::fromLatin1(character);
        l->startTime = start;
        return ZNSyncTimingSnapshot::LinePtr(std::move(l));
    };
    data.blocks[0] = {line("anna", 1), line("bert", 2), line("anna", 3)};
    // A block without any line of the chosen character: it must stay in the result under its key,
    // only emptied.
    data.blocks[10] = {line("bert", 12)};
    data.selectedWaveformData.startOffset = 4.0;

    const auto filtered = syncTimingDataForCharacters(data, {QStringLiteral("anna")});
    ASSERT_EQ(filtered->blocks.size(), 2u);
    ASSERT_EQ(filtered->blocks.at(0).size(), 2u);
    // The third line of the input moves up to index 1, so the order within a block is kept.
    EXPECT_EQ(filtered->blocks.at(0)[1]->startTime, 3.0);
    EXPECT_TRUE(filtered->blocks.at(10).empty());
    EXPECT_EQ(filtered->selectedWaveformData.startOffset, 4.0);
}

} // namespace
} // namespace zn
