#include "MainWindow/ZNMainWindow.h"
#include "MainWindow/ZNProgressSheet.h"
#include "Support/TestUtil.h"

#include <QDialog>
#include <QGuiApplication>
#include <QTimer>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// What the window manager sends when the title bar's × is clicked.
void clickCloseButton(QWidget& window)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11 && x11->connection()) << "runs on an X display";
    xcb_connection_t* connection = x11->connection();
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window.winId());
    event.type = atomNamed(connection, "WM_PROTOCOLS");
    event.data.data32[0] = atomNamed(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}

// The × of a window under a progress sheet stops the sheet's work and then closes the window
// the usual way (its close request asks about saving); work that cannot be stopped keeps it.
// Work that ends its sheet the moment it is stopped (a cancelled request) takes the sheet's
// handling of the × with it while that runs.
TEST(ProgressSheetCloseButton, StopsTheWorkAndClosesTheWindowWhenItCanBeStopped)
{
    struct Case {
        const char* name;
        bool cancellable;
        bool endsAtOnce;
    };
    const Case cases[] = {
        {"cancellable", true, false}, {"ending its sheet at once", true, true}, {"not cancellable", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZNMainWindow window;
        window.resize(600, 400);
        int closeRequests = 0;
        window.setCloseRequestHandler([&] { ++closeRequests; });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        ZNProgressSheet sheets;
        int cancels = 0;
        bool ended = false;
        if (c.cancellable)
            sheets.setCancelAction([&] {
                ++cancels;
                if (c.endsAtOnce) {
                    sheets.endProgressSheet(&window);
                    return;
                }
                // The work stops at its next check and ends its sheet.
                QTimer::singleShot(20, &window, [&] { sheets.endProgressSheet(&window); });
            });
        sheets.beginProgressSheet(&window, [&] { ended = true; });
        ASSERT_TRUE(runUntil([&] { return sheets.progressSheet()->isVisible(); }, 30000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheets.progressSheet()));

        clickCloseButton(window);
        if (c.cancellable) {
            EXPECT_TRUE(runUntil([&] { return closeRequests == 1 && ended; }, 30000));
            EXPECT_EQ(cancels, 1);
        } else {
            drainEvents(20);
            QTest::qWait(200);
            EXPECT_EQ(closeRequests, 0);
            EXPECT_TRUE(sheets.progressSheet()->isVisible()) << "the sheet stays with work it cannot stop";
            sheets.endProgressSheet(&window);
        }
        drainEvents(5);
    }
}

} // namespace
} // namespace zn::test
