/*
 * Checks the settings of a project: the notifications each change posts, the factory and saved
 * values, and the speeds, colours and fonts derived from stored ones. A table of groups written
 * out in this test is the reference; every attribute in the code's own table is changed in turn
 * and its notifications are compared with that reference. Saved settings live in UserDefaults,
 * shared by the whole process, so the fixture removes them around each test. The later tests set a
 * few values, call one operation and look at what it replaces, keeps or refuses.
 */
#include "FakeProjectDocument.h"
#include "ModelTestSupport.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/UserDefaults.h"

#include <QFontDatabase>
#include <QTemporaryDir>

#include <cmath>
#include <map>

namespace zn::test {
namespace {

// Lets the table below be written with plain literals instead of one QStringLiteral per key.
QStringList list(std::initializer_list<const char*> names)
{
    QStringList out;
    for (const char* n : names)
        out << QString::fromLatin1(n);
    return out;
}

// The groups and their keys, written out from the settings' documentation (not from the code's
// table), in the order their notifications are posted.
const std::vector<std::pair<QString, QStringList>>& expectedGroups()
{
    // Built once, so the returned reference stays valid for the whole run. The order of the
    // entries is part of the expectation, because a key may stand in several groups:
    // videoCountdownMode is in the first group and in the countdown group, and its notifications
    // must arrive in that order. Names are compared letter for letter with those posted, so their
    // spelling must stay as it is.
    static const std::vector<std::pair<QString, QStringList>> groups{
        {"kZNProjectOSDSettingDidChangeNotification",
         list({"videoShowRuler", "videoShowTrigger", "videoShowScrollLines", "videoShowWaveForm", "videoShowTimeCode",
               "videoCountdownMode", "videoStreamerLineMode", "videoLinePreviewMode", "videoMaskLineMode",
               "videoMaskShowLowerPictureMask", "videoMaskShowUpperPictureMask", "videoProgressLineMode",
               "videoTelepromptLineMode", "videoRecordIndicatorShow"})},
        {"kZNProjectScrollingTextSettingDidChangeNotification",
         list({"videoScrollTextFontName", "videoScrollTextColor", "videoScrollTextHighlightColor",
               "videoScrollTextBarTransparency", "videoScrollTextBarSize", "videoScrollTextAltitudeMode"})},
        {"kZNProjectScrollingTriggerSettingDidChangeNotification", list({"videoTriggerColor", "videoTriggerWidth"})},
        {"kZNProjectScrollingTriggerPositionDidChangeNotification", list({"videoTriggerOffset"})},
        {"kZNProjectScrollingTextSpeedDidChangeNotification", list({"videoScrollTextSpeed"})},
        {"kZNProjectScrollingTextDirectionDidChangeNotification", list({"videoScrollTextDirection"})},
        {"kZNProjectLinePreviewSettingDidChangeNotification",
         list({"videoLinePreviewBackgroundColorMode", "videoLinePreviewMode", "videoLinePreviewAltitude",
               "videoLinePreviewHorizontal", "videoLinePreviewWidth", "videoLinePreviewTransparency",
               "videoLinePreviewSubtitleMode", "videoLinePreviewPreroll", "videoLinePreviewTextMaximumFontSize",
               "videoLinePreviewTextMinimumFontSize", "videoLinePreviewShowCharacterName",
               "videoLinePreviewBackgroundColor", "videoLinePreviewTextFontName", "videoLinePreviewContentMode"})},
        {"kZNProjectWaveFormSettingDidChangeNotification",
         list({"videoWaveFormColor", "videoWaveFormSize", "videoWaveFormAltitude", "videoWaveFormTransparency",
               "videoWaveFormBorderColor"})},
        {"kZNProjectTimeCodeSettingDidChangeNotification",
         list({"videoTimeCodeTransparency", "videoTimeCodePosition", "videoTimeCodeHorizontal", "videoTimeCodeAltitude",
               "videoTimeCodeColor", "videoTimeCodeBorderColor", "videoTimeCodeFont", "videoTimeCodeSize"})},
        {"kZNProjectCountdownSettingDidChangeNotification",
         list({"videoCountdownDuration", "videoCountdownOption", "videoCountdownMode", "videoCountdownTime",
               "videoCountdownVolume", "videoCountdownFrequency"})},
        {"kZNProjectTimelineFollowModeDidChangeNotification", list({"timelineHeadFollowMode"})},
        {"kZNProjectTimelineAudioBlockDisplayDidChangeNotification",
         list({"audioBlockShowOnTimeline", "audioBlockLayoutAssist"})},
        {"kZNProjectRulerSettingDidChangeNotification",
         list({"videoRulerTransparency", "videoRulerAltitude", "videoRulerSize"})},
        {"kZNProjectStreamerSettingDidChangeNotification",
         list({"videoStreamerLineMode", "videoStreamerAltitude", "videoStreamerWidth", "videoStreamerSize",
               "videoStreamerColorMode", "videoStreamerDuration", "videoStreamerColor"})},
        {"kZNProjectProgressSettingDidChangeNotification",
         list({"videoProgressPosition", "videoProgressColor", "videoProgressColorMode", "videoProgressDuration",
               "videoProgressLineMode", "videoProgressFontSize", "videoProgressWidth", "videoProgressBackgroundColor",
               "videoProgressTriggerMode", "videoProgressTransparency"})},
        {"kZNProjectTeleprompSettingtDidChangeNotification",
         list({"videoTelepromptLineMode", "videoTelepromptScrollSpeed", "videoTelepromptScrollMode",
               "videoTelepromptFont", "videoTelepromptFontSize", "videoTelepromptCustomTextColor",
               "videoTelepromptColorMode", "videoTelepromptBackgroundColor", "videoTelepromptTransparency",
               "videoTelepromptTriggerPosition"})},
        {"kZNProjectRecordIndicatorSettingtDidChangeNotification",
         list({"videoRecordIndicatorTransparency", "videoRecordIndicatorSize", "videoRecordIndicatorShow",
               "videoRecordIndicatorPosition", "videoRecordIndicatorColor", "videoRecordIndicatorBlinkRate",
               "videoRecordIndicatorBlinkAlpha"})},
        {"kZNProjectColorTableSettingDidChangeNotification",
         list({"useExternalCharacterColorTable", "externalCharacterColorTablePath"})},
        {"kZNProjectMaskSettingDidChangeNotification", {}}, // every key beginning with "videoMask"
        {"kZNProjectDoneLineSettingDidChangeNotification", list({"videoShowDoneLines"})},
        {"kZNProjectChaseExternalTimecodeDidChangeNotification", list({"chaseExternalTimeCode"})},
    };
    return groups;
}

// Walks the groups from top to bottom and collects each one the key belongs to. videoMaskLineMode,
// for example, is listed in the OSD group and also begins with "videoMask", so it gives the OSD
// name and then the mask name. A key in no group gives an empty list, meaning that its change must
// be silent.
QStringList expectedNotifications(const QString& key)
{
    QStringList out;
    for (const auto& [name, keys] : expectedGroups()) {
        // The mask group has no keys in the table, so it is recognised by its name and matched by
        // prefix.
        const bool mask = name == QStringLiteral("kZNProjectMaskSettingDidChangeNotification");
        if (keys.contains(key) || (mask && key.startsWith(QStringLiteral("videoMask"))))
            out << name;
    }
    return out;
}

// Gives a value of the attribute's kind that differs from the current one, so that setting it is a
// real change. An attribute without a value reads as false, 0 or empty text and so becomes true,
// 1, 1.5 or "x".
QVariant differentValue(const ZNProjectSettingAttributeInfo& info, const QVariant& current)
{
    switch (info.kind) {
    case ZNSettingKind::Flag:
        return !current.toBool();
    case ZNSettingKind::Integer:
        return current.toLongLong() + 1;
    case ZNSettingKind::Real:
    case ZNSettingKind::Number:
        return current.toDouble() + 1.5;
    case ZNSettingKind::Text:
        // Colours are kept as text too, but they get a well-formed colour, since adding a letter
        // to one would leave text that no longer reads as a colour.
        return QString::fromLatin1(info.name).endsWith(QStringLiteral("Color"))
                   ? QStringLiteral("#123456")
                   : current.toString() + QStringLiteral("x");
    }
    // Reached only if the kind is none of the cases above; a newly added kind needs its own case.
    return {};
}

// Gives each test a project with a document attached and a direct pointer to its setting. The
// members are built before the constructor body runs, so the project already exists when the body
// removes the saved settings.
class ProjectSettings : public ::testing::Test {
protected:
    ProjectSettings()
    {
        UserDefaults::standard().removeObject(QString::fromLatin1(kZNUserSettingsKey));
        // Some notifications are sent in the name of the document, so the project needs one before
        // any setting changes.
        f.project->setZnDocument(&document);
        setting = f.project->setting();
    }
    // Removing the saved settings afterwards keeps what one test stores from reaching the project
    // that the next test creates.
    ~ProjectSettings() override { UserDefaults::standard().removeObject(QString::fromLatin1(kZNUserSettingsKey)); }

