/*
 * Keeps one atlas bitmap available as a texture in each OpenGL context that draws it. Each draw
 * raises a generation number, and a context uploads again when the number it last recorded
 * differs; writing single images also records the current number. A texture has to be deleted
 * where its context is current, so a destroyed bin leaves the others in a process-wide list keyed
 * by context, and the next refresh there deletes them. The mutex around the per-context map is not
 * held during uploads.
 */
#include "VideoWindow/OpenGL/NNGLTextTextureBin.h"

#include "VideoWindow/OpenGL/OTGLFunctions.h"
#include "VideoWindow/OpenGL/OpenGLLog.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_2_Core>

#include <vector>

namespace zn {

namespace {

std::mutex gGoneMutex; // guards gGoneTextures
std::unordered_map<QOpenGLContext*, std::vector<GLuint>> gGoneTextures;

} // namespace

// Takes m_mutex first and gGoneMutex inside it, so code that holds gGoneMutex must not reach for a
// bin's mutex.
NNGLTextTextureBin::~NNGLTextTextureBin()
{
    QOpenGLContext* current = QOpenGLContext::currentContext();
    std::lock_guard lock(m_mutex);
    for (auto& [context, state] : m_contexts) {
        if (!state.texture)
            continue;
        if (context == current) {
            if (auto* gl = currentGLFunctions())
                gl->glDeleteTextures(1, &state.texture);
        } else {
            std::lock_guard goneLock(gGoneMutex);
            gGoneTextures[context].push_back(state.texture);
        }
    }
}

void NNGLTextTextureBin::deleteTexturesOfGoneBins()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    auto* gl = currentGLFunctions();
    if (!gl)
        return;
    std::vector<GLuint> names;
    {
        std::lock_guard lock(gGoneMutex);
        auto it = gGoneTextures.find(context);
        if (it == gGoneTextures.end())
            return;
        // The names are moved out under the lock so that the OpenGL call runs without it and
        // destructors on other threads need not wait.
        names = std::move(it->second);
        gGoneTextures.erase(it);
    }
    gl->glDeleteTextures(GLsizei(names.size()), names.data());
}

void NNGLTextTextureBin::draw()
{
    NNTextBin::draw();
    ++m_generation;
}

bool NNGLTextTextureBin::needsToRefreshTexture() const
{
    std::lock_guard lock(m_mutex);
    auto it = m_contexts.find(QOpenGLContext::currentContext());
    return it == m_contexts.end() || it->second.uploadedGeneration != m_generation.load();
}

GLuint NNGLTextTextureBin::textureName() const
{
    std::lock_guard lock(m_mutex);
    auto it = m_contexts.find(QOpenGLContext::currentContext());
    return it == m_contexts.end() ? 0 : it->second.texture;
}

GLuint NNGLTextTextureBin::createTexture()
{
    auto* gl = currentGLFunctions();
    if (!gl)
        return 0;
    GLuint name = 0;
    gl->glGenTextures(1, &name);
    if (!name) {
        qCWarning(lcOpenGL, "Failed to create texture for bin %llu", qulonglong(binIndex()));
        return 0;
    }
    gl->glBindTexture(GL_TEXTURE_2D, name);
    // The default minifying filter needs mipmaps and only level 0 is uploaded; without GL_LINEAR
    // the texture would be incomplete and could not be sampled.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Locked here, so callers must have released m_mutex: it is not recursive.
    std::lock_guard lock(m_mutex);
    m_contexts[QOpenGLContext::currentContext()].texture = name;
    return name;
}

void NNGLTextTextureBin::refreshTextureIfRequired()
{
    auto* gl = currentGLFunctions();
    if (!gl)
        return;
    deleteTexturesOfGoneBins();
    QOpenGLContext* context = QOpenGLContext::currentContext();
    const quint64 generation = m_generation.load();
    GLuint name = 0;
    {
        std::lock_guard lock(m_mutex);
        // A context seen for the first time gets a record with uploadedGeneration 0, which differs
        // from m_generation because that starts at 1, so the first call uploads.
        PerContext& state = m_contexts[context];
        if (state.uploadedGeneration == generation)
            return;
        state.uploadedGeneration = generation;
        name = state.texture;
    }
    const uchar* data = dataFromContext();
    if (!data) {
        qCWarning(lcOpenGL, "No image data from text bin %llu", qulonglong(binIndex()));
        return;
    }
    if (name)
        gl->glBindTexture(GL_TEXTURE_2D, name);
    else if (!createTexture())
        return;
    const QSize pixels = pixelSize();
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // GL_BGRA with the reversed packed type reads each pixel as a 32-bit word 0xAARRGGBB, which is
    // how the premultiplied QImage stores it, whatever the byte order.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pixels.width(), pixels.height(), 0, GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, data);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

void NNGLTextTextureBin::uploadSubImage(QPoint at, const QImage& image)
{
    auto* gl = currentGLFunctions();
    if (!gl || image.isNull())
        return;
    const QImage pixels = image.format() == QImage::Format_ARGB32_Premultiplied
                              ? image
                              : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    GLuint name = textureName();
    if (name) {
        gl->glBindTexture(GL_TEXTURE_2D, name);
    } else {
        if (!(name = createTexture()))
            return;
        const QSize size = pixelSize();
        // Null data only reserves the storage, which glTexSubImage2D below needs to exist.
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size.width(), size.height(), 0, GL_BGRA,
                         GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    }
    {
        std::lock_guard lock(m_mutex);
        // Marks the context as up to date; otherwise the next refresh would try to upload the
        // bin's whole bitmap over the images written one by one.
        m_contexts[QOpenGLContext::currentContext()].uploadedGeneration = m_generation.load();
    }
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The row length counts pixels of 4 bytes, so a line of 400 bytes gives 100. It goes back to 0
    // below because refreshTextureIfRequired relies on rows as long as the image is wide.
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pixels.bytesPerLine() / 4));
    gl->glTexSubImage2D(GL_TEXTURE_2D, 0, at.x(), at.y(), pixels.width(), pixels.height(), GL_BGRA,
                        GL_UNSIGNED_INT_8_8_8_8_REV, pixels.constBits());
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

void NNGLTextTextureBin::invalidateTexture()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    std::lock_guard lock(m_mutex);
    auto it = m_contexts.find(context);
    if (it == m_contexts.end())
        return;
    if (it->second.texture) {
        if (auto* gl = currentGLFunctions())
            gl->glDeleteTextures(1, &it->second.texture);
        qCInfo(lcOpenGL, "Invalidate text bin texture %u", it->second.texture);
    }
    m_contexts.erase(it);
}

void NNGLTextTextureBin::bindTexture() const
{
    auto* gl = currentGLFunctions();
    if (!gl)
        return;
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, textureName());
}

} // namespace zn
