#include "CloudService/Windows/ZNCloudLoginWindowController.h"
#include "CloudService/Windows/ZNCloudServiceShell.h"

#include "CloudService/Client/ZNCloudClient.h"
#include "Platform/Secrets/SecretStore.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>

// The same cases offscreen and on an X server, under names of their own.
#ifdef ZN_ON_X_DISPLAY
#define ZN_PLACEMENT_SUITE CloudLogInPlacementOnX
#else
#define ZN_PLACEMENT_SUITE CloudLogInPlacement
#endif

namespace zn::test {
namespace {

std::string describe(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()).toStdString();
}

// The log-in window as the Cloud menu opens it: over the window the user works in, else in the
// middle of the screen, and never with a part off the screen.
TEST(ZN_PLACEMENT_SUITE, OpensWholeOnTheScreenOverTheActiveWindow)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect area = screen->availableGeometry();
    struct Case {
        const char* name;
        std::optional<QRect> activeWindow; // none: no window of the application is active
        bool centredOver; // across and down; else across only
    };
    const Case cases[] = {
        {"no active window", std::nullopt, true},
        {"away from the middle", QRect(area.topLeft() + QPoint(area.width() / 10, area.height() / 10), QSize(640, 480)),
         true},
        {"at the bottom left corner", QRect(area.left(), area.bottom() - 200, 700, 400), false},
    };

    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.ini")));
    // Nothing is sent: opening the window makes no request.
    defaults.setString(QString::fromLatin1(kZNCloudDevApiRootKey), QStringLiteral("https://127.0.0.1:9"));
    std::optional<ZNCloudServiceShell> shell;
    shell.emplace(defaults, std::make_unique<MemorySecretStore>(), [](const QString&) {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QWidget> document;
        if (c.activeWindow) {
            document.emplace();
            document->setWindowTitle(QStringLiteral("Spot 12"));
            document->setGeometry(*c.activeWindow);
            document->show();
            document->activateWindow();
            ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == &*document; }, 60000));
        }
        shell->showLogInWindow();
        ZNCloudLoginWindowController* window = shell->logInWindow();
        ASSERT_TRUE(window);
        ASSERT_TRUE(runUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 60000));

        const QPoint over = c.activeWindow ? document->frameGeometry().center() : area.center();
        const auto across = [&] { return std::abs(window->frameGeometry().center().x() - over.x()); };
        const auto down = [&] { return c.centredOver ? std::abs(window->frameGeometry().center().y() - over.y()) : 0; };
        // A window manager frames the window a while after it is shown.
        runUntil([&] { return area.contains(window->frameGeometry()) && across() <= 1 && down() <= 1; }, 20000);
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(area.contains(frame)) << describe(frame) << " outside " << describe(area);
        EXPECT_LE(across(), 1) << describe(frame);
        EXPECT_LE(down(), 1) << describe(frame);
        window->close();
    }
    shell.reset();
}

} // namespace
} // namespace zn::test
