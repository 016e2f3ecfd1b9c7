/*
 * Cuts time windows out of sample buffers, finds the extremes in them and strokes them as
 * waveforms. The window functions turn seconds into fractions of the total duration and those into
 * byte positions. The drawing functions set up a ColumnWalk, which gets a high and a low value for
 * each column and builds one path that is stroked in a single call. Nothing is kept between calls:
 * buffers are borrowed views, and the painter's pen stays changed after a stroke.
 */
#include "Common/Waveform/NNWaveFormHelper.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

constexpr double kDefaultSamplingRate = kNNWaveformDefaultSamplingRate;
// Far beyond any real window (a day of 8 kHz samples is 691 MB); larger requests are refused
// rather than left to fail allocating.
constexpr qint64 kMaxWindowBytes = qint64(1) << 30;

// Not clamped to 0..1: a negative fs or an fe above 1 is how callers see that the window leaves
// the data.
struct Window {
    double fs = 0.0; // start, end and duration as fractions of the buffer's total duration
    double fd = 0.0;
    double fe = 0.0;
};

// None when the total duration cannot be known (an empty buffer without a given total).
std::optional<Window> windowFractions(qsizetype n, double start, double duration, double total, double rate)
{
    if (total <= 0)
        total = double(n) / (rate > 0 ? rate : kDefaultSamplingRate);
    // The negated test also refuses a NaN total, which passes the comparison above.
    if (!(total > 0))
        return std::nullopt;
    // For 16000 bytes at rate 8000 the total is 2 s, so start 0.5 and duration 1 give fs 0.25, fd
    // 0.5 and fe 0.75.
    Window w;
    w.fs = start / total;
    w.fd = duration / total;
    w.fe = w.fs + w.fd;
    return w;
}

// Casting a double outside the range of qint64 is undefined, so such values are caught first: huge
// positive ones become the largest qint64, huge negative ones and NaN become 0.
qint64 truncated(double value)
{
    if (!(std::abs(value) < 9.0e18))
        return value > 0 ? std::numeric_limits<qint64>::max() : 0;
    return static_cast<qint64>(value);
}

// The cast makes the byte signed even where plain char is unsigned. The index must lie inside the
// buffer.
qint8 sample8(QByteArrayView buffer, qint64 index)
{
    return static_cast<qint8>(buffer[index]);
}

// Subtracts instead of adding, since location + length could wrap around and pass. The first test
// must come first, as it keeps bound - location from wrapping.
bool rangeInside(quint64 location, quint64 length, quint64 bound)
{
    return location <= bound && length <= bound - location;
}

// The per-column walk shared by the whole-buffer and window drawings. Column positions x run over
// the painting area; origin is the x at which the buffer starts.
struct ColumnWalk {
    QByteArrayView buffer;
    int bitsPerSample = 8;
    // Both the stroke width and the step from column to column, so it must be positive for the
    // walk to advance.
    double lw = 1.0;
    float x0 = 0.0f;
    float x1 = 0.0f;
    // Distance from mid that a full-scale sample reaches.
    double half = 0.0;
    double mid = 0.0;
    double width = 0.0;
    double origin = 0.0;
    double gain = 1.0;

