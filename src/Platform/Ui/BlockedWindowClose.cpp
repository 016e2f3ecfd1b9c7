/*
 * Catches a window manager's close request for one window among the application's raw X11 events
 * and passes it to a handler. The constructor looks up the two atoms that mark such a request and
 * installs the filter only when it gets both. From then on nativeEventFilter compares client
 * messages with them, until the destructor takes the filter out.
 */
#include "Platform/Ui/BlockedWindowClose.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace zn {

namespace {

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
{
    // With 0 the server makes the atom if no client has named it yet, so only a failed request
    // ends in XCB_ATOM_NONE.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace

BlockedWindowClose::BlockedWindowClose(QWindow* window, std::function<void()> onClose)
    : m_window(window), m_onClose(std::move(onClose))
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!window || !x11 || !x11->connection())
        return;
    m_protocols = atomNamed(x11->connection(), "WM_PROTOCOLS");
    m_deleteWindow = atomNamed(x11->connection(), "WM_DELETE_WINDOW");
    if (m_protocols != XCB_ATOM_NONE && m_deleteWindow != XCB_ATOM_NONE)
        qApp->installNativeEventFilter(this);
}

BlockedWindowClose::~BlockedWindowClose()
{
    if (qApp)
        qApp->removeNativeEventFilter(this);
}

bool BlockedWindowClose::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !m_window || !m_onClose)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event another client sent: 161 & ~0x80 is 33, XCB_CLIENT_MESSAGE.
    if ((event->response_type & ~0x80) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->format != 32 || client->type != m_protocols || client->data.data32[0] != m_deleteWindow ||
        client->window != xcb_window_t(m_window->winId()))
        return false;
    // The handler may end this filter (stopping the work hides the sheet that owns it): it runs
    // from a copy, and nothing of the filter is touched after it.
    const std::function<void()> onClose = m_onClose;
    onClose();
    // True ends the event here, so Qt does not handle the request as well.
    return true;
}

} // namespace zn
