#pragma once

#include "TimeLineEditor/TimelineInterfaces.h"

#include <QColor>
#include <QRectF>

#include <memory>
#include <vector>

namespace zn {

// The base of item views: keeps the item, its key and its selection and gesture status.
class NNDefaultTimelineItemView : public TimelineNode, public NNReusableTimelineItemView {
public:
    NNDefaultTimelineItemView() = default;
    explicit NNDefaultTimelineItemView(const QRectF& frame) : TimelineNode(frame) { }
    int tag() const override { return 4; }

    void resetTimelineItemView() override;
    double startTime() const override;
    double duration() const override;
    void updateTimeFromTimelineView(NNTimelineView& view) override;
    bool shouldRedrawForNewCurrentTime(double) override { return false; }
    QString reuseIdentifier() const override { return m_reuseIdentifier; }
    void setReuseIdentifier(const QString& identifier) override { m_reuseIdentifier = identifier; }
    QString uniqueIdentifier() const override { return m_uniqueIdentifier; }
    void setUniqueIdentifier(const QString& identifier) override { m_uniqueIdentifier = identifier; }
    NNTimelineItemPtr representingObject() const override { return m_item.lock(); }
    void setRepresentingObject(const NNTimelineItemPtr& item) override { m_item = item; }
    bool isSelected() const override { return m_selected; }
    void setSelected(bool selected) override;
    std::optional<double> minimumWidth() const override { return m_minimumWidth; }
    void setMinimumWidth(double width) { m_minimumWidth = width; }
    bool answersStatus() const override { return true; }
    int status() const override { return m_status; }
    void setStatus(int status) override;

protected:
    // Draws the selection ring; subclasses call it at the end of their drawing.
    void drawFocusRingIfRequired(QPainter& painter);

private:
    std::weak_ptr<NNTimelineItem> m_item;
    QString m_reuseIdentifier;
    QString m_uniqueIdentifier;
    bool m_selected = false;
    int m_status = 0;
    double m_minimumWidth = 2;
};

// The base of track views: creates, reuses and lays out the item views of the visible range.
class NNDefaultTimelineTrackView : public TimelineNode, public NNReusableTimelineTrackView {
public:
    NNDefaultTimelineTrackView() = default;
    explicit NNDefaultTimelineTrackView(const QRectF& frame) : TimelineNode(frame) { }
    int tag() const override { return 1; }

    void resetTimelineTrackView(NNTimelineView& view) override;
    void updateItemViewsWithStartTime(double start, double end, NNTimelineView& view) override;
    std::vector<TimelineNode*> allVisibleItemViews() const override;
    QString reuseIdentifier() const override { return m_reuseIdentifier; }
    void setReuseIdentifier(const QString& identifier) override { m_reuseIdentifier = identifier; }
    qint64 trackNumber() const override { return m_trackNumber; }
    void setTrackNumber(qint64 track) override { m_trackNumber = track; }
    NNTimelineTrackViewDataSource* dataSource() const override { return m_dataSource; }
    void setDataSource(NNTimelineTrackViewDataSource* dataSource) override { m_dataSource = dataSource; }

    // The visible item view showing identifier, or null.
    TimelineNode* itemViewWithUIDExists(const QString& identifier) const;
    const QColor& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);

protected:
    void paint(QPainter& painter, const QRectF& dirty) override;

private:
    QString m_reuseIdentifier;
    qint64 m_trackNumber = std::numeric_limits<qint64>::min();
    NNTimelineTrackViewDataSource* m_dataSource = nullptr;
    QColor m_backgroundColor; // invalid: nothing drawn
    std::vector<TimelineNodePtr> m_visibleItemViews;
};

// An empty base for background views.
class NNDefaultTimelineBackgroundView : public TimelineNode, public NNTimelineViewBackground {
public:
    using TimelineNode::TimelineNode;
    double startOffsetInPoints() const override { return m_startOffsetInPoints; }
    void setStartOffsetInPoints(double points) override { m_startOffsetInPoints = points; }
    double oneSecondInPoints() const override { return m_oneSecondInPoints; }
    void setOneSecondInPoints(double points) override { m_oneSecondInPoints = points; }

private:
    double m_startOffsetInPoints = 0;
    double m_oneSecondInPoints = 100;
};

// Marks the track a drop would land on.
class NNTrackHighlightView : public TimelineNode {
public:
    using TimelineNode::TimelineNode;

protected:
    void paint(QPainter& painter, const QRectF& dirty) override;
};

// The rubber band overlay.
class NNTimelineHUDView : public TimelineNode {
public:
    using TimelineNode::TimelineNode;
    int tag() const override { return 100; }
    const QRectF& selectedArea() const { return m_selectedArea; }
    void setSelectedArea(const QRectF& area);
    bool needsToDrawSelectedArea() const { return m_needsToDraw; }
    void setNeedsToDrawSelectedArea(bool draw);
    // The band passes clicks through to the views below.
    TimelineNode* hitTest(const QPointF&) override { return nullptr; }

protected:
    void paint(QPainter& painter, const QRectF& dirty) override;

private:
    QRectF m_selectedArea;
    bool m_needsToDraw = false;
};

// The play head: a red line at its horizontal middle, dashed while playing.
class NNDefaultTimelineCurrentTimeIndicatorView : public TimelineNode {
public:
    using TimelineNode::TimelineNode;
    int tag() const override { return 128; }
    bool isPlaying() const { return m_playing; }
    void setPlaying(bool playing);
    TimelineNode* hitTest(const QPointF&) override { return nullptr; }

protected:
    void paint(QPainter& painter, const QRectF& dirty) override;

private:
    bool m_playing = false;
};

// The time under the pointer, shown beside it.
class NNDefaultTimelineCurrentTimeDisplayView : public TimelineNode {
public:
    using TimelineNode::TimelineNode;
    double currentTime() const { return m_currentTime; }
    void setCurrentTime(double seconds) { m_currentTime = seconds; }
    virtual QString formatStringOfCurrentTime(double seconds) const;
    TimelineNode* hitTest(const QPointF&) override { return nullptr; }

protected:
    void paint(QPainter& painter, const QRectF& dirty) override;

private:
    double m_currentTime = 0;
};

// "[-]HH:MM:SS" of a time, truncated to whole seconds.
QString NNWholeSecondsText(double seconds);

} // namespace zn
