/*
 * Lays out the watermark text as a label and places it over the picture. update rebuilds the text
 * only when needed, then sets the geometry each time. The settings version rebuilds when
 * shouldUpdateWatermark is raised; the cloud version overrides both steps and rebuilds when the
 * user name differs from the last text laid out.
 */
#include "VideoWindow/GLRenderers/ZNOpenGLWatermarkRenderer.h"

#include "VideoWindow/GLRenderers/ZNCloudUserSource.h"
#include "VideoWindow/OpenGL/ZNVideoOverlayAppearance.h"

namespace zn {

ZNOpenGLWatermarkRenderer::ZNOpenGLWatermarkRenderer() : ZNTextLabelRenderer("watermark")
{
}

ZNOpenGLWatermarkRenderer::~ZNOpenGLWatermarkRenderer() = default;

void ZNOpenGLWatermarkRenderer::viewportSizeDidChange()
{
    // The font size is a share of the viewport height, so a new size needs the text laid out
    // again.
    if (m_settings)
        m_settings->shouldUpdateWatermark = true;
}

void ZNOpenGLWatermarkRenderer::update()
{
    // Returning here leaves shouldUpdateWatermark raised, so the text is laid out once there is a
    // real size.
    if (m_viewportSize.width() < 1 || m_viewportSize.height() < 1)
        return;
    updateWatermarkText();
    updateWatermarkGeometry();
}

void ZNOpenGLWatermarkRenderer::updateWatermarkText()
{
    if (!m_settings || !m_settings->shouldUpdateWatermark)
        return;
    const QColor colour = m_settings->watermarkColor.isValid() ? m_settings->watermarkColor : QColor(Qt::white);
    prepareWatermarkTextForUpdateString(m_settings->watermarkText, m_settings->watermarkFontName,
                                        m_viewportSize.height() * m_settings->watermarkSize, colour);
    m_settings->shouldUpdateWatermark = false;
}

void ZNOpenGLWatermarkRenderer::updateWatermarkGeometry()
{
    // Does not wait for the flag, so position and opacity can change without a new layout. The
    // setting is turned round: an alpha of 0.3 passes 0.7.
    if (m_settings)
        prepareWatermarkGeometryWithRelativePosition(
            QPointF(m_settings->watermarkLatitude, m_settings->watermarkAltitude), 1.0 - m_settings->watermarkAlpha);
}

void ZNOpenGLWatermarkRenderer::prepareWatermarkTextForUpdateString(const QString& text, const QString& fontName,
                                                                    double fontSize, const QColor& colour)
{
    ++m_textureBuilds;
    m_builtFontSize = fontSize;
    prepareLabel(text, fontName, fontSize, colour, "Text area is too large 2");
    m_previousWatermarkText = text;
}

void ZNOpenGLWatermarkRenderer::unloadResources()
{
    ZNTextLabelRenderer::unloadResources();
    // The next prepare starts from an empty texture: the text is laid out again.
    m_previousWatermarkText.clear();
    // The cleared text is what makes the cloud version rebuild; the settings version looks only at
    // this flag.
    if (m_settings)
        m_settings->shouldUpdateWatermark = true;
}

ZNOpenGLCloudWatermarkRenderer::ZNOpenGLCloudWatermarkRenderer(std::shared_ptr<ZNCloudUserSource> cloud)
    : m_cloud(std::move(cloud))
{
}

void ZNOpenGLCloudWatermarkRenderer::updateWatermarkText()
{
    if (!m_cloud || !m_cloud->loggedIn())
        return;
    const QString user = m_cloud->user();
    // At a viewport height of 1000 the font size is 80.
    if (user != m_previousWatermarkText)
        prepareWatermarkTextForUpdateString(user, QString(), viewportSize().height() * 0.08, QColor(Qt::white));
}

void ZNOpenGLCloudWatermarkRenderer::updateWatermarkGeometry()
{
    // Fixed, whatever the settings say; 0.125 is what a watermarkAlpha of 0.875 would pass.
    prepareWatermarkGeometryWithRelativePosition(QPointF(0.5, 0.25), 0.125);
}

} // namespace zn
