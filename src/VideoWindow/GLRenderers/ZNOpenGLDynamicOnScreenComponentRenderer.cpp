/*
 * Shows a ruler in feet and the selected waveform as strips that scroll with the scene's time,
 * with a trigger mark over the waveform. The bitmap is used as a horizontal ring: an update draws
 * and uploads the columns that came into view, and the texture coordinates move to where the time
 * range starts. A new scale, size, direction, settings object or timing snapshot redraws the whole
 * range. prepare() comes first; in update() the texture step precedes the model step, which takes
 * its coordinates from it.
 */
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
// An opaque white patch in the bitmap's bottom-right corner, below every strip: the trigger
// mark's texture.
constexpr int kPatch = 4;
constexpr int kRingShown = ZNOpenGLDynamicOnScreenComponentRenderer::kTextureSide - 4;

// The % operator rounds towards zero, so columns left of the origin need the correction: column -1
// of a 1024 ring is 1023, not -1.
qint64 floorMod(qint64 a, qint64 b)
{
    const qint64 m = a % b;
    return m < 0 ? m + b : m;
}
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
    // The strips' coordinates run past the right edge when the range crosses the seam, and have to
    // wrap there.
    m_texture.setRepeatsHorizontally();
    const QRect patch(kTextureSide - kPatch, kTextureSide - kPatch, kPatch, kPatch);
    {
        QPainter painter(&m_texture.bitmap());
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(patch, Qt::white);
    }
    // Uploaded once here: the strips' rows end above the patch, so later uploads leave it alone.
    m_texture.uploadRect(patch);
    prepareTexturedDrawing(m_shader, m_model, 8);
    m_needsToUpdateProjectionMatrix = true;
    m_needsToUpdateModels = true;
    // A blank key makes the next update redraw every visible column into the new bitmap.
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
    // Reversed scrolling mirrors the finished strips as a whole; the ring itself is still drawn
    // with time running to the right.
    m_shader->setModelMatrix(reversed() ? OTGLShader::reversedModelMatrix(m_viewportSize.width()) : QMatrix4x4());
    updateTexture();
    updateModel();
}

// Counts 24 frames a second and 16 frames a foot. For 1 s to 3 s over 960 pixels, the frames are
// 24 and 72, the feet 1 and 4, and a foot is 960 / 48 * 16 = 320 pixels wide. Foot 1 then lies at
// (1 - 1.5) * 320 = -160, left of the strip, so that its visible part is still drawn.
ZNOpenGLDynamicOnScreenComponentRenderer::Feet
ZNOpenGLDynamicOnScreenComponentRenderer::feetBetween(double t0, double t1, double width)
{
    Feet feet;
    // Narrowing to float drops tiny errors of the double product, which ceil would otherwise turn
    // into a whole extra frame.
    const qint64 f0 = qint64(std::ceil(float(t0 * 24))), f1 = qint64(std::ceil(float(t1 * 24)));
    feet.first = f0 / 16;
    feet.last = f1 / 16;
    feet.pixelsPerFoot = t1 > t0 ? width / ((t1 - t0) * 24) * 16 : 0.0;
    feet.firstTickX = (double(feet.first) - t0 * 24 / 16) * feet.pixelsPerFoot;
    return feet;
}

