/*
 * Shows a player's current frame in the viewport. Setters mostly just record values and mark the
 * sizes as stale; render applies them, asks the player for a frame, uploads it if it is new and
 * then draws the textured quad or copies the pixels straight across. Redraws are requested by
 * notification and not done on the spot. prepare has to run with a context current before anything
 * is drawn, and unloadResources needs that context to delete what prepare and render made.
 */
#include "VideoWindow/GLWindow/OTAVVideoRenderer.h"

#include "Platform/NotificationCenter.h"
#include "VideoWindow/GLWindow/GLWindowLog.h"
#include "VideoWindow/OpenGL/OTGLFunctions.h"
#include "VideoWindow/OpenGL/OTGLModel.h"
#include "VideoWindow/OpenGL/OTGLShader.h"
#include "VideoWindow/ZNVideoOutput.h"
#include "VideoWindow/ZNVideoWindowManager.h"

#include <QOpenGLFunctions_3_2_Core>

#include <cmath>
#include <cstring>

namespace zn {

namespace {

const QSizeF kDefaultSize(1280, 720);
// About one refresh at 60 Hz.
constexpr double kFirstFrameRetrySeconds = 0.016;

bool differs(float a, float b)
{
    // A NaN counts as a change even against another NaN, so setting one marks the sizes each time.
    return a != b || std::isnan(a) || std::isnan(b);
}

void postRedraw(const OTAVVideoRenderer* renderer)
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(ZNVideoWindowManagerForceToRedrawNotification),
                                             renderer);
}

} // namespace

OTAVVideoRenderer::OTAVVideoRenderer() = default;

OTAVVideoRenderer::~OTAVVideoRenderer()
{
    // The queued retry uses this object. The texture, buffer and framebuffer names are not deleted
    // here but in unloadResources, which has to come first.
    m_retry.cancel();
}

void OTAVVideoRenderer::setPlayer(ZNVideoFrameSource* player)
{
    if (player == m_player)
        return;
    m_player = player;
    // Forgetting the key makes the new player's first frame count as new. The texture is left
    // alone, so the old picture can still be drawn until that frame arrives.
    m_firstFrameShown = false;
    m_lastFrameKey = 0;
    m_pendingFrame = QImage();
    configureOutput();
}

void OTAVVideoRenderer::configureOutput()
{
    // Without a video track neither notification goes out. prepare comes through here as well, so
    // the ready notification can be posted more than once for one player.
    if (!m_player || !m_player->hasVideoTrack())
        return;
    const QSize size = m_player->naturalSize();
    // A player that does not know its size yet leaves the held one in place; upload then takes it
    // from the frame.
    if (!size.isEmpty())
        setVideoSize(size);
    qCInfo(lcGLWindow) << "###### Video size =" << m_videoSize;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kOTAVVideoRendererReadyNotification), this);
    postRedraw(this);
}

void OTAVVideoRenderer::prepare()
{
    qCInfo(lcGLWindow, "Prepare Video Renderer for the player...");
    QOpenGLFunctions_3_2_Core* f = currentGLFunctions();
    if (!f) {
        qCWarning(lcGLWindow, "No OpenGL context to prepare the video renderer in.");
        return;
    }
    if (!m_shader) {
        // Building the program resets the viewport, so a size set before the first prepare has to
        // be set again afterwards.
        m_viewportSize = kDefaultSize;
        m_shader = std::make_unique<OTGLVideoBackgroundShader>();
        if (!m_shader->compileVertexShaderName(QStringLiteral("OTVideoRenderSimpleVertex.glsl"),
                                               QStringLiteral("OTVideoRenderSimpleFragment.glsl")))
            qCWarning(lcGLWindow) << "The video shader failed:" << m_shader->lastErrorMessage();
    }
    if (!m_model) {
        m_model = std::make_unique<OTGLQuadForVideo>();
        // The quad needs some size to be built with; a real one replaces it later.
        if (m_videoSize.isEmpty())
            m_videoSize = kDefaultSize;
        m_model->prepareModelWithVideoSize(m_videoSize);
    }
    if (!m_texture) {
        f->glGenTextures(1, &m_texture);
        f->glBindTexture(GL_TEXTURE_RECTANGLE, m_texture);
        f->glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Rectangle textures cannot repeat.
        f->glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        f->glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        f->glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        // The new texture has no storage, and an empty size makes the next upload allocate it.
        m_textureSize = QSize();
        m_hasPicture = false;
        // A context made afresh shows the current frame again.
        m_lastFrameKey = 0;
    }
    if (!m_unpackBuffer)
        f->glGenBuffers(1, &m_unpackBuffer);
    if (m_uploadPathOverride == UploadPath::Automatic) {
        // These are Mesa's software rasterizers. They work in main memory, where going through a
        // buffer would only add a copy. A missing renderer string gives an empty name and so the
        // buffer path.
        const auto* renderer = reinterpret_cast<const char*>(f->glGetString(GL_RENDERER));
        const QByteArray name = renderer ? QByteArray(renderer) : QByteArray();
        m_uploadThroughBuffer = !name.contains("llvmpipe") && !name.contains("softpipe");
    } else {
        m_uploadThroughBuffer = m_uploadPathOverride == UploadPath::UnpackBuffer;
    }
    // A new program has no matrices yet.
    m_needsToUpdateSizes = true;
    configureOutput();
}

