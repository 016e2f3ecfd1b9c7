/*
 * Drives the preference commands as a user would, with scripted alerts and file dialogs in place
 * of real ones. A test queues the dialog's answer, calls the command, then runs the event loop
 * until the result shows up as a file, a handler call or an alert. The last two tests need no
 * dialog: they write to the preset folder and load the default profile from it, which works
 * because the fixture gives each test its own home folder.
 */
#include "Common/Defaults/ZNPreferenceExportManager.h"

#include "Support/FakeProjectDocument.h"
#include "Support/LogCapture.h"
#include "Support/TestUtil.h"
#include "Platform/AlertService.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zn;

namespace {

class PreferenceCommandsTest : public ::testing::Test {
protected:
    test::ScopedHome home; // the preset folder of this test alone: new projects elsewhere take its default profile
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.conf")};
    ZNPreferenceExportManager manager{defaults};
    test::FakeProjectDocument document;
    // Null until SetUp installs the scripted services; tests queue answers on the dialogs and read
    // back the recorded requests from both.
    ScriptedAlertService* alerts = nullptr;
    ScriptedFileDialogService* panels = nullptr;

    void SetUp() override
    {
        manager.registerFactoryDefaults();
        manager.setCurrentDocumentLocator([this] { return &document; });
        alerts = test::installScriptedAlerts();
        panels = test::installScriptedDialogs();
    }
    QString at(const QString& name) const { return dir.filePath(name); }
};

} // namespace

TEST_F(PreferenceCommandsTest, SaveAsProposesANameAndWritesWhereTheUserChose)
{
    // Queued before the command so that the dialog finds its answer waiting. The chosen name has
    // no extension, and the file must still appear as chosen.znpref.
    panels->enqueueSave(at("chosen"));
    manager.saveForWindow(nullptr, "Studio");
    ASSERT_TRUE(test::runUntil([&] { return QFile::exists(at("chosen.znpref")); }));
    ASSERT_EQ(panels->saveRequests().size(), 1u);
    EXPECT_EQ(panels->saveRequests()[0].suggestedName, QString("PreferencesExport_Studio.znpref"));

    std::optional<ZNPreferenceProfile> opened;
    manager.loadPreferencesFrom(at("chosen.znpref"), nullptr,
                                [&](std::optional<ZNPreferenceProfile> p) { opened = std::move(p); });
    ASSERT_TRUE(opened.has_value()) << "the handler runs before loading returns";
    EXPECT_EQ(opened->name(), QString("Studio"));

    panels->enqueueSave(QString()); // cancelled
    manager.saveForWindow(nullptr, "Other");
    // Gives any write still pending the chance to happen, so the count of one file proves that
    // cancelling wrote nothing.
    test::drainEvents();
    EXPECT_EQ(QDir(dir.path()).entryList({"*.znpref"}).size(), 1);
}

TEST_F(PreferenceCommandsTest, OpenCallsTheHandlerOnlyWhenAFileWasChosen)
{
    int calls = 0;
    // An empty list stands for a cancelled dialog, after which the handler must not run at all.
    panels->enqueueOpen({});
    manager.openForWindow(nullptr, [&](std::optional<ZNPreferenceProfile>) { ++calls; });
    test::drainEvents();
    EXPECT_EQ(calls, 0);

    QFile broken(at("broken.znpref"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{ not json");
    broken.close();
    // Starts out filled, so finding it empty later proves that the handler was handed "no profile"
    // and not merely left uncalled.
    std::optional<ZNPreferenceProfile> received{ZNPreferenceProfile(manager)};
    panels->enqueueOpen({at("broken.znpref")});
    manager.openForWindow(nullptr, [&](std::optional<ZNPreferenceProfile> p) {
        ++calls;
        received = std::move(p);
    });
    ASSERT_TRUE(test::runUntil([&] { return calls == 1; }));
    EXPECT_FALSE(received.has_value());
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QString("Invalid user preferences profile file"));
}

TEST_F(PreferenceCommandsTest, PresetLocationGetsADatedFile)
{
    ZNPreferenceProfile profile(manager);
    profile.setName("Dated");
    profile.updateToCurrentValues();
    test::LogCapture log;
    ASSERT_TRUE(manager.saveProfileToPresetLocation(profile, nullptr));
    // Saving gives the profile its new location, so the path is read after the save and not
    // before.
    const QString path = profile.URL();
    ZNError error;
    const QString folder = ZNPreferenceExportManager::presetFolder(&error);
    ASSERT_FALSE(folder.isEmpty()) << error.message.toStdString();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(folder).absolutePath());
    // The name carries the time down to the second with a fixed +0000 offset, so it does not
    // depend on the local time zone.
    EXPECT_TRUE(QFileInfo(path).fileName().contains(
        QRegularExpression(R"(^ZNPrefProfile_\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000\.znpref$)")))
        << path.toStdString();
    EXPECT_TRUE(log.contains("Save to " + path));
    // Cleans up, and also proves that the file was really written.
    EXPECT_TRUE(QFile::remove(path));
}

TEST_F(PreferenceCommandsTest, TheDefaultProfileReachesANewProjectWhenThereIsOne)
{
    ZNError error;
    const QString folder = ZNPreferenceExportManager::presetFolder(&error);
    ASSERT_FALSE(folder.isEmpty()) << error.message.toStdString();
    const QString path = QDir(folder).filePath("__default_zn_pref_profile.znpref");
    QFile::remove(path);

    // No default profile: the new project keeps its own settings.
    const QVariantMap projectBefore = document.values();
    manager.loadAndApplyDefaultPreset();
    EXPECT_EQ(document.values(), projectBefore);

    // Both values differ from the factory ones, 4200 against 3000 and 1 against 2. Restoring after
    // the write puts the factory values back, so what appears after loading can come from the file
    // alone.
    defaults.setInteger("midi_preroll", 4200);
    document.setSettingValue("videoCountdownMode", 1);
    ASSERT_TRUE(manager.writePreferencesToURL(path, ZNPreferenceExportManager::defaultPresetName(), nullptr));
    manager.restoreToFactoryDefaults();
    ASSERT_EQ(defaults.integerForKey("midi_preroll"), 3000);
    ASSERT_EQ(document.values().value("videoCountdownMode").toInt(), 2);

    test::LogCapture log;
    manager.loadAndApplyDefaultPreset();
    EXPECT_EQ(defaults.integerForKey("midi_preroll"), 4200);
    EXPECT_EQ(document.values().value("videoCountdownMode").toInt(), 1);
    if (path.startsWith(QDir::homePath() + "/"))
        EXPECT_TRUE(log.contains("Default Preferences Profile loaded from ~/")) << log.text().toStdString();
    else
        EXPECT_TRUE(log.contains("Default Preferences Profile loaded from " + path));
    // Covers both loads: the one that found no default profile must have stayed silent too.
    EXPECT_TRUE(alerts->requests().empty());
    QFile::remove(path);
}
