#pragma once

#include "VoiceRecognition/UI/ZNAutoDetectionReviewGeometry.h"
#include "VoiceRecognition/UI/ZNAutoDetectionReviewItems.h"

#include <QByteArray>
#include <QMenu>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <unordered_map>
#include <vector>

namespace zn {

class ZNTimeCodeOption;

class ZNAutoDetectionWaveFormPreviewViewDelegate {
public:
    virtual ~ZNAutoDetectionWaveFormPreviewViewDelegate() = default;
    virtual void autoDetectionWaveFormPreviewViewDidTapAudioBlock(const ZNAudioBlockRef& block) = 0;
    // Sent for every step of a grip drag.
    virtual void autoDetectionWaveFormPreviewViewDidAdjustAudioBlock(const ZNAudioBlockRef& block) = 0;
};

class ZNAutoDetectionWaveFormPreviewViewScaleHandler {
public:
    virtual ~ZNAutoDetectionWaveFormPreviewViewScaleHandler() = default;
    // Multiplies the scale by factor within the limits and hands it back through setOneSecondInPoints.
    virtual void changeOneSecondInPointsWithScale(double factor) = 0;
    virtual double minimumOneSecondInPoints() const = 0;
    virtual double maximumOneSecondInPoints() const = 0;
};

// One speech block over the waveform, coloured by its connection; grips at both edges. Its
// geometry is the block's place in the preview, which paints it.
class ZNAutoDetectionWaveFormItemView final {
public:
    explicit ZNAutoDetectionWaveFormItemView(ZNAudioBlockRef block) : m_audioBlock(std::move(block)) { }

    const ZNAudioBlockRef& audioBlock() const { return m_audioBlock; }
    bool highlight() const { return m_highlight; }
    void setHighlight(bool highlight);
    // The block's bounds when a drag began.
    double dragStart = 0;
    double dragEnd = 0;
    void mouseDragStart();
    QColor fillColor() const;
    // In the preview's coordinates; the preview draws its items itself (hundreds show at once at
    // fit scale, too many for widgets of their own).
    const QRect& geometry() const { return m_geometry; }
    void setGeometry(const QRect& frame) { m_geometry = frame; }
    void drawInRect(QPainter& painter, const QRectF& frame) const;

private:
    ZNAudioBlockRef m_audioBlock;
    bool m_highlight = false;
    QRect m_geometry;
};

// The playing position drawn on its own.
class ZNAutoDetectionWaveFormPreviewIndicatorView final : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    bool playing() const { return m_playing; }
    void setPlaying(bool playing);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_playing = false;
};

// The whole detection audio along a time axis with a timecode ruler and the speech blocks over
// it. It decides nothing: taps and grip drags go to its delegate, zoom gestures to its scale
// handler.
class ZNAutoDetectionWaveFormPreviewView final : public QWidget {
    Q_OBJECT
public:
    explicit ZNAutoDetectionWaveFormPreviewView(QWidget* parent = nullptr);
    ~ZNAutoDetectionWaveFormPreviewView() override;

    ZNAutoDetectionWaveFormPreviewViewDelegate* delegate = nullptr;
    ZNAutoDetectionWaveFormPreviewViewScaleHandler* scaleHandler = nullptr;
    // The project's timecode; none shows hours, minutes and seconds with milliseconds.
    std::shared_ptr<ZNTimeCodeOption> timeCodeOption;
    // The project time of the media's time 0: the times shown are project times.
    double mediaStartTime = 0.0;

    // Signed 16-bit little-endian mono samples at 16 kHz. A different buffer resets the scale
    // to 10 points per second.
    const QByteArray& waveformData() const { return m_waveformData; }
    void setWaveformData(const QByteArray& data);
    double audioDuration() const;
    const std::vector<ZNAudioBlockRef>& audioBlockDescriptions() const { return m_blocks; }
    void setAudioBlockDescriptions(std::vector<ZNAudioBlockRef> blocks);
    qint64 oneSecondInPoints() const { return m_oneSecondInPoints; }
    void setOneSecondInPoints(qint64 points);

    double timeInterval() const { return m_timeInterval; }
    void setTimeInterval(double time);
    bool playing() const { return m_playing; }
    void setPlaying(bool playing);
    double timecodeRulerHeight = 16;
    qint64 selectableAreaWidth = 6;
    const ZNAudioBlockRef& hintBlock() const { return m_hintBlock; }
    void setHintBlock(ZNAudioBlockRef block);

    bool canSplitTime() const { return m_shouldShowSelectedTime; }
    bool shouldShowSelectedTime() const { return m_shouldShowSelectedTime; }
    double selectedTime() const { return m_selectedTime; }
    ZNAudioBlockRef selectedBlock() const { return m_selectedBlock.lock(); }
    ZNAudioBlockRef audioBlockForContextMenu() const { return m_contextBlock.lock(); }
    bool shouldShowCursorTime() const { return m_shouldShowCursorTime; }
    QPointF lastPoint;
    QPointF lastClickedPoint;
    ZNAutoDetectionReviewGeometry::AdjustMode adjustMode() const { return m_adjustMode; }
    const std::vector<ZNAutoDetectionWaveFormItemView*>& audioItemViews() const { return m_itemViews; }
    // The assistant's split and delete commands, shown at a right click.
    void setContextMenu(QMenu* menu) { m_contextMenu = menu; }

