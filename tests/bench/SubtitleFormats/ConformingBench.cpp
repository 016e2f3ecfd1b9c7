// Conforming the large project (10,000 lines) to a change list that moves every line, beside the
// bare work each step should stay close to: the rows loaded and validated against a loop
// splitting the rows and converting their two timecodes; the apply task against a task setting
// the same times in its child context. And the review of those 10,000 rows scrolled: a frame of
// the table and the preview. Target: <= 8 ms.
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/BenchTasks.h"
#include "LargeProject.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "SubtitleFormats/Conforming/ZNConformDataLoaderForConformaliser.h"
#include "SubtitleFormats/Conforming/ZNConformResultApplyTask.h"
#include "SubtitleFormats/Conforming/ZNConformingWindowController.h"
#include "BenchMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace zn::bench {
namespace {

// Times the steps of conforming a 10,000-line document to a tab-separated change list, and the
// drawing of its review window while scrolling. The fixture gives every line an ID and writes one
// row per line with that ID and times one second later; validator, loader and baselines all start
// from those rows. The apply benchmarks turn the rows into result items before their loop, so only
// the setting of times is measured, and each run is undone before the next. The review window is
// made once, and its loading is finished before any frame is timed.
struct LargeConforming {
    QTemporaryDir dir;
    // dir has to be declared before defaults, and defaults before document, because each is used
    // to initialise the next.
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
    std::shared_ptr<const ZNTimeCodeOption> option;
    QStringList rows; // every line one second later
    LargeConforming()
    {
        ObjectContext& context = *document.managedObjectContext();
        buildLargeProject(context, {QStringLiteral("en")});
        document.findOrCreateProject();
        readyAsIfOpened(context);
        // A copy with shared ownership, so the rows' readers can hold the option without depending
        // on the project's own object.
        option = std::make_shared<const ZNTimeCodeOption>(*document.project()->timeCodeOption());
        int n = 0;
        for (ZNFilmedLine* line : context.fetch<ZNFilmedLine>()) {
            // The ID is set before the row is built because the row reads it back, and it is what
            // ties a row to its line later. A line from 2.0 to 4.0 s gets a row with the timecodes
            // of 3.0 and 5.0 s, then its ID, the text and the note, with tabs between them.
            line->setUuid(QStringLiteral("LINE-%1").arg(++n));
            rows << QStringList{option->timeCodeStringFromTimeInterval(line->startTime() + 1.0),
                                option->timeCodeStringFromTimeInterval(line->end() + 1.0), *line->uuid(),
                                QStringLiteral("We have to go now before the tide turns again"),
                                QStringLiteral("MOVED")}
                        .join(u'\t');
        }
        context.processPendingChanges();
        // Clears what building the project and setting the IDs recorded, so that undoUntimed
        // cannot take back the IDs the rows refer to.
        context.undoManager()->removeAllActions();
        QCoreApplication::processEvents();
    }
    std::vector<ZNConformResultItem> items()
    {
        // Makes a new loader on each call, so BM_ConformRowsLoaded measures a full load every time
        // and nothing is carried over from an earlier one.
        return ZNConformDataLoaderForConformaliser(rows, option)
            .conformResultItemsInContext(*document.managedObjectContext());
    }
    // Takes the last task's change back, untimed, so each run moves the lines again.
    void undoUntimed(benchmark::State& state)
    {
        state.PauseTiming();
        QCoreApplication::processEvents();
        // Takes back one undo step, so a task's whole change has to be recorded as one.
        document.managedObjectContext()->undoManager()->undo();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
};

LargeConforming& large()
{
    static LargeConforming* d = new LargeConforming;
    return *d;
}

// As the review loads them: one reading of the rows shared by the validator and the loader.
void BM_ConformRowsLoadedAndValidated(benchmark::State& state)
{
    LargeConforming& d = large();
    for (auto _ : state) {
        // Made inside the loop so that the reading is part of the measured time, but only once per
        // run for both users.
        auto read = std::make_shared<const ZNConformRows>(d.rows, d.option);
        ZNConformDataValidatorForConformaliser validator(read);
        if (!validator.validate())
            state.SkipWithError("rows refused");
        benchmark::DoNotOptimize(
            ZNConformDataLoaderForConformaliser(read).conformResultItemsInContext(*d.document.managedObjectContext()));
    }
}

// The two halves of the above.
void BM_ConformRowsValidated(benchmark::State& state)
{
    LargeConforming& d = large();
    for (auto _ : state) {
        // Given the raw rows and not a shared reading, as is the loader in the other half, so the
        // two halves need not add up to the combined time.
        ZNConformDataValidatorForConformaliser validator(d.rows, d.option);
        benchmark::DoNotOptimize(validator.validate());
    }
}

void BM_ConformRowsLoaded(benchmark::State& state)
{
    LargeConforming& d = large();
    for (auto _ : state)
        benchmark::DoNotOptimize(d.items());
}

void BM_ConformBaselineSplitAndConvertTwo(benchmark::State& state)
{
    LargeConforming& d = large();
    for (auto _ : state) {
        double sum = 0;
        for (const QString& row : d.rows) {
            const QStringList columns = row.split(u'\t');
            for (const QString& timecode : {columns[0], columns[1]})
                if (const Expected<double> time = d.option->timeCodeStringToTimeInterval(timecode))
                    sum += *time;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_ConformApply(benchmark::State& state)
{
    LargeConforming& d = large();
    // Loaded once outside the loop. The items can be reused because the undo puts the lines back
    // to their earlier times after each run.
    const std::vector<ZNConformResultItem> items = d.items();
    for (auto _ : state) {
        auto task = std::make_shared<ZNConformResultApplyTask>(&d.document);
        task->setConformResultItems(items);
        if (!runTask(task))
            state.SkipWithError("apply failed");
        d.undoUntimed(state);
    }
}

// The same times set on the same lines, found by a fetch of them all.
class SetTimesTask : public ZNBaseTask {
public:
    SetTimesTask(Document* document, const std::vector<ZNConformResultItem>& items)
        : ZNBaseTask(document), m_items(items)
    {
    }
    bool taskMain() override
    {
        // Indexing the lines by ID first makes each item a hash lookup instead of a search through
        // 10,000 lines. Every item's ID must belong to a fetched line, which the fixture arranges
        // by writing the rows from these same lines.
        QHash<QString, ZNFilmedLine*> lines;
        for (ZNFilmedLine* line : childManagedObjectContext()->fetch<ZNFilmedLine>())
            lines.insert(line->uuid().value_or(QString()), line);
        for (const ZNConformResultItem& item : m_items) {
            ZNFilmedLine* line = lines.value(item.lineID());
            line->setStartTime(item.changedInTime());
            // The line takes a duration, not an end: in at 3.0 and out at 5.0 gives 2.0.
            line->setDuration(item.changedOutTime() - item.changedInTime());
        }
        childManagedObjectContext()->processPendingChanges();
        return true;
    }

private:
    // A reference to the benchmark's own vector, which is declared outside the loop and so
    // outlives each task.
    const std::vector<ZNConformResultItem>& m_items;
};

void BM_ConformBaselineSetTimesInChildContext(benchmark::State& state)
{
    LargeConforming& d = large();
    const std::vector<ZNConformResultItem> items = d.items();
    for (auto _ : state) {
        auto task = std::make_shared<SetTimesTask>(&d.document, items);
        if (!runTask(task))
            state.SkipWithError("task failed");
        d.undoUntimed(state);
    }
}

// The review sheet with every row of the large list, made once.
ZNConformingWindowController& reviewOfLargeList()
{
    // The lambda runs on the first call only, and the window is kept for the rest of the process.
    static ZNConformingWindowController* window = [] {
        LargeConforming& d = large();
        auto* made = new ZNConformingWindowController;
        auto read = std::make_shared<const ZNConformRows>(d.rows, d.option);
        made->setValidator(std::make_shared<ZNConformDataValidatorForConformaliser>(read));
        made->setDataLoader(std::make_shared<ZNConformDataLoaderForConformaliser>(read));
        made->startLoadingConformingData(d.document);
        made->show();
        // Loading finishes through the event loop, so events are pumped until it is done.
        // WaitForMoreEvents sleeps between events instead of spinning, and the extra pass
        // afterwards handles what is still queued, such as layout and painting.
        while (made->isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        return made;
    }();
    return *window;
}

void BM_ConformReviewScrollFrame(benchmark::State& state)
{
    ZNConformingWindowController& window = reviewOfLargeList();
    QScrollBar* bar = window.conformItemTableView()->verticalScrollBar();
    // Table and preview are drawn into this one image, the second over the first; only the time
    // taken matters, not the picture.
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    double worstMs = 0;
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer frame;
        frame.start();
        // Each frame moves the bar by 25, so the table has to draw a new position every time: 25,
        // 50, 75 and so on up to 399 * 25 = 9975, then back to 0.
        bar->setValue((++step % 400) * 25);
        window.conformItemTableView()->viewport()->render(&image);
        window.previewView()->render(&image);
        // The library reports an average, which would hide a single slow frame, so the longest is
        // kept as well. Nanoseconds over 1e6 give milliseconds: 8,000,000 becomes 8.
        worstMs = std::max(worstMs, double(frame.nsecsElapsed()) / 1e6);
    }
    state.counters["worst_frame_ms"] = worstMs;
}

// With 200 iterations the bar goes from 25 to 5000, so the wrap after 400 steps is not reached.
BENCHMARK(BM_ConformReviewScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_ConformRowsLoadedAndValidated)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ConformRowsValidated)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ConformRowsLoaded)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ConformBaselineSplitAndConvertTwo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ConformApply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ConformBaselineSetTimesInChildContext)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    // The review window and its table are widgets, which need a QApplication; a QGuiApplication
    // would not do.
    return zn::bench::runBenchmarks<QApplication>(argc, argv);
}
