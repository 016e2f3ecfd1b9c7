/*
 * Checks how a row of imported text cells is typed, validated, edited and folded into another.
 * Detection looks at the cells alone and leaves guessed kinds, the highest frame number and a
 * feet-and-frames flag on the row. Validation then takes the chosen columns and a frame rate, and
 * leaves colours and tooltips per cell. Two index bases are in use: column indices start with the
 * Include column, while cell indices start with the first piece of data, so column 1 is cell 0.
 */
#include "GenericImport/IntermediateData/ZNScriptImportDataRow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zn {
namespace {

using K = ZNImportColumnType;

// Puts the Include column in front of the given kinds, as the row methods expect. The first kind
// passed is therefore columns[1] and describes cell 0.
ZNScriptImportDataColumns columnsOf(std::initializer_list<K> kinds)
{
    ZNScriptImportDataColumns columns{ZNScriptImportDataColumn::ofType(K::Include)};
    for (K kind : kinds)
        columns.push_back(ZNScriptImportDataColumn::ofType(kind));
    return columns;
}

ZNScriptImportDataRow rowOf(QStringList cells)
{
    return ZNScriptImportDataRow(std::move(cells), 1, true);
}

std::vector<K> guessedKinds(const ZNScriptImportDataRow& row)
{
    std::vector<K> kinds;
    for (const auto& t : row.recommendedTypes)
        kinds.push_back(t.type());
    return kinds;
}

TEST(ColumnTypeTest, TitlesFlagsAndEquality)
{
    // 25 still has a title of its own; 26 and a number as far off as 1000 both give "Ignore"
    // instead of failing.
    EXPECT_EQ(ZNScriptImportDataColumnType::titleOfType(25), QStringLiteral("Words Progress"));
    EXPECT_EQ(ZNScriptImportDataColumnType::titleOfType(26), QStringLiteral("Ignore"));
    EXPECT_EQ(ZNScriptImportDataColumnType::titleOfType(1000), QStringLiteral("Ignore"));

    ZNScriptImportDataColumnType script(K::Script);
    EXPECT_FALSE(script.isFullTimecodeFormat());
    ZNScriptImportDataColumnType duration(K::Duration);
    duration.setTimeFormatType(ZNTimeFormatType::MMSSFF);
    EXPECT_TRUE(duration.isFullTimecodeFormat());
    // A time column alone is not enough: with the Mixed format it counts neither as full timecode
    // nor as HHMMSS.
    ZNScriptImportDataColumnType out(K::TimecodeOut);
    out.setTimeFormatType(ZNTimeFormatType::Mixed);
    EXPECT_FALSE(out.isFullTimecodeFormat());
    EXPECT_FALSE(out.isHHMMSSTimeFormat());

    ZNScriptImportDataColumnType french(K::Script);
    french.setLanguageCode(QStringLiteral("fr"));
    // Equality disregards the language code, so two Script columns in different languages compare
    // equal.
    EXPECT_EQ(script, french);
    script.setType(K::Character);
    EXPECT_EQ(script.name(), QStringLiteral("Character"));
}

TEST(ImportRowTest, GuessesTheKindOfEachCell)
{
    struct Case {
        QStringList cells;
        std::vector<K> kinds;
        std::uint64_t maxFrame;
    };
    // With three timecodes, the earliest (10 s) becomes the in, the latest (20 s) the out, and the
    // one between is ignored, whatever their order in the row. A time without frames still counts
    // as an out but adds nothing to maxFrame, which is the highest frames field seen: 5 from 00
    // and 05 in the first case.
    const Case cases[] = {
        {{"01:00:10:00", "Anna", "01:00:12:05"}, {K::TimecodeIn, K::Unknown, K::TimecodeOut}, 5},
        {{"01:00:20:00", "01:00:10:00", "01:00:15:00"}, {K::TimecodeOut, K::TimecodeIn, K::Ignore}, 0},
        {{"01:00:10:00", "01:00:12"}, {K::TimecodeIn, K::TimecodeOut}, 0},
        {{"ab", "Reel 2", "Hello there"}, {K::Ignore, K::Scene, K::Unknown}, 0},
    };
    for (const auto& c : cases) {
        auto row = rowOf(c.cells);
        row.detectTypes();
        EXPECT_EQ(guessedKinds(row), c.kinds) << qPrintable(c.cells.join(u','));
        EXPECT_EQ(row.maxFrame, c.maxFrame) << qPrintable(c.cells.join(u','));
    }
    auto feet = rowOf({"123+05", "Anna"});
    feet.detectTypes();
    EXPECT_TRUE(feet.asFeetFrames);
    // A feet-and-frames cell reports 24, not the 5 written after the plus sign.
    EXPECT_EQ(feet.maxFrame, 24u);
}

TEST(ImportRowTest, FeetAndFramesNeedMoreThanThreeQuartersOfTheRows)
{
    // Builds a list of rows in which the first ones, as many as asked, carry the feet flag.
    auto rows = [](int feet, int all) {
        ZNScriptImportDataRows list;
        for (int i = 0; i < all; ++i) {
            auto row = std::make_shared<ZNScriptImportDataRow>();
            row->asFeetFrames = i < feet;
            list.push_back(row);
        }
        return list;
    };
    // The limit is strict: 3 of 4 is exactly 0.75 and is refused, 4 of 5 is 0.8 and passes.
    EXPECT_FALSE(ZNScriptImportDataRow::isUsingFeetAndFramesTimeCodeWithRows(rows(3, 4)));
    EXPECT_TRUE(ZNScriptImportDataRow::isUsingFeetAndFramesTimeCodeWithRows(rows(4, 5)));
}

TEST(ImportRowTest, TimecodeHelpers)
{
    // The frames are the fourth field, with semicolons accepted as separators; a time of three
    // fields has none and gives 0.
    EXPECT_EQ(ZNScriptImportDataRow::frameFromString(QStringLiteral("10;00;00;12")), 12u);
    EXPECT_EQ(ZNScriptImportDataRow::frameFromString(QStringLiteral("10:00:00")), 0u);
    // Frames past every integer are past every rate, not frame 0.
    for (const QString& frames :
         {QStringLiteral("9223372036854775808"), QStringLiteral("99999999999999999999"), QString(400, u'9')})
        EXPECT_EQ(ZNScriptImportDataRow::frameFromString(QStringLiteral("10:00:02:") + frames),
                  std::uint64_t(std::numeric_limits<long long>::max()))
            << frames.size() << " digits";
    // One second and 12 of 24 frames make 1.5. Further down, 10:52:30 is 36000 + 3120 + 30 = 39150
    // seconds. In the drop-frame case, labels 00 and 01 are skipped in that minute, so 00:01:00:02
    // is frame 1800, and at 1001/30000 s a frame it falls at 60.06 s.
    EXPECT_DOUBLE_EQ(ZNScriptImportDataRow::timeFromString(QStringLiteral("00:00:01:12"), 24.f), 1.5);
    // A clock time without frames, as a spreadsheet shows a time of day, is hours, minutes, seconds.
    EXPECT_DOUBLE_EQ(ZNScriptImportDataRow::timeFromString(QStringLiteral("10:52:30"), 24.f), 39150.0);
    // Read as the import reads a cell of a column read by frames: seconds and frames.
    EXPECT_DOUBLE_EQ(ZNScriptImportDataRow::timeFromString(QStringLiteral("01:12"), 24.f), 1.5);
    // At 29.97 DF the frames of a dropping minute's first second count from the minute's first label.
    EXPECT_DOUBLE_EQ(ZNScriptImportDataRow::timeFromString(QStringLiteral("00:01:00:02"), 29.97f, true),
                     1800 * 1001 / 30000.0);
}

TEST(ImportRowTest, ValidationMarksFramesOrderAndShortLines)
{
    const auto columns = columnsOf({K::TimecodeIn, K::Character, K::TimecodeOut, K::Script});
    struct Case {
        QStringList cells;
        double fps;
        std::vector<ZNCellColour> colours;
        QString inTip;
    };
    const auto R = ZNCellColour::Red;
    const auto Tx = ZNCellColour::Text;
    const QString tenWords = QStringLiteral("one two three four five six seven eight nine ten");
    // Frames run from 0 to 24 at 25 fps, so 25 is marked and 24 passes, its tooltip being the
    // cell's own text. A bad frame colours just its own cell, but a wrong order or a too short
    // duration colours both time cells. The last case has ten words in a duration of zero.
    const Case cases[] = {
        {{"01:00:00:25", "Anna", "01:00:05:00", "Hi"}, 25, {R, Tx, Tx, Tx}, "Frame value seems to be out of range."},
        {{"01:00:00:24", "Anna", "01:00:05:00", "Hi"}, 25, {Tx, Tx, Tx, Tx}, "01:00:00:24"},
        {{"01:00:05:00", "Anna", "01:00:04:00", "Hi"},
         25,
         {R, Tx, R, Tx},
         "Timecode in seems to be after timecode out."},
        {{"01:00:00:00", "Anna", "01:00:00:00", tenWords}, 25, {R, Tx, R, Tx}, "Duration is too short."},
    };
    for (const auto& c : cases) {
        auto row = rowOf(c.cells);
        row.validateRowDataAndStoreValuesWithColumnTypes(columns, c.fps, false);
        EXPECT_EQ(row.colours, c.colours) << qPrintable(c.cells.join(u','));
        EXPECT_EQ(row.toolTipOfDataAtIndex(0), c.inTip);
    }
    auto inverted = rowOf({"01:00:05:00", "Anna", "01:00:04:00", "Hi"});
    inverted.validateRowDataAndStoreValuesWithColumnTypes(columns, 25, false);
    // The same fault is worded from the side of the cell it is shown on, so the out cell has its
    // own text.
    EXPECT_EQ(inverted.toolTipOfDataAtIndex(2), QStringLiteral("Timecode out seems to be before timecode in."));

    // A scene row is not checked for order.
    const auto sceneColumns = columnsOf({K::TimecodeIn, K::Scene, K::TimecodeOut});
    auto scene = rowOf({"01:00:05:00", "Scene 1", "01:00:04:00"});
    // These are the reversed times that turned red above; the Scene column in place of Character
    // and Script makes the difference.
    scene.validateRowDataAndStoreValuesWithColumnTypes(sceneColumns, 25, false);
    EXPECT_TRUE(scene.isSceneRow());
    EXPECT_EQ(scene.colours, (std::vector<ZNCellColour>{Tx, Tx, Tx}));

    // The frames weighed against the rate are those of the time columns: SubRip's milliseconds
    // after a colon are none, a timecode typed among clock times has them, a note's are not read.
    auto timed = columnsOf({K::TimecodeIn, K::TimecodeOut, K::Comments});
    // Index 0 is the Include column, so 1 and 2 are the in and out columns.
    timed[1].timeConverter = ZNTimeStringConverter(ZNTimeFormatType::SRT);
    timed[2].timeConverter = ZNTimeStringConverter(ZNTimeFormatType::HHMMSS);
    auto mixed = rowOf({"00:00:01:500", "00:00:02:40", "cut at 01:00:00:75"});
    mixed.detectTypes();
    mixed.validateRowDataAndStoreValuesWithColumnTypes(timed, 25, false);
    EXPECT_EQ(mixed.colours, (std::vector<ZNCellColour>{Tx, R, Tx}));
    // 40 comes from the out cell. Neither the 500 of the SRT cell nor the 75 in the comment may be
    // left here after validation.
    EXPECT_EQ(mixed.maxFrame, 40u);
}

TEST(ImportRowTest, ShortDurationSuggestsAnEndWithTheColumnsConverter)
{
    auto columns = columnsOf({K::TimecodeIn, K::TimecodeOut, K::Script});
    columns[1].timeConverter = ZNTimeStringConverter(ZNTimeFormatType::SRT);
    columns[2].timeConverter = ZNTimeStringConverter(ZNTimeFormatType::SRT);
    auto row = rowOf({"00:00:10,000", "00:00:10,000", "one two three four five six seven eight nine ten"});
    // No frame number can exceed the largest double, so the frame check stays quiet and the
    // duration check speaks. The suggested end has to come out in the column's own SRT form, with
    // a comma and milliseconds.
    row.validateRowDataAndStoreValuesWithColumnTypes(columns, std::numeric_limits<double>::max(), false);
    EXPECT_EQ(row.toolTipOfDataAtIndex(1),
              QStringLiteral("Duration is too short. Suggested timecode out is 00:00:10,016"));
}

TEST(ImportRowTest, AccessByColumnIndex)
{
    auto row = rowOf({"a", "b"});
    // Column 0 reads the import flag as text, "1" for on. Reading past the last cell gives an
    // empty string, while writing there, as with column 3 below, lengthens the row.
    EXPECT_EQ(row.valueAtColumn(0), QStringLiteral("1"));
    EXPECT_EQ(row.valueAtColumn(2), QStringLiteral("b"));
    EXPECT_EQ(row.valueAtColumn(3), QString());
    row.setValueAtColumn(3, QStringLiteral("c"));
    EXPECT_EQ(row.rowDataValues, (QStringList{"a", "b", "c"}));
    // Values are joined with a space in the order asked for: 3 gives "c" and 1 gives "a". The flag
    // column 0 and the absent column 9 are left out.
    EXPECT_EQ(row.combinedRowDataValuesAtColumnIndex({0, 3, 1, 9}), QStringLiteral("c a"));
    row.setValueAtColumn(0, QStringLiteral("0"));
    EXPECT_FALSE(row.shouldImport);
    // The row still holds "a" in column 1, but it has just been switched off, and the result is
    // false.
    EXPECT_FALSE(ZNScriptImportDataRow::combinedRowDataValues({std::make_shared<ZNScriptImportDataRow>(row)}, {1}));
}

TEST(ImportRowTest, SceneOnlyRowsAndScriptFolding)
{
    const auto columns = columnsOf({K::Scene, K::Character, K::Script});
    // A cell of blanks counts as empty, so " " under Character does not stop this from being a
    // scene row.
    EXPECT_TRUE(rowOf({"Scene 1", " ", ""}).sceneOnlyRow(columns));
    EXPECT_FALSE(rowOf({"Scene 1", "Anna", ""}).sceneOnlyRow(columns));
    // Without a Character column, a row with dialogue is still a line.
    const auto noCharacter = columnsOf({K::Scene, K::Script});
    EXPECT_FALSE(rowOf({"Scene 1", "Hello"}).sceneOnlyRow(noCharacter));
    EXPECT_TRUE(rowOf({"Scene 1", ""}).sceneOnlyRow(noCharacter));
    EXPECT_TRUE(rowOf({"", "", "more text"}).emptyExceptScriptColumns(columns));
    EXPECT_FALSE(rowOf({"", "Anna", "more text"}).emptyExceptScriptColumns(columns));

    auto row = rowOf({"S", "Anna", " Hello "});
    const auto next = rowOf({"", "", " world "});
    // Both parts are trimmed and joined with one space. Column 3 is the Script column, hence cell
    // 2 in the check below.
    row.appendScriptColumns(columns, &next);
    EXPECT_EQ(row.rowDataValues[2], QStringLiteral("Hello world"));
}

TEST(ImportRowTest, CopiesLeaveTheSceneFlagAndLineBehind)
{
    auto row = rowOf({"a"});
    row.sceneRow = true;
    row.importedStartTime = 3;
    // The copy starts with sceneRow false although the source has it set, while the start time and
    // the cells carry over. Code that needs the flag on a copy has to set it again.
    auto copy = row.copy();
    EXPECT_FALSE(copy->sceneRow);
    EXPECT_EQ(copy->importedStartTime, 3);
    EXPECT_EQ(copy->rowDataValues, row.rowDataValues);
}

} // namespace
} // namespace zn
