/*
 * Drives the report builder window the way a user would, with file panels and alerts answered from
 * queues. A test enqueues its answers first, then calls a window action and runs the event loop
 * until the effect shows, since a result may arrive after the call has returned. What happened is
 * read from the selected preset, the files written and the requests the dialog and alert services
 * recorded. Presets are kept in a user folder that outlives a window, which lets a test close one
 * window and see what the next one loads.
 */
#include "ReportFixture.h"

#include "Document/Document.h"
#include "MainWindow/ZNShellNotifications.h"
#include "Platform/AlertService.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Reports/AdvancedReport/ZNAdvancedReportBuilderWindowController.h"
#include "Support/TestUtil.h"

#include <QColumnView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

class ReportBuilderWindow : public ReportSheetTest {
protected:
    void SetUp() override
    {
        ReportSheetTest::SetUp();
        window = open();
    }
    // Everything is handed over before setup(). No test fills the built-in folder, so the list
    // begins with two presets called New Preset and the first one added gets index 2. The user
    // folder stays the same from call to call, so a second window finds what the first one saved.
    std::unique_ptr<ZNAdvancedReportBuilderWindowController> open()
    {
        auto controller = std::make_unique<ZNAdvancedReportBuilderWindowController>();
        controller->setZnDocument(&document);
        controller->setUserDefaults(&defaults);
        controller->setPresetFolders(dir.filePath(QStringLiteral("none")), dir.filePath(QStringLiteral("user")));
        controller->setup();
        return controller;
    }
    // The row is the category's position in the catalogue, which the double-click calls take; -1
    // if no category has the name.
    int categoryRow(const char* name)
    {
        const auto& categories = window->chooser().dataCategories();
        for (std::size_t i = 0; i < categories.size(); ++i)
            if (categories[i].name == QString::fromLatin1(name))
                return int(i);
        return -1;
    }

    std::unique_ptr<ZNAdvancedReportBuilderWindowController> window;
};

