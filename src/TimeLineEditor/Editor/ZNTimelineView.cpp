/*
 * Adds two overlays to the general timeline: character names at the left and right edges of the
 * rows, and a copy of the waveform that stays at the top once its own row has scrolled away. Both
 * are children of the content viewport and let the mouse through. Scrolling, reloading and zooming
 * lead to the sync methods, which read the base class's current tracks, heights and visible area,
 * so the base handling has to run first. Key events are offered to hooks before the base class
 * sees them.
 */
#include "TimeLineEditor/Editor/ZNTimelineView.h"

#include "Common/Utilities/ColorText.h"
#include "Common/Waveform/NNWaveFormHelper.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNWaveFormData.h"
#include "Platform/UserDefaults.h"
#include "TimeLineEditor/Editor/ZNTimelineTracks.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "TimeLineEditor/Editor/ZNTimelineEditorViews.h"
#include "TimeLineEditor/NNScrollView.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zn {

// ---- Character names ----------------------------------------------------------------------------

ZNFloatingTimelineCharacterNameView::ZNFloatingTimelineCharacterNameView(QWidget* parent) : QWidget(parent)
{
    // The widget covers the whole viewport, so clicks must fall through to the timeline. It
    // therefore gets no mouse moves of its own and is told the pointer's place through
    // setCursorPosition.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("ZNFloatingTimelineCharacterNameView"));
}

QFont ZNFloatingTimelineCharacterNameView::nameFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(12);
    return font;
}

void ZNFloatingTimelineCharacterNameView::requestRepaint()
{
    // Counts requests, not paintings: Qt may merge several updates into one paint event.
    ++m_repaints;
    update();
}

void ZNFloatingTimelineCharacterNameView::setRows(std::vector<Row> rows)
{
    if (rows == m_rows)
        return;
    m_rows = std::move(rows);
    requestRepaint();
}

void ZNFloatingTimelineCharacterNameView::setYOffset(double offset)
{
    // The flag lets the first offset through even when it equals the member's initial value.
    if (m_offsetSet && offset == m_yOffset)
        return;
    m_offsetSet = true;
    m_yOffset = offset;
    requestRepaint();
}

void ZNFloatingTimelineCharacterNameView::setShowLeft(bool show)
{
    if (show != m_showLeft) {
        m_showLeft = show;
        requestRepaint();
    }
}

void ZNFloatingTimelineCharacterNameView::setShowRight(bool show)
{
    if (show != m_showRight) {
        m_showRight = show;
        requestRepaint();
    }
}

// Row frames are in document coordinates, and only the vertical scroll is taken off. In a widget
// 800 wide, a name 60 wide on the right starts at 800 - 20 - 60 = 720. With the row's top at 300
// and an offset of 250, its text starts at y 54. The badge then spans x 716 to 784 and the hover
// area 708 to 792.
ZNFloatingTimelineCharacterNameView::Badge ZNFloatingTimelineCharacterNameView::badgeFor(const Row& row,
                                                                                         bool left) const
{
    // This call also fills m_nameHeight at first use, so it must come before the height is read.
    const double w = nameWidth(row.name);
    const double h = m_nameHeight;
    const double x = left ? 20 : width() - 20 - w;
    const QRectF text(x, row.frame.top() - m_yOffset + 4, w, h);
    const QRectF badge = text.adjusted(-4, -2, 4, 2);
    return {text, badge, badge.adjusted(-8, -8, 8, 8)};
}

double ZNFloatingTimelineCharacterNameView::nameWidth(const QString& name) const
{
    if (m_nameHeight < 0)
        m_nameHeight = QFontMetricsF(nameFont()).height();
    if (const auto it = m_nameWidths.constFind(name); it != m_nameWidths.cend())
        return *it;
    // Names can change without end during a session, so the widths start over once more than 256
    // are held.
    if (m_nameWidths.size() > 256)
        m_nameWidths.clear();
    const double width = QFontMetricsF(nameFont()).horizontalAdvance(name);
    m_nameWidths.insert(name, width);
    return width;
}

