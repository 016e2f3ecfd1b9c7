/*
 * Counts a project's filmed lines per scene and character and turns the counts into rows of text.
 * collect makes one pass over the sorted lines, fills a cell per scene and column plus a total per
 * column, then lays out the title, attribute, scene and total rows. The cells keep raw counts, so
 * rawExportData can render the same matrix for another data type or orientation without collecting
 * again. Its rows can go to csvData as they are. The data type is an index shared by the titles,
 * the stored names and the switch in dataStringWithType, so those three must keep the same order.
 */
#include "Reports/SceneCharacterReport/ZNSceneCharacterMatrix.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Reports/ReportsLog.h"

#include <QCoreApplication>
#include <QHash>

#include <cmath>
#include <limits>
#include <unordered_map>

namespace zn {

namespace {

// Looks the text up under the window controller's translation context, so the context string has
// to match that name exactly. Without a translation the source text itself comes back.
QString chartText(const char* text)
{
    return QCoreApplication::translate("zn::ZNSceneCharacterReportWindowController", text);
}

// Indexed by data type, in the order of dataTypeTitles. These names are saved in the user
// defaults: a changed spelling would make an earlier saved choice unknown, and
// dataTypeForStoredName would then return the default type.
const char* const kStoredNames[] = {"num_lines", "remaining_lines", "progress_lines",
                                    "num_chars", "filmed_lines",    "total_duration",
                                    "num_words", "remaining_words", "progress_words"};

// Rounds down, so a unit begun but not filled is not shown: 2.4 gives 2.
qint64 floorToInt(float value)
{
    return qint64(std::floor(value));
}

QString trimmed(const std::optional<QString>& text)
{
    return text.value_or(QString()).trimmed();
}

} // namespace

// Unit lines are summed as the rounded counts they already are, not worked out again from the
// letters. Two cells of 20 letters with 1 unit each add up to 2 units, although 40 letters in a
// single run would make 1.
void ZNSceneCharacterMatrixData::add(const ZNSceneCharacterMatrixData& other)
{
    numberOfFilmedLines += other.numberOfFilmedLines;
    numberOfLetters += other.numberOfLetters;
    numberOfDoneLetters += other.numberOfDoneLetters;
    numberOfWords += other.numberOfWords;
    numberOfDoneWords += other.numberOfDoneWords;
    totalDuration += other.totalDuration;
    lineUnitsPerScriptLine += other.lineUnitsPerScriptLine;
    doneLineUnitsPerScriptLine += other.doneLineUnitsPerScriptLine;
}

// Per script line the units are the whole ones collect rounded up for each run; otherwise they are
// a plain fraction of the letters. One run of 120 letters is 3 units in the first case and 2.4 in
// the second.
float ZNSceneCharacterMatrixData::lineUnits(bool perScriptLine) const
{
    return perScriptLine ? float(lineUnitsPerScriptLine) : float(numberOfLetters) / 50.0f;
}

float ZNSceneCharacterMatrixData::doneLineUnits(bool perScriptLine) const
{
    return perScriptLine ? float(doneLineUnitsPerScriptLine) : float(numberOfDoneLetters) / 50.0f;
}

// Renders one cell. Most types give an empty text for a zero count, which keeps the chart
// readable, but the progress types and the remaining words show a placeholder or "0" instead.
// perScriptLine affects only the unit line types 0, 1 and 2.
QString ZNSceneCharacterMatrixData::dataStringWithType(int type, bool perScriptLine,
                                                       const ZNTimeCodeOption* timecode) const
{
    const float units = lineUnits(perScriptLine);
    const float done = doneLineUnits(perScriptLine);
    switch (type) {
    case 1:
        // The difference is floored, not each side: 110 letters with 40 done give 2.2 - 0.8 = 1.4,
        // shown as 1, where flooring first would give 2 - 0 = 2.
        return numberOfLetters == 0 ? QString() : QString::number(floorToInt(units - done));
    case 2:
        // This also keeps the division below from having zero units, since a cell with letters has
        // units in either mode.
        if (numberOfLetters == 0)
            return QStringLiteral("-/- (0.00%)");
        // The counts are floored but the percentage is taken from the unrounded units: 120 letters
        // with 60 done are 2.4 and 1.2 units, shown as "1/2 (50.00%)".
        return QStringLiteral("%1/%2 (%3%)")
            .arg(floorToInt(done))
            .arg(floorToInt(units))
            .arg(double(done / units) * 100.0, 0, 'f', 2);
    case 3:
        return numberOfLetters == 0 ? QString() : QString::number(numberOfLetters);
    case 4:
        return numberOfFilmedLines == 0 ? QString() : QString::number(numberOfFilmedLines);
    case 5:
        return totalDuration <= 0.0 || !timecode ? QString() : timecode->timeCodeStringFromTimeInterval(totalDuration);
    case 6:
        return numberOfWords == 0 ? QString() : QString::number(numberOfWords);
    case 7:
        // The counts are unsigned; collect adds done words only together with the same line's
        // words, so the difference cannot wrap for its cells.
        return numberOfWords == 0 ? QStringLiteral("0") : QString::number(numberOfWords - numberOfDoneWords);
    case 8:
        if (numberOfWords == 0)
            return QStringLiteral("-/- (0.00%)");
        return QStringLiteral("%1/%2 (%3%)")
            .arg(numberOfDoneWords)
            .arg(numberOfWords)
            .arg(double(numberOfDoneWords) / double(numberOfWords) * 100.0, 0, 'f', 2);
    default:
        return numberOfLetters == 0 ? QString() : QString::number(floorToInt(units));
    }
}

// Returns nothing when the context has no project or when cancelled is seen set, which is checked
// before the fetches, at each line and at each scene row. A partly filled matrix is never
// returned.
std::optional<ZNSceneCharacterMatrix> ZNSceneCharacterMatrix::collect(ObjectContext& context,
                                                                      const std::atomic_bool& cancelled)
{
    ZNProject* project = ZNProject::projectInManagedObjectContext(&context);
    if (!project || cancelled)
        return std::nullopt;
    const std::vector<ZNCharacter*> characters =
        context.fetch<ZNCharacter>({}, {SortDescriptor::by(ZNCharacter::Order)});
    const std::vector<ZNFilmedLine*>& lines = project->sortedFilmedLinesWithoutFiltering();
    // Decides on the extra column before any cells are sized, because cell vectors, totals, titles
    // and attribute rows must all agree on the number of columns.
    const bool nonAllocated =
        std::any_of(lines.cbegin(), lines.cend(), [](const ZNFilmedLine* line) { return !line->character(); });
    if (nonAllocated)
        qCInfo(lcReports) << "Some lines don't have character!";

    // Column of each character; the lines without one take the column after them.
    QHash<const ZNCharacter*, std::size_t> columnOf;
    for (std::size_t i = 0; i < characters.size(); ++i)
        columnOf.insert(characters[i], i);
    const std::size_t columns = characters.size() + (nonAllocated ? 1 : 0);

    // One pass: each line's counts go to its scene's cell and its column's total; a run of
    // consecutive lines of one character in one scene is one unit of whole lines. Each scene
    // also learns where its last line ends. Lines come scene by scene: the last scene's sums
    // are kept at hand (the map's entries stay where they are).
    struct SceneSums {
        std::vector<ZNSceneCharacterMatrixData> cells;
        double end = -std::numeric_limits<double>::infinity();
    };
    std::unordered_map<const ZNScene*, SceneSums> sceneSums;
    const ZNScene* lastScene = nullptr;
    SceneSums* lastSums = nullptr;
    // Returns the sums of a scene, creating them with a full set of zeroed columns on first use.
    // The test of lastSums comes first because a null scene is a valid key and would otherwise
    // match the initial lastScene. References handed out stay valid when the map grows.
    const auto sumsOf = [&](const ZNScene* scene) -> SceneSums& {
        if (!lastSums || scene != lastScene) {
            lastScene = scene;
            lastSums = &sceneSums[scene];
            if (lastSums->cells.empty())
                lastSums->cells.resize(columns);
        }
        return *lastSums;
    };
    std::vector<ZNSceneCharacterMatrixData> totals(columns);
    // Rounds a finished run to whole units and adds them to its scene's cell and its column's
    // total. Rounding happens here, per run, so it must be called once for each run and only after
    // its last line.
    const auto closeRun = [&](const ZNScene* scene, std::size_t column, quint64 letters, quint64 doneLetters) {
        if (letters == 0 && doneLetters == 0)
            return;
        // A run of 120 letters makes (120 + 49) / 50 = 3 units. With 60 letters done it has 60 /
        // 50 = 1 done unit; with all 120 done it takes the full 3, so a finished run leaves no
        // remainder from rounding.
        const qint64 units = qint64((letters + 49) / 50);
        const qint64 done = doneLetters >= letters ? units : qint64(doneLetters / 50);
        auto& cell = sumsOf(scene).cells[column];
        cell.lineUnitsPerScriptLine += units;
        cell.doneLineUnitsPerScriptLine += done;
        totals[column].lineUnitsPerScriptLine += units;
        totals[column].doneLineUnitsPerScriptLine += done;
    };
    const ZNScene* runScene = nullptr;
    std::size_t runColumn = 0;
    quint64 runLetters = 0;
    quint64 runDone = 0;
    bool inRun = false;
    for (ZNFilmedLine* line : lines) {
        if (cancelled)
            return std::nullopt;
        // The line's words, done state and duration are its current spoken line's: found once.
        const ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine();
        const double duration = spoken ? spoken->duration().value_or(0.0) : 0.0;
        const ZNScene* scene = line->scene();
        // The scene's end is updated before the character is looked at, so a line whose character
        // has no column still extends the Out Time.
        SceneSums& sums = sumsOf(scene);
        sums.end = std::max(sums.end, line->startTime() + duration);
        const ZNCharacter* character = line->character();
        const auto found = character ? columnOf.constFind(character) : columnOf.cend();
        if (character && found == columnOf.cend()) {
            // A character missing from the list has no column; its line still ends a run.
            if (inRun)
                closeRun(runScene, runColumn, runLetters, runDone);
            inRun = false;
            continue;
        }
        // Lines without a character share the last column, so consecutive ones in a scene form one
        // run like those of a named character.
        const std::size_t column = character ? *found : characters.size();
        ZNSceneCharacterMatrixData& cell = sums.cells[column];
        const quint64 letters = line->numberOfLetters();
        const quint64 words = spoken ? spoken->numberOfWords() : 0;
        const bool done = spoken && spoken->isDone();
        // The cell and the column total get the same additions, which keeps the total row equal to
        // the sum over the scenes met in this pass. A line counts as done as a whole or not at
        // all.
        for (ZNSceneCharacterMatrixData* target : {&cell, &totals[column]}) {
            target->numberOfFilmedLines += 1;
            target->numberOfLetters += letters;
            target->numberOfWords += words;
            target->totalDuration += duration;
            if (done) {
                target->numberOfDoneLetters += letters;
                target->numberOfDoneWords += words;
            }
        }
        // A change of scene or column ends the run. Two lines of 20 letters by one character make
        // 1 unit when adjacent, but 1 + 1 = 2 when another character speaks between them. closeRun
        // may look up the earlier scene again; the cell reference above survives that.
        if (inRun && (scene != runScene || column != runColumn)) {
            closeRun(runScene, runColumn, runLetters, runDone);
            inRun = false;
        }
        if (!inRun) {
            inRun = true;
            runScene = scene;
            runColumn = column;
            runLetters = 0;
            runDone = 0;
        }
        runLetters += letters;
        if (done)
            runDone += letters;
    }
    // The last run has no following line to end it, so it is closed here; without this its units
    // would be lacking from the cell and the total.
    if (inRun)
        closeRun(runScene, runColumn, runLetters, runDone);

    ZNSceneCharacterMatrix matrix;
    matrix.timecode = project->timeCodeOption();
    // Appends a row's cells and then their sum. Applied to the column totals it yields the grand
    // total in the bottom right corner.
    const auto withTotal = [&](std::vector<ZNSceneCharacterMatrixCell> row,
                               const std::vector<ZNSceneCharacterMatrixData>& cells) {
        ZNSceneCharacterMatrixData total;
        for (const ZNSceneCharacterMatrixData& cell : cells) {
            row.emplace_back(cell);
            total.add(cell);
        }
        row.emplace_back(total);
        return row;
    };

    matrix.headerRow = {chartText("Scene"), chartText("In Time"), chartText("Out Time")};
    for (const ZNCharacter* character : characters)
        matrix.headerRow.emplace_back(character->name().value_or(QString()));
    if (nonAllocated)
        matrix.headerRow.emplace_back(chartText("Not Allocated"));
    matrix.headerRow.emplace_back(chartText("Total"));

    const std::pair<QString, std::function<QString(const ZNCharacter&)>> attributes[] = {
        {chartText("Actor"), [](const ZNCharacter& c) { return trimmed(c.actorName()); }},
        {chartText("Gender"), [](const ZNCharacter& c) { return c.genderString().trimmed(); }},
        {chartText("Description"), [](const ZNCharacter& c) { return trimmed(c.characterDesc()); }},
    };
    // Attribute rows are padded with empty texts under the two time columns, the column for lines
    // without a character and the total, so they are as wide as the scene rows and stay aligned
    // when transposed.
    for (const auto& [title, value] : attributes) {
        std::vector<ZNSceneCharacterMatrixCell> row{title, QString(), QString()};
        for (const ZNCharacter* character : characters)
            row.emplace_back(value(*character));
        if (nonAllocated)
            row.emplace_back(QString());
        row.emplace_back(QString());
        matrix.dataRows.push_back(std::move(row));
    }

    std::vector<ZNScene*> scenes = context.fetch<ZNScene>();
    // Scenes with the same start time are ordered by creation time, and those equal in both keep
    // their fetched order.
    std::stable_sort(scenes.begin(), scenes.end(), [](const ZNScene* a, const ZNScene* b) {
        if (a->startTime() != b->startTime())
            return a->startTime() < b->startTime();
        return a->createdAt().value_or(QDateTime()) < b->createdAt().value_or(QDateTime());
    });
    // Zeroed cells for a scene the pass did not meet, so its row has the full width.
    const std::vector<ZNSceneCharacterMatrixData> emptyCells(columns);
    for (const ZNScene* scene : scenes) {
        if (cancelled)
            return std::nullopt;
        const QString text = scene->scriptText();
        // A scene of the pass ends where its last line does; another (no lines) as it says.
        const auto sums = sceneSums.find(scene);
        const bool passed = sums != sceneSums.end();
        std::vector<ZNSceneCharacterMatrixCell> row{
            text.isEmpty() ? QStringLiteral("No Name") : text,
            matrix.timecode ? matrix.timecode->timeCodeStringFromTimeInterval(scene->startTime()) : QString(),
            matrix.timecode ? matrix.timecode->timeCodeStringFromTimeInterval(passed ? sums->second.end : scene->end())
                            : QString()};
        matrix.dataRows.push_back(withTotal(std::move(row), passed ? sums->second.cells : emptyCells));
    }
    matrix.dataRows.push_back(withTotal({chartText("Total"), QString(), QString()}, totals));
    return matrix;
}

// Text cells pass through unchanged and only the count cells depend on the type. Rows are built
// with scenes running down; transposing puts the titles in the first column and a character in
// each later row, after the two time rows.
std::vector<QStringList> ZNSceneCharacterMatrix::rawExportData(int type, bool transpose, bool perScriptLine) const
{
    const auto texts = [&](const std::vector<ZNSceneCharacterMatrixCell>& row) {
        QStringList out;
        for (const ZNSceneCharacterMatrixCell& cell : row) {
            if (const auto* data = std::get_if<ZNSceneCharacterMatrixData>(&cell))
                out.append(data->dataStringWithType(type, perScriptLine, timecode.get()));
            else
                out.append(std::get<QString>(cell));
        }
        return out;
    };
    std::vector<QStringList> rows;
    if (!headerRow.empty())
        rows.push_back(texts(headerRow));
    for (const auto& row : dataRows)
        rows.push_back(texts(row));
    return transpose ? transposedArray(rows) : rows;
}

std::vector<QStringList> ZNSceneCharacterMatrix::transposedArray(const std::vector<QStringList>& rows)
{
    qsizetype longest = 0;
    for (const QStringList& row : rows)
        longest = std::max(longest, row.size());
    std::vector<QStringList> result;
    result.resize(std::size_t(longest));
    // value(i) gives an empty text past the end of a row, so rows of unequal length are padded:
    // {a, b} and {c} become {a, c} and {b, empty}.
    for (qsizetype i = 0; i < longest; ++i)
        for (const QStringList& row : rows)
            result[std::size_t(i)].append(row.value(i));
    return result;
}

QByteArray ZNSceneCharacterMatrix::csvData(const std::vector<QStringList>& rows)
{
    static const QString special = QStringLiteral(",\"\n\x0B\x0C\r") + QChar(0x85) + QChar(0x2028) + QChar(0x2029);
    QString text;
    for (const QStringList& row : rows) {
        QStringList fields;
        for (const QString& field : row) {
            // A field is quoted only when it holds one of the special characters, and quotes
            // inside it are doubled: say "hi" becomes "say ""hi""".
            const bool quote = std::any_of(field.cbegin(), field.cend(), [](QChar c) { return special.contains(c); });
            fields.append(quote ? QStringLiteral("\"%1\"").arg(QString(field).replace(u'"', QStringLiteral("\"\"")))
                                : field);
        }
        text += fields.join(u',');
        text += u'\n';
    }
    return text.toUtf8();
}

// The position in this list is the data type itself; the window fills its list from it and passes
// the chosen index straight back.
QStringList ZNSceneCharacterMatrix::dataTypeTitles()
{
    return {chartText("Lines (50 characters)"),    chartText("Remaining lines (50 characters)"),
            chartText("Progress (50 characters)"), chartText("Number of Characters (Letters)"),
            chartText("Number of Script Lines"),   chartText("Total Duration"),
            chartText("Number of Words"),          chartText("Number of Remaining Words"),
            chartText("Progress (Words)")};
}

// An index out of range, such as -1 for an empty selection, is stored as type 0, whereas an
// unknown name is read back as kDefaultDataType.
QString ZNSceneCharacterMatrix::storedNameForDataType(int type)
{
    return QString::fromLatin1(type >= 0 && type < kDataTypeCount ? kStoredNames[type] : kStoredNames[0]);
}

int ZNSceneCharacterMatrix::dataTypeForStoredName(const QString& name)
{
    for (int i = 0; i < kDataTypeCount; ++i)
        if (name == QLatin1String(kStoredNames[i]))
            return i;
    return kDefaultDataType;
}

} // namespace zn
