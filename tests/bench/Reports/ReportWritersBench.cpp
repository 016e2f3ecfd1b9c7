// The script report and the configurable CSV on the 10,000-line project, each beside the bare
// loop it is measured against:
//   ScriptReportTask / ScriptValuesAppendedBare: target <= 1.5. ScriptReportTask/0 is the whole
//     task, with the copy of the graph every task starts from (ObjectGraphBench's ChildCopy);
//     ScriptReportTask/1 its work step alone, on that copy.
//   ConfigurableCsvRows / CsvRowsJoinedBare: target <= 1.5, the miner's rows given.

#include "LargeProject.h"
#include "TimedTaskMain.h"

#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/UserDefaults.h"
#include "Reports/AdvancedReport/ZNScriptDataMiner.h"
#include "Reports/BackgroundTask/ZNCSVAdvancedReportGenerateTask.h"
#include "Reports/BackgroundTask/ZNHTMLScriptReportGenerateTask.h"
#include "Reports/BackgroundTask/ZNReportFileWriting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace zn::bench {
namespace {

// The temporary folder holds both the settings file and the files the runs write. The document
// carries two languages, so the bare loop below appends two texts for a line spoken in both.
struct ScriptProject {
    ScriptProject()
    {
        buildLargeProject(*document.managedObjectContext(), {QStringLiteral("en"), QStringLiteral("fr")});
        document.findOrCreateProject();
        readyAsIfOpened(*document.managedObjectContext());
        // Delivers what the set-up left queued on this thread, so that it is not handled inside
        // the first timed run.
        QCoreApplication::processEvents();
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // The order of these three members matters: defaults is built from a path inside dir, and
    // document takes the address of defaults. They are destroyed in reverse, so the document goes
    // before the settings and the folder it relies on.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
};

// Kept to the process's end, as ReportBuilderBench's project is.
ScriptProject& scriptProject()
{
    // Built by whichever benchmark asks first. The callers fetch it, or the rows made from it,
    // before their timing loop, so the building is not measured.
    static auto* project = new ScriptProject;
    return *project;
}

// The work step: renumbering the copy, the content, the file.
using TimedScriptReport = TimedTaskMain<ZNHTMLScriptReportGenerateTask>;

// Seconds until the report's completion; the work step's own in workSeconds.
double runScriptReport(ScriptProject& p, double* workSeconds)
{
    auto report = std::make_shared<TimedScriptReport>();
    report->reportTask().setZnDocument(&p.document);
    report->setFileURL(p.path("script.html"));
    // The completion block writes to these two locals by reference, so the function must not
    // return before done is set; the loop below sees to that.
    bool done = false, ok = false;
    report->reportTask().setCompletionBlock([&](bool success, const ZNError&) {
        done = true;
        ok = success;
    });
    // Started only once the task is configured, so making the task object is left out of the time.
    QElapsedTimer timer;
    timer.start();
    report->reportTask().start();
    // The completion is awaited by turning this thread's event loop. WaitForMoreEvents sleeps
    // until something arrives instead of spinning, which would take processor time from the work
    // being measured. If done is already set when start returns, the loop is skipped.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    *workSeconds = report->workSeconds;
    // 250,000,000 ns comes back as 0.25. An elapsed time cannot be negative, so -1 can stand for
    // failure.
    return ok ? double(timer.nsecsElapsed()) / 1e9 : -1.0;
}

// The argument does not change what runs: the whole task is done either way, and it only picks
// which of the two times is reported. The copy of the project is therefore made for /1 too, but
// not counted.
void BM_ScriptReportTask(benchmark::State& state)
{
    ScriptProject& p = scriptProject();
    for (auto _ : state) {
        double work = 0;
        const double whole = runScriptReport(p, &work);
        if (whole < 0)
            state.SkipWithError("the report failed");
        // The registration asks for manual time, so the figure reported comes from this call and
        // not from the library's own clock around the loop body.
        state.SetIterationTime(state.range(0) ? work : whole);
    }
}

// The floor: each scene's and line's values the report shows, appended with nothing around them,
// written to a file.
void BM_ScriptValuesAppendedBare(benchmark::State& state)
{
    ScriptProject& p = scriptProject();
    ObjectContext& context = *p.document.managedObjectContext();
    // The languages are looked up once, outside the loop, so the floor holds only the walk over
    // scenes and lines, the appending and the file.
    ZNLanguage* en = ZNLanguage::currentDefaultLanguageInContext(&context);
    std::vector<ZNLanguage*> languages = ZNLanguage::allProjectLanguagesInContext(&context);
    for (auto _ : state) {
        // A new string on each pass, so that every pass pays for growing it from empty.
        QString out;
        for (ZNScene* scene : ZNProject::projectInManagedObjectContext(&context)->allSortedScenes()) {
            out += ZNScriptNode::visibleTextFrom(scene->scriptText()).string();
            out += scene->startTimeCode();
            out += scene->endTimeCode();
            for (ZNFilmedLine* line : scene->sortedFilmedLine()) {
                out += QString::number(line->lineNumber());
                if (line->character())
                    out += line->character()->name().value_or(QString());
                // Time codes are taken from the default language's spoken line only, while texts
                // are taken in every project language. A line with nothing spoken in the default
                // language adds its texts but no time codes.
                ZNSpokenLine* spoken = line->spokenLineInLanguage(en);
                for (ZNLanguage* language : languages)
                    if (ZNSpokenLine* text = line->spokenLineInLanguage(language))
                        out += ZNScriptNode::visibleTextFrom(text->scriptText()).string();
                if (spoken) {
                    out += spoken->startTimeCode();
                    out += spoken->endTimeCode();
                }
            }
        }
        ZNError error;
        if (!znWriteReportFile(p.path("bare.txt"), out.toUtf8(), &error))
            state.SkipWithError("write failed");
    }
}

// One list serves the miner that makes the rows, the miner handed to the writer and the headings
// of the bare loop. A column changed here changes on both sides, which keeps the ratio between
// them meaningful.
const std::vector<ZNScriptDataColumn>& csvColumns()
{
    static const std::vector<ZNScriptDataColumn> columns{
        {QStringLiteral("Character"), QStringLiteral("character.name"), {}, std::nullopt},
        {QStringLiteral("Timecode In"), QStringLiteral("startTimeCode"), {}, std::nullopt},
        {QStringLiteral("Lines (English)"), QStringLiteral("exportScriptText"), QStringLiteral("en"), std::nullopt},
        {QStringLiteral("Word Count"), QStringLiteral("numberOfWords"), {}, std::nullopt},
        {QStringLiteral("Line"), QStringLiteral("lineNumber"), {}, std::nullopt},
    };
    return columns;
}

// The rows are mined once, on the first call, and kept. Both CSV benchmarks call this before their
// loops, so neither time includes the mining and both work on the same rows.
const std::vector<QStringList>& csvRows()
{
    static const std::vector<QStringList> rows = [] {
        ZNScriptDataMiner miner;
        miner.setColumns(csvColumns());
        return miner.extractedScriptDataInArrayWithContext(scriptProject().document.managedObjectContext());
    }();
    return rows;
}

// The writer's part of the CSV report, on rows given.
class CsvRows : public ZNCSVAdvancedReportGenerateTask {
public:
    // The returned reference is to the writer's own buffer, so the next call to write replaces
    // what it shows.
    const QString& write(const std::vector<QStringList>& rows)
    {
        // Without this a second pass would append to the first one's output, and the passes would
        // grow longer and slower.
        m_str.clear();
        // Must come before the loop, since appendDataLineForRowAtIndex is given only an index and
        // no row.
        m_dataRows = rows;
        appendHeaderIfRequired();
        appendDataHeader();
        for (std::size_t i = 0; i < m_dataRows.size(); ++i)
            appendDataLineForRowAtIndex(i);
        appendFooterIfRequired();
        return m_str;
    }
};

void BM_ConfigurableCsvRows(benchmark::State& state)
{
    const std::vector<QStringList>& rows = csvRows();
    auto miner = std::make_shared<ZNScriptDataMiner>();
    miner->setColumns(csvColumns());
    CsvRows writer;
    ZNAdvancedReportBuildSetting settings;
    // With these three off, what remains is the column headings and the rows, the same content the
    // bare loop joins.
    settings.includeHeader = false;
    settings.includeStatsInHeader = false;
    settings.includeFooter = false;
    writer.setSettings(settings);
    writer.setDataExtractor(miner);
    for (auto _ : state)
        benchmark::DoNotOptimize(writer.write(rows).size());
}

// The floor: the same rows joined by commas and line feeds, nothing quoted.
void BM_CsvRowsJoinedBare(benchmark::State& state)
{
    const std::vector<QStringList>& rows = csvRows();
    for (auto _ : state) {
        QString out;
        // The headings are joined inside the timed loop because the writer appends its own on each
        // pass too. A comma follows the last cell as well: the cells Anna and 12 would give
        // "Anna,12," and then the line feed.
        for (const ZNScriptDataColumn& column : csvColumns())
            out += column.name + u',';
        out += u'\n';
        for (const QStringList& row : rows) {
            for (const QString& cell : row) {
                out += cell;
                out += u',';
            }
            out += u'\n';
        }
        // Using the size keeps the compiler from dropping the string building as unused work.
        benchmark::DoNotOptimize(out.size());
    }
}

// Arg 1: the work step alone.
BENCHMARK(BM_ScriptReportTask)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ScriptValuesAppendedBare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// Real time and the same fixed nine passes as the bare join, so the two figures can be divided
// directly.
BENCHMARK(BM_ConfigurableCsvRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
BENCHMARK(BM_CsvRowsJoinedBare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

} // namespace
} // namespace zn::bench