void OTAVVideoRenderer::setVideoSize(QSizeF size)
{
    if (size == m_videoSize)
        return;
    m_videoSize = size;
    m_needsToUpdateSizes = true;
    postRedraw(this);
}

void OTAVVideoRenderer::setViewportSize(QSizeF size)
{
    if (size == m_viewportSize)
        return;
    // Takes effect at the next render, where a context is current for glViewport; unlike
    // setVideoSize, no redraw is requested.
    m_viewportSize = size;
    m_needsToUpdateSizes = true;
}

void OTAVVideoRenderer::setReserveBottomSpace(bool reserve)
{
    if (reserve == m_reserveBottomSpace)
        return;
    m_reserveBottomSpace = reserve;
    m_needsToUpdateSizes = true;
}

void OTAVVideoRenderer::setBottomSpace(float fraction)
{
    if (!differs(fraction, m_bottomSpace))
        return;
    // A fraction of the viewport's height, used only while bottom space is reserved.
    m_bottomSpace = fraction;
    m_needsToUpdateSizes = true;
}

void OTAVVideoRenderer::setVideoScaleMult(float scale)
{
    if (!differs(scale, m_videoScaleMult))
        return;
    m_videoScaleMult = scale;
    m_needsToUpdateSizes = true;
}

void OTAVVideoRenderer::setFlipped(bool flipped)
{
    if (flipped == m_flipped)
        return;
    m_flipped = flipped;
    m_needsToUpdateSizes = true;
}

QMatrix4x4 OTAVVideoRenderer::projectionMatrix() const
{
    const double w = m_viewportSize.width(), h = m_viewportSize.height();
    QMatrix4x4 projection;
    // With reserved space the origin lies in a corner, otherwise in the middle: for 1280 by 720, x
    // runs from 0 to 1280 or from -640 to 640. Flipping swaps bottom and top. modelMatrix places
    // the quad in these same coordinates, so the two have to change together.
    if (m_reserveBottomSpace)
        projection.ortho(0.0f, float(w), m_flipped ? float(h) : 0.0f, m_flipped ? 0.0f : float(h), -1.0f, 1.0f);
    else
        projection.ortho(float(-w / 2), float(w / 2), float(m_flipped ? h / 2 : -h / 2),
                         float(m_flipped ? -h / 2 : h / 2), -1.0f, 1.0f);
    return projection;
}

QMatrix4x4 OTAVVideoRenderer::modelMatrix() const
{
    const double w = m_viewportSize.width(), h = m_viewportSize.height();
    if (m_reserveBottomSpace) {
        // For 1280 by 720, a bottom space of 0.25 and a scale of 1, the box is 540 high and
        // centred at y 450. It covers 180 to 720 and leaves the first 180 free.
        const double a = double(float(h * (1.0 - double(m_bottomSpace)))) * double(m_videoScaleMult);
        return OTGLQuadForVideo::modelMatrixWithVideoSize(m_videoSize, QSizeF(w * double(m_videoScaleMult), a),
                                                          QPointF(w / 2, h - a / 2));
    }
    return OTGLQuadForVideo::modelMatrixWithVideoSize(
        m_videoSize, QSizeF(w * double(m_videoScaleMult), h * double(m_videoScaleMult)));
}

void OTAVVideoRenderer::updateSizes()
{
    QOpenGLFunctions_3_2_Core* f = currentGLFunctions();
    // The mark stays up, so a later render tries again.
    if (!f || !m_shader || !m_model)
        return;
    f->glViewport(0, 0, GLsizei(m_viewportSize.width()), GLsizei(m_viewportSize.height()));
    // The quad samples a rectangle texture in pixels of the frame it holds.
    m_model->resizeVideoSize(m_pixelBufferSize.isEmpty() ? m_videoSize : m_pixelBufferSize);
    m_shader->setProjectionMatrix(projectionMatrix());
    m_shader->setModelMatrix(modelMatrix());
    m_needsToUpdateSizes = false;
}

