/*
 * Draws a recording's waveform with its speech blocks, ruler, playhead and time labels, lets the
 * mouse select blocks or drag their edges, and paints the lines that link script rows to block
 * rows. Blocks become items whose rectangles follow from the scale in points per second; hit tests
 * and drawing both use those rectangles. Waveform, items and ruler bar are cached in tiles, while
 * what moves often is painted over them. Drags write straight into the shared block and then tell
 * the delegate, which may replace the items during the call.
 */
#include "VoiceRecognition/UI/ZNAutoDetectionWaveFormPreviewView.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Common/Waveform/NNWaveFormHelper.h"
#include "VoiceRecognition/UI/ZNAutoDetectionTheme.h"

#include <QAbstractScrollArea>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace zn {

namespace {

constexpr int kSamplesPerSecond = 16000;
constexpr int kSamplesPerPeak = 160; // 10 ms
constexpr double kWaveformMargin = 4.0;
constexpr double kWaveformGain = 16.0;
// Half the height of a connection dot, so a marker held this far from the edge still shows whole.
constexpr double kLineEnd = 5.0;
constexpr double kColumnInset = 10.0;
constexpr int kTileWidth = 256;
// Enough for 48 * 256 = 12288 points of width; a new tile beyond that empties the whole cache.
constexpr std::size_t kMaxTiles = 48;

QPen dashedPen(const QColor& color)
{
    QPen pen(color, 2);
    pen.setDashPattern({4.0, 2.0}); // in pen widths: 8 points on, 4 off
    return pen;
}

// Qt hands a translucent fill of 96 rows or more to its thread pool, whose hand-over costs far
// more than an item's few pixels; at fit scale hundreds of items show, three fills each.
void fillInBands(QPainter& painter, const QRectF& rect, const QColor& color)
{
    constexpr double kBand = 64.0;
    for (double top = rect.top(); top < rect.bottom(); top += kBand)
        painter.fillRect(QRectF(rect.left(), top, rect.width(), std::min(kBand, rect.bottom() - top)), color);
}

} // namespace

// Only stores the flag. The highlight changes the alpha in fillColor, and tile() notices that at
// the next paint.
void ZNAutoDetectionWaveFormItemView::setHighlight(bool highlight)
{
    m_highlight = highlight;
}

// Remembers the bounds at the press. Later moves are measured from these, because the block's own
// bounds are overwritten during the drag.
void ZNAutoDetectionWaveFormItemView::mouseDragStart()
{
    dragStart = m_audioBlock->start;
    dragEnd = m_audioBlock->end;
}

// A connection's status takes precedence over a proposed merge, and the generic colour comes last.
// The result is also part of what tile() compares, so a change of look made outside this method
// would leave old tiles on screen.
QColor ZNAutoDetectionWaveFormItemView::fillColor() const
{
    QColor color;
    if (const std::optional<int> status = znConnectionStatusOfBlock(*m_audioBlock))
        color = ZNAutoDetectionTheme::colorForConnectionStatus(*status);
    else if (m_audioBlock->proposedForAuotmaticMerge)
        color = ZNAutoDetectionTheme::colorForConnectionStatus(kZNConnectionStatusTentative);
    else
        color = ZNAutoDetectionTheme::colorForGenericAudioBlock();
    color.setAlphaF(m_highlight ? 0.5f : 0.3f);
    return color;
}

void ZNAutoDetectionWaveFormItemView::drawInRect(QPainter& painter, const QRectF& frame) const
{
    // Over the preview's opaque white, source-over composes as source-atop would.
    fillInBands(painter, frame, fillColor());
    const QColor grip = QColor::fromRgbF(0, 0, 0, 0.1f);
    // The painted grip is 3 points wide whatever the reacting width is; adjustModeForPoint uses
    // selectableAreaWidth for that.
    fillInBands(painter, QRectF(frame.left(), frame.top(), 3, frame.height()), grip);
    fillInBands(painter, QRectF(frame.right() - 3, frame.top(), 3, frame.height()), grip);
}

void ZNAutoDetectionWaveFormPreviewIndicatorView::setPlaying(bool playing)
{
    m_playing = playing;
    update();
}

void ZNAutoDetectionWaveFormPreviewIndicatorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor red = QColor::fromRgbF(1, 0, 0, 0.5f);
    painter.setPen(m_playing ? dashedPen(red) : QPen(red));
    const double x = width() / 2.0;
    painter.drawLine(QPointF(x, 0), QPointF(x, height()));
}

