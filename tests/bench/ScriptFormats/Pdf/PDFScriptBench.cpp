// A 120-page screenplay read into scenes and speeches, side by side with poppler's own text
// dump of the same file with word boxes (pdftotext -bbox-layout), which does the text
// extraction alone.

#include "ScriptFormats/Pdf/ZNPDFPopplerDocument.h"
#include "ScriptFormats/Pdf/ZNPDFScriptImportSession.h"

#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace zn::bench {
namespace {

// Measures reading a generated 120-page screenplay into scenes and speeches against running
// pdftotext on the same file. The PDF is made once by a Python script, on the first call, and
// stays in a temporary directory until the process ends.
const QString& screenplay()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("screenplay.pdf"));
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(ZN_SCREENPLAY_PDF_SCRIPT), file, QStringLiteral("long"), QStringLiteral("120")});
        python.waitForFinished(120000);
        return file;
    }();
    return path;
}

void BM_AnalyseScreenplay(benchmark::State& state)
{
    const QString path = screenplay();
    std::size_t speeches = 0;
    for (auto _ : state) {
        // Opening is timed too, since pdftotext also opens the file on every run. The session gets
        // a bare pointer, so the document is declared first and outlives it.
        auto document = ZNPDFPopplerDocument::open(path);
        if (!document) {
            state.SkipWithError("no PDF");
            return;
        }
        ZNPDFScriptImportSession session(document->get());
        session.firstImportPageIndex = 0;
        session.startAnalysis();
        // Reset in each iteration, so the counter shows one analysis and not the sum of five.
        speeches = 0;
        for (const auto& scene : session.pdfScenes())
            speeches += scene->sortedLines().size();
    }
    state.counters["speeches"] = double(speeches);
}

void BM_PdftotextBboxLayout(benchmark::State& state)
{
    const QString path = screenplay();
    for (auto _ : state) {
        QProcess tool;
        tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox-layout"), path, QStringLiteral("/dev/null")});
        // False when the tool does not start or runs longer than 120 s.
        if (!tool.waitForFinished(120000) || tool.exitCode() != 0) {
            state.SkipWithError("pdftotext failed");
            return;
        }
    }
}

BENCHMARK(BM_AnalyseScreenplay)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PdftotextBboxLayout)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace zn::bench
