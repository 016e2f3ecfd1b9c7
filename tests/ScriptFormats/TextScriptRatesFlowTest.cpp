// File ▸ Export ▸ Script as Text… and File ▸ Import ▸ Text Script… as a user takes them, at every
// rate: the file keeps the project's rate, and an import that changes it says so and is undone.
#include "CharacterEditor/ZNBasicCharacterSelectionSheetWindowController.h"
#include "FormatCommandsFlow.h"
#include "GenericImport/Sheet/ZNTabularImportCommands.h"
#include "MainWindow/ZNShellDocument.h"
#include "Platform/ObjectGraph/UndoManager.h"

#include <QFileInfo>
#include <QPushButton>

namespace zn::test {
namespace {

struct RateCase {
    const char* name;
    float rate;
    bool drop;
    QStringList labels; // lines on these labels
};

const RateCase kRates[] = {
    {"23.976", 23.976f, false, {"10:00:00:00", "10:10:00:23", "10:45:30:12"}},
    {"29.97 DF", 29.97f, true, {"10;00;00;00", "10;10;00;23", "10;45;30;29"}},
    {"50", 50.0f, false, {"10:00:00:00", "10:10:00:23", "10:45:30:49"}},
    {"59.94", 59.94f, false, {"10:00:00:00", "10:10:00:23", "10:45:30:59"}},
    {"60", 60.0f, false, {"10:00:00:00", "10:10:00:23", "10:45:30:59"}},
};

class TextScriptRatesFlow : public FormatCommandsFlow {
protected:
    // Text Script… is the tabular import's command, which hands a native script on.
    void SetUp() override
    {
        ZNTabularImportCommands::registerMaker();
        FormatCommandsFlow::SetUp();
        ZNLanguage::makeDefault(ZNLanguage::languageWithCode(QStringLiteral("en"), context()));
    }
    void TearDown() override
    {
        FormatCommandsFlow::TearDown();
        ZNDocumentExtensions::unregisterMaker(QString::fromLatin1(kZNTabularImportExtension));
    }
    // The project at that rate from 10:00:00:00, holding a line on each label.
    void startWithLines(const RateCase& c)
    {
        startAt(c.rate, c.drop);
        addLines(c.labels);
    }
    void exportTo(const QString& path)
    {
        QFile::remove(path);
        shell.dialogs->enqueueSave(path);
        trigger("exportTextMenuItem");
        ZNBasicCharacterSelectionSheetWindowController* choice = nullptr;
        ASSERT_TRUE(runUntil([&] {
            choice = shell.current()->mainWindow()->findChild<ZNBasicCharacterSelectionSheetWindowController*>();
            return choice && choice->isVisible();
        }));
        choice->proceedButton()->click();
        ASSERT_TRUE(runUntil([&] { return QFileInfo(path).size() > 0; }, 20000));
        drainEvents();
    }
    void importFile(const QString& path, qsizetype lines) { importThrough("importTextScriptMenuItem", path, lines); }
};

// Exported and imported again, a project keeps its rate and every line its label.
TEST_F(TextScriptRatesFlow, ARoundTripKeepsTheRateAndEveryLabel)
{
    for (const RateCase& c : kRates) {
        SCOPED_TRACE(c.name);
        startWithLines(c);
        ASSERT_EQ(labels(), c.labels);
        const QString rateBefore = project()->framerateOption().name();
        const QString path = shell.dir.filePath(QStringLiteral("%1.txt").arg(QLatin1String(c.name)));
        exportTo(path);
        ASSERT_FALSE(HasFatalFailure());

        clearScript();
        shell.alerts->clear();
        importFile(path, c.labels.size());
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(project()->framerateOption().name().toStdString(), rateBefore.toStdString());
        EXPECT_EQ(labels().join(u' ').toStdString(), c.labels.join(u' ').toStdString());
        EXPECT_TRUE(shell.alerts->requests().empty()) << shell.alerts->requests().front().message.toStdString();
    }
}

// A script of another rate gives the project its rate and tells so; Edit ▸ Undo gives the rate
// before back, and with it the label of every line that was there.
TEST_F(TextScriptRatesFlow, AnImportThatChangesTheRateSaysSoAndUndoGivesItBack)
{
    const QString path = write(QStringLiteral("spot.txt"), "%!Zarnel/25\ten\n"
                                                           "***Spot\t10:00:20:00\n"
                                                           "BEN\t10:00:20:00\t10:00:22:12\tHi.\n");
    for (const RateCase& c : kRates) {
        SCOPED_TRACE(c.name);
        startWithLines(c);
        const QString rateBefore = project()->framerateOption().name();
        context()->undoManager()->removeAllActions();
        shell.alerts->clear();

        importFile(path, c.labels.size() + 1);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(project()->framerateOption().name(), QStringLiteral("25 fps"));
        EXPECT_TRUE(labels(true).contains(QStringLiteral("10:00:20:00-10:00:22:12")));
        ASSERT_TRUE(runUntil([&] { return !shell.alerts->requests().empty(); }));
        EXPECT_EQ(shell.alerts->requests().front().title, QStringLiteral("Import Finished"));
        EXPECT_EQ(shell.alerts->requests().front().message.toStdString(),
                  QStringLiteral("The project's frame rate changed from %1 to 25 fps. Edit ▸ Undo Change Frame Rate "
                                 "gives it %1 again.")
                      .arg(rateBefore)
                      .toStdString());

        shell.app->validateMenuItems();
        EXPECT_EQ(shell.app->menuItem("undoMenuItem")->text().toStdString(), "Undo Change Frame Rate");
        trigger("undoMenuItem");
        drainEvents();
        EXPECT_EQ(project()->framerateOption().name(), rateBefore);
        QStringList kept = labels();
        EXPECT_EQ(kept.size(), c.labels.size() + 1) << "the import itself stays";
        for (const QString& label : c.labels)
            EXPECT_TRUE(kept.contains(label)) << label.toStdString();
    }
}

} // namespace
} // namespace zn::test
