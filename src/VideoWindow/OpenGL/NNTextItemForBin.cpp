/*
 * Lays out a styled text in a frame of fixed size and draws it as an image for a bin. The layout
 * is made on the first request for a size or image and kept in a Measured object that copies of
 * the item share; bounds, packing sizes and rasters are all read from it. Changing the text, frame
 * size or rounding detaches only the changed item from that object. Placement is separate: setting
 * the frame, bin or rotation immediately recomputes the values derived from them, so readers find
 * them ready.
 */
#include "VideoWindow/OpenGL/NNTextItemForBin.h"

#include "VideoWindow/OpenGL/NNTextBin.h"
#include "VideoWindow/OpenGL/OpenGLLog.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <cmath>
#include <functional>
#include <mutex>

namespace zn {

namespace {

// 72 dots per inch, so that a font's point size is its size in bitmap pixels.
constexpr int kDotsPerMeterAt72Dpi = 2835;

// The resolution has to be set before a painter opens on the image, and the fill is needed because
// a new QImage has uninitialised pixels.
QImage pointSizedImage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(kDotsPerMeterAt72Dpi);
    image.setDotsPerMeterY(kDotsPerMeterAt72Dpi);
    image.fill(Qt::transparent);
    return image;
}

// One device per thread, with the same resolution as the images drawn into later, so that measured
// sizes and line breaks match the drawn text.
const QImage& metricsDevice()
{
    thread_local const QImage device = pointSizedImage(QSize(1, 1));
    return device;
}

QList<QTextLayout::FormatRange> formatsOf(const ZNStyledText& text)
{
    QList<QTextLayout::FormatRange> formats;
    for (const ZNStyleRun& run : text.runs()) {
        QTextLayout::FormatRange range;
        range.start = int(run.start);
        range.length = int(run.length);
        const ZNTextAttributes& a = run.attributes;
        if (a.font)
            range.format.setFont(ZNStyledText::qFont(*a.font));
        const QColor fill = a.foregroundColour.isValid() ? a.foregroundColour : QColor(Qt::white);
        range.format.setForeground(fill);
        if (a.isUnderlined())
            range.format.setFontUnderline(true);
        if (a.underlineColour.isValid())
            range.format.setUnderlineColor(a.underlineColour);
        // The stroke width is a percentage of the font size, and its sign picks the style: at 20
        // points, -10 gives a pen of 2 around filled glyphs, while 10 gives the same pen with the
        // fill made transparent.
        if (a.strokeWidth != 0.0 && a.strokeColour.isValid()) {
            const double size = a.font ? a.font->pointSize : 0.0;
            range.format.setTextOutline(QPen(a.strokeColour, std::abs(a.strokeWidth) * size / 100.0));
            if (a.strokeWidth > 0.0)
                range.format.setForeground(Qt::transparent); // outline only
        }
        formats.append(range);
    }
    return formats;
}

} // namespace

// For an empty text or frame the layout stays null and the rectangles zero, so code that uses the
// layout must first check that the bounds are not empty.
struct NNTextItemForBin::Measured {
    std::unique_ptr<QTextLayout> layout;
    int fittedLines = 0;
    QRectF bounds;
    QRectF typographicBounds;
    QRectF imageBounds;
    QImage raster; // made on first use
};

NNTextItemForBin::NNTextItemForBin(ZNStyledText text, QSizeF frameSize)
    : m_text(std::move(text)), m_frameSize(frameSize)
{
}

void NNTextItemForBin::setAttributedString(const ZNStyledText& text)
{
    if (text == m_text)
        return;
    m_text = text;
    forgetMeasurement();
}

void NNTextItemForBin::setFrameSize(QSizeF size)
{
    // The sides are compared one by one because QSizeF's own equality is fuzzy and would ignore a
    // tiny change.
    if (size.width() == m_frameSize.width() && size.height() == m_frameSize.height())
        return;
    m_frameSize = size;
    forgetMeasurement();
}

void NNTextItemForBin::setShouldRound(bool round)
{
    if (round == m_shouldRound)
        return;
    m_shouldRound = round;
    forgetMeasurement();
}

