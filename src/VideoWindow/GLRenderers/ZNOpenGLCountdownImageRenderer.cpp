/*
 * Draws a numbered disc in the middle of the picture while a coming line's countdown calls for
 * one. The three discs are painted side by side into one bitmap when it is stale; each update then
 * picks a cell by the current time and writes one rectangle, or none. The settings, candidate
 * lines and time are set from outside before update(), and prepare() has to create the model
 * before anything can show.
 */
#include "VideoWindow/GLRenderers/ZNOpenGLCountdownImageRenderer.h"

#include "VideoWindow/OpenGL/ZNOverlayOptimisedLine.h"
#include "VideoWindow/OpenGL/ZNVideoOverlayAppearance.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

QRectF glyphBounds(const QFont& font, const QString& text)
{
    QPainterPath path;
    path.addText(0, 0, font, text);
    return path.boundingRect();
}

// The bold system font grown by half points from half the cell height until "0" reaches the
// cell (at most 1000 points); the growth is monotonic, so the first such size is searched.
QFont numberFont(double cellWidth, double cellHeight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setBold(true);
    // Sizes are counted in half points, so the search runs on integers: a cell of 512 starts at
    // 512, which is 256 points, and ends at 2000, which is 1000 points.
    const auto reaches = [&](int halfPoints) {
        font.setPointSizeF(std::max(0.5, halfPoints / 2.0));
        const QRectF bounds = glyphBounds(font, QStringLiteral("0"));
        return bounds.width() >= cellWidth || bounds.height() >= cellHeight;
    };
    int low = int(std::floor(cellHeight / 2)) * 2, high = 2000;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (reaches(mid))
            high = mid;
        else
            low = mid + 1;
    }
    // The last size probed need not be the one found, so the font is set once more.
    font.setPointSizeF(std::max(0.5, low / 2.0));
    return font;
}

} // namespace

ZNOpenGLCountdownImageRenderer::ZNOpenGLCountdownImageRenderer()
{
    m_rect.setTextureSize(QSizeF(kTextureSide, kTextureSide));
    m_rect.setColor(QColor(255, 255, 255, 255));
}

void ZNOpenGLCountdownImageRenderer::prepare()
{
    if (!m_texture.prepare("countdown image"))
        return;
    prepareTexturedDrawing(m_shader, m_model, 1);
    m_needsToUpdateProjectionMatrix = true;
    m_needsToUpdateTexture = true;
}

const ZNOpenGLCountdownImageRenderer::Lines& ZNOpenGLCountdownImageRenderer::filteredLines()
{
    const double P = m_settings ? m_settings->countdownPreroll : 0.0;
    m_filtered.clear();
    for (const ZNOverlayOptimisedLine* line : m_candidates) {
        // The 0.05 s of slack at both ends keeps a line slightly longer than its pre-roll: with P
        // = 3 and a line at 10, from 6.95 to 10.05.
        if (line->startTime <= m_currentTime + P + 0.05 && m_currentTime <= line->startTime + 0.05)
            m_filtered.push_back(line);
    }
    return m_filtered;
}

// The first line in list order that passes decides, and m_step is left at its third. With P = 3, a
// line at 10 and a time of 7.5, 2.5 s remain: step 2 with r = 0.5. Within a third r falls from T
// to 0, so the number shows first and is hidden for the last countdownDuration seconds.
bool ZNOpenGLCountdownImageRenderer::shouldStartCountdown(const Lines& lines)
{
    if (!m_settings)
        return false;
    const double P = m_settings->countdownPreroll, T = P / 3.0;
    // Without a pre-roll there are no thirds: no number.
    if (!(P > 0))
        return false;
    for (const ZNOverlayOptimisedLine* line : lines) {
        const double s = line->startTime, t = m_currentTime;
        if (!(s <= t + P))
            continue;
        const double quotient = (s - t) / T;
        // Exactly P before the line the quotient is 3, which the cap turns into 2; once the line
        // has begun it is negative and must not be cast to an unsigned type.
        const quint64 step = quotient <= 0 ? 0 : std::min<quint64>(quint64(quotient), 2);
        const double r = (s - t) - double(step) * T;
        // Steps run 2, 1, 0 towards the line, showing 3, 2, 1; mode 2 turns them round to count 1,
        // 2, 3.
        m_step = m_settings->countdownVideoMode == 2 ? 2 - step : step;
        if (r >= m_settings->countdownDuration)
            return true;
    }
    return false;
}

