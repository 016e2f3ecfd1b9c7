#pragma once

#include "VideoExport/ZNExportSource.h"

#include <memory>

namespace zn {

class VideoFrameReader;

// Draws the movie's frames from the source's own pictures, scaled to the movie's size and
// centred on black: the picture without the cues, until the OpenGL scene draws the frames.
class ZNSourcePictureFrameRenderer final : public ZNMovieFrameRenderer {
public:
    explicit ZNSourcePictureFrameRenderer(QString mediaPath);
    ~ZNSourcePictureFrameRenderer() override;

    bool prepareWithOutputSize(QSize size) override;
    bool isReady() const override { return !m_size.isEmpty(); }
    bool seekToTime(double seconds) override;
    bool renderFrameAt(double seconds, uchar* bgra, int bytesPerRow) override;
    void unloadResources() override;

private:
    QString m_mediaPath;
    QSize m_size;
    std::unique_ptr<VideoFrameReader> m_reader;
    QImage m_picture;
    bool m_pictureFills = false; // the picture stood on has the movie's size: converted, not drawn
};

} // namespace zn
