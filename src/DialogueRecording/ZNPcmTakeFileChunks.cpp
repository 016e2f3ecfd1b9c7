/*
 * Walks the chunks of a RIFF/WAVE or AIFF file by reading each header and stepping over its
 * content. kindOf settles the form, which fixes the byte order of the sizes. The walk only goes
 * forward, so looking for an earlier chunk takes a new walker.
 */
#include "DialogueRecording/ZNPcmTakeFileChunks.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>

namespace zn {

std::optional<ZNPcmTakeFileChunks::Kind> ZNPcmTakeFileChunks::kindOf(QIODevice& device)
{
    if (!device.seek(0))
        return std::nullopt;
    const QByteArray head = device.read(12);
    if (head.size() < 12)
        return std::nullopt;
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WAVE")
        return Kind::Wav;
    if (head.startsWith("FORM") && (head.mid(8, 4) == "AIFF" || head.mid(8, 4) == "AIFC"))
        return Kind::Aiff;
    return std::nullopt;
}

ZNPcmTakeFileChunks::ZNPcmTakeFileChunks(QIODevice& device, Kind kind, qint64 end)
    : m_device(device), m_bigEndian(kind == Kind::Aiff), m_end(end < 0 ? device.size() : std::min(end, device.size()))
{
}

std::optional<ZNPcmTakeFileChunks::Chunk> ZNPcmTakeFileChunks::next()
{
    if (m_at + 8 > m_end || !m_device.seek(m_at))
        return std::nullopt;
    const QByteArray header = m_device.read(8);
    if (header.size() < 8)
        return std::nullopt;
    Chunk chunk;
    chunk.id = header.left(4);
    chunk.at = m_at;
    chunk.size = m_bigEndian ? qFromBigEndian<quint32>(header.constData() + 4)
                             : qFromLittleEndian<quint32>(header.constData() + 4);
    // An odd size has a pad byte after it: size 5 at 12 leads to 12 + 8 + 5 + 1 = 26. The sum is
    // 64-bit, so an unset size of 0xFFFFFFFF cannot wrap round to an earlier place.
    m_at += 8 + qint64(chunk.size) + qint64(chunk.size & 1);
    return chunk;
}

std::optional<ZNPcmTakeFileChunks::Chunk> ZNPcmTakeFileChunks::find(QByteArrayView id)
{
    while (std::optional<Chunk> chunk = next())
        if (chunk->id == id)
            return chunk;
    return std::nullopt;
}

QByteArray ZNPcmTakeFileChunks::content(const Chunk& chunk, qint64 bytes) const
{
    // A declared size may run past the end, so the smallest of the three limits counts.
    const qint64 available = std::min({bytes, qint64(chunk.size), m_end - chunk.contentAt()});
    if (available <= 0 || !m_device.seek(chunk.contentAt()))
        return QByteArray();
    return m_device.read(available);
}

} // namespace zn
