/*
 * Takes preference profiles through their whole life: capture the current values, save them as
 * JSON, load them, apply them. Loading checks the file and fills the profile but leaves the user
 * defaults and the project untouched; applying is a separate step that changes both halves or
 * neither. Most tests save or hand-write a file, change the live values and compare the state
 * afterwards. Failures are told apart by code: 75001 for a file that cannot be read, 75002 for one
 * that cannot be written and 75003 for content that is refused.
 */
#include "Common/Defaults/ZNPreferenceProfile.h"

#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "Support/FakeProjectDocument.h"
#include "Support/LogCapture.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace zn;

namespace {

// A file that cannot be opened gives empty bytes, so the comparison in the calling test fails
// instead of this helper.
QByteArray readProfileFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeProfileFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A fatal assertion needs a function that returns nothing, and it ends this helper alone; the
    // calling test carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class ZNPreferenceProfileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.conf")};
    ZNPreferenceExportManager manager{defaults};
    test::FakeProjectDocument document;

    void SetUp() override
    {
        manager.registerFactoryDefaults();
        // The document is the current project from the start, so a captured profile holds project
        // settings unless a test takes the locator away.
        manager.setCurrentDocumentLocator([this] { return &document; });
    }
    QString at(const QString& name) const { return dir.filePath(name); }

    // Captures the live values at the moment of the call, so a test has to set them beforehand.
    // The capture must also precede the save, since a new profile has no data to write. A failure
    // is recorded without stopping, because a function that returns a value cannot use fatal
    // assertions.
    ZNPreferenceProfile savedProfile(const QString& file, const QString& name = "Studio A")
    {
        ZNPreferenceProfile profile(manager);
        profile.setName(name);
        profile.updateToCurrentValues();
        profile.setURL(at(file));
        ZNError error;
        EXPECT_TRUE(profile.saveProfileToFile(&error)) << error.message.toStdString();
        return profile;
    }
    // Reads the file without applying it; a test that wants the values in force calls applyProfile
    // on the result.
    ZNPreferenceProfile loaded(const QString& file)
    {
        ZNPreferenceProfile profile(manager);
        profile.setURL(at(file));
        ZNError error;
        EXPECT_TRUE(profile.loadProfileFromFile(&error)) << error.message.toStdString();
        return profile;
    }
    // A profile file written from the given user-defaults and project-settings objects.
    void writeProfile(const QString& file, const QJsonObject& userDefaults, const QJsonObject& settings = {})
    {
        // The layout that loading expects: the name at the top, and beside it one object holding
        // the two halves. Leaving out the settings argument still writes an empty settings object,
        // because a file without one is refused.
        const QJsonObject content{
            {"name", "Hand made"},
            {"ZN_PreferenceProfile", QJsonObject{{"ZN_UserDefaults", userDefaults}, {"ZN_ProjectSettings", settings}}}};
        writeProfileFile(at(file), QJsonDocument(content).toJson());
    }
};

} // namespace

