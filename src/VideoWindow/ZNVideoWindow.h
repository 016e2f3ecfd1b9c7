#pragma once

#include "MainWindow/ZNTransparentEnableWindow.h"

#include <functional>

namespace zn {

inline constexpr const char* kZNVideoWindowDidOpenNotification = "kZNVideoWindowDidOpenNotification";
inline constexpr const char* kZNVideoWindowDidCloseNotification = "kZNVideoWindowDidCloseNotification";
inline constexpr const char* ZNVideoWindowDidShownNotificationName = "ZNVideoWindowDidShownNotificationName";

// The window of the picture. It tells its controller of moves, resizes, state changes and
// closing; being shown posts ZNVideoWindowDidShownNotificationName with the window as sender.
class ZNVideoWindow : public ZNTransparentEnableWindow {
    Q_OBJECT
public:
    explicit ZNVideoWindow(QWidget* parent = nullptr);

    struct Delegate {
        std::function<void()> didMove;
        std::function<void()> didResize;
        std::function<void()> didChangeState;
        std::function<void()> willClose;
    };
    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Delegate m_delegate;
};

} // namespace zn
