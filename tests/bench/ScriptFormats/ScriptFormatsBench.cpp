// Final Draft scripts, each beside the bare work it should stay close to: reading a
// 10,000-paragraph screenplay into its element tree and paragraph texts against libxml2 parsing
// the same bytes and freeing them (what `xmllint --noout` does); importing it into a project,
// with the longest main-thread stall while the import runs, against making the same scenes,
// characters and lines in a plain loop.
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

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <libxml/parser.h>
#include <xlsxwriter.h>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace zn::bench {
namespace {

constexpr int kParagraphs = 10000;
const char* const kNames[] = {"ANNA", "BEN (V.O.)", "CARL", "DORA, EVE"};
const char* const kLines[] = {
    "We have to go now, before the tide turns again.", "I never said that. You know I never did.",
    "Where were you last night when the lights went out?", "Keep your voice down, they can hear us.",
};

// Scene headings, cues, parentheticals and dialogue in the proportions of a screenplay.
const QByteArray& screenplay()
{
    static const QByteArray bytes = [] {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<FinalDraft DocumentType=\"Script\" Template=\"No\" Version=\"5\"><Content>\n";
        for (int i = 0; i < kParagraphs; ++i) {
            if (i % 50 == 0)
                xml += "<Paragraph Type=\"Scene Heading\"><Text>INT. ROOM " + QByteArray::number(i) + "</Text></Paragraph>\n";
            else if (i % 3 == 0)
                xml += "<Paragraph Type=\"Character\"><Text>" + QByteArray(kNames[(i / 3) % 4]) + "</Text></Paragraph>\n";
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
                for (const QString& name : QString::fromLatin1(kNames[(i / 3) % 4]).remove(QStringLiteral(" (V.O.)")).split(u','))
                    characters.push_back(ZNCharacter::findOrCreateCharacterWithName(name.trimmed(), context));
            } else if (i % 7 != 0 && !characters.empty()) {
                const QString text = QString::fromLatin1(kLines[i % 4]);
                for (ZNCharacter* character : characters) {
                    scene->addSceneCharacterOptionForCharacterIfRequired(character);
                    ZNFilmedLine* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(character, scene, time, text);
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
        buildLargeProject(*document->managedObjectContext(), {QStringLiteral("en"), QStringLiteral("fr")},
                          document->project());
        readyAsIfOpened(*document->managedObjectContext());
        for (const ZNCharacter* character : document->managedObjectContext()->fetch<ZNCharacter>())
            characters.push_back(character->objectId());
        for (int i = 0; i < 10000; ++i)
            cells.push_back({QStringLiteral("Scene %1").arg(i / 50 + 1), QStringLiteral("CHARACTER %1").arg(i % 40),
                             QStringLiteral("01:00:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')),
                             QStringLiteral("01:00:%1:12").arg(i % 60, 2, 10, QLatin1Char('0')), QString(), QString(),
                             QString(), QStringLiteral("We have to go now before the tide turns again"),
                             QStringLiteral("We have to go now before the tide turns again")});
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

template <typename Task>
void runExport(benchmark::State& state, const QString& extension)
{
    ExportSource& source = exportSource();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("script.") + extension);
    double worstStall = 0;
    for (auto _ : state) {
        auto task = std::make_shared<Task>(source.document.get());
        task->setURL(path);
        task->setCharacterObjectIDs(source.characters);
        if (!runTask(task, &worstStall))
            state.SkipWithError("export failed");
    }
    state.counters["worst_main_thread_stall_ms"] = worstStall;
}

void BM_ExportXLSX(benchmark::State& state)
{
    runExport<ZNXLSXExportTask>(state, QStringLiteral("xlsx"));
}

void BM_BareLibxlsxwriterCells(benchmark::State& state)
{
    std::vector<std::vector<QByteArray>> rows;
    for (const QStringList& row : exportSource().cells) {
        rows.emplace_back();
        for (const QString& cell : row)
            rows.back().push_back(cell.toUtf8());
    }
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("bare.xlsx")));
    for (auto _ : state) {
        lxw_workbook* workbook = workbook_new(path.constData());
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c)
                if (!rows[r][c].isEmpty())
                    worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(c), rows[r][c].constData(), nullptr);
        if (workbook_close(workbook) != LXW_NO_ERROR)
            state.SkipWithError("workbook failed");
    }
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
            ZNCSVExportTask::csvText(*source.document->managedObjectContext(), source.characters, {}).size());
}

void BM_CSVStringLoop(benchmark::State& state)
{
    const std::vector<QStringList>& rows = exportSource().cells;
    QTemporaryDir dir;
    for (auto _ : state) {
        QString csv;
        for (const QStringList& row : rows) {
            for (qsizetype c = 0; c < row.size(); ++c) {
                if (c > 0)
                    csv += u',';
                csv += u'"';
                csv += row[c];
                csv += u'"';
            }
            csv += u'\n';
        }
        QFile file(dir.filePath(QStringLiteral("loop.csv")));
        file.open(QIODevice::WriteOnly);
        file.write(csv.toUtf8());
    }
}

BENCHMARK(BM_ExportXLSX)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BareLibxlsxwriterCells)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportCSV)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CSVTextInPlace)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CSVStringLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("Zarnel"));
    QCoreApplication::setOrganizationName(QStringLiteral("oltodigital"));
    QStandardPaths::setTestModeEnabled(true);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
