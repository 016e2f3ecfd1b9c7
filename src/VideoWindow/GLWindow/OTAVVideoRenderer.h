#pragma once

#include "Platform/MainQueue.h"
#include "VideoWindow/OpenGL/OTVideoRenderer.h"

#include <QImage>
#include <QMatrix4x4>
#include <QtGui/qopengl.h>

#include <cstdint>
#include <memory>

class QOpenGLFunctions_3_2_Core;

namespace zn {

class OTGLQuadForVideo;
class OTGLVideoBackgroundShader;
class ZNVideoFrameSource;

// Posted (sender: the renderer) when a player with a picture has been attached and its size read.
inline constexpr const char* kOTAVVideoRendererReadyNotification = "kOTAVVideoRendererReadyNotification";

// Draws a player's current frame as one textured quad. The player hands frames already
// converted to 32-bit BGRA on its decode thread; a frame is uploaded only when it is new,
// through a pixel-unpack buffer into a rectangle texture. Every GL call needs the owning
// context current on the calling thread; a renderer serves one thread at a time.
class OTAVVideoRenderer final : public OTVideoRenderer {
public:
    OTAVVideoRenderer();
    ~OTAVVideoRenderer() override;

    // Not owned; must outlive its use here (the window manager's player, the export's reader).
    void setPlayer(ZNVideoFrameSource* player);
    ZNVideoFrameSource* player() const { return m_player; }
    // Reads the picture size of the player's movie and announces that the renderer is ready.
    void configureOutput();

    // --- OTVideoRenderer
    void prepare() override;
    void updateSizes() override;
    // Takes the player's frame for now when it differs from the last one uploaded.
    bool hasNewFrame() const override;
    void render() override;
    void unloadResources() override;
    QSizeF videoSize() const override { return m_videoSize; }
    void setVideoSize(QSizeF size) override;
    QSizeF viewportSize() const override { return m_viewportSize; }
    void setViewportSize(QSizeF size) override;
    bool needsToUpdateSizes() const override { return m_needsToUpdateSizes; }
    void setNeedsToUpdateSizes(bool needs) override { m_needsToUpdateSizes = needs; }
    bool reserveBottomSpace() const override { return m_reserveBottomSpace; }
    void setReserveBottomSpace(bool reserve) override;
    float bottomSpace() const override { return m_bottomSpace; }
    void setBottomSpace(float fraction) override;
    float videoScaleMult() const override { return m_videoScaleMult; }
    void setVideoScaleMult(float scale) override;
    float brightness() const override { return m_brightness; }
    void setBrightness(float brightness) override { m_brightness = brightness; }
    bool isFlipped() const override { return m_flipped; }
    void setFlipped(bool flipped) override;

    QSizeF pixelBufferSize() const { return m_pixelBufferSize; }
    bool firstFrameShown() const { return m_firstFrameShown; }
    void forceToRedraw();
    QMatrix4x4 projectionMatrix() const;
    QMatrix4x4 modelMatrix() const;
    // Frames uploaded since the renderer was made (benchmarks, tests).
    std::int64_t uploadCount() const { return m_uploadCount; }
    // How frames reach the texture: through a pixel-unpack buffer (hardware drivers copy from
    // it while the CPU goes on) or straight from the frame's memory (software renderers, where
    // the buffer is only one more copy). Chosen from the renderer at `prepare`; tests force it.
    enum class UploadPath { Automatic, UnpackBuffer, Direct };
    void setUploadPath(UploadPath path) { m_uploadPathOverride = path; }
    bool uploadsThroughUnpackBuffer() const { return m_uploadThroughBuffer; }

private:
    void upload(const QImage& frame);
    // Whether the picture lands pixel for pixel in the framebuffer's memory order: flipped (the
    // picture's top row first, as uploaded), at the viewport's size, unscaled and unshaded.
    bool picturePlacesAsCopied() const;
    void copyPicture();

    ZNVideoFrameSource* m_player = nullptr;
    bool m_reserveBottomSpace = false;
    bool m_needsToUpdateSizes = false;
    float m_videoScaleMult = 1.0f;
    float m_bottomSpace = 0.0f;
    bool m_firstFrameShown = false;
    std::unique_ptr<OTGLVideoBackgroundShader> m_shader;
    std::unique_ptr<OTGLQuadForVideo> m_model;
    QSizeF m_videoSize;
    QSizeF m_viewportSize;
    QSizeF m_pixelBufferSize;
    float m_brightness = 0.0f; // added to each colour channel
    bool m_flipped = false;
    GLuint m_texture = 0;
    GLuint m_readFramebuffer = 0; // holds m_texture when the picture is copied in
    GLuint m_unpackBuffer = 0;
    qsizetype m_unpackBufferBytes = 0; // the size of its store
    UploadPath m_uploadPathOverride = UploadPath::Automatic;
    bool m_uploadThroughBuffer = true;
    QSize m_textureSize; // storage of m_texture
    bool m_hasPicture = false;
    // The frame taken by hasNewFrame and not drawn yet; the key of the last one uploaded.
    mutable QImage m_pendingFrame;
    mutable qint64 m_lastFrameKey = 0;
    std::int64_t m_uploadCount = 0;
    CancelHandle m_retry;
    bool m_retryPending = false;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0); // watched by the first-frame retry
};

} // namespace zn
