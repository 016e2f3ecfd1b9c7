// File ▸ Import, Export and Reports of a project window over the large project (10,000 lines),
// each beside the bare work it stands on:
//   FileItemsValidated / FileItemsBarePredicates   every import, export and report item validated
//                                          through the document's commands by the keys the
//                                          menus keep (ByName: by action), <= 2x the same
//                                          predicates called directly, and <= 0.1 ms per opening
//                                          of the File menu (counter per_menu_opening_ms)
//   WorkbookToTableSheet/0                 a 10,000-row workbook from the command to the
//                                          delimited-text sheet holding its rows: the longest
//                                          main-thread stall <= 50 ms (/1: with the snapshots of
//                                          the large project taken before the import), beside the
//                                          main thread's own CPU time in it
//   TemporaryCSV / PlainSaveFileWrite      that workbook's table written as the temporary CSV,
//                                          <= 1.25x a QSaveFile write of the same bytes, each
//                                          into a fresh folder beside the application's own
//                                          (TemporaryCSVTextOnly: the refined text handed to a
//                                          sink that only counts it, no file)
//   WorkbookLoad                           that workbook read into its table, on the worker
//                                          (reference for what the reader costs)
//   CharacterChoiceShown                   an export's character choice with 500 characters,
//                                          from the command to the sheet drawn: <= 100 ms

#include "Document/Document.h"
#include "DocumentCommands/ZNDocumentCommands.h"
#include "DocumentCommands/ZNFileCommandTable.h"
#include "DocumentCommands/ZNFileCommands.h"
#include "DocumentCommands/ZNShellFileCommands.h"
#include "CharacterEditor/ZNBasicCharacterSelectionSheetWindowController.h"
#include "GenericImport/Readers/ZNOfficeTables.h"
#include "GenericImport/Readers/ZNXLSXFileLoader.h"
#include "GenericImport/Sheet/ZNCSVScriptImportWindowController.h"
#include "GenericImport/Sheet/ZNTabularImportCommands.h"
#include "LargeProject.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDataExportWindowController.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNShellDocument.h"
#include "Platform/AppPaths.h"
#include "Platform/LogFile.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "ScriptFormats/ZNScriptFormatCommands.h"
#include "BenchMain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

#include <linux/magic.h>
#include <sys/statfs.h>
#include <time.h>

