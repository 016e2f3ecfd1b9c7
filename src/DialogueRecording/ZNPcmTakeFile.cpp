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
    const bool wav = kind == Kind::Wav;
    *format = chunk(file, kind, wav ? "fmt " : "COMM");
    *sound = chunk(file, kind, wav ? "data" : "SSND");
    // The fields read must lie inside the format chunk, and it before the sound: else the length
    // written back would land in another chunk's header or in the sound.
    const quint32 fieldBytes = wav ? 14 : 18;
    if (!*format || !*sound || (*format)->size < fieldBytes || (*format)->at > (*sound)->at)
        return std::nullopt;
    const QByteArray fields = readAt(file, (*format)->contentAt(), fieldBytes);
    if (fields.size() < qsizetype(fieldBytes))
        return std::nullopt;
    qint64 declared = 0;
    if (wav) {
        layout.sampleRate = qFromLittleEndian<quint32>(fields.constData() + 4);
        layout.frameBytes = qFromLittleEndian<quint16>(fields.constData() + 12);
        layout.soundStart = (*sound)->contentAt();
        declared = (*sound)->size;
    } else {
        const int channels = qFromBigEndian<quint16>(fields.constData());
        const int bits = qFromBigEndian<quint16>(fields.constData() + 6);
        layout.frameBytes = channels * ((bits + 7) / 8);
        layout.sampleRate = extendedToDouble(fields.constData() + 8);
        layout.soundStart = (*sound)->contentAt() + 8; // after the chunk's offset and block size fields
        declared = qint64((*sound)->size) - 8;
    }
    const qint64 present = file.size() - layout.soundStart;
    if (layout.frameBytes <= 0 || layout.sampleRate <= 0.0 || present < 0)
        return std::nullopt;
    // Writers leave 0 or all bits set until they end.
    layout.lengthWritten = declared > 0 && (*sound)->size != 0xFFFFFFFFu && declared <= present;
    layout.soundBytes = layout.lengthWritten ? declared : present;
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
    if (layout->lengthWritten)
        return true; // whole: what follows the sound is other chunks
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
