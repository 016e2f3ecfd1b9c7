#pragma once

#include "Platform/Expected.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

namespace zn {

// The pictures of a movie's first video track, one at a time, for rendering frame by frame
// (movie export). Times are seconds from the track's first picture. Stepping forward decodes on
// from where the reader stands; only a jump (backwards, or further ahead than decoding on would
// be quick) seeks. Used by one thread at a time.
class VideoFrameReader {
public:
    static Expected<std::unique_ptr<VideoFrameReader>> open(const QString& path);
    ~VideoFrameReader();
    VideoFrameReader(const VideoFrameReader&) = delete;
    VideoFrameReader& operator=(const VideoFrameReader&) = delete;

    QSize size() const { return m_size; }
    double frameRate() const { return m_frameRate; }

    // The picture showing at the time, as 32-bit BGRA (QImage::Format_RGB32): the last one that
    // starts at or before it; before the first picture the first, after the last the last.
    // The image stays valid until the next call.
    Expected<QImage> frameAt(double seconds);
    // Stands on the picture frameAt would answer without converting it; answers its size.
    Expected<QSize> moveTo(double seconds);
    // The picture stood on, converted into the caller's BGRA rows of its size: the export draws
    // a picture of the movie's own size straight into its frame.
    [[nodiscard]] bool convertInto(uchar* bgra, int bytesPerRow, ZNError* error);
    // Where the picture last answered starts.
    double currentFrameStart() const { return m_currentStart; }
    // Seeks made so far (stepping forward makes none).
    std::int64_t seekCount() const { return m_seekCount; }

private:
    struct Decoder;
    VideoFrameReader();
    [[nodiscard]] bool seekTo(double seconds, ZNError* error);
    [[nodiscard]] bool decodeNext(ZNError* error);
    [[nodiscard]] bool convertCurrent(ZNError* error);
    [[nodiscard]] bool prepareConverter(ZNError* error);

    std::unique_ptr<Decoder> m_decoder;
    QSize m_size;
    double m_frameRate = 0.0;
    double m_currentStart = 0.0;
    bool m_hasCurrent = false;
    bool m_currentConverted = false;
    double m_nextStart = 0.0;
    bool m_hasNext = false;
    QImage m_image;
    QImage m_spare; // the picture before, taking turns with m_image while a caller holds one
    std::int64_t m_seekCount = 0;
};

} // namespace zn
