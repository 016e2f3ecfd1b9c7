#include "DialogueRecording/UI/ZNLocalRecordingModeWindowController.h"
#include "DialogueRecording/ZNLocalRecordingManager.h"

#include "FakeRecordingDocument.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProjectModel.h"
#include "Platform/AlertService.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "RecordingTestSupport.h"
#include "Support/FixtureProject.h"
#include "Support/TestUtil.h"
#include "Support/WindowPlacementCheck.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace zn::test {
namespace {

// The Record window as the Record command opens it: over the project's window, whole on the
// screen however low that window sits (or however small the screen), and where the user left it
// at the next opening.
TEST(ZN_DISPLAY_SUITE(RecordWindowPlacement), OpensWholeOnTheScreenOverTheProjectsWindow)
{
    const QRect area = primaryScreenArea();
    ASSERT_FALSE(area.isEmpty());
    struct Case {
        const char* name;
        std::optional<QRect> documentWindow; // none: the project has no window
    };
    const Case cases[] = {
        {"no project window", std::nullopt},
        {"away from the middle",
         QRect(area.topLeft() + QPoint(area.width() / 10, area.height() / 10), QSize(900, 700))},
        {"at the bottom left corner", QRect(area.left(), area.bottom() - 200, 700, 400)},
    };
    installScriptedAlerts();
    ObjectContext context{ZNProjectModel::sharedModel()};
    buildFixtureProject(context);
    ZNFilmedLine* line = ZNFilmedLine::filmedLineWithUUID(QStringLiteral("F-1"), &context);
    ASSERT_TRUE(line);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMicrophoneEngine fake;
        std::optional<QWidget> window;
        if (c.documentWindow) {
            window.emplace();
            window->setWindowTitle(QStringLiteral("Spot 12"));
            window->setGeometry(*c.documentWindow);
            window->show();
            window->activateWindow();
            ASSERT_TRUE(runUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 60000));
        }
        auto owned = std::make_unique<FakeRecordingDocument>(line);
        owned->documentWindow = window ? &*window : nullptr;
        ZNLocalRecordingManager manager(std::move(owned), *fake.engine, fake.defaults);
        manager.showLocalRecordingControlPanel();
        ZNLocalRecordingModeWindowController* record = manager.windowManager();
        ASSERT_TRUE(record);
        expectFrameOver(*record, area, window ? window->frameGeometry().center() : area.center());

#ifndef ZN_ON_X_DISPLAY
        // Moved by the user, closed and opened again: it stays where it was put (a window
        // manager may have views of its own on that).
        const QPoint moved = record->pos() + QPoint(-20, -20);
        record->move(moved);
        record->close();
        manager.showLocalRecordingControlPanel();
        EXPECT_TRUE(runUntil([&] { return record->isVisible(); }));
        EXPECT_EQ(record->pos(), moved);
#endif
        manager.close();
    }
}

} // namespace
} // namespace zn::test