// Only the measurement goes; the frame and texture coordinates keep their old values until the
// item is placed again.
void NNTextItemForBin::forgetMeasurement()
{
    // Copies keep the old measurement: it is theirs.
    m_measured.reset();
}

const NNTextItemForBin::Measured& NNTextItemForBin::measured() const
{
    if (m_measured)
        return *m_measured;
    auto m = std::make_shared<Measured>();
    // Stored before it is filled, so the early return below also leaves a cached zero result. The
    // first call therefore has to finish before other threads read the item.
    m_measured = m;
    if (m_text.isEmpty() || m_frameSize.width() <= 0 || m_frameSize.height() <= 0)
        return *m;

    m->layout = std::make_unique<QTextLayout>(m_text.string(), QFont(), &metricsDevice());
    QTextLayout& layout = *m->layout;
    QTextOption option;
    // Lines break between words where possible; a word wider than the frame is broken inside.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFormats(formatsOf(m_text));
    layout.setCacheEnabled(true);

    // The widest stroke of any run is applied to every line with ink. Half of a pen lies outside
    // the outline, so a stroke of 2 widens the ink by 1 on each side.
    double stroke = 0.0;
    for (const ZNStyleRun& run : m_text.runs()) {
        const double size = run.attributes.font ? run.attributes.font->pointSize : 0.0;
        stroke = std::max(stroke, std::abs(size * run.attributes.strokeWidth / 100.0));
    }

    QRectF all, typographic, image;
    layout.beginLayout();
    double y = 0.0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(m_frameSize.width());
        line.setPosition(QPointF(0.0, y));
        if (y + line.height() > m_frameSize.height())
            break; // the rest does not fit the frame
        y += line.height();
        ++m->fittedLines;
    }
    layout.endLayout();

    for (int i = 0; i < m->fittedLines; ++i) {
        const QTextLine line = layout.lineAt(i);
        // The line's box uses the width the text really takes, not the frame's width, and its
        // height leaves out leading.
        const QRectF t(line.x(), line.y(), line.naturalTextWidth(), line.ascent() + line.descent());
        QRectF g;
        for (const QGlyphRun& run : line.glyphRuns()) {
            const QRawFont font = run.rawFont();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype k = 0; k < glyphs.size() && k < positions.size(); ++k) {
                const QRectF r = font.pathForGlyph(glyphs[k]).boundingRect().translated(positions[k]);
                // Glyphs without an outline, such as spaces, add no ink; they count only through
                // the line's box.
                if (!r.isEmpty())
                    g = g.isNull() ? r : g.united(r);
            }
        }
        if (stroke > 0.0 && !g.isNull())
            g.adjust(-stroke / 2, -stroke / 2, stroke / 2, stroke / 2);
        // Ink that hangs out of the line's box enlarges the bounds, so slanted or stroked glyphs
        // are not cut off in the raster.
        const QRectF u = g.isNull() ? t : t.united(g);
        if (u.width() != 0.0 || u.height() != 0.0)
            all = all.isNull() ? u : all.united(u);
        typographic = typographic.isNull() ? t : typographic.united(t);
        if (!g.isNull())
            image = image.isNull() ? g : image.united(g);
    }
    // The ink rectangle is left unrounded.
    if (m_shouldRound) {
        all = roundedBounds(all);
        typographic = roundedBounds(typographic);
    }
    m->bounds = all;
    m->typographicBounds = typographic;
    m->imageBounds = image;
    return *m;
}

QRectF NNTextItemForBin::roundedBounds(const QRectF& r)
{
    // The size is rounded by itself, not from the edges: x 0.6 and width 10.2 become 0 and 11.
    // Going through float first drops tiny double errors, so a width of 10.00000001 stays 10
    // instead of growing to 11.
    return QRectF(double(std::floor(float(r.x()))), double(std::floor(float(r.y()))),
                  double(std::ceil(float(r.width()))), double(std::ceil(float(r.height()))));
}

QRectF NNTextItemForBin::bounds() const
{
    return measured().bounds;
}

QRectF NNTextItemForBin::typographicBounds() const
{
    return measured().typographicBounds;
}