TEST_F(ReportBuilderWindow, ExportsEachChosenFormatInTurnAndStopsAtACancel)
{
    // A second argument of -1 means the category itself and not one of its items.
    window->doubleClickCatalogue(categoryRow("Character"), -1);
    window->doubleClickCatalogue(categoryRow("Lines"), -1);
    EXPECT_EQ(window->categoryFieldTableView()->columnCount(), 2);
    // The longest column sets the height: three characters beside the one entry of Lines.
    EXPECT_EQ(window->categoryFieldTableView()->rowCount(), 3);
    EXPECT_EQ(window->categoryFieldTableView()->item(0, 1)->text(), QStringLiteral("English"));
    // The two columns and the "-" for no sort key.
    EXPECT_EQ(window->sortKeyPopUp(0)->count(), 3);
    EXPECT_TRUE(window->categoryBrowser()->model()->index(0, 0).data(Qt::FontRole).value<QFont>().bold());

    // Panels take these answers in order and an empty path is a cancel. Cancelling the second has
    // to end the run, so the third answer stays unused.
    dialogs->enqueueSave(path("report.txt"));
    dialogs->enqueueSave(QString()); // the CSV panel cancelled
    dialogs->enqueueSave(path("report.html"));
    window->startExport();
    ASSERT_TRUE(runUntil([&] { return dialogs->saveRequests().size() >= 2; }, 20000));
    drainEvents();
    ASSERT_EQ(dialogs->saveRequests().size(), 2u) << "the HTML panel never comes";
    EXPECT_EQ(dialogs->saveRequests()[0].suggestedName, QStringLiteral("Advanced Report Untitled ZN2 Project"));
    EXPECT_EQ(dialogs->saveRequests()[0].title, QStringLiteral("As TXT:"));
    EXPECT_EQ(dialogs->saveRequests()[1].title, QStringLiteral("As CSV:"));
    QFile text(path("report.txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_TRUE(text.readAll().contains("Character\tLines\nANNA\tHello there\n"));
    EXPECT_FALSE(QFile::exists(path("report.html")));

    ZNAdvancedReportBuildSetting* preset = window->selectedPreset();
    ASSERT_TRUE(preset);
    preset->exportAsTXT = preset->exportAsCSV = preset->exportAsHTML = false;
    window->startExport();
    // Read without running the event loop: with no format chosen, the refusal has to come within
    // startExport() itself.
    ASSERT_FALSE(alerts->requests().empty());
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("Export Types"));
}

TEST_F(ReportBuilderWindow, HeaderLinesAndLogoGoToTheSelectedPreset)
{
    window->addNumberOfScenesLine();
    window->addNumberOfScenesLine();
    EXPECT_EQ(window->selectedPreset()->headerExtraInformationString,
              QStringLiteral("Number of Scenes: <#_of_scenes>\nNumber of Scenes: <#_of_scenes>\n"));
    EXPECT_EQ(window->extraInfoTextView()->toPlainText(), *window->selectedPreset()->headerExtraInformationString);

    // A large logo is scaled down in proportion, here by four from 1024 x 512 to 256 x 128; the
    // small one is kept and not enlarged. The two stored sizes differ, so the second wait cannot
    // be met by the first logo.
    const struct {
        QSize size;
        QSize stored;
    } logos[] = {{{1024, 512}, {256, 128}}, {{100, 80}, {100, 80}}};
    for (const auto& logo : logos) {
        QImage image(logo.size, QImage::Format_ARGB32);
        image.fill(Qt::green);
        ASSERT_TRUE(image.save(path("logo.png")));
        dialogs->enqueueOpen({path("logo.png")});
        window->changeReportImage();
        ASSERT_TRUE(runUntil([&] { return window->selectedPreset()->headerImage.size() == logo.stored; }));
    }
    QFile::remove(path("broken.png"));
    QFile broken(path("broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("no image");
    broken.close();
    dialogs->enqueueOpen({path("broken.png")});
    window->changeReportImage();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
    // The message gives the file's name without its folder, and the logo set before stays.
    EXPECT_EQ(alerts->requests().back().message, QStringLiteral("Failed to change report image at broken.png."));
    EXPECT_EQ(window->selectedPreset()->headerImage.size(), QSize(100, 80));
}

TEST_F(ReportBuilderWindow, ClosingSavesPresetsAndReopeningSelectsTheSameOne)
{
    window->addNewPreset(QStringLiteral("Third"));
    window->doubleClickCatalogue(categoryRow("Comments"), -1);
    window->beginSheet();
    ASSERT_TRUE(window->isVisible());
    // Closing goes by the document that posts. The other document uses the same defaults, so the
    // notification object is what tells the two apart.
    Document other(&defaults);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNSheetShouldForceToCloseNotification),
                                             other.notificationObject());
    drainEvents();
    EXPECT_TRUE(window->isVisible()) << "another document's notification";
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNSheetShouldForceToCloseNotification),
                                             document.notificationObject());
    ASSERT_TRUE(runUntil([&] { return !window->isVisible(); }));
    // The number in the file name is the preset's index in the list.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("user/preset_00000002.znpreset"))));

    // The new window is built and loaded before the old one is destroyed, so it can see only what
    // closing has already written.
    window = open();
    ASSERT_EQ(window->selectedPresetIndex(), std::optional<std::size_t>(2));
    EXPECT_EQ(window->presetList()->currentItem()->text(), QStringLiteral("Third"));
    ASSERT_EQ(window->chooser().dataColumns.size(), 1u);
    EXPECT_EQ(window->chooser().dataColumns[0].name, QStringLiteral("Comments"));
}

// Preset files made elsewhere or damaged: each is left out and the window opens with the others.
TEST_F(ReportBuilderWindow, DamagedPresetFilesAreLeftOutAndAPresetNamedNullKeepsItsName)
{
    // In keyed archives the string $null marks a nil object, so a preset of that name could come
    // back nameless.
    window->addNewPreset(QStringLiteral("$null"));
    window->closeAdvancedReportBuilderWindow();
    ASSERT_FALSE(copyToolArchives(dir.filePath(QStringLiteral("user")), QStringLiteral(".znpreset"),
                                  {QStringLiteral("legacy.znpreset")})
                     .isEmpty());

    window = open();
    QStringList names;
    for (int row = 0; row < window->presetList()->count(); ++row)
        names << window->presetList()->item(row)->text();
    EXPECT_EQ(names, (QStringList{"* New Preset", "* New Preset", "$null"}));
}

