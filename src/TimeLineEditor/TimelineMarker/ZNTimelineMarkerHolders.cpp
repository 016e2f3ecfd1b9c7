/*
 * Draws the timeline's rulers in the project's timecode and shows its markers as flags on the top
 * ruler and as thin vertical lines in the content. Both marker holders ask their delegate for the
 * markers in the visible time range, return early when list, scale and height are unchanged, and
 * otherwise keep, retire and reuse their views. Presses on the ruler reach rulerMousePress, which
 * selects a flag, opens a name editor over it or shows the popover. Finished edits go back through
 * the delegate's markerWasEdited, and removals through requestsRemovingMarkerItemWithKey.
 */
#include "TimeLineEditor/TimelineMarker/ZNTimelineMarkerHolders.h"

#include "Common/Identifiers/NNUUIDv1Generator.h"
#include "Common/MarkDown/ZNStyledText.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNScriptLineTextAttribute.h"
#include "Platform/UserDefaults.h"
#include "TimeLineEditor/NNTimelineView.h"
#include "TimeLineEditor/TimelineMarker/ZNRecentTimelineMarkers.h"
#include "TimeLineEditor/TimelineMarker/ZNTimelineMarkerPopover.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zn {
namespace {

const QString kRealTimeKey = QStringLiteral("using_real_time_in_timeline");
constexpr double kBlankLabelWidth = 32.0;

// Both the width measurement and the flag's painting take their font from here, so they agree;
// attributes without a font fall back to a default ZNTextFont.
QFont markerNameFont(const ZNTextAttributes& attributes)
{
    return ZNStyledText::qFont(attributes.font.value_or(ZNTextFont{}));
}

// The timecode second a time lies in, counted from 00:00:00:00 (negative before it).
std::int64_t timeCodeSecondOfTime(const ZNTimeCodeOption& option, double time)
{
    // The nudged count: a frame's own time, a hair short of it in double, stays in that frame.
    const auto frame =
        static_cast<std::int64_t>(std::floor(option.numberOfFramesForTimeGetWithFraction(time).withFraction));
    // The hours, minutes, seconds and frames are used as magnitudes, with the sign apart in
    // negative.
    const ZNTimeCodeComponents c = option.convertNumberOfFrameToGetTimecode(frame);
    const std::int64_t second = c.hours * 3600 + c.minutes * 60 + c.seconds;
    // Rounds down below zero as well: one second and five frames before zero gives -2, exactly one
    // second before zero gives -1. Otherwise the seconds on either side of zero would share a
    // number.
    return c.negative ? -second - (c.frames > 0 ? 1 : 0) : second;
}

// The time of the first frame of a timecode second; a dropping minute starts at its frame 02.
double timeOfTimeCodeSecond(const ZNTimeCodeOption& option, std::int64_t second)
{
    // The parts are split from the magnitude and the sign is passed separately; 3725 gives 1 hour,
    // 2 minutes and 5 seconds.
    const std::int64_t whole = second < 0 ? -second : second;
    std::int64_t frame = option.numberOfFramesFromHours(whole / 3600, whole / 60 % 60, whole % 60, 0, second < 0);
    // A 29.97 drop-frame count has no 00:01:00;00, so the frame obtained may still read second 59.
    // Stepping on reaches the first frame that reads the wanted second, here 00:01:00;02, and
    // stops after four steps at most. Zero and negative seconds are taken without stepping.
    for (int dropped = 0;
         dropped < 4 && second > 0 && option.convertNumberOfFrameToGetTimecode(frame).seconds != whole % 60; ++dropped)
        ++frame;
    return option.timeFromNumberOfFrames(frame);
}

} // namespace

// Measures the trimmed name, since the flag also draws it trimmed. A name of nothing but spaces
// gets the fixed 32 instead of a width of zero.
double markerLabelWidth(const QString& name, const ZNTextAttributes& attributes)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return kBlankLabelWidth;
    return QFontMetricsF(markerNameFont(attributes)).horizontalAdvance(trimmed);
}

// ---- ZNDummyTimelineMarker -----------------------------------------------------------------------

ZNDummyTimelineMarker::ZNDummyTimelineMarker() : m_key(NNUUIDv1Generator::sharedInstance().newReorderedUUIDv1String())
{
}

// The observer hears "labelWidth" because the width is computed from the name. An equal name is
// not announced, so an observer that sets the same name again causes no loop.
void ZNDummyTimelineMarker::setMarkingName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    if (m_observer)
        m_observer("labelWidth");
}

