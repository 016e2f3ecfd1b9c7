/*
 * Owns a vertex array and its buffer on the GPU, from creation through rewriting and drawing to
 * deletion. createBuffers sets up both objects; the rectangle model then takes its vertices
 * through mappedBuffer and unmapBuffer, while the video quad is filled at once and later has only
 * its texture coordinates patched. The draw methods issue the call alone, so bind must come first.
 * Every GL call goes to the context current on the thread.
 */
#include "VideoWindow/OpenGL/OTGLModel.h"

#include "VideoWindow/OpenGL/OTGLFunctions.h"
#include "VideoWindow/OpenGL/OpenGLLog.h"

#include <QOpenGLFunctions_3_2_Core>

#include <cstddef>
#include <vector>

namespace zn {

OTGLModel::~OTGLModel()
{
    deleteGLModel();
}

QOpenGLFunctions_3_2_Core* OTGLModel::gl() const
{
    return currentGLFunctions();
}

void OTGLModel::bind()
{
    gl()->glBindVertexArray(m_vertexArrayObject);
}

void OTGLModel::unbind()
{
    gl()->glBindVertexArray(0);
}

void OTGLModel::draw()
{
    gl()->glDrawArrays(GL_TRIANGLES, 0, GLsizei(m_numberOfVertices));
}

// The vertices must be written through the returned pointer before unmapBuffer, and the old ones
// cannot be relied on, because the map discards them.
OTVertex* OTGLModel::mappedBuffer()
{
    auto* f = gl();
    f->glBindBuffer(GL_ARRAY_BUFFER, m_vertexBufferObject);
    void* data = f->glMapBufferRange(GL_ARRAY_BUFFER, 0, GLsizeiptr(m_numberOfVertices) * GLsizeiptr(sizeof(OTVertex)),
                                     GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    if (!data)
        qCWarning(lcOpenGL, "OTGLModel::glMapBuffer failed with OpenGL error: %d", int(f->glGetError()));
    return static_cast<OTVertex*>(data);
}

// Works on whatever buffer is bound to GL_ARRAY_BUFFER, so no other buffer may be bound there
// after mappedBuffer. False means the written vertices may be lost and need filling again.
bool OTGLModel::unmapBuffer()
{
    auto* f = gl();
    const GLboolean ok = f->glUnmapBuffer(GL_ARRAY_BUFFER);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (ok != GL_TRUE) {
        qCWarning(lcOpenGL, "glUnmapBuffer failed with OpenGL error: %d", int(f->glGetError()));
        return false;
    }
    return true;
}

void OTGLModel::deleteGLModel()
{
    if (!m_vertexArrayObject && !m_vertexBufferObject)
        return;
    if (auto* f = gl()) {
        if (m_vertexArrayObject)
            f->glDeleteVertexArrays(1, &m_vertexArrayObject);
        if (m_vertexBufferObject)
            f->glDeleteBuffers(1, &m_vertexBufferObject);
    }
    // The names are cleared so that a second call, such as the destructor's, returns early.
    m_vertexArrayObject = 0;
    m_vertexBufferObject = 0;
}

// Replaces any earlier objects, so a model can be prepared again. The vertex array and buffer are
// both left unbound.
void OTGLModel::createBuffers(GLuint vertexCount, const OTVertex* vertices, GLenum usage)
{
    deleteGLModel();
    auto* f = gl();
    m_numberOfVertices = vertexCount;
    f->glGenVertexArrays(1, &m_vertexArrayObject);
    f->glBindVertexArray(m_vertexArrayObject);
    f->glGenBuffers(1, &m_vertexBufferObject);
    f->glBindBuffer(GL_ARRAY_BUFFER, m_vertexBufferObject);
    // Lives outside the if because vertices points into it until glBufferData has copied the data.
    // Zeroed vertices all sit at the origin, so drawing them before the first fill shows nothing.
    std::vector<OTVertex> zeros;
    if (!vertices) {
        zeros.assign(vertexCount, OTVertex{});
        vertices = zeros.data();
    }
    f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexCount) * GLsizeiptr(sizeof(OTVertex)), vertices, usage);
    // Each attribute pointer records the buffer bound at that moment, so the buffer has to be
    // bound first. In the 36-byte vertex the position starts at byte 0, the colour at 12 and the
    // texture coordinates at 28. Indices 0, 1 and 2 must match OTGLShader::bindAttributes.
    const auto stride = GLsizei(sizeof(OTVertex));
    f->glEnableVertexAttribArray(0);
    f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                             reinterpret_cast<const void*>(offsetof(OTVertex, position)));
    f->glEnableVertexAttribArray(1);
    f->glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride,
                             reinterpret_cast<const void*>(offsetof(OTVertex, color)));
    f->glEnableVertexAttribArray(2);
    f->glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                             reinterpret_cast<const void*>(offsetof(OTVertex, texCoord)));
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void OTGLRectModel::prepareModelWithMaximumNumberOfRects(GLuint capacity)
{
    createBuffers(capacity * kOTVerticesPerRect, nullptr, GL_STREAM_DRAW);
    // The new buffer holds no rectangles yet; draw skips the GL call until setRectCount reports
    // some.
    m_rectCount = 0;
}

