#include "Platform/Media/VideoFrameReader.h"

#include "Support/MediaTestUtil.h"
#include "Support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zn {
namespace {

using test::MediaFolder;

constexpr int kFrames = 100;
constexpr double kRate = 25.0;

// Frame n is grey with luma 16 + 2n: distinct after conversion to RGB (about 2.3 levels apart),
// losslessly coded with B-frames and a key frame every 12 frames, so that reordering and
// seeking both matter.
QString makeCountingMovie(const MediaFolder& folder)
{
    const QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("color=black:size=64x48:rate=25:duration=4,format=yuv420p,"
                                          "geq=lum='16+2*N':cb=128:cr=128"),
                           QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-qp"), QStringLiteral("0"),
                           QStringLiteral("-g"), QStringLiteral("12"), QStringLiteral("-bf"), QStringLiteral("2"),
                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    return folder.ffmpeg(QStringLiteral("counting.mp4"), args);
}

// The frame number a picture of the counting movie shows.
int frameNumberOf(const QImage& image)
{
    const int grey = qGreen(image.pixel(image.width() / 2, image.height() / 2));
    return int(std::lround(grey * 219.0 / 255.0 / 2.0));
}

class VideoFrameReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::hasTool(QStringLiteral("ffmpeg")))
            GTEST_SKIP() << "ffmpeg is not installed";
        m_movie = makeCountingMovie(m_folder);
        ASSERT_FALSE(m_movie.isEmpty());
    }
    MediaFolder m_folder;
    QString m_movie;
};

TEST_F(VideoFrameReaderTest, AnswersTheFrameCoveringEachTimeAfterStepsAndJumps)
{
    auto reader = VideoFrameReader::open(m_movie);
    ASSERT_TRUE(reader) << reader.error().message.toStdString();
    EXPECT_EQ((*reader)->size(), QSize(64, 48));
    EXPECT_DOUBLE_EQ((*reader)->frameRate(), kRate);

    struct Step {
        double seconds;
        int frame;
        const char* why;
    };
    const Step steps[] = {
        {0.0, 0, "the first frame"},
        {1.0 / kRate, 1, "a frame's exact start"},
        {2.5 / kRate, 2, "the middle of a frame"},
        {3.0 / kRate, 3, "the next step"},
        {0.999, 24, "just before a frame starts"},
        {1.0, 25, "past a key frame by decoding on"},
        {0.2, 5, "a jump back"},
        {3.0, 75, "a jump ahead"},
        {3.99, kFrames - 1, "the last frame"},
        {10.0, kFrames - 1, "after the end, the last frame stays"},
        {-1.0, 0, "before the start, the first frame"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.why);
        auto image = (*reader)->frameAt(step.seconds);
        ASSERT_TRUE(image) << image.error().message.toStdString();
        EXPECT_EQ(image->format(), QImage::Format_RGB32);
        EXPECT_EQ(frameNumberOf(*image), step.frame);
        EXPECT_NEAR((*reader)->currentFrameStart(), step.frame / kRate, 1e-6);
    }
}

TEST_F(VideoFrameReaderTest, SeeksOnlyOnAJump)
{
    auto reader = VideoFrameReader::open(m_movie);
    ASSERT_TRUE(reader) << reader.error().message.toStdString();
    // The first picture needs a seek; every export step after it decodes on.
    for (int n = 0; n < 40; ++n) {
        auto image = (*reader)->frameAt(n / kRate);
        ASSERT_TRUE(image) << image.error().message.toStdString();
        ASSERT_EQ(frameNumberOf(*image), n);
    }
    EXPECT_EQ((*reader)->seekCount(), 1);
    // The same time again reads nothing new.
    ASSERT_TRUE((*reader)->frameAt(39 / kRate));
    EXPECT_EQ((*reader)->seekCount(), 1);

    auto back = (*reader)->frameAt(10 / kRate);
    ASSERT_TRUE(back);
    EXPECT_EQ(frameNumberOf(*back), 10);
    EXPECT_EQ((*reader)->seekCount(), 2);
}

TEST(VideoFrameReader, RefusesFilesWithoutPictures)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString sound = folder.sine(QStringLiteral("sound.wav"), 0.5);
    const QString text = folder.write(QStringLiteral("notes.mp4"), QByteArrayLiteral("not a movie at all"));
    const struct {
        QString path;
        const char* why;
    } cases[] = {
        {sound, "sound only"},
        {text, "not a media file"},
        {folder.path(QStringLiteral("missing.mov")), "no file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto reader = VideoFrameReader::open(c.path);
        ASSERT_FALSE(reader);
        EXPECT_FALSE(reader.error().message.isEmpty());
    }
}

} // namespace
} // namespace zn
