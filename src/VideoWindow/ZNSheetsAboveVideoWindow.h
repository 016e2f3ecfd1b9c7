#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace zn {

// While the video window floats above ordinary windows, a sheet or alert shown on any window
// (anything modal) would open beneath it, partly hidden: such windows float too, so they come
// above it, and so do the windows marked to (setComesAboveVideoWindow). A sheet on the video
// window comes in front of it when shown, and goes when the window is hidden. Main thread.
class ZNSheetsAboveVideoWindow : public QObject {
public:
    // floating answers whether the video window floats above ordinary windows now.
    ZNSheetsAboveVideoWindow(QWidget* videoWindow, std::function<bool()> floating, QObject* parent = nullptr);
    ~ZNSheetsAboveVideoWindow() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closeSheets();

    QPointer<QWidget> m_videoWindow;
    std::function<bool()> m_floating;
};

} // namespace zn
