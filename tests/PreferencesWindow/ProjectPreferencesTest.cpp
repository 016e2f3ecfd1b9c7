/*
 * Drives the project preference pane through its real child widgets, found by object name, and
 * checks what arrives in the project setting or in the application defaults. The fixture wires one
 * pane to an in-memory project setting, a defaults file under a scoped home, a scripted alert
 * service and a font chooser with a preset answer. Tests queue the answers to dialogs first, then
 * click, then drain events, and only then look at the result. Several tests also go the other way,
 * changing the stored value and expecting the widget to follow.
 */
#include "Common/Utilities/ColorText.h"
#include "Common/ViewUtilities/ZNAlphaColorWell.h"
#include "Models/ZNCharacter.h"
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

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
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
        // The locator reads the member each time it is called, so the pane works on whatever
        // setting the fixture holds at that moment.
        pane.setSettingLocator([this] { return setting; });
        pane.setFontChooser([this](const QFont& initial, QWidget*) -> std::optional<QFont> {
            offered.push_back(initial.family());
            // An empty name stands for a cancelled chooser, which the pane sees as nullopt.
            if (chosen.isEmpty())
                return std::nullopt;
            return QFont(chosen);
        });
        // The pane was constructed before the setting existed, so it has to be reloaded to show
        // the values set above.
        pane.reloadFromSetting();
    }

    // Declaration order matters from here on: the defaults path is built from home, and the pane
    // is built from the defaults. Destruction runs in reverse, so the pane goes before the context
    // and the defaults.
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
    // Declared after the counter its callback captures by reference, so it is destroyed first.
    ScopedObserver notices(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("rb_font_changed"), nullptr, [&](const Notification&) { ++fontNotices; }));

    pane.changeFont(ZNProjectSettingPreferenceViewController::TimeCode);
    EXPECT_EQ(setting->videoTimeCodeFont(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(setting->videoScrollTextFontName(), QStringLiteral("Scroll Font"));
    EXPECT_FALSE(setting->videoTelepromptFont().has_value());
    // A time code font change must stay silent; the notice belongs to the scrolling text font,
    // whose change below raises the count from 0 to 1.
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
    // The teleprompt font was unset from the start, so a cancelled choice must leave it without a
    // value rather than store an empty name.
    EXPECT_FALSE(setting->videoTelepromptFont().has_value());

    // Resetting removes the stored name instead of writing a default one, and it counts as a font
    // change: one notice from the earlier choice plus one from here makes 2.
    pane.resetScrollingTextFont();
    EXPECT_FALSE(setting->videoScrollTextFontName().has_value());
    EXPECT_EQ(fontNotices, 2);
}

// The index of a choice is the number stored in the setting, so reordering the texts would change
// the meaning of saved projects.
TEST_F(ProjectPane, ModeSettingsAreChoicesInValueOrder)
{
    auto* corner = pane.findChild<QComboBox*>(QStringLiteral("videoTimeCodePosition"));
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->count(), 4);
    EXPECT_EQ(corner->itemText(2), QStringLiteral("Bottom right"));
    corner->setCurrentIndex(2);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test
    // emits it to play the user's part.
    emit corner->activated(2);
    EXPECT_EQ(setting->videoTimeCodePosition(), 2);
    EXPECT_EQ(ZNProjectSettingPreferenceViewController::choicesForSetting(QStringLiteral("videoProgressTriggerMode")),
              (QStringList{"When appear on screen", "When reach trigger bar"}));
}

TEST_F(ProjectPane, TheDefaultSettingsCommandsActOnlyOnYes)
{
    // The saved defaults are reached through static functions, not through the fixture's members,
    // so the test clears them itself to start from a known state.
    ZNProjectSetting::removeUserSettings();
    auto* save = pane.findChild<QPushButton*>(QStringLiteral("saveAsDefaultButton"));
    ASSERT_NE(save, nullptr);
    // Answers are queued by button index before the click that asks for them: 1 is No and 0 is
    // Yes.
    alerts->enqueue(1); // No
    save->click();
    // The outcome is read only after pending events have run.
    drainEvents();
    EXPECT_FALSE(ZNProjectSetting::userSettings().has_value());
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Save current project settings as default?"));
    EXPECT_EQ(alerts->requests()[0].message, QStringLiteral("This action cannot be undone."));

    // Three different speeds show where a value came from: 250 is saved as the default, 100 is set
    // afterwards, and the factory value is 200. Restoring the default must give 250, and restoring
    // the factory settings 200.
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

TEST_F(ProjectPane, TheLastSavedLabelSaysWhenOrNever)
{
    ZNProjectSetting::removeUserSettings();
    pane.syncLastSaveLabel();
    auto* label = pane.findChild<QLabel*>(QStringLiteral("lastSaveLabel"));
    EXPECT_EQ(label->text(), QStringLiteral("Last Default Saved At: Never"));
    // Called directly instead of through the button, so no confirmation has to be answered.
    pane.storeUserDefaults();
    pane.syncLastSaveLabel();
    // The time itself varies, so only the fixed prefix and the absence of "Never" are checked.
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("Last Default Saved At: ")));
    EXPECT_FALSE(label->text().endsWith(QStringLiteral("Never")));
    ZNProjectSetting::removeUserSettings();
}

