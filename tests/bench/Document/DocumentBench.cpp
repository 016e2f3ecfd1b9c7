// Project-data JSON export of a large project (10,000 filmed lines, two languages, words), and
// how long a snapshot taken while editing holds up the main thread. Side by side, with targets:
//   MergeOwnExport        comparison and merge of the project's own export, <= 1.25x ProjectDataImport
//   MergeDiff             the comparison alone, <= 1.1x ParseExport (reading the file)
//   Validation            validating the project's 200,000 words, <= 2x ReadFourWordValues; the
//                         ratio is read from ValidationOverFourWordReadsInTurns

#include "Document/Document.h"
#include "Document/ZNAutoSaveManager.h"
#include "Document/ZNDataExportAsJSONTask.h"
#include "Document/ZNDataImportFromJSONTask.h"
#include "Document/ZNProjectMergeDiffEvaluationTask.h"
#include "Document/ZNProjectMergeTask.h"
#include "Document/ZNProjectValidationTask.h"
#include "BackgroundTask/ZNBaseReadOnlyTask.h"
#include "Common/Utilities/JsonVariantReader.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QFileInfo>
#include <QStandardPaths>

#include "BenchTasks.h"
#include "InTurns.h"
#include "LargeProject.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace zn::bench {
namespace {

struct LargeDocument {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
    LargeDocument()
    {
        buildLargeProject(*document.managedObjectContext(), {QStringLiteral("en"), QStringLiteral("fr")});
        document.findOrCreateProject();
        readyAsIfOpened(*document.managedObjectContext());
        QCoreApplication::processEvents();
    }
};

LargeDocument& large()
{
    static LargeDocument* d = new LargeDocument;
    return *d;
}

void BM_ProjectDataExport(benchmark::State& state)
{
    LargeDocument& d = large();
    const QString path = d.dir.filePath(QStringLiteral("export.json"));
    for (auto _ : state) {
        bool done = false, ok = false;
        d.document.writeProjectData(path, [&](bool success, const ZNError&) {
            done = true;
            ok = success;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!ok)
            state.SkipWithError("export failed");
    }
    state.counters["bytes"] = static_cast<double>(QFileInfo(path).size());
}

// The large project's own export, written once.
QString exportedLargeProject()
{
    LargeDocument& d = large();
    static const QString path = [&d] {
        const QString p = d.dir.filePath(QStringLiteral("import.json"));
        bool exported = false;
        d.document.writeProjectData(p, [&](bool, const ZNError&) { exported = true; });
        while (!exported)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return p;
    }();
    return path;
}

// The large project's export read into a new, empty document.
void BM_ProjectDataImport(benchmark::State& state)
{
    LargeDocument& d = large();
    const QString path = exportedLargeProject();
    for (auto _ : state)
        timeImportIntoNewDocument(state, path, d.defaults);
}

void BM_ParseExport(benchmark::State& state)
{
    const QString path = exportedLargeProject();
    for (auto _ : state) {
        auto parsed = JsonVariantReader::readFile(path, qint64(1) << 30);
        if (!parsed)
            state.SkipWithError("parse failed");
        // Let go outside the timing, and as long before the next read as the comparison's
        // result is: the allocator hands freed pages back meanwhile, so both start cold.
        state.PauseTiming();
        parsed = QVariant();
        QThread::sleep(1);
        state.ResumeTiming();
    }
}

void BM_MergeDiff(benchmark::State& state)
{
    LargeDocument& d = large();
    const QString path = exportedLargeProject();
    double worstStall = 0;
    for (auto _ : state) {
        auto task = std::make_shared<ZNProjectMergeDiffEvaluationTask>(&d.document);
        task->setMergingFileURL(path);
        if (!runTask(task, &worstStall) || task->numberOfSharedLines() != 10000)
            state.SkipWithError("comparison failed");
        letGoUntimed(state, task);
    }
    state.counters["worst_main_thread_stall_ms"] = worstStall;
}

// The file's parse alone, on the task's worker: where and when the comparison parses it.
class ParseOnlyTask : public ZNBaseReadOnlyTask {
public:
    ParseOnlyTask(ZNTaskDocument* document, QString path) : ZNBaseReadOnlyTask(document), m_path(std::move(path)) { }
    bool readSnapshot(ObjectContext&) override { return true; }
    bool taskMain() override
    {
        auto parsed = JsonVariantReader::readFile(m_path, qint64(1) << 30);
        if (!parsed)
            return false;
        m_parsed = std::move(parsed.value());
        return true;
    }

private:
    QString m_path;
    QVariant m_parsed;
};

// The comparison and its parse in turns, each after the same pause, so that the machine's
// drift and the allocator's state fall on both alike.
void BM_MergeDiffAgainstParse(benchmark::State& state)
{
    LargeDocument& d = large();
    const QString path = exportedLargeProject();
    double parseMs = 0, diffMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        auto parse = std::make_shared<ParseOnlyTask>(&d.document, path);
        timer.start();
        if (!runTask(parse))
            state.SkipWithError("parse failed");
        parseMs += double(timer.nsecsElapsed()) / 1e6;
        parse.reset();
        QThread::sleep(1);
        auto task = std::make_shared<ZNProjectMergeDiffEvaluationTask>(&d.document);
        task->setMergingFileURL(path);
        timer.restart();
        if (!runTask(task) || task->numberOfSharedLines() != 10000)
            state.SkipWithError("comparison failed");
        diffMs += double(timer.nsecsElapsed()) / 1e6;
        task.reset();
        QThread::sleep(1);
    }
    const double n = double(state.iterations());
    state.counters["parse_ms"] = parseMs / n;
    state.counters["diff_ms"] = diffMs / n;
    state.counters["ratio"] = diffMs / parseMs;
}

// What Merge Project does with the project's own export: the file read and compared once, then
// merged into the project.
void BM_MergeOwnExport(benchmark::State& state)
{
    LargeDocument& d = large();
    const QString path = exportedLargeProject();
    for (auto _ : state) {
        auto diff = std::make_shared<ZNProjectMergeDiffEvaluationTask>(&d.document);
        diff->setMergingFileURL(path);
        if (!runTask(diff))
            state.SkipWithError("comparison failed");
        auto merge = std::make_shared<ZNProjectMergeTask>(&d.document);
        merge->setDictionary(diff->dict());
        diff.reset();
        if (!runTask(merge))
            state.SkipWithError("merge failed");
        letGoUntimed(state, merge);
    }
}

void BM_Validation(benchmark::State& state)
{
    LargeDocument& d = large();
    double worstStall = 0;
    for (auto _ : state) {
        auto task = std::make_shared<ZNProjectValidationTask>(&d.document);
        if (!runTask(task, &worstStall) || !task->fixItems().empty())
            state.SkipWithError("validation failed");
        letGoUntimed(state, task);
    }
    state.counters["words"] = double(d.document.managedObjectContext()->count<ZNWord>());
    state.counters["worst_main_thread_stall_ms"] = worstStall;
}

// The floor of validation: every word's text, range and two fractions read once, in the
// document's own context (no copy of the graph).
double readFourWordValues(LargeDocument& d)
{
    double sum = 0;
    for (const ZNWord* word : d.document.managedObjectContext()->fetch<ZNWord>()) {
        const ZNSpokenLine* line = word->spokenLine();
        const ZNTextRange range = word->range();
        sum += double(line ? line->scriptText().size() : 0) + double(range.location + range.length) +
               word->normalStart().value_or(0.0) + word->normalDuration().value_or(0.0);
    }
    return sum;
}

void BM_ReadFourWordValues(benchmark::State& state)
{
    LargeDocument& d = large();
    for (auto _ : state)
        benchmark::DoNotOptimize(readFourWordValues(d));
}

// Validation and its floor in turns, so that the machine's load falls on both alike; "ratio" is
// the median validation over the median floor (target <= 2).
void BM_ValidationOverFourWordReadsInTurns(benchmark::State& state)
{
    LargeDocument& d = large();
    std::vector<double> validation, floor;
    for (auto _ : state) {
        auto task = std::make_shared<ZNProjectValidationTask>(&d.document);
        double t0 = processSeconds();
        if (!runTask(task) || !task->fixItems().empty())
            state.SkipWithError("validation failed");
        validation.push_back(processSeconds() - t0);
        letGoUntimed(state, task);
        t0 = processSeconds();
        benchmark::DoNotOptimize(readFourWordValues(d));
        floor.push_back(processSeconds() - t0);
    }
    state.counters["validation_ms"] = median(validation) * 1e3;
    state.counters["floor_ms"] = median(floor) * 1e3;
    state.counters["ratio"] = median(validation) / median(floor);
}

// The longest stretch the main thread could not turn while a snapshot was being written and
// the user kept editing (a 1 ms timer measures the gaps between its ticks).
void BM_SnapshotMainThreadBlock(benchmark::State& state)
{
    LargeDocument& d = large();
    ZNAutoSaveManager manager(ZNSnapshotClock::system(), &d.defaults);
    manager.setZnDocument(&d.document);
    d.defaults.setBool(QStringLiteral("zn_autosave_snapshot_under_same_dir"), false);
    manager.startAutoSave();
    double worstMs = 0;
    double startMs = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        double worstGap = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            worstGap = std::max(worstGap, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
            // An edit per tick, as typing would make.
            d.document.project()->setName(QStringLiteral("Large %1").arg(sinceTick.msecsSinceReference()));
        });
        bool written = false;
        ScopedObserver observer(
            NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(kZNDidChangeSnapshotNotification),
                                                            nullptr, [&](const Notification&) { written = true; }));
        ticker.start();
        sinceTick.start();
        QCoreApplication::processEvents();
        QElapsedTimer call;
        call.start();
        manager.saveSnapshotWithName(QStringLiteral("Bench"));
        startMs = std::max(startMs, call.nsecsElapsed() / 1e6);
        while (!written)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ticker.stop();
        worstMs = std::max(worstMs, worstGap);
        // Snapshots come minutes apart: let the previous copy go before the next one is made.
        state.PauseTiming();
        QThread::sleep(2);
        state.ResumeTiming();
    }
    manager.removeAllSnapshotsOfCurrentProject();
    state.counters["worst_main_thread_block_ms"] = worstMs;
    state.counters["snapshot_start_ms"] = startMs;
}