ZNAutoDetectionWaveFormPreviewView::ZNAutoDetectionWaveFormPreviewView(QWidget* parent) : QWidget(parent)
{
    // Without tracking, moves with no button held would not arrive, and neither the time at the
    // cursor nor the grip cursor would follow the mouse.
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
}

ZNAutoDetectionWaveFormPreviewView::~ZNAutoDetectionWaveFormPreviewView() = default;

void ZNAutoDetectionWaveFormPreviewView::setWaveformData(const QByteArray& bytes)
{
    // Arrays that share their storage are equal, so the byte by byte comparison is skipped for
    // them.
    const bool changed = !bytes.isSharedWith(m_waveformData) && bytes != m_waveformData;
    m_waveformData = bytes;
    if (changed) {
        // Tiles are not compared by waveform, so they have to be dropped here when the sound
        // changes.
        m_tiles.clear();
        // New sound starts at the default scale. The field is set directly, so the items are laid
        // out again below, once the data is in place.
        m_oneSecondInPoints = qint64(ZNAutoDetectionReviewGeometry::kDefaultOneSecondInPoints);
        rebuildPeakCache();
        layoutAudioItemViews();
    }
    update();
}

// Two bytes make a sample, so 32000 bytes last one second; an odd last byte is ignored.
double ZNAutoDetectionWaveFormPreviewView::audioDuration() const
{
    return double(m_waveformData.size() / 2) / kSamplesPerSecond;
}

// Reduces each 160 samples to their highest and lowest value, stored in that order as
// little-endian 16-bit numbers. The cache thus has the same sample format as the sound and can go
// through the same drawing call, at 4 bytes in place of 320.
void ZNAutoDetectionWaveFormPreviewView::rebuildPeakCache()
{
    const qsizetype samples = m_waveformData.size() / 2;
    // Rounds up so that a remainder gets a bucket of its own: 16050 samples make 101 buckets, the
    // last with 50 samples.
    const qsizetype buckets = (samples + kSamplesPerPeak - 1) / kSamplesPerPeak;
    m_peakCache = QByteArray(buckets * 4, Qt::Uninitialized);
    const auto* in = reinterpret_cast<const uchar*>(m_waveformData.constData());
    auto* out = reinterpret_cast<uchar*>(m_peakCache.data());
    for (qsizetype b = 0; b < buckets; ++b) {
        const qsizetype first = b * kSamplesPerPeak;
        const qsizetype last = std::min(samples, first + kSamplesPerPeak);
        // Starting from the opposite extremes lets the first sample replace both values; no bucket
        // is empty, so neither start value is left over by mistake.
        qint16 hi = -32768;
        qint16 lo = 32767;
        for (qsizetype i = first; i < last; ++i) {
            const qint16 v = qFromLittleEndian<qint16>(in + 2 * i);
            hi = std::max(hi, v);
            lo = std::min(lo, v);
        }
        qToLittleEndian<qint16>(hi, out + 4 * b);
        qToLittleEndian<qint16>(lo, out + 4 * b + 2);
    }
}

// Blocks have to come in time order, as the binary searches for visible items rely on it. m_items
// owns the items and m_itemViews lists them in the same order.
void ZNAutoDetectionWaveFormPreviewView::setAudioBlockDescriptions(std::vector<ZNAudioBlockRef> blocks)
{
    // Items of blocks that stay are kept: an edit of one block must not remake a thousand.
    std::unordered_map<const ZNWaveFormAudioBlockDescription*, std::unique_ptr<ZNAutoDetectionWaveFormItemView>> old;
    // Keyed by the block's address, so an item is reused for the same block object, not for one
    // with equal times. Items left in the map are destroyed when the method returns.
    for (std::unique_ptr<ZNAutoDetectionWaveFormItemView>& item : m_items)
        old.emplace(item->audioBlock().get(), std::move(item));
    m_items.clear();
    m_itemViews.clear();
    // The clicked item may be among those destroyed, so the pointer is dropped; a drag under way
    // stops moving its block from here on.
    m_clickedItemView = nullptr;
    m_blocks = std::move(blocks);
    m_items.reserve(m_blocks.size());
    m_itemViews.reserve(m_blocks.size());
    for (const ZNAudioBlockRef& block : m_blocks) {
        const auto found = old.find(block.get());
        m_items.push_back(found != old.end() ? std::move(found->second)
                                             : std::make_unique<ZNAutoDetectionWaveFormItemView>(block));
        m_itemViews.push_back(m_items.back().get());
        layoutAudioItemView(m_itemViews.back());
    }
    update();
}

