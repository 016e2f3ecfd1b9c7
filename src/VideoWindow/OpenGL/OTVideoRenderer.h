#pragma once

#include <QSizeF>

namespace zn {

// The drawer of the movie's picture, first in a scene's draw order: one textured quad fitted to
// the viewport, optionally leaving the band area free below it, scaled and with a brightness
// factor. Needs the owning OpenGL context current for prepare, render and unloadResources.
class OTVideoRenderer {
public:
    virtual ~OTVideoRenderer() = default;

    virtual void prepare() = 0;
    // Recomputes the projection and model matrices when a size or the scale changed.
    virtual void updateSizes() = 0;
    virtual bool hasNewFrame() const = 0;
    virtual void render() = 0;
    virtual void unloadResources() = 0;

    virtual QSizeF videoSize() const = 0;
    virtual void setVideoSize(QSizeF size) = 0;
    virtual QSizeF viewportSize() const = 0;
    virtual void setViewportSize(QSizeF size) = 0;
    virtual bool needsToUpdateSizes() const = 0;
    virtual void setNeedsToUpdateSizes(bool needs) = 0;
    virtual bool reserveBottomSpace() const = 0;
    virtual void setReserveBottomSpace(bool reserve) = 0;
    // Fraction of the viewport height kept free below the picture when reserveBottomSpace.
    virtual float bottomSpace() const = 0;
    virtual void setBottomSpace(float fraction) = 0;
    virtual float videoScaleMult() const = 0;
    virtual void setVideoScaleMult(float scale) = 0;
    virtual float brightness() const = 0;
    virtual void setBrightness(float brightness) = 0;
    virtual bool isFlipped() const { return false; }
    virtual void setFlipped(bool) { }
};

} // namespace zn
