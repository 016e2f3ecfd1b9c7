#pragma once

#include "Models/ZNTimelineMarking.h"
#include "TimeLineEditor/NNDefaultTimestampRulerBackgroundView.h"
#include "TimeLineEditor/TimelineMarker/ZNTimelineMarkerPopover.h"

#include <QMetaObject>
#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace zn {

class NNTimelineView;
class UserDefaults;
class ZNTimeCodeOption;
class ZNTimelineMarkerHolder;

// Who supplies a holder's markers and carries out removals (the timeline editor).
class ZNTimelineMarkerHolderDelegate {
public:
    virtual ~ZNTimelineMarkerHolderDelegate() = default;
    // Markers with from ≤ time ≤ to, by time.
    virtual std::vector<ZNTimelineMarking*> markerItemsBetween(ZNTimelineMarkerHolder& holder, double from,
                                                               double to) = 0;
    virtual std::vector<ZNTimelineMarking*> allMarkerItems() = 0;
    virtual NNTimelineView* enclosingTimelineView() = 0;
    virtual void requestsRemovingMarkerItemWithKey(ZNTimelineMarkerHolder& holder, const QString& key) = 0;
    virtual void willChangeMarkingTimeOf(ZNTimelineMarkerHolder&, ZNTimelineMarking*) { }
    virtual void isChangingMarkingTimeOf(ZNTimelineMarkerHolder&, ZNTimelineMarking*) { }
    virtual void didChangeMarkingTimeOf(ZNTimelineMarkerHolder&, ZNTimelineMarking*) { }
    virtual ZNTimelineMarking* nextMarkerFromTime(double time) = 0;
    virtual ZNTimelineMarking* previousMarkerFromTime(double time) = 0;
    // A marker's name or colour was edited through its flag (recorded as a recent template).
    virtual void markerWasEdited(ZNTimelineMarking*) { }
};

// A view that shows markers.
class ZNTimelineMarkerHolder {
public:
    virtual ~ZNTimelineMarkerHolder() = default;
    virtual void reloadMarkers() = 0;
    ZNTimelineMarkerHolderDelegate* markerHolderDelegate() const { return m_delegate; }
    void setMarkerHolderDelegate(ZNTimelineMarkerHolderDelegate* delegate) { m_delegate = delegate; }

private:
    ZNTimelineMarkerHolderDelegate* m_delegate = nullptr;
};

// A marker that belongs to no project and is never stored.
class ZNDummyTimelineMarker final : public ZNTimelineMarking {
public:
    ZNDummyTimelineMarker();
    double markingTime() const override { return m_time; }
    void setMarkingTime(double time) override { m_time = time; }
    QString markingName() const override { return m_name; }
    // A different name announces labelWidth.
    void setMarkingName(const QString& name) override;
    QColor markingColour() const override { return m_colour; }
    // A different colour announces markingNameColour.
    void setMarkingColour(const QColor& colour) override;
    double labelWidth() const override;
    ZNTextAttributes markingNameAttributes() const override;
    QColor markingNameColour() const override;
    bool isEditing() const override { return m_editing; }
    void setEditing(bool editing) override { m_editing = editing; }
    QString uniqueKey() const override { return m_key; }
    // Told the name of each property it announces.
    void setObserver(std::function<void(const char*)> observer) { m_observer = std::move(observer); }

private:
    QString m_key;
    QString m_name;
    double m_time = 0;
    QColor m_colour;
    bool m_editing = false;
    std::function<void(const char*)> m_observer;
};

// The width of a marker's name as drawn: measured without surrounding blanks, 32 when blank.
double markerLabelWidth(const QString& name, const ZNTextAttributes& attributes);

// A ruler that labels its ticks in the project's timecode, or in its hours, minutes and seconds
// while using_real_time_in_timeline is on (followed as the setting changes). Its ticks stand on
// whole timecode seconds, so that at 29.97 fps an hour's tick is where the transport reads an hour,
// 3.6 s after an hour of the clock.
class ZNTimelineRulerBackgroundView : public NNDefaultTimestampRulerBackgroundView {
public:
    ZNTimelineRulerBackgroundView();
    ~ZNTimelineRulerBackgroundView() override;
    // option: the project's timecode option, read at every label; defaults: where the setting lives.
    void setTimeCodeSource(std::function<ZNTimeCodeOption*()> option, UserDefaults* defaults);
    bool isUsingRealtime() const { return m_usingRealtime; }
    void setUsingRealtime(bool on) { m_usingRealtime = on; }
    void userDefaultsDidChange();
    QString labelForTime(double seconds) const override;
    std::vector<Tick> ticksBetween(double left, double right) override;
    void setTimelineView(NNTimelineView* view) override { m_timeline = view; }
    NNTimelineView* timelineView() const { return m_timeline; }

private:
    std::function<ZNTimeCodeOption*()> m_option;
    UserDefaults* m_defaults = nullptr;
    QMetaObject::Connection m_connection;
    bool m_usingRealtime = true;
    NNTimelineView* m_timeline = nullptr;
};

