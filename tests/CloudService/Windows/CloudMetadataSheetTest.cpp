/*
 * Checks how a project gets its name before an upload: a usable name goes straight to the
 * callback, and a missing one opens a sheet that proposes a name. The fixture saves a project to a
 * temporary file and reads it back into a Document, since the proposal comes from the file name.
 * The callback receives an item when the name is settled and an empty optional when the user
 * cancels; the test then applies the item to the project itself.
 */
#include "CloudService/Windows/ZNCloudMetadataInputWindowController.h"

#include "Document/Document.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Platform/AlertService.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Support/FixtureProject.h"
#include "Support/TestUtil.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

class CloudMetadataSheet : public testing::Test {
protected:
    void SetUp() override
    {
        alerts = installScriptedAlerts();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
    }
    void TearDown() override
    {
        // The document is null when a test ends before creating one.
        if (document)
            document->close();
        installScriptedAlerts();
    }
    // A saved project named as given, open in a document.
    void open(const QString& projectName)
    {
        // The project is built and saved in a context of its own, then read from the file, so the
        // document under test has a path as well as a project name.
        ObjectContext built(ZNProjectModel::sharedModel());
        buildFixtureProject(built)->setName(projectName);
        const QString path = dir.filePath(QStringLiteral("Episode 12.znproj"));
        ZNError error;
        ASSERT_TRUE(built.saveAs(path, StoreFormat::SQLite, &error)) << error.message.toStdString();
        document = std::make_unique<Document>(&defaults);
        ASSERT_TRUE(document->readFromURL(path, &error)) << error.message.toStdString();
        drainEvents();
    }
    ZNProject* project() const { return ZNProject::projectInManagedObjectContext(document->managedObjectContext()); }
    // askProjectMetadataForDocument does not return the sheet, so it is looked for among the
    // top-level widgets. The visibility test passes over a sheet that was closed but not yet
    // deleted. Null means that no sheet is open.
    ZNCloudMetadataInputWindowController* openSheet() const
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* sheet = qobject_cast<ZNCloudMetadataInputWindowController*>(widget); sheet && sheet->isVisible())
                return sheet;
        }
        return nullptr;
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ScriptedAlertService* alerts = nullptr;
    std::unique_ptr<Document> document;
};

TEST_F(CloudMetadataSheet, ANamedProjectGoesOnWithoutTheSheet)
{
    open(QStringLiteral("Spot 12"));
    std::optional<ZNCloudMetadataItem> answer;
    askProjectMetadataForDocument(*document, nullptr, [&](std::optional<ZNCloudMetadataItem> item) { answer = item; });
    // No events are run before this check: for a named project the callback is called before the
    // function returns.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->name, "Spot 12");
    EXPECT_EQ(openSheet(), nullptr);
}

TEST_F(CloudMetadataSheet, ABlankNameProposesTheFileNameAndAConfirmedNameIsApplied)
{
    // Three spaces count as no name, so the sheet opens and proposes "Episode 12", taken from
    // "Episode 12.znproj" without its ending.
    open(QStringLiteral("   "));
    std::optional<ZNCloudMetadataItem> answer;
    askProjectMetadataForDocument(*document, nullptr, [&](std::optional<ZNCloudMetadataItem> item) { answer = item; });
    ZNCloudMetadataInputWindowController* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->nameField()->text(), "Episode 12");
    sheet->nameField()->clear();
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Episode 12 (dub)"));
    sheet->confirmInput();
    ASSERT_TRUE(answer.has_value());
    answer->fillMetadataToProject(*project());
    EXPECT_EQ(project()->name().value_or(QString()), "Episode 12 (dub)");
}

TEST_F(CloudMetadataSheet, AnUnsavedDocumentProposesTheUntitledName)
{
    // This document was neither read from a file nor saved, so there is no file name to propose
    // and the fixed untitled name is used.
    document = std::make_unique<Document>(&defaults);
    document->windowControllerDidLoadNib();
    drainEvents();
    ZNCloudMetadataInputWindowController sheet(nullptr);
    sheet.prepareWithDocument(*document);
    EXPECT_EQ(sheet.metadata().name, "Untitled ZN2 Project");
}

TEST_F(CloudMetadataSheet, CancellingKeepsTheNameAndSaysTheProjectWasNotUploaded)
{
    open(QString());
    bool answered = false;
    // Starts with a value, so that an empty optional at the end must have come from the callback.
    std::optional<ZNCloudMetadataItem> answer{ZNCloudMetadataItem{QStringLiteral("unset")}};
    askProjectMetadataForDocument(*document, nullptr, [&](std::optional<ZNCloudMetadataItem> item) {
        answered = true;
        answer = item;
    });
    ASSERT_NE(openSheet(), nullptr);
    openSheet()->cancelInput();
    EXPECT_TRUE(answered);
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(project()->name().value_or(QString()), QString());
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests().front().title, "Project not uploaded");
}

} // namespace
} // namespace zn::test
