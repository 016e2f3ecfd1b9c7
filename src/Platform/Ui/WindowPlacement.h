#pragma once

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>

class QWidget;

namespace zn {

// Where a top-level window opens: centred over another window or in the middle of the screen,
// its frame whole inside the screen's available area (a window too large for it is made smaller).
// The window manager frames the window a while after it is shown, so the frame is placed again
// once it is known. Owned by the window it places.
class WindowPlacement : public QObject {
public:
    explicit WindowPlacement(QWidget& window);

    // Over `over` on its screen; without one, on the screen under the pointer, else the primary.
    // Meant for the window's showEvent.
    void place(const QWidget* over);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void noteFrameMargins();
    void placeFrame();

    QWidget& m_window;
    // The window manager's frame as last seen; none before the window was first framed.
    QMargins m_frameMargins;
    QPoint m_centre;
    QRect m_area;
    bool m_placeWhenExposed = false;
};

} // namespace zn