namespace zn::bench {
namespace {

constexpr int kWorkbookRows = 10000;
constexpr int kCharacters = 500;

double mainThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Turns of the event loop until done() or the time is up.
bool spinUntil(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// The running application with one project window over the large project, 500 characters in
// it (the large project's 40 and more).
struct RunningApp {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    std::unique_ptr<ZNAppDelegate> app;
    RunningApp()
    {
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        UserDefaults::standard().setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        ZNEULAManager::setUserDefaults(&defaults);
        ZNEULAManager::setSerialNumberForTesting(QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4"));
        ZNEULAManager::agree();
        ZNScriptFormatCommands::registerMaker();
        ZNDocumentCommands::registerMaker();
        ZNTabularImportCommands::registerMaker();
        app = std::make_unique<ZNAppDelegate>(std::make_unique<ZNShellDocumentFactory>(), defaults);
        app->setLogFilePath(dir.filePath(QStringLiteral("Zarnel.log")));
        app->setQuitHandler([] {});
        app->launch();
        app->menuItem(QStringLiteral("brandNewProjectMenuItem"))->trigger();
        if (!spinUntil([&] { return shell() != nullptr; }))
            qFatal("no project window");
        ObjectContext& context = *shell()->document().managedObjectContext();
        buildLargeProject(context, {QStringLiteral("en")}, shell()->document().project());
        for (int i = 40; i < kCharacters; ++i) {
            auto* character = context.insert<ZNCharacter>();
            character->setName(QStringLiteral("CHARACTER %1").arg(i));
            character->setOrder(i);
        }
        readyAsIfOpened(context);
        context.undoManager()->removeAllActions();
        spinUntil([] { return false; }, 500);
    }
    ZNShellDocument* shell() const
    {
        return dynamic_cast<ZNShellDocument*>(app->documentController()->currentDocument());
    }
    ZNDocumentCommandSet* commands() const { return shell()->documentCommands(); }
    ZNFileCommands* files() const
    {
        auto* set = dynamic_cast<ZNDocumentCommands*>(commands());
        return set ? set->fileCommands() : nullptr;
    }
};

RunningApp& running()
{
    static auto* made = new RunningApp;
    return *made;
}

QStringList fileActions()
{
    QStringList actions;
    for (const ZNImportRow& row : znImportRows())
        if (row.action)
            actions << QString::fromLatin1(row.action);
    for (const ZNExportRow& row : znExportRows())
        actions << QString::fromLatin1(row.action);
    for (const ZNReportRow& row : znReportRows())
        actions << QString::fromLatin1(row.action);
    return actions;
}

// As the menus validate them: each item's command key found once, then asked by it.
void FileItemsValidated(benchmark::State& state)
{
    RunningApp& r = running();
    ZNDocumentCommandSet* set = r.commands();
    std::vector<ZNCommandKey> keys;
    for (const QString& action : fileActions())
        keys.push_back(set->commandKey(action));
    int enabled = 0;
    for (auto _ : state) {
        enabled = 0;
        for (const ZNCommandKey key : keys)
            enabled += set->validate(key).enabled ? 1 : 0;
        benchmark::DoNotOptimize(enabled);
    }
    state.counters["items"] = double(keys.size());
    state.counters["enabled"] = enabled;
}

// The same by action name, as other callers (keys, context menus) ask (for reference).
void FileItemsValidatedByName(benchmark::State& state)
{
    RunningApp& r = running();
    ZNDocumentCommandSet* set = r.commands();
    const QStringList actions = fileActions();
    int enabled = 0;
    for (auto _ : state) {
        enabled = 0;
        for (const QString& action : actions)
            enabled += set->validate(action).enabled ? 1 : 0;
        benchmark::DoNotOptimize(enabled);
    }
    state.counters["enabled"] = enabled;
}

// What each item's validation amounts to: its subsystem is there, and for the project data
// exports, a format the project can be written in.
void FileItemsBarePredicates(benchmark::State& state)
{
    RunningApp& r = running();
    ZNShellDocument& shell = *r.shell();
    const std::vector<ZNImportRow>& imports = znImportRows();
    const std::vector<ZNExportRow>& exports = znExportRows();
    const std::vector<ZNReportRow>& reports = znReportRows();
    const auto has = [&shell](ZNFileFeature feature) {
        switch (feature) {
        case ZNFileFeature::ScriptFormats:
            return shell.scriptFormats() != nullptr;
        case ZNFileFeature::TabularImport:
            return shell.extension<ZNTabularImportCommands>(QString::fromLatin1(kZNTabularImportExtension)) != nullptr;
        case ZNFileFeature::ProjectData:
            return shell.mainWindow() != nullptr;
        default:
            return true;
        }
    };
    int enabled = 0;
    for (auto _ : state) {
        enabled = 0;
        for (const ZNImportRow& row : imports)
            if (row.action)
                enabled += has(row.feature) ? 1 : 0;
        for (const ZNExportRow& row : exports) {
            bool on = has(row.feature);
            if (on && row.feature == ZNFileFeature::ProjectData)
                on = znCanStartProjectDataExport(shell, znProjectDataExportOf(row.command));
            enabled += on ? 1 : 0;
        }
        for (const ZNReportRow& row : reports)
            enabled += has(row.feature) ? 1 : 0;
        benchmark::DoNotOptimize(enabled);
    }
    state.counters["enabled"] = enabled;
}

// Any menu opened: every item of the application validated, as an opening does (for reference).
void FileMenuOpening(benchmark::State& state)
{
    RunningApp& r = running();
    for (auto _ : state)
        r.app->validateMenuItems();
}

QString workbook()
{
    static const QString path = [] {
        static QTemporaryDir folder;
        const QString made = folder.filePath(QStringLiteral("Episode 12.xlsx"));
        static const char* kScript = R"(
import sys, xlsxwriter
out, rows = sys.argv[1], int(sys.argv[2])
names = ['ANNA', 'BEN', 'CARL', 'DORA']
wb = xlsxwriter.Workbook(out)
ws = wb.add_worksheet()
ws.write_row(0, 0, ['Character', 'Timecode In', 'Timecode Out', 'Dialogue'])
for i in range(rows):
    s = i * 2
    ws.write_row(i + 1, 0, [names[i % 4], '%02d:%02d:%02d:00' % (s // 3600, s // 60 % 60, s % 60),
                            '%02d:%02d:%02d:12' % ((s + 1) // 3600, (s + 1) // 60 % 60, (s + 1) % 60),
                            'Line %d: we leave tonight, before the storm comes in from the sea.' % i])
wb.close()
)";
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QString::fromLatin1(kScript), made, QString::number(kWorkbookRows)});
        python.waitForFinished(600000);
        if (!QFile::exists(made))
            qFatal("python3-xlsxwriter wrote no workbook");
        return made;
    }();
    return path;
}

ZNCSVScriptImportWindowController* shownTableSheet(ZNShellDocument& shell)
{
    for (auto* sheet : shell.mainWindow()->findChildren<ZNCSVScriptImportWindowController*>())
        if (sheet->isVisible())
            return sheet;
    return nullptr;
}

// The snapshots the import takes of the project before it changes: of the large project, these
// are written from the main thread's copy of it (state.range(0): 1 with them, 0 without).
void setSnapshots(RunningApp& r, bool on)
{
    // Written out now: the settings files' delayed write is no part of the import.
    for (UserDefaults* defaults : {&r.defaults, &UserDefaults::standard()}) {
        defaults->setBool(QStringLiteral("zn_autosave_snapshot_enabled"), on);
        defaults->sync();
    }
    spinUntil([] { return false; }, 50);
}

void WorkbookToTableSheet(benchmark::State& state)
{
    RunningApp& r = running();
    const QString path = workbook();
    setSnapshots(r, state.range(0) != 0);
    double worst = 0;
    double worstCpu = 0;
    double longestCpu = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(1);
        double stall = 0;
        double stallCpu = 0;
        double cpuAtTick = mainThreadCpuMs();
        // The main thread's own time beside the wall clock: on a machine with more runnable
        // threads than cores, a long gap between ticks can be the thread waiting for a core.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double wall = double(sinceTick.nsecsElapsed()) / 1e6;
            const double cpu = mainThreadCpuMs() - cpuAtTick;
            if (wall > stall) {
                stall = wall;
                stallCpu = cpu;
            }
            longestCpu = std::max(longestCpu, cpu);
            sinceTick.restart();
            cpuAtTick = mainThreadCpuMs();
        });
        ticker.start();
        sinceTick.start();
        r.files()->beginImport(ZNImportFormat::MSOffice, path);
        ZNCSVScriptImportWindowController* sheet = nullptr;
        const bool shown = spinUntil([&] {
            sheet = shownTableSheet(*r.shell());
            return sheet && !sheet->isBusy() && !sheet->rowData().empty();
        });
        ticker.stop();
        if (!shown) {
            state.SkipWithError("no sheet with the rows");
            break;
        }
        if (stall > worst) {
            worst = stall;
            worstCpu = stallCpu;
        }
        state.PauseTiming();
        sheet->cancelImport();
        spinUntil([&] { return shownTableSheet(*r.shell()) == nullptr; });
        spinUntil([] { return false; }, 200);
        state.ResumeTiming();
    }
    state.counters["worst_main_thread_stall_ms"] = worst;
    // The main thread's CPU time during that stall, and the most it used between two ticks.
    state.counters["its_cpu_ms"] = worstCpu;
    state.counters["longest_main_thread_cpu_ms"] = longestCpu;
    setSnapshots(r, false);
}

