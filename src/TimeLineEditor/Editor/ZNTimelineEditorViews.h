#pragma once

#include "TimeLineEditor/Editor/ZNWordEdgeDrag.h"
#include "TimeLineEditor/NNDefaultTimelineViews.h"

#include <QColor>
#include <QPointer>

#include <memory>
#include <vector>

namespace zn {

class NNTimelineView;
class ObjectContext;
class ZNCharacter;
class ZNScene;
class ZNSpokenLine;
class ZNTimeCodeOption;
class ZNWaveForm;
class ZNWaveFormData;
class ZNWord;

// What a line item view asks of the editor while a word is chosen or edited.
class ZNTimelineLineEditing {
public:
    virtual ~ZNTimelineLineEditing() = default;
    virtual void addSelectedWordTimeCodeIndicatorViewFor(ZNWord* word, NNReusableTimelineItemView* view) = 0;
    virtual void updateSelectedWordTimeCodeIndicatorViewFor(ZNWord* word, NNReusableTimelineItemView* view) = 0;
    virtual void removeSelectedWordTimeCodeIndicatorView() = 0;
};

// The colour of a line's character, grey when it has none, and its tints.
struct ZNLineColours {
    explicit ZNLineColours(const ZNCharacter* character);
    QColor base;
    QColor lighter(double keep) const; // keep·c + (1 − keep)
    QColor darker(double keep, double add = 0) const; // keep·c + add
};

// The colour a line's text is drawn in on its box: the wanted one (a highlight while playing)
// unless it is too close to the box's to read (under 3:1 contrast), then white or black.
QColor znReadableTextColour(const QColor& wanted, const QColor& background);

// One spoken line on a character's track: a bar (overview), the text with an end handle
// (sentence mode) or a box per word with handles and gaps (word mode), by how wide it is. The
// pointer marks the word and edge it is on in the model; a drag from a handle or a gap retimes
// that edge, a drag from a word's body leaves the line to the timeline's own gestures.
class ZNTimelineItemViewForScriptLine : public NNDefaultTimelineItemView {
public:
    ZNTimelineItemViewForScriptLine();

    ZNTimelineLineEditing* timelineController() const { return m_controller; }
    void setTimelineController(ZNTimelineLineEditing* controller) { m_controller = controller; }
    ZNSpokenLine* spokenLine() const;

    void resetTimelineItemView() override;
    void setRepresentingObject(const NNTimelineItemPtr& item) override;
    void setSelected(bool selected) override;
    void setStatus(int status) override;
    bool answersCurrentTime() const override { return true; }
    void setCurrentTime(double seconds) override;
    bool shouldRedrawForNewCurrentTime(double time) override;

    bool canSelectItem() const;
    bool canSelectWords() const;
    bool sentenceMode() const { return canSelectItem() && !canSelectWords(); }
    double minimumWidthForSelectingWords() const;
    ZNWord* wordAtPoint(const QPointF& point) const;

    void mouseMovedAt(QPointF point, const NNTimelineMouseEvent& event, NNTimelineView& view) override;
    void mouseDownAt(QPointF point, const NNTimelineMouseEvent& event, NNTimelineView& view) override;
    void mouseUpAt(QPointF point, const NNTimelineMouseEvent& event, NNTimelineView& view) override;
    std::optional<bool> mouseDraggedTo(QPointF point, QSizeF movement, const NNTimelineMouseEvent& event,
                                       NNTimelineView& view) override;
    bool canProvideLayoutAssist() const { return spokenLine() && (m_firstWordSelected || m_lastEndSelected); }
    bool canProvideLayoutAssistForOffset() const override { return spokenLine() && m_firstWordSelected; }
    bool canProvideLayoutAssistForDuration() const override { return spokenLine() && m_lastEndSelected; }
    void syncFrameWithSpokenLineInTimelineView(NNTimelineView& view) override;
    void updateCurrentWordTimeCodeIndicatorView() override;

    // The hit test's findings.
    ZNWord* selectedWord() const { return m_selectedWord; }
    int wordSelectionStatus() const { return m_wordSelectionStatus; }
    bool firstWordSelected() const { return m_firstWordSelected; }
    bool lastEndSelected() const { return m_lastEndSelected; }
    Qt::CursorShape cursorShape() const { return m_cursor; }
    void selectionUpdateWithPoint(const QPointF& point, const NNTimelineView* view);

protected:
    void paint(QPainter& painter, const QRectF& dirty) override;

private:
    void clearSelection();
    void storePrevSelection();
    // The drag a press on a handle or a gap starts; none for a word's body.
    void takeHoldOfEdge(ZNSpokenLine* line, NNTimelineView& view);
    double handleWidth() const;
    void drawOverview(QPainter& painter, const QRectF& dirty);
    void drawSentence(QPainter& painter, const QRectF& dirty);
    void drawWords(QPainter& painter, const QRectF& dirty);

