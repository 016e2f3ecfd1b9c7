/*
 * Keeps the viewport size and orientation for the overlay renderers, builds their programs and
 * models, and carries bitmaps from main memory into textures. A change of size or orientation only
 * raises a mark; the projection reaches the shader at the next applyProjectionIfNeeded.
 * ZNGLBitmapTexture is painted on the CPU and sent in whole or in part: prepare comes first, then
 * painting, then an upload, then bind for the draw. Without a prepared texture, a bitmap or a
 * current context the uploads send nothing and answer 0.
 */
#include "VideoWindow/GLRenderers/ZNOverlayRenderer.h"

#include "VideoWindow/OpenGL/OTGLFunctions.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_2_Core>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace zn {

namespace {
// Shared by all textures and raised just before each partial upload; the first filling in prepare
// is not counted.
std::atomic<quint64> gUploads{0};
} // namespace

quint64 ZNGLBitmapTexture::uploadCount()
{
    return gUploads.load();
}

void ZNOverlayRenderer::setViewportSize(QSizeF size)
{
    // The sides are compared exactly, since QSizeF's own comparison is approximate and would
    // swallow very small changes.
    if (size.width() == m_viewportSize.width() && size.height() == m_viewportSize.height())
        return;
    m_viewportSize = size;
    m_needsToUpdateProjectionMatrix = true;
    // Called last, so an override already sees the new size and the raised mark.
    viewportSizeDidChange();
}

void ZNOverlayRenderer::setFlipped(bool flipped)
{
    // The mark is only raised here: flipping there and back before a draw leaves it set, which
    // costs one needless projection and nothing else.
    if (flipped != m_flipped)
        m_needsToUpdateProjectionMatrix = true;
    m_flipped = flipped;
}

void ZNOverlayRenderer::applyProjectionIfNeeded(OTGLShader* shader)
{
    // Without a shader the mark stays up, so a program made later still gets its projection. One
    // mark serves one program: the first call lowers it for any other.
    if (!m_needsToUpdateProjectionMatrix || !shader)
        return;
    shader->setProjectionMatrix(projection());
    m_needsToUpdateProjectionMatrix = false;
}

namespace {

std::unique_ptr<OTGLShader> makeShader(const char* vertex, const char* fragment)
{
    auto shader = std::make_unique<OTGLShader>();
    if (!shader->compileVertexShaderName(QString::fromLatin1(vertex), QString::fromLatin1(fragment))) {
        qCWarning(lcGLRenderers).noquote() << QStringLiteral("Cannot build the program of %1: %2")
                                                  .arg(QString::fromLatin1(fragment), shader->lastErrorMessage());
        return nullptr;
    }
    return shader;
}

} // namespace

std::unique_ptr<OTGLShader> ZNOverlayRenderer::makeTexturedShader()
{
    return makeShader("OTSimpleTexturedVertex.glsl", "OTSimpleTexturedFragment.glsl");
}

std::unique_ptr<OTGLShader> ZNOverlayRenderer::makeColouredShader()
{
    return makeShader("OTColoredRectVertex.glsl", "OTColoredRectFragment.glsl");
}

void ZNOverlayRenderer::prepareTexturedDrawing(std::unique_ptr<OTGLShader>& shader,
                                               std::unique_ptr<OTGLRectModel>& model, GLuint capacity)
{
    // What exists is kept, so repeated calls are cheap, and a program that failed to build is
    // tried again. The capacity counts only when the model is made; a later call with a larger one
    // does not grow it.
    if (!shader)
        shader = makeTexturedShader();
    if (!model)
        model = makeRectModel(capacity);
}

void zn_drawTexturedModel(OTGLShader& shader, OTGLRectModel& model, const ZNGLBitmapTexture& texture)
{
    texture.bind();
    model.bind();
    shader.use();
    model.draw();
    model.unbind();
    texture.unbind();
}

std::unique_ptr<OTGLRectModel> ZNOverlayRenderer::makeRectModel(GLuint capacity)
{
    auto model = std::make_unique<OTGLRectModel>();
    model->prepareModelWithMaximumNumberOfRects(capacity);
    return model;
}

ZNGLBitmapTexture::~ZNGLBitmapTexture()
{
    // The texture name is deleted only if its own context is current at this moment.
    unload();
}