// The part of a task's start that runs on the main thread: the copy of the graph.
void BM_ChildCopyOfLargeProject(benchmark::State& state)
{
    LargeDocument& d = large();
    for (auto _ : state) {
        auto child = d.document.managedObjectContext()->createChildContext();
        benchmark::DoNotOptimize(child);
        state.PauseTiming();
        child.reset();
        state.ResumeTiming();
    }
}

// A read-only task that reads nothing: what the task framework itself costs per task (the copy
// on the main thread, readying the copy on the worker, the hand-back), with the longest stretch
// the main thread could not turn meanwhile (a 1 ms timer measures the gaps between its ticks).
class NothingReadTask : public ZNBaseReadOnlyTask {
public:
    using ZNBaseReadOnlyTask::ZNBaseReadOnlyTask;
    bool taskMain() override { return true; }
};

void BM_EmptyReadOnlyTask(benchmark::State& state)
{
    LargeDocument& d = large();
    double worstGap = 0;
    for (auto _ : state) {
        auto task = std::make_shared<NothingReadTask>(&d.document);
        if (!runTask(task, &worstGap))
            state.SkipWithError("task failed");
        letGoUntimed(state, task);
    }
    state.counters["worst_main_thread_stall_ms"] = worstGap;
}

BENCHMARK(BM_EmptyReadOnlyTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ChildCopyOfLargeProject)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ProjectDataExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ProjectDataImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ParseExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MergeDiff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MergeDiffAgainstParse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_MergeOwnExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Validation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadFourWordValues)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ValidationOverFourWordReadsInTurns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);
BENCHMARK(BM_SnapshotMainThreadBlock)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("Zarnel"));
    QCoreApplication::setOrganizationName(QStringLiteral("oltodigital"));
    QStandardPaths::setTestModeEnabled(true);
    // The model lays out styled text, which needs the font database of a GUI application.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