QRectF NNTextItemForBin::imageBounds() const
{
    return measured().imageBounds;
}

double NNTextItemForBin::area() const
{
    const QRectF b = bounds();
    return b.width() * b.height();
}

double NNTextItemForBin::longestEdge() const
{
    const QRectF b = bounds();
    return std::max(b.width(), b.height());
}

double NNTextItemForBin::shortestEdge() const
{
    const QRectF b = bounds();
    return std::min(b.width(), b.height());
}

void NNTextItemForBin::setFrame(const QRectF& frame)
{
    m_frame = frame;
    updateTypographicFrame();
    // The bin is held weakly; once it is gone, the texture coordinates become zero while the frame
    // stays.
    updateTexCoordRect(m_bin.lock().get());
}

void NNTextItemForBin::setBin(const std::shared_ptr<NNTextBin>& bin)
{
    m_bin = bin;
    updateTexCoordRect(bin.get());
}

void NNTextItemForBin::updateTexCoordRect(const NNTextBin* bin)
{
    if (!bin || bin->size().isEmpty()) {
        m_texCoordRect = {};
    } else {
        // Coordinates are fractions of the bin: a left edge at 512 in a bin 2048 wide gives 0.25.
        const QSizeF size = bin->size();
        m_texCoordRect = {float(m_frame.left() / size.width()), float(m_frame.right() / size.width()),
                          float(m_frame.top() / size.height()), float(m_frame.bottom() / size.height())};
    }
    updateCornerTexCoords();
}

void NNTextItemForBin::setRotated(bool rotated)
{
    // The frame is not turned here: the caller passes setFrame a rectangle that already has the
    // turned proportions.
    m_rotated = rotated;
    updateTypographicFrame();
    updateCornerTexCoords();
}

void NNTextItemForBin::updateCornerTexCoords()
{
    // Worked out once per placement: rectangles showing the item copy them every frame.
    const auto [minS, maxS, minT, maxT] = m_texCoordRect;
    // In the bin a turned text has its top left corner at the frame's top right, so the upright
    // rectangle's first corner reads maxS, minT, and its bottom left corner, the text's start of
    // the last line, reads minS, minT.
    if (!m_rotated)
        m_cornerTexCoords = {minS, minT, minS, maxT, maxS, minT, maxS, maxT};
    else
        m_cornerTexCoords = {maxS, minT, minS, minT, maxS, maxT, minS, maxT};
}

void NNTextItemForBin::updateTypographicFrame()
{
    const QRectF b = bounds();
    const QRectF t = typographicBounds();
    // Upright, the line boxes keep their offset inside the bounds: bounds starting at y -2 and
    // line boxes at 0 put the typographic frame 2 below the frame's top.
    if (!m_rotated)
        m_typographicFrame = QRectF(m_frame.topLeft() + (t.topLeft() - b.topLeft()), t.size());
    else
        m_typographicFrame =
            QRectF(m_frame.x() + (t.y() - b.y()), m_frame.y() + (t.x() - b.x()), t.height(), t.width());
}

std::shared_ptr<const void> NNTextItemForBin::layoutIdentity() const
{
    // Measuring first makes sure the pointer is not null. Holding the result keeps the measurement
    // alive, so its address cannot be reused for another one while it is being compared.
    measured();
    return m_measured;
}

// Needs a layout, which both callers ensure by returning or skipping on empty bounds. The lock is
// shared by all items, so text is drawn into images one at a time.
void NNTextItemForBin::drawLayout(const Measured& m, QPainter& painter, QPointF origin)
{
    // Copies share one layout, which several rendering threads may draw at once.
    static std::mutex layoutMutex;
    std::lock_guard lock(layoutMutex);
    // Drawing the whole layout would include the line that overflowed the frame, so with such a
    // line the fitted ones are drawn singly.
    if (m.fittedLines == m.layout->lineCount()) {
        m.layout->draw(&painter, origin);
    } else {
        for (int i = 0; i < m.fittedLines; ++i)
            m.layout->lineAt(i).draw(&painter, origin);
    }
}