void ZNOpenGLDynamicOnScreenComponentRenderer::updateTexture()
{
    m_lastDrawnColumns = 0;
    const double W = m_viewportSize.width(), H = m_viewportSize.height();
    if (W < 0.5 || H < 0.5 || !m_settings || m_texture.bitmap().isNull())
        return;
    if (m_sceneRenderer) {
        m_startTime = m_sceneRenderer->startTime();
        m_endTime = m_sceneRenderer->endTime();
    }
    const ZNVideoOverlayAppearance& s = *m_settings;
    const ZNSyncTimingSnapshot* data = m_sceneRenderer ? m_sceneRenderer->syncTimingData().get() : nullptr;
    // A few columns of the ring stay out of view, so that its seam never shows.
    const double w = std::min<double>(kRingShown, W);
    // A viewport wider than the ring gets a smaller drawing that is stretched on screen, with the
    // heights reduced alike to keep the proportions. At W = 2040 the strip is 1020 columns wide
    // and the scale 0.5, so a ruler 100 high on screen takes 50 rows.
    const double scale = w / W;
    const double pixelsPerSecond = m_endTime > m_startTime ? w / (m_endTime - m_startTime) : 0.0;
    // The ring's columns follow the scale of time, the size, the settings and the waveform:
    // while none moves, only columns that scroll into view are drawn.
    const DrawnKey key{pixelsPerSecond, W, H, m_settings.get(), data, reversed(), true};
    const bool redrawAll = !(key == m_drawnKey);
    if (redrawAll) {
        m_drawnKey = key;
        m_pixelsPerSecond = pixelsPerSecond;
        // The default is read once per settings object; a changed value takes effect with the next
        // one.
        if (m_settings.get() != m_scaleReadFor) {
            m_scaleReadFor = m_settings.get();
            m_waveformScale = UserDefaults::standard().doubleForKey(kWaveformScale);
        }
        double rows = 0;
        m_rulerHeight = m_waveformHeight = m_waveformY = 0;
        if (s.rulerShown) {
            m_rulerHeight = s.rulerHeight * H * scale;
            // The added 1 leaves a spare row below the strip, so that filtering at its edge does
            // not reach into the next.
            rows = std::ceil(float(1 + m_rulerHeight));
        }
        if (s.waveformShown) {
            m_waveformHeight = s.waveformHeight * H * scale;
            m_waveformY = rows;
            rows += std::ceil(float(1 + m_waveformHeight));
        }
        // A tall viewport asks for more rows than the bitmap has: the strips are cut above the
        // white patch.
        m_usedRows = int(std::min<double>(rows, kTextureSide - kPatch));
        // An empty range means that nothing in the ring can be reused.
        m_ringFrom = m_ringTo = 0;
    }
    // A start that is not finite could not be converted to a column number below.
    if (!m_usedRows || !(pixelsPerSecond > 0) || !std::isfinite(m_startTime * pixelsPerSecond))
        return;

    // The columns of this range, a column of slack each side for filtering.
    const double x0 = m_startTime * pixelsPerSecond;
    // Columns are counted from an origin near the range, which keeps their numbers small however
    // late the time is. A new origin renumbers them all, so what was drawn no longer counts.
    if (redrawAll || std::abs(x0 - double(m_ringOrigin)) > 1e9) {
        m_ringOrigin = qint64(std::floor(x0));
        m_ringFrom = m_ringTo = 0;
    }
    // With x0 = 5000.3, w = 1020 and the origin at 5000, this gives -1 to 1022: 1023 columns,
    // which still fit the ring of 1024.
    const qint64 from = qint64(std::floor(x0)) - m_ringOrigin - 1;
    const qint64 to = qint64(std::ceil(x0 + w)) - m_ringOrigin + 1;
    if (m_ringFrom >= m_ringTo || to <= m_ringFrom || from >= m_ringTo) {
        drawColumns(from, to); // nothing of it drawn yet
    } else {
        if (from < m_ringFrom)
            drawColumns(from, m_ringFrom);
        if (to > m_ringTo)
            drawColumns(m_ringTo, to);
    }
    // Just the current range is remembered, not all that was drawn: columns that scrolled out may
    // be overwritten by new ones, so scrolling back draws them again.
    m_ringFrom = from;
    m_ringTo = to;

    // The strips show the ring from where the range starts; s past 1 wraps round.
    const double ringX = std::fmod(x0 - double(m_ringOrigin), double(kTextureSide));
    // Scrolling back past the origin makes the remainder negative: -10 becomes 1014.
    const double startX = ringX < 0 ? ringX + kTextureSide : ringX;
    std::size_t k = 0;
    QRectF coordinates[2];
    if (s.rulerShown)
        coordinates[k++] = QRectF(startX, 0, w, m_rulerHeight);
    if (s.waveformShown)
        coordinates[k++] = QRectF(startX, m_waveformY, w, m_waveformHeight);
    for (std::size_t i = 0; i < k; ++i) {
        if (m_texCoords[i] != coordinates[i]) {
            m_texCoords[i] = coordinates[i];
            m_needsToUpdateModels = true;
        }
    }
}

// Draws the columns from "from" up to but not including "to", in two pieces where they cross the
// ring's seam. Columns 1000 to 1030 become 24 at ring position 1000 and then 6 at position 0. Each
// piece is cleared, painted and uploaded by itself.
void ZNOpenGLDynamicOnScreenComponentRenderer::drawColumns(qint64 from, qint64 to)
{
    const ZNVideoOverlayAppearance& s = *m_settings;
    // A longer span would go round the ring and paint over its own beginning.
    to = std::min(to, from + kTextureSide);
    const double pps = m_pixelsPerSecond;
    const auto timeAt = [this, pps](double column) { return (column + double(m_ringOrigin)) / pps; };
    // Ticks and labels reach up to a foot and a label's width from their time: drawn from that
    // far out, so that a column shows the same whichever frame draws it.
    const double reach = pps * 16.0 / 24.0 + 64.0;
    QPainter painter(&m_texture.bitmap());
    for (qint64 x = from; x < to;) {
        const int ringX = int(floorMod(x, kTextureSide));
        const int width = int(std::min<qint64>(to - x, kTextureSide - ringX));
        painter.save();
        painter.setClipRect(QRect(ringX, 0, width, m_usedRows));
        // From here on the painter works in column numbers, so ruler and waveform need not know
        // about the ring.
        painter.translate(double(ringX - x), 0.0);
        // Source mode really erases what an earlier lap left; painting transparent with SourceOver
        // would change nothing.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRectF(double(x), 0, width, m_usedRows), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (s.rulerShown) {
            const double a = double(x) - reach, b = double(x + width) + reach;
            drawRulerInRect(painter, QRectF(a, 0, b - a, m_rulerHeight), timeAt(a), timeAt(b));
        }
        if (s.waveformShown) {
            const double a = double(x) - 2, b = double(x + width) + 2;
            drawWaveformInRect(painter, QRectF(a, m_waveformY, b - a, m_waveformHeight), timeAt(a), timeAt(b));
        }
        painter.restore();
        m_texture.uploadRect(QRect(ringX, 0, width, m_usedRows));
        m_lastDrawnColumns += width;
        x += width;
    }
}

