// Save As of a project whose recording folder holds large takes: the longest stall of the main
// thread while the takes are copied (a 1 ms timer's worst gap, and the main thread's processor time
// in it), beside copying the same takes on the main thread as a single call would.
// ZN_BENCH_TAKE_MB sets the size of the takes (default 2048, in 32 MB takes).
//
// Run: build-release/tests/bench/DialogueRecording/TakeFolderSaveAsBench

#include "BenchMain.h"
#include "MainThreadGaps.h"
#include "DialogueRecording/ZNDialogueRecordingFilenameResolver.h"
#include "DialogueRecording/ZNTakeFolderMove.h"
#include "Document/Document.h"
#include "Models/ZNProjectModel.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <random>

namespace zn::bench {
namespace {

// Builds one saved project with a folder of noise takes, then measures two ways of getting those
// takes into a second folder. The first opens the project in a Document, starts a Save As and
// turns the event loop until its completion is called, while MainThreadGaps watches the main
// thread. The second copies file by file in a plain loop. Both use the same static project and the
// same target folder, so each iteration has to clear the copy before it starts.
constexpr qint64 kTakeMB = 32;

// Divided by kTakeMB in whole numbers to get the count of takes: 2048 gives 64. A value under 32,
// or one that is not a number, gives no takes.
qint64 takeMegabytes()
{
    return qEnvironmentVariableIsSet("ZN_BENCH_TAKE_MB") ? qEnvironmentVariableIntValue("ZN_BENCH_TAKE_MB") : 2048;
}

// A saved project and its recording folder under a custom root, made once.
struct Project {
    QTemporaryDir dir;
    QString root = dir.filePath(QStringLiteral("Takes"));
    QString file = dir.filePath(QStringLiteral("Letters.znproj"));
    QString copy = dir.filePath(QStringLiteral("Letters 2.znproj"));
    QString takes = root + QStringLiteral("/Letters");
    // Has to be the folder that saving to "Letters 2.znproj" fills, with an underscore for the
    // space, because the benchmark counts the copied takes there.
    QString copiedTakes = root + QStringLiteral("/Letters_2");
    Project()
    {
        // The environment is set before the first use here of UserDefaults::standard(), so that
        // the settings below go to the temporary folder and not to the user's own.
        qputenv("ZN_TEST_MODE", "1");
        qputenv("ZN_TEST_DEFAULTS_DIR", dir.filePath(QStringLiteral("defaults")).toLocal8Bit());
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        defaults.setInteger(QStringLiteral("zn_local_rec_working_dir_type"),
                            ZNDialogueRecordingFilenameResolver::kUnderCustomRoot);
        defaults.setString(QStringLiteral("zn_local_rec_working_dir_root"), root);
        ObjectContext context(ZNProjectModel::sharedModel());
        ZNError error;
        if (!context.saveAs(file, StoreFormat::SQLite, &error))
            qFatal("The project cannot be written: %s", qPrintable(error.message));
        QDir().mkpath(takes);
        // One generator runs on through all takes, so each take has other bytes, and the fixed
        // seed makes them the same on every run.
        std::mt19937_64 noise(7);
        QByteArray data(int(kTakeMB << 20), Qt::Uninitialized);
        for (qint64 i = 0; i < takeMegabytes() / kTakeMB; ++i) {
            // Fills the buffer eight bytes at a time. 32 MB is 33,554,432 bytes, a multiple of 8,
            // so no byte is left unset.
            for (qsizetype j = 0; j + 8 <= data.size(); j += 8) {
                const quint64 v = noise();
                memcpy(data.data() + j, &v, 8);
            }
            QFile take(QDir(takes).filePath(
                QStringLiteral("L%1_en_2021-01-01_10-00-%2.wav").arg(i).arg(i % 60, 2, 10, QLatin1Char('0'))));
            take.open(QIODevice::WriteOnly);
            take.write(data);
        }
    }
    // Does no harm when there is no copy yet, as before the first iteration.
    void removeCopy() const
    {
        QFile::remove(copy);
        QDir(copiedTakes).removeRecursively();
    }
};

// The first caller pays for writing all the takes, which is why both benchmarks call this before
// their timed loop.
Project& project()
{
    static Project made;
    return made;
}

void BM_SaveAsCopiesTakesInTheBackground(benchmark::State& state)
{
    Project& p = project();
    // Done before any save, so that the follower is in place when the Save As starts.
    ZNTakeFolderMove::registerFollower();
    for (auto _ : state) {
        // Clearing the old copy and opening the project are kept out of the time. Each iteration
        // opens the original anew, since a Save As moves a document to its new file.
        state.PauseTiming();
        p.removeCopy();
        Document document;
        ZNError error;
        if (!document.readFromURL(p.file, &error)) {
            state.SkipWithError("the project did not open");
            return;
        }
        document.findOrCreateProject();
        state.ResumeTiming();
        MainThreadGaps gaps;
        bool done = false;
        bool ok = false;
        // Started before the save is asked for, so that what the call itself does on this thread
        // counts as well.
        gaps.start();
        document.store().writeSafelyToURL(p.copy, ZNDocumentStore::typeNameForPath(p.copy),
                                          ZNDocumentStore::SaveOperation::SaveAs, [&](bool saved, const ZNError&) {
                                              done = true;
                                              ok = saved;
                                          });
        // Short turns with a sleep of 0.2 ms between them stand in for an idle application. The
        // sleep is well under the 1 ms of the gap timer, so it adds little to a gap.
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
        }
        gaps.stop();
        // Each iteration overwrites these counters, so the report shows the last one.
        state.counters["worst_main_thread_gap_ms"] = gaps.worstMs();
        state.counters["main_thread_cpu_in_worst_gap_ms"] = gaps.processorInWorstMs();
        state.counters["most_main_thread_cpu_between_turns_ms"] = gaps.mostProcessorMs();
        // Relies on the completion coming after the takes are in place. It compares the number of
        // files, not their contents.
        if (!ok || QDir(p.copiedTakes).entryList(QDir::Files).size() != QDir(p.takes).entryList(QDir::Files).size())
            state.SkipWithError("the takes were not copied");
        document.close();
    }
    state.counters["takes_MB"] = double(takeMegabytes());
    p.removeCopy();
}

// The same takes copied with one call on the main thread: the window's stall for that long.
void BM_TheSameTakesCopiedOnTheMainThread(benchmark::State& state)
{
    Project& p = project();
    for (auto _ : state) {
        state.PauseTiming();
        // QFile::copy does not overwrite an existing file and does not make folders, so the old
        // copy has to go and the folder has to be there first.
        p.removeCopy();
        QDir().mkpath(p.copiedTakes);
        state.ResumeTiming();
        // Times the copying alone. No events are handled until the loop ends, so the whole
        // duration is one stall.
        QElapsedTimer stall;
        stall.start();
        for (const QString& name : QDir(p.takes).entryList(QDir::Files))
            QFile::copy(QDir(p.takes).filePath(name), QDir(p.copiedTakes).filePath(name));
        state.counters["main_thread_stall_ms"] = double(stall.nsecsElapsed()) / 1e6;
    }
    p.removeCopy();
}

// Real time, because the copying in the background takes little of the main thread's processor
// time. Two iterations keep the run short, as each one copies all the takes.
BENCHMARK(BM_SaveAsCopiesTakesInTheBackground)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_TheSameTakesCopiedOnTheMainThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    return zn::bench::runBenchmarks<QApplication>(argc, argv);
}