void ZNAutoDetectionWaveFormPreviewView::setOneSecondInPoints(qint64 points)
{
    if (m_oneSecondInPoints == points)
        return;
    // The tiles need no clearing here, since tile() compares the scale they were made for.
    m_oneSecondInPoints = points;
    layoutAudioItemViews();
    update();
}

// The playhead is painted over the tiles, so moving it redraws none of them.
void ZNAutoDetectionWaveFormPreviewView::setTimeInterval(double time)
{
    m_timeInterval = time;
    update();
}

void ZNAutoDetectionWaveFormPreviewView::setPlaying(bool playing)
{
    m_playing = playing;
    update();
}

void ZNAutoDetectionWaveFormPreviewView::setHintBlock(ZNAudioBlockRef block)
{
    m_hintBlock = std::move(block);
    // The highlight is set along with the geometry, so a new hint block needs a layout pass.
    layoutAudioItemViews();
    update();
}

void ZNAutoDetectionWaveFormPreviewView::clearSelection()
{
    m_shouldShowSelectedTime = false;
    m_selectedBlock.reset();
    update();
}

double ZNAutoDetectionWaveFormPreviewView::convertPointToTimeInterval(QPointF point) const
{
    return m_oneSecondInPoints > 0 ? point.x() / double(m_oneSecondInPoints) : 0.0;
}

double ZNAutoDetectionWaveFormPreviewView::unitIntervalForTimecodeRuler() const
{
    return ZNAutoDetectionReviewGeometry::unitIntervalForTimecodeRuler(m_oneSecondInPoints);
}

void ZNAutoDetectionWaveFormPreviewView::layoutAudioItemViews()
{
    for (ZNAutoDetectionWaveFormItemView* item : m_itemViews)
        layoutAudioItemView(item);
}

// At 10 points per second a block from 2 to 3.5 s gets x 20 and width 15. toRect rounds to whole
// points, and these rounded rectangles serve for hits as well as for drawing. Call it after a
// change to the block, the scale, the height or the hint.
void ZNAutoDetectionWaveFormPreviewView::layoutAudioItemView(ZNAutoDetectionWaveFormItemView* item)
{
    const ZNWaveFormAudioBlockDescription& block = *item->audioBlock();
    const double scale = double(m_oneSecondInPoints);
    item->setGeometry(
        QRectF(block.start * scale, timecodeRulerHeight, block.duration() * scale, height() - timecodeRulerHeight)
            .toRect());
    item->setHighlight(item->audioBlock() == m_hintBlock);
}

// Compares references, not times, and returns null for a block that has no item.
ZNAutoDetectionWaveFormItemView*
ZNAutoDetectionWaveFormPreviewView::itemViewForAudioBlock(const ZNAudioBlockRef& block) const
{
    for (ZNAutoDetectionWaveFormItemView* item : m_itemViews)
        if (item->audioBlock() == block)
            return item;
    return nullptr;
}

ZNAutoDetectionWaveFormItemView* ZNAutoDetectionWaveFormPreviewView::itemViewAtPointInContentView(QPointF point) const
{
    return itemAt(point);
}

ZNAutoDetectionWaveFormItemView* ZNAutoDetectionWaveFormPreviewView::itemAt(QPointF point) const
{
    // The topmost item wins, as a hit test would find it.
    for (auto it = m_itemViews.rbegin(); it != m_itemViews.rend(); ++it)
        if (QRectF((*it)->geometry()).contains(point))
            return *it;
    return nullptr;
}

ZNAutoDetectionReviewGeometry::AdjustMode ZNAutoDetectionWaveFormPreviewView::adjustModeForPoint(QPointF point) const
{
    const ZNAutoDetectionWaveFormItemView* item = itemAt(point);
    if (!item)
        return ZNAutoDetectionReviewGeometry::AdjustNone;
    // The grip test wants x relative to the item: a point at 130 on an item that begins at 100 is
    // passed as 30.
    const QRectF frame = item->geometry();
    return ZNAutoDetectionReviewGeometry::adjustModeForPoint(point.x() - frame.x(), frame.width(),
                                                             double(selectableAreaWidth));
}

// Both comparisons are strict, so a time exactly on a block's edge does not hit that block. Where
// blocks overlap the first in the list is returned, while itemAt picks the last.
ZNAudioBlockRef ZNAutoDetectionWaveFormPreviewView::blockAtTime(double time) const
{
    for (const ZNAudioBlockRef& block : m_blocks)
        if (block->start < time && block->end > time)
            return block;
    return nullptr;
}

