#pragma once

#include <QSizeF>

namespace zn {

// A drawer of one part of the picture into the current OpenGL context. prepare makes the GL
// objects and may be called again; update recomputes geometry and textures for the current time
// and settings; render only issues draw calls; unloadResources deletes the GL objects and needs
// the owning context current. Sizes are in pixels; flipped puts the origin at the bottom-left,
// as read-backs want it.
class OTRenderer {
public:
    virtual ~OTRenderer() = default;

    virtual void prepare() = 0;
    virtual void update() = 0;
    virtual void render() = 0;
    virtual void unloadResources() { }

    virtual QSizeF viewportSize() const { return {}; }
    virtual void setViewportSize(QSizeF) { }
    virtual bool isFlipped() const { return false; }
    virtual void setFlipped(bool) { }
};

} // namespace zn