// Announces the name's colour, not the marker's: the text attributes are derived from this colour
// as their background.
void ZNDummyTimelineMarker::setMarkingColour(const QColor& colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    if (m_observer)
        m_observer("markingNameColour");
}

double ZNDummyTimelineMarker::labelWidth() const
{
    return markerLabelWidth(m_name, markingNameAttributes());
}

ZNTextAttributes ZNDummyTimelineMarker::markingNameAttributes() const
{
    return ZNScriptLineTextAttribute::sharedInstance().normalTextAttributesWithBackgroundColour(m_colour);
}

// While the name is being edited it takes the control text colour; otherwise the colour is worked
// out again from m_colour on each call.
QColor ZNDummyTimelineMarker::markingNameColour() const
{
    if (m_editing)
        return znControlTextColor();
    return markingNameAttributes().foregroundColour;
}

// ---- Ruler ---------------------------------------------------------------------------------------

ZNTimelineRulerBackgroundView::ZNTimelineRulerBackgroundView()
{
    setShowLabel(true);
}

ZNTimelineRulerBackgroundView::~ZNTimelineRulerBackgroundView()
{
    // The handler captures this view and has no receiver object to end it, so without this a later
    // change of the defaults would call into a destroyed view.
    QObject::disconnect(m_connection);
}

// The option is kept as a function and asked at each use, so the project may answer null or a
// different option later. The old connection is cut before a new one is made, so repeated calls
// leave one handler.
void ZNTimelineRulerBackgroundView::setTimeCodeSource(std::function<ZNTimeCodeOption*()> option, UserDefaults* defaults)
{
    m_option = std::move(option);
    QObject::disconnect(m_connection);
    m_defaults = defaults;
    if (m_defaults) {
        m_usingRealtime = m_defaults->boolForKey(kRealTimeKey);
        m_connection = QObject::connect(m_defaults, &UserDefaults::valueChanged, [this](const QString& key) {
            if (key == kRealTimeKey)
                userDefaultsDidChange();
        });
    }
    setNeedsDisplay();
}

// Redraws only when the setting really flipped; a write of the same value costs nothing.
void ZNTimelineRulerBackgroundView::userDefaultsDidChange()
{
    const bool on = m_defaults && m_defaults->boolForKey(kRealTimeKey);
    if (on == m_usingRealtime)
        return;
    m_usingRealtime = on;
    setNeedsDisplay();
}

// Without an option, or with feet and frames in real-time mode, the clock label of the base class
// is used. Outside real-time mode the option writes the label itself. The remaining case shows
// whole timecode seconds.
QString ZNTimelineRulerBackgroundView::labelForTime(double seconds) const
{
    ZNTimeCodeOption* option = m_option ? m_option() : nullptr;
    if (!option || (m_usingRealtime && option->asFeetAndFrames()))
        return NNDefaultTimestampRulerBackgroundView::labelForTime(seconds);
    if (!m_usingRealtime)
        return option->timeCodeStringFromTimeInterval(seconds);
    // The timecode's own seconds: the clock's would run 3.6 s an hour ahead at 29.97 fps. Written
    // as the project's labels are, with semicolons in a drop-frame count.
    QString label = ZNTimeCodeOption::realtimeStringFromTimeInterval(double(timeCodeSecondOfTime(*option, seconds)));
    return option->dropFrames() ? label.replace(u':', u';') : label;
}

// Puts ticks on the first frame of every timecode second that is a multiple of the interval. At
// 29.97 fps without dropping, second 10 is frame 300, or 10.01 s, so at 100 points a second its
// tick lies at 1001 less the start offset.
std::vector<NNDefaultTimestampRulerBackgroundView::Tick> ZNTimelineRulerBackgroundView::ticksBetween(double left,
                                                                                                     double right)
{
    ZNTimeCodeOption* option = m_option ? m_option() : nullptr;
    const double interval = recommendedUnitInterval();
    // Feet and frames, and intervals of parts of a second, keep the clock's ticks.
    if (!option || option->asFeetAndFrames() || interval < 1 || interval != std::floor(interval))
        return NNDefaultTimestampRulerBackgroundView::ticksBetween(left, right);
    std::vector<Tick> ticks;
    const auto unit = static_cast<std::int64_t>(interval);
    const double points = oneSecondInPoints();
    // Stops before unitAt would divide by a zero scale.
    if (!(points > 0))
        return ticks;
    auto unitAt = [&](double x) {
        const std::int64_t second = timeCodeSecondOfTime(*option, (x + startOffsetInPoints()) / points);
        // Division that rounds down, where plain C++ division would round towards zero. With a
        // unit of 5, seconds -1 and -5 both give unit -1 and -6 gives -2.
        return second >= 0 ? second / unit : -((-second + unit - 1) / unit);
    };
    const std::int64_t last = unitAt(right);
    // Starts with the unit that left falls in, so the first tick can lie before left.
    for (std::int64_t i = unitAt(left); i <= last; ++i) {
        const double time = timeOfTimeCodeSecond(*option, i * unit);
        Tick tick{time * points - startOffsetInPoints(), {}};
        if (showLabel())
            tick.label = labelForTime(time);
        ticks.push_back(std::move(tick));
    }
    return ticks;
}

