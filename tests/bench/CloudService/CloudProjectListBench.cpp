// The cloud's project list: 1,000 entries of the service's answer read into the list window and
// sorted by name (natural order), beside a plain std::sort of the names with the same collation.
// Target:
//   ProjectList    <= 1.25x NameSortFloor

#include "CloudService/Windows/ZNCloudProjectImportWindowController.h"
#include "Platform/UserDefaults.h"

#include "BenchMain.h"

#include <QApplication>
#include <QCollator>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

namespace zn::bench {
namespace {

constexpr int kEntries = 1000;

// As the service lists them: two teams, "Episode 1" to "Episode 1000" in no order.
const QVariantList& entries()
{
    static const QVariantList list = [] {
        std::vector<int> numbers(kEntries);
        std::iota(numbers.begin(), numbers.end(), 1);
        std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7));
        QVariantList result;
        for (int n : numbers) {
            result.append(QVariantMap{
                {QStringLiteral("metadata"), QVariantMap{{QStringLiteral("name"), QStringLiteral("Episode %1").arg(n)},
                                                         {QStringLiteral("cloudUuid"), QStringLiteral("p-%1").arg(n)},
                                                         {QStringLiteral("remoteVersion"), n % 7}}},
                {QStringLiteral("teamName"), n % 2 ? QStringLiteral("Dubbing A") : QStringLiteral("Dubbing B")},
                {QStringLiteral("modified"), 1700000000.0 + n},
                {QStringLiteral("created"), 1690000000.0 + n},
                {QStringLiteral("modifiedBy"), QVariantMap{{QStringLiteral("nameFirst"), QStringLiteral("Ann")},
                                                           {QStringLiteral("nameLast"), QStringLiteral("Lee")}}}});
        }
        return result;
    }();
    return list;
}

QCollator naturalCollator()
{
    QCollator collator{QLocale(QLocale::English)};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// The floor: the names alone, sorted with the collation.
void BM_NameSortFloor(benchmark::State& state)
{
    QStringList names;
    for (const QVariant& entry : entries())
        names << entry.toMap().value(QStringLiteral("metadata")).toMap().value(QStringLiteral("name")).toString();
    const QCollator collator = naturalCollator();
    for (auto _ : state) {
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end(),
                  [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        if (sorted.front() != QStringLiteral("Episode 1"))
            state.SkipWithError("not in natural order");
        benchmark::DoNotOptimize(sorted);
    }
}

void BM_ProjectList(benchmark::State& state)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    defaults.setString(QString::fromLatin1(kZNCloudRemoteProjectSortKey), QStringLiteral("projectName"));
    defaults.setBool(QString::fromLatin1(kZNCloudRemoteProjectSortOrder), true);
    ZNCloudProjectImportWindowController window(nullptr, &defaults);
    for (auto _ : state) {
        state.PauseTiming();
        window.startLoading();
        state.ResumeTiming();
        window.finishLoading(entries());
        if (window.arrangedItems().front().projectName != QStringLiteral("Episode 1"))
            state.SkipWithError("not in natural order");
    }
}

BENCHMARK(BM_NameSortFloor)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ProjectList)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    // The list's debug log (every entry, as it is read) is left out: it would measure the log.
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "*.debug=false");
    return zn::bench::runBenchmarks<QApplication>(argc, argv);
}
