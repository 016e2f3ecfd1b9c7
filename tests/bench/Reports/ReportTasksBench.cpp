// The loop count report and the column-picked export as the user runs them, timed from the
// task's start to its completion, each beside what it is measured against in the same run:
//   LoopCountReportTask/<totals per scene>/<format 0 CSV, 1 HTML>/<counted before>: the time per
//     byte written (counter ns_per_byte) with totals per scene <= 1.5 x without (the totals add
//     rows on purpose). /1 in the last place: the count already made, as the second format of an
//     export finds it.
//   ColumnPickedExportTask/<scenes>/<format 0 CSV, 1 workbook> beside
//     ScriptReportOnSameProject/<scenes>: the export of every line in the sheet's first 16
//     columns; linear (10,000, 20,000 and 40,000 lines: each doubling <= 2.5 x the time) and
//     <= 3 x the script report of the same project. work_ms is the task's work step; the rest is
//     mostly the copy of the project it starts from, which grows faster than the project (the
//     script report's too). The larger projects, once made, slow the smaller ones' runs: compare
//     each size in a process of its own (--benchmark_filter=/200).

#include "LargeProject.h"
#include "TimedTaskMain.h"

#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Platform/UserDefaults.h"
#include "Reports/AdvancedGenericExport/ZNAdvancedGenericExportTask.h"
#include "Reports/BackgroundTask/ZNHTMLScriptReportGenerateTask.h"
#include "Reports/LoopCountLogic/ZNLoopGenerator.h"
#include "Reports/LoopCountReport/ZNLoopCountReportExporter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>

