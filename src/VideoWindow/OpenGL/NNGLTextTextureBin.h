#pragma once

#include "VideoWindow/OpenGL/NNTextBin.h"

#include <QImage>
#include <QPoint>
#include <QtGui/qopengl.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

class QOpenGLContext;

namespace zn {

// A text bin uploaded as one texture per OpenGL context that draws it. The bin may be drawn by
// the band's worker and uploaded by several rendering threads; each context's texture is made,
// bound and deleted on the thread where that context is current.
class NNGLTextTextureBin : public NNTextBin {
public:
    using NNTextBin::NNTextBin;
    // Deletes the textures of contexts current here; the others are handed to their context,
    // which deletes them at its next refresh (deleteTexturesOfGoneBins).
    ~NNGLTextTextureBin() override;

    void draw() override;
    // True until the current context has the bitmap as last drawn.
    bool needsToRefreshTexture() const;
    // Current context: uploads the bitmap when it was drawn since the last upload.
    void refreshTextureIfRequired();
    // Current context: writes one image at `at` into the texture, made (of the bin's size,
    // undefined outside what was written) when missing. For bins filled image by image.
    void uploadSubImage(QPoint at, const QImage& image);
    // Current context: forgets its texture so that the next refresh uploads anew.
    void invalidateTexture();
    // Current context: texture unit 0 bound to this bin's texture (0 when none).
    void bindTexture() const;
    // Current context: a new texture name (0, logged, when none could be made), left bound.
    GLuint createTexture();
    GLuint textureName() const;

    // Current context: deletes the textures that went bins left behind for it.
    static void deleteTexturesOfGoneBins();

private:
    struct PerContext {
        GLuint texture = 0;
        quint64 uploadedGeneration = 0;
    };
    mutable std::mutex m_mutex; // guards m_contexts
    std::unordered_map<QOpenGLContext*, PerContext> m_contexts;
    std::atomic<quint64> m_generation{1}; // grows with every draw
};

} // namespace zn
