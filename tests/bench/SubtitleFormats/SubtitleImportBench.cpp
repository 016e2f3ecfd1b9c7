// Each subtitle import of 10,000 items into a new project, with the longest main-thread stall
// while it runs (target: none over 50 ms), beside a task making the same lines by the model's
// factories in its child context from records read beforehand: a scene per 100 lines, one
// character, a filmed line and its spoken line each. The import also reads its file; the
// readers alone are timed in SubtitleFormatsBench, so the model step is the difference.
#include "Document/BenchTasks.h"
#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "SubtitleFormats/NETFLIX/ZNTTALExportTask.h"
#include "SubtitleFormats/NETFLIX/ZNTTALImportTask.h"
#include "SubtitleFormats/SubRip/ZNSubRipImportTask.h"
#include "SubtitleFormats/SubtitleFiles.h"
#include "SubtitleFormats/SubtitleImport/ZNSTLImportTask.h"
#include "SubtitleFormats/SubtitleImport/ZNSubtitleMetadata.h"
#include "SubtitleFormats/SubtitleImport/ZNTTMLDocument.h"
#include "SubtitleFormats/SubtitleImport/ZNTTMLImportTask.h"
#include "BenchMain.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace zn::bench {
namespace {

// A fresh project for one run. The member order matters: the defaults live in the directory and
// the document holds a pointer to the defaults, so each is made after what it needs and destroyed
// before it.
struct Target {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    std::unique_ptr<Document> document = std::make_unique<Document>(&defaults);
    Target() { document->findOrCreateProject(); }
};

// The four subtitle files on disk, since the import tasks take paths. The directory is declared
// first because the initializers of the paths below already write into it.
struct Files {
    QTemporaryDir dir;
    QString path(const char* name, const QByteArray& bytes)
    {
        const QString file = dir.filePath(QLatin1String(name));
        // The QFile closes when this function returns, so the bytes are flushed before a task
        // opens the path.
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes);
        return file;
    }
    QString subRip = path("dialogue.srt", subRipFile());
    QString stl = path("dialogue.stl", stlFile());
    QString ttml = path("dialogue.ttml", ttmlFile());
    QString ttal = path("dialogue.json", ttalFile());
};

Files& files()
{
    // Made on the first call, which comes from a task factory while timing is paused, so writing
    // the files does not count towards an import.
    static Files* made = new Files;
    return *made;
}

using MakeTask = std::function<std::shared_ptr<ZNBaseTask>(Document*)>;

// Times one task per iteration, each on its own new project, so no run finds lines left by an
// earlier one. The factory is called with timing paused; whatever it reads or prepares, such as
// metadata, stays out of the result.
void timeImport(benchmark::State& state, const MakeTask& make)
{
    // Declared outside the loop and passed to each run, so the counter speaks for the whole
    // benchmark and not just its last iteration.
    double worstStall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<Target>();
        std::shared_ptr<ZNBaseTask> task = make(target->document.get());
        state.ResumeTiming();
        // SkipWithError does not leave the loop body: the target is still let go below, and the
        // loop ends at its next check.
        if (!runTask(task, &worstStall))
            state.SkipWithError("import failed");
        letGoUntimed(state, target);
    }
    state.counters["worst_main_thread_stall_ms"] = worstStall;
}

void BM_ImportSubRip(benchmark::State& state)
{
    timeImport(state, [](Document* document) {
        auto task = std::make_shared<ZNSubRipImportTask>(document);
        task->setURL(files().subRip);
        // Language detection and splitting are both off, so that a cue with two dashed rows
        // remains one line, as in the factories' task. The defaults below supply the language and
        // character that SubRip text does not name.
        task->setShouldDetectLanguage(false);
        task->setShouldGenerateMultipleFilmedLinesFromOneSubRipLine(false);
        task->setDefaultLanguageCode(QStringLiteral("en"));
        task->setDefaultCharacterName(QStringLiteral("SPEAKER"));
        return task;
    });
}

void BM_ImportSTL(benchmark::State& state)
{
    timeImport(state, [](Document* document) {
        auto task = std::make_shared<ZNSTLImportTask>(document);
        task->setFileURL(files().stl);
        // Parsed from the bytes in memory while timing is paused; the timed part begins with the
        // task itself.
        task->setMetadata(ZNSubtitleMetadata::metadataFromSTLData(stlFile()));
        task->setDefaultLanguageCode(QStringLiteral("en"));
        task->setDefaultCharacterName(QStringLiteral("SPEAKER"));
        return task;
    });
}

