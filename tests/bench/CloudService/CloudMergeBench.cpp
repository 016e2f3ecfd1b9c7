// The merge of the cloud's copy into the open project: a 1,000-line project (two languages, words)
// whose every line the cloud changed (its texts and words), beside the landed project-data import
// of the same lines into a new document. Targets:
//   CloudMerge     <= 1.25x ProjectDataImport, and the main thread stalls <= 50 ms meanwhile
//                  (worst_main_thread_stall_ms: the longest gap between ticks of a 1 ms timer)

#include "CloudService/ZNCloudMergeTask.h"
#include "CloudService/ZNCloudProjectDictionary.h"
#include "CloudService/ZNRemoteProjectMergeManager.h"
#include "Document/Document.h"
#include "Models/ZNProject.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"

#include "BenchMain.h"
#include "Document/BenchTasks.h"
#include "LargeProject.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace zn::bench {
namespace {

// BM_CloudMerge expects kScenes * 50 changed lines, so this count and the 50 lines a scene have to
// stay in step with what buildLargeProject makes.
constexpr int kScenes = 20; // of 50 lines: 1,000

// The order of the members matters: defaults takes its path from dir, and members are initialised
// in the order they are declared.
struct Folder {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
};

Folder& folder()
{
    // Created at first use and not deleted, so the defaults that each document points to outlive
    // the documents, even during static destruction.
    static Folder* f = new Folder;
    return *f;
}

std::unique_ptr<Document> thousandLineDocument()
{
    auto document = std::make_unique<Document>(&folder().defaults);
    buildLargeProject(*document->managedObjectContext(), {QStringLiteral("en"), QStringLiteral("fr")}, nullptr,
                      kScenes);
    document->findOrCreateProject();
    readyAsIfOpened(*document->managedObjectContext());
    // Delivers what building the project has queued, so that it does not run later inside a timed
    // part.
    QCoreApplication::processEvents();
    return document;
}

// The cloud's copy, as the service answers it: every spoken line says something else, word by word.
QVariantMap changedOnTheCloud(const QVariantMap& local)
{
    // The round trip through JSON leaves only the types JSON has, as in a copy that came from the
    // service.
    QVariantMap remote = QJsonDocument(QJsonObject::fromVariantMap(local)).object().toVariantMap();
    QVariantList scenes = remote.value(QStringLiteral("scenes")).toList();
    // toMap and toList give copies, so an edit at one level is lost unless it is written back into
    // the level above. That is why each loop ends by assigning its value and each list is inserted
    // again.
    for (QVariant& sceneValue : scenes) {
        QVariantMap scene = sceneValue.toMap();
        QVariantList lines = scene.value(QStringLiteral("children")).toList();
        for (QVariant& lineValue : lines) {
            QVariantMap line = lineValue.toMap();
            QVariantList spokenLines = line.value(QStringLiteral("children")).toList();
            for (QVariant& spokenValue : spokenLines) {
                QVariantMap spoken = spokenValue.toMap();
                QVariantList words = spoken.value(QStringLiteral("words")).toList();
                QStringList texts;
                for (QVariant& wordValue : words) {
                    QVariantMap word = wordValue.toMap();
                    QString text = word.value(QStringLiteral("text")).toString();
                    // Reversing changes the text but keeps its length: "tide" becomes "edit". A
                    // word such as "a" stays the same, so a line counts as changed through its
                    // other words.
                    std::reverse(text.begin(), text.end());
                    word.insert(QStringLiteral("text"), text);
                    texts << text;
                    wordValue = word;
                }
                spoken.insert(QStringLiteral("words"), words);
                // The text is rebuilt from the reversed words in their old order, so both agree:
                // "go now" becomes "og won". A spoken line without words ends up with an empty
                // text.
                spoken.insert(QStringLiteral("text"), texts.join(u' '));
                spokenValue = spoken;
            }
            line.insert(QStringLiteral("children"), spokenLines);
            lineValue = line;
        }
        scene.insert(QStringLiteral("children"), lines);
        sceneValue = scene;
    }
    remote.insert(QStringLiteral("scenes"), scenes);
    return remote;
}

// Compares the document with its altered copy and puts the four diff lists into a task ready to
// run. The task is given a plain pointer to the document, so the document has to outlive it. The
// number of changed lines goes to changedLines for the caller to check.
std::shared_ptr<ZNCloudMergeTask> mergeTaskFor(Document& document, int* changedLines)
{
    const QVariantMap local = dictionaryRepresentationOfProject(document.project(), QString());
    const QVariantMap remote = changedOnTheCloud(local);
    const auto list = [](const QVariantMap& top, const char* key) { return top.value(QLatin1String(key)).toList(); };
    // Given for both sides in each comparison, so neither copy is ahead of the other by this
    // value.
    const double exported = 2000000000;
    ZNRemoteProjectMergeManager manager;
    // Set before any list is compared. The keys come from the local dictionary itself, so
    // everything in the project counts as synced before.
    manager.setLastSyncedKeys(ZNSyncedKeys::fromProjectDictionary(local));
    auto task = std::make_shared<ZNCloudMergeTask>(&document);
    task->setDict(remote);
    task->setLanguageDiffs(
        manager.languageDiffList(list(remote, "languages"), list(local, "languages"), exported, exported, true));
    task->setCharacterDiffs(
        manager.characterDiffList(list(remote, "characters"), list(local, "characters"), exported, exported));
    task->setSceneDiffs(manager.sceneDiffList(list(remote, "scenes"), list(local, "scenes"), exported, exported));
    // Takes the "scenes" lists like the scene diff, since the lines sit in the "children" of each
    // scene.
    const ZNDiffList lines = manager.lineDiffList(list(remote, "scenes"), list(local, "scenes"), exported, exported);
    *changedLines = int(std::count_if(lines.cbegin(), lines.cend(), [](const auto& n) { return n.changed; }));
    task->setLineDiffs(lines);
    return task;
}

// The same lines, exported once as project data.
QString exportedThousandLines()
{
    // The lambda runs once, at the first call; later calls get the same path without exporting
    // again.
    static const QString path = [] {
        std::unique_ptr<Document> document = thousandLineDocument();
        const QString p = folder().dir.filePath(QStringLiteral("thousand.json"));
        bool exported = false;
        document->writeProjectData(p, [&](bool, const ZNError&) { exported = true; });
        // The export reports its end through the callback, which sets a local variable by
        // reference. Leaving before that would let the callback write to a variable that is gone,
        // and the loop sleeps between events instead of spinning.
        while (!exported)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        document->close();
        return p;
    }();
    return path;
}

void BM_ProjectDataImport(benchmark::State& state)
{
    // Fetched before the loop, so building and exporting the project stay out of the measured
    // time.
    const QString path = exportedThousandLines();
    for (auto _ : state)
        timeImportIntoNewDocument(state, path, folder().defaults);
}

void BM_CloudMerge(benchmark::State& state)
{
    double worstStall = 0;
    for (auto _ : state) {
        // The merge alters its document, so each round builds a new one. Building it and working
        // out the diffs are not timed; only the merge itself is.
        state.PauseTiming();
        std::unique_ptr<Document> document = thousandLineDocument();
        int changed = 0;
        std::shared_ptr<ZNCloudMergeTask> task = mergeTaskFor(*document, &changed);
        // All 20 * 50 = 1,000 lines have to differ, otherwise the merge would have less to do than
        // the import it is compared with.
        if (changed != kScenes * 50)
            state.SkipWithError("another number of lines changed on the cloud");
        // As the synchronisation does: the merge's own changes are not local edits.
        document->setSyncronising(true);
        state.ResumeTiming();
        if (!runTask(task, &worstStall))
            state.SkipWithError("merge failed");
        state.PauseTiming();
        // The task goes first, as it was made with a pointer to the document that is closed next.
        task.reset();
        document->close();
        // The library expects a pause only while the timer runs, so timing resumes here before the
        // next round pauses it again.
        state.ResumeTiming();
        letGoUntimed(state, document);
    }
    state.counters["worst_main_thread_stall_ms"] = worstStall;
}

BENCHMARK(BM_ProjectDataImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// Real time decides, so waiting and work on other threads count as well. The code does not enforce
// the target: with an import of 400 ms, a merge of up to 500 ms meets it.
BENCHMARK(BM_CloudMerge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
} // namespace zn::bench

// Needs a GUI application because the model lays out styled text. No closing function is passed,
// as the merge rounds and the export close their own documents.
int main(int argc, char** argv)
{
    return zn::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
