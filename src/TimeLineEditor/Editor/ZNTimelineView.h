#pragma once

#include "TimeLineEditor/NNTimelineView.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace zn {

class UserDefaults;
class ZNScriptEditController;

// The names of the characters beside their rows, at the left and right edges of the visible
// content; they follow the rows vertically only. A badge near the pointer fades. Transparent for
// the mouse.
class ZNFloatingTimelineCharacterNameView : public QWidget {
    Q_OBJECT
public:
    explicit ZNFloatingTimelineCharacterNameView(QWidget* parent = nullptr);

    struct Row {
        QString name;
        QColor colour;
        QRectF frame; // in the content's document coordinates
        friend bool operator==(const Row&, const Row&) = default;
    };
    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return m_rows; }
    double yOffset() const { return m_yOffset; }
    void setYOffset(double offset);
    void setShowLeft(bool show);
    void setShowRight(bool show);
    // In this view's coordinates.
    void setCursorPosition(const QPointF& point);
    bool dimmedExists() const { return m_dimmedExists; }
    int repaintRequests() const { return m_repaints; }

    // A row's badge (the text grown by 4 left and right, 2 above and below) and hover area (the
    // badge grown by 8), left or right, in this view's coordinates.
    struct Badge {
        QRectF text;
        QRectF badge;
        QRectF hover;
    };
    Badge badgeFor(const Row& row, bool left) const;
    static QFont nameFont();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Room around a name for its outline (a 4-point pen, centred on the glyphs' edges).
    static constexpr double kNameOutline = 3;
    const QImage& nameImage(const QString& name, const QFont& font);
    // The name's width in nameFont(): measured once per name, not at every paint of every badge.
    double nameWidth(const QString& name) const;
    void requestRepaint();
    mutable QHash<QString, double> m_nameWidths;
    mutable double m_nameHeight = -1;
    QHash<QString, QImage> m_nameImages;
    QFont m_nameImageFont;
    qreal m_nameImageRatio = 0;
    std::vector<Row> m_rows;
    double m_yOffset = 0;
    bool m_offsetSet = false;
    bool m_showLeft = true;
    bool m_showRight = true;
    QPointF m_cursor{-1e9, -1e9};
    std::vector<QRectF> m_hoverRects;
    bool m_dimmedExists = false;
    QRectF m_lastDimmed;
    int m_repaints = 0;
};

// The waveform of the visible time range, translucent over the top of the tracks, while the
// waveform row is scrolled mostly out of sight. Transparent for the mouse.
class ZNTimelineFloatingWaveformView : public QWidget {
    Q_OBJECT
public:
    explicit ZNTimelineFloatingWaveformView(QWidget* parent = nullptr);
    QByteArray waveformData; // shared with the model, never copied
    double waveformDuration = 0;
    double startOffset = 0; // the timeline time at which the data begin
    double startTime = 0;
    double endTime = 0;
    double overallAlpha = 1;
    double waveformScale = 1;
    QColor waveformColour = Qt::white;
    QColor backgroundColour = Qt::black;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The document window's timeline: the general view with the characters' names over it, paste
// and single media-file drops going to the script edit controller, and no shifting of the
// selection by Alt alone.
class ZNTimelineView : public NNTimelineView {
    Q_OBJECT
public:
    explicit ZNTimelineView(QWidget* parent = nullptr);
    ~ZNTimelineView() override;

    ZNScriptEditController* scriptEditController() const { return m_scriptEditController; }
    void setScriptEditController(ZNScriptEditController* controller) { m_scriptEditController = controller; }
    bool isScrolling() const { return m_scrolling; }
    ZNFloatingTimelineCharacterNameView* characterNameView() const { return m_names; }
    ZNTimelineFloatingWaveformView* floatingWaveformView() const { return m_floating; }
    // Where the floating strip and the names read their settings; the standard defaults when none.
    void setDefaults(UserDefaults* defaults) { m_defaults = defaults; }
    // Shows the strip while the waveform row (the first track) is scrolled at least the
    // threshold's share of its height out of sight.
    void syncFloatingWaveformView();

    bool shouldStartImmediatedShiftSelectedItemsSession(const NNTimelineMouseEvent&) override { return false; }
    void performReloadTimelines() override;
    void trackViewStructureDidChange() override;
    void timelineViewDidScroll() override;
    void syncCharacterNameView();
    void syncCharacterNameViewOffset();
    // A point of the content's document coordinates, as the pointer moves.
    void updateCursorPosition(const QPointF& documentPoint);

    // Keys for what the editor focused inside the view (a phonic marker) before the view's own:
    // the hook answers whether it took the key; wants tells whether a key with modifiers is for
    // it rather than for a menu shortcut; modifiers is told of Alt going down or up.
    struct KeyHooks {
        std::function<bool(QKeyEvent&)> keyDown;
        std::function<bool(const QKeyEvent&)> wants;
        std::function<void()> modifiersChanged;
    };
    void setKeyHooks(KeyHooks hooks) { m_keyHooks = std::move(hooks); }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ZNScriptEditController* m_scriptEditController = nullptr;
    ZNFloatingTimelineCharacterNameView* m_names = nullptr;
    ZNTimelineFloatingWaveformView* m_floating = nullptr;
    UserDefaults* m_defaults = nullptr;
    ScopedObserver m_zoomObserver;
    bool m_scrolling = false;
    KeyHooks m_keyHooks;
};

} // namespace zn
