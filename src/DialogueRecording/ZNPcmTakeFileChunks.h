#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

class QIODevice;

namespace zn {

// The chunks of a RIFF/WAVE or AIFF file, one after another by their sizes (each padded to an
// even size), through the whole file: recorders put a bext, an iXML or a JUNK chunk of any size
// before the samples. Reads only the chunks' headers; never past `end`.
class ZNPcmTakeFileChunks {
public:
    enum class Kind { Wav, Aiff };
    struct Chunk {
        QByteArray id;
        qint64 at = 0; // of its id
        quint32 size = 0;
        qint64 contentAt() const { return at + 8; }
    };

    // None for a device that holds neither.
    static std::optional<Kind> kindOf(QIODevice& device);

    // Walks from the first chunk to `end` (the device's size when negative).
    ZNPcmTakeFileChunks(QIODevice& device, Kind kind, qint64 end = -1);

    // None once no whole chunk header is left.
    std::optional<Chunk> next();
    // The first chunk of that id after those already walked.
    std::optional<Chunk> find(QByteArrayView id);
    // Up to `bytes` of a chunk's content from its start, fewer where the chunk or the walk ends first.
    QByteArray content(const Chunk& chunk, qint64 bytes) const;

private:
    QIODevice& m_device;
    bool m_bigEndian = false;
    qint64 m_end = 0;
    qint64 m_at = 12;
};

} // namespace zn
