#pragma once

#include <QCoreApplication>
#include <QStandardPaths>
#include <QThreadPool>

#include <benchmark/benchmark.h>

namespace zn::bench {

// The main() of a benchmark executable: the application object the cases need (QCoreApplication,
// QGuiApplication or QApplication), the application's names so settings and paths are its own,
// test-mode paths so nothing of a user's is touched, and offscreen unless a platform is given.
// `beforeExit` closes what the cases kept open while the application object is whole.
template <class Application> int runBenchmarks(int argc, char** argv, void (*beforeExit)() = nullptr)
{
    QCoreApplication::setApplicationName(QStringLiteral("Zarnel"));
    QCoreApplication::setOrganizationName(QStringLiteral("oltodigital"));
    QStandardPaths::setTestModeEnabled(true);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeExit)
        beforeExit();
    // Work a case left on the pool ends before the application object goes.
    QThreadPool::globalInstance()->waitForDone();
    return 0;
}

} // namespace zn::bench
