#pragma once

#include "VideoWindow/GLRenderers/GLRenderersLog.h"
#include "VideoWindow/OpenGL/OTGLModel.h"
#include "VideoWindow/OpenGL/OTGLShader.h"
#include "VideoWindow/OpenGL/OTRenderer.h"

#include <QImage>
#include <QPointer>

#include <algorithm>
#include <memory>

class QOpenGLContext;

namespace zn {

class ZNVideoOverlayAppearance;
using ZNOverlaySettingsPtr = std::shared_ptr<ZNVideoOverlayAppearance>;

// What every cue renderer shares: the viewport in pixels, the orientation and the projection
// that follows both.
class ZNOverlayRenderer : public OTRenderer {
public:
    QSizeF viewportSize() const override { return m_viewportSize; }
    // A size equal to the held one changes nothing (a NaN side counts as different).
    void setViewportSize(QSizeF size) override;
    bool isFlipped() const override { return m_flipped; }
    void setFlipped(bool flipped) override;
    bool needsToUpdateProjectionMatrix() const { return m_needsToUpdateProjectionMatrix; }

    // A compiled program with the identity model matrix; null (logged) when it does not build.
    static std::unique_ptr<OTGLShader> makeTexturedShader();
    static std::unique_ptr<OTGLShader> makeColouredShader();
    static std::unique_ptr<OTGLRectModel> makeRectModel(GLuint capacity);

    // Maps the model, lets fill(i, vertices) write rectangles 0..count-1 (at most the model's
    // capacity) and sets the count; a buffer that cannot be mapped leaves the count 0.
    template <typename Fill> static bool writeRects(OTGLRectModel& model, GLuint count, Fill fill)
    {
        count = std::min(count, model.numberOfVertices() / GLuint(kOTVerticesPerRect));
        OTVertex* v = count ? model.mappedBuffer() : nullptr;
        if (!v) {
            model.setRectCount(0);
            return count == 0;
        }
        for (GLuint i = 0; i < count; ++i)
            fill(i, v + std::size_t(i) * kOTVerticesPerRect);
        if (!model.unmapBuffer())
            qCWarning(lcGLRenderers, "Failed to unmap buffer!");
        model.setRectCount(count);
        return true;
    }

protected:
    virtual void viewportSizeDidChange() { }
    // The textured program and a model of capacity rectangles, each made when missing.
    static void prepareTexturedDrawing(std::unique_ptr<OTGLShader>& shader, std::unique_ptr<OTGLRectModel>& model,
                                       GLuint capacity);
    // Gives the shader the projection when it is marked, and unmarks it.
    void applyProjectionIfNeeded(OTGLShader* shader);
    QMatrix4x4 projection() const { return OTGLShader::overlayProjection(m_viewportSize, m_flipped); }

    QSizeF m_viewportSize;
    bool m_flipped = false;
    bool m_needsToUpdateProjectionMatrix = true;
};

class ZNGLBitmapTexture;
// Draws the model's rectangles with the program and the texture on unit 0.
void zn_drawTexturedModel(OTGLShader& shader, OTGLRectModel& model, const ZNGLBitmapTexture& texture);

// A square RGBA texture and the premultiplied bitmap it is drawn from (bytes B, G, R, A, top row
// first). Needs the owning context current for prepare, uploads, bind and unload.
class ZNGLBitmapTexture {
public:
    explicit ZNGLBitmapTexture(int side) : m_side(side) { }
    ~ZNGLBitmapTexture();
    ZNGLBitmapTexture(const ZNGLBitmapTexture&) = delete;
    ZNGLBitmapTexture& operator=(const ZNGLBitmapTexture&) = delete;

    // Makes the texture from a cleared bitmap when there is none; false (logged with the owner's
    // name) when no texture name can be had.
    bool prepare(const char* owner);
    bool isPrepared() const { return m_texture != 0; }
    int side() const { return m_side; }
    GLuint textureName() const { return m_texture; }
    QImage& bitmap() { return m_bitmap; }
    // The top rows, at most the side, cleared to transparent black.
    void clearRows(int rows);
    // The top rows, at most the side, sent to the texture; answers the rows sent.
    int uploadRows(int rows);
    // A rectangle of the bitmap (cut to it) sent to the texture; answers the pixels sent.
    qint64 uploadRect(const QRect& rect);
    // Texture coordinates s past 1 wrap round (a bitmap used as a ring of columns).
    void setRepeatsHorizontally();
    void bind() const;
    void unbind() const;
    // Deletes the texture and frees the bitmap; prepare makes both again.
    void unload();
    // Uploads by every cue texture of the process, for the frame-cost figures.
    static quint64 uploadCount();

private:
    int m_side;
    GLuint m_texture = 0;
    QPointer<QOpenGLContext> m_context; // the texture's; its name means nothing in another
    QImage m_bitmap;
};

} // namespace zn