    ProjectFixture f;
    FakeProjectDocument document;
    // Belongs to the project in f and is not deleted here.
    ZNProjectSetting* setting = nullptr;
    QTemporaryDir dir;
};

TEST_F(ProjectSettings, EveryAttributePostsItsGroupsInOrder)
{
    // With a table path set, both colour-table keys post their notification.
    setting->setPrimitiveValue(QStringLiteral("externalCharacterColorTablePath"),
                               dir.filePath(QStringLiteral("t.txt")));
    // The recorder listens for every group, not just the expected ones, so a notification posted
    // by mistake fails the comparison as well.
    QStringList allNames;
    for (const auto& [name, keys] : expectedGroups())
        allNames << name;
    int silent = 0;
    for (const ZNProjectSettingAttributeInfo& info : ZNProjectSetting::attributeTable()) {
        const QString key = QString::fromLatin1(info.name);
        SCOPED_TRACE(key.toStdString());
        // A new recorder for each key, so the names it holds come from this one change.
        NotificationRecorder recorder(allNames);
        // The change goes through the generic setter by name, which must know every key in the
        // table and post the same notifications whatever the kind of value.
        ASSERT_TRUE(setting->setValue(key, differentValue(info, setting->value(key))));
        EXPECT_EQ(recorder.names(), expectedNotifications(key));
        const bool toDocument =
            key.startsWith(QStringLiteral("audioBlock")) || key == QStringLiteral("chaseExternalTimeCode");
        for (const Notification& n : recorder.received) {
            // Observers can filter by sender, so the sender is part of the contract: the document
            // for the keys picked out above, the setting object for all others.
            EXPECT_EQ(n.sender, toDocument ? static_cast<const void*>(&document) : setting);
            EXPECT_TRUE(n.userInfo.isEmpty());
        }
        // Adds 1 for a key that posted nothing and 0 otherwise.
        silent += recorder.received.empty();
    }
    // Six attributes belong to no group. A new attribute without a notification changes this
    // number, which forces a decision about whether its silence is intended.
    EXPECT_EQ(silent, 6);
    // The group sizes the documentation gives.
    const std::map<QString, int> sizes{{"kZNProjectLinePreviewSettingDidChangeNotification", 14},
                                       {"kZNProjectTimeCodeSettingDidChangeNotification", 8},
                                       {"kZNProjectCountdownSettingDidChangeNotification", 6},
                                       {"kZNProjectStreamerSettingDidChangeNotification", 7},
                                       {"kZNProjectProgressSettingDidChangeNotification", 10},
                                       {"kZNProjectTeleprompSettingtDidChangeNotification", 10},
                                       {"kZNProjectRecordIndicatorSettingtDidChangeNotification", 7}};
    // This checks the test's own table rather than the code: a key dropped from a listed group is
    // noticed here. Groups without an entry in sizes are passed over.
    for (const auto& [name, keys] : expectedGroups())
        if (sizes.count(name)) {
            EXPECT_EQ(keys.size(), sizes.at(name)) << name.toStdString();
        }
}

TEST_F(ProjectSettings, ColourTableNotificationNeedsAPath)
{
    NotificationRecorder recorder({QStringLiteral("kZNProjectColorTableSettingDidChangeNotification")});
    setting->setUseExternalCharacterColorTable(true);
    // Switching the table on has nothing to announce while no path is set.
    EXPECT_TRUE(recorder.received.empty());
    setting->setExternalCharacterColorTablePath(dir.filePath(QStringLiteral("missing.txt"))); // unreadable: still posts
    // The recorder has been listening since before the flag was set, so a count of one covers both
    // changes together.
    EXPECT_EQ(recorder.received.size(), 1u);
}

TEST_F(ProjectSettings, DerivedPropertiesAreReannounced)
{
    QStringList announced;
    // An empty key observes all properties of the setting. Keeping only the Did phase gives one
    // entry for each announcement.
    const quint64 token =
        f.context->addObserver(setting, QString(), [&](ManagedObject&, const QString& key, ChangePhase p) {
            if (p == ChangePhase::Did)
                announced << key;
        });
    setting->setVideoTriggerColorAsSystemColor(QColor(0, 255, 0));
    setting->setVideoScrollingSpeedInTime(5.0);
    // The observer writes to a local list by reference, so it is removed while that list still
    // exists.
    f.context->removeObserver(token);
    // Each stored property is announced first and the one derived from it directly after, so views
    // bound to either of them are updated.
    EXPECT_EQ(announced,
              (QStringList{QStringLiteral("videoTriggerColor"), QStringLiteral("videoTriggerColorAsSystemColor"),
                           QStringLiteral("videoScrollTextSpeed"), QStringLiteral("videoScrollingSpeedInTime")}));
    EXPECT_EQ(setting->videoTriggerColor(), QStringLiteral("#00ff00"));
    // Speed and time multiply to 500 in these tests: 5 seconds give a speed of 100, and a speed of
    // 200 gives 2.5 seconds.
    EXPECT_EQ(setting->videoScrollTextSpeed(), 100.0);
}

TEST_F(ProjectSettings, FactorySettingsOverrideSavedOnes)
{
    setting->setVideoScrollTextSpeed(321.0);
    // Saved on purpose with a speed of 321, so the 200 expected below shows that the factory value
    // wins over the saved one.
    setting->storeUserSettings();
    setting->setTimelineZoomScale(7.0);
    setting->setProjectState(QVariantMap{{QStringLiteral("k"), 1}});
    setting->applyDefaultSettings();
    EXPECT_EQ(setting->videoScrollTextSpeed(), 200.0);
    // 0.15 has no exact binary form, and the float widened to double differs from the double 0.15.
    // Comparing with plain 0.15 would fail, while the size in the next line is held as a double.
    EXPECT_EQ(setting->videoScrollTextBarSize(), double(0.15f)) << "single precision, as the settings always held it";
    EXPECT_EQ(setting->videoRecordIndicatorSize(), 0.05);
    // The first two digits are the alpha: hex 99 is 153, the value the colour test below expects
    // from the fallback.
    EXPECT_EQ(setting->videoProgressBackgroundColor(), QStringLiteral("#99000000"));
    EXPECT_EQ(setting->videoWaveFormBorderColor(), QStringLiteral("#00000000"));
    EXPECT_EQ(setting->timelineHeadFollowMode(), 2);
    EXPECT_EQ(setting->videoShowDoneLines(), true);
    // Having no font name is itself the factory value here, whereas the time code font must be
    // given some name.
    EXPECT_EQ(setting->videoScrollTextFontName(), std::nullopt);
    EXPECT_FALSE(setting->videoTimeCodeFont().value_or(QString()).isEmpty());
    EXPECT_EQ(setting->timelineZoomScale(), 7.0) << "not a factory setting";
    // The state is emptied but present: an empty dictionary, not a missing one. The zoom scale
    // above is left alone altogether.
    EXPECT_EQ(setting->projectState(), QVariantMap());
}

TEST_F(ProjectSettings, NewProjectTakesTheSavedSettings)
{
    setting->setVideoTriggerWidth(9.0);
    setting->setVideoScrollTextFontName(QStringLiteral("Serif"));
    // Together with the two lines above this gives a number, a text and a setting with no value to
    // be saved.
    setting->setVideoTelepromptFont(std::nullopt);
    setting->setTimelineZoomScale(3.0);
    setting->storeUserSettings();
    const auto saved = ZNProjectSetting::userSettings();
    ASSERT_TRUE(saved.has_value());
    // The saved dictionary holds the time of saving next to the settings themselves.
    EXPECT_TRUE(saved->value(QStringLiteral("updatedAt")).toDateTime().isValid());

    // Created only after the settings are stored, since a project takes them over when its setting
    // is made.
    ProjectFixture other;
    ZNProjectSetting* made = other.project->setting();
    for (const QString& key : ZNProjectSetting::settingKeys()) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(made->value(key), setting->value(key));
    }
    // The zoom scale was 3 when the settings were stored, yet the new project has none: it belongs
    // to one project and is not saved for others.
    EXPECT_EQ(made->timelineZoomScale(), std::nullopt);
    // Two fewer than the 110 attributes in the table; the zoom scale is one of those left out.
    EXPECT_EQ(ZNProjectSetting::settingKeys().size(), 108);
}

TEST_F(ProjectSettings, UnreadableSavedSettingsMeanFactorySettings)
{
    // The text breaks off in the middle of a list. It must count as no saved settings at all, not
    // as partly readable ones.
    UserDefaults::standard().setObject(QString::fromLatin1(kZNUserSettingsKey), QStringLiteral("[1, 2"));
    EXPECT_FALSE(ZNProjectSetting::userSettings().has_value());
    setting->setVideoTriggerWidth(9.0);
    setting->applySettings();
    // With nothing readable saved, applySettings() falls back to the factory width and replaces
    // the 9 set above.
    EXPECT_EQ(setting->videoTriggerWidth(), 2.0);
}

TEST_F(ProjectSettings, MigrationFillsOnlyMissingGroupsWithoutUndo)
{
    // The line mode decides for its whole group. The progress group has one, so its width of 0.9
    // is kept; the teleprompt group has none, so it is filled anew and even its font size of 99 is
    // replaced by 30.
    setting->setVideoProgressLineMode(0);
    setting->setVideoProgressWidth(0.9);
    setting->setVideoTelepromptLineMode(std::nullopt);
    setting->setVideoTelepromptFontSize(99.0);
    drainEvents();
    // Clears the steps made by the set-up once their events are handled, so any step found at the
    // end comes from the migration.
    f.undo->removeAllActions();
    setting->applyMigrationDefaultSettings();
    EXPECT_EQ(setting->videoProgressWidth(), 0.9) << "line mode 0 is a value";
    EXPECT_EQ(setting->videoTelepromptFontSize(), 30.0);
    EXPECT_EQ(setting->videoTelepromptLineMode(), 0);
    drainEvents();
    EXPECT_FALSE(f.undo->canUndo());
}

TEST_F(ProjectSettings, SpeedStepsStayBetween20And1000)
{
    struct Case {
        double from;
        bool up;
        double to;
    };
    // A step up goes to the next multiple of ten, with fractions dropped first: 200.7 becomes 200
    // and then 210. At the ends the speed is held, so 995 and 1000 both give 1000, and 25 and 20
    // both give 20. The value 3e29 is far beyond a 64-bit integer, so it has to be bounded before
    // any conversion to one.
    for (const Case c : {Case{995, true, 1000}, Case{1000, true, 1000}, Case{200.7, true, 210}, Case{25, false, 20},
                         Case{20, false, 20},
                         // speeds read from a damaged file still step into range
                         Case{3e29, true, 1000}, Case{-3e29, false, 20}, Case{std::nan(""), true, 10}}) {
        SCOPED_TRACE(c.from);
        setting->setVideoScrollTextSpeed(c.from);
        // Created after the starting speed is set, so it counts only the notification of the step
        // itself.
        NotificationRecorder recorder({QStringLiteral("kZNProjectScrollingTextSpeedDidChangeNotification")});
        c.up ? setting->increaseScrollSpeed() : setting->decreaseScrollSpeed();
        EXPECT_EQ(setting->videoScrollTextSpeed(), c.to);
        EXPECT_EQ(recorder.received.size(), 1u) << "posted also when the speed stays";
    }
    setting->setVideoScrollTextSpeed(200.0);
    EXPECT_EQ(setting->videoScrollingSpeedInTime(), 2.5);
    // A speed worked out from a time of 0 would need a division by zero, so the old speed has to
    // stay.
    setting->setVideoScrollingSpeedInTime(0.0);
    EXPECT_EQ(setting->videoScrollTextSpeed(), 200.0) << "a time of 0 is refused";
    setting->setVideoScrollTextSpeed(0.0);
    // The opposite direction has the same edge: a speed of 0 reads as a time of 0 instead of
    // infinity.
    EXPECT_EQ(setting->videoScrollingSpeedInTime(), 0.0);
}

TEST_F(ProjectSettings, TogglesFlipFlagsAndCycleModes)
{
    // A flag without a value counts as off, so the first toggle switches it on.
    setting->setVideoShowRuler(std::nullopt);
    setting->toggleVideoRulerDisplay();
    EXPECT_EQ(setting->videoShowRuler(), true);
    setting->toggleVideoRulerDisplay();
    EXPECT_EQ(setting->videoShowRuler(), false);
    // The modes run 0, 1, 2 and back to 0, and no value counts as 0. An unknown mode also starts
    // again from 0: 5 gives 1, where plain arithmetic, (5 + 1) % 3, would give 0.
    const std::vector<std::pair<std::optional<qint64>, qint64>> modes{
        {std::nullopt, 1}, {0, 1}, {1, 2}, {2, 0}, {5, 1}};
    for (const auto& [from, to] : modes) {
        setting->setVideoCountdownMode(from);
        setting->toggleVideoCountdownDisplay();
        EXPECT_EQ(setting->videoCountdownMode(), to);
    }
}

TEST_F(ProjectSettings, ColoursFallBackOnlyWhenEmpty)
{
    setting->setVideoTriggerColor(std::nullopt);
    // With no stored text the colour comes from the setting's own fallback, here opaque red.
    EXPECT_EQ(setting->videoTriggerColorAsSystemColor(), QColor(255, 0, 0));
    setting->setVideoProgressBackgroundColor(std::nullopt);
    EXPECT_EQ(setting->videoProgressBackgroundColorAsSystemColor().alpha(), 153);
    // This text is not empty, so no fallback applies even though it cannot be read as a colour.
    // The result is fully transparent, not red.
    setting->setVideoTriggerColor(QStringLiteral("00ff00"));
    EXPECT_EQ(setting->videoTriggerColorAsSystemColor().alpha(), 0) << "text without # reads as clear";
    // The derived colour can also be read by name, and must give the same result as the getter.
    EXPECT_EQ(setting->value(QStringLiteral("videoTriggerColorAsSystemColor")).value<QColor>().alpha(), 0);
}

TEST_F(ProjectSettings, FontsFallBackToTheSystemFont)
{
    // A name that no installed font is expected to have, which forces the fallback to the general
    // system font at 12 points.
    setting->setVideoTimeCodeFont(QStringLiteral("No Such Font 4711"));
    const QFont font = setting->videoTimeCodeFontAsSystemFont();
    EXPECT_EQ(font.pointSize(), 12);
    EXPECT_EQ(font.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
}

TEST(ZNProjectSettingPresets, SixPresetsWithTheirSizes)
{
    EXPECT_EQ(ZNProjectSetting::windowPresetNames().size(), 6);
    // Presets are checked by position, so inserting one ahead of others or reordering them shows
    // up here.
    EXPECT_EQ(ZNProjectSetting::windowPresets().at(3), QSize(768, 576));
    // The first preset has no size of its own; 0 by 0 is a valid entry that users of the list have
    // to expect.
    EXPECT_EQ(ZNProjectSetting::windowPresets().front(), QSize(0, 0));
}

} // namespace
} // namespace zn::test
