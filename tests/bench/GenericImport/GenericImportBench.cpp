// Script tables, each beside the bare work it should stay close to, in one run: column detection
// of a header-less table against the same regular expressions and language calls in a loop; the
// import of 10,000 two-language rows against the project-data JSON import of the same lines, with
// the longest main-thread stall while the import runs; the end-time passes against a sort of the
// lines; sentence splitting against bare ICU sentence iteration.
#include "GenericImport/ColumnTypeDetection/ZNLanguageIdentifier.h"
#include "GenericImport/ColumnTypeDetection/ZNScriptColumnTypeDetector.h"
#include "GenericImport/IntermediateData/ZNImportDataSentenceSplitter.h"
#include "GenericImport/ZNGenericImportTask.h"
#include "GenericImport/ZNImportTimingPasses.h"

#include "Document/Document.h"
#include "Document/ZNDataImportFromJSONTask.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "BenchMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <limits>

namespace zn::bench {
namespace {

// Sizes both the six-cell script table and the one-cell speech table. makeRows starts a row every
// 100 frames, so the last of 10,000 starts at frame 999,900, which timecode() writes as
// 21:06:36:00. The hours do not wrap: a row with index 12,600 would already start at 24:00:00:00.
constexpr int kRows = 10000;
using K = ZNImportColumnType;

// Entry n pairs with entry n of kFrench, and both lists are indexed with a literal % 4, so a
// shorter list would be read past its end. The second entry holds two sentences, which decides how
// many sentences a row of speechRows has.
const QStringList kEnglish = {
    "We have to go now, before the tide turns again.",
    "I never said that. You know I never did.",
    "Where were you last night when the lights went out?",
    "Keep your voice down, they can hear us.",
};
const QStringList kFrench = {
    "Il faut partir maintenant, avant que la marée ne tourne.",
    "Je n'ai jamais dit ça. Tu le sais bien.",
    "Où étais-tu hier soir quand la lumière s'est éteinte ?",
    "Parle moins fort, ils peuvent nous entendre.",
};

QString timecode(int frames)
{
    // Counts at 25 frames a second from 10:00:00:00: 90,000 frames make an hour and 1,500 a
    // minute. Frame 160 gives 6 seconds and 10 frames over, so 10:00:06:10. Each field is
    // zero-filled to two digits.
    return QStringLiteral("%1:%2:%3:%4")
        .arg(10 + frames / 90000, 2, 10, QLatin1Char('0'))
        .arg(frames / 1500 % 60, 2, 10, QLatin1Char('0'))
        .arg(frames / 25 % 60, 2, 10, QLatin1Char('0'))
        .arg(frames % 25, 2, 10, QLatin1Char('0'));
}

// Character, in, out, English, French, note: 10,000 rows.
ZNScriptImportDataRows makeRows()
{
    ZNScriptImportDataRows rows;
    for (int i = 0; i < kRows; ++i) {
        // A row lasts 60 frames and the next starts 100 after it, which leaves 40 frames free, so
        // no two rows overlap. Row 1 runs from 10:00:04:00 to 10:00:06:10.
        const int start = i * 100;
        // Row numbers start at 1, not 0. The cell order must match makeColumns after its leading
        // Include column, which has no cell here. The last cell is "off" in every seventh row,
        // 1,429 in all, and a null string in the others.
        rows.push_back(std::make_shared<ZNScriptImportDataRow>(
            QStringList{QStringLiteral("CHARACTER %1").arg(i % 40), timecode(start), timecode(start + 60),
                        kEnglish[i % 4], kFrench[i % 4], i % 7 == 0 ? QStringLiteral("off") : QString()},
            std::uint64_t(i + 1), true));
    }
    return rows;
}

ZNScriptImportDataColumns makeColumns()
{
    ZNScriptImportDataColumns columns;
    // Seven columns stand for six cells, because Include comes first and takes nothing from the
    // row. The two Script columns differ only in their language code, and their order must follow
    // the English and French cells of makeRows.
    for (auto [kind, code] : std::initializer_list<std::pair<K, const char*>>{{K::Include, nullptr},
                                                                              {K::Character, nullptr},
                                                                              {K::TimecodeIn, nullptr},
                                                                              {K::TimecodeOut, nullptr},
                                                                              {K::Script, "en"},
                                                                              {K::Script, "fr"},
                                                                              {K::Comments, nullptr}}) {
        // A null code becomes nullopt rather than an empty string, so columns without a language
        // carry no code at all.
        columns.push_back(ZNScriptImportDataColumn::ofType(
            kind, code ? std::optional<QString>(QString::fromLatin1(code)) : std::nullopt));
    }
    return columns;
}

void BM_DetectHeaderlessTable(benchmark::State& state)
{
    const auto rows = makeRows();
    for (auto _ : state) {
        // A new detector for every iteration, so nothing one detection leaves in the object can
        // shorten the next. The rows are built once, before the timing. The rate passed below is
        // the 25 that timecode() counts with.
        ZNScriptColumnTypeDetector detector;
        detector.dataRows = rows;
        benchmark::DoNotOptimize(detector.detectWithFramerate(25));
    }
}

// The same pattern searches per cell and the same language calls per cell of the two text
// columns, with nothing around them.
void BM_DetectBareLoop(benchmark::State& state)
{
    const auto rows = makeRows();
    // The patterns and the identifier are fetched before the loop, so whatever their first use
    // costs stays out of the floor.
    const auto& timecodes = ZNTimecodeStringDetector::sharedDetector();
    const auto& feet = ZNFeetAndFramesTimecodeStringDetector::sharedDetector();
    const auto& times = ZNTimeStringDetector::sharedDetectors();
    const auto identifier = ZNLanguageIdentifier::standard();
    for (auto _ : state) {
        int hits = 0;
        for (const auto& row : rows) {
            for (const auto& cell : row->rowDataValues) {
                // A cell that matches either pattern counts once and skips the time patterns. Text
                // cells match neither and go through the whole list, so they cost the most
                // searches.
                if (timecodes.matchesExistInString(cell) || feet.matchesExistInString(cell)) {
                    ++hits;
                    continue;
                }
                for (const auto& d : times)
                    hits += d.matchesExistInString(cell) ? 1 : 0;
            }
            // Cells 3 and 4 are the English and French texts of makeRows. Adding the size of each
            // answer to hits uses the result, so the calls cannot be dropped as dead code.
            hits += identifier->languageOf(row->rowDataValues[3]).size();
            hits += identifier->languageOf(row->rowDataValues[4]).size();
        }
        benchmark::DoNotOptimize(hits);
    }
}

// An empty document with its own settings file in its own temporary folder. Member order matters:
// the document holds a pointer to defaults, whose file lies in dir, and destruction runs in
// reverse, so the document goes first and the folder last.
struct Target {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    std::unique_ptr<Document> document = std::make_unique<Document>(&defaults);
    Target()
    {
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        document->findOrCreateProject();
        // Events posted while the project was made are handled here, so they do not land in the
        // first turns of a measured run.
        QCoreApplication::processEvents();
    }
};

// Runs the task to its end; answers the longest gap between the turns of a 1 ms timer.
double runWatchingMainThread(const std::shared_ptr<ZNTaskCommon>& task, bool& ok)
{
    // The completion block holds done and ok by reference. That works because this function does
    // not return before the block has run. ok is written nowhere else, so callers start it as
    // false.
    bool done = false;
    task->setCompletionBlock([&](bool success, const ZNError&) {
        done = true;
        ok = success;
    });
    double worst = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // The gap includes the timer's own interval, so an idle main thread reads about 1 ms and
        // one blocked for 40 ms reads about 40. Restarting the clock here makes each gap run from
        // one turn to the next.
        worst = std::max(worst, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    ticker.start();
    // Started before the task, so work that start() does on this thread counts in the first gap.
    sinceTick.start();
    task->start();
    // WaitForMoreEvents sleeps until something arrives. The ticker makes sure something does, so
    // done is looked at again about every millisecond. If start() has already completed the task,
    // the loop does not run at all.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return worst;
}

std::shared_ptr<ZNGenericImportTask> makeImport(Document& document)
{
    auto task = std::make_shared<ZNGenericImportTask>(&document);
    task->columns = makeColumns();
    task->dataRows = makeRows();
    // Rows get their columns and rate before the task is started. Both callers build the import
    // off the clock, so this pass over 10,000 rows is not part of the import's time. The 25 must
    // agree with timecode() and with fpsOption below.
    for (const auto& row : task->dataRows)
        row->validateRowDataAndStoreValuesWithColumnTypes(task->columns, 25, false);
    task->defaultLanguageCode = QStringLiteral("en");
    task->fpsOption = ZNFramesPerSecondOption::fpsOptionWithFrameRate(25.f, false);
    return task;
}

void BM_ImportTwoLanguageRows(benchmark::State& state)
{
    double worstStall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new document for every iteration, so each import meets an empty project and not the
        // lines of the one before.
        auto target = std::make_unique<Target>();
        auto task = makeImport(*target->document);
        state.ResumeTiming();
        bool ok = false;
        // The main thread's part (the child copy of an empty project) is short; the stall is
        // what the main thread sees while taskMain runs and while the result is taken back.
        worstStall = std::max(worstStall, runWatchingMainThread(task, ok));
        if (!ok)
            state.SkipWithError("import failed");
        state.PauseTiming();
        target.reset();
        QThread::sleep(1);
        state.ResumeTiming();
    }
    state.counters["worst_main_thread_stall_ms"] = worstStall;
}

// The same lines as a project-data JSON file, read into a new document.
void BM_ProjectDataImportOfTheSameLines(benchmark::State& state)
{
    // Holds the lines that are exported once before the timing. The JSON file lies in this
    // target's temporary folder, so source has to outlive the loop that reads it.
    Target source;
    bool imported = false;
    auto task = makeImport(*source.document);
    runWatchingMainThread(task, imported);
    const QString path = source.dir.filePath(QStringLiteral("lines.json"));
    bool exported = false;
    source.document->writeProjectData(path, [&](bool, const ZNError&) { exported = true; });
    // The export reports through its callback, so events are turned here until the callback has
    // set the flag.
    while (!exported)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    double worstStall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<Target>();
        state.ResumeTiming();
        // Only the target is made off the clock. Creating the task, reading the file and importing
        // it all count.
        auto json = std::make_shared<ZNDataImportFromJSONTask>();
        json->setZnDocument(target->document.get());
        json->setImportFileURL(path);
        bool ok = false;
        worstStall = std::max(worstStall, runWatchingMainThread(json, ok));
        if (!ok)
            state.SkipWithError("import failed");
        state.PauseTiming();
        target.reset();
        QThread::sleep(1);
        state.ResumeTiming();
    }
    state.counters["worst_main_thread_stall_ms"] = worstStall;
}

// The imported lines in a child context of the document, where an import's passes run: its
// changes register no undo.
struct ImportedLines {
    Target target;
    std::unique_ptr<ObjectContext> child;
    std::vector<ZNFilmedLine*> lines;
    std::vector<double> importedDurations;
    ImportedLines()
    {
        bool ok = false;
        runWatchingMainThread(makeImport(*target.document), ok);
        // The lines are fetched through the child's project, so they are the child's objects and
        // must not be used after it. Durations are noted before any pass has touched them.
        child = target.document->managedObjectContext()->createChildContext();
        lines = ZNProject::projectInManagedObjectContext(child.get())->sortedFilmedLinesWithoutFiltering();
        for (ZNFilmedLine* line : lines)
            importedDurations.push_back(line->durationTime());
    }
    // Every pass then changes every time it sets, as on freshly imported lines.
    void restoreDurations()
    {
        for (size_t i = 0; i < lines.size(); ++i)
            lines[i]->setDuration(importedDurations[i]);
    }
};

ImportedLines& imported()
{
    // Built at the first call and then shared by the benchmarks that need imported lines, ahead of
    // their loops. It is never deleted, so no document is torn down during static destruction.
    static auto* lines = new ImportedLines;
    return *lines;
}

void BM_EndTimePasses(benchmark::State& state)
{
    auto& data = imported();
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, the second iteration would find the end times already adjusted and have
        // less to change. Resetting 10,000 durations stays off the clock. The options below must
        // match those in BM_EndTimePassesAgainstSort for the two results to be comparable.
        data.restoreDurations();
        state.ResumeTiming();
        ZNImportTimingPasses(*data.child)
            .adjustEndTimes(data.lines,
                            {.toNextStart = true, .perCharacter = true, .avoidOverlap = true, .margin = 0.1});
    }
    state.counters["lines"] = double(data.lines.size());
}

