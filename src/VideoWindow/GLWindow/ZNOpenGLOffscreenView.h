#pragma once

#include "Platform/ZNError.h"

#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QtGui/qopengl.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QOffscreenSurface;
class QOpenGLContext;

namespace zn {

class OTRenderer;
struct ZNSyncTimingSnapshot;
class ZNVideoOverlayAppearance;

// An OpenGL 3.2 core context of its own with a framebuffer whose one colour renderbuffer (RGBA8)
// receives the scene, for the external output and the movie frames. Qt contexts belong to one
// thread, so every GL call of this view, of its scene and of whoever reads it back runs on the
// view's render thread: other threads hand their work over with perform, which waits for it.
class ZNOpenGLOffscreenView {
public:
    // What the external output hands from the main thread to its render thread for each frame.
    struct Mailbox {
        QStringList selectedLineUUIDs;
        QString timecodeString;
        std::shared_ptr<ZNVideoOverlayAppearance> settings;
        std::shared_ptr<const ZNSyncTimingSnapshot> syncTimingData;
        double currentTime = 0.0; // seconds
        double audioLatency = 0.0; // seconds
    };

    static constexpr int kMaximumSide = 8192;

    ZNOpenGLOffscreenView();
    // Deletes the GL objects on the render thread and ends it.
    ~ZNOpenGLOffscreenView();
    ZNOpenGLOffscreenView(const ZNOpenGLOffscreenView&) = delete;
    ZNOpenGLOffscreenView& operator=(const ZNOpenGLOffscreenView&) = delete;

    // Main thread (the surface must be made there): starts the render thread, makes the context,
    // the framebuffer and a first 640 x 480 renderbuffer, and sets the drawing state.
    [[nodiscard]] bool prepareOpenGLContext(ZNError* error);
    bool isPrepared() const { return m_context != nullptr; }
    // Runs fn on the render thread with the context current and waits for it; runs it at once
    // when called there. Does nothing before preparation.
    void perform(const std::function<void()>& fn);

    // The scene is shared with its owner, which sets it up; the view draws it.
    void setSceneRenderer(std::shared_ptr<OTRenderer> scene);
    OTRenderer* sceneRenderer() const { return m_scene.get(); }

    // Pixels: the scene's viewport, then a renderbuffer of that size rounded up.
    void updateSize(QSizeF size);
    void setViewportSize(QSizeF size) { updateSize(size); }
    // The scene's viewport; 640 x 480 without a scene.
    QSizeF viewportSize() const;
    // Render thread.
    void attachRenderBufferWithSize(QSizeF size);
    void detatchRenderBuffer();
    void update();
    void render();
    // Render thread: the framebuffer's pixels at the viewport size, bottom row first, 32-bit
    // BGRA, into `destination` of `capacity` bytes. An empty or oversized viewport, or too small
    // a destination, is refused with an error and the destination left as it was.
    [[nodiscard]] bool readPixels(void* destination, qsizetype capacity, ZNError* error);

    GLuint framebuffer() const { return m_framebuffer; }
    GLuint renderbuffer() const { return m_renderbuffer; }
    // The renderbuffer's storage as the driver reports it (render thread).
    QSize renderbufferStorageSize();

    void setMailbox(Mailbox mailbox);
    Mailbox mailbox() const;

private:
    void renderThreadLoop();
    void setUpContext(bool* ok);

    std::unique_ptr<QOffscreenSurface> m_surface; // made and deleted on the main thread
    std::unique_ptr<QOpenGLContext> m_context; // made, used and deleted on the render thread
    GLuint m_framebuffer = 0;
    GLuint m_renderbuffer = 0;
    std::shared_ptr<OTRenderer> m_scene;

    std::thread m_thread;
    std::mutex m_queueMutex; // guards m_queue and m_stop
    std::condition_variable m_queueChanged;
    std::deque<std::function<void()>> m_queue;
    bool m_stop = false;

    mutable std::mutex m_mailboxMutex; // guards m_mailbox
    Mailbox m_mailbox;
};

} // namespace zn
