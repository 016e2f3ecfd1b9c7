/*
 * Fills in the header from the format and the sample byte count alone; the caller appends exactly
 * that many bytes, since both length fields derive from it.
 */
#pragma once

// The 44-byte header of a RIFF/WAVE file of linear PCM, for benchmarks that make their takes.

#include <QByteArray>
#include <QtEndian>

#include <cstring>

namespace zn::bench {

inline QByteArray waveHeader(int rate, int channels, int bits, qint64 dataBytes)
{
    // For example, 2 channels of 24 bits make 6 bytes per frame, and at 48,000 Hz 288,000 bytes
    // per second.
    const int bytesPerFrame = channels * bits / 8;
    QByteArray h(44, '\0');
    std::memcpy(h.data(), "RIFF", 4);
    // Counts everything after this field: 44 - 8 = 36 header bytes plus the samples.
    qToLittleEndian<quint32>(quint32(36 + dataBytes), h.data() + 4);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h.data() + 16);
    qToLittleEndian<quint16>(1, h.data() + 20);
    qToLittleEndian<quint16>(quint16(channels), h.data() + 22);
    qToLittleEndian<quint32>(quint32(rate), h.data() + 24);
    qToLittleEndian<quint32>(quint32(rate * bytesPerFrame), h.data() + 28);
    qToLittleEndian<quint16>(quint16(bytesPerFrame), h.data() + 32);
    qToLittleEndian<quint16>(quint16(bits), h.data() + 34);
    std::memcpy(h.data() + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(dataBytes), h.data() + 40);
    return h;
}

} // namespace zn::bench
