/*
 * Owns a private OpenGL context on a thread of its own and lets other threads draw there by
 * queuing closures. prepareOpenGLContext makes the surface, starts the thread and has it build the
 * context and framebuffer; from then on perform pushes work through the queue and blocks until it
 * has run. A frame goes through update, render and readPixels inside such a closure, because these
 * work on the calling thread, while updateSize and renderbufferStorageSize make the switch
 * themselves. The mailbox is independent of the queue and has its own lock.
 */
#include "VideoWindow/GLWindow/ZNOpenGLOffscreenView.h"

#include "Platform/MainQueue.h"
#include "VideoWindow/GLWindow/GLWindowLog.h"
#include "VideoWindow/GLWindow/ZNOpenGLView.h"
#include "VideoWindow/OpenGL/OTGLFunctions.h"
#include "VideoWindow/OpenGL/OTRenderer.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_2_Core>

#include <algorithm>
#include <cmath>
#include <future>

namespace zn {

namespace {

QSurfaceFormat offscreenFormat()
{
    QSurfaceFormat format;
    format.setVersion(3, 2);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setAlphaBufferSize(8);
    return format;
}

ZNError offscreenError(const QString& message)
{
    return ZNError{QStringLiteral("Zarnel.VideoWindow"), 1, message};
}

} // namespace

ZNOpenGLOffscreenView::ZNOpenGLOffscreenView() = default;

// GL objects are deleted through perform while the context still exists; only then is the loop
// told to stop. After a failed preparation there is no context, so perform skips the closure, but
// the thread is still stopped and joined.
ZNOpenGLOffscreenView::~ZNOpenGLOffscreenView()
{
    if (m_thread.joinable()) {
        perform([this] {
            QOpenGLFunctions_3_2_Core* f = currentGLFunctions();
            if (f) {
                f->glBindFramebuffer(GL_FRAMEBUFFER, 0);
                if (m_renderbuffer)
                    f->glDeleteRenderbuffers(1, &m_renderbuffer);
                if (m_framebuffer)
                    f->glDeleteFramebuffers(1, &m_framebuffer);
            }
            m_renderbuffer = 0;
            m_framebuffer = 0;
            // The scene's owner unloads it; what is left goes with the context.
            m_scene.reset();
            if (m_context)
                m_context->doneCurrent();
            m_context.reset();
        });
        {
            // Set under the queue's lock, so the loop cannot test the flag, miss the change and
            // then sleep through the notification.
            std::lock_guard lock(m_queueMutex);
            m_stop = true;
        }
        m_queueChanged.notify_all();
        m_thread.join();
    }
    m_surface.reset();
}

bool ZNOpenGLOffscreenView::prepareOpenGLContext(ZNError* error)
{
    Q_ASSERT(MainQueue::isMainThread());
    // A repeated call starts nothing and answers whether the first one got its context.
    if (m_thread.joinable())
        return m_context != nullptr;
    m_surface = std::make_unique<QOffscreenSurface>();
    m_surface->setFormat(offscreenFormat());
    m_surface->create();
    if (!m_surface->isValid()) {
        qCWarning(lcGLWindow, "No OpenGL pixel format!");
        *error = offscreenError(QObject::tr("No OpenGL surface can be made for offscreen drawing."));
        return false;
    }
    m_thread = std::thread([this] { renderThreadLoop(); });
    bool ok = false;
    std::promise<void> done;
    {
        // Queued by hand because perform skips its work while m_context is null. The closure
        // refers to locals, so this function must not return before the wait below ends.
        std::lock_guard lock(m_queueMutex);
        m_queue.push_back([this, &ok, &done] {
            setUpContext(&ok);
            done.set_value();
        });
    }
    m_queueChanged.notify_all();
    done.get_future().wait();
    if (!ok) {
        *error = offscreenError(QObject::tr("No OpenGL 3.2 context can be made for offscreen drawing."));
        return false;
    }
    return true;
}

// Works on a local pointer and moves it to m_context only after the checks, since isPrepared and
// perform take a non-null m_context as usable. An early return leaves ok false and destroys the
// context here, on the thread that made it.
void ZNOpenGLOffscreenView::setUpContext(bool* ok)
{
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(offscreenFormat());
    if (!context->create()) {
        qCWarning(lcGLWindow, "Fatal error: Failed to create the offscreen OpenGL context!");
        return;
    }
    const QSurfaceFormat got = context->format();
    // The driver may give another version than the one asked for: 3.1 counts as 31 and is refused,
    // 4.1 counts as 41 and passes.
    if (got.majorVersion() * 10 + got.minorVersion() < 32 || !context->makeCurrent(m_surface.get())) {
        qCWarning(lcGLWindow, "Fatal error: No OpenGL 3.2 core context for offscreen drawing!");
        return;
    }
    QOpenGLFunctions_3_2_Core* f = currentGLFunctions();
    if (!f) {
        context->doneCurrent();
        return;
    }
    m_context = std::move(context);
    f->glGenFramebuffers(1, &m_framebuffer);
    f->glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    // The same size viewportSize reports without a scene, so storage and viewport agree from the
    // start.
    attachRenderBufferWithSize(QSizeF(640, 480));
    ZNOpenGLView::setDrawingState(*f);
    *ok = true;
}

// Takes tasks one at a time in order of arrival. The loop ends only on an empty queue, so if two
// tasks are waiting when m_stop is set, both still run.
void ZNOpenGLOffscreenView::renderThreadLoop()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_queueMutex);
            m_queueChanged.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        task();
    }
}

