#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWindow>

#include <functional>

namespace zn {

// Hands the window manager's close request (the title bar's ×) for one top-level window to a
// handler while that window is up. Qt drops such a request when a modal window blocks its
// window, so a window under a sheet could otherwise not be closed at all. X11 only; elsewhere
// the handler is never called. The handler may destroy this object.
class BlockedWindowClose : public QAbstractNativeEventFilter {
public:
    BlockedWindowClose(QWindow* window, std::function<void()> onClose);
    ~BlockedWindowClose() override;
    BlockedWindowClose(const BlockedWindowClose&) = delete;
    BlockedWindowClose& operator=(const BlockedWindowClose&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QPointer<QWindow> m_window;
    std::function<void()> m_onClose;
    unsigned m_protocols = 0;
    unsigned m_deleteWindow = 0;
};

} // namespace zn