QString ZNAutoDetectionWaveFormPreviewView::timeText(double mediaTime) const
{
    const double time = mediaStartTime + mediaTime;
    if (timeCodeOption)
        return timeCodeOption->timeCodeStringFromTimeInterval(time);
    const long hours = long(time / 3600);
    const long minutes = long(time / 60) % 60;
    const double seconds = std::fmod(time, 60.0);
    // The literal 0 pads the seconds, as %.3f sets no width: 3725.5 s has 5.5 s left over and
    // reads 01:02:05.500.
    return seconds < 10 ? QString::asprintf("%02ld:%02ld:0%.3f", hours, minutes, seconds)
                        : QString::asprintf("%02ld:%02ld:%.3f", hours, minutes, seconds);
}

// Fixes the item and the mode for the whole drag, so a pointer that leaves the item keeps moving
// the same edge.
void ZNAutoDetectionWaveFormPreviewView::mouseDownAt(QPointF point)
{
    lastClickedPoint = point;
    lastPoint = point;
    m_clickedItemView = itemAt(point);
    m_adjustMode = adjustModeForPoint(point);
    if (m_adjustMode != ZNAutoDetectionReviewGeometry::AdjustNone && m_clickedItemView) {
        m_clickedItemView->mouseDragStart();
        setCursor(Qt::SizeHorCursor);
    } else {
        setCursor(Qt::CrossCursor);
    }
    update();
}

void ZNAutoDetectionWaveFormPreviewView::mouseDraggedTo(QPointF point)
{
    if (m_clickedItemView && m_adjustMode != ZNAutoDetectionReviewGeometry::AdjustNone && m_oneSecondInPoints > 0) {
        // Measured from the press and not from the last move, so after running into a limit the
        // edge waits until the pointer is back. At 10 points per second, 25 points are 2.5 s.
        const double movement = (point.x() - lastClickedPoint.x()) / double(m_oneSecondInPoints);
        const ZNAudioBlockRef& block = m_clickedItemView->audioBlock();
        const auto [start, end] = ZNAutoDetectionReviewGeometry::draggedBlockBounds(
            m_adjustMode, m_clickedItemView->dragStart, m_clickedItemView->dragEnd, movement, audioDuration());
        block->start = start;
        block->end = end;
        if (delegate)
            delegate->autoDetectionWaveFormPreviewViewDidAdjustAudioBlock(block);
        // Tested again because the delegate may have set new blocks, which clears the pointer and
        // may destroy the item.
        if (m_clickedItemView)
            layoutAudioItemView(m_clickedItemView);
    }
    lastPoint = point;
    update();
}

// Ends a press in two independent steps. The tap goes by time alone, so a click on the ruler above
// a block reports that block too; the selection goes by the item under the press, so the same
// click clears it. Releasing a grip selects a time but reports no tap.
void ZNAutoDetectionWaveFormPreviewView::mouseUpAt(QPointF point)
{
    const double time = convertPointToTimeInterval(point);
    if (m_adjustMode == ZNAutoDetectionReviewGeometry::AdjustNone)
        if (const ZNAudioBlockRef block = blockAtTime(time); block && delegate)
            delegate->autoDetectionWaveFormPreviewViewDidTapAudioBlock(block);
    // Read after the delegate call: if that replaced the items, the pointer is null and the
    // selection is cleared.
    if (m_clickedItemView) {
        m_selectedTime = time;
        m_selectedBlock = m_clickedItemView->audioBlock();
        m_shouldShowSelectedTime = true;
    } else {
        m_shouldShowSelectedTime = false;
        m_selectedBlock.reset();
    }
    m_clickedItemView = nullptr;
    m_adjustMode = ZNAutoDetectionReviewGeometry::AdjustNone;
    lastPoint = point;
    update();
}

void ZNAutoDetectionWaveFormPreviewView::contextMenuAt(QPointF point)
{
    const ZNAutoDetectionWaveFormItemView* item = itemAt(point);
    // Set on every call, to null beside the blocks, so the block of an earlier menu does not
    // linger.
    m_contextBlock = item ? item->audioBlock() : nullptr;
    // A time that is already selected is kept, even if the menu opens over another block.
    if (item && !m_shouldShowSelectedTime) {
        m_selectedTime = convertPointToTimeInterval(point);
        m_selectedBlock = item->audioBlock();
        m_shouldShowSelectedTime = true;
        update();
    }
}

