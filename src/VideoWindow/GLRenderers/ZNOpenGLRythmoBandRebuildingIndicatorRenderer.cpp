/*
 * Shows a label while the band's text is being rebuilt. Notifications only set a flag or a
 * countdown; update() prepares the label and render() acts on both, so no drawing work happens in
 * the handlers. The label is prepared whether or not it is visible, so it is ready once the flag
 * is set.
 */
#include "VideoWindow/GLRenderers/ZNOpenGLRythmoBandRebuildingIndicatorRenderer.h"

#include "VideoWindow/OpenGL/ZNScrollingTextDataProvider.h"

#include <QCoreApplication>

namespace zn {

ZNOpenGLRythmoBandRebuildingIndicatorRenderer::ZNOpenGLRythmoBandRebuildingIndicatorRenderer()
    : ZNTextLabelRenderer("rebuilding indicator")
{
    auto& center = NotificationCenter::defaultCenter();
    // The handlers capture this, so the observers are held as members and must not outlive the
    // object.
    m_startObserver = ScopedObserver(
        center.addObserver(QString::fromLatin1(kZNScrollingTextDataProviderWillStartRebuildingNotification), nullptr,
                           [this](const Notification&) { showIndicator(); }));
    m_endObserver =
        ScopedObserver(center.addObserver(QString::fromLatin1(kZNScrollingTextDataProviderDndEndRebuildingNotification),
                                          nullptr, [this](const Notification&) { hideIndicator(); }));
}

ZNOpenGLRythmoBandRebuildingIndicatorRenderer::~ZNOpenGLRythmoBandRebuildingIndicatorRenderer() = default;

void ZNOpenGLRythmoBandRebuildingIndicatorRenderer::showIndicator()
{
    m_shouldShowIndicator = true;
}

void ZNOpenGLRythmoBandRebuildingIndicatorRenderer::hideIndicator()
{
    // The flag stays set until the next render() counts this down to 0.
    m_disappearCountdown = 1;
}

void ZNOpenGLRythmoBandRebuildingIndicatorRenderer::update()
{
    const double W = m_viewportSize.width(), H = m_viewportSize.height();
    if (W < 1 || H < 1)
        return;
    const double fontSize = H * 0.05;
    // The size follows the viewport's height, 54 for 1080 rows, so a change of width alone doesn't
    // draw the text again.
    if (fontSize != m_drawnFontSize) {
        prepareIndicatorTextForUpdateString(
            QCoreApplication::translate("ZNOpenGLRythmoBandRenderer", "Rebuilding text..."), QString(), fontSize,
            QColor(Qt::white));
        m_drawnFontSize = fontSize;
    }
    // Placed on every update, since the width can change while the text stays the same.
    prepareIndicatorGeometryWithRelativePosition(QPointF(0.2, 0.9), 1.0);
}

void ZNOpenGLRythmoBandRebuildingIndicatorRenderer::prepareIndicatorTextForUpdateString(const QString& text,
                                                                                        const QString& fontName,
                                                                                        double fontSize,
                                                                                        const QColor& colour)
{
    prepareLabel(text, fontName, fontSize, colour, "Text area is too large 1", QColor::fromRgbF(0, 0, 0, 0.75f));
}

void ZNOpenGLRythmoBandRebuildingIndicatorRenderer::unloadResources()
{
    ZNTextLabelRenderer::unloadResources();
    // No real size is negative, so the next update draws the label again.
    m_drawnFontSize = -1.0;
}

void ZNOpenGLRythmoBandRebuildingIndicatorRenderer::render()
{
    // The countdown runs before the test, so the render that brings it from 1 to 0 already leaves
    // the label out.
    if (m_disappearCountdown > 0 && --m_disappearCountdown == 0)
        m_shouldShowIndicator = false;
    if (m_shouldShowIndicator)
        ZNTextLabelRenderer::render();
}

} // namespace zn
