#pragma once

#include "TimeLineEditor/NNDefaultTimelineViews.h"
#include "TimeLineEditor/TimelineInterfaces.h"

#include <QColor>
#include <QMetaObject>
#include <QSet>
#include <QString>

class QKeyEvent;

namespace zn {

class UserDefaults;
class ZNCharacter;
class ZNDetectionSymbolManager;
class ZNDetectionSymbol;
class ZNTimelineItemViewForDetectionSymbol;

inline constexpr const char* kTrackDetectionSymbols = "trkForDetectionSymbol";
inline constexpr const char* kItemDetectionSymbol = "itemForDetectionSymbol";

// Which phonic markers the timeline shows selected or under the pointer, by uuid.
struct ZNPhonicMarkerSelection {
    QString selected; // the one selected marker
    QSet<QString> highlighted; // selected through the timeline's own selection
    QString mouseOver;
};

// A phonic marker on the timeline as the timeline sees it; the key is the marker's uuid.
class ZNDetectionSymbolTimelineItem final : public NNTimelineItem {
public:
    explicit ZNDetectionSymbolTimelineItem(ZNDetectionSymbol* symbol);
    ZNDetectionSymbol* symbol() const;
    double startTime() const override;
    void setStartTime(double seconds) override;
    double durationTime() const override;
    void setDurationTime(double seconds) override;
    QString uniqueKey() const override { return m_key; }

private:
    ZNDetectionSymbol* m_symbol;
    QString m_key;
};

// What the phonic-marker views ask of the timeline editor.
class ZNDetectionSymbolEditing {
public:
    virtual ~ZNDetectionSymbolEditing() = default;
    virtual ZNPhonicMarkerSelection& phonicMarkerSelection() = 0;
    virtual void showDetectionSymbolWindowForSymbol(ZNDetectionSymbol* symbol,
                                                    ZNTimelineItemViewForDetectionSymbol* view) = 0;
    virtual void moveTargetSymbol(ZNDetectionSymbol* symbol, ZNTimelineItemViewForDetectionSymbol* view) = 0;
    virtual void selectedSymbolDidGoOffScreen(ZNDetectionSymbol* symbol) = 0;
    // True when the key changed or deleted the marker; false: the key goes on up (space plays).
    virtual bool handleSymbolKeyDown(const QKeyEvent& event, ZNDetectionSymbol* symbol) = 0;
    virtual void deleteSymbol(ZNDetectionSymbol* symbol) = 0;
    virtual void addNewDetectionSymbolAt(double time, ZNCharacter* character) = 0;
    virtual void addNewDetectionSymbolAfter(ZNDetectionSymbol* symbol) = 0;
    virtual void scrubToTime(double time) = 0;
    virtual void selectPrevSymbolOf(ZNDetectionSymbol* symbol) = 0;
    virtual void selectNextSymbolOf(ZNDetectionSymbol* symbol) = 0;
    // Gives the keyboard to a marker's view (null: to nobody in particular).
    virtual void focusSymbolView(ZNTimelineItemViewForDetectionSymbol* view) = 0;
    virtual UserDefaults& symbolDefaults() const = 0;
    virtual ZNDetectionSymbolManager& symbolManager() const = 0;
};

// A character's phonic-marker row: a band in the character's colour, a light box under each
// marker at rest, and a double click that adds a marker.
class ZNTimelineTrackViewForDetectionSymbol final : public NNDefaultTimelineTrackView {
public:
    ZNCharacter* character() const { return m_character; }
    void setCharacter(ZNCharacter* character) { m_character = character; }
    void setTimelineController(ZNDetectionSymbolEditing* controller) { m_controller = controller; }
    std::optional<bool> mouseDownAt(QPointF point, double time, const NNTimelineMouseEvent& event) override;

protected:
    void paint(QPainter& painter, const QRectF& dirty) override;

private:
    ZNCharacter* m_character = nullptr;
    ZNDetectionSymbolEditing* m_controller = nullptr;
};

// One phonic marker: its pictogram on a background, selected and hovered states, edges and body
// dragged with the mouse, and keys that step, add, delete or choose its pictogram.
class ZNTimelineItemViewForDetectionSymbol final : public NNDefaultTimelineItemView {
public:
    static constexpr double kHandleWidth = 8;

    ZNTimelineItemViewForDetectionSymbol();
    ~ZNTimelineItemViewForDetectionSymbol() override;

    ZNDetectionSymbol* symbol() const;
    void setTimelineController(ZNDetectionSymbolEditing* controller);
    ZNDetectionSymbolEditing* timelineController() const { return m_controller; }
    bool isDragging() const { return m_dragging; }
    const QColor& symbolColour() const { return m_symbolColour; }
    const QColor& symbolBackgroundColour() const { return m_backgroundColour; }
    int redrawsForSettings() const { return m_settingRedraws; }
    // Re-reads both colour settings; redraws when either text changed.
    void syncUserDefaults();

    QColor selectedFillColour() const;
    QColor mouseOverFillColour() const;
    QColor mouseOverStrokeColour() const;

    void mouseMovedAt(QPointF point, const NNTimelineMouseEvent& event, NNTimelineView& view) override;
    void mouseDownAt(QPointF point, const NNTimelineMouseEvent& event, NNTimelineView& view) override;
    std::optional<bool> mouseDraggedTo(QPointF point, QSizeF movement, const NNTimelineMouseEvent& event,
                                       NNTimelineView& view) override;
    void mouseUpAt(QPointF point, const NNTimelineMouseEvent& event, NNTimelineView& view) override;
    // Which part a point (in this view) takes: start handle, end handle or body.
    void updateEditingStatusWithPoint(const QPointF& point);
    // Accepts the event when the key was for the marker.
    void keyDown(QKeyEvent& event);
    void deleteSymbolObject();
    void addedToTrackView() override;
    void resetTimelineItemView() override;

protected:
    void paint(QPainter& painter, const QRectF& dirty) override;

private:
    void redrawTrack();
    ZNDetectionSymbolEditing* m_controller = nullptr;
    QMetaObject::Connection m_defaultsConnection;
    QString m_symbolHex;
    QString m_backgroundHex;
    QColor m_symbolColour;
    QColor m_backgroundColour = Qt::gray;
    bool m_dragging = false;
    int m_settingRedraws = 0;
};

} // namespace zn
