// Final Draft scripts, each beside the bare work it should stay close to: reading a
// 10,000-paragraph screenplay into its element tree and paragraph texts against libxml2 parsing
// the same bytes and freeing them (what `xmllint --noout` does); importing it into a project,
// with the longest main-thread stall while the import runs, against making the same scenes,
// characters and lines in a plain loop.
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Document/BenchTasks.h"
#include "LargeProject.h"
#include "ScriptFormats/ZNCSVExportTask.h"
#include "ScriptFormats/ZNFDXImportTask.h"
#include "ScriptFormats/ZNXLSXExportTask.h"
#include "ScriptFormats/ZNXMLElement.h"
#include "BenchMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <libxml/parser.h>
#include <xlsxwriter.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include <time.h>

namespace zn::bench {
namespace {

constexpr int kParagraphs = 10000;
const char* const kNames[] = {"ANNA", "BEN (V.O.)", "CARL", "DORA, EVE"};
const char* const kLines[] = {
    "We have to go now, before the tide turns again.",
    "I never said that. You know I never did.",
    "Where were you last night when the lights went out?",
    "Keep your voice down, they can hear us.",
};

// Scene headings, cues, parentheticals and dialogue in the proportions of a screenplay.
const QByteArray& screenplay()
{
    static const QByteArray bytes = [] {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<FinalDraft DocumentType=\"Script\" Template=\"No\" Version=\"5\"><Content>\n";
        for (int i = 0; i < kParagraphs; ++i) {
            if (i % 50 == 0)
                xml += "<Paragraph Type=\"Scene Heading\"><Text>INT. ROOM " + QByteArray::number(i) +
                       "</Text></Paragraph>\n";
            else if (i % 3 == 0)
                xml +=
                    "<Paragraph Type=\"Character\"><Text>" + QByteArray(kNames[(i / 3) % 4]) + "</Text></Paragraph>\n";
            else if (i % 7 == 0)
                xml += "<Paragraph Type=\"Parenthetical\"><Text>(quietly)</Text></Paragraph>\n";
            else
                xml += "<Paragraph Type=\"Dialogue\"><Text>" + QByteArray(kLines[i % 4]) + "</Text></Paragraph>\n";
        }
        return xml + "</Content></FinalDraft>\n";
    }();
    return bytes;
}

void BM_ReadFDXParagraphs(benchmark::State& state)
{
    for (auto _ : state) {
        const ZNXMLDocument document = ZNXMLDocument::parse(screenplay(), ZNXMLBlanks::DroppedBetweenElements);
        qsizetype characters = 0;
        for (const ZNXMLElement& paragraph : document.root().firstChild("Content").elementsAtPath("Paragraph"))
            characters += paragraph.textOfChildren("Text").size();
        benchmark::DoNotOptimize(characters);
    }
}

void BM_BareLibxml2Parse(benchmark::State& state)
{
    const QByteArray& bytes = screenplay();
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8", XML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
}

struct Target {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    std::unique_ptr<Document> document = std::make_unique<Document>(&defaults);
    Target() { document->findOrCreateProject(); }
};

void BM_ImportFDX(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("script.fdx"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(screenplay());
    file.close();
    double worstStall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<Target>();
        auto task = std::make_shared<ZNFDXImportTask>(target->document.get());
        task->setFdxFileURL(path);
        task->setDefaultLanguageCode(QStringLiteral("en"));
        state.ResumeTiming();
        bool done = false;
        bool ok = false;
        task->setCompletionBlock([&](bool success, const ZNError&) {
            done = true;
            ok = success;
        });
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            worstStall = std::max(worstStall, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        ticker.start();
        sinceTick.start();
        task->start();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!ok)
            state.SkipWithError("import failed");
        state.PauseTiming();
        target.reset();
        QThread::msleep(300);
        state.ResumeTiming();
    }
    state.counters["worst_main_thread_stall_ms"] = worstStall;
}

// The lines the import makes, made straight in a graph: one scene per heading, one filmed line
// with its spoken line per character of a cue.
void BM_SameLinesInAPlainLoop(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<Target>();
        ObjectContext* context = target->document->managedObjectContext();
        ZNProject* project = target->document->project();
        state.ResumeTiming();
        ZNLanguage* language = ZNLanguage::languageWithCode(QStringLiteral("en"), context);
        ZNScene* scene = nullptr;
        std::vector<ZNCharacter*> characters;
        double time = 0;
        for (int i = 0; i < kParagraphs; ++i) {
            if (i % 50 == 0) {
                scene = context->insert<ZNScene>();
                scene->setProject(project);
                scene->setScriptText(QStringLiteral("INT. ROOM %1").arg(i));
            } else if (i % 3 == 0) {
                characters.clear();
                for (const QString& name :
                     QString::fromLatin1(kNames[(i / 3) % 4]).remove(QStringLiteral(" (V.O.)")).split(u','))
                    characters.push_back(ZNCharacter::findOrCreateCharacterWithName(name.trimmed(), context));
            } else if (i % 7 != 0 && !characters.empty()) {
                const QString text = QString::fromLatin1(kLines[i % 4]);
                for (ZNCharacter* character : characters) {
                    scene->addSceneCharacterOptionForCharacterIfRequired(character);
                    ZNFilmedLine* line =
                        ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(character, scene, time, text);
                    ZNSpokenLine::spokenLine(text, line, 0.1, language);
                }
                time += 0.85;
            }
        }
        state.PauseTiming();
        target.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ReadFDXParagraphs)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareLibxml2Parse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImportFDX)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SameLinesInAPlainLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

// 10,000 lines of two languages exported, side by side with writing the same cells bare: the
// strings made beforehand, then libxlsxwriter's plain string cells, or one string loop for CSV.
struct ExportSource : Target {
    ExportSource()
    {
        ObjectContext& context = *document->managedObjectContext();
        buildLargeProject(context, {QStringLiteral("en"), QStringLiteral("fr")}, document->project());
        readyAsIfOpened(context);
        for (const ZNCharacter* character : context.fetch<ZNCharacter>())
            characters.push_back(character->objectId());
        // The exports' own table of this project: its header, then per line the scene, the
        // character, start and end, cue, on-screen note and comment, and the text per language.
        std::vector<ZNLanguage*> languages = context.fetch<ZNLanguage>();
        std::stable_sort(languages.begin(), languages.end(), [](ZNLanguage* a, ZNLanguage* b) {
            return a->isDefault().value_or(false) > b->isDefault().value_or(false);
        });
        QStringList header{QStringLiteral("SCENE"),    QStringLiteral("CHARACTER"), QStringLiteral("START TIME"),
                           QStringLiteral("END TIME"), QStringLiteral("CUE"),       QStringLiteral("ON SCREEN"),
                           QStringLiteral("COMMENTS")};
        for (const ZNLanguage* language : languages)
            header << QStringLiteral("SCRIPT (%1)").arg(language->code().value_or(QString()).toUpper());
        cells.push_back(header);
        const ZNTimeCodeOption& option = *document->project()->timeCodeOption();
        for (ZNScene* scene : document->project()->allSortedScenes())
            for (ZNFilmedLine* line : scene->sortedFilmedLine()) {
                const double start = line->start().value_or(0.0);
                QStringList row{scene->scriptText(),
                                line->character()->name().value_or(QString()),
                                option.timeCodeStringFromTimeInterval(start),
                                option.timeCodeStringFromTimeInterval(start + line->duration().value_or(0.0)),
                                line->cueNumber().value_or(QString()),
                                line->onScreenNote().value_or(QString()),
                                line->noteString()};
                for (ZNLanguage* language : languages) {
                    const ZNSpokenLine* spoken = line->spokenLineInLanguage(language);
                    row << (spoken ? spoken->scriptText() : QString());
                }
                cells.push_back(row);
            }
    }
    std::vector<ObjectId> characters;
    std::vector<QStringList> cells;
};

// Kept to the end: a document must not outlive the application object.
ExportSource& exportSource()
{
    static ExportSource* source = new ExportSource;
    return *source;
}

template <typename Task> bool exportOnce(const QString& path, double* worstStall)
{
    ExportSource& source = exportSource();
    auto task = std::make_shared<Task>(source.document.get());
    task->setURL(path);
    task->setCharacterObjectIDs(source.characters);
    return runTask(task, worstStall);
}

template <typename Task> void runExport(benchmark::State& state, const QString& extension)
{
    exportSource();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("script.") + extension);
    double worstStall = 0;
    for (auto _ : state)
        if (!exportOnce<Task>(path, &worstStall))
            state.SkipWithError("export failed");
    state.counters["worst_main_thread_stall_ms"] = worstStall;
}