// The common part of the two marker holders: the window of visible times and the rebuild triggers.
class ZNTimelineMarkerHolderRulerBackgroundBaseView : public ZNTimelineRulerBackgroundView,
                                                      public ZNTimelineMarkerHolder {
public:
    virtual void configureMarkerHolder() { }
    virtual double visibleStartTimeWithMargin() const;
    double visibleEndTimeWithMargin() const;
    std::vector<ZNTimelineMarking*> markersToShow();
    virtual void updateMarkers() { setNeedsDisplay(); }
    void reloadMarkers() override
    {
        forgetShownMarkers();
        updateMarkers();
    }
    virtual void updateMarker(ZNTimelineMarking*) { reloadMarkers(); }
    void scrollViewDidScroll() override { updateMarkers(); }
    void setOneSecondInPoints(double points) override;
    // Rebuilds made so far (each moves, adds or puts aside marker views).
    int rebuildCount() const { return m_rebuilds; }

protected:
    double visibleLeft() const;
    double visibleRight() const;
    // True when these markers were laid out by the last update at the same zoom, offset and
    // height: a scroll then moves nothing, as the views sit in content coordinates. Otherwise
    // remembers them for the next call.
    bool showsSameMarkersAsBefore(const std::vector<ZNTimelineMarking*>& markers, const NNTimelineView& view);
    // A marker, the views or their set changed by other means than an update.
    void forgetShownMarkers() { m_shownValid = false; }
    int m_rebuilds = 0;

private:
    std::vector<ZNTimelineMarking*> m_shown;
    double m_shownOrigin = 0;
    double m_shownScale = 0;
    double m_shownHeight = 0;
    bool m_shownValid = false;
};

class ZNTimelineMarkerItemViewController;

// A marker's flag on the top ruler: a box in the marker's colour carrying its name.
class ZNTimelineMarkerBackgroundView final : public TimelineNode {
public:
    explicit ZNTimelineMarkerBackgroundView(ZNTimelineMarkerItemViewController* controller) : m_controller(controller)
    {
    }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    const QColor& markerBackgroundColour() const { return m_colour; }
    void setMarkerBackgroundColour(const QColor& colour);
    ZNTimelineMarkerItemViewController* markerViewController() const { return m_controller; }

protected:
    void paint(QPainter& painter, const QRectF& dirty) override;

private:
    ZNTimelineMarkerItemViewController* m_controller;
    bool m_selected = false;
    QColor m_colour;
};

class ZNTimelineTopRulerBackgroundViewWithMarkers;

// A flag: shows one marker, lets its name be edited while selected and opens its popover.
class ZNTimelineMarkerItemViewController {
public:
    explicit ZNTimelineMarkerItemViewController(ZNTimelineTopRulerBackgroundViewWithMarkers* ruler);
    ~ZNTimelineMarkerItemViewController();
    ZNTimelineMarking* representingMarker() const { return m_marker; }
    void setRepresentingMarker(ZNTimelineMarking* marker);
    void reset() { setRepresentingMarker(nullptr); }
    QString itemKey() const { return m_marker ? m_marker->uniqueKey() : QString(); }
    const std::shared_ptr<ZNTimelineMarkerBackgroundView>& view() const { return m_view; }
    bool isSelected() const { return m_view->isSelected(); }
    void setSelected(bool selected);
    // Asks the ruler to remove the marker.
    void removeMarker();
    // Redraws the flag in the marker's present colour.
    void refresh();

private:
    ZNTimelineTopRulerBackgroundViewWithMarkers* m_ruler;
    ZNTimelineMarking* m_marker = nullptr;
    std::shared_ptr<ZNTimelineMarkerBackgroundView> m_view;
};

// The top ruler: a flag per marker in view, 82 points of margin on the left so that a flag
// whose marker lies just out of view still shows; flags are reused through their sets.
class ZNTimelineTopRulerBackgroundViewWithMarkers final : public ZNTimelineMarkerHolderRulerBackgroundBaseView {
public:
    static constexpr double kFlagWidth = 100;
    static constexpr double kFlagHeight = 22;
    static constexpr double kLeftMargin = 82;

