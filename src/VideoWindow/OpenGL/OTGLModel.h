#pragma once

#include "VideoWindow/OpenGL/OTVertexFill.h"

#include <QMatrix4x4>
#include <QSizeF>
#include <QtGui/qopengl.h>

class QOpenGLFunctions_3_2_Core;

namespace zn {

// One vertex array object with one vertex buffer of OTVertex. Needs the owning OpenGL 3.2 core
// context current on the calling thread.
class OTGLModel {
public:
    OTGLModel() = default;
    virtual ~OTGLModel();
    OTGLModel(const OTGLModel&) = delete;
    OTGLModel& operator=(const OTGLModel&) = delete;

    void bind();
    void unbind();
    virtual void draw();
    // The whole buffer mapped for writing, previous contents discarded; null (logged) when it
    // cannot be mapped. The buffer stays bound until unmapBuffer.
    OTVertex* mappedBuffer();
    bool unmapBuffer();
    void deleteGLModel();

    GLuint vertexArrayObject() const { return m_vertexArrayObject; }
    GLuint vertexBufferObject() const { return m_vertexBufferObject; }
    GLuint numberOfVertices() const { return m_numberOfVertices; }

protected:
    QOpenGLFunctions_3_2_Core* gl() const;
    // Makes the array and buffer with the vertex layout; the buffer holds `vertices`.
    void createBuffers(GLuint vertexCount, const OTVertex* vertices, GLenum usage);

    GLuint m_vertexArrayObject = 0;
    GLuint m_vertexBufferObject = 0;
    GLuint m_numberOfVertices = 0;
};

// Up to a fixed number of rectangles, six vertices each; draws the first rectCount.
class OTGLRectModel : public OTGLModel {
public:
    void prepareModelWithMaximumNumberOfRects(GLuint capacity);
    void draw() override;
    GLuint rectCount() const { return m_rectCount; }
    void setRectCount(GLuint count) { m_rectCount = std::min(count, m_numberOfVertices / kOTVerticesPerRect); }

private:
    GLuint m_rectCount = 0;
};

// The video frame's unit quad, with texture coordinates in pixels of a rectangle texture.
class OTGLQuadForVideo : public OTGLModel {
public:
    void prepareModelWithVideoSize(QSizeF size);
    void resizeVideoSize(QSizeF size);
    void draw() override;

    // The quad fitted into the target, aspect kept, centred on the origin (or on center).
    static QMatrix4x4 modelMatrixWithVideoSize(QSizeF video, QSizeF viewport);
    static QMatrix4x4 modelMatrixWithVideoSize(QSizeF video, QSizeF maxSize, QPointF center);
};

} // namespace zn