TEST_F(ZNPreferenceProfileTest, RoundTripKeepsEveryKindExactly)
{
    // Neither 45.3 nor 0.4 has an exact binary form, and the two keys have different
    // floating-point types, so any rounding on the way through the file would show.
    defaults.setDouble("zn_cloud_autosync_interval", 45.3);
    defaults.setDouble("zn_timeline_show_floating_waveform_threshold", 0.4);
    defaults.setInteger("midi_preroll", 1234);
    defaults.setBool("zn_hide_done_lines", true);
    defaults.setString("zn_translation_service", "XL8 MediaCAT");
    defaults.setString("zn_last_default_audio_output", "USB Interface");
    defaults.setObject("zn_advanced_export_last_used_preset", QVariantMap{{"columns", QVariantList{"cue", "text"}}});
    document.setSettingValue("videoScrollTextSpeed", 0.15f);
    document.setSettingValue("videoScrollTextFontName", "DejaVu Sans");
    savedProfile("studio.znpref");

    // The file reads like a person wrote it: floats in their short form, untyped keys left out.
    const QByteArray text = readProfileFile(at("studio.znpref"));
    // Stored as a float and widened, 0.4 would read 0.4000000059604645 and 0.15 would read
    // 0.15000000596046448. The file must hold the short forms.
    EXPECT_TRUE(text.contains("\"zn_timeline_show_floating_waveform_threshold\": 0.4,")) << text.constData();
    EXPECT_TRUE(text.contains("\"videoScrollTextSpeed\": 0.15")) << text.constData();
    EXPECT_FALSE(text.contains("ot_rec_pref_sampling_rate"));

    manager.restoreToFactoryDefaults();
    // The restore skips these two keys because they have no factory value. Without removing them
    // here, their old values would pass the checks below even if the profile carried nothing.
    defaults.removeObject("zn_last_default_audio_output");
    defaults.removeObject("zn_advanced_export_last_used_preset");
    const QVariantMap projectBefore = document.values();
    ZNPreferenceProfile profile = loaded("studio.znpref");
    EXPECT_EQ(profile.name(), QString("Studio A"));
    EXPECT_EQ(document.values(), projectBefore) << "loading alone applies nothing";
    ZNError error;
    ASSERT_TRUE(profile.applyProfile(&error));

    EXPECT_EQ(defaults.doubleForKey("zn_cloud_autosync_interval"), 45.3);
    // Compared exactly, without tolerance: the short form in the file must parse back to the very
    // number that was set.
    EXPECT_EQ(defaults.doubleForKey("zn_timeline_show_floating_waveform_threshold"), 0.4);
    EXPECT_EQ(defaults.integerForKey("midi_preroll"), 1234);
    EXPECT_TRUE(defaults.boolForKey("zn_hide_done_lines"));
    EXPECT_EQ(defaults.stringForKey("zn_translation_service"), QString("XL8 MediaCAT"));
    EXPECT_EQ(defaults.stringForKey("zn_last_default_audio_output"), QString("USB Interface"));
    EXPECT_EQ(defaults.dictionaryForKey("zn_advanced_export_last_used_preset").value("columns").toStringList(),
              (QStringList{"cue", "text"}));
    // Set as a float but expected as the double 0.15, so the widened value 0.15000000596 would
    // fail here.
    EXPECT_DOUBLE_EQ(document.values().value("videoScrollTextSpeed").toDouble(), 0.15);
    EXPECT_EQ(document.values().value("videoScrollTextFontName").toString(), QString("DejaVu Sans"));
    // Left alone by the test, so the captured value of 2 has to travel like the changed ones.
    EXPECT_EQ(document.values().value("videoCountdownMode").toInt(), 2);
}

TEST_F(ZNPreferenceProfileTest, KeysAProfileLacksTakeFactoryValuesAndSettingsItLacksBecomeEmpty)
{
    defaults.setInteger("midi_preroll", 5000);
    defaults.setString("zn_last_default_audio_output", "USB Interface");
    defaults.setString("ot_rec_pref_last_selected_capture_dev", "Mic");
    // Holds one user default and one project setting, so everything else counts as lacking and
    // shows how each half fills its gaps.
    writeProfile("old.znpref", QJsonObject{{"ot_rec_pref_last_selected_capture_dev", "Booth mic"}},
                 QJsonObject{{"videoScrollTextSpeed", 150}});
    ZNPreferenceProfile profile = loaded("old.znpref");
    ZNError error;
    ASSERT_TRUE(profile.applyProfile(&error));

    EXPECT_EQ(defaults.integerForKey("midi_preroll"), 3000);
    // The factory value is written into the user's layer, replacing 5000, and not merely uncovered
    // by removing the user's value.
    EXPECT_TRUE(defaults.hasUserValue("midi_preroll"));
    EXPECT_FALSE(defaults.objectForKey("zn_last_default_audio_output").isValid()) << "no factory value: removed";
    EXPECT_EQ(defaults.stringForKey("ot_rec_pref_last_selected_capture_dev"), QString("Booth mic"));
    EXPECT_EQ(document.values().value("videoScrollTextSpeed").toDouble(), 150.0);
    // Project settings get no factory value as a fallback: the countdown mode, 2 in a project with
    // factory settings, is simply absent afterwards.
    EXPECT_FALSE(document.values().contains("videoRecordIndicatorColor"));
    EXPECT_FALSE(document.values().contains("videoCountdownMode"));
}

TEST_F(ZNPreferenceProfileTest, WithoutAProjectOnlyUserDefaultsTravel)
{
    // An empty locator means that no project is open, so the capture finds no settings to take.
    manager.setCurrentDocumentLocator({});
    savedProfile("alone.znpref");
    EXPECT_TRUE(readProfileFile(at("alone.znpref")).contains("\"ZN_ProjectSettings\": {\n        }"));

    manager.setCurrentDocumentLocator([this] { return &document; });
    // Differs from the captured 3000, which makes the applied half visible once the project is
    // back.
    defaults.setInteger("midi_postroll", 10);
    const QVariantMap projectBefore = document.values();
    test::LogCapture log;
    ZNError error;
    ASSERT_TRUE(loaded("alone.znpref").applyProfile(&error));
    EXPECT_EQ(defaults.integerForKey("midi_postroll"), 3000);
    // An empty settings object skips the project entirely. That is unlike a file with at least one
    // setting, where each setting it lacks is emptied.
    EXPECT_EQ(document.values(), projectBefore);
    EXPECT_TRUE(log.contains("No entries for project settings. Ignore"));
}

