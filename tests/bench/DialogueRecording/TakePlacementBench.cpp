// Where takes recorded through the Record window land against their line, on the test audio server
// whose microphone hears the output: the launched application with a project whose movie's sound
// clicks half a second into every second, ten takes of a scene's first line recorded in a row with
// Record line(s), the first of them at once in a Record window just opened (its capture's clock
// still settling): idle, then in a window opened again under a load of twice the cores. Prints each
// take's offset of the click from where it was spoken, in milliseconds (positive: late in the
// take), and the worst; the aim is a quarter frame at 25 fps, 10 ms. Each take's samples are
// counted against its span (the line's second and the post-roll): every one short is missing.
//
// Run: scripts/with-audio-server build-release/tests/bench/DialogueRecording/TakePlacementBench

#include "RecordWindowInTheApplication.h"
#include "ServerRecordingSupport.h"
#include "Support/AudioServer.h"

#include <QApplication>
#include <QStandardPaths>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace zn;
using namespace zn::test;
using Booth = RecordWindowInTheApplication;

constexpr int kTakes = 10;

// Keeps twice as many threads spinning as there are cores while it lives: a load of twice the
// cores.
class BusyCores {
public:
    BusyCores()
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < 2 * cores; ++i)
            m_threads.emplace_back([this] {
                volatile std::uint64_t spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~BusyCores()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

bool recordTakes(Booth& booth, const char* label)
{
    const auto span = qsizetype(std::llround((1.0 + Booth::kPostroll) * Booth::kRate));
    qsizetype mostMissing = 0;
    std::vector<double> offsets;
    for (int round = 0; round < kTakes; ++round) {
        Booth::Watched watched;
        const std::optional<QString> take = booth.recordLine(&watched, QStringLiteral("F-3"));
        const std::optional<std::vector<float>> sound = take ? wavSamples(*take) : std::nullopt;
        const std::optional<qsizetype> click = sound ? firstPast(*sound, 0.2f) : std::nullopt;
        if (!click) {
            std::printf("%s take %d: no click heard\n", label, round + 1);
            continue;
        }
        offsets.push_back((double(*click) / Booth::kRate - Booth::kClickInSecond) * 1000.0);
        const qsizetype missing = span - qsizetype(sound->size());
        mostMissing = std::max(mostMissing, std::abs(missing));
        std::printf("%s take %d: %+.1f ms, %lld samples of %lld\n", label, round + 1, offsets.back(),
                    static_cast<long long>(sound->size()), static_cast<long long>(span));
    }
    double worst = 0.0;
    for (double offset : offsets)
        worst = std::max(worst, std::fabs(offset));
    std::printf("%s: %zu takes, worst %.1f ms, at most %lld samples off the span\n", label, offsets.size(), worst,
                static_cast<long long>(mostMissing));
    return !offsets.empty();
}

// A new capture session: the Record window closed and opened again, its first take recorded at
// once, before the capture's clock could settle.
void reopen(Booth& booth)
{
    booth.window()->close();
    runUntil([] { return false; }, 500);
    booth.manager()->showLocalRecordingControlPanel();
    booth.select(QStringLiteral("F-3"));
}

} // namespace

int main(int argc, char** argv)
{
    // User defaults in a folder of the run's own.
    qputenv("ZN_TEST_MODE", "1");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zarnel"));
    QApplication::setOrganizationName(QStringLiteral("oltodigital"));
    if (!testMicrophone()) {
        std::printf("%s\n", kNoAudioServer);
        return 77;
    }
    Booth booth;
    Booth::Options options;
    options.pastSettling = false;
    if (const std::optional<QString> failed = booth.open(options)) {
        std::printf("%s\n", qPrintable(*failed));
        return 1;
    }
    booth.select(QStringLiteral("F-3"));
    bool ok = recordTakes(booth, "idle");
    {
        const BusyCores busy;
        reopen(booth);
        ok = recordTakes(booth, "loaded") && ok;
    }
    return ok ? 0 : 1;
}
