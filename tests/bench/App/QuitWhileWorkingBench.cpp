// How soon the application ends when the session asks it to (SIGTERM) while a long import runs:
// from the signal to the process's end, the whole of what a user waits for (closing the project,
// the import's workers stopping, the copy they worked on let go). The target is 2 s.

#include "BenchMain.h"
#include "QuitWhileWorking.h"

#include <QTemporaryDir>

namespace {

using namespace zn::test;

void BM_QuitDuringAnImport(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("large-project-data.json"));
    const QByteArray data = largeProjectData(QStringLiteral(ZN_TEST_FIXTURES_DIR "/Document/project-data-golden.json"));
    QFile file(source);
    if (data.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        state.SkipWithError("no project data to import");
        return;
    }
    file.close();
    for (auto _ : state) {
        const QuitWhileImporting::Quit quit =
            QuitWhileImporting::run(QStringLiteral(ZN_APPLICATION_PATH), source, 60000);
        if (!quit.started || !quit.ended || quit.status != QProcess::NormalExit) {
            state.SkipWithError("the application did not quit during its import");
            return;
        }
        state.SetIterationTime(double(quit.milliseconds) / 1000.0);
    }
}
BENCHMARK(BM_QuitDuringAnImport)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return zn::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
