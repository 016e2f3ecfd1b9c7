// File ▸ Export ▸ Project as XML… and File ▸ Import ▸ Zarnel XML… as a user takes them, at every
// rate: the file keeps the project's rate, and an import that changes it says so and is undone.
#include "FormatCommandsFlow.h"
#include "Models/ZNLanguage.h"
#include "Platform/ObjectGraph/UndoManager.h"

#include <QFileInfo>

namespace zn::test {
namespace {

class ProjectXMLFlow : public FormatCommandsFlow {
protected:
    void SetUp() override
    {
        FormatCommandsFlow::SetUp();
        ZNLanguage::makeDefault(ZNLanguage::languageWithCode(QStringLiteral("en"), context()));
    }
    void importFile(const QString& path, qsizetype lines) { importThrough("importXMLMenuItem", path, lines); }
};

// Exported and imported again, a project keeps its rate and every line its label; the file says
// the rate as older versions read it and as a fraction.
TEST_F(ProjectXMLFlow, ARoundTripKeepsTheRateAndEveryLabel)
{
    const struct {
        const char* name;
        float rate;
        bool drop;
        QStringList labels;
        const char* fps; // the element written
    } cases[] = {
        {"23.976",
         23.976f,
         false,
         {"10:00:00:00", "10:10:00:23", "10:45:30:12"},
         "<fps exact=\"24000/1001\">23.976</fps>"},
        {"29.97 DF",
         29.97f,
         true,
         {"10;00;00;00", "10;10;00;23", "10;45;30;12"},
         "<fps exact=\"30000/1001\">29.97 DF</fps>"},
        {"50", 50.0f, false, {"10:00:00:00", "10:10:00:23", "10:45:30:49"}, "<fps exact=\"50000/1000\">50</fps>"},
        {"59.94",
         59.94f,
         false,
         {"10:00:00:00", "10:10:00:23", "10:45:30:59"},
         "<fps exact=\"60000/1001\">59.94</fps>"},
        {"60", 60.0f, false, {"10:00:00:00", "10:10:00:23", "10:45:30:59"}, "<fps exact=\"60000/1000\">60</fps>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearScript();
        project()->setTimeCodeOptionWithFramerate(c.rate, c.drop);
        project()->setMasterStartOffsetTimecode(c.labels.front());
        addLines(c.labels);
        ASSERT_EQ(labels(), c.labels);
        const QString rateBefore = project()->framerateOption().name();
        const QString path = shell.dir.filePath(QStringLiteral("%1.xml").arg(QLatin1String(c.name)));
        QFile::remove(path);

        shell.dialogs->enqueueSave(path);
        trigger("exportXMLMenuItem");
        ASSERT_TRUE(runUntil([&] { return QFileInfo(path).size() > 0; }, 20000));
        drainEvents();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains(c.fps));

        clearScript();
        shell.alerts->clear();
        importFile(path, c.labels.size());
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(project()->framerateOption().name(), rateBefore);
        EXPECT_EQ(labels(), c.labels);
        EXPECT_TRUE(shell.alerts->requests().empty()) << shell.alerts->requests().front().message.toStdString();
    }
}

// A file of another rate (an older version's "25") gives the project its rate, tells so, and
// Edit ▸ Undo gives the rate before back, every line keeping its place on the picture.
TEST_F(ProjectXMLFlow, AnImportThatChangesTheRateSaysSoAndUndoGivesItBack)
{
    const QByteArray old = "<znproject version=\"8\"><fps>25</fps><languages><language index=\"0\" code=\"41\"/>"
                           "</languages><characters><character index=\"0\" r=\"1\" g=\"0\" b=\"0\" a=\"1\">BEN"
                           "</character></characters><scenes><scene name=\"Old\"><time start=\"36000\"/><filmedlines>"
                           "<filmedline number=\"1\"><time start=\"36010\" duration=\"2\"/><linecharacter id=\"0\"/>"
                           "<spokenlines><spokenline language=\"0\"><text>Hi.</text></spokenline></spokenlines>"
                           "</filmedline></filmedlines></scene></scenes></znproject>";
    const QString path = write(QStringLiteral("old.xml"), old);
    const struct {
        const char* name;
        float rate;
        bool drop;
        const char* line; // a line of the project before
        const char* rateName;
        QStringList labelsAfter; // at 25 fps: the line before and the one imported
    } cases[] = {
        {"59.94", 59.94f, false, "10:00:05:30", "59.940 fps", {"10:00:10:00", "10:00:41:13"}},
        {"50", 50.0f, false, "10:00:05:30", "50.000 fps", {"10:00:05:15", "10:00:10:00"}},
        {"29.97 DF", 29.97f, true, "10;00;05;15", "29.97 fps DF", {"10:00:05:12", "10:00:10:00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearScript();
        project()->setTimeCodeOptionWithFramerate(c.rate, c.drop);
        project()->setMasterStartOffsetTimecode(c.drop ? QStringLiteral("10;00;00;00") : QStringLiteral("10:00:00:00"));
        addLines({QString::fromLatin1(c.line)});
        context()->undoManager()->removeAllActions();
        shell.alerts->clear();

        importFile(path, 2);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(project()->framerateOption().name(), QStringLiteral("25 fps"));
        ASSERT_TRUE(runUntil([&] { return !shell.alerts->requests().empty(); }));
        EXPECT_EQ(shell.alerts->requests().front().title, QStringLiteral("Import Finished"));
        EXPECT_EQ(shell.alerts->requests().front().message.toStdString(),
                  QStringLiteral("The project's frame rate changed from %1 to 25 fps. Edit ▸ Undo Change Frame Rate "
                                 "gives it %1 again.")
                      .arg(QLatin1String(c.rateName))
                      .toStdString());
        QStringList sorted = labels();
        sorted.sort();
        EXPECT_EQ(sorted, c.labelsAfter);

        shell.app->validateMenuItems();
        EXPECT_EQ(shell.app->menuItem("undoMenuItem")->text().toStdString(), "Undo Change Frame Rate");
        trigger("undoMenuItem");
        drainEvents();
        EXPECT_EQ(project()->framerateOption().name().toStdString(), c.rateName);
        EXPECT_EQ(labels().size(), 2) << "the import itself stays";
        EXPECT_TRUE(labels().contains(QString::fromLatin1(c.line)));
    }

    // An older file at the project's own rate changes nothing and says nothing.
    clearScript();
    project()->setTimeCodeOptionWithFramerate(25.0f, false);
    shell.alerts->clear();
    importFile(path, 1);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(project()->framerateOption().name(), QStringLiteral("25 fps"));
    EXPECT_EQ(labels(), QStringList{QStringLiteral("10:00:10:00")});
    EXPECT_TRUE(shell.alerts->requests().empty());
}

} // namespace
} // namespace zn::test
