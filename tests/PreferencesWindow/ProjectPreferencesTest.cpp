#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNUndoManager.h"
#include "Platform/AlertService.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "PreferencesWindow/ZNProjectSettingPreferenceViewController.h"
#include "Support/TestUtil.h"

#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// The project pane over a project's settings, with a font chooser that answers a fixed font.
class ProjectPane : public ::testing::Test {
protected:
    void SetUp() override
    {
        alerts = installScriptedAlerts();
        context.setUndoManager(std::make_shared<ZNUndoManager>());
        auto* project = context.insert<ZNProject>();
        setting = context.insert<ZNProjectSetting>();
        setting->setProject(project);
        setting->setVideoScrollTextFontName(QStringLiteral("Scroll Font"));
        setting->setVideoTimeCodeFont(QStringLiteral("Old Timecode Font"));
        pane.setSettingLocator([this] { return setting; });
        pane.setFontChooser([this](const QFont& initial, QWidget*) -> std::optional<QFont> {
            offered.push_back(initial.family());
            if (chosen.isEmpty())
                return std::nullopt;
            return QFont(chosen);
        });
        pane.reloadFromSetting();
    }

    ScopedHome home;
    UserDefaults defaults{home.path() + QStringLiteral("/defaults.ini")};
    ScriptedAlertService* alerts = nullptr;
    ObjectContext context{ZNProjectModel::sharedModel()};
    ZNProjectSetting* setting = nullptr;
    ZNProjectSettingPreferenceViewController pane{defaults, [] { return nullptr; }};
    QStringList offered;
    QString chosen = QStringLiteral("DejaVu Serif");
};

TEST_F(ProjectPane, EachFontButtonSetsOnlyItsOwnFont)
{
    int fontNotices = 0;
    ScopedObserver notices(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("rb_font_changed"), nullptr, [&](const Notification&) { ++fontNotices; }));

    pane.changeFont(ZNProjectSettingPreferenceViewController::TimeCode);
    EXPECT_EQ(setting->videoTimeCodeFont(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(setting->videoScrollTextFontName(), QStringLiteral("Scroll Font"));
    EXPECT_FALSE(setting->videoTelepromptFont().has_value());
    EXPECT_EQ(fontNotices, 0);

    pane.changeFont(ZNProjectSettingPreferenceViewController::ScrollingText);
    EXPECT_EQ(setting->videoScrollTextFontName(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(fontNotices, 1);

    // The watermark's font is the application's, by family name.
    pane.changeFont(ZNProjectSettingPreferenceViewController::Watermark);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("zn_wtmk_font")), QStringLiteral("DejaVu Serif"));

    // Cancelling the chooser changes nothing.
    chosen.clear();
    pane.changeFont(ZNProjectSettingPreferenceViewController::Teleprompt);
    EXPECT_FALSE(setting->videoTelepromptFont().has_value());

    pane.resetScrollingTextFont();
    EXPECT_FALSE(setting->videoScrollTextFontName().has_value());
    EXPECT_EQ(fontNotices, 2);
}

TEST_F(ProjectPane, ModeSettingsAreChoicesInValueOrder)
{
    auto* corner = pane.findChild<QComboBox*>(QStringLiteral("videoTimeCodePosition"));
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->count(), 4);
    EXPECT_EQ(corner->itemText(2), QStringLiteral("Bottom right"));
    corner->setCurrentIndex(2);
    emit corner->activated(2);
    EXPECT_EQ(setting->videoTimeCodePosition(), 2);
    EXPECT_EQ(ZNProjectSettingPreferenceViewController::choicesForSetting(QStringLiteral("videoProgressTriggerMode")),
              (QStringList{"When appear on screen", "When reach trigger bar"}));
}

TEST_F(ProjectPane, TheDefaultSettingsCommandsActOnlyOnYes)
{
    ZNProjectSetting::removeUserSettings();
    auto* save = pane.findChild<QPushButton*>(QStringLiteral("saveAsDefaultButton"));
    ASSERT_NE(save, nullptr);
    alerts->enqueue(1); // No
    save->click();
    drainEvents();
    EXPECT_FALSE(ZNProjectSetting::userSettings().has_value());
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Save current project settings as default?"));
    EXPECT_EQ(alerts->requests()[0].message, QStringLiteral("This action cannot be undone."));

    setting->setVideoScrollTextSpeed(250.0f);
    alerts->enqueue(0); // Yes
    save->click();
    drainEvents();
    ASSERT_TRUE(ZNProjectSetting::userSettings().has_value());

    // Restoring the default brings the saved value back; restoring the factory's forgets it.
    setting->setVideoScrollTextSpeed(100.0f);
    alerts->enqueue(0);
    pane.findChild<QPushButton*>(QStringLiteral("restoreDefaultButton"))->click();
    drainEvents();
    EXPECT_EQ(setting->videoScrollTextSpeed(), 250.0f);
    alerts->enqueue(0);
    pane.findChild<QPushButton*>(QStringLiteral("restoreFactoryButton"))->click();
    drainEvents();
    EXPECT_FALSE(ZNProjectSetting::userSettings().has_value());
    EXPECT_EQ(setting->videoScrollTextSpeed(), 200.0f);
}

} // namespace
} // namespace zn::test