// ---- Holder base ---------------------------------------------------------------------------------

double ZNTimelineMarkerHolderRulerBackgroundBaseView::visibleLeft() const
{
    // With no delegate or timeline view the visible span falls back to 0 up to this view's own
    // width.
    NNTimelineView* view = markerHolderDelegate() ? markerHolderDelegate()->enclosingTimelineView() : nullptr;
    return view ? view->contentClipBounds().left() : 0.0;
}

double ZNTimelineMarkerHolderRulerBackgroundBaseView::visibleRight() const
{
    NNTimelineView* view = markerHolderDelegate() ? markerHolderDelegate()->enclosingTimelineView() : nullptr;
    return view ? view->contentClipBounds().right() : frame().width();
}

// The base adds no margin of its own; the top ruler's version moves the start further left.
double ZNTimelineMarkerHolderRulerBackgroundBaseView::visibleStartTimeWithMargin() const
{
    NNTimelineView* view = markerHolderDelegate() ? markerHolderDelegate()->enclosingTimelineView() : nullptr;
    return view ? view->convertPointToTime(visibleLeft()) : 0.0;
}

double ZNTimelineMarkerHolderRulerBackgroundBaseView::visibleEndTimeWithMargin() const
{
    NNTimelineView* view = markerHolderDelegate() ? markerHolderDelegate()->enclosingTimelineView() : nullptr;
    return view ? view->convertPointToTime(visibleRight()) : 0.0;
}

// Without a timeline view there is no range to ask for, so the delegate is not called and the list
// is empty.
std::vector<ZNTimelineMarking*> ZNTimelineMarkerHolderRulerBackgroundBaseView::markersToShow()
{
    ZNTimelineMarkerHolderDelegate* delegate = markerHolderDelegate();
    if (!delegate || !delegate->enclosingTimelineView())
        return {};
    return delegate->markerItemsBetween(*this, visibleStartTimeWithMargin(), visibleEndTimeWithMargin());
}

// Besides comparing, this records the new state when it differs, so a caller that gets false must
// rebuild at once: the same question asked again answers true. Markers are compared by address and
// order, hence a new time or colour on a marker already listed does not count as a change.
bool ZNTimelineMarkerHolderRulerBackgroundBaseView::showsSameMarkersAsBefore(
    const std::vector<ZNTimelineMarking*>& markers, const NNTimelineView& view)
{
    // Scrolling and zooming are told apart by two points: if time 0 lies at 10 and time 1 at 110,
    // the origin is 10 and the scale 100.
    const double origin = view.convertTimeToPoint(0.0);
    const double scale = view.convertTimeToPoint(1.0) - origin;
    const double height = bounds().height();
    if (m_shownValid && origin == m_shownOrigin && scale == m_shownScale && height == m_shownHeight &&
        markers == m_shown)
        return true;
    m_shown = markers;
    m_shownOrigin = origin;
    m_shownScale = scale;
    m_shownHeight = height;
    m_shownValid = true;
    return false;
}

void ZNTimelineMarkerHolderRulerBackgroundBaseView::setOneSecondInPoints(double points)
{
    // The scale is set first because updateMarkers may use it to work out the range to show.
    ZNTimelineRulerBackgroundView::setOneSecondInPoints(points);
    updateMarkers();
}

// ---- Flags ---------------------------------------------------------------------------------------

void ZNTimelineMarkerBackgroundView::setSelected(bool selected)
{
    m_selected = selected;
    setNeedsDisplay();
}

// Repaints even when the colour is the same: refresh comes through here after a rename too, and
// the new name shows only by this repaint.
void ZNTimelineMarkerBackgroundView::setMarkerBackgroundColour(const QColor& colour)
{
    m_colour = colour;
    setNeedsDisplay();
}

