#include "DialogueRecording/AAFExport/ZNAAFWaveFile.h"

#include "DialogueRecording/RecordingLog.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

namespace zn {

namespace {

constexpr qsizetype kScanLimit = 4096;

} // namespace

std::uint32_t loadWAVEHeader(const QByteArray& bytes, ZNWaveHeader& header)
{
    header = {};
    const char* b = bytes.constData();
    const qsizetype size = bytes.size();
    if (size < 12 || memcmp(b, "RIFF", 4) != 0 || memcmp(b + 8, "WAVE", 4) != 0)
        return kZNWaveNotIntegerPCM;
    const auto u16 = [&](qsizetype at) -> std::uint32_t {
        return at + 2 <= size ? qFromLittleEndian<quint16>(b + at) : 0;
    };
    const auto u32 = [&](qsizetype at) -> std::uint32_t {
        return at + 4 <= size ? qFromLittleEndian<quint32>(b + at) : 0;
    };
    const qsizetype limit = std::min<qsizetype>({qsizetype(u32(4)) + 8, kScanLimit, size});
    int bytesPerFrame = 0;
    // RIFF chunks follow one another, each padded to an even size: a scan in smaller steps
    // misses a data chunk behind a chunk of another size (FFmpeg's LIST chunk is 26 bytes).
    const auto next = [](qsizetype chunk, std::uint32_t chunkSize) {
        return chunk + 8 + qsizetype(chunkSize) + qsizetype(chunkSize & 1);
    };
    qsizetype at = 12;
    while (limit >= 13 && at + 8 <= limit) {
        const QByteArrayView code(b + at, 4);
        const std::uint32_t chunkSize = u32(at + 4);
        if (code == "fmt ") {
            std::uint32_t tag = u16(at + 8);
            header.channels = int(u16(at + 10));
            header.sampleRate = int(u32(at + 12));
            header.bitsPerSample = int(u16(at + 22));
            // An extensible format chunk names its sample format in its sub-format.
            if (chunkSize != 16 && tag != 1)
                tag = u16(at + 32);
            bytesPerFrame = ((header.bitsPerSample + 7) / 8) * header.channels;
            if (tag != 1 || bytesPerFrame <= 0 || header.sampleRate <= 0)
                return kZNWaveNotIntegerPCM;
            header.formatFound = true;
        } else if (code == "data") {
            header.dataFound = true;
            if (!header.formatFound) {
                qCDebug(lcRecording, "fmt=%d data=%d", 0, 1);
                return kZNWaveChunkNotFound;
            }
            header.dataLength = std::int64_t(chunkSize) / bytesPerFrame;
            header.dataOffset = at + 8;
            return 0;
        }
        at = next(at, chunkSize);
    }
    qCDebug(lcRecording, "fmt=%d data=%d", int(header.formatFound), 0);
    return kZNWaveChunkNotFound;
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
    const std::uint32_t status = loadWAVEHeader(file.read(kScanLimit), essence.header);
    if (status != 0)
        return refuse(QStringLiteral("%1 is no WAVE file of integer samples (status %2).")
                          .arg(QFileInfo(path).fileName())
                          .arg(status, 8, 16, QLatin1Char('0')));
    const ZNWaveHeader& h = essence.header;
    essence.bytesPerFrame = ((h.bitsPerSample + 7) / 8) * h.channels;
    const std::int64_t present = std::max<std::int64_t>(0, file.size() - h.dataOffset) / essence.bytesPerFrame;
    essence.frames = h.dataLength == 0 ? present : std::min(h.dataLength, present);
    qCDebug(lcRecording, "Data len from header = %lld (%dHz %dCh %dbit) ", qlonglong(essence.frames), h.sampleRate,
            h.channels, h.bitsPerSample);
    return essence;
}

} // namespace zn
