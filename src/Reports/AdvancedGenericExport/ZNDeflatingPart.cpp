#include "Reports/AdvancedGenericExport/ZNDeflatingPart.h"

#include <zlib.h>

namespace zn {

namespace {

// A few chunks in hand: the text made runs ahead of the compression only that far.
constexpr std::size_t kChunksAhead = 8;

} // namespace

ZNDeflatingPart::ZNDeflatingPart() : m_thread([this] { run(); })
{
}

ZNDeflatingPart::~ZNDeflatingPart()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void ZNDeflatingPart::write(Chunk chunk)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_stopped || m_failed || m_chunks.size() < kChunksAhead; });
    if (m_stopped || m_failed)
        return;
    m_chunks.push_back(std::move(chunk));
    m_changed.notify_all();
}

std::optional<ZNDeflatingPart::Deflated> ZNDeflatingPart::finish()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }
    m_thread.join();
    if (m_failed || m_stopped)
        return std::nullopt;
    return std::move(m_result);
}

void ZNDeflatingPart::run()
{
    z_stream stream{};
    // The settings of the zip writer the workbook library uses: what it wrote, byte for byte.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        const std::lock_guard lock(m_mutex);
        m_failed = true;
        m_changed.notify_all();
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
        Chunk chunk;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopped || m_ended || !m_chunks.empty(); });
            if (m_stopped)
                break;
            if (m_chunks.empty()) {
                ok = deflateInto(nullptr, 0, Z_FINISH);
                break;
            }
            chunk = std::move(m_chunks.front());
            m_chunks.pop_front();
            m_changed.notify_all();
        }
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
    const std::lock_guard lock(m_mutex);
    if (!ok)
        m_failed = true;
    m_result = Deflated{std::move(out), std::uint32_t(crc), size, text};
    m_changed.notify_all();
}

} // namespace zn
