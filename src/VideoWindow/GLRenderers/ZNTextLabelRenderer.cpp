/*
 * Paints one line of text into a bitmap texture and draws it as a single rectangle. The expensive
 * part, layout and upload, happens in prepareLabel; placeLabel only rewrites vertices, and render
 * only draws. The calls go in that order after prepare, because prepareLabel marks the old
 * placement as stale and nothing moves the new label into the model until placeLabel runs.
 */
#include "VideoWindow/GLRenderers/ZNTextLabelRenderer.h"

#include "VideoWindow/OpenGL/NNTextItemForBin.h"

#include <QFontDatabase>
#include <QPainter>

#include <cmath>

namespace zn {

namespace {

ZNTextFont labelFont(const QString& name, double size)
{
    // Looked up first because Qt would silently substitute another font for an unknown name. The
    // match is exact, case included.
    if (!name.isEmpty() && QFontDatabase::families().contains(name))
        return ZNTextFont{name, size, false, false};
    return ZNTextFont{QString(), size, true, false};
}

} // namespace

ZNTextLabelRenderer::ZNTextLabelRenderer(const char* name) : m_name(name)
{
    m_textRect.setTextureSize(QSizeF(kTextureSide, kTextureSide));
    m_textRect.setColor(QColor(255, 255, 255, 255));
}

ZNTextLabelRenderer::~ZNTextLabelRenderer() = default;

void ZNTextLabelRenderer::prepare()
{
    m_texture.prepare(m_name);
    prepareTexturedDrawing(m_shader, m_model, 1);
    // A program made afresh holds no projection yet.
    m_needsToUpdateProjectionMatrix = true;
}

void ZNTextLabelRenderer::prepareLabel(const QString& text, const QString& fontName, double fontSize,
                                       const QColor& colour, const char* tooLargeMessage, const QColor& backing)
{
    QImage& bitmap = m_texture.bitmap();
    // Null before prepare and after unloadResources; the previous rectangle then stays as it was.
    if (bitmap.isNull())
        return;
    ZNTextAttributes attributes;
    attributes.font = labelFont(fontName, fontSize);
    attributes.foregroundColour = colour;
    // Measured in practically unlimited space, so the text does not wrap and shows its true size.
    const QSizeF natural = NNTextItemForBin(ZNStyledText(text, attributes), QSizeF(1e6, 1e6)).bounds().size();
    double scale = 1.0;
    if (natural.width() > kTextureSide || natural.height() > kTextureSide) {
        // Text measuring 2048 by 100 gives min(0.5, 10.24) = 0.5: it is laid out at half the font
        // size, and dividing by the scale below shows it about 2048 wide again, only less sharp.
        scale = std::min(kTextureSide / natural.width(), kTextureSide / natural.height());
        qCInfo(lcGLRenderers, "%s %f, %f", tooLargeMessage, natural.width(), natural.height());
    }
    attributes.font = labelFont(fontName, fontSize * scale);
    NNTextItemForBin item(ZNStyledText(text, attributes), QSizeF(kTextureSide, kTextureSide));
    item.setShouldRound(true);
    const QSizeF size = item.bounds().size();
    item.setFrame(QRectF(QPointF(0, 0), size));
    // A height of 41.2 gives 43 rows. The spare row is transparent, so linear filtering at the
    // lower edge does not pick up old pixels.
    const int rows = int(std::ceil(float(size.height()))) + 1;
    m_texture.clearRows(std::max(rows, m_lastRows));
    QPainter painter(&bitmap);
    if (backing.isValid())
        painter.fillRect(QRectF(QPointF(0, 0), size), backing);
    item.drawInContext(painter);
    // Painting has to be finished before the upload reads the bitmap.
    painter.end();
    m_placed = false;
    m_textRect.setTexCoords(QRectF(QPointF(0, 0), size));
    // Only the size matters here; placeLabel supplies the position.
    m_textRect.setFrame(
        QRectF(0, 0, std::floor(float(size.width() / scale)), std::floor(float(size.height() / scale))));
    // The rows of a taller previous label are sent cleared.
    m_uploadedRows += m_texture.uploadRows(std::max(rows, m_lastRows));
    // Set last, since the clearing and the upload above need the previous label's height.
    m_lastRows = rows;
}

void ZNTextLabelRenderer::placeLabel(QPointF position, double alpha)
{
    if (!m_model)
        return;
    const QSizeF size = m_textRect.frame().size();
    // In a viewport of 1920 by 1080, a label of 200 by 40 at (0.5, 0.25) gets its corner at (860,
    // 250).
    const QRectF frame(QPointF(position.x() * m_viewportSize.width() - size.width() / 2,
                               position.y() * m_viewportSize.height() - size.height() / 2),
                       size);
    QColor colour(Qt::white);
    // The text's own colour is in the texture, so a change of transparency needs new vertices but
    // no new layout.
    colour.setAlphaF(float(alpha));
    // The vertices already hold this placement: nothing to send.
    if (m_placed && m_model->rectCount() == 1 && frame == m_textRect.frame() && colour == m_textRect.color())
        return;
    m_textRect.setFrame(frame);
    m_textRect.setColor(colour);
    // If the buffer cannot be mapped this stays false, so the next call writes again even for the
    // same place.
    m_placed = writeRects(*m_model, 1, [this](GLuint, OTVertex* v) { m_textRect.fillVertices(v); });
}

void ZNTextLabelRenderer::render()
{
    if (!m_shader || !m_model)
        return;
    applyProjectionIfNeeded(m_shader.get());
    if (!m_model->rectCount())
        return;
    zn_drawTexturedModel(*m_shader, *m_model, m_texture);
}

void ZNTextLabelRenderer::unloadResources()
{
    m_model.reset();
    m_shader.reset();
    m_texture.unload();
    // The next prepare starts with a cleared bitmap, so there are no old rows to wipe.
    m_lastRows = 0;
    m_placed = false;
}

} // namespace zn