void ZNOpenGLOffscreenView::perform(const std::function<void()>& fn)
{
    if (!m_thread.joinable())
        return;
    // Queuing from the render thread would wait for a task that only this same thread could run.
    if (std::this_thread::get_id() == m_thread.get_id()) {
        fn();
        return;
    }
    std::promise<void> done;
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.push_back([this, &fn, &done] {
            if (m_context && QOpenGLContext::currentContext() != m_context.get())
                m_context->makeCurrent(m_surface.get());
            // Without a context fn is skipped, yet done is still signalled, or the caller would
            // wait forever.
            if (m_context)
                fn();
            done.set_value();
        });
    }
    m_queueChanged.notify_all();
    done.get_future().wait();
}

void ZNOpenGLOffscreenView::setSceneRenderer(std::shared_ptr<OTRenderer> scene)
{
    m_scene = std::move(scene);
}

QSizeF ZNOpenGLOffscreenView::viewportSize() const
{
    return m_scene ? m_scene->viewportSize() : QSizeF(640, 480);
}

void ZNOpenGLOffscreenView::updateSize(QSizeF size)
{
    perform([this, size] {
        if (m_scene)
            m_scene->setViewportSize(size);
        attachRenderBufferWithSize(size);
    });
}

void ZNOpenGLOffscreenView::detatchRenderBuffer()
{
    QOpenGLFunctions_3_2_Core* f = currentGLFunctions();
    if (!f || !m_renderbuffer)
        return;
    f->glBindRenderbuffer(GL_RENDERBUFFER, 0);
    f->glDeleteRenderbuffers(1, &m_renderbuffer);
    m_renderbuffer = 0;
}

void ZNOpenGLOffscreenView::attachRenderBufferWithSize(QSizeF size)
{
    QOpenGLFunctions_3_2_Core* f = currentGLFunctions();
    if (!f)
        return;
    // Each size gets a new renderbuffer under a new name, which is why it has to be attached to
    // the framebuffer again below.
    detatchRenderBuffer();
    // A fractional size gets the whole last pixel; the driver refuses what it cannot hold.
    const GLsizei width = GLsizei(std::clamp(std::ceil(size.width()), 0.0, double(kMaximumSide)));
    // For example 719.5 becomes 720, 9000 becomes 8192 and a negative height becomes 0.
    const GLsizei height = GLsizei(std::clamp(std::ceil(size.height()), 0.0, double(kMaximumSide)));
    f->glGenRenderbuffers(1, &m_renderbuffer);
    f->glBindRenderbuffer(GL_RENDERBUFFER, m_renderbuffer);
    f->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    f->glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    f->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_renderbuffer);
    if (f->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        qCWarning(lcGLWindow, "Failed!");
    qCInfo(lcGLWindow) << "Viewport size changed to" << size;
}

QSize ZNOpenGLOffscreenView::renderbufferStorageSize()
{
    // Stays the invalid QSize of -1 x -1 when there is no context or no renderbuffer to ask.
    QSize size;
    perform([this, &size] {
        QOpenGLFunctions_3_2_Core* f = currentGLFunctions();
        if (!f || !m_renderbuffer)
            return;
        GLint width = 0, height = 0;
        f->glBindRenderbuffer(GL_RENDERBUFFER, m_renderbuffer);
        f->glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
        f->glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
        size = QSize(width, height);
    });
    return size;
}

void ZNOpenGLOffscreenView::update()
{
    if (m_scene)
        m_scene->update();
}

void ZNOpenGLOffscreenView::render()
{
    if (!m_scene)
        return;
    if (QOpenGLFunctions_3_2_Core* f = currentGLFunctions())
        f->glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    m_scene->render();
}

bool ZNOpenGLOffscreenView::readPixels(void* destination, qsizetype capacity, ZNError* error)
{
    const QSizeF size = viewportSize();
    // Truncated, while the renderbuffer is rounded up: a viewport 99.5 wide has 100 columns of
    // storage, of which 99 are read.
    const int width = int(size.width()), height = int(size.height());
    if (width <= 0 || height <= 0 || width > kMaximumSide || height > kMaximumSide) {
        qCWarning(lcGLWindow) << "Invalid framebuffer with size" << size;
        *error =
            offscreenError(QObject::tr("A picture of %1 x %2 pixels cannot be read back; each side must be 1 to %3.")
                               .arg(width)
                               .arg(height)
                               .arg(kMaximumSide));
        return false;
    }
    // Four bytes a pixel, so 1920 x 1080 needs 8294400 bytes.
    if (capacity < qsizetype(width) * height * 4) {
        *error =
            offscreenError(QObject::tr("The frame's memory is too small for %1 x %2 pixels.").arg(width).arg(height));
        return false;
    }
    QOpenGLFunctions_3_2_Core* f = currentGLFunctions();
    if (!f) {
        *error = offscreenError(QObject::tr("No OpenGL context to read the picture from."));
        return false;
    }
    f->glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    // Rows are written without gaps, as the capacity check assumes. Both settings belong to the
    // context and keep whatever value was set last, so they are set before each read.
    f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    f->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    f->glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, destination);
    return true;
}

void ZNOpenGLOffscreenView::setMailbox(Mailbox mailbox)
{
    std::lock_guard lock(m_mailboxMutex);
    m_mailbox = std::move(mailbox);
}

// Returns a copy taken under the lock, so values handed over together are read together; the
// settings and timing objects behind the pointers remain shared.
ZNOpenGLOffscreenView::Mailbox ZNOpenGLOffscreenView::mailbox() const
{
    std::lock_guard lock(m_mailboxMutex);
    return m_mailbox;
}

} // namespace zn