// Takes a point in viewport coordinates and tests it against the hover areas of the last drawing,
// so that moves away from the badges cost no repaint.
void ZNFloatingTimelineCharacterNameView::setCursorPosition(const QPointF& point)
{
    m_cursor = point;
    QRectF found;
    for (const QRectF& r : m_hoverRects)
        if (r.contains(point)) {
            found = r;
            break;
        }
    // The pointer is on no badge and none is faded, so nothing changes on screen.
    if (found.isNull() && !m_dimmedExists)
        return;
    if (found != m_lastDimmed) {
        m_lastDimmed = QRectF();
        // The next drawing finds the faded badge again; a repaint is due now for the tests and
        // the screen alike.
        m_hoverRects.clear();
        m_dimmedExists = false;
        // Rows or offset may have changed since the last drawing, so the areas are worked out
        // again from the present rows before one is chosen.
        for (const Row& row : m_rows)
            for (bool left : {true, false})
                if ((left && m_showLeft) || (!left && m_showRight)) {
                    const Badge b = badgeFor(row, left);
                    m_hoverRects.push_back(b.hover);
                    if (b.hover.contains(m_cursor) && !m_dimmedExists) {
                        m_dimmedExists = true;
                        m_lastDimmed = b.hover;
                    }
                }
        requestRepaint();
    }
}

void ZNFloatingTimelineCharacterNameView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_hoverRects.clear();
    m_dimmedExists = false;
    const QFont font = nameFont();
    for (const Row& row : m_rows) {
        for (bool left : {true, false}) {
            if ((left && !m_showLeft) || (!left && !m_showRight))
                continue;
            const Badge b = badgeFor(row, left);
            m_hoverRects.push_back(b.hover);
            const bool faded = b.hover.contains(m_cursor);
            if (faded) {
                m_dimmedExists = true;
                m_lastDimmed = b.hover;
            }
            // Skipped only after its hover area is noted: a partial repaint must still leave the
            // areas of every shown badge for setCursorPosition.
            if (!event->rect().intersects(b.hover.toAlignedRect()))
                continue;
            QColor fill = row.colour.isValid() ? row.colour : QColor(Qt::darkGray);
            fill.setAlphaF(faded ? 0.25f : 0.5f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(b.badge, 4, 4);
            // The fill carries its own alpha; this opacity fades the name's image and is put back
            // to 1 so that the next badge's fill is not faded as well.
            painter.setOpacity(faded ? 0.5 : 1.0);
            // The image has a margin for the outline on each side, so it is moved back by that
            // margin to put the letters at the text's corner.
            painter.drawImage(b.text.topLeft() - QPointF(kNameOutline, kNameOutline), nameImage(row.name, font));
            painter.setOpacity(1.0);
        }
    }
}

// The reference points into the cache and holds until a later call clears or fills it, so it
// should be drawn at once.
const QImage& ZNFloatingTimelineCharacterNameView::nameImage(const QString& name, const QFont& font)
{
    // Outlined text is costly to stroke: each name is drawn once per font and screen scale.
    const qreal ratio = devicePixelRatioF();
    if (ratio != m_nameImageRatio || font != m_nameImageFont || m_nameImages.size() > 256) {
        m_nameImages.clear();
        m_nameImageRatio = ratio;
        m_nameImageFont = font;
    }
    auto it = m_nameImages.find(name);
    if (it != m_nameImages.end())
        return *it;
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(name) + 2 * kNameOutline, metrics.height() + 2 * kNameOutline);
    // The image is made in device pixels: 68 by 20 at a ratio of 2 gives 136 by 40. At least one
    // pixel is kept because QPainter cannot draw on an empty image.
    QImage image((size * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // addText places the baseline, not the top, hence the added ascent.
    path.addText(QPointF(kNameOutline, kNameOutline + metrics.ascent()), font, name);
    // The stroke is centred on the letter's edge. Filling in white afterwards covers its inner
    // half, so 2 of the 4 remain as a black rim; the other order would eat into the letters.
    p.strokePath(path, QPen(Qt::black, 4));
    p.fillPath(path, Qt::white);
    // The painter has to let go of the image before it is moved into the cache.
    p.end();
    return *m_nameImages.insert(name, std::move(image));
}

// ---- Floating waveform ----------------------------------------------------------------------------

ZNTimelineFloatingWaveformView::ZNTimelineFloatingWaveformView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("ZNTimelineFloatingWaveformView"));
}