void ZNTimelineMarkerBackgroundView::paint(QPainter& painter, const QRectF& dirty)
{
    const QRectF box = bounds();
    if (m_colour.isValid())
        painter.fillRect(dirty.intersected(box), m_colour);
    ZNTimelineMarking* marker = m_controller ? m_controller->representingMarker() : nullptr;
    // The name is left out during an edit because the line editor lies over the flag and shows it.
    if (marker && !marker->isEditing()) {
        painter.save();
        painter.setFont(markerNameFont(marker->markingNameAttributes()));
        painter.setPen(marker->markingNameColour());
        const QRectF text = box.adjusted(4, 0, -4, 0);
        painter.drawText(
            text, Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetricsF(painter.font()).elidedText(marker->markingName().trimmed(), Qt::ElideRight, text.width()));
        painter.restore();
    }
    if (m_selected) {
        painter.save();
        painter.setPen(QPen(QApplication::palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        // Half of the 2-point pen falls on each side of the rectangle, so insetting by 1 keeps the
        // whole outline inside the flag.
        painter.drawRect(box.adjusted(1, 1, -1, -1));
        painter.restore();
    }
}

// The view holds a plain pointer back to this controller and reads the marker through it when
// painting.
ZNTimelineMarkerItemViewController::ZNTimelineMarkerItemViewController(
    ZNTimelineTopRulerBackgroundViewWithMarkers* ruler)
    : m_ruler(ruler), m_view(std::make_shared<ZNTimelineMarkerBackgroundView>(this))
{
}

ZNTimelineMarkerItemViewController::~ZNTimelineMarkerItemViewController() = default;

void ZNTimelineMarkerItemViewController::setRepresentingMarker(ZNTimelineMarking* marker)
{
    m_marker = marker;
    refresh();
}

void ZNTimelineMarkerItemViewController::refresh()
{
    // With no marker the colour is invalid, which paint takes as no background at all.
    m_view->setMarkerBackgroundColour(m_marker ? m_marker->markingColour() : QColor());
}

void ZNTimelineMarkerItemViewController::setSelected(bool selected)
{
    m_view->setSelected(selected);
}

void ZNTimelineMarkerItemViewController::removeMarker()
{
    if (m_ruler)
        m_ruler->removeTimelineMarkerItemViewController(this);
}

// ---- Top ruler -----------------------------------------------------------------------------------

ZNTimelineTopRulerBackgroundViewWithMarkers::ZNTimelineTopRulerBackgroundViewWithMarkers() = default;

ZNTimelineTopRulerBackgroundViewWithMarkers::~ZNTimelineTopRulerBackgroundViewWithMarkers()
{
    // The popover and the editor are children of the strip widget, not of this ruler, and their
    // handlers use the ruler, so it has to dispose of them itself.
    if (m_popover)
        m_popover->deleteLater();
    if (m_editor)
        m_editor->deleteLater();
}

void ZNTimelineTopRulerBackgroundViewWithMarkers::configureMarkerHolder()
{
    // Otherwise the next updateMarkers could find the same list as before and return early,
    // leaving the emptied set without flags.
    forgetShownMarkers();
    m_visible.clear();
    m_reusable.clear();
}

double ZNTimelineTopRulerBackgroundViewWithMarkers::visibleStartTimeWithMargin() const
{
    const double start = ZNTimelineMarkerHolderRulerBackgroundBaseView::visibleStartTimeWithMargin();
    // A flag extends to the right of its time, so one that starts just left of the visible part
    // may still reach into it. The margin is in points and is divided by the points per second to
    // give seconds; a zero scale leaves the start unchanged.
    return oneSecondInPoints() > 0 ? start - kLeftMargin / oneSecondInPoints() : start;
}

// Works by difference: flags whose marker is still listed are only moved, the others are taken
// off, and new markers then receive those spare flags or fresh ones.
void ZNTimelineTopRulerBackgroundViewWithMarkers::updateMarkers()
{
    NNTimelineView* view = markerHolderDelegate() ? markerHolderDelegate()->enclosingTimelineView() : nullptr;
    if (!view)
        return;
    const std::vector<ZNTimelineMarking*> markers = markersToShow();
    if (showsSameMarkersAsBefore(markers, *view))
        return;
    ++m_rebuilds;
    const double height = bounds().height();
    const auto frameOf = [&](const ZNTimelineMarking* marker) {
        return QRectF(view->convertTimeToPoint(marker->markingTime()), height - kFlagHeight, kFlagWidth, kFlagHeight);
    };
    // Flags that stay keep their marker; those that leave are reused before any flag is made.
    std::vector<std::pair<const ZNTimelineMarking*, ZNTimelineMarkerItemViewController*>> shown;
    shown.reserve(m_visible.size());
    for (ZNTimelineMarkerItemViewController* controller : m_visible)
        shown.emplace_back(controller->representingMarker(), controller);
    // Ordered by marker address, which the binary search below depends on; the order has nothing
    // to do with time.
    std::sort(shown.begin(), shown.end());
    std::vector<bool> stays(shown.size(), false);
    std::vector<ZNTimelineMarking*> entering;
    for (ZNTimelineMarking* marker : markers) {
        const auto it = std::lower_bound(shown.begin(), shown.end(), marker,
                                         [](const auto& entry, const ZNTimelineMarking* m) { return entry.first < m; });
        const std::size_t i = std::size_t(it - shown.begin());
        // The stays test handles a marker listed twice: the first occurrence keeps the existing
        // flag and the second is treated as entering.
        if (it == shown.end() || it->first != marker || stays[i]) {
            entering.push_back(marker);
            continue;
        }
        it->second->view()->setFrame(frameOf(marker));
        stays[i] = true;
    }
    // Collected in a list of their own before m_visible is changed.
    std::vector<ZNTimelineMarkerItemViewController*> leaving;
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (!stays[i])
            leaving.push_back(shown[i].second);
    for (ZNTimelineMarkerItemViewController* controller : leaving) {
        m_visible.erase(controller);
        controller->view()->removeFromParent();
        // The selection must go before the flag is reused, or the highlight would turn up on a
        // different marker.
        if (controller == m_selected)
            deselectMarker();
        controller->reset();
        m_reusable.insert(controller);
    }
    for (ZNTimelineMarking* marker : entering) {
        ZNTimelineMarkerItemViewController* controller = nullptr;
        if (!m_reusable.empty()) {
            controller = *m_reusable.begin();
            m_reusable.erase(m_reusable.begin());
        } else {
            // m_all owns the controllers; m_visible and m_reusable hold plain pointers to them, so
            // moving between those two sets destroys nothing.
            m_all.push_back(std::make_unique<ZNTimelineMarkerItemViewController>(this));
            controller = m_all.back().get();
        }
        controller->setRepresentingMarker(marker);
        controller->view()->setFrame(frameOf(marker));
        m_visible.insert(controller);
        addChild(controller->view());
    }
    setNeedsDisplay();
}

// Searches only the flags now shown, so a marker scrolled out of range gives null and callers must
// allow for that.
ZNTimelineMarkerItemViewController*
ZNTimelineTopRulerBackgroundViewWithMarkers::markerViewControllerInVisibleItemsForMarkerWithKey(
    const QString& key) const
{
    for (ZNTimelineMarkerItemViewController* controller : m_visible)
        if (controller->itemKey() == key)
            return controller;
    return nullptr;
}

ZNTimelineMarkerItemViewController* ZNTimelineTopRulerBackgroundViewWithMarkers::markerViewControllerInVisibleItemsFor(
    const ZNTimelineMarking* marker) const
{
    return marker ? markerViewControllerInVisibleItemsForMarkerWithKey(marker->uniqueKey()) : nullptr;
}

void ZNTimelineTopRulerBackgroundViewWithMarkers::removeTimelineMarkerItemViewController(
    ZNTimelineMarkerItemViewController* controller)
{
    if (!controller || !controller->representingMarker() || !markerHolderDelegate())
        return;
    // Copied first, since the marker may no longer exist once the delegate has acted on the
    // request.
    const QString key = controller->itemKey();
    if (controller == m_selected)
        deselectMarker();
    // An edit in progress on this marker is dropped, not saved. With m_editedMarker cleared, a
    // late finishNameEdit puts the editor away without writing to the removed marker.
    if (m_editedMarker == controller->representingMarker()) {
        m_editedMarker = nullptr;
        if (m_editor)
            m_editor->deleteLater();
    }
    markerHolderDelegate()->requestsRemovingMarkerItemWithKey(*this, key);
    // Comes after the request so that the delegate's new list no longer includes the marker.
    reloadMarkers();
}

// Where flags overlap, the one with the later time is taken: if flags at 1.0 s and 1.2 s both
// cover the point, the answer is the one at 1.2 s. The comparison is needed because m_visible is
// not kept in time order.
ZNTimelineMarkerItemViewController*
ZNTimelineTopRulerBackgroundViewWithMarkers::markerItemViewControllerAt(const QPointF& point) const
{
    ZNTimelineMarkerItemViewController* found = nullptr;
    double foundTime = 0;
    for (ZNTimelineMarkerItemViewController* controller : m_visible) {
        ZNTimelineMarking* marker = controller->representingMarker();
        if (!marker || !controller->view()->frame().contains(point))
            continue;
        if (!found || marker->markingTime() >= foundTime) {
            found = controller;
            foundTime = marker->markingTime();
        }
    }
    return found;
}

// Updates looks only; positions are the business of updateMarkers.
void ZNTimelineTopRulerBackgroundViewWithMarkers::refreshMarkers()
{
    for (ZNTimelineMarkerItemViewController* controller : m_visible)
        controller->refresh();
}

void ZNTimelineTopRulerBackgroundViewWithMarkers::deselectMarker()
{
    if (m_selected)
        m_selected->setSelected(false);
    m_selected = nullptr;
}

void ZNTimelineTopRulerBackgroundViewWithMarkers::selectMarker(ZNTimelineMarkerItemViewController* controller)
{
    if (controller == m_selected)
        return;
    deselectMarker();
    m_selected = controller;
    if (m_selected)
        m_selected->setSelected(true);
}

// The first left press selects a flag and a press on the selected one opens the editor, so a
// double click does both in turn. A press beside all flags ends the edit and clears the selection
// but answers false, leaving the press to the caller. Other buttons on a flag are not taken and
// leave an edit open.
bool ZNTimelineTopRulerBackgroundViewWithMarkers::rulerMousePress(QPointF point, Qt::MouseButton button, int clicks,
                                                                  QWidget* strip, QPoint global)
{
    ZNTimelineMarkerItemViewController* controller = markerItemViewControllerAt(point);
    if (!controller) {
        finishNameEdit();
        deselectMarker();
        return false;
    }
    if (button == Qt::RightButton) {
        finishNameEdit();
        showConfigurationPopover(controller, strip, global);
        return true;
    }
    if (button != Qt::LeftButton)
        return false;
    // The name is editable only while the flag is selected.
    if (controller == m_selected || clicks > 1)
        beginNameEdit(controller, strip);
    else {
        finishNameEdit();
        selectMarker(controller);
    }
    return true;
}

void ZNTimelineTopRulerBackgroundViewWithMarkers::showConfigurationPopover(
    ZNTimelineMarkerItemViewController* controller, QWidget* strip, QPoint global)
{
    ZNTimelineMarking* marker = controller ? controller->representingMarker() : nullptr;
    if (!marker)
        return;
    if (m_popover)
        m_popover->close();
    auto* popover = new ZNTimelineMarkerPopover(marker, ZNRecentTimelineMarkerController::sharedInstance(), strip);
    m_popover = popover;
    // The handlers keep the key, not the controller: while the popover is open, scrolling may give
    // that controller to another marker. They look the flag up again on each signal and do nothing
    // if it is not shown.
    const QString key = marker->uniqueKey();
    const auto edited = [this, key] {
        if (ZNTimelineMarkerItemViewController* shown = markerViewControllerInVisibleItemsForMarkerWithKey(key)) {
            shown->refresh();
            if (markerHolderDelegate())
                markerHolderDelegate()->markerWasEdited(shown->representingMarker());
        }
    };
    // Using the popover as the receiver ends these connections together with it.
    QObject::connect(popover, &ZNTimelineMarkerPopover::markerEdited, popover, edited);
    QObject::connect(popover, &ZNTimelineMarkerPopover::closed, popover, edited);
    QObject::connect(popover, &ZNTimelineMarkerPopover::removeRequested, popover, [this, key] {
        if (ZNTimelineMarkerItemViewController* shown = markerViewControllerInVisibleItemsForMarkerWithKey(key))
            shown->removeMarker();
    });
    // Under the pointer, below the flag; near a screen's edge, moved in (above the pointer when
    // there is no room below it) so that the whole popover shows.
    QRect frame(global + QPoint(0, 6), popover->sizeHint());
    // No screen is found when the point lies outside all of them; the strip's own screen serves
    // then.
    const QScreen* screen = QGuiApplication::screenAt(global);
    if (!screen && strip)
        screen = strip->screen();
    if (screen) {
        const QRect room = screen->availableGeometry();
        if (frame.right() > room.right())
            frame.moveRight(room.right());
        // With the pointer at y 700, a popover 200 high would end at 905; if the room ends at 720
        // its bottom moves to 694, so it spans 495 to 694.
        if (frame.bottom() > room.bottom())
            frame.moveBottom(global.y() - 6);
        // The left and top limits are applied last, so a popover larger than the room still shows
        // its upper left corner.
        frame.moveLeft(std::max(frame.left(), room.left()));
        frame.moveTop(std::max(frame.top(), room.top()));
    }
    popover->move(frame.topLeft());
    popover->show();
    popover->nameField()->setFocus();
}

void ZNTimelineTopRulerBackgroundViewWithMarkers::beginNameEdit(ZNTimelineMarkerItemViewController* controller,
                                                                QWidget* strip)
{
    ZNTimelineMarking* marker = controller ? controller->representingMarker() : nullptr;
    if (!marker || !strip)
        return;
    // Only one edit can be open, as there is a single editor and a single edited marker; this
    // saves the earlier one first.
    finishNameEdit();
    selectMarker(controller);
    // From here on the flag's paint leaves the name out, and the redraw requested at the end makes
    // that visible.
    marker->setEditing(true);
    m_editedMarker = marker;
    auto* editor = new QLineEdit(marker->markingName(), strip);
    editor->setObjectName(QStringLiteral("markerNameEditor"));
    m_editor = editor;
    // The strip shows the ruler scrolled: place the field where the flag is drawn.
    NNTimelineView* view = markerHolderDelegate() ? markerHolderDelegate()->enclosingTimelineView() : nullptr;
    // A flag at 540 in the content with the visible part starting at 500 puts the editor at 40 in
    // the strip.
    const double scroll = view ? view->contentClipBounds().left() : 0.0;
    const QRectF flag = controller->view()->frame();
    editor->setGeometry(QRectF(flag.left() - scroll, flag.top(), flag.width(), flag.height()).toAlignedRect());
    // Qt sends this both on Return and when the field loses focus, so it can arrive more than once
    // for an edit; finishNameEdit accepts that.
    QObject::connect(editor, &QLineEdit::editingFinished, editor, [this] { finishNameEdit(); });
    editor->show();
    editor->setFocus();
    editor->selectAll();
    controller->view()->setNeedsDisplay();
}

void ZNTimelineTopRulerBackgroundViewWithMarkers::finishNameEdit()
{
    // The members are copied and cleared before anything else because hiding a focused editor can
    // send editingFinished and enter this method again. That inner call then finds no editor and
    // returns.
    QLineEdit* editor = m_editor;
    ZNTimelineMarking* marker = m_editedMarker;
    m_editor = nullptr;
    m_editedMarker = nullptr;
    if (!editor)
        return;
    editor->hide();
    // Deferred because this can run inside the editor's own signal; the text is also still read
    // from it below.
    editor->deleteLater();
    if (!marker)
        return;
    marker->setEditing(false);
    const QString name = editor->text();
    // An unchanged name is not written again, though the delegate is told of the finished edit
    // either way.
    if (name != marker->markingName())
        marker->setMarkingName(name);
    if (ZNTimelineMarkerItemViewController* shown = markerViewControllerInVisibleItemsFor(marker))
        shown->refresh();
    if (markerHolderDelegate())
        markerHolderDelegate()->markerWasEdited(marker);
}

// ---- Lines ---------------------------------------------------------------------------------------

void ZNTimelineMarkerVerticalLineView::setBackgroundColour(const QColor& colour)
{
    m_colour = colour;
    setNeedsDisplay();
}

// Lets go of the marker while the line waits for reuse; the old colour stays until
// configureWithMarker sets the next one.
void ZNTimelineMarkerVerticalLineView::reset()
{
    m_marker = nullptr;
    m_key.clear();
}

void ZNTimelineMarkerVerticalLineView::configureWithMarker(ZNTimelineMarking* marker)
{
    m_marker = marker;
    // The key is copied at this point; a null marker leaves it empty and makes the colour invalid,
    // so paint draws nothing.
    m_key = marker ? marker->uniqueKey() : QString();
    setBackgroundColour(marker ? marker->markingColour() : QColor());
}

void ZNTimelineMarkerVerticalLineView::paint(QPainter& painter, const QRectF& dirty)
{
    if (m_colour.isValid())
        painter.fillRect(dirty.intersected(bounds()), m_colour);
}

void ZNTimelineContentBackgroundViewWithMarkers::configureMarkerHolder()
{
    // As on the top ruler, an unchanged list would otherwise end the next update before any line
    // is made. Clearing the two lists also gives up their shares in the lines.
    forgetShownMarkers();
    m_visible.clear();
    m_reusable.clear();
}

ZNTimelineMarkerVerticalLineView*
ZNTimelineContentBackgroundViewWithMarkers::viewInVisibleViewSet(const ZNTimelineMarking* marker) const
{
    if (!marker)
        return nullptr;
    // Matches by key and not by address, and finds only lines that are shown at the moment.
    const QString key = marker->uniqueKey();
    for (const auto& line : m_visible)
        if (line->markerUUID() == key)
            return line.get();
    return nullptr;
}

// Follows the same steps as the flags, but the lines are held by shared pointers, and a pointer
// moved out of shown marks its line as taken.
void ZNTimelineContentBackgroundViewWithMarkers::updateMarkers()
{
    NNTimelineView* view = markerHolderDelegate() ? markerHolderDelegate()->enclosingTimelineView() : nullptr;
    if (!view)
        return;
    const std::vector<ZNTimelineMarking*> markers = markersToShow();
    if (showsSameMarkersAsBefore(markers, *view))
        return;
    ++m_rebuilds;
    const double height = bounds().height();
    // Lines that stay keep their marker; those that leave are reused before any line is made.
    std::vector<std::pair<const ZNTimelineMarking*, std::shared_ptr<ZNTimelineMarkerVerticalLineView>>> shown;
    shown.reserve(m_visible.size());
    for (auto& line : m_visible)
        shown.emplace_back(line->marker(), std::move(line));
    std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Moving the lines out left empty pointers behind, which must not stay beside the lines added
    // back below.
    m_visible.clear();
    m_visible.reserve(markers.size());
    std::vector<ZNTimelineMarking*> entering;
    for (ZNTimelineMarking* marker : markers) {
        auto it = std::lower_bound(shown.begin(), shown.end(), marker,
                                   [](const auto& entry, const ZNTimelineMarking* m) { return entry.first < m; });
        // An empty pointer here means the marker was listed before and already has its line, so
        // the repeat is given another one.
        if (it == shown.end() || it->first != marker || !it->second) {
            entering.push_back(marker);
            continue;
        }
        it->second->setFrame(QRectF(view->convertTimeToPoint(marker->markingTime()), 0, 1, height));
        m_visible.push_back(std::move(it->second));
    }
    std::vector<std::shared_ptr<ZNTimelineMarkerVerticalLineView>> leaving;
    // Whatever still holds a line was not claimed by a listed marker.
    for (auto& [marker, line] : shown)
        if (line)
            leaving.push_back(std::move(line));
    for (auto& line : leaving) {
        line->removeFromParent();
        line->reset();
        m_reusable.push_back(std::move(line));
    }
    for (ZNTimelineMarking* marker : entering) {
        std::shared_ptr<ZNTimelineMarkerVerticalLineView> line;
        if (!m_reusable.empty()) {
            line = std::move(m_reusable.back());
            m_reusable.pop_back();
        } else {
            line = std::make_shared<ZNTimelineMarkerVerticalLineView>(QRectF(0, 0, 1, height));
            // Set once when the line is made and kept through reuse, so its height follows the
            // content's.
            line->setResizing(TimelineNode::HeightFollowsParent);
        }
        line->setFrame(QRectF(view->convertTimeToPoint(marker->markingTime()), 0, 1, height));
        line->configureWithMarker(marker);
        // Reused lines were taken off their parent and need adding again like new ones; placed
        // below all other children, a line does not cover them.
        addChildBelowAll(line);
        // Kept lines come first and entering ones after them, so m_visible is not in time order.
        m_visible.push_back(std::move(line));
    }
}

// Moves the one line sideways, keeping its height and colour. If the marker has no line, perhaps
// because its new time has just come into view, all markers are reloaded instead.
void ZNTimelineContentBackgroundViewWithMarkers::updateMarker(ZNTimelineMarking* marker)
{
    NNTimelineView* view = markerHolderDelegate() ? markerHolderDelegate()->enclosingTimelineView() : nullptr;
    ZNTimelineMarkerVerticalLineView* line = viewInVisibleViewSet(marker);
    if (!line || !view) {
        reloadMarkers();
        return;
    }
    line->setFrameOrigin(QPointF(view->convertTimeToPoint(marker->markingTime()), line->frame().y()));
}

// Carries over changed colours only; a changed time goes through updateMarker.
void ZNTimelineContentBackgroundViewWithMarkers::refreshMarkers()
{
    for (const auto& line : m_visible)
        if (line->marker())
            line->setBackgroundColour(line->marker()->markingColour());
}

} // namespace zn