// Every setting shown has a readable title and a control of its own; what the user enters
// reaches the setting in the setting's own type and range.
TEST_F(ProjectPane, SettingsAreTitledControlsOverTheirOwnRanges)
{
    for (const QString& key : ZNProjectSettingPreferenceViewController::settingKeys()) {
        SCOPED_TRACE(key.toStdString());
        // A title that contains its own key, such as "videoShowRuler", would mean that the raw key
        // is shown to the user.
        EXPECT_FALSE(ZNProjectSettingPreferenceViewController::settingTitle(key).contains(key));
        // The object name of each control is the setting key itself, which the other tests rely on
        // to find it.
        EXPECT_NE(pane.findChild<QWidget*>(key), nullptr);
    }
    EXPECT_TRUE(pane.findChild<QTabWidget*>(QStringLiteral("tabView"))->isEnabled());
    for (const char* tab : {"textTabView", "cueTabView", "progressTabView", "telepromptTabView", "maskTabView",
                            "informationTabView", "editorTabView"})
        EXPECT_NE(pane.findChild<QWidget*>(QLatin1String(tab)), nullptr) << tab;

    // One number typed into a spin box and the number expected in the setting afterwards.
    struct Row {
        const char* key;
        double entered;
        double stored;
    };
    // Three rows go past the upper end and are stored as that end: 7 becomes 1, 1e6 becomes 200
    // and 7000 becomes 4000. The speed of 250 lies inside its range and passes unchanged.
    for (const Row& row :
         {Row{"videoScrollTextBarTransparency", 7.0, 1.0}, Row{"videoScrollTextSpeed", 250.0, 250.0},
          Row{"videoTelepromptFontSize", 1e6, 200.0}, Row{"videoCountdownFrequency", 7000.0, 4000.0}}) {
        SCOPED_TRACE(row.key);
        auto* box = pane.findChild<QDoubleSpinBox*>(QLatin1String(row.key));
        ASSERT_NE(box, nullptr);
        // QDoubleSpinBox bounds the number to its range and emits valueChanged itself, so no
        // signal has to be emitted by hand here.
        box->setValue(row.entered);
        EXPECT_DOUBLE_EQ(setting->value(QLatin1String(row.key)).toDouble(), row.stored);
    }
    // A mode is stored as an integer, a flag as a flag.
    auto* direction = pane.findChild<QComboBox*>(QStringLiteral("videoScrollTextDirection"));
    ASSERT_EQ(direction->count(), 3);
    emit direction->activated(2);
    // The signal carries an int, but the setting must hold a 64-bit integer, so the type is
    // checked as well as the number.
    EXPECT_EQ(setting->value(QStringLiteral("videoScrollTextDirection")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(setting->value(QStringLiteral("videoScrollTextDirection")).toLongLong(), 2);
    pane.findChild<QCheckBox*>(QStringLiteral("videoShowRuler"))->setChecked(true);
    EXPECT_EQ(setting->value(QStringLiteral("videoShowRuler")), QVariant(true));

    // A damaged stored value shows the nearest end and is not written back.
    setting->setValue(QStringLiteral("videoTriggerWidth"), 1e9);
    // Setting the box to 50 during a reload must not count as user input, or the stored 1e9 would
    // be overwritten just by opening the pane.
    pane.reloadFromSetting();
    EXPECT_EQ(pane.findChild<QDoubleSpinBox*>(QStringLiteral("videoTriggerWidth"))->value(), 50.0);
    EXPECT_EQ(setting->value(QStringLiteral("videoTriggerWidth")).toDouble(), 1e9);
}

TEST_F(ProjectPane, ColouredTextRetitlesTheScrollingTextColour)
{
    auto* label = pane.findChild<QLabel*>(QStringLiteral("videoScrollTextColorLabel"));
    ASSERT_NE(label, nullptr);
    // No reload follows the change: the label has to react to the default itself, in both
    // directions.
    defaults.setBool(QStringLiteral("use_coloured_text"), true);
    EXPECT_EQ(pane.scrollingTextColourLabelTitle(), QStringLiteral("Background color"));
    EXPECT_EQ(label->text(), QStringLiteral("Background color:"));
    defaults.setBool(QStringLiteral("use_coloured_text"), false);
    EXPECT_EQ(label->text(), QStringLiteral("Font color:"));
}

TEST_F(ProjectPane, ApplicationColoursAreKeptInTheDefaults)
{
    auto* symbol = pane.findChild<ZNAlphaColorWell*>(QStringLiteral("zn_detection_symbol_background_color"));
    ASSERT_NE(symbol, nullptr);
    for (const char* key : {"zn_playback_progress_color", "zn_wm_color", "zn_detection_symbol_color"})
        EXPECT_NE(pane.findChild<ZNAlphaColorWell*>(QLatin1String(key)), nullptr) << key;
    symbol->setColor(QColor(10, 20, 30));
    // Emitted by hand to stand for the user's choice, which is what must reach the defaults.
    emit symbol->colorChanged(QColor(10, 20, 30));
    EXPECT_EQ(colorFromHexadecimalValue(defaults.stringForKey(QStringLiteral("zn_detection_symbol_background_color"))),
              QColor(10, 20, 30));
    // The reverse path: a colour written to the defaults as hexadecimal text must show up in the
    // well without a reload.
    defaults.setString(QStringLiteral("zn_detection_symbol_background_color"), hexadecimalValueOfAnNSColor(Qt::green));
    EXPECT_EQ(symbol->color(), QColor(Qt::green));
}

// The watermark keys were read by the overlays but written by nothing: each has its control.
TEST_F(ProjectPane, TheWatermarkCanBeTurnedOnAndPlaced)
{
    auto* show = pane.findChild<QCheckBox*>(QStringLiteral("zn_wtmk_show"));
    auto* text = pane.findChild<QLineEdit*>(QStringLiteral("zn_wm_lasttext"));
    // Both pointers are used below, so the test stops here if either control is missing.
    ASSERT_TRUE(show && text);
    show->setChecked(true);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("zn_wtmk_show")));
    text->setText(QStringLiteral("PREVIEW COPY"));
    // setText does not emit editingFinished, so the end of the edit is signalled explicitly.
    emit text->editingFinished();
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("zn_wm_lasttext")), QStringLiteral("PREVIEW COPY"));
    for (const char* key : {"zn_wm_size", "zn_wm_trans", "zn_wm_lati", "zn_wm_alt"}) {
        SCOPED_TRACE(key);
        auto* number = pane.findChild<QDoubleSpinBox*>(QLatin1String(key));
        ASSERT_NE(number, nullptr);
        // 0.3 travels from the control to the defaults and 0.7 from the defaults back to the
        // control. With different numbers, neither check can pass on a value left by the other.
        number->setValue(0.3);
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(QLatin1String(key)), 0.3);
        defaults.setDouble(QLatin1String(key), 0.7);
        EXPECT_DOUBLE_EQ(number->value(), 0.7);
    }
}

