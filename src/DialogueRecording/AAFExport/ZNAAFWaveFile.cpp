/*
 * Finds where the samples of an integer PCM WAVE file lie and how many whole frames it holds.
 * loadWAVEHeader walks the chunks, keeping the format from fmt and then the position and length
 * from the first data chunk, where it stops. waveEssenceOfFile runs it on a file, turns a bad
 * status into a ZNError, and limits the declared length to what the file's size bears out.
 */
#include "DialogueRecording/AAFExport/ZNAAFWaveFile.h"

#include "DialogueRecording/RecordingLog.h"
#include "DialogueRecording/ZNPcmTakeFileChunks.h"

#include <QBuffer>

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

namespace zn {

namespace {

constexpr std::uint32_t kExtensible = 0xFFFE;

} // namespace

std::uint32_t loadWAVEHeader(QIODevice& device, ZNWaveHeader& header)
{
    header = {};
    if (ZNPcmTakeFileChunks::kindOf(device) != ZNPcmTakeFileChunks::Kind::Wav)
        return kZNWaveNotIntegerPCM;
    const QByteArray riffSize = device.seek(4) ? device.read(4) : QByteArray();
    // The RIFF size leaves out the tag and the size field themselves, 8 bytes in all: a size of
    // 1036 means that the chunks end at byte 1044.
    ZNPcmTakeFileChunks chunks(device, ZNPcmTakeFileChunks::Kind::Wav,
                               qint64(qFromLittleEndian<quint32>(riffSize.constData())) + 8);
    int bytesPerFrame = 0;
    while (const std::optional<ZNPcmTakeFileChunks::Chunk> chunk = chunks.next()) {
        if (chunk->id == "fmt ") {
            // The extensible format's sub-format ends 26 bytes in.
            const QByteArray fields = chunks.content(*chunk, 26);
            const auto u16 = [&](qsizetype at) -> std::uint32_t {
                return at + 2 <= fields.size() ? qFromLittleEndian<quint16>(fields.constData() + at) : 0;
            };
            const auto u32 = [&](qsizetype at) -> std::uint32_t {
                return at + 4 <= fields.size() ? qFromLittleEndian<quint32>(fields.constData() + at) : 0;
            };
            // Fields beyond the end of the chunk read as 0, so a fmt chunk too short to hold them
            // is refused by the check below.
            std::uint32_t tag = u16(0);
            header.channels = int(u16(2));
            header.sampleRate = int(u32(4));
            header.bitsPerSample = int(u16(14));
            // An extensible format chunk names its sample format in its sub-format; another chunk
            // longer than 16 bytes (a float one of 18) names it in its own tag.
            if (tag == kExtensible)
                tag = fields.size() >= 26 ? u16(24) : 0;
            // Samples take up whole bytes: 24-bit stereo gives 3 * 2 = 6 bytes per frame, 12-bit
            // mono gives 2.
            bytesPerFrame = ((header.bitsPerSample + 7) / 8) * header.channels;
            if (tag != 1 || bytesPerFrame <= 0 || header.sampleRate <= 0)
                return kZNWaveNotIntegerPCM;
            header.formatFound = true;
        } else if (chunk->id == "data") {
            header.dataFound = true;
            // The length in frames needs the frame size from fmt, so a data chunk ahead of it ends
            // the search even if a fmt chunk follows.
            if (!header.formatFound) {
                qCDebug(lcRecording, "fmt=%d data=%d", 0, 1);
                return kZNWaveChunkNotFound;
            }
            // The fmt branch has already refused a frame size of 0. A partial last frame is
            // dropped: 1001 bytes of 2-byte frames count as 500.
            header.dataLength = std::int64_t(chunk->size) / bytesPerFrame;
            header.dataOffset = chunk->contentAt();
            return 0;
        }
    }
    qCDebug(lcRecording, "fmt=%d data=%d", int(header.formatFound), 0);
    return kZNWaveChunkNotFound;
}

std::uint32_t loadWAVEHeader(const QByteArray& bytes, ZNWaveHeader& header)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return loadWAVEHeader(buffer, header);
}

std::optional<ZNWaveEssence> waveEssenceOfFile(const QString& path, ZNError* error)
{
    QFile file(path);
    const auto refuse = [&](const QString& why) -> std::optional<ZNWaveEssence> {
        qCWarning(lcRecording) << why;
        fail(error, ZNError(QString::fromLatin1(kZNErrorDomain), 90900, why));
        return std::nullopt;
    };
    if (!file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
    ZNWaveEssence essence;
    const std::uint32_t status = loadWAVEHeader(file, essence.header);
    if (status != 0)
        return refuse(QStringLiteral("%1 is no WAVE file of integer samples (status %2).")
                          .arg(QFileInfo(path).fileName())
                          .arg(status, 8, 16, QLatin1Char('0')));
    const ZNWaveHeader& h = essence.header;
    essence.bytesPerFrame = ((h.bitsPerSample + 7) / 8) * h.channels;
    // An offset beyond the end of the file gives 0 frames rather than a negative count.
    const std::int64_t present = std::max<std::int64_t>(0, file.size() - h.dataOffset) / essence.bytesPerFrame;
    // With 500 frames present, a declared 800 is cut to 500, a declared 300 stays, and 0 becomes
    // 500.
    essence.frames = h.dataLength == 0 ? present : std::min(h.dataLength, present);
    qCDebug(lcRecording, "Data len from header = %lld (%dHz %dCh %dbit) ", qlonglong(essence.frames), h.sampleRate,
            h.channels, h.bitsPerSample);
    return essence;
}

} // namespace zn
