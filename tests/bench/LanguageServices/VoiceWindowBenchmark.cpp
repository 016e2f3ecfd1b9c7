// The voice window on a language of 300 voices: from opening to the voices listed, then the
// pictures loading, with the longest stretch the main thread could not turn (a 1 ms timer's worst
// gap) while they came.

#include "Document/Document.h"
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneTTSService.h"
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneVoiceManagementWindowController.h"
#include "LanguageServices/ZNServiceConnection.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNLanguage.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Support/LanguageServiceMocks.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

namespace zn::bench {
namespace {

constexpr int kVoices = 300;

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
        service =
            std::make_shared<ZNVeritoneTTSService>(defaults, [this] { return QString::fromStdString(voice.key); });
    }
};

Setup& setup()
{
    static Setup* s = new Setup;
    return *s;
}

void BM_VoiceWindowWithThreeHundredVoices(benchmark::State& state)
{
    Setup& s = setup();
    double shownMs = 0;
    double fetchedMs = 0;
    double picturesMs = 0;
    double worstGap = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        ZNVeritoneVoiceManagementWindowController window(s.service, s.document, s.defaults, nullptr);
        window.show();
        while (window.isLoadingVoices())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        fetchedMs = std::max(fetchedMs, clock.nsecsElapsed() / 1e6);
        window.selectVoice(0); // the list of voices on screen
        QCoreApplication::processEvents();
        shownMs = std::max(shownMs, clock.nsecsElapsed() / 1e6);

        const auto loaded = [&] {
            for (const auto& voice : window.voicesInSelectedLanguage())
                if (voice->thumbnailImage().isNull())
                    return false;
            return true;
        };
        QElapsedTimer tick;
        QTimer timer;
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            worstGap = std::max(worstGap, tick.nsecsElapsed() / 1e6);
            tick.restart();
        });
        tick.start();
        timer.start();
        while (!loaded())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        picturesMs = std::max(picturesMs, clock.nsecsElapsed() / 1e6);
    }
    state.counters["worst_shown_ms"] = shownMs;
    state.counters["worst_voices_fetched_ms"] = fetchedMs;
    state.counters["worst_pictures_ms"] = picturesMs;
    state.counters["worst_main_thread_stall_ms"] = worstGap;
}

BENCHMARK(BM_VoiceWindowWithThreeHundredVoices)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