void OTGLRectModel::draw()
{
    if (m_rectCount)
        gl()->glDrawArrays(GL_TRIANGLES, 0, GLsizei(m_rectCount * kOTVerticesPerRect));
}

void OTGLQuadForVideo::prepareModelWithVideoSize(QSizeF size)
{
    const float w = float(size.width()), h = float(size.height());
    // Triangle strip order: bottom-left, bottom-right, top-left, top-right. The bottom corners
    // take t = h and the top ones 0, so the first image row lands at the top. For 1920x1080 the
    // bottom-right corner gets (1920, 1080).
    const OTVertex quad[4] = {
        {{-0.5f, -0.5f, 0.0f}, {1, 1, 1, 1}, {0.0f, h}},
        {{0.5f, -0.5f, 0.0f}, {1, 1, 1, 1}, {w, h}},
        {{-0.5f, 0.5f, 0.0f}, {1, 1, 1, 1}, {0.0f, 0.0f}},
        {{0.5f, 0.5f, 0.0f}, {1, 1, 1, 1}, {w, 0.0f}},
    };
    createBuffers(4, quad, GL_STATIC_DRAW);
}

void OTGLQuadForVideo::resizeVideoSize(QSizeF size)
{
    auto* f = gl();
    f->glBindBuffer(GL_ARRAY_BUFFER, m_vertexBufferObject);
    const auto bytes = GLsizeiptr(m_numberOfVertices) * GLsizeiptr(sizeof(OTVertex));
    // Mapped without the invalidate flag, since only four floats are rewritten and the rest of the
    // quad must survive.
    auto* v = static_cast<OTVertex*>(f->glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT));
    if (!v) {
        qCWarning(lcOpenGL, "glMapBufferRange on array buffer (%u) failed with OpenGL error: %d (%ldbytes, %uvertices)",
                  m_vertexArrayObject, int(f->glGetError()), long(bytes), m_numberOfVertices);
        f->glBindBuffer(GL_ARRAY_BUFFER, 0);
        return;
    }
    v[0].texCoord[1] = float(size.height());
    v[1].texCoord[1] = float(size.height());
    v[1].texCoord[0] = float(size.width());
    v[3].texCoord[0] = float(size.width());
    if (f->glUnmapBuffer(GL_ARRAY_BUFFER) != GL_TRUE)
        qCWarning(lcOpenGL, "glUnmapBuffer failed with OpenGL error: %d", int(f->glGetError()));
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void OTGLQuadForVideo::draw()
{
    gl()->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

QMatrix4x4 OTGLQuadForVideo::modelMatrixWithVideoSize(QSizeF video, QSizeF viewport)
{
    return modelMatrixWithVideoSize(video, viewport, QPointF(0, 0));
}

QMatrix4x4 OTGLQuadForVideo::modelMatrixWithVideoSize(QSizeF video, QSizeF maxSize, QPointF center)
{
    QMatrix4x4 m;
    if (video.width() == 0 || video.height() == 0)
        return m;
    // The smaller ratio makes both sides fit. A 1920x1080 video in 960x960 gives min(0.5, 0.89) =
    // 0.5, hence scales of 960 and 540; the quad is one unit wide and high, so these are its final
    // sizes.
    const double s = std::min(maxSize.width() / video.width(), maxSize.height() / video.height());
    m(0, 0) = float(video.width() * s);
    m(1, 1) = float(video.height() * s);
    m(0, 3) = float(center.x());
    m(1, 3) = float(center.y());
    return m;
}

} // namespace zn
