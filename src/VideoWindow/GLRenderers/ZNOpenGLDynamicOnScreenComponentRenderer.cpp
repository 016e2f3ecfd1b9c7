#include "VideoWindow/GLRenderers/ZNOpenGLDynamicOnScreenComponentRenderer.h"

#include "Common/Waveform/NNWaveFormHelper.h"
#include "Platform/UserDefaults.h"
#include "VideoWindow/GLRenderers/ZNOpenGLVideoWindowSceneRenderer.h"
#include "VideoWindow/OpenGL/ZNSyncTimingSnapshot.h"
#include "VideoWindow/OpenGL/ZNVideoOverlayAppearance.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {
const QString kWaveformScale = QStringLiteral("zn_waveform_scale");
constexpr double kWaveformSamplesPerSecond = 8000.0;
} // namespace

ZNOpenGLDynamicOnScreenComponentRenderer::ZNOpenGLDynamicOnScreenComponentRenderer()
{
    for (OTTexturedRect& r : m_rects)
        r.setTextureSize(QSizeF(kTextureSide, kTextureSide));
    m_rulerLabelFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    m_rulerLabelFont.setPixelSize(20);
}

ZNOpenGLDynamicOnScreenComponentRenderer::~ZNOpenGLDynamicOnScreenComponentRenderer() = default;

void ZNOpenGLDynamicOnScreenComponentRenderer::prepare()
{
    if (!m_texture.prepare("ruler and waveform strips"))
        return;
    prepareTexturedDrawing(m_shader, m_model, 8);
    m_needsToUpdateProjectionMatrix = true;
    m_needsToUpdateModels = true;
    m_drawnKey = {};
}

bool ZNOpenGLDynamicOnScreenComponentRenderer::reversed() const
{
    return m_sceneRenderer && m_sceneRenderer->reverseScrollDirection();
}

void ZNOpenGLDynamicOnScreenComponentRenderer::viewportSizeDidChange()
{
    m_needsToUpdateModels = true;
}

void ZNOpenGLDynamicOnScreenComponentRenderer::update()
{
    if (m_viewportSize.width() == 0 || m_viewportSize.height() == 0 || !m_shader)
        return;
    applyProjectionIfNeeded(m_shader.get());
    m_shader->setModelMatrix(reversed() ? OTGLShader::reversedModelMatrix(m_viewportSize.width()) : QMatrix4x4());
    updateTexture();
    updateModel();
}

ZNOpenGLDynamicOnScreenComponentRenderer::Feet ZNOpenGLDynamicOnScreenComponentRenderer::feetBetween(double t0, double t1,
                                                                                                   double width)
{
    Feet feet;
    const qint64 f0 = qint64(std::ceil(float(t0 * 24))), f1 = qint64(std::ceil(float(t1 * 24)));
    feet.first = f0 / 16;
    feet.last = f1 / 16;
    feet.pixelsPerFoot = t1 > t0 ? width / ((t1 - t0) * 24) * 16 : 0.0;
    feet.firstTickX = (double(feet.first) - t0 * 24 / 16) * feet.pixelsPerFoot;
    return feet;
}

void ZNOpenGLDynamicOnScreenComponentRenderer::updateTexture()
{
    const double W = m_viewportSize.width(), H = m_viewportSize.height();
    if (W < 0.5 || H < 0.5 || !m_settings || m_texture.bitmap().isNull())
        return;
    if (m_sceneRenderer) {
        m_startTime = m_sceneRenderer->startTime();
        m_endTime = m_sceneRenderer->endTime();
    }
    const ZNVideoOverlayAppearance& s = *m_settings;
    const ZNSyncTimingSnapshot* data = m_sceneRenderer ? m_sceneRenderer->syncTimingData().get() : nullptr;
    // The strips follow the times, the size, the settings and the waveform: when none moved,
    // the texture holds this frame already.
    const DrawnKey key{m_startTime, m_endTime, W, H, m_settings.get(), data, reversed(), true};
    if (key == m_drawnKey)
        return;
    m_drawnKey = key;
    if (m_settings.get() != m_scaleReadFor) {
        m_scaleReadFor = m_settings.get();
        m_waveformScale = UserDefaults::standard().doubleForKey(kWaveformScale);
    }
    const double scale = W > kTextureSide ? kTextureSide / W : 1.0;
    const double w = std::min<double>(kTextureSide, W);
    double rows = 0;
    double rulerHeight = 0, waveformHeight = 0, waveformY = 0;
    if (s.rulerShown) {
        rulerHeight = s.rulerHeight * H * scale;
        rows = std::ceil(float(1 + rulerHeight));
    }
    if (s.waveformShown) {
        waveformHeight = s.waveformHeight * H * scale;
        waveformY = rows;
        rows += std::ceil(float(1 + waveformHeight));
    }
    // A tall viewport asks for more rows than the bitmap has: the strips are cut at its bottom.
    m_usedRows = int(std::min<double>(rows, kTextureSide));
    m_texture.clearRows(m_usedRows);
    if (!m_usedRows)
        return;
    QPainter painter(&m_texture.bitmap());
    painter.setClipRect(QRect(0, 0, kTextureSide, m_usedRows));
    std::size_t k = 0;
    if (s.rulerShown) {
        const QRectF rect(0, 0, w, rulerHeight);
        drawRulerInRect(painter, rect);
        m_texCoords[k++] = rect;
    }
    if (s.waveformShown) {
        const QRectF rect(0, waveformY, w, waveformHeight);
        drawWaveformInRect(painter, rect);
        m_texCoords[k++] = rect;
    }
    painter.end();
    m_texture.uploadRows(m_usedRows);
}