    ZNTimelineTopRulerBackgroundViewWithMarkers();
    ~ZNTimelineTopRulerBackgroundViewWithMarkers() override;
    void configureMarkerHolder() override;
    double visibleStartTimeWithMargin() const override;
    void updateMarkers() override;
    void updateMarker(ZNTimelineMarking*) override { }
    ZNTimelineMarkerItemViewController* markerViewControllerInVisibleItemsForMarkerWithKey(const QString& key) const;
    ZNTimelineMarkerItemViewController* markerViewControllerInVisibleItemsFor(const ZNTimelineMarking* marker) const;
    void removeTimelineMarkerItemViewController(ZNTimelineMarkerItemViewController* controller);
    // Of overlapping flags the later marker's.
    ZNTimelineMarkerItemViewController* markerItemViewControllerAt(const QPointF& point) const;
    void refreshMarkers();
    void deselectMarker();
    void selectMarker(ZNTimelineMarkerItemViewController* controller);
    ZNTimelineMarkerItemViewController* selectedMarkerItemViewController() const { return m_selected; }
    const std::set<ZNTimelineMarkerItemViewController*>& visibleMarkerViewControllers() const { return m_visible; }
    const std::set<ZNTimelineMarkerItemViewController*>& reusableMarkerViewControllers() const { return m_reusable; }
    std::size_t madeControllers() const { return m_all.size(); }

    // Left click selects a flag (a click on the selected one edits its name), right click opens
    // its popover.
    bool rulerMousePress(QPointF point, Qt::MouseButton button, int clicks, QWidget* strip, QPoint global) override;
    void showConfigurationPopover(ZNTimelineMarkerItemViewController* controller, QWidget* strip, QPoint global);
    void beginNameEdit(ZNTimelineMarkerItemViewController* controller, QWidget* strip);
    void finishNameEdit();
    ZNTimelineMarkerPopover* popover() const { return m_popover; }
    QLineEdit* nameEditor() const { return m_editor; }

private:
    std::vector<std::unique_ptr<ZNTimelineMarkerItemViewController>> m_all;
    std::set<ZNTimelineMarkerItemViewController*> m_visible;
    std::set<ZNTimelineMarkerItemViewController*> m_reusable;
    ZNTimelineMarkerItemViewController* m_selected = nullptr;
    QPointer<ZNTimelineMarkerPopover> m_popover;
    QPointer<QLineEdit> m_editor;
    ZNTimelineMarking* m_editedMarker = nullptr;
};

// A marker's line across the tracks: one point wide in its colour; it takes no click.
class ZNTimelineMarkerVerticalLineView final : public TimelineNode {
public:
    using TimelineNode::TimelineNode;
    TimelineNode* hitTest(const QPointF&) override { return nullptr; }
    ZNTimelineMarking* marker() const { return m_marker; }
    const QString& markerUUID() const { return m_key; }
    const QColor& backgroundColour() const { return m_colour; }
    void setBackgroundColour(const QColor& colour);
    void reset();
    void configureWithMarker(ZNTimelineMarking* marker);

protected:
    void paint(QPainter& painter, const QRectF& dirty) override;

private:
    ZNTimelineMarking* m_marker = nullptr;
    QString m_key;
    QColor m_colour;
};

// The content's background: the ruler's ticks as a grid behind the tracks, and the markers'
// lines for the markers whose time is in view (no margin).
class ZNTimelineContentBackgroundViewWithMarkers final : public ZNTimelineMarkerHolderRulerBackgroundBaseView {
public:
    void configureMarkerHolder() override;
    void updateMarkers() override;
    void updateMarker(ZNTimelineMarking* marker) override;
    ZNTimelineMarkerVerticalLineView* viewInVisibleViewSet(const ZNTimelineMarking* marker) const;
    // Recolours the lines from their markers.
    void refreshMarkers();
    const std::vector<std::shared_ptr<ZNTimelineMarkerVerticalLineView>>& visibleMarkerViewControllers() const
    {
        return m_visible;
    }
    const std::vector<std::shared_ptr<ZNTimelineMarkerVerticalLineView>>& reusableMarkerViewControllers() const
    {
        return m_reusable;
    }

private:
    std::vector<std::shared_ptr<ZNTimelineMarkerVerticalLineView>> m_visible;
    std::vector<std::shared_ptr<ZNTimelineMarkerVerticalLineView>> m_reusable;
};

} // namespace zn