    ZNTimelineLineEditing* m_controller = nullptr;
    std::vector<ZNWord*> m_sortedWords;
    ZNWord* m_selectedWord = nullptr;
    QString m_selectedWordUUID;
    int m_selectedWordIndex = 0;
    int m_wordSelectionStatus = 0;
    bool m_firstWordSelected = false;
    bool m_lastEndSelected = false;
    double m_currentTime = 0;
    double m_nextRedrawCurrentTime = 0;
    std::size_t m_nextHighlightWordIndex = 0;
    Qt::CursorShape m_cursor = Qt::ArrowCursor;
    // The edge the last press took hold of, with the limits of its drag.
    ZNSpokenLineDetectionEditingStatus m_drag;
};

// The waveform of the media in use, over the item's whole span; red when its media is missing.
class ZNTimelineItemViewForWaveform : public NNDefaultTimelineItemView {
public:
    ZNWaveFormData* waveform() const;
    // Stored or streamed.
    ZNWaveForm* drawnWaveform() const;
    const QColor& waveformColour() const { return m_colour; }
    void setWaveformColour(const QColor& colour);
    double waveformScale() const { return m_scale; }
    // Re-read from the user defaults; redraws only on a change.
    void syncWaveformScale(double scale);

protected:
    void paint(QPainter& painter, const QRectF& dirty) override;

private:
    QColor m_colour;
    double m_scale = 1.0;
};

// The speech blocks of a waveform as translucent green bands behind the tracks.
class ZNWaveFormAudioBlockBackgroundView : public NNDefaultTimelineBackgroundView {
public:
    ZNWaveFormData* waveFormData() const { return m_waveform; }
    void setWaveFormData(ZNWaveFormData* waveform);
    void setOneSecondInPoints(double points) override;
    void setTimelineView(NNTimelineView* view) override { m_view = view; }
    // A block's band in content coordinates: blocks count from the waveform's own start.
    QRectF bandForBlock(double start, double duration, double top, double height) const;

protected:
    void paint(QPainter& painter, const QRectF& dirty) override;

private:
    ZNWaveFormData* m_waveform = nullptr;
    NNTimelineView* m_view = nullptr;
};

// The row of a character's lines; shows the shift-after-time gesture's tint and markers.
class ZNTimelineTrackViewForScriptLineTrack : public NNDefaultTimelineTrackView {
public:
    ZNCharacter* character() const { return m_character; }
    void setCharacter(ZNCharacter* character) { m_character = character; }
    bool isShifting() const { return m_shifting; }
    void resetTimelineTrackView(NNTimelineView& view) override;
    void startShiftItemsSessionAfterTimeAtPoint(QPointF point) override;
    void shiftingItemsToTimeAtPoint(QPointF point) override;
    void endShiftItemsSessionAtTimeAtPoint(QPointF point) override;

protected:
    void paint(QPainter& painter, const QRectF& dirty) override;

private:
    ZNCharacter* m_character = nullptr;
    bool m_shifting = false;
    QColor m_shiftHighlight;
    QColor m_indicator;
    QPointF m_startPoint;
    QPointF m_currentPoint;
};

// The thin line between two characters' rows.
class ZNTimelineTrackViewForDragSeparatorTrack : public NNDefaultTimelineTrackView {
public:
    const QColor& colour() const { return m_colour; }
    void setColour(const QColor& colour);
    void resetTimelineTrackView(NNTimelineView&) override { }

protected:
    void paint(QPainter& painter, const QRectF& dirty) override;

private:
    QColor m_colour;
};

class ZNTimelineTrackViewForAudioTrack : public NNDefaultTimelineTrackView { };

// A dashed line at the edited time of a word with its timecode, or the line's duration while
// its end is edited. Clicks pass through.
class ZNTimelineItemForScriptLineTimeIndicatorView : public TimelineNode {
public:
    int tag() const override { return 2; }
    TimelineNode* hitTest(const QPointF&) override { return nullptr; }
    std::shared_ptr<ZNTimeCodeOption> timeCodeOption;
    double currentTime = 0;
    QString durationTimeCode;
    double timeCodeTextY = 0;
    double endTimeTextY = 0;
    double rightMargin = 128;
    bool showTimeCode = true;
    bool showDuration = false;
    // The label's left edge in duration mode.
    double durationLabelX(double textWidth) const;

protected:
    void paint(QPainter& painter, const QRectF& dirty) override;
};

// The dashed mark at the start (green) or end (yellow) of the shown scene; it follows the
// scene's times by itself. Clicks pass through.
class ZNSceneTimeRangeIndicatorView : public TimelineNode {
public:
    explicit ZNSceneTimeRangeIndicatorView(bool forStartTime) : m_forStartTime(forStartTime) { }
    ~ZNSceneTimeRangeIndicatorView() override;
    int tag() const override { return 8; }
    TimelineNode* hitTest(const QPointF&) override { return nullptr; }
    bool forStartTime() const { return m_forStartTime; }
    ZNScene* scene() const { return m_scene; }
    void setScene(ZNScene* scene);
    void setTimelineView(NNTimelineView* view) { m_view = view; }
    void adjustFrame();
    int observationCount() const { return m_observation ? 1 : 0; }

protected:
    void paint(QPainter& painter, const QRectF& dirty) override;

private:
    void stopObserving();
    bool m_forStartTime;
    ZNScene* m_scene = nullptr;
    NNTimelineView* m_view = nullptr;
    quint64 m_observation = 0;
    ObjectContext* m_context = nullptr;
    std::weak_ptr<void> m_contextLife;
};

// The time under the pointer as the project's timecode.
class ZNCurrentTimeDisplayView : public NNDefaultTimelineCurrentTimeDisplayView {
public:
    void setTimeCodeOption(std::shared_ptr<ZNTimeCodeOption> option) { m_option = std::move(option); }
    QString formatStringOfCurrentTime(double seconds) const override;

private:
    std::shared_ptr<ZNTimeCodeOption> m_option;
};

} // namespace zn
