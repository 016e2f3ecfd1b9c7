#include "Reports/AdvancedGenericExport/ZNDeflatingPart.h"

#include <zlib.h>

namespace zn {

namespace {

// A few chunks in hand: the text made runs ahead of the compression only that far.
constexpr std::size_t kChunksAhead = 8;

} // namespace

ZNDeflatingPart::ZNDeflatingPart() : m_chunks(kChunksAhead), m_thread([this] { run(); })
{
}

ZNDeflatingPart::~ZNDeflatingPart()
{
    m_chunks.stop();
    if (m_thread.joinable())
        m_thread.join();
}

void ZNDeflatingPart::write(Chunk chunk)
{
    m_chunks.put(std::move(chunk));
}

std::optional<ZNDeflatingPart::Deflated> ZNDeflatingPart::finish()
{
    m_chunks.end();
    m_thread.join();
    if (m_failed)
        return std::nullopt;
    return std::move(m_result);
}

void ZNDeflatingPart::run()
{
    z_stream stream{};
    // The settings of the zip writer the workbook library uses: what it wrote, byte for byte.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        m_failed = true;
        m_chunks.stop();
        return;
    }
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t size = 0;
    QByteArray out;
    const auto deflateInto = [&](const char* data, std::size_t length, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        stream.avail_in = uInt(length);
        int result = Z_OK;
        do {
            if (out.size() - qsizetype(stream.total_out) < 65536)
                out.resize(out.size() + std::max<qsizetype>(65536, out.size() / 2));
            stream.next_out = reinterpret_cast<Bytef*>(out.data()) + stream.total_out;
            const qsizetype room = out.size() - qsizetype(stream.total_out);
            stream.avail_out = uInt(room);
            result = deflate(&stream, flush);
        } while (result == Z_OK && (stream.avail_in > 0 || stream.avail_out == 0 || flush == Z_FINISH));
        return flush == Z_FINISH ? result == Z_STREAM_END : result == Z_OK || result == Z_BUF_ERROR;
    };
    bool ok = true;
    for (;;) {
        const std::optional<Chunk> taken = m_chunks.take();
        if (!taken) {
            // Ended: the whole text is in. Stopped: nobody waits for the rest.
            if (!m_chunks.stopped())
                ok = deflateInto(nullptr, 0, Z_FINISH);
            break;
        }
        const Chunk& chunk = *taken;
        // Pieces far larger than zlib counts in one call are not made; still, feed them in parts.
        for (std::size_t at = 0; ok && at < chunk->size(); at += 1u << 30) {
            const std::size_t length = std::min<std::size_t>(chunk->size() - at, 1u << 30);
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(chunk->data() + at), length);
            ok = deflateInto(chunk->data() + at, length, Z_NO_FLUSH);
        }
        size += chunk->size();
        if (!ok)
            break;
    }
    out.resize(qsizetype(stream.total_out));
    const bool text = stream.data_type == Z_TEXT;
    deflateEnd(&stream);
    m_result = Deflated{std::move(out), std::uint32_t(crc), size, text};
    if (!ok) {
        m_failed = true;
        // The maker need not wait for room any longer.
        m_chunks.stop();
    }
}

} // namespace zn
