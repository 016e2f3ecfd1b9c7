#pragma once

#include <QOpenGLWidget>

#include <functional>

class QOpenGLFunctions_3_2_Core;

namespace zn {

class OTRenderer;
class UserDefaults;

// The OpenGL video window's drawing surface: a 3.2 core context of its own, no sharing. Qt draws
// it through a framebuffer object of its own, bound while the scene renders (so no renderer may
// bind framebuffer 0). With `zn_use_overlay_video_window` it is see-through wherever the scene
// leaves alpha below 1, which needs a compositing window manager. Main thread.
class ZNOpenGLView : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit ZNOpenGLView(UserDefaults& defaults, QWidget* parent = nullptr);
    ~ZNOpenGLView() override;

    // Not owned.
    void setSceneRenderer(OTRenderer* scene);
    OTRenderer* sceneRenderer() const { return m_scene; }
    // Runs once the context exists and is current, before the first size and drawing.
    void setContextReadyHandler(std::function<void()> handler) { m_contextReady = std::move(handler); }
    bool isOpaque() const { return m_opaque; }
    // The surface in device pixels.
    QSizeF pixelSize() const;
    // Asks for a drawing; several requests before it happens draw once.
    void setNeedsDisplay() { update(); }

    // The fixed drawing state of the views: blending by source alpha, no dithering, stencil,
    // depth test or face culling.
    static void setDrawingState(QOpenGLFunctions_3_2_Core& f);

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

private:
    OTRenderer* m_scene = nullptr;
    std::function<void()> m_contextReady;
    bool m_opaque = true;
};

} // namespace zn
