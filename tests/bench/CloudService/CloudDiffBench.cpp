// The comparison of a project's cloud copy with the local one: two 10,000-line projects, 1% of
// the lines changed on the cloud. Side by side, in turns, with its target:
//   LineDiff    lineDiffList of the two "scenes" lists (the cloud's read from JSON, as the service
//               sends it), <= 2x a bare pass that flattens both,
//               hashes the lines by uuid and compares one field. The local lines' digests are
//               made with the export, as the synchronisation does: export_ms and digest_ms are
//               the export of the local project and the digests of its lines made right after,
//               shown beside (ratio_with_digests counts the digests in).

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

#include <memory>

#include <benchmark/benchmark.h>

namespace zn::bench {
namespace {

struct Projects {
    std::unique_ptr<ObjectContext> context; // the local project, exported again in each round
    QVariantList local;
    QVariantList remote;
    ZNLineDigests localDigests;
};

QVariantList exportedScenes(ObjectContext& context)
{
    QVariantList scenes;
    for (const ZNScene* scene : ZNProject::projectInManagedObjectContext(&context)->allSortedScenes())
        scenes.append(scene->cloudCompatibleDictionaryRepresentation());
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
        p.localDigests = ZNRemoteProjectMergeManager::lineDigests(p.local);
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
    double digestMs = 0;
    double exportMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const int bare = barePass(p.remote, p.local);
        floorMs += double(timer.nsecsElapsed()) / 1e6;
        // The synchronisation exports the project, then digests the lines just exported.
        timer.restart();
        const QVariantList exported = exportedScenes(*p.context);
        exportMs += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        const ZNLineDigests digests = ZNRemoteProjectMergeManager::lineDigests(exported);
        digestMs += double(timer.nsecsElapsed()) / 1e6;
        if (digests != p.localDigests)
            state.SkipWithError("the digests changed");
        timer.restart();
        ZNRemoteProjectMergeManager manager;
        manager.setLocalLineDigests(p.localDigests);
        const ZNDiffList nodes = manager.lineDiffList(p.remote, p.local, 2000000000, 1900000000);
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
    state.counters["digest_ms"] = digestMs / n;
    state.counters["ratio_with_digests"] = (diffMs + digestMs) / floorMs;
}
BENCHMARK(BM_LineDiff)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    // The model lays out styled text, which needs the font database of a GUI application.
    return zn::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