const ZNFlatTable& workbookTable()
{
    static const ZNFlatTable table = [] {
        ZNXLSXFileLoader loader;
        if (!loader.parse(workbook()) || loader.sheets().empty())
            qFatal("the workbook did not load");
        return loader.sheets().front();
    }();
    return table;
}

void WorkbookLoad(benchmark::State& state)
{
    const QString path = workbook();
    for (auto _ : state) {
        ZNXLSXFileLoader loader;
        if (!loader.parse(path) || loader.sheets().empty())
            state.SkipWithError("the workbook did not load");
        benchmark::DoNotOptimize(loader.sheets().front());
    }
}

// Each iteration writes into a fresh folder where the application keeps its temporary tables (on
// disk under xvfb-run, tmpfs where XDG_RUNTIME_DIR is), as an import does: no file to replace.
// The folders are made and removed outside the timing.
void writeIntoFreshFolders(benchmark::State& state, const std::function<bool(const QString& folder)>& write)
{
    const QString root = AppPaths::privateTemporary();
    std::unique_ptr<QTemporaryDir> folder;
    for (auto _ : state) {
        state.PauseTiming();
        folder.reset();
        folder = std::make_unique<QTemporaryDir>(QDir(root).filePath(QStringLiteral("table-XXXXXX")));
        state.ResumeTiming();
        if (!write(folder->path()))
            state.SkipWithError("not written");
    }
    struct statfs where { };
    state.counters["on_tmpfs"] =
        statfs(QFile::encodeName(root).constData(), &where) == 0 && where.f_type == TMPFS_MAGIC;
}

