/*
 * Shows phonic markers on the timeline and turns mouse and key input on them into changes of the
 * marker model. The timeline item wraps one marker, and the marker view reaches it through that
 * item, asking again on each call because the marker may have been deleted. A press stores the
 * grabbed part in the marker itself, the drag reads it to decide what moves, and the release
 * clears it. Selection and hover live in the controller's shared ZNPhonicMarkerSelection, keyed by
 * uuid, so a view without a controller paints no such state.
 */
#include "TimeLineEditor/PhonicMarker/ZNDetectionSymbolViews.h"

#include "Common/Utilities/ColorText.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionSymbol.h"
#include "Platform/UserDefaults.h"
#include "TimeLineEditor/NNTimelineView.h"
#include "TimeLineEditor/PhonicMarker/ZNDetectionSymbolManager.h"
#include "TimeLineEditor/TimelineLog.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace zn {
namespace {

const QString kSymbolColourKey = QStringLiteral("zn_detection_symbol_color");
const QString kSymbolBackgroundKey = QStringLiteral("zn_detection_symbol_background_color");

// Works on its own copy, so the caller's colour keeps its alpha; alpha runs from 0 to 1.
QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

} // namespace

// ---- Item ----------------------------------------------------------------------------------------

ZNDetectionSymbolTimelineItem::ZNDetectionSymbolTimelineItem(ZNDetectionSymbol* symbol)
    : m_symbol(symbol), m_key(symbol ? symbol->uniqueKey() : QString())
{
}

// Gives null once the marker is flagged deleted, which is why the other methods go through here
// first. The item does not own the marker, and the flag is read from the object itself, so that
// object must outlive the item.
ZNDetectionSymbol* ZNDetectionSymbolTimelineItem::symbol() const
{
    return m_symbol && !m_symbol->isDeleted() ? m_symbol : nullptr;
}

double ZNDetectionSymbolTimelineItem::startTime() const
{
    return symbol() ? m_symbol->startTime() : 0.0;
}

// A write to a deleted marker is dropped silently, just as reading its times gives 0.
void ZNDetectionSymbolTimelineItem::setStartTime(double seconds)
{
    if (symbol())
        m_symbol->setStartTime(seconds);
}

double ZNDetectionSymbolTimelineItem::durationTime() const
{
    return symbol() ? m_symbol->durationTime() : 0.0;
}

void ZNDetectionSymbolTimelineItem::setDurationTime(double seconds)
{
    if (symbol())
        m_symbol->setDurationTime(seconds);
}

// ---- Track ---------------------------------------------------------------------------------------

std::optional<bool> ZNTimelineTrackViewForDetectionSymbol::mouseDownAt(QPointF, double time,
                                                                       const NNTimelineMouseEvent& event)
{
    // A single click adds nothing and returns false; a double click, with count 2, goes on to add
    // a marker at the clicked time.
    if (event.clickCount <= 1)
        return false;
    if (!m_controller) {
        qCWarning(lcTimeline, "Datasource is not a ZNTimelineEditorViewController instance");
        return false;
    }
    m_controller->addNewDetectionSymbolAt(time, m_character);
    return true;
}

void ZNTimelineTrackViewForDetectionSymbol::paint(QPainter& painter, const QRectF& dirty)
{
    NNDefaultTimelineTrackView::paint(painter, dirty);
    // The top 4 units of the row stay free of the character's colour.
    const QRectF band = bounds().adjusted(0, 4, 0, 0);
    if (m_character)
        painter.fillRect(dirty.intersected(band), withAlpha(m_character->color(), 0.25));
    for (TimelineNode* node : allVisibleItemViews()) {
        // The cast skips views of other kinds. A marker being dragged gets no box, so the row has
        // to be repainted whenever isDragging() changes, which redrawTrack() sees to.
        auto* item = dynamic_cast<ZNTimelineItemViewForDetectionSymbol*>(node);
        if (item && !item->isDragging() && item->frame().intersects(dirty))
            painter.fillRect(item->frame(), Qt::lightGray);
    }
}

// ---- Marker view ---------------------------------------------------------------------------------

ZNTimelineItemViewForDetectionSymbol::ZNTimelineItemViewForDetectionSymbol()
{
    setReuseIdentifier(QString::fromLatin1(kItemDetectionSymbol));
    setMinimumWidth(2);
}

ZNTimelineItemViewForDetectionSymbol::~ZNTimelineItemViewForDetectionSymbol()
{
    // The lambda is connected without a context object, so Qt would not end the connection with
    // this view and a later settings change would call into a destroyed object.
    QObject::disconnect(m_defaultsConnection);
}