const QImage& NNTextItemForBin::raster() const
{
    const Measured& m = measured();
    if (m.raster.isNull() && !m.bounds.isEmpty()) {
        auto& mutableMeasured = const_cast<Measured&>(m);
        QImage image = pointSizedImage(QSize(int(std::ceil(m.bounds.width())), int(std::ceil(m.bounds.height()))));
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        // Shifting by the bounds' corner brings ink left of or above the layout's origin into the
        // image.
        drawLayout(m, painter, -m.bounds.topLeft());
        // The painter has to let go of the image before it is moved into the shared measurement.
        painter.end();
        mutableMeasured.raster = std::move(image);
    }
    return m.raster;
}

QImage NNTextItemForBin::rasterAtScale(double scale, int margin) const
{
    const Measured& m = measured();
    if (m.bounds.isEmpty() || scale <= 0.0)
        return {};
    // The margin is added after scaling: bounds of 100 by 20 at scale 1.5 with margin 2 give 154
    // by 34.
    QImage image = pointSizedImage(QSize(int(std::ceil(m.bounds.width() * scale)) + 2 * margin,
                                         int(std::ceil(m.bounds.height() * scale)) + 2 * margin));
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // Translating before scaling keeps the margin in output pixels; the other way round it would
    // be scaled too.
    painter.translate(margin, margin);
    painter.scale(scale, scale);
    drawLayout(m, painter, -m.bounds.topLeft());
    return image;
}

void NNTextItemForBin::drawInContext(QPainter& painter) const
{
    const QImage& image = raster();
    if (image.isNull())
        return;
    if (!m_rotated) {
        painter.drawImage(m_frame.topLeft(), image);
    } else {
        // A quarter turn clockwise: the text's top edge runs down the frame's right side.
        // QImage turns by whole pixels, which a painter transform would resample.
        painter.drawImage(m_frame.topLeft(), image.transformed(QTransform().rotate(90.0)));
    }
}

QColor NNTextItemForBin::foregroundColorOfAttributedString() const
{
    for (const ZNStyleRun& run : m_text.runs())
        if (run.attributes.foregroundColour.isValid())
            return run.attributes.foregroundColour;
    // The same default that formatsOf draws with.
    return QColor(Qt::white);
}

QColor NNTextItemForBin::outlineColorOfAttributedString() const
{
    for (const ZNStyleRun& run : m_text.runs())
        if (run.attributes.strokeColour.isValid())
            return run.attributes.strokeColour;
    return QColor();
}

double NNTextItemForBin::fontSizeOfAttributedString() const
{
    for (const ZNStyleRun& run : m_text.runs())
        if (run.attributes.font)
            return run.attributes.font->pointSize;
    return 0.0;
}

// The width comes from the first run with a stroke, but the size from the first run with a font,
// which may be another run. The sign is kept: -10 at 20 points gives -2.
double NNTextItemForBin::outlineWidthOfAttributedString() const
{
    for (const ZNStyleRun& run : m_text.runs())
        if (run.attributes.strokeWidth != 0.0)
            return run.attributes.strokeWidth * fontSizeOfAttributedString() / 100.0;
    return 0.0;
}

bool NNTextItemForBin::isEqual(const NNTextItemForBin& other) const
{
    return this == &other || (m_frameSize.width() == other.m_frameSize.width() &&
                              m_frameSize.height() == other.m_frameSize.height() && m_text == other.m_text);
}

// Built only from values that isEqual compares, so equal items get equal hashes.
std::size_t NNTextItemForBin::hash() const
{
    return qHash(m_text.string()) + qHash(m_frameSize.width()) * 31 + qHash(m_frameSize.height());
}

// The same first three criteria as the sort in NNTextBinManager::pack, which goes on to compare
// strings; here items of equal size are left unordered.
bool NNTextItemForBin::packsBefore(const NNTextItemForBin& a, const NNTextItemForBin& b)
{
    if (a.area() != b.area())
        return a.area() > b.area();
    if (a.longestEdge() != b.longestEdge())
        return a.longestEdge() > b.longestEdge();
    return a.shortestEdge() > b.shortestEdge();
}

} // namespace zn
