#pragma once

#include "TimeLineEditor/Editor/ZNTimelineEditorViews.h"
#include "TimeLineEditor/Editor/ZNWordEdgeDrag.h"

#include <limits>

namespace zn {

// What the view asks of the editor besides the word indicator.
class ZNDetectionLineEditing {
public:
    virtual ~ZNDetectionLineEditing() = default;
    virtual ZNSpokenLineDetectionEditingStatus& detectionEditingStatus() = 0;
    virtual ZNSpokenLineDetectionEditingStatus& mouseOverDetectionStatus() = 0;
    virtual void setLineItemSelecting(bool) { }
    virtual void setShouldRearrangeLines(bool on) = 0;
    virtual void scrubToTime(double time) = 0;
};

// A line in phonic-marker mode: a rhythmo band above, each word's text scaled into its time span
// below, with handles to move word edges, the boundary between words and the line's edges, and
// double clicks that split a word at a letter or merge it with the one before.
class ZNTimelineItemViewForDetectionEnabledScriptLine : public NNDefaultTimelineItemView {
public:
    static constexpr double kHandle = 8;
    static constexpr double kMinimumWordDuration = worddrag::kMinimumWordDuration;

    ZNTimelineItemViewForDetectionEnabledScriptLine();
    ZNSpokenLine* spokenLine() const;
    void setEditor(ZNDetectionLineEditing* editor) { m_editor = editor; }
    void setRythmobandFontName(const QString& name) { m_fontName = name; }
    const QString& rythmobandFontName() const { return m_fontName; }
    bool isDragging() const { return m_dragging; }
    QRectF textArea() const;
    QRectF rythmobandArea() const;
    ZNWord* wordAtPoint(const QPointF& point) const;

    void checkSelectionPoint(const QPointF& point, ZNSpokenLineDetectionEditingStatus& status) const;
    void mouseMovedAt(QPointF point, const NNTimelineMouseEvent& event, NNTimelineView& view) override;
    void mouseDownAt(QPointF point, const NNTimelineMouseEvent& event, NNTimelineView& view) override;
    // clickCount 2 splits or merges.
    void mouseDownAt(QPointF point, int clickCount, NNTimelineView& view);
    std::optional<bool> mouseDraggedTo(QPointF point, QSizeF movement, const NNTimelineMouseEvent& event,
                                       NNTimelineView& view) override;
    void mouseUpAt(QPointF point, const NNTimelineMouseEvent& event, NNTimelineView& view) override;
    // Splits word at offset a of its text; false when a lies at or past an end.
    bool splitWord(ZNWord* word, qint64 offset);
    bool mergeWordAt(qint64 index, const std::vector<ZNWord*>& words);

protected:
    void paint(QPainter& painter, const QRectF& dirty) override;

private:
    void scrub(NNTimelineView& view);
    ZNDetectionLineEditing* m_editor = nullptr;
    QString m_fontName;
    bool m_dragging = false;
    ZNSpokenLineDetectionEditingStatus m_ownStatus; // without an editor
};

} // namespace zn