// The table's cells as UTF-8, made beforehand.
const std::vector<std::vector<QByteArray>>& utf8Cells()
{
    static const std::vector<std::vector<QByteArray>> rows = [] {
        std::vector<std::vector<QByteArray>> out;
        for (const QStringList& row : exportSource().cells) {
            out.emplace_back();
            for (const QString& cell : row)
                out.back().push_back(cell.toUtf8());
        }
        return out;
    }();
    return rows;
}

bool bareWorkbook(const QByteArray& path)
{
    const std::vector<std::vector<QByteArray>>& rows = utf8Cells();
    lxw_workbook* workbook = workbook_new(path.constData());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].isEmpty())
                worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), rows[r][c].constData(), nullptr);
    return workbook_close(workbook) == LXW_NO_ERROR;
}

// Written with a plain QFile; synced, the file goes through QSaveFile, as the export writes it:
// a temporary file beside it, flushed to the disk, then renamed over it.
void stringLoop(const QString& path, bool synced = false)
{
    QString csv;
    for (const QStringList& row : exportSource().cells) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c > 0)
                csv += u',';
            csv += u'"';
            csv += row[c];
            csv += u'"';
        }
        csv += u'\n';
    }
    if (synced) {
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(csv.toUtf8());
        file.commit();
        return;
    }
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(csv.toUtf8());
}

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The export and its floor alternately, so that both meet the same load; wall and processor
// time of each (the processor time counts every thread of the process). Such exports come
// minutes apart: each run comes after the same pause, long enough for the allocator to hand
// freed memory back, so that neither finds the other's pages still warm. No stall timer here:
// its ticks would be counted against the export (the single runs above measure the stall).
// A variant of the floor, when given, takes its turn too and is reported beside it under its
// name; the ratio to the floor itself stays the figure.
template <typename Task, typename Floor>
void exportBesideFloor(benchmark::State& state, const QString& extension, const Floor& floor,
                       const char* variantName = nullptr, const Floor& variant = {})
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("script.") + extension);
    const QString floorPath = dir.filePath(QStringLiteral("floor.") + extension);
    const int runs = variantName ? 3 : 2;
    double wall[3] = {0, 0, 0};
    double cpu[3] = {0, 0, 0};
    for (auto _ : state) {
        for (int which = 0; which < runs; ++which) {
            state.PauseTiming();
            QThread::msleep(1200);
            state.ResumeTiming();
            QElapsedTimer timer;
            const double cpuBefore = processSeconds();
            timer.start();
            const bool ok = which == 0   ? exportOnce<Task>(path, nullptr)
                            : which == 1 ? floor(floorPath)
                                         : variant(floorPath);
            wall[which] += double(timer.nsecsElapsed()) / 1e6;
            cpu[which] += (processSeconds() - cpuBefore) * 1e3;
            if (!ok)
                state.SkipWithError("export or floor failed");
        }
    }
    const double n = double(state.iterations());
    state.counters["export_ms"] = wall[0] / n;
    state.counters["floor_ms"] = wall[1] / n;
    state.counters["ratio"] = wall[0] / wall[1];
    state.counters["cpu_ratio"] = cpu[0] / cpu[1];
    if (variantName) {
        const std::string name(variantName);
        state.counters[name + "_ms"] = wall[2] / n;
        state.counters["ratio_to_" + name] = wall[0] / wall[2];
        state.counters["cpu_ratio_to_" + name] = cpu[0] / cpu[2];
    }
}