TEST_F(ReportBuilderWindow, APresetWithAMissingLanguageIsResetAfterTheAlert)
{
    // The language code matches none in the project, so the Lines column cannot be filled; the Cue
    // Number column and its sort key lack nothing.
    ZNAdvancedReportBuildSetting klingon;
    klingon.name = QStringLiteral("Klingon");
    klingon.scriptDataColumns = {
        {QStringLiteral("Lines (Klingon)"), QStringLiteral("exportScriptText"), QStringLiteral("tlh"), std::nullopt},
        {QStringLiteral("Cue Number"), QStringLiteral("cueNumber"), {}, std::nullopt}};
    klingon.sortDescriptorKeys = {{QStringLiteral("Cue Number"), QStringLiteral("cueNumber"), true}};
    window->presets().settings.push_back(klingon);
    window->selectPreset(2);
    EXPECT_EQ(window->sortKeyPopUp(0)->currentText(), QStringLiteral("Cue Number"));
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("Missing Languages"));
    ASSERT_TRUE(runUntil([&] { return window->chooser().missingLanguageColumns().empty(); }));
    ASSERT_EQ(window->chooser().dataColumns.size(), 2u);
    // The Klingon column stood first; its replacement, plain Lines, is added at the end, so Cue
    // Number has moved up to index 0.
    EXPECT_EQ(window->chooser().dataColumns[1].name, QStringLiteral("Lines"));
    drainEvents();
    EXPECT_EQ(alerts->requests().size(), 1u) << "no second alert";

    // Double-clicking a chosen category takes its column out, and the sort key on it goes too.
    window->doubleClickCatalogue(categoryRow("Cue Number"), -1);
    EXPECT_EQ(window->sortKeyPopUp(0)->currentText(), QStringLiteral("-"));
    EXPECT_TRUE(window->selectedPreset()->sortDescriptorKeys.empty());
}

TEST_F(ReportBuilderWindow, PresetsGoOutAndComeBackThroughFilesAndDeletingAsksFirst)
{
    window->addNewPreset(QStringLiteral("Cue list"));
    window->doubleClickCatalogue(categoryRow("Cue Number"), -1);
    dialogs->enqueueSave(path("out.znpreset"));
    window->exportPreset();
    ASSERT_TRUE(runUntil([&] { return QFile::exists(path("out.znpreset")); }));
    EXPECT_EQ(dialogs->saveRequests().back().suggestedName, QStringLiteral("Cue list_ReportPreset.znpreset"));

    dialogs->enqueueOpen({path("out.znpreset")});
    window->importPreset();
    // The two presets the list began with, the one added above and the imported one.
    ASSERT_TRUE(runUntil([&] { return window->presets().settings.size() == 4; }));
    EXPECT_EQ(window->presets().settings.back().name, QStringLiteral("Cue list"));
    EXPECT_FALSE(window->presets().settings.back().predefinedDefault);
    ASSERT_EQ(window->presets().settings.back().scriptDataColumns.size(), 1u);

    // The text begins with the signature of a binary property list, so the first bytes look right
    // and decoding has to fail further on.
    QFile junk(path("junk.znpreset"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("bplist00 but not really");
    junk.close();
    dialogs->enqueueOpen({path("junk.znpreset")});
    window->importPreset();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
    EXPECT_EQ(alerts->requests().back().message, QStringLiteral("Failed to decode preset from junk.znpreset."));
    EXPECT_EQ(window->presets().settings.size(), 4u);

    // Without this the wait below would end at once on the alert left by the junk file.
    alerts->clear();
    alerts->enqueue(1); // Cancel
    window->selectPreset(3);
    window->removeSelectedPreset();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
    EXPECT_EQ(alerts->requests().back().message,
              QStringLiteral("Do you really want to delete the report preset \"Cue list\"?"));
    drainEvents();
    EXPECT_EQ(window->presets().settings.size(), 4u);
    alerts->enqueue(0); // Delete
    window->removeSelectedPreset();
    ASSERT_TRUE(runUntil([&] { return window->presets().settings.size() == 3; }));
}

} // namespace
} // namespace zn::test
