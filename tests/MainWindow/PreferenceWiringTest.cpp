/*
 * Runs the shared preference registry against a real document controller and real project
 * documents. The fixture installs a scripted alert service, builds the controller, and makes
 * projects through the controller's own New command. The tests change a project's settings, have
 * the registry write them to a profile file, and look for them again in the next new project, in
 * the file's JSON, or in the same project after a factory restore. The registry is a singleton
 * that outlives each test, so the tear-down closes the open document and removes the user
 * settings.
 */
#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "Document/Document.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNUndoManager.h"
#include "Platform/AlertService.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// The preference commands as the running application has them: the shared registry, the
// document controller and project documents made by the shell.
class PreferenceWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto alertService = std::make_unique<ScriptedAlertService>();
        // Taken before the move: setInstance receives the ownership, so this pointer is good only
        // while that service stays installed.
        alerts = alertService.get();
        AlertService::setInstance(std::move(alertService));
        controller = std::make_unique<ZNDocumentController>(std::make_unique<ZNShellDocumentFactory>(),
                                                            UserDefaults::standard());
        controller->setTiming({0.0, 0.01});
    }

    void TearDown() override
    {
        if (controller && controller->currentDocument())
            controller->currentDocument()->close();
        controller.reset();
        ZNProjectSetting::removeUserSettings();
    }

    // A new project through the File menu's command, once its window has loaded. The project
    // open before is closed without saving.
    ZNProjectSetting* newProject()
    {
        // Guarded: the new document may be made at the address the closed one had.
        const QPointer<ZNControlledDocument> before = controller->currentDocument();
        alerts->enqueue(1); // "Don't Save", should the close ask
        controller->newDocument();
        if (!runUntil([&] { return controller->currentDocument() && controller->currentDocument() != before.data(); }))
            return nullptr;
        auto* shell = dynamic_cast<ZNShellDocument*>(controller->currentDocument());
        if (!shell || !shell->document().project())
            return nullptr;
        drainEvents();
        return shell->document().project()->currentSetting();
    }

    // Needs an open shell document, since the result of the cast is dereferenced unchecked. Call
    // it after newProject() has returned a setting.
    Document& document() { return dynamic_cast<ZNShellDocument*>(controller->currentDocument())->document(); }

    ScopedHome home; // the preset folder of this test alone
    ZNPreferenceExportManager& registry = ZNPreferenceExportManager::sharedManager();
    ScriptedAlertService* alerts = nullptr;
    std::unique_ptr<ZNDocumentController> controller;
};

TEST_F(PreferenceWiring, TheOpenProjectIsTheCurrentDocumentUntilItCloses)
{
    EXPECT_EQ(registry.currentDocument(), nullptr);
    ASSERT_NE(newProject(), nullptr);
    EXPECT_EQ(registry.currentDocument(), static_cast<PreferenceProjectDocument*>(&document()));
    bool closed = false;
    alerts->enqueue(1); // "Don't Save", should the close ask
    // The flag passed to the callback is kept, so a refused close leaves closed false and the wait
    // fails the test.
    controller->closeAllDocumentsWithReview([&](bool all) { closed = all; });
    ASSERT_TRUE(runUntil([&] { return closed; }));
    EXPECT_EQ(registry.currentDocument(), nullptr);
}

TEST_F(PreferenceWiring, ANewProjectTakesTheDefaultProfileWithoutAnUndoStep)
{
    ZNProjectSetting* first = newProject();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->videoCountdownMode(), 2); // no default profile yet: the factory settings
    first->setVideoCountdownMode(1);
    first->setVideoScrollTextColor(QStringLiteral("#123456"));
    // Cleared, so that the test also shows a setting without a value reaching the next project as
    // absent.
    first->setVideoScrollTextFontName(std::nullopt);
    ZNError error;
    const QString folder = ZNPreferenceExportManager::presetFolder(&error);
    ASSERT_FALSE(folder.isEmpty()) << error.message.toStdString();
    // Checked before anything is written: a default profile outside the scoped home would affect
    // projects beyond this test.
    ASSERT_TRUE(folder.startsWith(home.path()));
    const QString preset = QDir(folder).filePath(ZNPreferenceExportManager::defaultPresetName() + ".znpref");
    ASSERT_TRUE(registry.writePreferencesToURL(preset, ZNPreferenceExportManager::defaultPresetName(), nullptr));

    const QPointer<ZNControlledDocument> firstDocument = controller->currentDocument();
    ZNProjectSetting* second = newProject();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(controller->currentDocument(), firstDocument.data()) << "a new project, not the first one";
    EXPECT_EQ(second->videoCountdownMode(), 1);
    EXPECT_EQ(second->videoScrollTextColor(), QStringLiteral("#123456"));
    EXPECT_FALSE(second->videoScrollTextFontName().has_value());
    EXPECT_FALSE(document().store().undoManager()->canUndo());
    // No error from applying the profile to the second project is handed back to the test, so the
    // alerts are searched for one.
    for (const AlertRequest& request : alerts->requests())
        EXPECT_FALSE(request.title.contains("preferences")) << request.title.toStdString();
}

TEST_F(PreferenceWiring, ProfilesAndRestoreCarryTheOpenProjectsSettings)
{
    ZNProjectSetting* setting = newProject();
    ASSERT_NE(setting, nullptr);
    // Both values differ from the factory ones (2 and 2.0), so the restore and the later applying
    // each make a visible change.
    setting->setVideoCountdownMode(0);
    setting->setVideoTriggerWidth(7.5);
    const QString path = QDir(home.path()).filePath("mine.znpref");
    ASSERT_TRUE(registry.writePreferencesToURL(path, QStringLiteral("Mine"), nullptr));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject project = QJsonDocument::fromJson(file.readAll())
                                    .object()["ZN_PreferenceProfile"]
                                    .toObject()["ZN_ProjectSettings"]
                                    .toObject();
    // The fallback of -1 matters: a missing key read with toInt's usual default would give 0, the
    // very value expected.
    EXPECT_EQ(project["videoCountdownMode"].toInt(-1), 0);
    EXPECT_EQ(project["videoTriggerWidth"].toDouble(), 7.5);
    // A key is in the file exactly when its setting has a valid value; an unset one is left out.
    for (const QString& key : ZNProjectSetting::settingKeys())
        EXPECT_EQ(project.contains(key), setting->value(key).isValid()) << key.toStdString();

    registry.restoreToFactoryDefaults();
    EXPECT_EQ(setting->videoCountdownMode(), 2);
    EXPECT_EQ(setting->videoTriggerWidth(), 2.0);

    std::optional<ZNPreferenceProfile> loaded;
    // The result is checked without running the event loop, so the callback must have come before
    // the call returns.
    registry.loadPreferencesFrom(path, nullptr, [&](std::optional<ZNPreferenceProfile> p) { loaded = std::move(p); });
    ASSERT_TRUE(loaded.has_value());
    ZNError error;
    ASSERT_TRUE(loaded->applyProfile(&error)) << error.message.toStdString();
    EXPECT_EQ(setting->videoCountdownMode(), 0);
    EXPECT_EQ(setting->videoTriggerWidth(), 7.5);
}

} // namespace
} // namespace zn::test