ZNDetectionSymbol* ZNTimelineItemViewForDetectionSymbol::symbol() const
{
    // Null for a view that represents nothing or another kind of item, as well as for a deleted
    // marker.
    const auto item = std::dynamic_pointer_cast<ZNDetectionSymbolTimelineItem>(representingObject());
    return item ? item->symbol() : nullptr;
}

void ZNTimelineItemViewForDetectionSymbol::setTimelineController(ZNDetectionSymbolEditing* controller)
{
    // Setting the same controller again keeps the existing connection and does not re-read the
    // colours.
    if (controller == m_controller)
        return;
    m_controller = controller;
    // The old controller's defaults must be let go before connecting to the new ones, or this view
    // would answer to both.
    QObject::disconnect(m_defaultsConnection);
    if (!m_controller)
        return;
    m_defaultsConnection =
        QObject::connect(&m_controller->symbolDefaults(), &UserDefaults::valueChanged, [this](const QString& key) {
            if (key == kSymbolColourKey || key == kSymbolBackgroundKey)
                syncUserDefaults();
        });
    // The signal reports only later changes, so the present values are read once here.
    syncUserDefaults();
}

void ZNTimelineItemViewForDetectionSymbol::syncUserDefaults()
{
    if (!m_controller)
        return;
    const UserDefaults& defaults = m_controller->symbolDefaults();
    bool changed = false;
    const QString symbol = defaults.stringForKey(kSymbolColourKey);
    // An invalid colour is worked out again even when the text is the same, but only a new text
    // counts as a change. With an empty setting the colour stays invalid, which draws the
    // pictogram untinted, and no redraw follows.
    if (symbol != m_symbolHex || !m_symbolColour.isValid()) {
        changed = symbol != m_symbolHex;
        m_symbolHex = symbol;
        m_symbolColour = symbol.isEmpty() ? QColor() : colorFromHexadecimalValue(symbol);
    }
    // Read as a variant to tell a missing setting, which means gray, from a stored text. On the
    // first pass a missing setting matches the empty initial text, so the initial gray stays and
    // nothing is redrawn.
    const QVariant background = defaults.objectForKey(kSymbolBackgroundKey);
    const QString backgroundHex = background.isValid() ? background.toString() : QString();
    if (backgroundHex != m_backgroundHex) {
        changed = true;
        m_backgroundHex = backgroundHex;
        m_backgroundColour = background.isValid() ? colorFromHexadecimalValue(backgroundHex) : QColor(Qt::gray);
    }
    if (changed) {
        ++m_settingRedraws;
        setNeedsDisplay();
    }
}

// A quarter opaque, twice as strong as the hover fill; yellow stands in when there is no marker or
// it has no character.
QColor ZNTimelineItemViewForDetectionSymbol::selectedFillColour() const
{
    ZNDetectionSymbol* s = symbol();
    ZNCharacter* c = s ? s->character() : nullptr;
    return withAlpha(c ? c->color() : QColor(Qt::yellow), 0.25);
}

QColor ZNTimelineItemViewForDetectionSymbol::mouseOverFillColour() const
{
    ZNDetectionSymbol* s = symbol();
    ZNCharacter* c = s ? s->character() : nullptr;
    return withAlpha(c ? c->color() : QColor(Qt::yellow), 0.125);
}

// Full opacity, whatever alpha the character's colour has; blue without a character.
QColor ZNTimelineItemViewForDetectionSymbol::mouseOverStrokeColour() const
{
    ZNDetectionSymbol* s = symbol();
    ZNCharacter* c = s ? s->character() : nullptr;
    return c ? withAlpha(c->color(), 1.0) : QColor(Qt::blue);
}

void ZNTimelineItemViewForDetectionSymbol::paint(QPainter& painter, const QRectF& dirty)
{
    NNDefaultTimelineItemView::paint(painter, dirty);
    const QRectF area = dirty.intersected(bounds());
    // Painted before the marker is looked up, so a view whose marker is gone still shows its
    // background.
    painter.fillRect(area, m_backgroundColour);
    ZNDetectionSymbol* s = symbol();
    if (!s)
        return;
    const QString uuid = s->uniqueKey();
    // Outlines the whole bounds rather than the dirty area, so a partial repaint does not draw an
    // edge across the middle. The 4-wide pen is centred on the border, and save and restore keep
    // it from the pictogram drawn later.
    const auto stroke = [&] {
        painter.save();
        painter.setPen(QPen(mouseOverStrokeColour(), 4));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(bounds());
        painter.restore();
    };
    if (m_controller) {
        const ZNPhonicMarkerSelection& selection = m_controller->phonicMarkerSelection();
        // One state at most is shown: selected wins over highlighted, and highlighted over
        // hovered. The empty check matters because "nothing selected" is an empty string, which a
        // marker without a uuid would otherwise match.
        if (!uuid.isEmpty() && selection.selected == uuid) {
            painter.fillRect(area, selectedFillColour());
            stroke();
        } else if (selection.highlighted.contains(uuid)) {
            painter.fillRect(area, selectedFillColour());
        } else if (!uuid.isEmpty() && selection.mouseOver == uuid) {
            painter.fillRect(area, mouseOverFillColour());
            stroke();
        }
    }
    // Drawn last so that the state fills lie beneath it. The inset of 2 on each side turns a 40 by
    // 20 view into a 36 by 16 pictogram area.
    if (const auto key = s->symbolKey(); key && m_controller) {
        if (const ZNDetectionSymbolImage* image = m_controller->symbolManager().detectionSymbolForKey(*key))
            image->drawInRect(painter, bounds().adjusted(2, 2, -2, -2), m_symbolColour);
    }
}