TEST_F(ZNPreferenceProfileTest, BrokenFilesAreRefusedAndChangeNothing)
{
    // The cases go from the outside in: text that does not parse, then a structure with a missing
    // or wrong part, then single values of the wrong kind. 1e39 is a valid double but lies beyond
    // the largest float, about 3.4e38, so the range check has to follow the key's type.
    const struct {
        const char* label;
        QByteArray content;
    } cases[] = {
        {"not JSON", "name = studio"},
        {"cut short", "{\"name\": \"x\", \"ZN_PreferenceProfile\": {\"ZN_UserDefaults\": {"},
        {"empty file", ""},
        {"top level is an array", "[1, 2, 3]"},
        {"name is not a text",
         R"({"name": 5, "ZN_PreferenceProfile": {"ZN_UserDefaults": {}, "ZN_ProjectSettings": {}}})"},
        {"no profile data", R"({"name": "x"})"},
        {"profile data is a list", R"({"name": "x", "ZN_PreferenceProfile": []})"},
        {"no user defaults", R"({"ZN_PreferenceProfile": {"ZN_ProjectSettings": {}}})"},
        {"no project settings", R"({"ZN_PreferenceProfile": {"ZN_UserDefaults": {}}})"},
        {"user defaults is a text",
         R"({"ZN_PreferenceProfile": {"ZN_UserDefaults": "all", "ZN_ProjectSettings": {}}})"},
        {"project settings is a list",
         R"({"ZN_PreferenceProfile": {"ZN_UserDefaults": {}, "ZN_ProjectSettings": [1]}})"},
        {"integer as text",
         R"({"ZN_PreferenceProfile": {"ZN_UserDefaults": {"midi_preroll": "3000"}, "ZN_ProjectSettings": {}}})"},
        {"integer out of range",
         R"({"ZN_PreferenceProfile": {"ZN_UserDefaults": {"midi_preroll": 1e300}, "ZN_ProjectSettings": {}}})"},
        {"float out of range",
         R"({"ZN_PreferenceProfile": {"ZN_UserDefaults": {"zn_wm_size": 1e39}, "ZN_ProjectSettings": {}}})"},
        {"double as flag",
         R"({"ZN_PreferenceProfile": {"ZN_UserDefaults": {"zn_cloud_autosync_interval": true}, "ZN_ProjectSettings": {}}})"},
        {"flag as text",
         R"({"ZN_PreferenceProfile": {"ZN_UserDefaults": {"zn_hide_done_lines": "YES"}, "ZN_ProjectSettings": {}}})"},
        {"text as number",
         R"({"ZN_PreferenceProfile": {"ZN_UserDefaults": {"zn_tts_service": 1}, "ZN_ProjectSettings": {}}})"},
        {"object as null",
         R"({"ZN_PreferenceProfile": {"ZN_UserDefaults": {"zn_advanced_export_last_used_preset": null}, "ZN_ProjectSettings": {}}})"},
        {"setting as object",
         R"({"ZN_PreferenceProfile": {"ZN_UserDefaults": {}, "ZN_ProjectSettings": {"videoScrollTextSpeed": {}}}})"},
        {"setting as null",
         R"({"ZN_PreferenceProfile": {"ZN_UserDefaults": {}, "ZN_ProjectSettings": {"videoRecordIndicatorColor": null}}})"},
    };
    // Moves the live state away from the factory values, so a refused load that fell back to them
    // would be noticed as well.
    defaults.setInteger("midi_preroll", 2500);
    const QVariantMap defaultsBefore = defaults.userValues();
    const QVariantMap projectBefore = document.values();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeProfileFile(at("broken.znpref"), c.content);
        ZNPreferenceProfile profile(manager);
        // The profile starts with a name and data of its own, so a load that fills in part of a
        // file before refusing it would show.
        profile.setName("Kept");
        profile.setPreferencesData(QJsonObject{{"marker", true}});
        profile.setURL(at("broken.znpref"));
        ZNError error;
        EXPECT_FALSE(profile.loadProfileFromFile(&error));
        EXPECT_EQ(error.code, 75003);
        EXPECT_EQ(error.domain, QString("com.oltodigital.zarnel"));
        EXPECT_EQ(error.message, QString("Invalid user preferences profile file"));
        EXPECT_EQ(profile.name(), QString("Kept"));
        EXPECT_EQ(profile.preferencesData(), QJsonObject({{"marker", true}}));
    }
    EXPECT_EQ(defaults.userValues(), defaultsBefore);
    EXPECT_EQ(document.values(), projectBefore);
}

