// File ▸ Import ▸ TTML Subtitles… of files at every rate into projects at every rate, as a user
// takes it: the panel, the sheet naming the file's rate, the project taking it when ticked.
#include "Platform/ObjectGraph/UndoManager.h"
#include "ScriptFormats/FormatCommandsFlow.h"
#include "SubtitleFormats/SubtitleImport/ZNSubtitleImportSheets.h"

#include <QCheckBox>
#include <QLabel>

namespace zn::test {
namespace {

// One subtitle at a frame timecode, written as a hand writer or ttconv writes the rate: the
// nominal rate and, for the 1000/1001 rates, the multiplier.
QByteArray ttmlAt(const char* rate, const char* begin, const char* end)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<tt xmlns=\"http://www.w3.org/ns/ttml\" xmlns:ttp=\"http://www.w3.org/ns/ttml#parameter\" "
                      "ttp:timeBase=\"smpte\" ") +
           rate + " xml:lang=\"en\"><body><div><p begin=\"" + begin + "\" end=\"" + end +
           "\">Hello there.</p></div></body></tt>\n";
}

class TTMLRatesFlow : public FormatCommandsFlow {
protected:
    // The project at that rate from 10:00:00:00, without lines, undo steps or alerts.
    void startFreshAt(float rate, bool drop)
    {
        startAt(rate, drop);
        context()->undoManager()->removeAllActions();
        drainEvents();
        shell.alerts->clear();
    }
    ZNTTMLImportOptionsWindowController* openSheet(const QByteArray& bytes)
    {
        shell.dialogs->enqueueOpen({write(QStringLiteral("episode.ttml"), bytes)});
        trigger("importTTMLMenuItem");
        return shownSheet<ZNTTMLImportOptionsWindowController>();
    }
    static QCheckBox* adoptBox(ZNTTMLImportOptionsWindowController* sheet)
    {
        return sheet->findChild<QCheckBox*>(QStringLiteral("adoptFramerate"));
    }
};

constexpr const char* k5994 = "ttp:frameRate=\"60\" ttp:frameRateMultiplier=\"1000 1001\"";
constexpr const char* k50 = "ttp:frameRate=\"50\"";

// The sheet names the file's rate, off the standard list too (50, 59.94), and ticked, the project
// counts at it: the line's labels are the file's own. A file at the project's rate asks nothing.
TEST_F(TTMLRatesFlow, TheProjectTakesTheFilesRateOffTheListToo)
{
    const struct {
        const char* name;
        float projectRate;
        bool projectDrop;
        const char* fileRate;
        const char* end;
        const char* shown; // the sheet's rate of the file
        bool asked; // the box to take it is offered
        const char* rateAfter;
    } cases[] = {
        {"59.94 into 23.976", 23.976f, false, k5994, "10:00:05:59", "59.940 fps", true, "59.940 fps"},
        {"59.94 into 29.97 DF", 29.97f, true, k5994, "10:00:05:59", "59.940 fps", true, "59.940 fps"},
        {"59.94 into 50", 50.0f, false, k5994, "10:00:05:59", "59.940 fps", true, "59.940 fps"},
        {"59.94 into 60", 60.0f, false, k5994, "10:00:05:59", "59.940 fps", true, "59.940 fps"},
        {"50 into 59.94", 59.94f, false, k50, "10:00:05:49", "50.000 fps", true, "50.000 fps"},
        {"50 into 25", 25.0f, false, k50, "10:00:05:49", "50.000 fps", true, "50.000 fps"},
        {"59.94 into 59.94", 59.94f, false, k5994, "10:00:05:59", "59.940 fps", false, "59.940 fps"},
        {"50 into 50", 50.0f, false, k50, "10:00:05:49", "50.000 fps", false, "50.000 fps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startFreshAt(c.projectRate, c.projectDrop);
        ZNTTMLImportOptionsWindowController* sheet = openSheet(ttmlAt(c.fileRate, "10:00:03:30", c.end));
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("framerate"))->text().toStdString(), c.shown);
        EXPECT_EQ(adoptBox(sheet)->isVisibleTo(sheet), c.asked);
        EXPECT_EQ(confirmedLabels(sheet).toStdString(),
                  QStringLiteral("10:00:03:30-%1").arg(QLatin1String(c.end)).toStdString());
        EXPECT_EQ(project()->framerateOption().name().toStdString(), c.rateAfter);
    }
}

// Unticked, the project keeps its rate and the line its place on the picture; ticked, Edit ▸ Undo
// takes the import back, then the rate.
TEST_F(TTMLRatesFlow, TheRateTakenIsUndoneAndAnUntickedBoxKeepsTheProjectsRate)
{
    startFreshAt(50.0f, false);
    ZNTTMLImportOptionsWindowController* sheet = openSheet(ttmlAt(k5994, "10:00:03:30", "10:00:05:59"));
    ASSERT_NE(sheet, nullptr);
    adoptBox(sheet)->setChecked(false);
    // 10:00:03:30 at 59.94 is 36 s later on the picture than at 50: its timecode runs slow.
    EXPECT_EQ(confirmedLabels(sheet), QStringLiteral("10:00:39:25-10:00:41:49"));
    EXPECT_EQ(project()->framerateOption().name(), QStringLiteral("50.000 fps"));

    startFreshAt(50.0f, false);
    sheet = openSheet(ttmlAt(k5994, "10:00:03:30", "10:00:05:59"));
    ASSERT_NE(sheet, nullptr);
    adoptBox(sheet)->setChecked(true);
    EXPECT_EQ(confirmedLabels(sheet), QStringLiteral("10:00:03:30-10:00:05:59"));
    EXPECT_EQ(project()->framerateOption().name(), QStringLiteral("59.940 fps"));
    for (const char* step : {"Undo Import TTML Subtitles", "Undo Change Frame Rate"}) {
        shell.app->validateMenuItems();
        EXPECT_EQ(shell.app->menuItem("undoMenuItem")->text().toStdString(), step);
        trigger("undoMenuItem");
        drainEvents();
    }
    EXPECT_TRUE(labels().isEmpty());
    EXPECT_EQ(project()->framerateOption().name(), QStringLiteral("50.000 fps"));
}

} // namespace
} // namespace zn::test
