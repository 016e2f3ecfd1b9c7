#pragma once

#include <QMatrix4x4>
#include <QString>
#include <QtGui/qopengl.h>

class QOpenGLFunctions_3_2_Core;

namespace zn {

// A program from two GLSL sources among the resources, with a model and a projection matrix.
// Every call needs the owning OpenGL 3.2 core context current on the calling thread.
class OTGLShader {
public:
    OTGLShader();
    virtual ~OTGLShader();
    OTGLShader(const OTGLShader&) = delete;
    OTGLShader& operator=(const OTGLShader&) = delete;

    // The program name, or 0 (logged, lastErrorMessage set) when a source is missing or does
    // not compile or link.
    GLuint compileVertexShaderName(const QString& vertexName, const QString& fragmentName);
    GLuint compileVertexShaderWithName(const QString& name) { return compileShaderWithName(name, GL_VERTEX_SHADER); }
    GLuint compileFragmentShaderWithName(const QString& name)
    {
        return compileShaderWithName(name, GL_FRAGMENT_SHADER);
    }
    GLuint compileShaderWithName(const QString& name, GLenum type);
    GLuint compileShader(const QString& source, GLenum type);

    virtual void bindAttributes();
    virtual void getUniformLocations();
    virtual void use();
    void deleteProgram();

    QString lastErrorMessage() const { return m_lastErrorMessage; }
    void setLastErrorMessage(const QString& message) { m_lastErrorMessage = message; }
    GLuint programHandle() const { return m_programHandle; }
    void setProgramHandle(GLuint handle) { m_programHandle = handle; }
    QMatrix4x4 modelMatrix() const { return m_modelMatrix; }
    void setModelMatrix(const QMatrix4x4& m) { m_modelMatrix = m; }
    QMatrix4x4 projectionMatrix() const { return m_projectionMatrix; }
    void setProjectionMatrix(const QMatrix4x4& m) { m_projectionMatrix = m; }

    // Where the sources are found: ":/VideoWindow/OpenGL/<name>".
    static QString resourcePath(const QString& name);
    // The overlays' orthographic projection over a viewport: origin top-left (y down), or
    // bottom-left when flipped (movie export reads rows from the bottom).
    static QMatrix4x4 overlayProjection(QSizeF viewport, bool flipped);
    // Mirrors x about the viewport (the reversed scroll direction).
    static QMatrix4x4 reversedModelMatrix(double viewportWidth);

protected:
    QOpenGLFunctions_3_2_Core* gl() const;

private:
    GLuint m_programHandle = 0;
    QString m_lastErrorMessage;
    QMatrix4x4 m_modelMatrix;
    QMatrix4x4 m_projectionMatrix;
    GLint m_modelMatLocation = -1;
    GLint m_projMatLocation = -1;
};

// The video frame's shader: a rectangle texture on unit "tex" and a brightness offset.
class OTGLVideoBackgroundShader : public OTGLShader {
public:
    void bindAttributes() override;
    void getUniformLocations() override;
    void use() override;

    GLuint texture() const { return m_texture; }
    void setTexture(GLuint unit) { m_texture = unit; }
    float brightness() const { return m_brightness; }
    void setBrightness(float brightness) { m_brightness = brightness; }

private:
    GLuint m_texture = 0;
    float m_brightness = 0.0f; // added to each colour channel
    GLint m_textureLocation = -1;
    GLint m_brightnessLocation = -1;
};

} // namespace zn
