// First-generation projects: how much of a large file recognition reads, and how long the
// migration of 10,000 lines with 150,000 words takes.

#include "Document/ZN1Migrator.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Support/ZN1TestWriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace zn::bench {
namespace {

// Bytes this process has read so far (the kernel's count of read calls).
qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}

void BM_RecogniseOneGigabyteFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.znproj"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        test::ZN1File f;
        f.version = 8;
        file.write(test::writeZN1(f));
        file.resize(qint64(1) << 30); // sparse: the rest reads as zeros
    }
    qint64 read = 0;
    for (auto _ : state) {
        const qint64 before = bytesRead();
        benchmark::DoNotOptimize(ZN1Migrator::isZarnel1ProjectWithContentsOfURL(path));
        read = bytesRead() - before;
    }
    state.counters["bytes_read"] = double(read);
}
BENCHMARK(BM_RecogniseOneGigabyteFile)->Unit(benchmark::kMicrosecond);

void BM_MigrateTenThousandLines(benchmark::State& state)
{
    test::ZN1File f;
    f.version = 8;
    f.characters = {{QStringLiteral("ANNA"), {1, 0, 0, 1}, true}, {QStringLiteral("BEN"), {0, 0, 1, 1}, true}};
    QString text;
    std::vector<test::ZN1Word> words;
    for (int w = 0; w < 15; ++w) {
        words.push_back({qint32(text.size()), 4, w / 15.0});
        text += QStringLiteral("word ");
    }
    text.chop(1);
    for (int s = 0; s < 200; ++s) {
        test::ZN1Scene scene;
        scene.start = s * 60.0;
        scene.text = QStringLiteral("Scene %1").arg(s);
        scene.characters = {0, 1};
        for (int l = 0; l < 50; ++l) {
            test::ZN1Line line;
            line.offset = l;
            line.character = l % 2;
            line.duration = 0.9;
            line.languageSlots[0] = test::ZN1Spoken{text, words};
            scene.lines.push_back(line);
        }
        f.scenes.push_back(scene);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.znproj"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(test::writeZN1(f));
    file.close();
    for (auto _ : state) {
        ObjectContext context(ZNProjectModel::sharedModel());
        context.insert<ZNProject>();
        ZN1Migrator migrator(&context);
        if (!migrator.startMigrationProcessWithURL(path))
            state.SkipWithError(qPrintable(migrator.lastError().message));
    }
}
BENCHMARK(BM_MigrateTenThousandLines)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace zn::bench
