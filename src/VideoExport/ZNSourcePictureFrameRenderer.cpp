/*
 * Produces export frames from the media's own pictures. A seek moves the reader and settles which
 * path the next draw takes: direct conversion when the picture already has the output size,
 * otherwise a decoded image painted scaled and centred. The size must therefore be prepared before
 * seeking, and the seek must come before the draw, whose own time argument is ignored.
 */
#include "VideoExport/ZNSourcePictureFrameRenderer.h"

#include "Platform/Media/VideoFrameReader.h"

#include <QPainter>

namespace zn {

ZNSourcePictureFrameRenderer::ZNSourcePictureFrameRenderer(QString mediaPath) : m_mediaPath(std::move(mediaPath))
{
}

ZNSourcePictureFrameRenderer::~ZNSourcePictureFrameRenderer() = default;

bool ZNSourcePictureFrameRenderer::prepareWithOutputSize(QSize size)
{
    m_size = size;
    // Media without pictures gives black frames.
    if (auto reader = VideoFrameReader::open(m_mediaPath))
        m_reader = std::move(*reader);
    return !size.isEmpty();
}

bool ZNSourcePictureFrameRenderer::seekToTime(double seconds)
{
    if (!m_reader)
        return true;
    const Expected<QSize> picture = m_reader->moveTo(seconds);
    if (!picture)
        return false;
    // A picture of the movie's own size is converted straight into the frame when drawn.
    m_picture = QImage();
    m_pictureFills = *picture == m_size;
    if (m_pictureFills)
        return true;
    Expected<QImage> frame = m_reader->frameAt(seconds);
    if (!frame)
        return false;
    m_picture = *frame;
    return true;
}

bool ZNSourcePictureFrameRenderer::renderFrameAt(double, uchar* bgra, int bytesPerRow)
{
    if (m_reader && m_pictureFills) {
        ZNError error;
        return m_reader->convertInto(bgra, bytesPerRow, &error);
    }
    // The image wraps the caller's buffer without copying it, so painting writes straight into the
    // frame.
    QImage target(bgra, m_size.width(), m_size.height(), bytesPerRow, QImage::Format_ARGB32);
    target.fill(Qt::black);
    if (m_picture.isNull())
        return true;
    // A 640×480 picture in a 1920×1080 movie is fitted to 1440×1080 and drawn at x = (1920 − 1440)
    // / 2 = 240, y = 0.
    const QSize fitted = m_picture.size().scaled(m_size, Qt::KeepAspectRatio);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(
        QRect(QPoint((m_size.width() - fitted.width()) / 2, (m_size.height() - fitted.height()) / 2), fitted),
        m_picture);
    return true;
}

void ZNSourcePictureFrameRenderer::unloadResources()
{
    m_reader.reset();
    m_picture = QImage();
    m_pictureFills = false;
}

} // namespace zn