bool ZNGLBitmapTexture::prepare(const char* owner)
{
    // An existing texture keeps its contents; only unload makes the next call start afresh.
    if (m_texture)
        return true;
    auto* gl = currentGLFunctions();
    if (!gl)
        return false;
    gl->glGenTextures(1, &m_texture);
    m_context = QOpenGLContext::currentContext();
    if (!m_texture) {
        qCWarning(lcGLRenderers, "Failed to create texture for %s", owner);
        return false;
    }
    // Made only after a texture name was had, so a failed prepare leaves the bitmap null and
    // clearing and uploading do nothing. A new QImage has undefined pixels, hence the fill.
    if (m_bitmap.isNull())
        m_bitmap = QImage(m_side, m_side, QImage::Format_ARGB32_Premultiplied);
    m_bitmap.fill(Qt::transparent);
    gl->glBindTexture(GL_TEXTURE_2D, m_texture);
    // The default minifying filter expects mipmaps; with none supplied, the texture would be
    // incomplete without this line.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The pixel type reads each pixel as one 32-bit word with alpha on top, which is how QImage
    // holds this format, so no conversion is needed.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_side, m_side, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     m_bitmap.constBits());
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

void ZNGLBitmapTexture::clearRows(int rows)
{
    // With a side of 1024, 1500 rows become 1024 and -3 become 0; a null bitmap gives 0 and is not
    // touched.
    rows = std::clamp(rows, 0, m_bitmap.isNull() ? 0 : m_side);
    if (rows)
        std::memset(m_bitmap.bits(), 0, std::size_t(rows) * std::size_t(m_bitmap.bytesPerLine()));
}

int ZNGLBitmapTexture::uploadRows(int rows)
{
    rows = std::clamp(rows, 0, m_bitmap.isNull() ? 0 : m_side);
    auto* gl = currentGLFunctions();
    if (!rows || !m_texture || !gl)
        return 0;
    ++gUploads;
    gl->glBindTexture(GL_TEXTURE_2D, m_texture);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Rows are sent at full width, so the data is contiguous and needs no row length.
    gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_side, rows, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                        m_bitmap.constBits());
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return rows;
}

qint64 ZNGLBitmapTexture::uploadRect(const QRect& rect)
{
    // With a side of 1024, a rectangle at x 1000 that is 100 wide and 5 high is cut to 24 by 5,
    // and the answer is 120 pixels.
    const QRect r = m_bitmap.isNull() ? QRect() : rect.intersected(m_bitmap.rect());
    auto* gl = currentGLFunctions();
    if (r.isEmpty() || !m_texture || !gl)
        return 0;
    ++gUploads;
    gl->glBindTexture(GL_TEXTURE_2D, m_texture);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Makes GL step a whole bitmap row between the rectangle's rows; otherwise it would read them
    // as if packed together. It is context state, so it goes back to 0 below for the other
    // uploads.
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, m_side);
    gl->glTexSubImage2D(GL_TEXTURE_2D, 0, r.x(), r.y(), r.width(), r.height(), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                        m_bitmap.constScanLine(r.y()) + std::size_t(r.x()) * 4);
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return qint64(r.width()) * r.height();
}

void ZNGLBitmapTexture::setRepeatsHorizontally()
{
    auto* gl = currentGLFunctions();
    if (!m_texture || !gl)
        return;
    // Wrapping belongs to the texture and prepare sets clamping, so this has to be called again
    // after each unload and prepare.
    gl->glBindTexture(GL_TEXTURE_2D, m_texture);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

void ZNGLBitmapTexture::bind() const
{
    if (auto* gl = currentGLFunctions()) {
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, m_texture);
    }
}

void ZNGLBitmapTexture::unbind() const
{
    if (auto* gl = currentGLFunctions())
        gl->glBindTexture(GL_TEXTURE_2D, 0);
}

void ZNGLBitmapTexture::unload()
{
    if (m_texture) {
        // Only in its own context; a context that went took the texture with it.
        auto* gl = currentGLFunctions();
        if (gl && m_context && QOpenGLContext::currentContext() == m_context)
            gl->glDeleteTextures(1, &m_texture);
        // Forgotten even when it could not be deleted, so that prepare makes a new texture.
        m_texture = 0;
    }
    m_bitmap = QImage();
}

} // namespace zn