void BM_SortOfTheLines(benchmark::State& state)
{
    auto& data = imported();
    for (auto _ : state) {
        // Sorts a copy, so the shared list keeps its order for the other benchmarks. The copying
        // is part of the measured time, here and in the paired benchmark.
        auto lines = data.lines;
        std::sort(lines.begin(), lines.end(),
                  [](ZNFilmedLine* a, ZNFilmedLine* b) { return a->startTime() < b->startTime(); });
        benchmark::DoNotOptimize(lines.data());
    }
}

ZNScriptImportDataRows speechRows()
{
    ZNScriptImportDataRows rows;
    for (int i = 0; i < kRows; ++i) {
        // Joins three neighbouring entries of the four. Rows that include the two-sentence entry
        // have four sentences; those with i % 4 == 2 take entries 2, 3 and 0 and have three. That
        // makes 37,500 sentences in 10,000 rows.
        rows.push_back(std::make_shared<ZNScriptImportDataRow>(
            QStringList{kEnglish[i % 4] + u' ' + kEnglish[(i + 1) % 4] + u' ' + kEnglish[(i + 2) % 4]}, i + 1, true));
    }
    return rows;
}

void BM_SplitRowsIntoSentences(benchmark::State& state)
{
    const auto rows = speechRows();
    for (auto _ : state) {
        ZNImportDataSentenceSplitter splitter;
        splitter.columns = {ZNScriptImportDataColumn::ofType(K::Include),
                            ZNScriptImportDataColumn::ofType(K::Script, QStringLiteral("en"))};
        benchmark::DoNotOptimize(splitter.sentenceSplittedImportDataRowsFrom(rows));
    }
}