void BM_ImportTTML(benchmark::State& state)
{
    timeImport(state, [](Document* document) {
        auto task = std::make_shared<ZNTTMLImportTask>(document);
        task->setFileURL(files().ttml);
        // This extra read of the whole document serves only the metadata and is not timed.
        task->setMetadata(ZNSubtitleMetadata::metadataFromSMPTETTRoot(ZNTTMLDocument::fromBytes(ttmlFile()).root));
        task->setDefaultLanguageCode(QStringLiteral("en"));
        task->setDefaultCharacterName(QStringLiteral("SPEAKER"));
        return task;
    });
}

void BM_ImportTTAL(benchmark::State& state)
{
    timeImport(state, [](Document* document) {
        // No default language or character is set here: the file carries its own lang and a
        // characterId for each event.
        auto task = std::make_shared<ZNTTALImportTask>(document);
        task->setClqttFileURL(files().ttal);
        return task;
    });
}

// The same lines made by the factories, from records read beforehand.
class FactoryLinesTask : public ZNBaseTask {
public:
    explicit FactoryLinesTask(Document* document) : ZNBaseTask(document) { }
    // Does the model work alone, with no file and no parsing. Project, language and character are
    // looked up once before the loop, in the same child context that receives the new objects, so
    // the loop costs only scenes and lines.
    bool taskMain() override
    {
        ObjectContext* context = childManagedObjectContext();
        ZNProject* project = ZNProject::projectInManagedObjectContext(context);
        ZNLanguage* language = ZNLanguage::languageWithCode(QStringLiteral("en"), context);
        ZNCharacter* character = ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("SPEAKER"), context);
        const QString text = QStringLiteral("- Where were you last night? - Out.");
        ZNScene* scene = nullptr;
        for (int i = 0; i < kItems; ++i) {
            if (i % 100 == 0) {
                scene = context->insert<ZNScene>();
                scene->setName(QStringLiteral("dialogue Scene %1").arg(i / 100 + 1));
                scene->setProject(project);
                scene->addSceneCharacterOptionForCharacterIfRequired(character);
            }
            ZNFilmedLine* line =
                ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(character, scene, i * 2.0, text);
            ZNSpokenLine::spokenLine(text, line, 1.5, language);
        }
        return true;
    }
};

// Goes through the same timing loop as the imports, so the figures can be compared directly.
void BM_SameLinesByFactories(benchmark::State& state)
{
    timeImport(state, [](Document* document) { return std::make_shared<FactoryLinesTask>(document); });
}

// The 10,000 events imported, written back by the export task, beside QJsonDocument writing the
// file's own JSON (the export also walks the lines and writes the file).
struct Imported : Target {
    // The Target base is complete by now, so the document already has its project when the import
    // starts.
    Imported()
    {
        auto task = std::make_shared<ZNTTALImportTask>(document.get());
        task->setClqttFileURL(files().ttal);
        ok = runTask(task);
    }
    // Its initializer runs before the constructor body, so the result stored there is kept.
    bool ok = false;
};

Imported& imported()
{
    static Imported* made = new Imported;
    return *made;
}

void BM_ExportTTAL(benchmark::State& state)
{
    // Fetched before the loop, so the one import behind the export is not timed; later calls reuse
    // the same project.
    Imported& source = imported();
    // An error set before the loop keeps its body from running, so a failed import is never
    // exported.
    if (!source.ok)
        state.SkipWithError("import failed");
    double worstStall = 0;
    for (auto _ : state) {
        auto task = std::make_shared<ZNTTALExportTask>(source.document.get());
        // Each iteration writes to the same path, inside the source project's own temporary
        // directory.
        task->setExportURL(source.dir.filePath(QStringLiteral("out.json")));
        task->setSelectedLanguageCode(QStringLiteral("en"));
        task->setScriptType(QStringLiteral("DUB_SCRIPT"));
        if (!runTask(task, &worstStall))
            state.SkipWithError("export failed");
    }
    state.counters["worst_main_thread_stall_ms"] = worstStall;
}

void BM_TTALBaselineToJson(benchmark::State& state)
{
    // Parsed once outside the loop, leaving only the writing to be timed.
    const QJsonDocument document = QJsonDocument::fromJson(ttalFile());
    for (auto _ : state)
        benchmark::DoNotOptimize(document.toJson(QJsonDocument::Indented));
}

// Wall time is used so that time spent waiting for a task counts too. The iteration count is fixed
// because each pass needs a new project, whose untimed setup would otherwise be repeated as often
// as the library chose.
BENCHMARK(BM_ImportSubRip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportSTL)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportTTML)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportTTAL)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SameLinesByFactories)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportTTAL)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// This runs wholly on the calling thread, so the default processor time and the library's own
// choice of iterations serve here.
BENCHMARK(BM_TTALBaselineToJson)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    return zn::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