void ZNOpenGLDynamicOnScreenComponentRenderer::drawRulerInRect(QPainter& painter, const QRectF& rect, double t0,
                                                               double t1)
{
    painter.fillRect(rect, m_rulerBackgroundColor);
    const Feet feet = feetBetween(t0, t1, rect.width());
    const double P = feet.pixelsPerFoot, x0 = rect.x() + feet.firstTickX;
    // An empty time range has no width per foot, and no ticks could be placed.
    if (!(P > 0) || !std::isfinite(x0))
        return;
    const bool mirrorLabels = reversed();
    painter.setFont(m_rulerLabelFont);
    const QFontMetricsF metrics(m_rulerLabelFont, painter.device());
    for (qint64 i = feet.first; i <= feet.last; ++i) {
        const double x = x0 + double(i - feet.first) * P;
        painter.fillRect(QRectF(x, rect.top(), 3, rect.height()), Qt::red);
        // The half-foot mark, half as high, stands half a foot before the tick it is drawn with.
        painter.fillRect(QRectF(x - P / 2, rect.top(), 3, rect.height() / 2), Qt::white);
        const QString label = QString::number(i);
        const QSizeF size(metrics.horizontalAdvance(label), metrics.height());
        // The label ends 8 pixels left of its tick, which is why the caller draws from further out
        // than the columns it needs.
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

void ZNOpenGLDynamicOnScreenComponentRenderer::drawWaveformInRect(QPainter& painter, const QRectF& rect, double t0,
                                                                  double t1)
{
    const ZNVideoOverlayAppearance& s = *m_settings;
    const ZNSyncTimingSnapshot* data = m_sceneRenderer ? m_sceneRenderer->syncTimingData().get() : nullptr;
    if (data && data->selectedWaveformData.waveformData && t1 > t0) {
        const ZNOverlayOptimisedWaveform& waveform = data->selectedWaveformData;
        // The waveform's own time begins at its startOffset, so the range is shifted by that much.
        const auto sub = NNWaveformDataSubData(*waveform.waveformData, true, t0 - waveform.startOffset, t1 - t0,
                                               waveform.duration, kWaveformSamplesPerSecond);
        if (sub) {
            painter.save();
            // Intersecting keeps the clip that drawColumns() set; replacing it would let the
            // waveform spill into columns outside this piece.
            painter.setClipRect(rect, Qt::IntersectClip);
            painter.setPen(s.waveformColor.isValid() ? s.waveformColor : QColor(Qt::white));
            NNWaveFormSubDataDrawInRect(&painter, *sub, true, 1.0, 1.0, m_waveformScale, rect);
            painter.restore();
        }
    }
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
    // Altitude and height are fractions of the viewport height. The k-th rectangle takes the k-th
    // coordinates, so the strips must be placed in the order updateTexture() stores them: ruler,
    // then waveform.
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
    if (s.waveformShown) {
        place(s.waveformAltitude, s.waveformHeight, s.waveformAlpha);
        // The trigger mark, where it would lie in the strip's bitmap, stretched with the strip.
        const double stretch = W / std::min<double>(kRingShown, W);
        OTTexturedRect& mark = m_rects[k++];
        // Reads the inner 2 x 2 texels of the patch, so filtering meets nothing but white and the
        // colour comes from the rectangle alone.
        mark.setTexCoords(QRectF(kTextureSide - kPatch + 1, kTextureSide - kPatch + 1, kPatch - 2, kPatch - 2));
        mark.setFrame(QRectF(s.triggerPosition * W - s.triggerWidth / 2 * stretch, s.waveformAltitude * H,
                             s.triggerWidth * stretch, s.waveformHeight * H));
        QColor colour = s.triggerColor.isValid() ? s.triggerColor : QColor(Qt::transparent);
        // The mark fades with the waveform: an alpha of 0.5 on a strip at 0.5 gives 0.25.
        colour.setAlphaF(float(colour.alphaF() * s.waveformAlpha));
        mark.setColor(colour);
    }
    // If the write fails the flag stays set, and the next update tries again.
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