// This thread's processor time, which the other programs of a loaded machine do not stretch.
struct ThreadClock {
    std::int64_t begun = now();
    static std::int64_t now()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        // The seconds are widened to 64 bits before the multiplication: 2 s and 5 ns become
        // 2,000,000,005. Only the calling thread is counted, so work handed to another thread
        // would not show.
        return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    void start() { begun = now(); }
    std::int64_t nsecsElapsed() const { return now() - begun; }
};

// Medians of two series taken in turns, so that a few slices of a busy machine do not count.
struct PairedTimes {
    std::vector<std::int64_t> target, floor;
    static double medianMs(std::vector<std::int64_t> ns)
    {
        // nth_element and the read after it need at least one value. The vector is taken by value
        // because nth_element reorders it.
        if (ns.empty())
            return 0;
        // An even count takes the upper of the two middle values: with 20 samples, index 10, the
        // eleventh smallest.
        std::nth_element(ns.begin(), ns.begin() + std::ptrdiff_t(ns.size() / 2), ns.end());
        return double(ns[ns.size() / 2]) / 1e6;
    }
    void report(benchmark::State& state, const char* targetName, const char* floorName) const
    {
        const double t = medianMs(target), f = medianMs(floor);
        state.counters[targetName] = t;
        state.counters[floorName] = f;
        // 6 ms over 2 ms gives 3. A floor of zero gives 0 instead of a division by zero.
        state.counters["ratio"] = f > 0 ? t / f : 0.0;
    }
};

