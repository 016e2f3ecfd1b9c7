/*
 * Builds a GLSL program from two resource files and feeds it its uniforms when it is made current.
 * compileVertexShaderName compiles both stages, fixes the attribute indices, links, and then looks
 * up the uniform locations; subclasses extend the attribute and uniform steps through the virtual
 * methods. Matrices set on the object are only stored, and reach the program at the next use.
 * Failures leave their text in m_lastErrorMessage for the caller.
 */
#include "VideoWindow/OpenGL/OTGLShader.h"

#include "VideoWindow/OpenGL/OTGLFunctions.h"
#include "VideoWindow/OpenGL/OpenGLLog.h"

#include <QFile>
#include <QOpenGLFunctions_3_2_Core>

// Q_INIT_RESOURCE must be expanded outside any namespace, hence this global function. The call
// registers the shader files even when they are linked in from a static library.
static void initVideoWindowOpenGLResources()
{
    Q_INIT_RESOURCE(VideoWindowOpenGL);
}

namespace zn {

namespace {
constexpr GLsizei kInfoLogBytes = 512;
} // namespace

OTGLShader::OTGLShader()
{
    initVideoWindowOpenGLResources();
}

OTGLShader::~OTGLShader()
{
    deleteProgram();
}

QOpenGLFunctions_3_2_Core* OTGLShader::gl() const
{
    return currentGLFunctions();
}

QString OTGLShader::resourcePath(const QString& name)
{
    return QStringLiteral(":/VideoWindow/OpenGL/") + name;
}

// Without a current context this returns 0 and leaves lastErrorMessage as it was.
GLuint OTGLShader::compileVertexShaderName(const QString& vertexName, const QString& fragmentName)
{
    auto* f = gl();
    if (!f)
        return 0;
    const GLuint vertex = compileVertexShaderWithName(vertexName);
    if (!vertex) {
        qCWarning(lcOpenGL).noquote()
            << QStringLiteral("Failed to compile vertex shader %1 (%2)").arg(vertexName, m_lastErrorMessage);
        return 0;
    }
    const GLuint fragment = compileFragmentShaderWithName(fragmentName);
    if (!fragment) {
        qCWarning(lcOpenGL).noquote()
            << QStringLiteral("Failed to compile fragment shader %1 (%2)").arg(fragmentName, m_lastErrorMessage);
        // The vertex stage already compiled, so it has to be released here or it would leak.
        f->glDeleteShader(vertex);
        return 0;
    }
    m_programHandle = f->glCreateProgram();
    f->glAttachShader(m_programHandle, vertex);
    f->glAttachShader(m_programHandle, fragment);
    // Attribute bindings take effect only at link time, so this must precede glLinkProgram.
    // Uniform locations exist only after a successful link, so they are read at the end.
    bindAttributes();
    f->glLinkProgram(m_programHandle);
    // The program keeps what it needs; the shader objects go once it is linked.
    f->glDeleteShader(vertex);
    f->glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    f->glGetProgramiv(m_programHandle, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        char log[kInfoLogBytes] = {};
        f->glGetProgramInfoLog(m_programHandle, kInfoLogBytes, nullptr, log);
        m_lastErrorMessage = QString::fromUtf8(log);
        return 0;
    }
    getUniformLocations();
    return m_programHandle;
}

GLuint OTGLShader::compileShaderWithName(const QString& name, GLenum type)
{
    QFile file(resourcePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        m_lastErrorMessage = QStringLiteral("%1: %2").arg(name, file.errorString());
        qCWarning(lcOpenGL).noquote() << QStringLiteral("Error loading shader: %1").arg(m_lastErrorMessage);
        return 0;
    }
    return compileShader(QString::fromUtf8(file.readAll()), type);
}

// The caller owns the returned shader object and must delete it. A failed one is deleted here,
// after its log has been read.
GLuint OTGLShader::compileShader(const QString& source, GLenum type)
{
    auto* f = gl();
    if (!f)
        return 0;
    const QByteArray utf8 = source.toUtf8();
    const GLuint shader = f->glCreateShader(type);
    const char* text = utf8.constData();
    // The explicit length lets GL read the source without relying on a terminating null.
    const GLint length = GLint(utf8.size());
    f->glShaderSource(shader, 1, &text, &length);
    f->glCompileShader(shader);
    GLint compiled = GL_FALSE;
    f->glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        char log[kInfoLogBytes] = {};
        f->glGetShaderInfoLog(shader, kInfoLogBytes, nullptr, log);
        m_lastErrorMessage = QString::fromUtf8(log);
        f->glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// These indices match the vertex layout set in OTGLModel::createBuffers; change both together.
void OTGLShader::bindAttributes()
{
    auto* f = gl();
    f->glBindAttribLocation(m_programHandle, 0, "aPos");
    f->glBindAttribLocation(m_programHandle, 1, "aColor");
    f->glBindAttribLocation(m_programHandle, 2, "aTexCoord");
}

// A uniform the linked program does not use gets location -1, which the glUniform calls silently
// ignore.
void OTGLShader::getUniformLocations()
{
    auto* f = gl();
    m_modelMatLocation = f->glGetUniformLocation(m_programHandle, "modelMat");
    m_projMatLocation = f->glGetUniformLocation(m_programHandle, "projMat");
}

// glUniform calls act on the program in use, so glUseProgram comes first. The matrices go up
// untransposed because QMatrix4x4 stores its data by column, as GL expects. Call again after
// changing a matrix.
void OTGLShader::use()
{
    auto* f = gl();
    if (!f)
        return;
    f->glUseProgram(m_programHandle);
    f->glUniformMatrix4fv(m_projMatLocation, 1, GL_FALSE, m_projectionMatrix.constData());
    f->glUniformMatrix4fv(m_modelMatLocation, 1, GL_FALSE, m_modelMatrix.constData());
}

void OTGLShader::deleteProgram()
{
    if (!m_programHandle)
        return;
    if (auto* f = gl())
        f->glDeleteProgram(m_programHandle);
    m_programHandle = 0;
}

// For a viewport 1080 high, y = 0 maps to 1 and y = 1080 to -1 in clip space; flipped swaps the
// two.
QMatrix4x4 OTGLShader::overlayProjection(QSizeF viewport, bool flipped)
{
    QMatrix4x4 m;
    if (flipped)
        m.ortho(0.0f, float(viewport.width()), 0.0f, float(viewport.height()), -1.0f, 1.0f);
    else
        m.ortho(0.0f, float(viewport.width()), float(viewport.height()), 0.0f, -1.0f, 1.0f);
    return m;
}

// Computes x' = width - x: with a width of 1920, x = 100 moves to 1820.
QMatrix4x4 OTGLShader::reversedModelMatrix(double viewportWidth)
{
    QMatrix4x4 m;
    m(0, 0) = -1.0f;
    m(0, 3) = float(viewportWidth);
    return m;
}

void OTGLVideoBackgroundShader::bindAttributes()
{
    OTGLShader::bindAttributes();
    gl()->glBindAttribLocation(programHandle(), 2, "aTexCoord");
}

void OTGLVideoBackgroundShader::getUniformLocations()
{
    OTGLShader::getUniformLocations();
    m_textureLocation = gl()->glGetUniformLocation(programHandle(), "tex");
    m_brightnessLocation = gl()->glGetUniformLocation(programHandle(), "brightness");
}

// The base call must come first, as it makes this program current for the two uniforms below. The
// sampler takes the texture unit's index, not a texture name.
void OTGLVideoBackgroundShader::use()
{
    OTGLShader::use();
    if (auto* f = gl()) {
        f->glUniform1f(m_brightnessLocation, m_brightness);
        f->glUniform1i(m_textureLocation, GLint(m_texture));
    }
}

} // namespace zn
