/*
 * Checks the table of preference keys and what the export manager does with its factory values.
 * The table's own tests read it through static calls and touch no store, while the fixture's tests
 * work on a defaults file in a temporary folder. Values there live in two layers: registration
 * fills the lower one, read where the user has set nothing, and a restore writes into the user's
 * layer above it. The fixture registers before each test, so reads start from factory values.
 */
#include "Common/Defaults/FactoryDefaultsTable.h"
#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "Common/ZNDefaultsKeys.h"

#include "Support/FakeProjectDocument.h"
#include "Platform/UserDefaults.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zn;

namespace {

class FactoryDefaultsTest : public ::testing::Test {
protected:
    // Declaration order matters: the store takes its path from the folder and the manager takes
    // the store, so each must be built after the one it uses. Destruction runs in reverse, and the
    // folder goes last.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.conf")};
    ZNPreferenceExportManager manager{defaults};
    // Out of the manager's reach until a test sets a document locator; without one, a restore
    // touches user defaults alone.
    test::FakeProjectDocument document;

    void SetUp() override { manager.registerFactoryDefaults(); }
};

} // namespace

TEST(FactoryDefaultsTable, HoldsEveryKeyOnceWithTheDocumentedCounts)
{
    // The two dictionaries overlap without matching: 188 keys have a factory value and 182 have a
    // type. Taking off the 10 untyped keys or the 4 without a value leaves the same 178 keys that
    // have both.
    const QVariantMap factory = ZNPreferenceExportManager::userDefaultsKeyAndFactoryDefaultValuesDictionary();
    const QMap<QString, ZNPreferenceType> types = ZNPreferenceExportManager::userDefaultsKeyAndTypeDictionary();
    EXPECT_EQ(factory.size(), 188);
    EXPECT_EQ(types.size(), 182);

    // Keys with a factory value but no type. Profiles do not carry them, so a key that slips in or
    // out of this set changes what an exported file holds.
    QSet<QString> untyped;
    for (auto it = factory.begin(); it != factory.end(); ++it)
        if (!types.contains(it.key()))
            untyped.insert(it.key());
    EXPECT_EQ(untyped,
              (QSet<QString>{"midi_latency_test_result", "ot_rec_pref_output_format", "ot_rec_pref_sampling_rate",
                             "ot_rec_pref_bit_depth", "ot_rec_pref_num_channels", "zn_use_avid_satellite",
                             "zn_avid_satellite_single_machine", "zn_avid_satellite_port",
                             "zn_avid_satellite_system_name", "zn_avid_satellite_send_region"}));
    // The reverse case: profiles carry these keys, but a fresh installation finds nothing under
    // them.
    QSet<QString> withoutValue;
    for (auto it = types.begin(); it != types.end(); ++it)
        if (!factory.contains(it.key()))
            withoutValue.insert(it.key());
    EXPECT_EQ(withoutValue,
              (QSet<QString>{"ot_rec_pref_last_selected_preview_dev", "ot_rec_pref_last_selected_capture_dev",
                             "zn_last_default_audio_output", "zn_advanced_export_last_used_preset"}));

    // The full table is the union of both dictionaries: 188 keys with a value plus the 4 without
    // one give 192 rows.
    const std::vector<ZNPreferenceKey> rows = preferenceKeyTable();
    EXPECT_EQ(rows.size(), 192u); // no key twice
    EXPECT_EQ(rows.front().key, QString("midi_should_send_msgs"));
    EXPECT_EQ(rows.back().key, QString("zn_advanced_export_last_used_preset"));
}