void TemporaryCSV(benchmark::State& state)
{
    const ZNFlatTable& table = workbookTable();
    const ZNSDIDataRefiner refiner;
    writeIntoFreshFolders(state, [&](const QString& folder) {
        ZNCSVWriter writer;
        writer.dataRefiner = &refiner;
        return writer.writeTempCSVFileFromRawRows(table, QStringLiteral("Episode 12.xlsx"), folder).has_value();
    });
}

// Reference: the same refined text handed to a sink that only counts it (what the writer does
// besides writing: the header and the cells it changes encoded, the rest handed on as it stands).
void TemporaryCSVTextOnly(benchmark::State& state)
{
    const ZNFlatTable& table = workbookTable();
    const ZNSDIDataRefiner refiner;
    qsizetype bytes = 0;
    const ZNCSVSink count = [&bytes](const char*, qsizetype size) {
        bytes += size;
        return true;
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(refiner.writeRefinedCSV(table, count));
    state.counters["bytes"] = double(bytes) / double(state.iterations());
}

// QSaveFile writes a temporary file, syncs it to the disk (fdatasync) and renames it: commit_ms is
// that last part.
void PlainSaveFileWrite(benchmark::State& state)
{
    const ZNSDIDataRefiner refiner;
    const QByteArray bytes = csvTextOfTable(refiner.refinedRowsFromRawRows(workbookTable().rows()));
    double committing = 0;
    writeIntoFreshFolders(state, [&](const QString& folder) {
        QSaveFile file(QDir(folder).filePath(QStringLiteral("Episode 12.csv")));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        QElapsedTimer commit;
        commit.start();
        const bool committed = file.commit();
        committing += double(commit.nsecsElapsed()) / 1e6;
        return committed;
    });
    state.counters["bytes"] = double(bytes.size());
    state.counters["commit_ms"] = committing / double(state.iterations());
}

ZNBasicCharacterSelectionSheetWindowController* shownCharacterChoice(ZNShellDocument& shell)
{
    for (auto* sheet : shell.mainWindow()->findChildren<ZNBasicCharacterSelectionSheetWindowController*>())
        if (sheet->isVisible())
            return sheet;
    return nullptr;
}

void CharacterChoiceShown(benchmark::State& state)
{
    RunningApp& r = running();
    int rows = 0;
    for (auto _ : state) {
        r.commands()->perform(QStringLiteral("exportCSV:"), 0, nullptr);
        ZNBasicCharacterSelectionSheetWindowController* sheet = nullptr;
        if (!spinUntil([&] { return (sheet = shownCharacterChoice(*r.shell())) != nullptr; })) {
            state.SkipWithError("no character choice");
            break;
        }
        // Drawn once, as the first frame on screen.
        benchmark::DoNotOptimize(sheet->grab());
        state.PauseTiming();
        rows = int(sheet->characterSelectionViewController()->selectedCharacters().size());
        sheet->cancelSelection();
        spinUntil([&] { return shownCharacterChoice(*r.shell()) == nullptr; });
        spinUntil([] { return false; }, 50);
        state.ResumeTiming();
    }
    state.counters["ticked"] = rows;
}

BENCHMARK(FileItemsValidated)->Unit(benchmark::kMicrosecond);
BENCHMARK(FileItemsValidatedByName)->Unit(benchmark::kMicrosecond);
BENCHMARK(FileItemsBarePredicates)->Unit(benchmark::kMicrosecond);
BENCHMARK(FileMenuOpening)->Unit(benchmark::kMicrosecond);
BENCHMARK(TemporaryCSV)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(PlainSaveFileWrite)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(TemporaryCSVTextOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(WorkbookLoad)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(WorkbookToTableSheet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(CharacterChoiceShown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    return zn::bench::runBenchmarks<QApplication>(argc, argv);
}