void ZNOpenGLDynamicOnScreenComponentRenderer::drawRulerInRect(QPainter& painter, const QRectF& rect)
{
    painter.fillRect(rect, m_rulerBackgroundColor);
    const Feet feet = feetBetween(m_startTime, m_endTime, rect.width());
    const double P = feet.pixelsPerFoot, x0 = rect.x() + feet.firstTickX;
    if (!(P > 0) || !std::isfinite(x0))
        return;
    const bool mirrorLabels = reversed();
    painter.setFont(m_rulerLabelFont);
    const QFontMetricsF metrics(m_rulerLabelFont, painter.device());
    for (qint64 i = feet.first; i <= feet.last; ++i) {
        const double x = x0 + double(i - feet.first) * P;
        painter.fillRect(QRectF(x, rect.top(), 3, rect.height()), Qt::red);
        painter.fillRect(QRectF(x - P / 2, rect.top(), 3, rect.height() / 2), Qt::white);
        const QString label = QString::number(i);
        const QSizeF size(metrics.horizontalAdvance(label), metrics.height());
        const QRectF box(x - size.width() - 8, rect.top(), size.width(), size.height());
        painter.save();
        if (mirrorLabels) {
            // Mirrored once here and once with the strip: the label reads left to right.
            painter.translate(box.center().x() * 2, 0);
            painter.scale(-1, 1);
        }
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, label);
        painter.restore();
    }
}

void ZNOpenGLDynamicOnScreenComponentRenderer::drawWaveformInRect(QPainter& painter, const QRectF& rect)
{
    const ZNVideoOverlayAppearance& s = *m_settings;
    const ZNSyncTimingSnapshot* data = m_sceneRenderer ? m_sceneRenderer->syncTimingData().get() : nullptr;
    if (data && data->selectedWaveformData.waveformData && m_endTime > m_startTime) {
        const ZNOverlayOptimisedWaveform& waveform = data->selectedWaveformData;
        const auto sub = NNWaveformDataSubData(*waveform.waveformData, true, m_startTime - waveform.startOffset,
                                               m_endTime - m_startTime, waveform.duration, kWaveformSamplesPerSecond);
        if (sub) {
            painter.save();
            painter.setClipRect(rect, Qt::IntersectClip);
            painter.setPen(s.waveformColor.isValid() ? s.waveformColor : QColor(Qt::white));
            NNWaveFormSubDataDrawInRect(&painter, *sub, true, 1.0, 1.0, m_waveformScale, rect);
            painter.restore();
        }
    }
    painter.fillRect(QRectF(rect.x() + s.triggerPosition * rect.width() - s.triggerWidth / 2, rect.top(), s.triggerWidth,
                            rect.height()),
                     s.triggerColor);
}

void ZNOpenGLDynamicOnScreenComponentRenderer::updateModel()
{
    if (!m_model || !m_settings)
        return;
    const ZNVideoOverlayAppearance& s = *m_settings;
    if (!s.dynamicComponenetsShown) {
        m_model->setRectCount(0);
        return;
    }
    if (!m_needsToUpdateModels)
        return;
    const double W = m_viewportSize.width(), H = m_viewportSize.height();
    std::size_t k = 0;
    const auto place = [&](double altitude, double height, double alpha) {
        OTTexturedRect& r = m_rects[k];
        r.setTexCoords(m_texCoords[k]);
        r.setFrame(QRectF(0, altitude * H, W, height * H));
        QColor colour(Qt::white);
        colour.setAlphaF(float(alpha));
        r.setColor(colour);
        ++k;
    };
    if (s.rulerShown)
        place(s.rulerAltitude, s.rulerHeight, s.rulerAlpha);
    if (s.waveformShown)
        place(s.waveformAltitude, s.waveformHeight, s.waveformAlpha);
    if (writeRects(*m_model, GLuint(k), [this](GLuint i, OTVertex* v) { m_rects[i].fillVertices(v); }))
        m_needsToUpdateModels = false;
}

void ZNOpenGLDynamicOnScreenComponentRenderer::render()
{
    if (!m_model || !m_shader || !m_model->rectCount())
        return;
    zn_drawTexturedModel(*m_shader, *m_model, m_texture);
}

void ZNOpenGLDynamicOnScreenComponentRenderer::unloadResources()
{
    m_texture.unload();
    m_shader.reset();
    m_model.reset();
    m_drawnKey = {};
}

} // namespace zn
