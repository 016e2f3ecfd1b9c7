/*
 * Checks the waveform functions at three levels: cutting windows out of a byte buffer of samples,
 * finding extremes and neighbours in it, and drawing it. Windows are given in seconds and become
 * byte offsets through the sample rate, or through a total duration when one is given. The drawing
 * tests paint into white images and count dark pixels per column, so they check geometry without
 * reference pictures. A last test decodes a generated sound file and feeds the result to the same
 * extreme search.
 */
#include "Common/Waveform/File/NNWaveFormFile.h"
#include "Common/Waveform/NNWaveFormHelper.h"

#include "Support/MediaTestUtil.h"

#include <QColor>
#include <QPainter>

#include <gtest/gtest.h>

namespace zn {
namespace {

// 3 s at 8000 samples per second whose bytes encode their position (never 0, so silence shows).
QByteArray positionalBuffer(qsizetype n = 24000)
{
    QByteArray bytes(n, Qt::Uninitialized);
    // The values run from 1 to 113 and fit a signed byte. As 8000 % 113 is 90, a window cut one
    // second off does not look like the right one.
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = char(1 + i % 113);
    return bytes;
}

QByteArray zeros(qsizetype n)
{
    return QByteArray(n, '\0');
}

// One window in seconds with the bytes it should give; an empty optional means that the request is
// refused.
struct SubDataCase {
    const char* what;
    double start;
    double duration;
    bool pad;
    std::optional<QByteArray> expected;
};

// A second is 8000 bytes here. The window from -1 to 1 therefore needs 8000 zeros and then the
// first 8000 bytes; without padding a window that is not wholly inside the data is refused instead
// of shortened.
TEST(NNWaveFormHelper, SubDataCutsAndPadsWindows)
{
    const QByteArray data = positionalBuffer();
    const SubDataCase cases[] = {
        {"2 s from 1 s before the start", -1.0, 2.0, true, zeros(8000) + data.left(8000)},
        {"the same without padding", -1.0, 2.0, false, std::nullopt},
        {"inside, padding on", 0.5, 1.0, true, data.mid(4000, 8000)},
        {"inside, padding off", 0.5, 1.0, false, data.mid(4000, 8000)},
        {"running past the end", 2.5, 1.0, true, data.mid(20000) + zeros(4000)},
        {"running past the end, no padding", 2.5, 1.0, false, std::nullopt},
        {"around the whole buffer", -1.0, 5.0, true, zeros(8000) + data + zeros(8000)},
        {"wholly after", 4.0, 0.5, true, zeros(4000)},
        {"wholly after, no padding", 4.0, 0.5, false, std::nullopt},
        {"wholly before", -2.0, 0.5, true, zeros(4000)},
        {"empty window", 1.0, 0.0, true, std::nullopt},
        {"a window of centuries is refused, not allocated", 0.0, 1e10, true, std::nullopt},
        {"also when it lies wholly after the data", 10.0, 1e10, true, std::nullopt},
    };
    for (const SubDataCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A total duration of 0 means that it follows from the size and the rate: 24000 / 8000 = 3
        // s.
        const auto cut = NNWaveformDataSubData(data, c.pad, c.start, c.duration, 0.0, 8000.0);
        // This must stop the test on a mismatch, because both optionals are dereferenced below.
        ASSERT_EQ(cut.has_value(), c.expected.has_value());
        if (cut) {
            EXPECT_EQ(cut->size(), c.expected->size());
            // Compared as a plain condition so that a failure does not print thousands of bytes;
            // the size check above gives the readable hint.
            EXPECT_TRUE(*cut == *c.expected);
        }
    }
}

// A given total duration takes precedence over the rate, so the window from 0.5 s for 0.5 s starts
// at byte 2000 and is 2000 long, although 8000 is passed as the rate.
TEST(NNWaveFormHelper, SubDataUsesTheGivenTotalDurationAndDefaultRate)
{
    const QByteArray data = positionalBuffer(8000);
    // Said to last 2 s, the 8000 bytes hold 4000 per second.
    EXPECT_EQ(NNWaveformDataSubData(data, false, 0.5, 0.5, 2.0, 8000.0), data.mid(2000, 2000));
    // A rate of 0 means 8000 per second: the buffer lasts 1 s.
    EXPECT_EQ(NNWaveformDataSubData(data, false, 0.25, 0.5, 0.0, 0.0), data.mid(2000, 4000));
    // Padding does not help an empty buffer: it is refused, whereas a window beyond real data is
    // filled with zeros.
    EXPECT_FALSE(NNWaveformDataSubData(QByteArrayView(), true, 0.0, 1.0, 0.0, 8000.0).has_value());
}

// Here the window is clipped and never padded: from -1 to 1 only the second from 0 to 1 exists,
// which is {0, 8000}. A window that misses the data gives the not-found position with length 0.
TEST(NNWaveFormHelper, SubRangeIsThePartOfTheWindowInTheData)
{
    const QByteArray data = positionalBuffer();
    struct Case {
        double start, duration;
        NNWaveformRange range;
    };
    const Case cases[] = {
        {0.5, 1.0, {4000, 8000}},
        {-1.0, 2.0, {0, 8000}},
        {2.5, 1.0, {20000, 4000}},
        {-1.0, 5.0, {0, 24000}},
        {3.5, 1.0, {kNNWaveformNotFound, 0}},
        {-2.0, 1.0, {kNNWaveformNotFound, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(NNWaveformDataSubRange(data, c.start, c.duration, 0.0, 8000.0), c.range);
    }
}

TEST(NNWaveFormHelper, ExtremesOfAStretch)
{
    const QByteArray bytes = QByteArray::fromHex("05 fb 7f 80 00 10"); // 5 -5 127 -128 0 16
    // 55 occurs nowhere in the data, so finding it again proves that the call did not write the
    // minimum.
    qint8 min = 55;
    EXPECT_EQ(NNWaveformDataGetMaxInRangeWithMin8Bit(bytes, 0, 2, &min), 5);
    EXPECT_EQ(min, -5);
    // The arguments are a start and a count: 1 and 5 read the last five bytes, -5 to 16.
    EXPECT_EQ(NNWaveformDataGetMaxInRangeWithMin8Bit(bytes, 1, 5, &min), 127);
    EXPECT_EQ(min, -128);

    min = 55;
    // 4 + 3 is 7 and there are 6 bytes. The whole range is refused, not shortened to the two bytes
    // that exist.
    EXPECT_EQ(NNWaveformDataGetMaxInRangeWithMin8Bit(bytes, 4, 3, &min), 0) << "past the end";
    EXPECT_EQ(min, 55) << "past the end leaves the minimum alone";
    // The largest quint64 plus 2 wraps round to 1, which would pass a check that only compares the
    // sum with the size.
    EXPECT_EQ(NNWaveformDataGetMaxInRangeWithMin8Bit(bytes, quint64(-1), 2, &min), 0) << "wrapping range";
    // Starting exactly at the end is allowed when nothing is read. The results are then the
    // starting values of the search, -128 for the maximum and 127 for the minimum, so callers must
    // not take them for samples.
    EXPECT_EQ(NNWaveformDataGetMaxInRangeWithMin8Bit(bytes, 6, 0, &min), -128) << "empty range at the end";
    EXPECT_EQ(min, 127);

    // Little-endian 16-bit samples: -32768, 32767, 256; the odd last byte is no sample.
    const QByteArray wide = QByteArray::fromHex("0080 ff7f 0001 07");
    qint16 min16 = 55;
    EXPECT_EQ(NNWaveformDataGetMaxInRangeWithMin16Bit(wide, 0, 3, &min16), 32767);
    EXPECT_EQ(min16, -32768);
    min16 = 55;
    // Positions count samples, not bytes: seven bytes hold three samples, and 2 + 2 asks for a
    // fourth.
    EXPECT_EQ(NNWaveformDataGetMaxInRangeWithMin16Bit(wide, 2, 2, &min16), 0);
    EXPECT_EQ(min16, 55);
    EXPECT_EQ(NNWaveformDataGetMaxInRangeWithMin16Bit(wide, 1, 0, &min16), -32768);
    EXPECT_EQ(min16, 32767);
}

// These two searches begin at 0 for the maximum, unlike the ranged ones with a minimum, which
// begin at -128. A buffer of negative samples only therefore reports 0 and not its largest sample.
TEST(NNWaveFormHelper, MaximaStartAtZero)
{
    const QByteArray negative = QByteArray::fromHex("fb fd"); // -5 -3
    const QByteArray positive = QByteArray::fromHex("05 03");
    EXPECT_EQ(NNWaveformDataGetMaxInRange(negative, 0, 2), 0);
    EXPECT_EQ(NNWaveformDataGetMaxInRange(positive, 0, 2), 5);
    EXPECT_EQ(NNWaveformDataGetMaxInRange(positive, 1, 2), 0) << "past the end";

    qint8 min = 55;
    EXPECT_EQ(NNWaveformDataGetMax(negative, &min), 0);
    // The minimum is a real sample only when one lies below -1; otherwise the starting value comes
    // back, as for the positive buffer below.
    EXPECT_EQ(min, -5);
    EXPECT_EQ(NNWaveformDataGetMax(positive, &min), 5);
    EXPECT_EQ(min, -1) << "the minimum starts at -1";
    EXPECT_EQ(NNWaveformDataGetMax(QByteArrayView(), nullptr), 0);
}

// Nothing is blended: the return value is the sample at the position rounded down, and the pointer
// receives the one after it. Position 1.5 gives samples 1 and 2, which are 20 and 30.
TEST(NNWaveFormHelper, NeighbourSamples)
{
    const QByteArray bytes = QByteArray::fromHex("0a 14 1e 28"); // 10 20 30 40
    struct Case {
        double position;
        qint8 first;
        qint8 second;
    };
    const Case cases[] = {
        {0.0, 10, 20}, // on a sample: that one and the next
        {1.5, 20, 30}, // between samples: the one before and the one after
        {3.0, 40, 40}, // the last sample twice
        {9.0, 40, 40}, // past the end stays on the last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        qint8 second = 55;
        EXPECT_EQ(NNWaveformDataGetInterpolatedAtPositionWithMin8Bit(bytes, &second, c.position, 4.0), c.first);
        EXPECT_EQ(second, c.second);
    }
    qint8 second = 55;
    // A negative position and an empty buffer both return 0 and leave the second sample unwritten,
    // so callers have to initialise it.
    EXPECT_EQ(NNWaveformDataGetInterpolatedAtPositionWithMin8Bit(bytes, &second, -0.5, 4.0), 0);
    EXPECT_EQ(second, 55);
    EXPECT_EQ(NNWaveformDataGetInterpolatedAtPositionWithMin8Bit(QByteArrayView(), &second, 0.0, 4.0), 0);
    EXPECT_EQ(second, 55);
}

// Drawing goes into white images with a black aliased pen, so a pixel is inked or not.
class WaveformDrawing : public ::testing::Test {
protected:
    // Width and height are in points and the ratio multiplies them: 128×50 at ratio 2 is an image
    // of 256×100 pixels. The painter then works in points, while the counting helpers below use
    // device pixels.
    QImage canvas(int width, int height, qreal ratio = 1.0)
    {
        QImage image(int(width * ratio), int(height * ratio), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        return image;
    }

    static bool inked(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }

    // Counts from fromY up to but not including toY.
    static int inkInColumn(const QImage& image, int x, int fromY, int toY)
    {
        int count = 0;
        for (int y = fromY; y < toY; ++y)
            count += inked(image, x, y) ? 1 : 0;
        return count;
    }

    static int inkTotal(const QImage& image)
    {
        int count = 0;
        for (int x = 0; x < image.width(); ++x)
            count += inkInColumn(image, x, 0, image.height());
        return count;
    }

    // Even positions get a and odd ones b, so two neighbouring samples are enough for a column to
    // see both extremes.
    static QByteArray alternating(int n, qint8 a, qint8 b)
    {
        QByteArray bytes(n, Qt::Uninitialized);
        for (int i = 0; i < n; ++i)
            bytes[i] = char(i % 2 ? b : a);
        return bytes;
    }
};

TEST_F(WaveformDrawing, AnEmptyBufferDrawsNothing)
{
    QImage image = canvas(100, 50);
    QPainter painter(&image);
    const QRectF bounds(0, 0, 100, 50);
    NNWaveFormDataDrawInRect(&painter, QByteArray(), 0, 1, 1, bounds, bounds);
    // One byte is not a whole 16-bit sample, so this counts as empty too.
    NNWaveFormDataDrawInRectWithBitRate(&painter, QByteArray(1, '\x7f'), 16, 0, 1, 1, bounds, bounds);
    NNWaveFormSubDataDrawInRect(&painter, QByteArray(), true, 0, 1, 1, bounds);
    // The samples are valid here; it is the null painter that makes the call do nothing.
    NNWaveFormDataDrawInRect(nullptr, alternating(10, 100, -100), 0, 1, 1, bounds, bounds);
    painter.end();
    EXPECT_EQ(inkTotal(image), 0);
    EXPECT_TRUE(NNWaveFormDataGetImage(QByteArray(), Qt::black, Qt::white, 0, 10, 0, 1, 1).isNull());
}

TEST_F(WaveformDrawing, FullScaleWithGainStaysInsideTheInsetArea)
{
    QImage image = canvas(100, 100);
    QPainter painter(&image);
    const QRectF bounds(0, 0, 100, 100);
    // Gain 4 pushes every column past full scale; the clamp keeps it between y 10 and y 90.
    NNWaveFormDataDrawInRect(&painter, alternating(1000, 127, -128), 10, 1, 4, bounds, bounds);
    painter.end();
    // Each column covers ten samples, so every probed column holds both extremes.
    for (int x = 5; x < 95; x += 10) {
        SCOPED_TRACE(x);
        EXPECT_EQ(inkInColumn(image, x, 0, 10), 0);
        EXPECT_EQ(inkInColumn(image, x, 91, 100), 0);
        // Rows 10 to 90 are 81 rows; asking for 79 leaves one row of rounding at each end.
        EXPECT_GE(inkInColumn(image, x, 10, 91), 79);
    }
}

TEST_F(WaveformDrawing, PositiveSamplesAreDrawnAboveTheMiddle)
{
    QImage image = canvas(100, 100);
    QPainter painter(&image);
    const QRectF bounds(0, 0, 100, 100);
    // The peak of 100 out of 128 reaches about 39 of the 50 rows above the middle, so more than 30
    // is a comfortable bound. Row 50 is left out of both counts because the centre line may fall
    // on it.
    NNWaveFormDataDrawInRectWithBitRate(&painter, alternating(1000, 0, 100), 8, 0, 1, 1, bounds, bounds);
    painter.end();
    EXPECT_GT(inkInColumn(image, 50, 0, 50), 30);
    EXPECT_EQ(inkInColumn(image, 50, 51, 100), 0);

    // The same in 16-bit samples: 0 and +25600 (0x6400).
    QByteArray wide;
    // The low byte comes first, so 00 64 reads as 25600. Divided by 256 that is 100, the peak of
    // the 8-bit buffer, which is why the same bounds apply.
    for (int i = 0; i < 1000; ++i)
        wide.append(i % 2 ? QByteArray::fromHex("0064") : QByteArray::fromHex("0000"));
    QImage image16 = canvas(100, 100);
    QPainter painter16(&image16);
    NNWaveFormDataDrawInRectWithBitRate(&painter16, wide, 16, 0, 1, 1, bounds, bounds);
    painter16.end();
    EXPECT_GT(inkInColumn(image16, 50, 0, 50), 30);
    EXPECT_EQ(inkInColumn(image16, 50, 51, 100), 0);
}

TEST_F(WaveformDrawing, AtPixelScale2ColumnsAreHalfAPointApart)
{
    // 512 samples over 128 points (a width that keeps x / width exact): each half point, one
    // device pixel, reads two samples. Loud and silent pairs alternate, so half-point columns
    // alternate between a full stroke and none.
    QByteArray bytes(512, '\0');
    // Each group of four bytes is a loud pair followed by a silent pair, which makes one loud and
    // one silent device column.
    for (int i = 0; i < 512; i += 4) {
        bytes[i] = char(127);
        bytes[i + 1] = char(-128);
    }
    QImage image = canvas(128, 50, 2.0);
    QPainter painter(&image);
    const QRectF bounds(0, 0, 128, 50);
    NNWaveFormDataDrawInRect(&painter, bytes, 0, 2, 1, bounds, bounds);
    // Half a point is one device pixel at this scale. A wider pen would spill into the silent
    // columns next to it.
    EXPECT_DOUBLE_EQ(painter.pen().widthF(), 0.5);
    painter.end();
    int loud = 0, quiet = 0;
    // 10 to 245 are 236 columns, half of them loud and half silent, hence 118 each. The margins
    // are skipped to keep edge effects out of the count.
    for (int x = 10; x < 246; ++x) {
        const int ink = inkInColumn(image, x, 0, 100);
        loud += ink > 80 ? 1 : 0;
        // A few dark pixels are allowed, since silence may still leave a mark at the middle.
        quiet += ink < 5 ? 1 : 0;
    }
    EXPECT_EQ(loud, 118);
    EXPECT_EQ(quiet, 118);
}

TEST_F(WaveformDrawing, SparseBuffersJoinEachSampleToTheNext)
{
    // 50 samples over 100 points: under three bytes per point, each column spans a sample and
    // its neighbour instead of the extremes of its own (single) sample, so no column is empty.
    QImage image = canvas(100, 100);
    QPainter painter(&image);
    const QRectF bounds(0, 0, 100, 100);
    // Each stroke runs from 100 to -100 or back, about 39 rows on either side of the middle, so
    // both halves must be inked in every probed column.
    NNWaveFormDataDrawInRect(&painter, alternating(50, 100, -100), 0, 1, 1, bounds, bounds);
    painter.end();
    for (int x = 2; x < 98; ++x) {
        SCOPED_TRACE(x);
        EXPECT_GT(inkInColumn(image, x, 0, 50), 30);
        EXPECT_GT(inkInColumn(image, x, 50, 100), 30);
    }
}

TEST_F(WaveformDrawing, AWindowIsMirroredForRightToLeft)
{
    // Loud first half, silent second half.
    QByteArray bytes = alternating(1000, 127, -128);
    bytes.replace(500, 500, QByteArray(500, '\0'));
    // Starting at x = 20 also checks that the origin is respected: image column 40 is 20 points
    // into the window.
    const QRectF rect(20, 0, 100, 100);
    for (bool leftToRight : {true, false}) {
        SCOPED_TRACE(leftToRight);
        QImage image = canvas(140, 100);
        QPainter painter(&image);
        NNWaveFormSubDataDrawInRect(&painter, bytes, leftToRight, 0, 1, 1, rect);
        painter.end();
        const int inkLeft = inkInColumn(image, 40, 0, 100); // 20 points into the window
        const int inkRight = inkInColumn(image, 100, 0, 100); // 80 points into the window
        // Left to right, 20 points in lies in the loud half. Mirrored, the same place shows what
        // was 80 points in, which is silent, so the two probes swap.
        EXPECT_EQ(inkLeft > 90, leftToRight);
        EXPECT_EQ(inkRight > 90, !leftToRight);
    }
}

TEST_F(WaveformDrawing, ImageHasThePixelSizeOfItsScale)
{
    const QImage image = NNWaveFormDataGetImage(alternating(2000, 127, -128), Qt::red, Qt::blue, 100, 40, 0, 2, 1);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(200, 80));
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    // Pixel coordinates are device pixels, so (100, 40) is the centre of the 200×80 image.
    EXPECT_EQ(QColor(image.pixel(100, 40)), QColor(Qt::red));
    // Full scale reaches the edge rows; the background shows only where nothing was drawn.
    const QImage quiet = NNWaveFormDataGetImage(QByteArray(2000, '\0'), Qt::red, Qt::blue, 100, 40, 0, 2, 1);
    // Silence can only mark the area around row 40, so row 5 must still have the background
    // colour.
    EXPECT_EQ(QColor(quiet.pixel(100, 5)), QColor(Qt::blue));
}

TEST(NNWaveFormHelper, DecodesAFileToSignedSamplesAtTheGivenRate)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    test::MediaFolder folder;
    const QString file =
        folder.sine(QStringLiteral("tone.wav"), 1.0, 440, 44100, {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")});
    ASSERT_FALSE(file.isEmpty());
    // The tone lasts one second and a sample takes one byte, so the size equals the rate. A rate
    // of 0 falls back to 8000.
    for (auto [rate, bytes] : {std::pair{8000.0, 8000}, std::pair{0.0, 8000}, std::pair{16000.0, 16000}}) {
        SCOPED_TRACE(rate);
        const auto samples = NNWaveformData(file, rate);
        ASSERT_TRUE(samples.has_value());
        EXPECT_EQ(samples->size(), bytes);
        qint8 min = 0;
        // Peaks near +16 and -16 show that the samples are signed and centred on 0; unsigned ones
        // would swing around 128. The tolerance of 1 absorbs rounding and resampling.
        EXPECT_NEAR(NNWaveformDataGetMax(*samples, &min), 16, 1);
        EXPECT_NEAR(min, -16, 1);
    }
    // A file that cannot be read gives no value at all, which callers can tell from an empty
    // sound.
    EXPECT_FALSE(NNWaveformData(folder.path(QStringLiteral("none.wav")), 8000).has_value());
}

} // namespace
} // namespace zn
