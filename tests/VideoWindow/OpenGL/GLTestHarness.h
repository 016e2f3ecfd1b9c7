/*
 * Gives OpenGL tests a current context to draw in and a way to judge the pixels. A test calls
 * create, draws through gl() into the framebuffer that create leaves bound, fetches the result
 * with readBack and hands it to imagesMatch together with the expected image. create reports
 * failure as null plus a reason and fails no test itself, so the caller decides what a machine
 * without OpenGL means. gl() and readBack rely on the context that create made current.
 */
#pragma once

// An offscreen OpenGL 3.2 core context with a framebuffer to draw into and read back, and an
// image comparison that leaves the actual and difference images behind when it fails.

#include <QDir>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_3_2_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QStandardPaths>
#include <QSurfaceFormat>

#include <gtest/gtest.h>

#include <memory>

namespace zn::test {

class GLTestContext {
public:
    // Empty when the machine offers no 3.2 core context; the reason is in `why`.
    static std::unique_ptr<GLTestContext> create(QSize size, QString* why)
    {
        // The constructor is private, which std::make_unique cannot reach, hence the plain new.
        auto c = std::unique_ptr<GLTestContext>(new GLTestContext);
        QSurfaceFormat format;
        format.setVersion(3, 2);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setAlphaBufferSize(8);
        c->m_context.setFormat(format);
        if (!c->m_context.create()) {
            *why = QStringLiteral("no OpenGL context");
            return nullptr;
        }
        // Creation may succeed with another version or profile than requested, so the format
        // really obtained is what counts.
        const QSurfaceFormat got = c->m_context.format();
        // Version 4.1 becomes 41 and passes, 2.1 becomes 21 and is refused. A compatibility
        // profile is refused whatever its version.
        if (got.majorVersion() * 10 + got.minorVersion() < 32 || got.profile() != QSurfaceFormat::CoreProfile) {
            *why = QStringLiteral("OpenGL %1.%2 without a 3.2 core profile")
                       .arg(got.majorVersion())
                       .arg(got.minorVersion());
            return nullptr;
        }
        // The surface takes the format the context ended up with, not the requested one, so that
        // the two are compatible in makeCurrent.
        c->m_surface.setFormat(got);
        c->m_surface.create();
        if (!c->m_context.makeCurrent(&c->m_surface)) {
            *why = QStringLiteral("cannot make the context current");
            return nullptr;
        }
        // Creating a framebuffer object needs a current context, so this cannot move above
        // makeCurrent.
        c->m_fbo = std::make_unique<QOpenGLFramebufferObject>(size);
        c->m_fbo->bind();
        auto* f = c->gl();
        // A context's initial viewport comes from the surface it is first made current on, not
        // from this framebuffer, so it has to be set here.
        f->glViewport(0, 0, size.width(), size.height());
        f->glDisable(GL_BLEND);
        f->glClearColor(0, 0, 0, 0);
        f->glClear(GL_COLOR_BUFFER_BIT);
        return c;
    }
    // The framebuffer has to be deleted while its context is current. Left to ordinary member
    // destruction it would go only after doneCurrent, hence the explicit reset.
    ~GLTestContext()
    {
        m_context.makeCurrent(&m_surface);
        m_fbo.reset();
        m_context.doneCurrent();
    }

    QOpenGLFunctions_3_2_Core* gl()
    {
        return QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_2_Core>(&m_context);
    }
    QOpenGLContext& context() { return m_context; }
    QSize size() const { return m_fbo->size(); }
    // Top row first, premultiplied ARGB.
    QImage readBack()
    {
        gl()->glFinish();
        return m_fbo->toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

private:
    GLTestContext() = default;
    QOpenGLContext m_context;
    QOffscreenSurface m_surface;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
};

// Each channel within tolerance, but for at most allowedFraction of the pixels; on failure writes
// <name>-actual.png, <name>-expected.png and <name>-diff.png (differences scaled up) into the
// temporary folder and says where.
inline ::testing::AssertionResult imagesMatch(const QImage& actualImage, const QImage& expectedImage, int tolerance,
                                              const QString& name, double allowedFraction = 0.0)
{
    // One common 32-bit format lets the loop read scan lines as QRgb and compare like with like,
    // whatever formats came in.
    const QImage actual = actualImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage expected = expectedImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The loop below indexes both images by the size of `actual`, so unequal sizes must leave
    // first.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height() << " instead of "
                                             << expected.width() << "x" << expected.height();
    QImage diff(actual.size(), QImage::Format_ARGB32);
    int worst = 0;
    qint64 bad = 0;
    for (int y = 0; y < actual.height(); ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const QRgb* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        QRgb* d = reinterpret_cast<QRgb*>(diff.scanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            const int delta = std::max({std::abs(qRed(a[x]) - qRed(e[x])), std::abs(qGreen(a[x]) - qGreen(e[x])),
                                        std::abs(qBlue(a[x]) - qBlue(e[x])), std::abs(qAlpha(a[x]) - qAlpha(e[x]))});
            worst = std::max(worst, delta);
            bad += delta > tolerance;
            // Times 16 makes small differences visible: 3 shows as grey 48, and from 16 upwards
            // the pixel is white.
            const int shown = std::min(255, delta * 16);
            d[x] = qRgba(shown, shown, shown, 255);
        }
    }
    // The allowance limits how many pixels may be off, not by how much: with 0.01 a 100 by 100
    // image passes with 100 bad pixels, even if one differs by 255.
    if (worst <= tolerance || double(bad) <= allowedFraction * double(actual.width()) * double(actual.height()))
        return ::testing::AssertionSuccess();
    const QDir dir(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
    actual.save(dir.filePath(name + QStringLiteral("-actual.png")));
    expected.save(dir.filePath(name + QStringLiteral("-expected.png")));
    diff.save(dir.filePath(name + QStringLiteral("-diff.png")));
    return ::testing::AssertionFailure() << bad << " pixels differ by more than " << tolerance << " (worst " << worst
                                         << "); images in " << dir.path().toStdString();
}

} // namespace zn::test
