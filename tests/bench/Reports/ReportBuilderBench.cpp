// The scene-by-character chart, the report data miner and the column-picked writers on the
// 10,000-line project, each beside the bare loop it is measured against:
//   SceneCharacterChartCollect / GroupingPassOverLines: target <= 2, and < 1 s.
//   SceneCharacterDataTypeChange: target < 50 ms.
//   ReportMinerRows / ReportRowsReadByHand: target <= 1.5.
//   ColumnExportWorkbook / BareWorkbook/0: target <= 1.3; BareWorkbook/1 adds the column widths
//     and format the export writes. The first workbook run of a process also grows its heap:
//     compare them in processes of their own (--benchmark_filter) on a busy machine.
//   ColumnExportCsv / BareCsvLoop: target <= 1.5.

#include "LargeProject.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Reports/AdvancedGenericExport/ZNAdvancedGenericExportTask.h"
#include "Reports/AdvancedReport/ZNScriptDataMiner.h"
#include "Reports/SceneCharacterReport/ZNSceneCharacterMatrix.h"

#include <QHash>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <benchmark/benchmark.h>

namespace zn::bench {
namespace {

ObjectContext& project()
{
    // Kept to the process's end: the objects' observers go with the notification centre, which
    // exit handlers may have destroyed first.
    static ObjectContext* context = [] {
        auto* made = new ObjectContext(ZNProjectModel::sharedModel());
        buildLargeProject(*made, {QStringLiteral("en")});
        readyAsIfOpened(*made);
        return made;
    }();
    return *context;
}

void BM_SceneCharacterChartCollect(benchmark::State& state)
{
    ObjectContext& context = project();
    std::atomic_bool cancelled{false};
    for (auto _ : state)
        benchmark::DoNotOptimize(ZNSceneCharacterMatrix::collect(context, cancelled));
}

// The floor: each line's counts, done state and duration, read once through its current spoken
// line, added to its scene and character.
void BM_GroupingPassOverLines(benchmark::State& state)
{
    ObjectContext& context = project();
    struct Sums {
        quint64 letters = 0, words = 0, done = 0;
        double duration = 0;
    };
    for (auto _ : state) {
        QHash<QPair<const void*, const void*>, Sums> cells;
        for (ZNFilmedLine* line :
             ZNProject::projectInManagedObjectContext(&context)->sortedFilmedLinesWithoutFiltering()) {
            const ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine();
            Sums& cell = cells[{line->scene(), line->character()}];
            cell.letters += line->numberOfLetters();
            cell.words += spoken ? spoken->numberOfWords() : 0;
            cell.done += spoken && spoken->isDone();
            cell.duration += spoken ? spoken->duration().value_or(0.0) : 0.0;
        }
        benchmark::DoNotOptimize(cells);
    }
}

void BM_SceneCharacterDataTypeChange(benchmark::State& state)
{
    std::atomic_bool cancelled{false};
    const std::optional<ZNSceneCharacterMatrix> matrix = ZNSceneCharacterMatrix::collect(project(), cancelled);
    int type = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(matrix->rawExportData(type, true, false));
        type = (type + 1) % ZNSceneCharacterMatrix::kDataTypeCount;
    }
}

const std::vector<ZNScriptDataColumn>& minerColumns()
{
    static const std::vector<ZNScriptDataColumn> columns{
        {QStringLiteral("Character"), QStringLiteral("character.name"), {}, std::nullopt},
        {QStringLiteral("Timecode In"), QStringLiteral("startTimeCode"), {}, std::nullopt},
        {QStringLiteral("Lines (English)"), QStringLiteral("exportScriptText"), QStringLiteral("en"), std::nullopt},
        {QStringLiteral("Word Count"), QStringLiteral("numberOfWords"), {}, std::nullopt},
    };
    return columns;
}

void BM_ReportMinerRows(benchmark::State& state)
{
    ObjectContext& context = project();
    for (auto _ : state) {
        ZNScriptDataMiner miner;
        miner.setColumns(minerColumns());
        benchmark::DoNotOptimize(miner.extractedScriptDataInArrayWithContext(&context));
    }
}

// The floor: the same values of the same lines, in the same order, read by hand.
void BM_ReportRowsReadByHand(benchmark::State& state)
{
    ObjectContext& context = project();
    ZNLanguage* english = ZNLanguage::exitingLanguageWithCode(QStringLiteral("en"), &context);
    const bool markup = ZNScriptNode::exportsMarkup();
    for (auto _ : state) {
        ZNProject* project = ZNProject::projectInManagedObjectContext(&context);
        project->updateLineNumbers();
        std::vector<ZNFilmedLine*> lines;
        for (ZNScene* scene : project->allScenes())
            for (ZNFilmedLine* line : scene->sortedFilmedLine())
                lines.push_back(line);
        std::stable_sort(lines.begin(), lines.end(),
                         [](const ZNFilmedLine* a, const ZNFilmedLine* b) { return a->order() < b->order(); });
        std::vector<QStringList> rows;
        rows.reserve(lines.size());
        for (const ZNFilmedLine* line : lines) {
            const ZNSpokenLine* spoken = line->spokenLineInLanguage(english);
            rows.push_back({line->character() ? line->character()->name().value_or(QString()) : QString(),
                            line->startTimeCode(), spoken ? spoken->exportScriptText(markup) : QString(),
                            QString::number(line->numberOfWords())});
        }
        benchmark::DoNotOptimize(rows);
    }
}

// The column-picked export's rows of the project: 10,000 lines of six columns.
const std::vector<QStringList>& exportRows()
{
    static const std::vector<QStringList> rows = [] {
        std::vector<QStringList> out{{"Scene", "Character", "Timecode In", "Script (en)", "Words (en)", "Cue Number"}};
        for (ZNFilmedLine* line :
             ZNProject::projectInManagedObjectContext(&project())->sortedFilmedLinesWithoutFiltering())
            out.push_back({QStringLiteral("Scene"),
                           line->character() ? line->character()->name().value_or(QString()) : QString(),
                           line->startTimeCode(), line->scriptText(), QString::number(line->numberOfWords()),
                           QStringLiteral("1A")});
        return out;
    }();
    return rows;
}

void BM_ColumnExportWorkbook(benchmark::State& state)
{
    QTemporaryDir dir;
    // Arg 1: no column with mark-up, to see what styling costs.
    const bool plain = state.range(0) == 1;
    const std::vector<ZNFilmedLineColumnType> columns{
        {2, {}, 20}, {1, {}, 12}, {3, {}, 12}, {5, QStringLiteral("en"), 40}, {21, QStringLiteral("en"), 8},
        {11, {}, 8}};
    exportRows(); // the project and its rows are made once, outside the timing
    std::vector<ZNFilmedLineColumnType> used = columns;
    if (plain)
        for (ZNFilmedLineColumnType& column : used)
            column.type = 11;
    for (auto _ : state)
        benchmark::DoNotOptimize(ZNAdvancedGenericExportTask::writeWorkbook(dir.filePath(QStringLiteral("w.xlsx")),
                                                                            used, exportRows(), true));
}

// The floor: the library writing the same cells bare. Arg 1: with the export's column widths
// and wrapping format, what the library itself spends on them.
void BM_BareWorkbook(benchmark::State& state)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("bare.xlsx")));
    exportRows();
    for (auto _ : state) {
        lxw_workbook* workbook = workbook_new(path.constData());
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
        if (state.range(0) == 1) {
            lxw_format* wrap = workbook_add_format(workbook);
            format_set_text_wrap(wrap);
            format_set_align(wrap, LXW_ALIGN_VERTICAL_TOP);
            for (lxw_col_t c = 0; c < 6; ++c)
                worksheet_set_column(sheet, c, c, 12, wrap);
        }
        const std::vector<QStringList>& rows = exportRows();
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (qsizetype c = 0; c < rows[r].size(); ++c)
                if (!rows[r][c].isEmpty())
                    worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), rows[r][c].toUtf8().constData(), nullptr);
        benchmark::DoNotOptimize(workbook_close(workbook));
    }
}

void BM_ColumnExportCsv(benchmark::State& state)
{
    exportRows();
    for (auto _ : state)
        benchmark::DoNotOptimize(ZNAdvancedGenericExportTask::csvData(exportRows()));
}

// The floor: the cells joined by commas, nothing quoted.
void BM_BareCsvLoop(benchmark::State& state)
{
    exportRows();
    for (auto _ : state) {
        QString text;
        for (const QStringList& row : exportRows()) {
            text += row.join(u',');
            text += u'\n';
        }
        benchmark::DoNotOptimize(text.toUtf8());
    }
}

BENCHMARK(BM_ColumnExportWorkbook)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BareWorkbook)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ColumnExportCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_BareCsvLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SceneCharacterChartCollect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_GroupingPassOverLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SceneCharacterDataTypeChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
BENCHMARK(BM_ReportMinerRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ReportRowsReadByHand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
} // namespace zn::bench