void BM_ExportXLSX(benchmark::State& state)
{
    runExport<ZNXLSXExportTask>(state, QStringLiteral("xlsx"));
}

void BM_BareLibxlsxwriterCells(benchmark::State& state)
{
    utf8Cells();
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("bare.xlsx")));
    for (auto _ : state)
        if (!bareWorkbook(path))
            state.SkipWithError("workbook failed");
}

void BM_ExportXLSXBesideBareCells(benchmark::State& state)
{
    utf8Cells();
    exportBesideFloor<ZNXLSXExportTask>(state, QStringLiteral("xlsx"),
                                        [](const QString& path) { return bareWorkbook(QFile::encodeName(path)); });
}

void BM_ExportCSV(benchmark::State& state)
{
    runExport<ZNCSVExportTask>(state, QStringLiteral("csv"));
}

// The CSV text alone, made from the document's own graph: the export without its task.
void BM_CSVTextInPlace(benchmark::State& state)
{
    ExportSource& source = exportSource();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ZNCSVExportTask::csvBytes(*source.document->managedObjectContext(), source.characters, {}).size());
}

// What each export reads on the main thread at its start, alone: the part of the main thread's
// stall that is the export's own.
void BM_SnapshotReads(benchmark::State& state)
{
    ExportSource& source = exportSource();
    ObjectContext& context = *source.document->managedObjectContext();
    double worst[2] = {0, 0};
    for (auto _ : state) {
        for (int which = 0; which < 2; ++which) {
            QElapsedTimer timer;
            timer.start();
            const std::size_t lines = which == 0 ? ZNCSVExportTask::readRows(context, source.characters).lineCount()
                                                 : ZNXLSXExportTask::readRows(context, source.characters).lineCount();
            benchmark::DoNotOptimize(lines);
            worst[which] = std::max(worst[which], double(timer.nsecsElapsed()) / 1e6);
        }
    }
    state.counters["worst_csv_ms"] = worst[0];
    state.counters["worst_xlsx_ms"] = worst[1];
}