    // placeX changes only where a column is drawn; its samples are still looked up by the
    // unchanged x. A mirrored drawing therefore needs no other walk.
    template <typename Place> QPainterPath path(Place placeX) const
    {
        QPainterPath path;
        const qsizetype n = buffer.size();
        // Counted in samples, so an odd last byte of 16-bit data is left out.
        const qint64 count = bitsPerSample == 16 ? n / 2 : n;
        if (count <= 0 || !(width > 0))
            return path;
        const double density = double(n) / width;
        const qint64 columns = x1 > x0 ? static_cast<qint64>(std::ceil((double(x1) - x0) / lw)) : 0;
        // Each column adds two elements, a move and a line. The cap comes before the cast because
        // reserve takes an int.
        path.reserve(static_cast<int>(std::min<qint64>(columns * 2, std::numeric_limits<int>::max())));
        for (qint64 k = 0;; ++k) {
            // Computed from k rather than by adding lw each time, so rounding errors do not build
            // up over a wide area.
            const double x = double(x0) + double(k) * lw;
            if (!(x < x1))
                break;
            // The samples under a column run from its left edge to the next column's. With 2048
            // 8-bit samples over width 256, origin 0 and lw 0.5, x = 64 gives i0 = 512 and i1 =
            // 516, a span of 4.
            qint64 i0 = std::max<qint64>(0, truncated((x - origin) / width * double(count)));
            const qint64 i1 = std::max<qint64>(0, truncated((x + lw - origin) / width * double(count)));
            // The painted area may reach beyond the buffer's end; range lookups there repeat the
            // last sample.
            if (i0 >= count)
                i0 = count - 1;
            // Takes at least one sample even when a column is narrower than a sample, and stops at
            // the buffer's end. The range functions thus get a valid, non-empty range and set lo.
            const qint64 end = std::min(i1 > i0 ? i1 : i0 + 1, count);
            const quint64 span = static_cast<quint64>(end - i0);

            double a = 0.0;
            double b = 0.0;
            if (bitsPerSample == 16) {
                qint16 lo = 32767;
                const qint16 hi = NNWaveformDataGetMaxInRangeWithMin16Bit(buffer, quint64(i0), span, &lo);
                a = hi / 32768.0 * gain;
                b = lo / 32768.0 * gain;
            } else {
                qint8 lo = 127;
                // With few samples per unit of x, a column may cover just one, whose high and low
                // are equal and give a segment of no height. Two neighbouring samples are used
                // instead; hi may then be the smaller one, which only swaps the segment's ends.
                const qint8 hi =
                    density < 3.0 ? NNWaveformDataGetInterpolatedAtPositionWithMin8Bit(buffer, &lo, x - origin, width)
                                  : NNWaveformDataGetMaxInRangeWithMin8Bit(buffer, quint64(i0), span, &lo);
                a = hi / 128.0 * gain;
                b = lo / 128.0 * gain;
            }
            // Keeps a large gain inside the inset: sample 64 with gain 3 gives 1.5, which is cut
            // to 1 and ends at mid - half.
            a = std::clamp(a, -1.0, 1.0);
            b = std::clamp(b, -1.0, 1.0);
            // Painter y grows downwards: subtracting keeps positive samples above the middle.
            const double px = placeX(x);
            path.moveTo(px, mid - a * half);
            path.lineTo(px, mid - b * half);
        }
        return path;
    }
};

// The width of one device pixel in painter units, 0.5 at scale 2.
double lineWidthForScale(double pixelScale)
{
    return pixelScale > 0 ? 1.0 / pixelScale : 1.0;
}

// Works on a copy of the painter's pen, so its colour carries over; the new width and cap stay set
// on the painter.
void strokeOnce(QPainter* context, const QPainterPath& path, double lw)
{
    QPen pen = context->pen();
    pen.setWidthF(lw);
    pen.setCapStyle(Qt::FlatCap); // a cap would run past the inset area
    context->setPen(pen);
    context->strokePath(path, pen);
}

} // namespace

// Handles a window wholly outside the data, wholly inside it, or across an edge. For 8000 bytes
// lasting 1 s, start -0.25 and duration 0.5 give 2000 zero bytes and then the first 2000 data
// bytes.
std::optional<QByteArray> NNWaveformDataSubData(QByteArrayView buffer, bool padWithSilence, double start,
                                                double duration, double totalDuration, double samplingRate)
{
    const qsizetype n = buffer.size();
    const auto w = windowFractions(n, start, duration, totalDuration, samplingRate);
    if (!w)
        return std::nullopt;
    if (w->fs > 1 || w->fe < 0) {
        const qint64 silence = truncated(w->fd * double(n));
        if (!padWithSilence || silence <= 0 || silence > kMaxWindowBytes)
            return std::nullopt;
        return QByteArray(silence, '\0');
    }
    if (w->fs >= 0 && w->fe <= 1) {
        const qint64 location = truncated(w->fs * double(n));
        // Location and length are rounded separately, so the length is limited to what is left;
        // sliced needs a range inside the buffer.
        const qint64 length = std::min<qint64>(truncated(w->fd * double(n)), n - location);
        if (length <= 0)
            return std::nullopt;
        return buffer.sliced(location, length).toByteArray();
    }
    // Neither stretch of silence can be longer than the window here, so checking the window's size
    // before allocating bounds both.
    if (!padWithSilence || truncated(w->fd * double(n)) > kMaxWindowBytes)
        return std::nullopt;

    QByteArray result;
    double fd = w->fd;
    qint64 location = 0;
    if (w->fs < 0) {
        result.append(QByteArray(truncated(-w->fs * double(n)), '\0'));
        fd += w->fs; // now from the data's start to the window's end
    } else {
        location = truncated(w->fs * double(n));
    }
    if (fd > 0) {
        // The window may end beyond the data. With 8000 bytes lasting 1 s, start 0.75 and duration
        // 0.75 give location 6000 and a count cut from 6000 to 2000; 4000 zero bytes follow below.
        const qint64 count = std::min<qint64>(truncated(std::min(1.0, fd) * double(n)), n - location);
        if (count > 0)
            result.append(buffer.sliced(location, count));
    }
    if (w->fe >= 1) {
        const qint64 silence = truncated((w->fe - 1) * double(n));
        if (silence > 0)
            result.append(QByteArray(silence, '\0'));
    }
    return result;
}