void ZNAutoDetectionWaveFormPreviewView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        mouseDownAt(event->position());
}

void ZNAutoDetectionWaveFormPreviewView::mouseMoveEvent(QMouseEvent* event)
{
    // During a drag the cursor chosen at the press stays, so the grip is not tested again here.
    if (event->buttons() & Qt::LeftButton) {
        mouseDraggedTo(event->position());
        return;
    }
    const bool onGrip = adjustModeForPoint(event->position()) != ZNAutoDetectionReviewGeometry::AdjustNone;
    setCursor(onGrip ? Qt::SizeHorCursor : Qt::CrossCursor);
    lastPoint = event->position();
    update();
}

void ZNAutoDetectionWaveFormPreviewView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        mouseUpAt(event->position());
}

void ZNAutoDetectionWaveFormPreviewView::enterEvent(QEnterEvent*)
{
    m_shouldShowCursorTime = true;
    update();
}

void ZNAutoDetectionWaveFormPreviewView::leaveEvent(QEvent*)
{
    m_shouldShowCursorTime = false;
    update();
}

void ZNAutoDetectionWaveFormPreviewView::contextMenuEvent(QContextMenuEvent* event)
{
    // The context block and selection are updated before the menu pops up, so its actions find
    // them current.
    contextMenuAt(event->pos());
    if (m_contextMenu)
        m_contextMenu->popup(event->globalPos());
}

bool ZNAutoDetectionWaveFormPreviewView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture && scaleHandler) {
            // The gesture reports a change, not a factor: 0.05 becomes 1.05. The scale is not
            // altered here but left to the handler; without one the event takes QWidget's usual
            // path.
            scaleHandler->changeOneSecondInPointsWithScale(gesture->value() + 1.0);
            return true;
        }
    }
    return QWidget::event(event);
}

void ZNAutoDetectionWaveFormPreviewView::resizeEvent(QResizeEvent*)
{
    // Item heights follow from the view's height, so a resize lays them out again.
    layoutAudioItemViews();
}

// Paints in layers: cached tiles, ruler lines, centre line, playhead, selected time and, on top,
// the time at the cursor. The later layers depend on state that the tiles are not compared by.
// With no waveform nothing is painted.
void ZNAutoDetectionWaveFormPreviewView::paintEvent(QPaintEvent* event)
{
    if (m_waveformData.isEmpty())
        return;
    const QRectF dirty = event->rect();
    const double scale = double(m_oneSecondInPoints);
    QPainter painter(this);
    const QRect exposed = event->rect();
    // An exposed span from 300 to 900 needs tiles 1 to 3; QRect's right edge is inclusive, hence
    // the <=.
    for (qint64 k = exposed.left() / kTileWidth; k <= exposed.right() / kTileWidth; ++k)
        painter.drawPixmap(QPointF(double(k * kTileWidth), 0), tile(k));
    // The ruler's lines cross the blocks.
    drawTimecodeRulerLinesInRect(painter, dirty);

    const QRectF area(0, timecodeRulerHeight, width(), height() - timecodeRulerHeight);
    painter.setPen(Qt::green);
    painter.drawLine(QPointF(dirty.left(), area.center().y()), QPointF(dirty.right(), area.center().y()));

    const QColor red = QColor::fromRgbF(1, 0, 0, 0.5f);
    painter.setPen(m_playing ? dashedPen(red) : QPen(red));
    const double playX = std::round(m_timeInterval * scale);
    painter.drawLine(QPointF(playX, area.top()), QPointF(playX, area.bottom()));

    if (m_shouldShowSelectedTime)
        drawSelectedTimeInRect(painter, dirty);
    if (m_shouldShowCursorTime) {
        painter.setPen(Qt::black);
        // Set again because drawing the selected time leaves its bold font in the painter.
        painter.setFont(font());
        painter.drawText(lastPoint + QPointF(4, 0), timeText(convertPointToTimeInterval(lastPoint)));
    }
}

