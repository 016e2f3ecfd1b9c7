#include "VideoWindow/GLRenderers/ZNOverlayRenderer.h"

#include "VideoWindow/OpenGL/OTGLFunctions.h"

#include <QOpenGLFunctions_3_2_Core>

#include <algorithm>
#include <cstring>

namespace zn {

void ZNOverlayRenderer::setViewportSize(QSizeF size)
{
    if (size.width() == m_viewportSize.width() && size.height() == m_viewportSize.height())
        return;
    m_viewportSize = size;
    m_needsToUpdateProjectionMatrix = true;
    viewportSizeDidChange();
}

void ZNOverlayRenderer::setFlipped(bool flipped)
{
    if (flipped != m_flipped)
        m_needsToUpdateProjectionMatrix = true;
    m_flipped = flipped;
}

void ZNOverlayRenderer::applyProjectionIfNeeded(OTGLShader* shader)
{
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

std::unique_ptr<OTGLRectModel> ZNOverlayRenderer::makeRectModel(GLuint capacity)
{
    auto model = std::make_unique<OTGLRectModel>();
    model->prepareModelWithMaximumNumberOfRects(capacity);
    return model;
}

ZNGLBitmapTexture::~ZNGLBitmapTexture()
{
    // Without the owning context current the name cannot be deleted here; unload is the owner's.
    if (m_texture && currentGLFunctions())
        unload();
}

bool ZNGLBitmapTexture::prepare(const char* owner)
{
    if (m_texture)
        return true;
    auto* gl = currentGLFunctions();
    if (!gl)
        return false;
    gl->glGenTextures(1, &m_texture);
    if (!m_texture) {
        qCWarning(lcGLRenderers, "Failed to create texture for %s", owner);
        return false;
    }
    if (m_bitmap.isNull())
        m_bitmap = QImage(m_side, m_side, QImage::Format_ARGB32_Premultiplied);
    m_bitmap.fill(Qt::transparent);
    gl->glBindTexture(GL_TEXTURE_2D, m_texture);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_side, m_side, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, m_bitmap.constBits());
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

void ZNGLBitmapTexture::clearRows(int rows)
{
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
    gl->glBindTexture(GL_TEXTURE_2D, m_texture);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_side, rows, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, m_bitmap.constBits());
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return rows;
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
        if (auto* gl = currentGLFunctions())
            gl->glDeleteTextures(1, &m_texture);
        m_texture = 0;
    }
    m_bitmap = QImage();
}

} // namespace zn