// The passes and the sort taken in turns in one loop, so that the machine's load falls on both
// alike; `ratio` is passes over sort, medians in processor time.
void BM_EndTimePassesAgainstSort(benchmark::State& state)
{
    auto& data = imported();
    PairedTimes times;
    ThreadClock clock;
    for (auto _ : state) {
        // Runs before clock.start(), so it is missing from passes_ms. The benchmark's own time
        // column covers the whole iteration, resetting and sorting included, so the counters are
        // the figures to read.
        data.restoreDurations();
        clock.start();
        ZNImportTimingPasses(*data.child)
            .adjustEndTimes(data.lines,
                            {.toNextStart = true, .perCharacter = true, .avoidOverlap = true, .margin = 0.1});
        times.target.push_back(clock.nsecsElapsed());
        clock.start();
        auto lines = data.lines;
        std::sort(lines.begin(), lines.end(),
                  [](ZNFilmedLine* a, ZNFilmedLine* b) { return a->startTime() < b->startTime(); });
        benchmark::DoNotOptimize(lines.data());
        times.floor.push_back(clock.nsecsElapsed());
    }
    times.report(state, "passes_ms", "sort_ms");
}

int bareSentenceCount(const ZNScriptImportDataRows& rows, icu::BreakIterator& it)
{
    int count = 0;
    for (const auto& row : rows) {
        const QString& text = row->rowDataValues[0];
        // The iterator refers to this string instead of copying it, so u has to live until the
        // loop below has ended.
        const icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
        it.setText(u);
        // Counts boundaries, position 0 included: a row of four sentences adds 5.
        for (int32_t p = it.first(); p != icu::BreakIterator::DONE; p = it.next())
            ++count;
    }
    return count;
}