// The track is repainted too, because it draws the box under this view and leaves it out during a
// drag.
void ZNTimelineItemViewForDetectionSymbol::redrawTrack()
{
    if (TimelineNode* track = parent())
        track->setNeedsDisplay();
    setNeedsDisplay();
}

void ZNTimelineItemViewForDetectionSymbol::mouseMovedAt(QPointF point, const NNTimelineMouseEvent&,
                                                        NNTimelineView& view)
{
    ZNDetectionSymbol* s = symbol();
    if (s && m_controller && bounds().contains(point))
        m_controller->phonicMarkerSelection().mouseOver = s->uniqueKey();
    // Hover is a single shared uuid, so the view that just lost it must repaint as well; this view
    // does not know which one that was, hence all visible ones.
    for (NNReusableTimelineItemView* item : view.allVisibleItemViews())
        if (auto* node = dynamic_cast<TimelineNode*>(item))
            node->setNeedsDisplay();
}

void ZNTimelineItemViewForDetectionSymbol::updateEditingStatusWithPoint(const QPointF& point)
{
    ZNDetectionSymbol* s = symbol();
    if (!s)
        return;
    // The old part is cleared before the bounds test, so a point outside leaves no part chosen and
    // the view's selection as it was.
    s->resetEditingStatus();
    const QRectF box = bounds();
    if (!box.contains(point))
        return;
    // With 8-wide handles, a view from 0 to 100 gives x = 5 to the start, 95 to the end and 50 to
    // the body. In a view narrower than 16 the handles overlap and the start wins, as it is tested
    // first.
    if (point.x() >= box.left() && point.x() < box.left() + kHandleWidth) {
        s->setStartSelected(true);
        qCDebug(lcTimeline, "Start selected!");
    } else if (point.x() >= box.right() - kHandleWidth && point.x() < box.right()) {
        s->setEndSelected(true);
        qCDebug(lcTimeline, "End selected!");
    } else {
        s->setBodySelected(true);
        qCDebug(lcTimeline, "Body selected!");
    }
    setSelected(true);
}

void ZNTimelineItemViewForDetectionSymbol::mouseDownAt(QPointF point, const NNTimelineMouseEvent&, NNTimelineView& view)
{
    ZNDetectionSymbol* s = symbol();
    if (!s)
        return;
    // Set before the redraw, so the track already leaves out the box at rest.
    m_dragging = true;
    redrawTrack();
    updateEditingStatusWithPoint(point);
    if (s->startSelected() || s->endSelected()) {
        // Fixes what an edge drag needs: the right edge as anchor for moving the start, and the
        // shortest length allowed. That is a 60th of a second but at least 4 points: at 600 points
        // per second it is 10, at 100 it is 4 instead of about 1.7.
        s->setEndPosition(frame().right());
        s->setMinDurationLength(std::max(4.0, view.convertDurationToLengthInPoints(1.0 / 60.0)));
    }
    if (m_controller) {
        // Without a grabbed part the shared selection and the playhead stay where they are, though
        // the palette is still shown.
        if (s->startSelected() || s->endSelected() || s->bodySelected()) {
            m_controller->phonicMarkerSelection().selected = s->uniqueKey();
            m_controller->scrubToTime(s->endSelected() ? s->endTime() : s->startTime());
        }
        m_controller->showDetectionSymbolWindowForSymbol(s, this);
    }
    // Above its neighbours while it moves.
    if (TimelineNode* track = parent()) {
        // Holds a reference across the move, since the parent's may be the last one when the view
        // leaves it. This needs the view to be owned by a shared_ptr.
        const TimelineNodePtr self = shared_from_this();
        removeFromParent();
        track->addChild(self);
    }
    redrawTrack();
    if (m_controller)
        m_controller->focusSymbolView(this);
}