void ZNOpenGLCountdownImageRenderer::update()
{
    // The texture goes first because it sets the cells that updateModel() reads.
    if (m_needsToUpdateTexture) {
        updateTexture();
        m_needsToUpdateTexture = false;
    }
    if (!m_model)
        return;
    if (shouldStartCountdown(filteredLines()))
        updateModel();
    else
        m_model->setRectCount(0);
}

void ZNOpenGLCountdownImageRenderer::updateModel()
{
    if (m_step >= 3) {
        qCWarning(lcGLRenderers, "Too high step %llu", static_cast<unsigned long long>(m_step));
        return;
    }
    const double W = m_viewportSize.width(), H = m_viewportSize.height();
    const double side = std::min(W, H) / 2;
    m_rect.setFrame(QRectF((W - side) / 2, (H - side) / 2, side, side));
    m_rect.setTexCoords(m_cells[m_step]);
    writeRects(*m_model, 1, [this](GLuint, OTVertex* v) { m_rect.fillVertices(v); });
}

void ZNOpenGLCountdownImageRenderer::updateTexture()
{
    const double W = m_viewportSize.width(), H = m_viewportSize.height();
    if (W < 0.5 || H < 0.5 || m_texture.bitmap().isNull())
        return;
    QImage& bitmap = m_texture.bitmap();
    bitmap.fill(Qt::transparent);
    // At most 512, so that two cells fit a row of the 1024 texture and the third starts a second
    // row. A 1280 x 720 viewport gives 360: cells at (0, 0), (360, 0) and, as 720 + 360 is too
    // wide, (0, 360).
    const double c = std::min({512.0, W / 2, H / 2});
    const QFont font = numberFont(c, c);
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::Antialiasing);
    double x = 0, y = 0, bottom = 0;
    for (int i = 0; i < 3; ++i) {
        if (x + c > kTextureSide) {
            x = 0;
            y += c;
        }
        if (y + c > kTextureSide) {
            qCWarning(lcGLRenderers, "Too big to hold the countdown items");
            break;
        }
        m_cells[std::size_t(i)] = QRectF(x, y, c, c);
        // A transparent texel around each disc keeps filtering from picking up its neighbour.
        const QRectF inset = m_cells[std::size_t(i)].adjusted(1, 1, -1, -1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(inset);
        QPainterPath path;
        path.addText(0, 0, font, QString::number(i + 1));
        const QRectF glyph = path.boundingRect();
        if (glyph.isEmpty()) {
            qCWarning(lcGLRenderers, "No space to draw countdown number?");
        } else {
            painter.setBrush(Qt::black);
            // Centred by the outline's own bounds, since the path starts at the baseline and not
            // at a corner.
            painter.drawPath(path.translated(inset.center() - glyph.center()));
        }
        bottom = std::max(bottom, y + c);
        x += c;
    }
    painter.end();
    m_texture.uploadRows(int(std::ceil(bottom)));
}

void ZNOpenGLCountdownImageRenderer::render()
{
    if (!m_model || !m_shader || !m_model->rectCount())
        return;
    applyProjectionIfNeeded(m_shader.get());
    zn_drawTexturedModel(*m_shader, *m_model, m_texture);
}

void ZNOpenGLCountdownImageRenderer::unloadResources()
{
    m_texture.unload();
    m_shader.reset();
    m_model.reset();
    // The painted discs go with the texture, so the next update has to draw them again.
    m_needsToUpdateTexture = true;
}

} // namespace zn
