// File ▸ Import ▸ EBU STL Subtitles… into projects of every rate, as a user takes it: the panel,
// the sheet, the lines where the file puts them.
#include "STLBuilder.h"
#include "ScriptFormats/FormatCommandsFlow.h"
#include "SubtitleFormats/SubtitleImport/ZNSubtitleImportSheets.h"

#include <QCheckBox>
#include <QComboBox>

namespace zn::test {
namespace {

using Stamp = std::array<std::uint8_t, 4>;

class STLRatesFlow : public FormatCommandsFlow {
protected:
    // A file of one subtitle, chosen in the open panel: its sheet, with the rate menu.
    ZNSTLImportOptionsWindowController* openSheet(const char* diskFormat, Stamp in, Stamp out)
    {
        STLBuilder file;
        file.diskFormat = diskFormat;
        file.blocks = {{0, 0xFF, 0, in, out, "Bonjour.", 0}};
        shell.dialogs->enqueueOpen({write(QStringLiteral("reel.stl"), file.bytes())});
        trigger("importSTLMenuItem");
        return shownSheet<ZNSTLImportOptionsWindowController>();
    }
    static QComboBox* rates(ZNSTLImportOptionsWindowController* sheet)
    {
        return sheet->findChild<QComboBox*>(QStringLiteral("framerate"));
    }
    // Confirmed as it stands, or with the project to take the rate chosen: the line's labels.
    QString confirm(ZNSTLImportOptionsWindowController* sheet, bool adopt)
    {
        sheet->findChild<QCheckBox*>(QStringLiteral("adoptFramerate"))->setChecked(adopt);
        return confirmedLabels(sheet);
    }
};

// The file's frames count at the file's rate (its general block says 24, 25, 30, 50 or 60; a 24,
// 30 or 60 for a picture of the 1000/1001 rates is 23.976, 29.97 or 59.94) whatever the project
// counts at, ticked or not: a line lands on the picture where the file puts it, and a rate the
// project does not count at is told. The sheet offers the project's own rate, also off the list.
TEST_F(STLRatesFlow, TheFilesFramesCountAtItsOwnRateWhateverTheProjectCountsAt)
{
    const struct {
        const char* name;
        float projectRate;
        bool projectDrop;
        const char* diskFormat;
        Stamp in, out;
        bool adopt;
        const char* preselected; // the sheet's rate of the file
        const char* rateAfter;
        const char* landed;
        const char* told; // what is said after the import of a file counted at another rate
    } cases[] = {
        {"25 into 50",
         50.0f,
         false,
         "STL25.01",
         {10, 0, 3, 12},
         {10, 0, 5, 24},
         false,
         "25 fps",
         "50.000 fps",
         "10:00:03:24-10:00:05:48",
         "The file counts at 25 fps and the project at 50.000 fps. Its lines keep the places the file gives them "
         "on the picture and take the labels of the project's frames nearest to them: the first, 10:00:03:12 in "
         "the file, is 10:00:03:24 here."},
        {"30 into 59.94",
         59.94f,
         false,
         "STL30.01",
         {10, 0, 3, 15},
         {10, 0, 5, 29},
         false,
         "29.97 fps",
         "59.940 fps",
         "10:00:03:30-10:00:05:58",
         "The file counts at 29.97 fps and the project at 59.940 fps"},
        {"30 into 60",
         60.0f,
         false,
         "STL30.01",
         {10, 0, 3, 15},
         {10, 0, 5, 29},
         false,
         "30 fps",
         "60 fps",
         "10:00:03:30-10:00:05:58",
         "The file counts at 30 fps and the project at 60 fps"},
        {"30 into 29.97 DF past a dropped minute",
         29.97f,
         true,
         "STL30.01",
         {10, 1, 0, 2},
         {10, 1, 2, 0},
         false,
         "29.97 fps DF",
         "29.97 fps DF",
         "10;01;00;02-10;01;02;00",
         nullptr},
        {"30 into 23.976",
         23.976f,
         false,
         "STL30.01",
         {10, 0, 3, 15},
         {10, 0, 5, 0},
         false,
         "29.97 fps",
         "23.976 fps",
         "10:00:03:12-10:00:05:00",
         "the first, 10:00:03:15 in the file, is 10:00:03:12 here."},
        // Ticked, the project counts at the file's rate: the labels are the file's own.
        {"25 into 50, adopted",
         50.0f,
         false,
         "STL25.01",
         {10, 0, 3, 12},
         {10, 0, 5, 24},
         true,
         "25 fps",
         "25 fps",
         "10:00:03:12-10:00:05:24",
         nullptr},
        // A 60 of a file beside a picture of the 1000/1001 rates is 59.94, as 30 is 29.97 and 24 is
        // 23.976: the labels are the file's, and nothing is to be told.
        {"60 into 59.94",
         59.94f,
         false,
         "STL60.01",
         {10, 0, 1, 0},
         {10, 0, 2, 59},
         false,
         "59.940 fps",
         "59.940 fps",
         "10:00:01:00-10:00:02:59",
         nullptr},
        {"24 into 23.976",
         23.976f,
         false,
         "STL24.01",
         {10, 0, 3, 23},
         {10, 0, 5, 0},
         false,
         "23.976 fps",
         "23.976 fps",
         "10:00:03:23-10:00:05:00",
         nullptr},
        {"60 into 25, kept",
         25.0f,
         false,
         "STL60.01",
         {10, 0, 1, 15},
         {10, 0, 2, 0},
         false,
         "60 fps",
         "25 fps",
         "10:00:01:06-10:00:02:00",
         "The file counts at 60 fps and the project at 25 fps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAt(c.projectRate, c.projectDrop);
        shell.alerts->clear();
        const QString projectRate = project()->framerateOption().name();
        ZNSTLImportOptionsWindowController* sheet = openSheet(c.diskFormat, c.in, c.out);
        ASSERT_NE(sheet, nullptr);
        EXPECT_NE(rates(sheet)->findText(projectRate), -1) << "the project's rate is offered";
        EXPECT_EQ(rates(sheet)->currentText().toStdString(), c.preselected);
        EXPECT_EQ(confirm(sheet, c.adopt).toStdString(), c.landed);
        EXPECT_EQ(project()->framerateOption().name().toStdString(), c.rateAfter);
        auto toldOfRate = [&] {
            for (const AlertRequest& alert : shell.alerts->requests())
                if (alert.title == QStringLiteral("The file's frames were counted at its own rate"))
                    return alert.message;
            return QString();
        };
        if (c.told) {
            EXPECT_TRUE(runUntil([&] { return !toldOfRate().isEmpty(); }, 20000));
            EXPECT_TRUE(toldOfRate().contains(QString::fromLatin1(c.told))) << toldOfRate().toStdString();
        } else {
            drainEvents(5);
            EXPECT_EQ(toldOfRate(), QString());
        }
    }
}

// A 25 fps file into a 50 fps project, choosing the project's own rate in the sheet: nothing to
// adopt, and the frames still count at 25.
TEST_F(STLRatesFlow, ChoosingTheProjectsRateKeepsItAndReadsTheFramesAtTheFilesRate)
{
    startAt(50.0f, false);
    ZNSTLImportOptionsWindowController* sheet = openSheet("STL25.01", {10, 0, 3, 12}, {10, 0, 4, 0});
    ASSERT_NE(sheet, nullptr);
    rates(sheet)->setCurrentIndex(rates(sheet)->findText(QStringLiteral("50.000 fps")));
    EXPECT_FALSE(sheet->hasDifferentFramerate());
    EXPECT_FALSE(sheet->findChild<QCheckBox*>(QStringLiteral("adoptFramerate"))->isVisibleTo(sheet));
    EXPECT_EQ(confirm(sheet, true), QStringLiteral("10:00:03:24-10:00:04:00"));
    EXPECT_EQ(project()->framerateOption().name(), QStringLiteral("50.000 fps"));
}

} // namespace
} // namespace zn::test