// Draws the range from startTime to endTime, counted from the waveform's own start. With a
// startOffset of 2, a view showing 5 to 9 asks for 4 seconds from 3.
void ZNTimelineFloatingWaveformView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    QColor background = backgroundColour;
    // The ground is fainter than the wave: an overall alpha of 0.6 gives it about 0.4.
    background.setAlphaF(float(overallAlpha * double(0.66f)));
    painter.fillRect(event->rect() & rect(), background);
    QColor stroke = waveformColour;
    stroke.setAlphaF(float(overallAlpha));
    painter.setPen(stroke);
    // Silence stands for the parts of the range outside the data.
    const auto cut =
        NNWaveformDataSubData(waveformData, true, startTime - startOffset, endTime - startTime, waveformDuration, 8000);
    if (cut)
        NNWaveFormSubDataDrawInRect(&painter, *cut, true, 0, devicePixelRatioF(), waveformScale, QRectF(rect()));
}

// ---- The project's timeline view ------------------------------------------------------------------

ZNTimelineView::ZNTimelineView(QWidget* parent) : NNTimelineView(parent)
{
    setObjectName(QStringLiteral("mainTimelineView"));
    // The stretch of time under the strip depends on the zoom, so a new scale has to sync it even
    // without a scroll.
    m_zoomObserver = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kNNTimelineViewOneSecondInPointsDidChangeNotification), this,
        [this](const Notification&) { syncFloatingWaveformView(); }, this));
}

ZNTimelineView::~ZNTimelineView() = default;

void ZNTimelineView::performReloadTimelines()
{
    // The names are read from the track views, so these must be reloaded first.
    NNTimelineView::performReloadTimelines();
    syncCharacterNameView();
}

void ZNTimelineView::trackViewStructureDidChange()
{
    syncCharacterNameView();
}

void ZNTimelineView::timelineViewDidScroll()
{
    // Stays true through the base handling and both overlay updates, and falls back only at the
    // end.
    m_scrolling = true;
    NNTimelineView::timelineViewDidScroll();
    syncFloatingWaveformView();
    syncCharacterNameViewOffset();
    m_scrolling = false;
}

void ZNTimelineView::syncFloatingWaveformView()
{
    UserDefaults& d = m_defaults ? *m_defaults : UserDefaults::standard();
    // Tells a missing setting from a stored 0: only the missing one gets the fallback.
    const auto number = [&](const char* key, double fallback) {
        const QVariant v = d.objectForKey(QString::fromLatin1(key));
        return v.isValid() ? double(v.toFloat()) : fallback;
    };
    // A setting that was never stored counts as on.
    const bool enabled = !d.objectForKey(QStringLiteral("zn_timeline_show_floating_waveform")).isValid() ||
                         d.boolForKey(QStringLiteral("zn_timeline_show_floating_waveform"));
    if (!enabled) {
        delete m_floating;
        m_floating = nullptr;
        return;
    }
    QWidget* viewport = contentViewport();
    ZNWaveForm* waveform = nullptr;
    const ZNWaveformTimelineItem* waveItem = nullptr;
    if (dataSource() && viewport && dataSource()->numberOfTracksInTimelineView(*this) > 0) {
        // Only the first item of track 0 is considered. If it is not a waveform item the cast
        // gives null and the strip is hidden below.
        const NNTimelineItemList items = dataSource()->allTimelineItemsInTimelineView(*this, 0);
        if (!items.empty())
            if ((waveItem = dynamic_cast<const ZNWaveformTimelineItem*>(items.front().get())))
                waveform = waveItem->drawnWaveform();
    }
    const double height = trackHeightCache().empty() ? 0.0 : double(trackHeightCache().front());
    const QRectF visible = contentClipBounds();
    // With a row 80 high and the default threshold of 0.75, the strip appears once 60 of the row
    // has scrolled off the top.
    if (!waveform || height <= 0 ||
        visible.top() < number("zn_timeline_show_floating_waveform_threshold", 0.75) * height) {
        if (m_floating)
            m_floating->hide();
        return;
    }
    if (!m_floating)
        m_floating = new ZNTimelineFloatingWaveformView(viewport);
    m_floating->setGeometry(0, 0, viewport->width(), int(std::lround(height)));
    m_floating->overallAlpha = 1 - number("zn_timeline_show_floating_waveform_transparency", 0.4);
    m_floating->waveformScale = number("zn_waveform_scale", 1.0);
    const QString fore = d.stringForKey(QStringLiteral("zn_waveform_color_hex"));
    const QString back = d.stringForKey(QStringLiteral("zn_waveform_bg_color_hex"));
    m_floating->waveformColour = fore.isEmpty() ? QColor(Qt::white) : colorFromHexadecimalValue(fore);
    m_floating->backgroundColour = back.isEmpty() ? QColor(Qt::black) : colorFromHexadecimalValue(back);
    m_floating->waveformData = waveform->waveFormData();
    m_floating->waveformDuration = waveItem->durationTime();
    m_floating->startOffset = waveItem->startTime();
    // The end is taken from the strip's own width, so that its times match the pixels of the
    // tracks beneath. The geometry must therefore be set before this.
    m_floating->startTime = convertPointToTime(visible.left());
    m_floating->endTime = convertPointToTime(visible.left() + m_floating->width());
    m_floating->show();
    m_floating->raise();
    // Raising the strip put it above the names, so they are raised again to stay readable over it.
    if (m_names)
        m_names->raise();
    m_floating->update();
}