bool OTAVVideoRenderer::hasNewFrame() const
{
    if (!m_player)
        return false;
    QImage frame = m_player->frameForNow();
    // Copies of one QImage share their key, so a paused player's unchanged frame is not uploaded
    // again.
    if (frame.isNull() || frame.cacheKey() == m_lastFrameKey)
        return false;
    // Asking uses up the answer: a second call for the same frame says false, so render asks once
    // per pass.
    m_lastFrameKey = frame.cacheKey();
    m_pendingFrame = std::move(frame);
    return true;
}

void OTAVVideoRenderer::upload(const QImage& frame)
{
    QOpenGLFunctions_3_2_Core* f = currentGLFunctions();
    QImage converted;
    const QImage* image = &frame;
    // The player's frames are BGRA already; anything else (a test pattern) is converted once.
    if (frame.format() != QImage::Format_RGB32 && frame.format() != QImage::Format_ARGB32 &&
        frame.format() != QImage::Format_ARGB32_Premultiplied) {
        converted = frame.convertToFormat(QImage::Format_ARGB32);
        image = &converted;
    }
    const QSize size = image->size();
    // The length of a tightly packed row; the image's own rows may be longer.
    const qsizetype rowBytes = qsizetype(size.width()) * 4;
    const qsizetype bytes = rowBytes * size.height();
    f->glBindTexture(GL_TEXTURE_RECTANGLE, m_texture);
    if (size != m_textureSize) {
        // With an unpack buffer bound, the null pointer below would mean offset 0 in that buffer
        // instead of no data.
        f->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        f->glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, size.width(), size.height(), 0, GL_BGRA,
                        GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        m_textureSize = size;
    }
    if (!m_uploadThroughBuffer) {
        f->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Counted in pixels, padding included, so that GL skips the unused end of each row.
        f->glPixelStorei(GL_UNPACK_ROW_LENGTH, int(image->bytesPerLine() / 4));
        f->glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, size.width(), size.height(), GL_BGRA,
                           GL_UNSIGNED_INT_8_8_8_8_REV, image->constBits());
        f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        m_hasPicture = true;
        ++m_uploadCount;
    } else {
        f->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_unpackBuffer);
        // The store is made once per size; mapping it invalidated lets the driver hand out fresh
        // memory while the previous upload is still in use, and reuse it (no new pages) when not.
        if (bytes != m_unpackBufferBytes) {
            f->glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(bytes), nullptr, GL_STREAM_DRAW);
            m_unpackBufferBytes = bytes;
        }
        // The buffer has to be exactly this large, which the size check above ensures. A failed
        // mapping uploads nothing and leaves m_hasPicture as it was.
        auto* destination = static_cast<uchar*>(f->glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, GLsizeiptr(bytes),
                                                                    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
        if (!destination) {
            qCWarning(lcGLWindow, "Cannot map the frame upload buffer (OpenGL error %d).", int(f->glGetError()));
        } else {
            // Rows without padding go in one copy. Otherwise row y lands at y times rowBytes: at
            // 1280 pixels wide, row 2 starts at byte 10240 whatever the image's own stride is.
            if (image->bytesPerLine() == rowBytes) {
                std::memcpy(destination, image->constBits(), size_t(bytes));
            } else {
                for (int y = 0; y < size.height(); ++y)
                    std::memcpy(destination + y * rowBytes, image->constScanLine(y), size_t(rowBytes));
            }
            // The buffer has to be unmapped before GL may read from it. A false answer means its
            // contents were lost while mapped, so they are not sent to the texture.
            if (f->glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER) == GL_TRUE) {
                f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
                f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                // The null pointer is offset 0 in the bound buffer, where the frame was just
                // written.
                f->glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, size.width(), size.height(), GL_BGRA,
                                   GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
                m_hasPicture = true;
                ++m_uploadCount;
            }
        }
    }
    // Left bound, it would turn the pointers of later uploads in this context into offsets.
    f->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    if (QSizeF(size) != m_pixelBufferSize) {
        // The frame's size in pixels is held apart from m_videoSize: the first decides what the
        // quad samples, the second goes into modelMatrix.
        m_pixelBufferSize = QSizeF(size);
        m_model->resizeVideoSize(m_pixelBufferSize);
    }
    // A player that tells its picture's size only with its frames.
    if (m_player && m_player->naturalSize().isEmpty() && QSizeF(size) != m_videoSize)
        setVideoSize(QSizeF(size));
}

