// The comparison of a project's cloud copy with the local one: two 10,000-line projects, 1% of
// the lines changed on the cloud. Side by side, in turns, with its target:
//   LineDiff    lineDiffList of the two "scenes" lists (the cloud's read from JSON, as the service
//               sends it), <= 2x a bare pass that flattens both,
//               hashes the lines by uuid and compares one field. The local lines are read for
//               the diff (key, start, digest...) as the synchronisation reads them, each as its
//               dictionary is made during the export: export_ms is the export with that reading,
//               plain_export_ms without it, read_ms the reading alone (timed line by line);
//               ratio_with_reading counts in the larger of read_ms and what the reading added to
//               the export.

#include "CloudService/ZNRemoteProjectMergeManager.h"
#include "BenchMain.h"
#include "LargeProject.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNScene.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <memory>

#include <benchmark/benchmark.h>

namespace zn::bench {
namespace {

struct Projects {
    std::unique_ptr<ObjectContext> context; // the local project, exported again in each round
    QVariantList local;
    QVariantList remote;
};

// The scenes as dictionaryRepresentationOfProject exports them, each line read as it is made.
QVariantList exportedScenes(ObjectContext& context, ZNExportedLines* lines = nullptr, double* readMs = nullptr)
{
    QVariantList scenes;
    const auto read = [lines, readMs](const QVariantMap& line) {
        QElapsedTimer timer;
        timer.start();
        lines->addLine(line);
        *readMs += double(timer.nsecsElapsed()) / 1e6;
    };
    for (const ZNScene* scene : ZNProject::projectInManagedObjectContext(&context)->allSortedScenes()) {
        if (!lines) {
            scenes.append(scene->cloudCompatibleDictionaryRepresentation());
            continue;
        }
        scenes.append(scene->cloudCompatibleDictionaryRepresentation(read));
        QElapsedTimer timer;
        timer.start();
        lines->endScene(scenes.constLast().toMap());
        *readMs += double(timer.nsecsElapsed()) / 1e6;
    }
    return scenes;
}

const Projects& projects()
{
    static const Projects built = [] {
        Projects p;
        p.context = std::make_unique<ObjectContext>(ZNProjectModel::sharedModel());
        ObjectContext& context = *p.context;
        buildLargeProject(context, {QStringLiteral("en_US"), QStringLiteral("fr")});
        readyAsIfOpened(context);
        p.local = exportedScenes(context);
        // The cloud's copy arrives as JSON: nothing of it is shared with the local dictionaries.
        p.remote = QJsonDocument(QJsonArray::fromVariantList(p.local)).array().toVariantList();
        int line = 0;
        for (QVariant& sceneValue : p.remote) {
            QVariantMap scene = sceneValue.toMap();
            QVariantList lines = scene.value(QStringLiteral("children")).toList();
            for (QVariant& lineValue : lines) {
                if (line++ % 100 != 0)
                    continue;
                QVariantMap changed = lineValue.toMap();
                changed.insert(QStringLiteral("start"), changed.value(QStringLiteral("start")).toDouble() + 0.5);
                lineValue = changed;
            }
            scene.insert(QStringLiteral("children"), lines);
            sceneValue = scene;
        }
        return p;
    }();
    return built;
}

// The floor: both sides flattened, hashed by uuid, one field compared.
int barePass(const QVariantList& remoteScenes, const QVariantList& localScenes)
{
    const auto flatten = [](const QVariantList& scenes) {
        QHash<QString, QVariantMap> lines;
        for (const QVariant& scene : scenes) {
            for (const QVariant& line : scene.toMap().value(QStringLiteral("children")).toList()) {
                const QVariantMap map = line.toMap();
                lines.insert(map.value(QStringLiteral("uuid")).toString().toLower(), map);
            }
        }
        return lines;
    };
    const QHash<QString, QVariantMap> remote = flatten(remoteScenes);
    const QHash<QString, QVariantMap> local = flatten(localScenes);
    int changed = 0;
    for (auto it = local.cbegin(); it != local.cend(); ++it) {
        const auto found = remote.constFind(it.key());
        if (found != remote.cend() &&
            found->value(QStringLiteral("start")).toDouble() != it->value(QStringLiteral("start")).toDouble())
            ++changed;
    }
    return changed;
}

void BM_LineDiff(benchmark::State& state)
{
    const Projects& p = projects();
    double floorMs = 0;
    double diffMs = 0;
    double readMs = 0;
    double exportMs = 0;
    double plainExportMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const int bare = barePass(p.remote, p.local);
        floorMs += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        QVariantList plain = exportedScenes(*p.context);
        plainExportMs += double(timer.nsecsElapsed()) / 1e6;
        plain.clear();
        // The synchronisation exports the project, reading each line as it is made.
        timer.restart();
        ZNExportedLines lines;
        const QVariantList exported = exportedScenes(*p.context, &lines, &readMs);
        exportMs += double(timer.nsecsElapsed()) / 1e6;
        if (lines.size() != 10000 || !lines.at(0).digest)
            state.SkipWithError("the export read other lines");
        timer.restart();
        ZNRemoteProjectMergeManager manager;
        const ZNDiffList nodes = manager.lineDiffList(p.remote, std::move(lines), 2000000000, 1900000000);
        diffMs += double(timer.nsecsElapsed()) / 1e6;
        const auto changed = std::count_if(nodes.cbegin(), nodes.cend(), [](const auto& n) { return n.changed; });
        if (bare != 100 || changed != 100)
            state.SkipWithError("the comparison found another number of changed lines");
    }
    const double n = double(state.iterations());
    state.counters["floor_ms"] = floorMs / n;
    state.counters["diff_ms"] = diffMs / n;
    state.counters["ratio"] = diffMs / floorMs;
    state.counters["export_ms"] = exportMs / n;
    state.counters["plain_export_ms"] = plainExportMs / n;
    state.counters["read_ms"] = readMs / n;
    state.counters["ratio_with_reading"] = (diffMs + std::max(readMs, exportMs - plainExportMs)) / floorMs;
}
BENCHMARK(BM_LineDiff)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    // The model lays out styled text, which needs the font database of a GUI application.
    return zn::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
