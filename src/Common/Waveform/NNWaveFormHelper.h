#pragma once

// Free functions over waveform sample buffers: one mono channel of linear PCM in a byte buffer,
// signed 8-bit (a byte is a sample, 0 is silence; stored waveforms are 8000 samples per second)
// or, for the one drawing function that takes a bit width, signed 16-bit little-endian samples.
//
// Times map to bytes through fractions of the buffer's total duration T (n / rate when the
// caller gives T <= 0), and every double-to-index conversion truncates toward zero. Functions
// that take a sampling rate use 8000 for a rate <= 0. An absent buffer is an empty view.

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QRectF>

#include <limits>
#include <optional>

class QColor;
class QPainter;
class QString;

namespace zn {

struct NNWaveformRange {
    quint64 location = 0;
    quint64 length = 0;
    friend bool operator==(const NNWaveformRange&, const NNWaveformRange&) = default;
};
// Stored waveforms' rate, and what a rate <= 0 stands for.
inline constexpr double kNNWaveformDefaultSamplingRate = 8000.0;
inline constexpr quint64 kNNWaveformNotFound = static_cast<quint64>(std::numeric_limits<qint64>::max());

// The bytes of the window [start, start + duration). A window inside the data gives exactly its
// bytes; with padWithSilence a window running past either end is filled with zero bytes where it
// lies outside the data (a window wholly outside gives silence of its length). None when the
// result would be empty, or when the window leaves the data and padding is off.
std::optional<QByteArray> NNWaveformDataSubData(QByteArrayView buffer, bool padWithSilence, double start,
                                                double duration, double totalDuration, double samplingRate);
// The byte range of the part of the window that lies in the data; kNNWaveformNotFound when none.
NNWaveformRange NNWaveformDataSubRange(QByteArrayView buffer, double start, double duration, double totalDuration,
                                       double samplingRate);

// Extremes of length samples from location. A range past the end answers 0 and leaves *min as
// it was; an empty range answers -128 (-32768) with *min at 127 (32767).
qint8 NNWaveformDataGetMaxInRangeWithMin8Bit(QByteArrayView buffer, quint64 location, quint64 length, qint8* min);
qint16 NNWaveformDataGetMaxInRangeWithMin16Bit(QByteArrayView buffer, quint64 location, quint64 length, qint16* min);
// The sample at or just before position (of total), and in *second the one after it. A negative
// position, or an empty buffer, answers 0 and leaves *second alone.
qint8 NNWaveformDataGetInterpolatedAtPositionWithMin8Bit(QByteArrayView buffer, qint8* second, double position,
                                                         double total);
// Maximum starting from 0, so all-negative or out-of-range stretches answer 0.
qint8 NNWaveformDataGetMaxInRange(QByteArrayView buffer, quint64 location, quint64 length);
// Maximum of the whole buffer from 0, minimum from -1; min may be null.
qint8 NNWaveformDataGetMax(QByteArrayView buffer, qint8* min);

// Strokes the whole buffer across bounds, one vertical segment per device-pixel column of the
// dirty rectangle, as one path in the painter's pen colour; the pen keeps the line width
// 1 / pixelScale afterwards. Positive samples are drawn upwards. gain scales the samples and
// inset keeps the strokes that far inside the top and bottom. An empty buffer draws nothing.
void NNWaveFormDataDrawInRectWithBitRate(QPainter* context, QByteArrayView buffer, int bitsPerSample, double inset,
                                         double pixelScale, double gain, const QRectF& dirtyRect, const QRectF& bounds);
void NNWaveFormDataDrawInRect(QPainter* context, QByteArrayView buffer, double inset, double pixelScale, double gain,
                              const QRectF& dirtyRect, const QRectF& bounds);
void NNWaveFormDataDrawWithHighlightInRect(QPainter* context, QByteArrayView buffer, double inset, double pixelScale,
                                           double gain, const QRectF& dirtyRect, const QRectF& bounds);
// Strokes an 8-bit buffer cut for exactly rect; without leftToRight the window is mirrored.
void NNWaveFormSubDataDrawInRect(QPainter* context, QByteArrayView buffer, bool leftToRight, double inset,
                                 double pixelScale, double gain, const QRectF& rect);
// The buffer drawn into an image of width x height points at pixelScale pixels per point; a
// null image when that size has no pixels.
QImage NNWaveFormDataGetImage(QByteArrayView buffer, const QColor& strokeColour, const QColor& backgroundColour,
                              double width, double height, double inset, double pixelScale, double gain);

} // namespace zn