TEST_F(ProjectPane, AColourTableIsUsedOnlyWhenItCouldBeWrittenOrRead)
{
    auto* dialogs = installScriptedDialogs();
    auto* character = context.insert<ZNCharacter>();
    character->setName(QStringLiteral("ANNA"));
    const QString table = home.path() + QStringLiteral("/CharacterColourTable.txt");

    dialogs->enqueueSave(QString()); // cancelled
    pane.findChild<QPushButton*>(QStringLiteral("newColorTableButton"))->click();
    drainEvents();
    // The flag is optional; unset and false both count as not using a table.
    EXPECT_FALSE(setting->useExternalCharacterColorTable().value_or(false));

    dialogs->enqueueSave(table);
    pane.findChild<QPushButton*>(QStringLiteral("newColorTableButton"))->click();
    drainEvents();
    EXPECT_TRUE(QFile::exists(table));
    EXPECT_EQ(setting->externalCharacterColorTablePath(), table);
    EXPECT_TRUE(setting->useExternalCharacterColorTable().value_or(false));
    EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("colourTablePathLabel"))->text(), table);

    // A file the project cannot read changes nothing.
    setting->setUseExternalCharacterColorTable(false);
    dialogs->enqueueOpen({home.path() + QStringLiteral("/missing.txt")});
    pane.findChild<QPushButton*>(QStringLiteral("openColorTableButton"))->click();
    drainEvents();
    EXPECT_FALSE(setting->useExternalCharacterColorTable().value_or(false));
    // The path still names the table saved earlier, not the missing file.
    EXPECT_EQ(setting->externalCharacterColorTablePath(), table);
}

} // namespace
} // namespace zn::test
