#pragma once

#include "Reports/AdvancedGenericExport/ZNBoundedHandoff.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace zn {

// A part of a workbook compressed as the workbook's zip compresses its members (raw deflate, the
// default level and memory), on a thread of its own while the text is still being made. The
// bytes are those of compressing the whole text at once.
class ZNDeflatingPart {
public:
    using Chunk = std::shared_ptr<const std::string>;
    struct Deflated {
        QByteArray data;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        // What zlib judged the text to be, which the zip records.
        bool text = false;
    };

    ZNDeflatingPart();
    // Stops the compression unfinished.
    ~ZNDeflatingPart();
    ZNDeflatingPart(const ZNDeflatingPart&) = delete;
    ZNDeflatingPart& operator=(const ZNDeflatingPart&) = delete;

    // The next piece of the text; waits while the compression is far behind.
    void write(Chunk chunk);
    // The whole text compressed, once it is; nothing when zlib failed.
    std::optional<Deflated> finish();

private:
    void run();

    ZNBoundedHandoff<Chunk> m_chunks;
    // Written by the compression's thread, read once it is joined.
    bool m_failed = false;
    Deflated m_result;
    std::thread m_thread;
};

} // namespace zn
