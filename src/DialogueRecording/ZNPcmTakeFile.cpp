#include "DialogueRecording/ZNPcmTakeFile.h"

#include "DialogueRecording/ZNPcmTakeFileChunks.h"

#include <QFile>
#include <QtEndian>

#include <cmath>

namespace zn {

namespace {

using Kind = ZNPcmTakeFileChunks::Kind;
using Chunk = ZNPcmTakeFileChunks::Chunk;

// The chunks before the sound have their lengths; the sound's own may be unset, and so may the
// file's.
std::optional<Chunk> chunk(QFile& file, Kind kind, QByteArrayView id)
{
    return ZNPcmTakeFileChunks(file, kind).find(id);
}

QByteArray readAt(QFile& file, qint64 at, qint64 bytes)
{
    return file.seek(at) ? file.read(bytes) : QByteArray();
}

// AIFF keeps its rate as an 80-bit extended float.
double extendedToDouble(const char* bytes)
{
    const int exponent = qFromBigEndian<quint16>(bytes) & 0x7FFF;
    const quint64 mantissa = qFromBigEndian<quint64>(bytes + 2);
    return mantissa == 0 ? 0.0 : std::ldexp(double(mantissa), exponent - 16383 - 63);
}

std::optional<ZNPcmTakeFile> layoutOf(QFile& file, Kind kind, std::optional<Chunk>* sound, std::optional<Chunk>* format)
{
    ZNPcmTakeFile layout;
    if (kind == Kind::Wav) {
        *format = chunk(file, kind, "fmt ");
        *sound = chunk(file, kind, "data");
        const QByteArray fields = *format ? readAt(file, (*format)->at + 8, 14) : QByteArray();
        if (!*sound || fields.size() < 14)
            return std::nullopt;
        layout.sampleRate = qFromLittleEndian<quint32>(fields.constData() + 4);
        layout.frameBytes = qFromLittleEndian<quint16>(fields.constData() + 12);
        layout.soundStart = (*sound)->at + 8;
    } else {
        *format = chunk(file, kind, "COMM");
        *sound = chunk(file, kind, "SSND");
        const QByteArray fields = *format ? readAt(file, (*format)->at + 8, 18) : QByteArray();
        if (!*sound || fields.size() < 18)
            return std::nullopt;
        const int channels = qFromBigEndian<quint16>(fields.constData());
        const int bits = qFromBigEndian<quint16>(fields.constData() + 6);
        layout.frameBytes = channels * ((bits + 7) / 8);
        layout.sampleRate = extendedToDouble(fields.constData() + 8);
        layout.soundStart = (*sound)->at + 16; // after the chunk's offset and block size fields
    }
    if (layout.frameBytes <= 0 || layout.sampleRate <= 0.0)
        return std::nullopt;
    return layout;
}

template <class T> bool put(QFile& file, qint64 at, T value, bool bigEndian)
{
    char bytes[sizeof(T)];
    if (bigEndian)
        qToBigEndian(value, bytes);
    else
        qToLittleEndian(value, bytes);
    return file.seek(at) && file.write(bytes, sizeof(T)) == qint64(sizeof(T));
}

} // namespace

std::optional<ZNPcmTakeFile> ZNPcmTakeFile::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<Kind> kind = ZNPcmTakeFileChunks::kindOf(file);
    std::optional<Chunk> sound, format;
    return kind ? layoutOf(file, *kind, &sound, &format) : std::nullopt;
}

bool ZNPcmTakeFile::completeLengths(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const std::optional<Kind> kind = ZNPcmTakeFileChunks::kindOf(file);
    std::optional<Chunk> sound, format;
    const std::optional<ZNPcmTakeFile> layout = kind ? layoutOf(file, *kind, &sound, &format) : std::nullopt;
    if (!layout)
        return false;
    const qint64 frames = std::max<qint64>(0, file.size() - layout->soundStart) / layout->frameBytes;
    const qint64 bytes = frames * layout->frameBytes;
    if (layout->soundStart + bytes > 0xFFFFFFF0LL || !file.resize(layout->soundStart + bytes))
        return false;
    if (*kind == Kind::Wav)
        return put(file, sound->at + 4, quint32(bytes), false) && put(file, 4, quint32(file.size() - 8), false);
    return put(file, format->at + 10, quint32(frames), true) && put(file, sound->at + 4, quint32(8 + bytes), true) &&
           put(file, 4, quint32(file.size() - 8), true);
}

} // namespace zn