// Only a regular file of a profile's size is read: a device or a FIFO behind the name would
// otherwise fill memory or block the main thread.
TEST_F(ZNPreferenceProfileTest, WhatIsNotAProfileSizedRegularFileFailsWithTheReadError)
{
    // Opening a FIFO for reading normally waits until a writer arrives, so a loader that opens
    // before checking would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("fifo.znpref")).constData(), 0600), 0);
    // The link leads to a device that yields zero bytes without end, and its name looks like an
    // ordinary profile.
    ASSERT_TRUE(QFile::link("/dev/zero", at("zero.znpref")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.znpref"));
    {
        QFile big(at("big.znpref"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // 8 × 1,048,576 + 1 = 8,388,609 bytes, one byte past 8 MiB.
        ASSERT_TRUE(big.resize((qint64(8) << 20) + 1)); // sparse: costs no disk
    }
    const char* cases[] = {"nowhere.znpref", "zero.znpref", "fifo.znpref", "folder.znpref", "big.znpref"};
    defaults.setInteger("midi_preroll", 2500);
    const QVariantMap defaultsBefore = defaults.userValues();
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        ZNPreferenceProfile profile(manager);
        profile.setName("Kept");
        profile.setURL(at(name));
        ZNError error;
        // Runs on another thread so that a read that blocks becomes a failure after ten seconds
        // instead of hanging the test run.
        auto load = std::async(std::launch::async, [&] { return profile.loadProfileFromFile(&error); });
        if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "reading blocked";
            QFile writer(at(name)); // a writer that leaves at once ends a blocked read
            (void)writer.open(QIODevice::WriteOnly);
        }
        // Waits for the other thread to finish. The error and the profile are written there, so
        // they may be read only after this.
        EXPECT_FALSE(load.get());
        // The read error and not the content error 75003: none of these files gets as far as being
        // parsed.
        EXPECT_EQ(error.code, 75001);
        EXPECT_EQ(error.message, QString("Failed to load user preferences profile from file"));
        EXPECT_EQ(profile.name(), QString("Kept"));
        EXPECT_FALSE(profile.preferencesData().has_value());
    }
    EXPECT_EQ(defaults.userValues(), defaultsBefore);
}

TEST_F(ZNPreferenceProfileTest, ASettingOfTheWrongKindRefusesTheWholeApply)
{
    // Well formed, but the document's flag attribute is given a text.
    writeProfile("wrongkind.znpref", QJsonObject{{"midi_preroll", 100}},
                 QJsonObject{{"videoScrollTextSpeed", 90}, {"videoRecordIndicatorShow", "yes"}});
    // Loading succeeds because a text is a valid kind of setting in itself. That this attribute
    // needs a flag comes out only when the profile meets the document.
    ZNPreferenceProfile profile = loaded("wrongkind.znpref");
    const QVariantMap defaultsBefore = defaults.userValues();
    const QVariantMap projectBefore = document.values();
    ZNError error;
    EXPECT_FALSE(profile.applyProfile(&error));
    EXPECT_EQ(error.code, 75003);
    // Applying the project half alone is refused too, and the speed of 90, fine in itself, is not
    // taken over either.
    EXPECT_FALSE(profile.applyProfileToProjectSettings(&error));
    EXPECT_EQ(defaults.userValues(), defaultsBefore) << "the user-defaults half is not applied either";
    EXPECT_EQ(document.values(), projectBefore);

    ZNPreferenceProfile empty(manager); // a new profile has no data to apply
    EXPECT_FALSE(empty.applyProfileToUserDefaults(&error));
    EXPECT_EQ(defaults.userValues(), defaultsBefore);
}

TEST_F(ZNPreferenceProfileTest, AnObjectDefaultWithoutAJsonFormIsLeftOutInsteadOfBlockingSaves)
{
    // Binary bytes that are not JSON. The length is given explicitly, so the array holds exactly
    // these 16 bytes whatever their values.
    defaults.setObject("zn_advanced_export_last_used_preset", QByteArray("\x04\x0bstreamtyped\x81\xe8\x03", 16));
    test::LogCapture log;
    savedProfile("binary.znpref");
    const QJsonObject saved = loaded("binary.znpref").preferencesData()->value("ZN_UserDefaults").toObject();
    // Just the one key is dropped and named in the log; the save succeeds and the other keys still
    // travel.
    EXPECT_FALSE(saved.contains("zn_advanced_export_last_used_preset"));
    EXPECT_TRUE(saved.contains("midi_preroll"));
    EXPECT_TRUE(log.contains("zn_advanced_export_last_used_preset"));

    // Data that holds JSON text travels as that JSON.
    defaults.setObject("zn_advanced_export_last_used_preset", QByteArray(R"({"format": "csv"})"));
    savedProfile("jsondata.znpref");
    // The value comes back as a nested object with a format field, not as a text containing JSON.
    EXPECT_EQ(loaded("jsondata.znpref")
                  .preferencesData()
                  ->value("ZN_UserDefaults")
                  .toObject()
                  .value("zn_advanced_export_last_used_preset")
                  .toObject()
                  .value("format")
                  .toString(),
              QString("csv"));
}

TEST_F(ZNPreferenceProfileTest, AFailedSaveLeavesTheOldFileWhole)
{
    savedProfile("keep.znpref", "Original");
    const QByteArray original = readProfileFile(at("keep.znpref"));
    defaults.setString("zn_wm_lasttext", QString(4096, u'w')); // the new file is larger than the cap

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the size limit raises this signal, which ends the process by default. Once it
    // is ignored, the write fails with an ordinary error that the save can report.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = saved;
    // Capped at the old file's size, so the replacement, with a text of 4096 characters in it,
    // runs out of room partway. Lowering just the soft limit allows it to be raised again
    // afterwards.
    capped.rlim_cur = original.size();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
    ZNPreferenceProfile profile(manager);
    profile.setName("Replacement");
    profile.updateToCurrentValues();
    profile.setURL(at("keep.znpref"));
    ZNError error;
    // The result is kept and checked later, so that the limit and the signal handler are restored
    // before anything else writes a file.
    const bool ok = profile.saveProfileToFile(&error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(error.code, 75002);
    EXPECT_EQ(error.message, QString("Failed to write user preferences profile to file"));
    // A save that emptied the old file before writing would leave it cut short here; the old bytes
    // must stay until the new content is complete.
    EXPECT_EQ(readProfileFile(at("keep.znpref")), original);

    profile.setURL(dir.path()); // a folder cannot be written as a file
    EXPECT_FALSE(profile.saveProfileToFile(&error));
    EXPECT_EQ(error.code, 75002);
}

TEST_F(ZNPreferenceProfileTest, PathsAbbreviateHomeAndDecideEquality)
{
    ZNPreferenceProfile a(manager);
    a.setURL(QDir::homePath() + "/Profiles/a.znpref");
    // One location in two forms: path() shortens the home folder to ~, while URL() keeps it in
    // full.
    EXPECT_EQ(a.path(), QString("~/Profiles/a.znpref"));
    EXPECT_EQ(a.URL(), QDir::homePath() + "/Profiles/a.znpref");
    ZNPreferenceProfile b(manager);
    b.setName("Other name");
    b.setPath("~/Profiles/a.znpref");
    // The names differ and the locations were set in different forms, yet the profiles are equal,
    // because the location alone decides. Equal profiles must also hash alike, or hashed
    // containers would hold both.
    EXPECT_TRUE(a == b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.setPath("~/Profiles/b.znpref");
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(ZNPreferenceProfile(manager).editable());
    EXPECT_EQ(ZNPreferenceProfile(manager).name(), QString("No Name"));
}

TEST_F(ZNPreferenceProfileTest, AFileWithoutANameLoadsNamelessAndIsWrittenBackAsNoName)
{
    writeProfileFile(at("nameless.znpref"),
                     R"({"ZN_PreferenceProfile": {"ZN_UserDefaults": {}, "ZN_ProjectSettings": {}}})");
    ZNPreferenceProfile profile = loaded("nameless.znpref");
    // A missing name is accepted, unlike a name of the wrong kind, and it stays empty in memory.
    // The substitute "No Name" appears in the exported form.
    EXPECT_TRUE(profile.name().isEmpty());
    EXPECT_EQ(profile.dictionaryRepresentationForExport().value("name").toString(), QString("No Name"));
    // A profile that was never filled leaves the data key out altogether, while the one loaded
    // above has data, even though both its halves are empty.
    EXPECT_FALSE(ZNPreferenceProfile(manager).dictionaryRepresentationForExport().contains("ZN_PreferenceProfile"));
}