// Splitting and bare ICU taken in turns; `ratio` is splitting over ICU, medians in processor time.
void BM_SplitAgainstBareICU(benchmark::State& state)
{
    const auto rows = speechRows();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    PairedTimes times;
    ThreadClock clock;
    for (auto _ : state) {
        clock.start();
        {
            // The inner block ends the splitter's life before the clock is read, so destroying it
            // counts as part of splitting.
            ZNImportDataSentenceSplitter splitter;
            splitter.columns = {ZNScriptImportDataColumn::ofType(K::Include),
                                ZNScriptImportDataColumn::ofType(K::Script, QStringLiteral("en"))};
            benchmark::DoNotOptimize(splitter.sentenceSplittedImportDataRowsFrom(rows));
        }
        times.target.push_back(clock.nsecsElapsed());
        clock.start();
        benchmark::DoNotOptimize(bareSentenceCount(rows, *it));
        times.floor.push_back(clock.nsecsElapsed());
    }
    times.report(state, "split_ms", "icu_ms");
}

void BM_BareICUSentenceIteration(benchmark::State& state)
{
    const auto rows = speechRows();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    for (auto _ : state)
        benchmark::DoNotOptimize(bareSentenceCount(rows, *it));
}

BENCHMARK(BM_DetectHeaderlessTable)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DetectBareLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
// The main thread mostly waits while the task works, so its processor time would say little; wall
// time is reported for both imports.
BENCHMARK(BM_ImportTwoLanguageRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ProjectDataImportOfTheSameLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EndTimePasses)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortOfTheLines)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SplitRowsIntoSentences)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareICUSentenceIteration)->Unit(benchmark::kMillisecond)->Iterations(5);
// More turns than the plain versions, since the medians need enough samples to pass over disturbed
// ones.
BENCHMARK(BM_EndTimePassesAgainstSort)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SplitAgainstBareICU)->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace
} // namespace zn::bench

// The tasks, timers and processEvents calls above need a Qt application object, hence the
// QGuiApplication type given to the runner.
int main(int argc, char** argv)
{
    return zn::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