// Returns the cached picture of one 256 point strip and redraws it when needed. A change of scale,
// height or pixel ratio drops all tiles; a change to a block redraws just the strips whose list of
// rectangles and colours differs. The reference may not outlive the next call, which can clear the
// cache.
const QPixmap& ZNAutoDetectionWaveFormPreviewView::tile(qint64 index)
{
    const double pixelRatio = devicePixelRatioF();
    if (m_tilesScale != m_oneSecondInPoints || m_tilesHeight != height() || m_tilesPixelRatio != pixelRatio) {
        m_tiles.clear();
        m_tilesScale = m_oneSecondInPoints;
        m_tilesHeight = height();
        m_tilesPixelRatio = pixelRatio;
    }
    const QRectF rect(double(index * kTileWidth), 0, kTileWidth, height());
    std::vector<std::pair<QRect, QRgb>> items = itemsInRect(rect);
    const auto found = m_tiles.find(index);
    if (found != m_tiles.end() && found->second.items == items)
        return found->second.pixmap;
    // Tested for new tiles only: one that is merely out of date is redrawn in its own slot and
    // does not make the cache grow.
    if (found == m_tiles.end() && m_tiles.size() >= kMaxTiles)
        m_tiles.clear();
    Tile& made = m_tiles[index];
    made.items = std::move(items);
    // The pixmap is sized in device pixels, 512 wide at a ratio of 2; setting its ratio lets the
    // painter go on working in points.
    made.pixmap = QPixmap((QSizeF(kTileWidth, height()) * pixelRatio).toSize());
    made.pixmap.setDevicePixelRatio(pixelRatio);
    QPainter painter(&made.pixmap);
    // Moves the origin so that the drawing code can use the view's coordinates: tile 3 begins at
    // 768.
    painter.translate(-rect.left(), 0);
    painter.setFont(font());
    drawTileContent(painter, rect);
    return made.pixmap;
}

// The order matters: the translucent items tint the waveform beneath them, and the ruler bar comes
// last to cover the grid lines in its strip.
void ZNAutoDetectionWaveFormPreviewView::drawTileContent(QPainter& painter, const QRectF& rect)
{
    const double scale = double(m_oneSecondInPoints);
    painter.fillRect(rect, Qt::white);
    if (scale > 0) {
        painter.setPen(QColor::fromRgbF(0.8f, 0.8f, 0.8f));
        // A grid line every ten seconds. At 10 points per second they are 100 apart, and the tile
        // from 256 to 512 draws those at 200 to 500, the first falling outside it.
        const double step = 10 * scale;
        for (qint64 k = qint64(std::floor(rect.left() / step)); k < qint64(std::ceil(rect.right() / step)); ++k)
            painter.drawLine(QPointF(k * step, rect.top()), QPointF(k * step, rect.bottom()));
    }
    drawWaveform(painter, rect);
    drawItemsInRect(painter, rect);
    drawTimecodeRulerBarInRect(painter, rect);
}

void ZNAutoDetectionWaveFormPreviewView::drawItemsInRect(QPainter& painter, const QRectF& rect) const
{
    // The items are drawn here rather than as widgets of their own: at fit scale hundreds show
    // at once. They stand in block order; the visible ones are found by their starts.
    const double scale = double(m_oneSecondInPoints);
    // Finds the first item that ends at or after the left edge, which needs the ends to ascend
    // through the list. The loop then stops at the first start beyond the right edge.
    const auto firstVisible = std::lower_bound(
        m_itemViews.begin(), m_itemViews.end(), rect.left(),
        [scale](const ZNAutoDetectionWaveFormItemView* item, double x) { return item->audioBlock()->end * scale < x; });
    for (auto it = firstVisible; it != m_itemViews.end() && (*it)->audioBlock()->start * scale <= rect.right(); ++it)
        (*it)->drawInRect(painter, QRectF((*it)->geometry()));
}

// Lists what drawItemsInRect would paint in the same rectangle. Both must choose items alike, or a
// tile could miss a change in what it shows.
std::vector<std::pair<QRect, QRgb>> ZNAutoDetectionWaveFormPreviewView::itemsInRect(const QRectF& rect) const
{
    const double scale = double(m_oneSecondInPoints);
    std::vector<std::pair<QRect, QRgb>> items;
    const auto firstVisible = std::lower_bound(
        m_itemViews.begin(), m_itemViews.end(), rect.left(),
        [scale](const ZNAutoDetectionWaveFormItemView* item, double x) { return item->audioBlock()->end * scale < x; });
    for (auto it = firstVisible; it != m_itemViews.end() && (*it)->audioBlock()->start * scale <= rect.right(); ++it)
        items.emplace_back((*it)->geometry(), (*it)->fillColor().rgba());
    return items;
}