// Clips the start to 0 before measuring, so the length excludes the time before the data. A window
// starting exactly at the end gives location n and length 0, not kNNWaveformNotFound.
NNWaveformRange NNWaveformDataSubRange(QByteArrayView buffer, double start, double duration, double totalDuration,
                                       double samplingRate)
{
    const qsizetype n = buffer.size();
    const auto w = windowFractions(n, start, duration, totalDuration, samplingRate);
    if (!w || w->fs > 1 || w->fe < 0)
        return {kNNWaveformNotFound, 0};
    const double from = std::max(w->fs, 0.0);
    const qint64 location = truncated(from * double(n));
    const qint64 length = std::min<qint64>(truncated((w->fe - from) * double(n)), n - location);
    return {quint64(location), quint64(std::max<qint64>(length, 0))};
}

qint8 NNWaveformDataGetMaxInRangeWithMin8Bit(QByteArrayView buffer, quint64 location, quint64 length, qint8* min)
{
    if (!rangeInside(location, length, quint64(buffer.size())))
        return 0;
    // Starting from the opposite extremes lets the first sample replace both.
    qint8 lo = 127;
    qint8 hi = -128;
    const auto* bytes = reinterpret_cast<const qint8*>(buffer.data());
    for (quint64 i = location; i < location + length; ++i) {
        hi = std::max(hi, bytes[i]);
        lo = std::min(lo, bytes[i]);
    }
    if (min)
        *min = lo;
    return hi;
}

// Location and length count samples, not bytes, hence the halved bound and the doubled offset.
qint16 NNWaveformDataGetMaxInRangeWithMin16Bit(QByteArrayView buffer, quint64 location, quint64 length, qint16* min)
{
    if (!rangeInside(location, length, quint64(buffer.size() / 2)))
        return 0;
    qint16 lo = 32767;
    qint16 hi = -32768;
    for (quint64 i = location; i < location + length; ++i) {
        // Reads the two bytes in stored order on any host and needs no alignment.
        const qint16 s = qFromLittleEndian<qint16>(buffer.data() + 2 * i);
        hi = std::max(hi, s);
        lo = std::min(lo, s);
    }
    if (min)
        *min = lo;
    return hi;
}

qint8 NNWaveformDataGetInterpolatedAtPositionWithMin8Bit(QByteArrayView buffer, qint8* second, double position,
                                                         double total)
{
    const qint64 n = buffer.size();
    // Position 0 of total 0 gives NaN, which the negated test below also turns away.
    const double p = double(n) * (position / total);
    // An empty buffer has no sample to answer (the clamp below would give index -1).
    if (!(p >= 0) || n == 0)
        return 0;
    const double pf = static_cast<float>(p);
    const qint64 lo = truncated(std::min(std::max(std::floor(pf), 0.0), double(n - 1)));
    qint64 hi = truncated(std::max(std::min(std::ceil(pf), double(n - 1)), 0.0));
    // On a whole p, floor and ceil agree, so the next sample is taken: p = 4 gives 4 and 5. At the
    // last sample both stay the same.
    if (lo == hi && lo + 1 < n)
        hi = lo + 1;
    if (second)
        *second = sample8(buffer, hi);
    return sample8(buffer, lo);
}

qint8 NNWaveformDataGetMaxInRange(QByteArrayView buffer, quint64 location, quint64 length)
{
    if (!rangeInside(location, length, quint64(buffer.size())))
        return 0;
    qint8 hi = 0;
    for (quint64 i = location; i < location + length; ++i)
        hi = std::max(hi, sample8(buffer, qint64(i)));
    return hi;
}

