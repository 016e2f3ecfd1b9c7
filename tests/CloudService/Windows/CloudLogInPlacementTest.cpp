#include "CloudService/Windows/ZNCloudLoginWindowController.h"
#include "CloudService/Windows/ZNCloudServiceShell.h"

#include "CloudService/Client/ZNCloudClient.h"
#include "Platform/Secrets/SecretStore.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"
#include "Support/WindowPlacementCheck.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace zn::test {
namespace {

// The log-in window as the Cloud menu opens it: over the window the user works in, else in the
// middle of the screen, and never with a part off the screen.
TEST(ZN_DISPLAY_SUITE(CloudLogInPlacement), OpensWholeOnTheScreenOverTheActiveWindow)
{
    const QRect area = primaryScreenArea();
    ASSERT_FALSE(area.isEmpty());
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
        expectFrameInside(*window, area, c.activeWindow ? document->frameGeometry().center() : area.center(),
                          c.centredOver);
        window->close();
    }
    shell.reset();
}

} // namespace
} // namespace zn::test
