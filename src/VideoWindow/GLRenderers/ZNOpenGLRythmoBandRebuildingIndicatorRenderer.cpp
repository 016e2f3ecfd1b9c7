#include "VideoWindow/GLRenderers/ZNOpenGLRythmoBandRebuildingIndicatorRenderer.h"

#include "VideoWindow/OpenGL/NNTextItemForBin.h"
#include "VideoWindow/OpenGL/ZNScrollingTextDataProvider.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace zn {

namespace {

ZNTextFont labelFont(const QString& name, double size)
{
    if (!name.isEmpty() && QFontDatabase::families().contains(name))
        return ZNTextFont{name, size, false, false};
    return ZNTextFont{QString(), size, true, false};
}

} // namespace

ZNLabelRaster zn_drawLabel(QImage& bitmap, const QString& text, const QString& fontName, double fontSize,
                           const QColor& colour, const char* tooLargeMessage, const QColor& backing)
{
    const double side = bitmap.width();
    ZNTextAttributes attributes;
    attributes.font = labelFont(fontName, fontSize);
    attributes.foregroundColour = colour;
    NNTextItemForBin measured(ZNStyledText(text, attributes), QSizeF(1e6, 1e6));
    const QSizeF natural = measured.bounds().size();
    double scale = 1.0;
    if (natural.width() > side || natural.height() > side) {
        scale = std::min(side / natural.width(), side / natural.height());
        qCInfo(lcGLRenderers, "%s %f, %f", tooLargeMessage, natural.width(), natural.height());
    }
    attributes.font = labelFont(fontName, fontSize * scale);
    NNTextItemForBin item(ZNStyledText(text, attributes), QSizeF(side, side));
    item.setShouldRound(true);
    const QSizeF size = item.bounds().size();
    item.setFrame(QRectF(QPointF(0, 0), size));
    QPainter painter(&bitmap);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRectF(0, 0, side, std::ceil(size.height()) + 1), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (backing.isValid())
        painter.fillRect(QRectF(QPointF(0, 0), size), backing);
    item.drawInContext(painter);
    return {size, scale};
}

ZNOpenGLRythmoBandRebuildingIndicatorRenderer::ZNOpenGLRythmoBandRebuildingIndicatorRenderer()
{
    auto& center = NotificationCenter::defaultCenter();
    m_startObserver = ScopedObserver(center.addObserver(
        QString::fromLatin1(kZNScrollingTextDataProviderWillStartRebuildingNotification), nullptr,
        [this](const Notification&) { showIndicator(); }));
    m_endObserver = ScopedObserver(center.addObserver(
        QString::fromLatin1(kZNScrollingTextDataProviderDndEndRebuildingNotification), nullptr,
        [this](const Notification&) { hideIndicator(); }));
}

ZNOpenGLRythmoBandRebuildingIndicatorRenderer::~ZNOpenGLRythmoBandRebuildingIndicatorRenderer() = default;

void ZNOpenGLRythmoBandRebuildingIndicatorRenderer::showIndicator()
{
    m_shouldShowIndicator = true;
}

void ZNOpenGLRythmoBandRebuildingIndicatorRenderer::hideIndicator()
{
    m_disappearCountdown = 1;
}

void ZNOpenGLRythmoBandRebuildingIndicatorRenderer::prepare()
{
    m_texture.prepare("rebuilding indicator");
    if (!m_model)
        m_model = makeRectModel(1);
    if (!m_shader)
        m_shader = makeTexturedShader();
    if (!m_textRectMade) {
        m_textRect.setTextureSize(QSizeF(kTextureSide, kTextureSide));
        m_textRect.setColor(QColor(255, 255, 255, 255));
        m_textRectMade = true;
    }
    m_needsToUpdateProjectionMatrix = true;
}

void ZNOpenGLRythmoBandRebuildingIndicatorRenderer::update()
{
    const double W = m_viewportSize.width(), H = m_viewportSize.height();
    if (W < 1 || H < 1)
        return;
    const double fontSize = H * 0.05;
    if (fontSize != m_drawnFontSize) {
        prepareIndicatorTextForUpdateString(QCoreApplication::translate("ZNOpenGLRythmoBandRenderer", "Rebuilding text..."),
                                            QString(), fontSize, QColor(Qt::white));
        m_drawnFontSize = fontSize;
    }
    prepareIndicatorGeometryWithRelativePosition(QPointF(0.2, 0.9), 1.0);
}

void ZNOpenGLRythmoBandRebuildingIndicatorRenderer::prepareIndicatorTextForUpdateString(const QString& text,
                                                                                       const QString& fontName,
                                                                                       double fontSize,
                                                                                       const QColor& colour)
{
    if (m_texture.bitmap().isNull())
        return;
    const ZNLabelRaster label = zn_drawLabel(m_texture.bitmap(), text, fontName, fontSize, colour, "Text area is too large 1",
                                             QColor::fromRgbF(0, 0, 0, 0.75f));
    const double w = label.size.width(), h = label.size.height();
    m_textRect.setTexCoords(QRectF(0, 0, w, h));
    m_textRect.setFrame(QRectF(0, 0, std::floor(float(w / label.scale)), std::floor(float(h / label.scale))));
    m_uploadedRows += m_texture.uploadRows(int(std::ceil(float(h))) + 1);
}

void ZNOpenGLRythmoBandRebuildingIndicatorRenderer::prepareIndicatorGeometryWithRelativePosition(QPointF position, double alpha)
{
    if (!m_model)
        return;
    const QSizeF size = m_textRect.frame().size();
    m_textRect.setFrame(QRectF(QPointF(position.x() * m_viewportSize.width() - size.width() / 2,
                                       position.y() * m_viewportSize.height() - size.height() / 2),
                               size));
    QColor colour(Qt::white);
    colour.setAlphaF(float(alpha));
    m_textRect.setColor(colour);
    writeRects(*m_model, 1, [this](GLuint, OTVertex* v) { m_textRect.fillVertices(v); });
}

void ZNOpenGLRythmoBandRebuildingIndicatorRenderer::render()
{
    if (m_disappearCountdown > 0 && --m_disappearCountdown == 0)
        m_shouldShowIndicator = false;
    if (!m_shouldShowIndicator || !m_shader || !m_model)
        return;
    applyProjectionIfNeeded(m_shader.get());
    if (!m_model->rectCount())
        return;
    m_texture.bind();
    m_model->bind();
    m_shader->use();
    m_model->draw();
    m_model->unbind();
    m_texture.unbind();
}

} // namespace zn
