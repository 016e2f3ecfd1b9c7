/*
 * Checks a reader that turns a time in seconds into the picture showing at that moment. A
 * generated movie carries its frame number in its pixels, so each answer can be decoded and
 * compared with the number expected. Readers are opened through a factory that returns either a
 * reader or an error, and one reader is then asked for a sequence of times, because its position
 * after one request decides whether the next decodes on or seeks. The same answers are checked in
 * a caller's buffer with padded rows, and files that hold no pictures have to be refused on
 * opening.
 */
#include "Platform/Media/VideoFrameReader.h"

#include "Support/MediaTestUtil.h"
#include "Support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zn {
namespace {

using test::MediaFolder;

// At 25 frames a second, 100 frames last 4 seconds, so the last frame, number 99, starts at 3.96.
constexpr int kFrames = 100;
constexpr double kRate = 25.0;

// The number is decoded from the pixel in the middle of the picture, so image must not be null.
int frameNumberOf(const QImage& image)
{
    return test::countingMovieFrameNumber(image.pixel(image.width() / 2, image.height() / 2));
}

class VideoFrameReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests can rely on m_movie
        // being there.
        if (!test::hasTool(QStringLiteral("ffmpeg")))
            GTEST_SKIP() << "ffmpeg is not installed";
        m_movie = m_folder.countingMovie();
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
    // The order matters, since one reader goes through all the steps and each starts where the
    // last one ended. The expected frame is the time multiplied by the rate and rounded down: 2.5
    // / 25 is 0.1 s, inside frame 2 (0.08 to 0.12), and 0.999 * 25 is 24.975, still frame 24.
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
        // The start belongs to the frame, not to the time asked for: 3.99 and 10.0 both give 99 /
        // 25 = 3.96, and -1.0 gives 0.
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

    // Frame 10 starts at 0.4 s, behind the current 1.56 s, and decoding forward cannot reach it,
    // hence the second seek.
    auto back = (*reader)->frameAt(10 / kRate);
    ASSERT_TRUE(back);
    EXPECT_EQ(frameNumberOf(*back), 10);
    EXPECT_EQ((*reader)->seekCount(), 2);
}

// The export converts a picture of its own size straight into its frame, whose rows may be
// longer than the picture's: the pixels are those frameAt answers, the padding left alone.
TEST_F(VideoFrameReaderTest, ConvertsIntoTheCallersRowsThePictureFrameAtAnswers)
{
    auto reader = VideoFrameReader::open(m_movie);
    ASSERT_TRUE(reader) << reader.error().message.toStdString();
    // A second reader supplies the expected pictures, so that asking for them does not move the
    // one under test.
    auto same = VideoFrameReader::open(m_movie);
    ASSERT_TRUE(same);
    // 256 bytes of pixels and 24 of padding make rows of 280 bytes.
    const int rowBytes = 64 * 4 + 24;
    for (const double seconds : {0.0, 2.5 / kRate, 1.0, 0.2}) {
        SCOPED_TRACE(seconds);
        const Expected<QSize> size = (*reader)->moveTo(seconds);
        ASSERT_TRUE(size) << size.error().message.toStdString();
        ASSERT_EQ(*size, QSize(64, 48));
        // The filler byte makes any write into the padding show up below.
        QByteArray rows(rowBytes * 48, char(0x5a));
        ZNError error;
        ASSERT_TRUE((*reader)->convertInto(reinterpret_cast<uchar*>(rows.data()), rowBytes, &error))
            << error.message.toStdString();
        const Expected<QImage> image = (*same)->frameAt(seconds);
        ASSERT_TRUE(image);
        for (int y = 0; y < 48; ++y) {
            // Rows are compared one at a time because the image and the buffer may space their
            // rows differently.
            ASSERT_EQ(QByteArray(rows.constData() + y * rowBytes, 64 * 4),
                      QByteArray(reinterpret_cast<const char*>(image->constScanLine(y)), 64 * 4))
                << "row " << y;
            ASSERT_EQ(rows.mid(y * rowBytes + 64 * 4, 24), QByteArray(24, char(0x5a))) << "row " << y;
        }
    }
}

TEST(VideoFrameReader, RefusesFilesWithoutPictures)
{
    // This test does not use the fixture, so it has to ask for the tool itself.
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