namespace zn::bench {
namespace {

// A document holding the large project in English, of the given number of scenes of 50 lines.
struct TaskProject {
    explicit TaskProject(int scenes)
    {
        defaults.setDouble(QString::fromLatin1(kZNLoopCountDurationKey), 20.0);
        buildLargeProject(*document.managedObjectContext(), {QStringLiteral("en")}, nullptr, scenes);
        document.findOrCreateProject();
        readyAsIfOpened(*document.managedObjectContext());
        QCoreApplication::processEvents();
        ObjectContext& context = *document.managedObjectContext();
        ZNProject* project = ZNProject::projectInManagedObjectContext(&context);
        for (ZNScene* scene : project->allSortedScenes())
            sceneUUIDs << scene->uuid().value_or(QString());
        for (ZNFilmedLine* line : project->sortedFilmedLinesWithoutFiltering())
            lineUUIDs << line->uuid().value_or(QString());
        for (ZNCharacter* character : context.fetch<ZNCharacter>())
            characterNames << character->name().value_or(QString());
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
    QStringList sceneUUIDs;
    QStringList lineUUIDs;
    QStringList characterNames;
};

double scriptReportSeconds(TaskProject& p);

// Kept to the process's end, as the other report benchmarks' projects are. Two copies of it are
// made first and dropped: a process's first copies of a large project take several times as long
// as later ones (fresh memory), and whichever benchmark ran first paid for them.
TaskProject& taskProject(int scenes)
{
    static std::map<int, TaskProject*> projects;
    TaskProject*& project = projects[scenes];
    if (!project) {
        project = new TaskProject(scenes);
        for (int i = 0; i < 2; ++i)
            scriptReportSeconds(*project);
    }
    return *project;
}

// Runs the main thread until done is set; the seconds since start, or -1 when ok stays false.
template <typename Start> double secondsUntilCompletion(Start start, bool& done, const bool& ok)
{
    QElapsedTimer timer;
    timer.start();
    start();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return ok ? double(timer.nsecsElapsed()) / 1e9 : -1.0;
}

void BM_LoopCountReportTask(benchmark::State& state)
{
    TaskProject& p = taskProject(200);
    const bool perScene = state.range(0) != 0;
    const QString format = state.range(1) == 0 ? QStringLiteral("csv") : QStringLiteral("html");
    const bool counted = state.range(2) != 0;
    ZNLoopCountReportExporter exporter(&p.document);
    exporter.languageCode = QStringLiteral("en");
    exporter.sceneUUIDs = p.sceneUUIDs;
    exporter.characterNames = p.characterNames;
    exporter.includeHeader = true;
    exporter.reportPerScene = perScene;
    exporter.includeCompleted = exporter.includeUncompleted = exporter.includeGrandTotal = true;
    exporter.includeCharacterActor = true;
    const QString path = p.path(QStringLiteral("loops.") + format);
    const auto run = [&] {
        bool done = false, ok = false;
        return secondsUntilCompletion(
            [&] {
                exporter.startExportTo(path, format, [&](bool success, const ZNError&) {
                    ok = success;
                    done = true;
                });
            },
            done, ok);
    };
    if (counted) {
        exporter.prepareReportGeneration();
        if (run() < 0)
            state.SkipWithError("the report failed");
    }
    double seconds = 0;
    for (auto _ : state) {
        if (!counted)
            exporter.prepareReportGeneration();
        const double taken = run();
        if (taken < 0)
            state.SkipWithError("the report failed");
        state.SetIterationTime(taken);
        seconds += taken;
    }
    const double bytes = double(QFileInfo(path).size());
    state.counters["bytes"] = bytes;
    state.counters["ns_per_byte"] = seconds * 1e9 / double(state.iterations()) / bytes;
}

// The work step: the rows and the file.
using TimedColumnPickedExport = TimedTaskMain<ZNAdvancedGenericExportTask>;

void BM_ColumnPickedExportTask(benchmark::State& state)
{
    TaskProject& p = taskProject(int(state.range(0)));
    const ZNAdvancedExportFormat format =
        state.range(1) == 0 ? ZNAdvancedExportFormat::CSV : ZNAdvancedExportFormat::XLSX;
    // The sheet's columns for one language, as it first opens.
    std::vector<ZNFilmedLineColumnType> columns = ZNFilmedLineColumnType::nonLocalisableTypes();
    for (const ZNFilmedLineColumnType& column :
         ZNFilmedLineColumnType::localisableTypesWithLanguageCode(QStringLiteral("en")))
        columns.push_back(column);
    double work = 0;
    for (auto _ : state) {
        auto task = std::make_shared<TimedColumnPickedExport>();
        task->setZnDocument(&p.document);
        task->exportURL = p.path(format == ZNAdvancedExportFormat::CSV ? QStringLiteral("export.csv")
                                                                       : QStringLiteral("export.xlsx"));
        task->format = format;
        task->columnTypes = columns;
        task->exportLineUUIDs = p.lineUUIDs;
        bool done = false, ok = false;
        task->setCompletionBlock([&](bool success, const ZNError&) {
            ok = success;
            done = true;
        });
        const double taken = secondsUntilCompletion([&] { task->start(); }, done, ok);
        if (taken < 0)
            state.SkipWithError("the export failed");
        state.SetIterationTime(taken);
        work += task->workSeconds;
    }
    state.counters["lines"] = double(p.lineUUIDs.size());
    // Of the time, the work step's; the rest is mostly the copy of the project it starts from.
    state.counters["work_ms"] = work * 1e3 / double(state.iterations());
}

// The script report of the project, from its start, as ReportWritersBench times it; -1 when it
// failed.
double scriptReportSeconds(TaskProject& p)
{
    auto report = std::make_shared<ZNHTMLScriptReportGenerateTask>();
    report->reportTask().setZnDocument(&p.document);
    report->setFileURL(p.path(QStringLiteral("script.html")));
    bool done = false, ok = false;
    report->reportTask().setCompletionBlock([&](bool success, const ZNError&) {
        ok = success;
        done = true;
    });
    return secondsUntilCompletion([&] { report->reportTask().start(); }, done, ok);
}

// The floor: the script report of the same project.
void BM_ScriptReportOnSameProject(benchmark::State& state)
{
    TaskProject& p = taskProject(int(state.range(0)));
    for (auto _ : state) {
        const double taken = scriptReportSeconds(p);
        if (taken < 0)
            state.SkipWithError("the report failed");
        state.SetIterationTime(taken);
    }
}

BENCHMARK(BM_LoopCountReportTask)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
// Per size, the export in both formats beside the script report.
BENCHMARK(BM_ColumnPickedExportTask)
    ->ArgsProduct({{200, 400, 800}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_ScriptReportOnSameProject)
    ->Arg(200)
    ->Arg(400)
    ->Arg(800)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

} // namespace
} // namespace zn::bench