    void clearSelection();
    double convertPointToTimeInterval(QPointF point) const;
    double unitIntervalForTimecodeRuler() const;
    // The ruler's ticks between two x positions: their media times and project-clock labels.
    std::vector<std::pair<double, QString>> rulerTicksIn(double fromX, double toX) const;
    void layoutAudioItemViews();
    void layoutAudioItemView(ZNAutoDetectionWaveFormItemView* item);
    ZNAutoDetectionWaveFormItemView* itemViewForAudioBlock(const ZNAudioBlockRef& block) const;
    ZNAutoDetectionWaveFormItemView* itemViewAtPointInContentView(QPointF point) const;
    ZNAutoDetectionReviewGeometry::AdjustMode adjustModeForPoint(QPointF point) const;
    QString timeText(double time) const;

    // Mouse steps in this view's coordinates, as its events and tests send them.
    void mouseDownAt(QPointF point);
    void mouseDraggedTo(QPointF point);
    void mouseUpAt(QPointF point);
    void contextMenuAt(QPointF point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    // What a tile shows: its blocks' places and colours.
    struct Tile {
        QPixmap pixmap;
        std::vector<std::pair<QRect, QRgb>> items;
    };
    const QPixmap& tile(qint64 index);
    void drawTileContent(QPainter& painter, const QRectF& rect);
    void drawItemsInRect(QPainter& painter, const QRectF& rect) const;
    std::vector<std::pair<QRect, QRgb>> itemsInRect(const QRectF& rect) const;
    void drawWaveform(QPainter& painter, const QRectF& dirty);
    void drawTimecodeRulerBarInRect(QPainter& painter, const QRectF& dirty);
    void drawTimecodeRulerLinesInRect(QPainter& painter, const QRectF& dirty);
    void drawSelectedTimeInRect(QPainter& painter, const QRectF& dirty);
    void rebuildPeakCache();
    ZNAudioBlockRef blockAtTime(double time) const;
    ZNAutoDetectionWaveFormItemView* itemAt(QPointF point) const;

    QByteArray m_waveformData;
    // Per 10 ms of audio, its highest and lowest sample: what a column wider than that draws.
    QByteArray m_peakCache;
    std::vector<ZNAudioBlockRef> m_blocks;
    std::vector<std::unique_ptr<ZNAutoDetectionWaveFormItemView>> m_items;
    std::vector<ZNAutoDetectionWaveFormItemView*> m_itemViews; // m_items in block order
    qint64 m_oneSecondInPoints = 10;
    double m_timeInterval = 0;
    bool m_playing = false;
    ZNAudioBlockRef m_hintBlock;
    bool m_shouldShowSelectedTime = false;
    double m_selectedTime = 0;
    std::weak_ptr<ZNWaveFormAudioBlockDescription> m_selectedBlock;
    std::weak_ptr<ZNWaveFormAudioBlockDescription> m_contextBlock;
    bool m_shouldShowCursorTime = false;
    ZNAutoDetectionWaveFormItemView* m_clickedItemView = nullptr; // one of m_items
    ZNAutoDetectionReviewGeometry::AdjustMode m_adjustMode = ZNAutoDetectionReviewGeometry::AdjustNone;
    QPointer<QMenu> m_contextMenu;
    // The waveform, grid, ruler bar and blocks in strips of the current scale, height and pixel
    // ratio: playback repaints every 33 ms, and the hover and play lines move over still tiles.
    std::unordered_map<qint64, Tile> m_tiles;
    qint64 m_tilesScale = 0;
    int m_tilesHeight = 0;
    double m_tilesPixelRatio = 0;
};

// One row of a list as the connection lines find it.
struct ZNAutoDetectionConnectionLine {
    int status = 0;
    QWidget* scriptRow = nullptr; // none: the line has no row
    QWidget* blockRow = nullptr;
    std::vector<QWidget*> mergedScriptRows; // other rows of a multi-row link
    std::vector<QWidget*> mergedBlockRows;
};

// Between the two lists: a line per connection from its script row (left) to its block row
// (right), with markers for rows scrolled out of sight and dashed branches to merged rows.
class ZNAutoDetectionConnectionStatusView final : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    const std::vector<ZNAutoDetectionConnectionLine>& connections() const { return m_connections; }
    void setConnections(std::vector<ZNAutoDetectionConnectionLine> connections);
    // The y of a row's middle as this view draws it: its place in its scroll view's viewport;
    // 0 without a row (drawn as scrolled out at the top).
    static double yForRow(const QWidget* row);
    static QRectF dotRectForPoint(QPointF point);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawConnection(QPainter& painter, const ZNAutoDetectionConnectionLine& connection);

    std::vector<ZNAutoDetectionConnectionLine> m_connections;
};

} // namespace zn