void BM_CSVStringLoop(benchmark::State& state)
{
    exportSource();
    QTemporaryDir dir;
    for (auto _ : state)
        stringLoop(dir.filePath(QStringLiteral("loop.csv")));
}

void BM_ExportCSVBesideStringLoop(benchmark::State& state)
{
    exportSource();
    // Beside the plain floor, one that writes its file as safely as the export does.
    using Floor = std::function<bool(const QString&)>;
    exportBesideFloor<ZNCSVExportTask, Floor>(
        state, QStringLiteral("csv"),
        [](const QString& path) {
            stringLoop(path);
            return true;
        },
        "synced_floor",
        [](const QString& path) {
            stringLoop(path, true);
            return true;
        });
}

// The export's steps one after another on the main thread, each timed alone, after the same
// pause as the runs in turns: the read of the project, the text, the write with its sync, and
// the project's refresh that follows every read-write task. Where the export's time goes; and,
// in turns with them, the string loop written plainly and written as safely: the export's own
// steps (read, text, synced write) against each.
void BM_CSVExportPhases(benchmark::State& state)
{
    ExportSource& source = exportSource();
    ObjectContext& context = *source.document->managedObjectContext();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("phases.csv"));
    const QString floorPath = dir.filePath(QStringLiteral("floor.csv"));
    double ms[4] = {0, 0, 0, 0};
    double floors[2] = {0, 0};
    for (auto _ : state) {
        for (int synced = 0; synced < 2; ++synced) {
            state.PauseTiming();
            QThread::msleep(1200);
            QElapsedTimer floorTimer;
            floorTimer.start();
            stringLoop(floorPath, synced == 1);
            floors[synced] += double(floorTimer.nsecsElapsed()) / 1e6;
            state.ResumeTiming();
        }
        state.PauseTiming();
        QThread::msleep(1200);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        std::optional<ZNCSVExportTask::Rows> rows = ZNCSVExportTask::readRows(context, source.characters);
        ms[0] += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        const QByteArray bytes = ZNCSVExportTask::csvBytes(*rows);
        rows.reset();
        ms[1] += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            state.SkipWithError("write failed");
        ms[2] += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        source.document->projectTimingAccess()->refreshAfterTask(context);
        ms[3] += double(timer.nsecsElapsed()) / 1e6;
    }
    const double n = double(state.iterations());
    state.counters["read_ms"] = ms[0] / n;
    state.counters["text_ms"] = ms[1] / n;
    state.counters["write_ms"] = ms[2] / n;
    state.counters["refresh_ms"] = ms[3] / n;
    state.counters["floor_ms"] = floors[0] / n;
    state.counters["synced_floor_ms"] = floors[1] / n;
    const double ownSteps = ms[0] + ms[1] + ms[2];
    state.counters["own_steps_ratio"] = ownSteps / floors[0];
    state.counters["own_steps_ratio_to_synced_floor"] = ownSteps / floors[1];
}

BENCHMARK(BM_ExportXLSX)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BareLibxlsxwriterCells)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportXLSXBesideBareCells)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ExportCSV)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CSVTextInPlace)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SnapshotReads)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CSVStringLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportCSVBesideStringLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CSVExportPhases)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    return zn::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