// Scrolling moves the rows without changing them, so only the offset is passed on. The first call
// has no name view yet and makes it with a full sync.
void ZNTimelineView::syncCharacterNameViewOffset()
{
    if (!contentViewport())
        return;
    if (!m_names) {
        syncCharacterNameView();
        return;
    }
    m_names->setYOffset(contentClipBounds().top());
}

void ZNTimelineView::syncCharacterNameView()
{
    QWidget* viewport = contentViewport();
    if (!viewport)
        return;
    if (!m_names) {
        m_names = new ZNFloatingTimelineCharacterNameView(viewport);
        // A child made after its parent is already on screen stays hidden until it is shown
        // explicitly.
        m_names->show();
    }
    m_names->setGeometry(viewport->rect());
    std::vector<std::pair<qint64, ZNFloatingTimelineCharacterNameView::Row>> rows;
    for (TimelineNode* node : visibleTrackViews()) {
        // Waveform, marker and separator rows carry no name and drop out here.
        auto* track = dynamic_cast<ZNTimelineTrackViewForScriptLineTrack*>(node);
        if (!track)
            continue;
        ZNCharacter* character = track->character();
        ZNFloatingTimelineCharacterNameView::Row row;
        row.name = character ? character->name().value_or(QString()) : tr("Not allocated");
        row.colour = character ? character->color() : QColor(Qt::darkGray);
        row.frame = node->mapRectToRoot(node->bounds());
        rows.emplace_back(track->trackNumber(), row);
    }
    // Ordering by track number makes the same rows compare equal in setRows whatever order the
    // views come in, which spares a repaint.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ZNFloatingTimelineCharacterNameView::Row> sorted;
    for (auto& r : rows)
        sorted.push_back(std::move(r.second));
    m_names->setRows(std::move(sorted));
    m_names->setYOffset(contentClipBounds().top());
    m_names->raise();
}

void ZNTimelineView::updateCursorPosition(const QPointF& documentPoint)
{
    // Turns the document point into a viewport one: (500, 330) with the visible area starting at
    // (400, 250) becomes (100, 80).
    if (m_names)
        m_names->setCursorPosition(documentPoint - contentClipBounds().topLeft());
}

bool ZNTimelineView::event(QEvent* event)
{
    // Accepting a ShortcutOverride makes Qt send the key on as an ordinary key press instead of
    // firing a shortcut, so it can reach the keyDown hook.
    if (event->type() == QEvent::ShortcutOverride && m_keyHooks.wants &&
        m_keyHooks.wants(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return NNTimelineView::event(event);
}

void ZNTimelineView::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Alt && m_keyHooks.modifiersChanged)
        m_keyHooks.modifiersChanged();
    NNTimelineView::keyReleaseEvent(event);
}

// The order decides who gets the key. Alt is reported first without being used up, then the
// keyDown hook may take the event, then paste goes to the script editor if one is set, and what is
// left goes to the base class.
void ZNTimelineView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Alt && m_keyHooks.modifiersChanged)
        m_keyHooks.modifiersChanged();
    if (m_keyHooks.keyDown && m_keyHooks.keyDown(*event))
        return;
    if (m_scriptEditController && event->matches(QKeySequence::Paste)) {
        m_scriptEditController->paste();
        return;
    }
    NNTimelineView::keyPressEvent(event);
}

void ZNTimelineView::resizeEvent(QResizeEvent* event)
{
    NNTimelineView::resizeEvent(event);
    // The right-hand badges are placed from the widget's width, so it has to follow the viewport
    // after the base class has laid it out.
    if (m_names && contentViewport())
        m_names->setGeometry(contentViewport()->rect());
}

} // namespace zn