std::optional<bool> ZNTimelineItemViewForDetectionSymbol::mouseDraggedTo(QPointF, QSizeF movement,
                                                                         const NNTimelineMouseEvent&,
                                                                         NNTimelineView& view)
{
    ZNDetectionSymbol* s = symbol();
    if (!s)
        return false;
    m_dragging = true;
    const QRectF f = frame();
    const double dx = movement.width();
    double x = f.x();
    double width = f.width();
    if (s->startSelected()) {
        // The width is limited first and x derived from the anchor, so the right edge stands
        // still. From 100 to 200 with a minimum of 4, a movement of 30 gives width 70 at x = 130,
        // and one of 120 gives width 4 at x = 196.
        width = std::max(s->minDurationLength(), f.width() - dx);
        x = s->endPosition() - width;
        s->setStartTime(view.convertPointToTime(x));
        s->setEndTime(view.convertPointToTime(x + width));
        if (m_controller)
            m_controller->scrubToTime(s->startTime());
    } else if (s->endSelected()) {
        // The right edge stops at the minimum length: from 100 to 200 with a minimum of 4, a
        // movement of -98 would give 102 but ends at 104.
        const double right = std::max(f.right() + dx, f.x() + s->minDurationLength());
        s->setEndTime(view.convertPointToTime(right));
        // The width comes back from the marker's duration, so the frame shows what the model now
        // holds rather than where the pointer is.
        width = view.convertDurationToLengthInPoints(s->durationTime());
        if (m_controller)
            m_controller->scrubToTime(s->endTime());
    } else if (s->bodySelected()) {
        x = f.x() + dx;
        s->setStartTime(view.convertPointToTime(x));
        if (m_controller)
            m_controller->scrubToTime(s->startTime());
    }
    setFrame(QRectF(x, f.y(), width, f.height()));
    redrawTrack();
    return true;
}

void ZNTimelineItemViewForDetectionSymbol::mouseUpAt(QPointF, const NNTimelineMouseEvent&, NNTimelineView&)
{
    ZNDetectionSymbol* s = symbol();
    // Must run before the reset below, because the part flags decide which time to scrub to.
    if (s && m_controller && (s->startSelected() || s->bodySelected() || s->endSelected()))
        m_controller->scrubToTime(s->endSelected() ? s->endTime() : s->startTime());
    if (s)
        s->resetEditingStatus();
    // Cleared even when the marker vanished during the drag, and before the redraw, so the track
    // paints its box again.
    m_dragging = false;
    redrawTrack();
}

void ZNTimelineItemViewForDetectionSymbol::keyDown(QKeyEvent& event)
{
    ZNDetectionSymbol* s = symbol();
    if (!s || !m_controller) {
        event.ignore();
        return;
    }
    // Accepted in advance for the arrow and Return keys; the default case takes it back when the
    // controller has no use for the key.
    event.accept();
    switch (event.key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        m_controller->selectPrevSymbolOf(s);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        m_controller->selectNextSymbolOf(s);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_controller->addNewDetectionSymbolAfter(s);
        break;
    default:
        qCDebug(lcTimeline, "%d", event.key());
        // This marker becomes the target before the key is handled. The handler may delete the
        // marker, so s is not used after it.
        m_controller->moveTargetSymbol(s, this);
        if (!m_controller->handleSymbolKeyDown(event, s))
            event.ignore();
        break;
    }
    setNeedsDisplay();
}

void ZNTimelineItemViewForDetectionSymbol::deleteSymbolObject()
{
    if (ZNDetectionSymbol* s = symbol(); s && m_controller)
        m_controller->deleteSymbol(s);
}

// When the selected marker gets a view on the track, for instance after scrolling back, that view
// takes over the target and the keyboard again. Views of other markers do nothing.
void ZNTimelineItemViewForDetectionSymbol::addedToTrackView()
{
    ZNDetectionSymbol* s = symbol();
    if (!s || !m_controller || m_controller->phonicMarkerSelection().selected != s->uniqueKey())
        return;
    m_controller->moveTargetSymbol(s, this);
    m_controller->focusSymbolView(this);
    setSelected(true);
}

void ZNTimelineItemViewForDetectionSymbol::resetTimelineItemView()
{
    // The controller is told before the base class resets the view, while the selected state and
    // the marker can still be read.
    if (isSelected() && m_controller)
        if (ZNDetectionSymbol* s = symbol())
            m_controller->selectedSymbolDidGoOffScreen(s);
    // Views are reused, and the next marker must not start out as dragged.
    m_dragging = false;
    NNDefaultTimelineItemView::resetTimelineItemView();
}

} // namespace zn