void ZNAutoDetectionWaveFormPreviewView::drawWaveform(QPainter& painter, const QRectF& dirty)
{
    const double scale = double(m_oneSecondInPoints);
    const double pixelScale = devicePixelRatioF();
    // Spans the whole recording whichever source is drawn, so samples and peaks are laid over the
    // same width.
    const QRectF area(0, timecodeRulerHeight, audioDuration() * scale, height() - timecodeRulerHeight);
    // A device column of 10 ms or more reads the peak cache, which gives the same extremes.
    const bool coarse = scale * pixelScale <= double(kSamplesPerSecond) / kSamplesPerPeak;
    painter.save();
    painter.setPen(QColor::fromRgbF(0.25f, 0.25f, 0.25f));
    NNWaveFormDataDrawInRectWithBitRate(&painter, coarse ? m_peakCache : m_waveformData, 16, kWaveformMargin,
                                        pixelScale, kWaveformGain, dirty.intersected(area), area);
    painter.restore();
}

// Converts the span from points to seconds, so a scale of zero has to be caught before the
// division.
std::vector<std::pair<double, QString>> ZNAutoDetectionWaveFormPreviewView::rulerTicksIn(double fromX, double toX) const
{
    const double scale = double(m_oneSecondInPoints);
    if (!(scale > 0))
        return {};
    return ZNAutoDetectionReviewGeometry::rulerTicks(fromX / scale, toX / scale, unitIntervalForTimecodeRuler(),
                                                     mediaStartTime, timeCodeOption.get());
}

void ZNAutoDetectionWaveFormPreviewView::drawTimecodeRulerBarInRect(QPainter& painter, const QRectF& dirty)
{
    const double scale = double(m_oneSecondInPoints);
    painter.fillRect(QRectF(dirty.left(), 0, dirty.width(), timecodeRulerHeight), QColor::fromRgbF(0.9f, 0.9f, 0.9f));
    if (!(scale > 0))
        return;
    const double unitWidth = unitIntervalForTimecodeRuler() * scale;
    QFont font = painter.font();
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(0.25f, 0.25f, 0.25f));
    // The project's clock, as the blocks' labels and the window's clock read.
    for (const auto& [time, label] : rulerTicksIn(dirty.left() - unitWidth, dirty.right())) {
        const double x = time * scale;
        painter.drawLine(QPointF(x, 0), QPointF(x, timecodeRulerHeight));
        painter.drawText(QRectF(x + 4, 0, unitWidth, timecodeRulerHeight), Qt::AlignLeft | Qt::AlignVCenter, label);
    }
}

void ZNAutoDetectionWaveFormPreviewView::drawTimecodeRulerLinesInRect(QPainter& painter, const QRectF& dirty)
{
    const double scale = double(m_oneSecondInPoints);
    // Nothing to do when the exposed part lies within the ruler bar, as the lines start below it.
    if (!(scale > 0) || dirty.bottom() <= timecodeRulerHeight)
        return;
    painter.setPen(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    for (const auto& tick : rulerTicksIn(dirty.left(), dirty.right())) {
        const double x = tick.first * scale;
        painter.drawLine(QPointF(x, std::max(timecodeRulerHeight, dirty.top())), QPointF(x, dirty.bottom()));
    }
}

void ZNAutoDetectionWaveFormPreviewView::drawSelectedTimeInRect(QPainter& painter, const QRectF& dirty)
{
    const double x = m_selectedTime * double(m_oneSecondInPoints);
    painter.setPen(Qt::blue);
    painter.drawLine(QPointF(x, dirty.top()), QPointF(x, dirty.bottom()));
    QFont font = this->font();
    font.setPointSize(12);
    font.setBold(true);
    painter.setFont(font);
    const QString text = timeText(m_selectedTime);
    // Measured with the same font that draws it, or the box would not fit the text.
    const QSizeF textSize = QFontMetricsF(font).size(Qt::TextSingleLine, text);
    const QRectF box = ZNAutoDetectionReviewGeometry::selectedTimeLabelBox(x, textSize, width());
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(box, 4, 4);
    painter.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.6f));
    painter.setPen(Qt::white);
    // The offsets of 8 and 2 are half of the 16 and 4 that selectedTimeLabelBox adds, which
    // centres the text in the box.
    painter.drawText(QRectF(box.left() + 8, box.top() + 2, textSize.width(), textSize.height()), text);
    // Smoothing was meant for the rounded box; it is switched off for what paintEvent draws next.
    painter.setRenderHint(QPainter::Antialiasing, false);
}

// Merged rows are held as plain pointers and read at each paint, so the list has to be replaced
// before its rows are destroyed.
void ZNAutoDetectionConnectionStatusView::setConnections(std::vector<ZNAutoDetectionConnectionLine> connections)
{
    m_connections = std::move(connections);
    update();
}

