// The body of a push for the 10,000-line project (the upload dictionary and its JSON), beside the
// landed project-data export of the same project; and the main thread's part of it (the copy of
// the project a worker then reads: the push builds its body on a worker as the export does).

#include "BackgroundTask/ZNBaseReadOnlyTask.h"
#include "CloudService/ZNCloudProjectDictionary.h"
#include "Document/Document.h"
#include "Models/ZNProject.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"

#include "LargeProject.h"
#include "BenchMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace zn::bench {
namespace {

struct LargeDocument {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
    LargeDocument()
    {
        buildLargeProject(*document.managedObjectContext(), {QStringLiteral("en"), QStringLiteral("fr")});
        document.findOrCreateProject();
        readyAsIfOpened(*document.managedObjectContext());
        QCoreApplication::processEvents();
    }
};

LargeDocument& large()
{
    static LargeDocument* d = new LargeDocument;
    return *d;
}

void BM_UploadBody(benchmark::State& state)
{
    LargeDocument& d = large();
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QVariantMap dictionary = dictionaryRepresentationOfProject(d.document.project(), QStringLiteral("u-1"));
        const QByteArray body = QJsonDocument(QJsonObject::fromVariantMap(dictionary)).toJson(QJsonDocument::Compact);
        bytes = body.size();
        benchmark::DoNotOptimize(body);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// As the push does it: the body built from the task's copy on a worker.
class BodyTask final : public ZNBaseReadOnlyTask {
public:
    using ZNBaseReadOnlyTask::ZNBaseReadOnlyTask;
    bool taskMain() override
    {
        const auto projects = childManagedObjectContext()->fetch<ZNProject>({}, {}, 1);
        body =
            QJsonDocument(QJsonObject::fromVariantMap(dictionaryRepresentationOfProject(projects.front(), QString())))
                .toJson(QJsonDocument::Compact);
        return true;
    }
    QByteArray body;
};

void BM_PushBodyOnAWorker(benchmark::State& state)
{
    LargeDocument& d = large();
    double stall = 0;
    for (auto _ : state) {
        auto task = std::make_shared<BodyTask>(&d.document);
        bool done = false;
        task->setCompletionBlock([&](bool, const ZNError&) { done = true; });
        QElapsedTimer main;
        main.start();
        task->start();
        stall = std::max(stall, double(main.nsecsElapsed()) / 1e6);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.counters["main_thread_ms"] = stall;
}

void BM_ProjectDataExport(benchmark::State& state)
{
    LargeDocument& d = large();
    const QString path = d.dir.filePath(QStringLiteral("export.json"));
    for (auto _ : state) {
        bool done = false;
        d.document.writeProjectData(path, [&](bool, const ZNError&) { done = true; });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

BENCHMARK(BM_UploadBody)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PushBodyOnAWorker)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ProjectDataExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    return zn::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
