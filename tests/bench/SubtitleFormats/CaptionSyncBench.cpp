// The large project (10,000 lines) against a caption-sync out file with a caption per line, and
// its line list for the conforming tool, each beside the bare work it should stay close to:
//   CaptionSyncLines   line timings applied, <= 1.3x BaselineDiffAndSetTimes (the same line
//                      diff of the same texts and the same times set in a child context)
//   CaptionSyncWords   word timings as well, for reference
//   LineList           the line list written, <= 1.5x BaselineLinesWalk (the project-data
//                      export's walk of the lines, nothing written)
#include "Common/StringDiff/OTStringDiffForCaptionSynch.h"
#include "Document/BenchTasks.h"
#include "Document/ZNDataExportTaskBase.h"
#include "LargeProject.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "SubtitleFormats/Conforming/ZNDataExportAsTextForRozovarizuded.h"
#include "SubtitleFormats/ImportSynchData/ZNPSyncOutFileApplyTask.h"
#include "VoiceRecognition/ZNDamerauLevenshteinSimilarity.h"
#include "BenchMain.h"

#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace zn::bench {
namespace {

// Times caption sync and line-list export on one shared 10,000-line document, each beside a
// stripped-down task doing the core of the same work. The fixture builds the document, writes an
// out file from the lines' own texts and times, and reads it back into captions for the baseline
// diff, while the timed sync tasks read the file again by its path. Each sync or baseline run
// changes the document, so undoUntimed has to follow it; otherwise the next run would find the
// lines already at their caption times.
struct LargeSync {
    QTemporaryDir dir;
    // Members are initialised in declaration order, so dir must stay first: defaults.ini and
    // large.out are placed in it, and document takes a pointer to defaults.
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
    std::shared_ptr<const OTStringSimilarity> similarity = std::make_shared<ZNDamerauLevenshteinSimilarity>();
    QString outFile = dir.filePath(QStringLiteral("large.out"));
    ZNCaptionSyncTimings captions;
    LargeSync()
    {
        ObjectContext& context = *document.managedObjectContext();
        buildLargeProject(context, {QStringLiteral("en")});
        document.findOrCreateProject();
        readyAsIfOpened(context);
        // Every caption one second after its line, its words evenly spread.
        QByteArray out;
        for (ZNFilmedLine* line : document.project()->sortedFilmedLines()) {
            // Times go out in whole milliseconds: a line starting at 2.5 s is written as (2.5 +
            // 1.0) * 1000 = 3500.
            const qint64 start = qRound64((line->startTime() + 1.0) * 1000.0);
            const qint64 end = qRound64((line->end() + 1.0) * 1000.0);
            const QString text = line->currentlyDefaultSpokenLine()->scriptText();
            out += "Caption: " + QByteArray::number(start) + ' ' + QByteArray::number(end) + ' ' + text.toUtf8() + '\n';
            const QStringList words = text.split(u' ');
            // Multiplying before the integer division makes each word start exactly where the one
            // before it ended, and the last word end at the caption's end. Three words from 1000
            // to 2000 get 1000-1333, 1333-1666 and 1666-2000. split keeps empty parts and so
            // returns at least one entry, which keeps the divisor above zero.
            for (qsizetype w = 0; w < words.size(); ++w)
                out += "Word: " + QByteArray::number(start + (end - start) * w / words.size()) + ' ' +
                       QByteArray::number(start + (end - start) * (w + 1) / words.size()) + ' ' + words[w].toUtf8() +
                       '\n';
        }
        QFile file(outFile);
        if (file.open(QIODevice::WriteOnly))
            file.write(out);
        file.close();
        ZNPSyncOutFileApplyTask reader;
        reader.setFileURL(outFile);
        // A failed read leaves the list empty, which runSync then reports through its count of
        // captions.
        captions = reader.dataRows().value_or(ZNCaptionSyncTimings());
        context.processPendingChanges();
        // Drops the building of the project from the undo stack, so that the undo after a run has
        // only that run's change to take back.
        context.undoManager()->removeAllActions();
        QCoreApplication::processEvents();
    }
    // Takes the last task's change back, untimed, so each run moves the lines again.
    void undoUntimed(benchmark::State& state)
    {
        state.PauseTiming();
        QCoreApplication::processEvents();
        // A single undo, so a task has to leave its whole change as one undo step.
        document.managedObjectContext()->undoManager()->undo();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
};

LargeSync& large()
{
    // Built on first use and shared by all the benchmarks here. It is never deleted, so the
    // document is not torn down during static destruction, and tasks may keep references to it.
    static LargeSync* d = new LargeSync;
    return *d;
}

void runSync(benchmark::State& state, bool words)
{
    LargeSync& d = large();
    // An error set before the loop keeps its body from running, so no time is reported for a sync
    // against an incomplete caption list.
    if (d.captions.size() != 10000)
        state.SkipWithError("the out file was not read");
    for (auto _ : state) {
        auto task = std::make_shared<ZNPSyncOutFileApplyTask>(&d.document);
        // The task gets the path and not the captions already read, so reading and parsing the
        // file count in its time.
        task->setFileURL(d.outFile);
        task->setShouldApplyWordTimings(words);
        // The same similarity object that the baseline's diff engine is given, so both compare
        // texts by the same measure.
        task->setSimilarity(d.similarity);
        task->setDocumentStartOffsetTime(0.0);
        // Success alone is not enough: a run that matched fewer lines would do less work and look
        // faster than it is.
        if (!runTask(task) || task->numberOfAdjustedLines() != 10000)
            state.SkipWithError("not every line was timed");
        d.undoUntimed(state);
    }
}

void BM_CaptionSyncLines(benchmark::State& state)
{
    runSync(state, false);
}

void BM_CaptionSyncWords(benchmark::State& state)
{
    runSync(state, true);
}

// The out file's 100,000 rows read into captions, the part of the run the baseline leaves out.
void BM_CaptionSyncReadOutFile(benchmark::State& state)
{
    LargeSync& d = large();
    for (auto _ : state) {
        ZNPSyncOutFileApplyTask reader;
        reader.setFileURL(d.outFile);
        benchmark::DoNotOptimize(reader.dataRows());
    }
}

// The lines diffed against the captions already read, and the matched lines given their times.
class DiffAndSetTimesTask : public ZNBaseTask {
public:
    // Keeps only a reference to the fixture, which must outlive the task; large() never destroys
    // it.
    DiffAndSetTimesTask(Document* document, const LargeSync& sync) : ZNBaseTask(document), m_sync(sync) { }
    bool taskMain() override
    {
        // The lines come from the child context, so the times are set on its objects and not
        // directly on those of the document's main context.
        const std::vector<ZNFilmedLine*> lines =
            ZNProject::projectInManagedObjectContext(childManagedObjectContext())->sortedFilmedLines();
        OTStringDiffForCaptionSynch engine(m_sync.similarity);
        engine.setSimilarityThreshold(0.98f);
        const std::vector<const OTComparingString*> left(lines.begin(), lines.end());
        // Both lists borrow raw pointers and keep the order of their sources with nothing left
        // out. That is why leftIndex can index lines and rightIndex can index captions further
        // down.
        std::vector<const OTComparingString*> right;
        for (const auto& caption : m_sync.captions)
            right.push_back(caption.get());
        const std::optional<OTStringDiffCommonPair::List> diff = engine.diffBetween(left, right);
        if (!diff)
            return false;
        for (const OTStringDiffCommonPair& pair : *diff) {
            // Only a common pair has a line and a caption that belong together; other pairs leave
            // their line's times as they were.
            if (!pair.isCommon())
                continue;
            const ZNCaptionSyncTiming& caption = *m_sync.captions[std::size_t(pair.rightIndex)];
            ZNFilmedLine* line = lines[std::size_t(pair.leftIndex)];
            line->setStartTime(caption.start);
            line->setEnd(caption.end());
        }
        childManagedObjectContext()->processPendingChanges();
        return true;
    }

private:
    const LargeSync& m_sync;
};

void BM_CaptionSyncBaselineDiffAndSetTimes(benchmark::State& state)
{
    LargeSync& d = large();
    for (auto _ : state) {
        auto task = std::make_shared<DiffAndSetTimesTask>(&d.document, d);
        if (!runTask(task))
            state.SkipWithError("task failed");
        d.undoUntimed(state);
    }
}

void BM_LineList(benchmark::State& state)
{
    LargeSync& d = large();
    // No undo here, unlike the sync loops: the run is an export and sets no line times.
    for (auto _ : state) {
        auto task = std::make_shared<ZNDataExportAsTextForRozovarizuded>(&d.document);
        task->setExportFileURL(d.dir.filePath(QStringLiteral("lines.txt")));
        if (!runTask(task))
            state.SkipWithError("export failed");
    }
}

// What the project-data export does for the lines, and nothing else.
class LinesWalkTask : public ZNDataExportTaskBase {
public:
    using ZNDataExportTaskBase::ZNDataExportTaskBase;
    QVariantMap projectDictionaryRepresentation() override
    {
        return {{QStringLiteral("filmedLines"), allFilmedLinesAsDictionaryRepresentation()}};
    }
    bool writeData(const QVariantMap& dictionary) override
    {
        // The map is complete by now, so its size is enough to keep the result in use. Returning
        // true reports a successful write although no file is touched.
        benchmark::DoNotOptimize(dictionary.size());
        return true;
    }
};

void BM_LineListBaselineLinesWalk(benchmark::State& state)
{
    LargeSync& d = large();
    for (auto _ : state) {
        auto task = std::make_shared<LinesWalkTask>(&d.document);
        task->setExportFileURL(d.dir.filePath(QStringLiteral("walk.txt")));
        if (!runTask(task))
            state.SkipWithError("walk failed");
    }
}

// A fixed count of three full runs replaces the library's own search for an iteration count, and
// real time also counts work done off the calling thread.
BENCHMARK(BM_CaptionSyncLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CaptionSyncBaselineDiffAndSetTimes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CaptionSyncReadOutFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CaptionSyncWords)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LineList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LineListBaselineLinesWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    return zn::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