// A key the code reads but the table misses reads as nothing on a fresh installation; a key
// meant to start absent must not get a factory value by mistake.
TEST(FactoryDefaultsTable, RegistersEveryKeyTheCodeReads)
{
    // Built from all rows, so a key that has a type but no factory value counts as registered too.
    QSet<QString> registered;
    for (const ZNPreferenceKey& row : preferenceKeyTable())
        registered.insert(row.key);
    // Shared by both loops, so a key repeated within one list fails, and so does a key that stands
    // in both.
    QSet<QString> seen;
    for (const QString& key : kZNDefaultsKeysReadByCode) {
        EXPECT_TRUE(registered.contains(key)) << key.toStdString();
        EXPECT_FALSE(seen.contains(key)) << key.toStdString() << " listed twice";
        seen.insert(key);
    }
    for (const QString& key : kZNDefaultsKeysWithoutFactoryValue) {
        EXPECT_FALSE(registered.contains(key)) << key.toStdString() << " has a factory value after all";
        EXPECT_FALSE(seen.contains(key)) << key.toStdString() << " listed twice";
        seen.insert(key);
    }
}

TEST(FactoryDefaultsTable, SampleValuesAndTypes)
{
    const QVariantMap factory = ZNPreferenceExportManager::userDefaultsKeyAndFactoryDefaultValuesDictionary();
    const QMap<QString, ZNPreferenceType> types = ZNPreferenceExportManager::userDefaultsKeyAndTypeDictionary();
    const struct {
        // The type codes are written as plain numbers, so renumbering the enumeration fails here.
        // In these rows 0 goes with flags, 1 with integers, 2 and 3 with floating-point values and
        // 4 with texts.
        const char* key;
        QVariant value;
        int typeCode; // -1: not carried by profiles
    } rows[] = {
        {"midi_should_send_msgs", true, 0},
        {"midi_send_msgs_to_name", "ZN & PT", 4},
        {"midi_preroll", 3000, 1},
        {"ext_app_latency", 0.0, 3},
        {"midi_latency_test_result", 500, -1},
        {"zn_autosave_snapshot_interval", 300, 1},
        {"zn_translation_service", "N/A", 4},
        {"zn_timeline_grid_color_hex", "#7f7f7f", 4},
        {"zn_current_line_highlight_colour", "#2eca2e", 4}, // green 0.18, 0.79, 0.18
        {"zn_timeline_show_floating_waveform_threshold", 0.75, 2},
        {"zn_analysis_audio_sample_rate", 16000.0, 2},
        {"zn_cloud_autosync_interval", 60.0, 3},
        {"zn_local_rec_working_dir_root", "~/Document/Zarnel/Recordings", 4},
        {"zn_local_rec_working_dir_type", 1001, 1},
        {"zn_detection_symbol_background_color", "#C0C0C0", 4},
        {"zn_detection_input_profile", "", 4},
        {"ot_rec_pref_sampling_rate", 44100, -1},
        {"zn_avid_satellite_system_name", "Zarnel Morva", -1},
        {"zn_import_MSWord_duplicate_empaty_secondary", false, 0},
        {"zn_rythomband_text_live_update", false, 0},
        {"zn_prev_italic_on_scrren_comments", true, 0},
        {"zn_allow_first_letter_captitalisation", false, 0},
        {"kZNPrefKeyUseMostRecentlyUsedCharacter", false, 0},
        {"videoWindowSizeOption", 4, 1},
        {"zn_prj_end_margin_sec", 3600.0, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        // A missing key ends the whole test, not just this row, because a fatal assertion returns
        // from the function.
        ASSERT_TRUE(factory.contains(row.key));
        const QVariant value = factory.value(row.key);
        if (row.value.typeId() == QMetaType::Double) {
            EXPECT_DOUBLE_EQ(value.toDouble(), row.value.toDouble());
        } else if (row.value.typeId() == QMetaType::Bool) {
            // The text comparison below cannot tell a flag from the text "true", so the stored
            // kind is checked separately.
            EXPECT_EQ(value.typeId(), QMetaType::Bool) << "flags are stored as flags";
        }
        EXPECT_EQ(value.toString(), row.value.toString());
        // Asks whether the key is present instead of reading its type: a missing key would read
        // back as code 0, the same as a flag.
        if (row.typeCode < 0)
            EXPECT_FALSE(types.contains(row.key));
        else
            EXPECT_EQ(static_cast<int>(types.value(row.key)), row.typeCode);
    }
    // Kept out of the rows above because this key has a type but no factory value, and the loop
    // insists on one.
    EXPECT_EQ(types.value("zn_advanced_export_last_used_preset"), ZNPreferenceType::Object);
}

TEST_F(FactoryDefaultsTest, RegisteredValuesAreWhatAFreshInstallationReadsAndUserValuesWin)
{
    EXPECT_EQ(defaults.integerForKey("midi_preroll"), 3000);
    EXPECT_EQ(defaults.integerForKey("zn_autosave_snapshot_interval"), 300);
    EXPECT_EQ(defaults.stringForKey("zn_translation_service"), QString("N/A"));
    EXPECT_EQ(defaults.stringForKey("zn_timeline_grid_color_hex"), QString("#7f7f7f"));
    EXPECT_TRUE(defaults.boolForKey("zn_google_use_single_key"));
    EXPECT_TRUE(defaults.stringForKey("zn_last_default_audio_output").isEmpty());
    EXPECT_TRUE(defaults.userValues().isEmpty()) << "registration writes nothing into the user's domain";

    // 1500 lands in the user's layer, so registering 3000 again underneath must not show through.
    defaults.setInteger("midi_preroll", 1500);
    manager.registerFactoryDefaults(); // the next launch registers again
    EXPECT_EQ(defaults.integerForKey("midi_preroll"), 1500);
}

TEST_F(FactoryDefaultsTest, RestoreWritesFactoryValuesAndLeavesOtherKeysAlone)
{
    // Two of these five keys have factory values and are overwritten by the restore. The other
    // three have none and must survive. The sampling rate has no type, which shows that a restore
    // goes by factory value and not by what profiles carry.
    defaults.setBool("zn_hide_done_lines", true);
    defaults.setString("zn_last_default_audio_output", "USB Interface");
    defaults.setString("zn_google_translation_api_key", "sealed-key-text");
    defaults.setString("short_cut_play", "Space");
    defaults.setInteger("ot_rec_pref_sampling_rate", 48000);

    manager.restoreToFactoryDefaults(); // no current document

    EXPECT_FALSE(defaults.boolForKey("zn_hide_done_lines"));
    EXPECT_TRUE(defaults.hasUserValue("zn_hide_done_lines")) << "an explicit write, not a removal";
    EXPECT_EQ(defaults.integerForKey("ot_rec_pref_sampling_rate"), 44100);
    EXPECT_EQ(defaults.stringForKey("zn_last_default_audio_output"), QString("USB Interface"));
    EXPECT_EQ(defaults.stringForKey("zn_google_translation_api_key"), QString("sealed-key-text"));
    EXPECT_EQ(defaults.stringForKey("short_cut_play"), QString("Space"));
    // All 188 factory values are now explicit user values, next to the 3 keys the restore left
    // alone.
    EXPECT_EQ(defaults.userValues().size(), 188 + 3);
}

TEST_F(FactoryDefaultsTest, RestoreGivesTheCurrentProjectItsFactorySettingsFirst)
{
    manager.setCurrentDocumentLocator([this] { return &document; });
    // The project departs from its factory state in two ways: a speed of 120 through its user
    // settings, and a countdown mode set directly. The restore has to undo both.
    document.userSettings = {{"videoScrollTextSpeed", 120.0}};
    document.applySettings();
    document.calls.clear();
    document.setSettingValue("videoCountdownMode", 0);

    manager.restoreToFactoryDefaults();

    ASSERT_GE(document.calls.size(), 3u);
    // Removal has to come before applying, or the settings would be applied with the speed of 120
    // still among them. The first recorded call is left unchecked.
    EXPECT_EQ(document.calls[1], QString("removeUserSettings"));
    EXPECT_EQ(document.calls[2], QString("applySettings"));
    EXPECT_FLOAT_EQ(document.values().value("videoScrollTextSpeed").toFloat(), 200.0f);
    EXPECT_EQ(document.values().value("videoCountdownMode").toInt(), 2);
}
