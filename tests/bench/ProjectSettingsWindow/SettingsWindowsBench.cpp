// The settings windows on a large project (10,000 filmed lines in four languages, with words):
// showing the project settings the first time and again, copying one language's script into
// another against a plain loop doing the same, the main thread's share of a speech-detection run
// on a two-hour track, and the preferences window with 50 profiles.

#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWaveFormData.h"
#include "Models/ZNWord.h"
#include "Platform/AlertService.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "PreferencesWindow/ZNPreferencesWindowHost.h"
#include "PreferencesWindow/ZNPreferenceWindowController.h"
#include "ProjectSettingsWindow/ZNProjectLanguageViewController.h"
#include "ProjectSettingsWindow/ZNProjectSettingsController.h"
#include "ProjectSettingsWindow/ZNProjectSettingsWindowController.h"
#include "ProjectSettingsWindow/ZNVoiceActivityDetectionOptionWindowController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "LargeProject.h"

#include <benchmark/benchmark.h>

#include <random>

namespace zn::bench {
namespace {

struct LargeDocument {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
    QWidget window;
    LargeDocument()
    {
        buildLargeProject(*document.managedObjectContext(),
                          {QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de"), QStringLiteral("es")});
        document.findOrCreateProject();
        QCoreApplication::processEvents();
    }
    ObjectContext* context() { return document.managedObjectContext(); }
    ZNLanguage* language(const char* code)
    {
        return ZNLanguage::exitingLanguageWithCode(QLatin1String(code), context());
    }
};

LargeDocument& large()
{
    static LargeDocument* d = new LargeDocument;
    return *d;
}

double millisecondsOf(const std::function<void()>& fn)
{
    QElapsedTimer timer;
    timer.start();
    fn();
    return double(timer.nsecsElapsed()) / 1e6;
}

// From the command to the sheet on screen with its lists filled; then once more after Done.
void BM_ProjectSettingsShown(benchmark::State& state)
{
    LargeDocument& d = large();
    for (auto _ : state) {
        ZNProjectSettingsController controller(d.context(), &d.window, &d.document);
        const double first = millisecondsOf([&] { controller.showProjectSettingsSheet(); });
        controller.closeProjectSettingsAndStartImportNewMedia(); // keeps the window for the next show
        QCoreApplication::processEvents();
        const double again = millisecondsOf([&] { controller.showProjectSettingsSheet(); });
        controller.windowController()->closeSheet();
        QCoreApplication::processEvents();
        state.SetIterationTime(first / 1000.0);
        state.counters["first_ms"] = first;
        state.counters["again_ms"] = again;
    }
}

// Copying French into German with the settings' command, and with a plain loop in one undo
// group; the document's undo reverts each before the next run.
void BM_DuplicateLanguage(benchmark::State& state)
{
    LargeDocument& d = large();
    ZNProjectLanguageViewController tab(d.context());
    ZNProject* project = ZNProject::projectInManagedObjectContext(d.context());
    UndoManager* undo = d.context()->undoManager();
    for (auto _ : state) {
        const double command =
            millisecondsOf([&] { tab.startDuplicateScriptFromLanguage(d.language("fr"), d.language("de")); });
        QCoreApplication::processEvents();
        undo->undo();
        const double plain = millisecondsOf([&] {
            undo->beginUndoGrouping();
            for (ZNFilmedLine* line : project->sortedFilmedLinesWithoutFiltering())
                line->duplicateScriptFrom(d.language("fr"), d.language("de"));
            undo->endUndoGrouping();
        });
        QCoreApplication::processEvents();
        undo->undo();
        state.SetIterationTime(command / 1000.0);
        state.counters["command_ms"] = command;
        state.counters["plain_loop_ms"] = plain;
        state.counters["ratio"] = command / plain;
    }
}

// A two-hour track: the main thread's part of one setting change (the call itself, then the
// blocks stored when the worker's result arrives).
void BM_SpeechDetectionMainThread(benchmark::State& state)
{
    LargeDocument& d = large();
    auto* file = d.context()->insert<ZNMediaFile>();
    file->setProject(ZNProject::projectInManagedObjectContext(d.context()));
    auto* track = d.context()->insert<ZNWaveFormData>();
    track->setMediaFile(file);
    constexpr int kSeconds = 7200;
    QByteArray peaks(kSeconds * 8000, 0);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-2, 2);
    std::uniform_int_distribution<int> loud(-100, 100);
    for (int s = 0; s < kSeconds; ++s) {
        const bool speech = (s % 4) < 2; // two seconds of speech, two of near silence
        for (int i = 0; i < 8000; ++i)
            peaks[s * 8000 + i] = char(speech ? loud(random) : noise(random));
    }
    track->setWaveFormData(peaks);
    track->setDuration(kSeconds);
    ZNVoiceActivityDetectionOptionWindowController sheet(track, nullptr);
    while (sheet.isAnalyzing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    double tolerance = 3;
    for (auto _ : state) {
        tolerance = tolerance == 3 ? 4 : 3;
        const double call = millisecondsOf([&] { sheet.setTolerance(tolerance); });
        while (sheet.isAnalyzing())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        // What the result costs the main thread: the blocks stored and shown.
        const std::vector<ZNWaveFormAudioBlockDescription> blocks = track->audioBlockDescriptions();
        const double store = millisecondsOf([&] { track->storeAudioBlocks(blocks); });
        state.SetIterationTime((call + store) / 1000.0);
        state.counters["call_ms"] = call;
        state.counters["store_ms"] = store;
        state.counters["blocks"] = double(track->waveFormAudioBlocks().size());
    }
}

// The preferences window's first show with 50 profiles in the preset folder.
void BM_PreferencesWith50Profiles(benchmark::State& state)
{
    ZNError error;
    const QString folder = ZNPreferenceExportManager::presetFolder(&error);
    ZNPreferenceExportManager& manager = ZNPreferenceExportManager::sharedManager();
    for (int i = 0; i < 50; ++i)
        manager.writePreferencesToURL(QDir(folder).filePath(QStringLiteral("Bench_%1.znpref").arg(i)),
                                      QStringLiteral("Bench %1").arg(i), nullptr);
    for (auto _ : state) {
        ZNPreferencesWindowHost host(manager);
        const double shown = millisecondsOf([&] { host.showPreferenceWindow(); });
        const double again = millisecondsOf([&] { host.showPreferenceWindow(); });
        state.SetIterationTime(shown / 1000.0);
        state.counters["first_ms"] = shown;
        state.counters["again_ms"] = again;
    }
    for (int i = 0; i < 50; ++i)
        QFile::remove(QDir(folder).filePath(QStringLiteral("Bench_%1.znpref").arg(i)));
}

BENCHMARK(BM_ProjectSettingsShown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_DuplicateLanguage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_SpeechDetectionMainThread)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PreferencesWith50Profiles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("Zarnel"));
    QCoreApplication::setOrganizationName(QStringLiteral("oltodigital"));
    QStandardPaths::setTestModeEnabled(true);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    zn::AlertService::setInstance(std::make_unique<zn::ScriptedAlertService>());
    zn::ZNPreferenceExportManager::sharedManager().registerFactoryDefaults();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
