// The voice window on a language of 300 voices: from opening to the voices listed, then the
// pictures loading, with the longest stretch the main thread could not turn (a 1 ms timer's worst
// gap) while they came, the processor time the main thread spent in it and the most it spent in
// any gap.

#include "Document/Document.h"
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneTTSService.h"
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneVoiceManagementWindowController.h"
#include "LanguageServices/ZNServiceConnection.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNLanguage.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Support/LanguageServiceMocks.h"

#include "MainThreadGaps.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>

namespace zn::bench {
namespace {

constexpr int kVoices = 300;

// Members are built in the order declared: the defaults need the directory's path and the document
// needs the defaults.
struct Setup {
    test::VoiceServiceMock voice;
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
    std::shared_ptr<ZNVeritoneTTSService> service;

    Setup()
    {
        QJsonArray voices;
        for (int i = 0; i < kVoices; ++i)
            voices.append(QJsonObject{{"id", QStringLiteral("v%1").arg(i)},
                                      {"title", QStringLiteral("Voice %1").arg(i)},
                                      {"description", "A voice of the benchmark"}});
        voice.voices.insert(QStringLiteral("en"), voices);
        // The voices are in the mock before it starts, and its certificates and address are read
        // once it is running.
        voice.start();
        languageservices::setTrustedCertificates(voice.server.trustedCertificates());
        defaults.setString(QLatin1String(kZNVeritoneAPIRootKey), voice.address());
        defaults.setInteger(QStringLiteral("zn_local_rec_working_dir_type"), 1003);
        defaults.setString(QStringLiteral("zn_local_rec_working_dir_root"), dir.filePath(QStringLiteral("rec")));
        document.findOrCreateProject();
        ObjectContext& context = *document.managedObjectContext();
        ZNLanguage::languageWithCode(QStringLiteral("en"), &context)->setIsDefault(true);
        for (const char* name : {"Ann", "Bob", "Cid"})
            ZNCharacter::findOrCreateCharacterWithName(QString::fromLatin1(name), &context);
        // The key is read from the mock at each call through the captured this, so the Setup must
        // stay at one address for as long as the service lives.
        service =
            std::make_shared<ZNVeritoneTTSService>(defaults, [this] { return QString::fromStdString(voice.key); });
    }
};

// Made at the first call, which has to come after main has created the application, and never
// deleted, so no destructor of its Qt objects runs after the application has gone.
Setup& setup()
{
    static Setup* s = new Setup;
    return *s;
}

// Each iteration opens a new window on the shared service and document. The three times come from
// one clock started before the window is constructed, so the time for the pictures includes the
// fetching and the showing before it. Every counter keeps the worst of the iterations, not their
// mean.
void BM_VoiceWindowWithThreeHundredVoices(benchmark::State& state)
{
    Setup& s = setup();
    double shownMs = 0;
    double fetchedMs = 0;
    double picturesMs = 0;
    double worstGap = 0;
    double processorInWorstGap = 0;
    double mostProcessor = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        ZNVeritoneVoiceManagementWindowController window(s.service, s.document, s.defaults, nullptr);
        window.show();
        while (window.isLoadingVoices())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        fetchedMs = std::max(fetchedMs, clock.nsecsElapsed() / 1e6);
        window.selectVoice(0); // the list of voices on screen: the popover shown and painted
        auto* popover = window.findChild<QWidget*>(QStringLiteral("voiceSelectionPopover"));
        // A popover has a window handle only once its native window is made, and it can be painted
        // on screen only once that is exposed.
        while (!popover || !popover->windowHandle() || !popover->windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Paints at once instead of queueing an update, so the time read next includes the
        // painting.
        popover->repaint();
        shownMs = std::max(shownMs, clock.nsecsElapsed() / 1e6);

        // True once every listed voice has a picture; one missing picture is enough to keep the
        // wait below going.
        const auto loaded = [&] {
            for (const auto& voice : window.voicesInSelectedLanguage())
                if (voice->thumbnailImage().isNull())
                    return false;
            return true;
        };
        // Started only now, so that constructing the window and painting the popover do not count
        // as stalls.
        MainThreadGaps gaps;
        gaps.start();
        while (!loaded())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        gaps.stop();
        // The two values change together, so both describe the same gap, while the most processor
        // time may belong to another one. With a gap of 40 ms using 5 ms of processor and one of
        // 12 ms using 11 ms, the counters show 40, 5 and 11.
        if (gaps.worstMs() > worstGap) {
            worstGap = gaps.worstMs();
            processorInWorstGap = gaps.processorInWorstMs();
        }
        mostProcessor = std::max(mostProcessor, gaps.mostProcessorMs());
        picturesMs = std::max(picturesMs, clock.nsecsElapsed() / 1e6);
    }
    state.counters["worst_shown_ms"] = shownMs;
    state.counters["worst_voices_fetched_ms"] = fetchedMs;
    state.counters["worst_pictures_ms"] = picturesMs;
    state.counters["worst_main_thread_stall_ms"] = worstGap;
    state.counters["main_thread_cpu_in_it_ms"] = processorInWorstGap;
    state.counters["most_main_thread_cpu_in_a_stall_ms"] = mostProcessor;
}

// Real time, because much of the wait is for replies, which the main thread's processor time would
// not show. The fixed count keeps the library from repeating the window until its own minimum time
// is reached.
BENCHMARK(BM_VoiceWindowWithThreeHundredVoices)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    // Set before anything asks for a standard path, so the benchmark stays out of the user's own
    // settings and data.
    QStandardPaths::setTestModeEnabled(true);
    // Qt reads the variable when the application is constructed, so it is set before that; a
    // platform chosen by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