qint8 NNWaveformDataGetMax(QByteArrayView buffer, qint8* min)
{
    qint8 hi = 0;
    qint8 lo = -1;
    for (char c : buffer) {
        hi = std::max(hi, static_cast<qint8>(c));
        lo = std::min(lo, static_cast<qint8>(c));
    }
    if (min)
        *min = lo;
    return hi;
}

void NNWaveFormDataDrawInRectWithBitRate(QPainter* context, QByteArrayView buffer, int bitsPerSample, double inset,
                                         double pixelScale, double gain, const QRectF& dirtyRect, const QRectF& bounds)
{
    if (!context || buffer.isEmpty())
        return;
    ColumnWalk walk;
    walk.buffer = buffer;
    // Widths other than 16 are read as 8-bit.
    walk.bitsPerSample = bitsPerSample == 16 ? 16 : 8;
    walk.lw = lineWidthForScale(pixelScale);
    // Starting on a whole number puts columns at the same positions whichever part is repainted,
    // as long as pixelScale is whole.
    walk.x0 = std::floor(float(dirtyRect.left() - walk.lw));
    walk.x1 = std::ceil(float(dirtyRect.right() + walk.lw));
    walk.half = bounds.height() * 0.5 - inset;
    walk.mid = bounds.center().y();
    walk.width = bounds.width();
    // Samples are placed from x = 0; bounds gives only the width, height and middle.
    walk.origin = 0.0;
    walk.gain = gain;
    strokeOnce(context, walk.path([](double x) { return x; }), walk.lw);
}

void NNWaveFormDataDrawInRect(QPainter* context, QByteArrayView buffer, double inset, double pixelScale, double gain,
                              const QRectF& dirtyRect, const QRectF& bounds)
{
    NNWaveFormDataDrawInRectWithBitRate(context, buffer, 8, inset, pixelScale, gain, dirtyRect, bounds);
}

void NNWaveFormDataDrawWithHighlightInRect(QPainter* context, QByteArrayView buffer, double inset, double pixelScale,
                                           double gain, const QRectF& dirtyRect, const QRectF& bounds)
{
    NNWaveFormDataDrawInRectWithBitRate(context, buffer, 8, inset, pixelScale, gain, dirtyRect, bounds);
}

void NNWaveFormSubDataDrawInRect(QPainter* context, QByteArrayView buffer, bool leftToRight, double inset,
                                 double pixelScale, double gain, const QRectF& rect)
{
    if (!context || buffer.isEmpty())
        return;
    // bitsPerSample keeps its default of 8.
    ColumnWalk walk;
    walk.buffer = buffer;
    walk.lw = lineWidthForScale(pixelScale);
    walk.x0 = std::floor(float(rect.left() - walk.lw));
    walk.x1 = std::ceil(float(rect.right() + walk.lw));
    walk.half = rect.height() * 0.5 - inset;
    walk.mid = rect.center().y();
    walk.width = rect.width();
    walk.origin = rect.left();
    walk.gain = gain;
    const double x1 = walk.x1;
    strokeOnce(context, walk.path([leftToRight, x1](double x) { return leftToRight ? x : x1 - x; }), walk.lw);
}

QImage NNWaveFormDataGetImage(QByteArrayView buffer, const QColor& strokeColour, const QColor& backgroundColour,
                              double width, double height, double inset, double pixelScale, double gain)
{
    const float pixelWidth = std::ceil(float(width * pixelScale));
    const float pixelHeight = std::ceil(float(height * pixelScale));
    // Checked before the casts to int; the negated form also refuses NaN sizes.
    if (!(pixelWidth >= 1 && pixelHeight >= 1 && pixelWidth < 65536 && pixelHeight < 65536))
        return {};
    QImage image(int(pixelWidth), int(pixelHeight), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(backgroundColour);
    {
        // The inner scope ends the painter before the image is changed further and returned.
        QPainter painter(&image);
        painter.setPen(strokeColour);
        const QRectF pixels(0, 0, pixelWidth, pixelHeight);
        // Draws in pixels at scale 1, so the inset counts pixels here. A width of 100 at
        // pixelScale 2 gives 200 pixels, each with its own column.
        NNWaveFormDataDrawInRect(&painter, buffer, inset, 1.0, gain, pixels, pixels);
    }
    // Set only after drawing, because a painter opened on an image with this ratio would work in
    // points.
    image.setDevicePixelRatio(pixelScale);
    return image;
}

} // namespace zn