void OTAVVideoRenderer::render()
{
    QOpenGLFunctions_3_2_Core* f = currentGLFunctions();
    if (!m_player || !f || !m_shader || !m_model)
        return;
    // Done before the frame is fetched, so the matrices are current even when there is no new one.
    if (m_needsToUpdateSizes)
        updateSizes();
    m_shader->setBrightness(m_brightness);
    m_shader->setTexture(0);
    m_shader->use();
    if (hasNewFrame()) {
        upload(m_pendingFrame);
        m_firstFrameShown = true;
        // The upload may have learned the video size from the frame; applying it now keeps this
        // frame from being drawn with the old shape.
        if (m_needsToUpdateSizes)
            updateSizes();
        m_shader->use();
    } else if (!m_firstFrameShown && !m_retryPending && m_player->hasVideoTrack() && MainQueue::isMainThread()) {
        // A paused player shows its first frame once it has decoded it.
        m_retryPending = true;
        // Each try ends in a redraw whose render may queue the next one, until a first frame has
        // been shown. m_retryPending keeps it to one at a time.
        m_retry = mainQueue().after(kFirstFrameRetrySeconds, [this, alive = std::weak_ptr<int>(m_lifetime)] {
            // Checked before any member is touched, since the object may be gone by then.
            if (alive.expired())
                return;
            m_retryPending = false;
            forceToRedraw();
        });
    }
    // The held picture is drawn in each pass, new frame or not.
    if (m_hasPicture && picturePlacesAsCopied()) {
        // A software renderer copies rows instead of shading every pixel of the quad.
        copyPicture();
    } else if (m_hasPicture) {
        f->glActiveTexture(GL_TEXTURE0);
        f->glBindTexture(GL_TEXTURE_RECTANGLE, m_texture);
        m_model->bind();
        m_model->draw();
        m_model->unbind();
        f->glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    }
    // Lets go of the player's image between passes; the key alone is enough to recognise it.
    m_pendingFrame = QImage();
}

bool OTAVVideoRenderer::picturePlacesAsCopied() const
{
    const QSizeF viewport = m_viewportSize;
    // A plain copy can neither scale, turn nor brighten, so each of these has to be neutral. It
    // puts the texture's row 0 at the target's row 0, which matches the flipped projection only.
    // The sides have to be whole numbers: 1280 by 720 qualifies, 1279.5 by 720 does not.
    return m_flipped && m_brightness == 0.0f && m_videoScaleMult == 1.0f &&
           (!m_reserveBottomSpace || m_bottomSpace == 0.0f) && !viewport.isEmpty() && m_pixelBufferSize == viewport &&
           m_videoSize == viewport && viewport == QSizeF(QSize(int(viewport.width()), int(viewport.height())));
}

void OTAVVideoRenderer::copyPicture()
{
    QOpenGLFunctions_3_2_Core* f = currentGLFunctions();
    if (!m_readFramebuffer)
        f->glGenFramebuffers(1, &m_readFramebuffer);
    GLint read = 0;
    // The caller may have its own framebuffer bound for reading, so it is put back at the end. The
    // one bound for drawing is not touched and receives the picture.
    f->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    f->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, m_texture, 0);
    const GLint w = GLint(m_viewportSize.width()), h = GLint(m_viewportSize.height());
    // Source and target rectangles are equal, so pixels are copied one to one. A blit bypasses the
    // shader and the viewport setting.
    f->glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
}

void OTAVVideoRenderer::forceToRedraw()
{
    postRedraw(this);
}

void OTAVVideoRenderer::unloadResources()
{
    // A retry still waiting would ask for a redraw after everything is gone.
    m_retry.cancel();
    m_retryPending = false;
    if (m_model)
        m_model->deleteGLModel();
    m_model.reset();
    if (m_shader)
        m_shader->deleteProgram();
    m_shader.reset();
    // Without a current context nothing can be deleted, but the names are still cleared below so
    // that prepare makes new ones.
    if (QOpenGLFunctions_3_2_Core* f = currentGLFunctions()) {
        if (m_texture)
            f->glDeleteTextures(1, &m_texture);
        if (m_readFramebuffer)
            f->glDeleteFramebuffers(1, &m_readFramebuffer);
        if (m_unpackBuffer)
            f->glDeleteBuffers(1, &m_unpackBuffer);
    }
    m_texture = 0;
    m_readFramebuffer = 0;
    m_unpackBuffer = 0;
    // The next buffer starts without a store, and 0 makes the first upload allocate one.
    m_unpackBufferBytes = 0;
    m_textureSize = QSize();
    m_hasPicture = false;
    m_pendingFrame = QImage();
}

} // namespace zn