// Gives the row's middle in the coordinates of its grandparent, taken to be the scroll area's
// viewport. A row at 150, 50 high, in content scrolled by 120 yields 55. A null row yields 0,
// which drawConnection treats as lying above the view.
double ZNAutoDetectionConnectionStatusView::yForRow(const QWidget* row)
{
    if (!row)
        return 0;
    QWidget* viewport = row->parentWidget() ? row->parentWidget()->parentWidget() : nullptr;
    const QPointF middle(0, row->height() / 2.0);
    return viewport ? row->mapTo(viewport, middle).y() : row->y() + middle.y();
}

QRectF ZNAutoDetectionConnectionStatusView::dotRectForPoint(QPointF point)
{
    return QRectF(point.x() - 5, point.y() - 5, 10, 10);
}

void ZNAutoDetectionConnectionStatusView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const ZNAutoDetectionConnectionLine& connection : m_connections)
        drawConnection(painter, connection);
}

void ZNAutoDetectionConnectionStatusView::drawConnection(QPainter& painter,
                                                         const ZNAutoDetectionConnectionLine& connection)
{
    const double h = height();
    // Holds a y within the view: at a height of 300, -40 becomes 5 and 340 becomes 295. The inner
    // max keeps the limits in order when the view is less than 10 high.
    auto clampY = [h](double y) { return std::clamp(y, kLineEnd, std::max(kLineEnd, h - kLineEnd)); };
    const double scriptX = kColumnInset;
    const double blockX = width() - kColumnInset;
    const double scriptY = yForRow(connection.scriptRow);
    const double blockY = yForRow(connection.blockRow);
    const QColor color = ZNAutoDetectionTheme::colorForConnectionStatus(connection.status);
    painter.setBrush(color);

    // A dot marks a row in view; a triangle at the edge points up or down towards a row scrolled
    // out of it.
    auto marker = [&](double x, double y) {
        const QRectF square = dotRectForPoint(QPointF(x, clampY(y)));
        painter.setPen(Qt::NoPen);
        if (y < kLineEnd)
            painter.drawPolygon(
                QPolygonF({QPointF(square.center().x(), square.top()), square.bottomRight(), square.bottomLeft()}));
        else if (y > h - kLineEnd)
            painter.drawPolygon(
                QPolygonF({QPointF(square.center().x(), square.bottom()), square.topLeft(), square.topRight()}));
        else
            painter.drawEllipse(square);
    };
    marker(scriptX, scriptY);
    marker(blockX, blockY);

    // Uses the same limits as the marker, so an end counts as visible exactly when it is drawn as
    // a dot.
    const bool scriptVisible = scriptY >= kLineEnd && scriptY <= h - kLineEnd;
    const bool blockVisible = blockY >= kLineEnd && blockY <= h - kLineEnd;
    painter.setBrush(Qt::NoBrush);
    // A proposed connection keeps its dashed line even with both ends out of view; other statuses
    // draw a solid one if at least one end shows.
    if (connection.status == kZNConnectionStatusProposed) {
        painter.setPen(dashedPen(color));
        painter.drawLine(QPointF(scriptX, clampY(scriptY)), QPointF(blockX, clampY(blockY)));
    } else if (scriptVisible || blockVisible) {
        painter.setPen(QPen(color, 2));
        painter.drawLine(QPointF(scriptX, clampY(scriptY)), QPointF(blockX, clampY(blockY)));
    }

    // Joins the connection's own row to the others merged with it by dashed vertical lines within
    // one column. The own row is skipped, as it already has its marker, and rows out of view end
    // in a dot at the edge.
    auto branches = [&](double x, double fromY, const std::vector<QWidget*>& rows, const QWidget* own) {
        for (const QWidget* row : rows) {
            if (row == own)
                continue;
            const double y = clampY(yForRow(row));
            // Pen and brush are set anew for each row, because drawing the dot leaves no pen and a
            // filled brush.
            painter.setPen(dashedPen(color));
            painter.setBrush(Qt::NoBrush);
            painter.drawLine(QPointF(x, clampY(fromY)), QPointF(x, y));
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(dotRectForPoint(QPointF(x, y)));
        }
    };
    // Branches start at the own row's marker, so they are left out when that row is scrolled away.
    if (blockVisible)
        branches(blockX, blockY, connection.mergedBlockRows, connection.blockRow);
    if (scriptVisible)
        branches(scriptX, scriptY, connection.mergedScriptRows, connection.scriptRow);
}

} // namespace zn
