/*
 * Generates a speech-like signal from a fixed seed, then times a fresh analyzer over it in every
 * iteration. The signal is held in a static, so its cost stays out of the timed loop, and the
 * block count of the last run is reported as a counter.
 */
#include "Common/SpeechBlocks/ZNWaveFormVADAnalyzer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

// Two hours of stored waveform (signed 8-bit, 8000 per second): 2.5 s stretches of noisy voiced
// sound with a syllable rhythm, each followed by 1 s of quiet noise.
QByteArray twoHoursOfSpeechLikeAudio()
{
    constexpr int rate = 8000;
    QByteArray bytes(7200 * rate, Qt::Uninitialized);
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const double t = double(i) / rate;
        // The cycle is 3.5 s long: t = 2.4 is voiced, t = 2.6 is quiet, and t = 3.6 wraps to 0.1
        // and is voiced again.
        const bool talking = std::fmod(t, 3.5) < 2.5;
        double s = noise(rng) * 1.5;
        if (talking) {
            const double syllables = 0.5 + 0.5 * std::sin(2 * M_PI * 4.0 * t);
            s += syllables * (40 * std::sin(2 * M_PI * 140 * t) + 20 * std::sin(2 * M_PI * 280 * t) +
                              10 * std::sin(2 * M_PI * 720 * t) + 8 * noise(rng));
        }
        // The tones can add up to nearly 70 before noise, so a rare peak may pass 127; unclamped,
        // 130 would wrap to -126.
        bytes[i] = static_cast<char>(std::clamp(std::lround(s), -128L, 127L));
    }
    return bytes;
}

void BM_AnalyzeTwoHours(benchmark::State& state)
{
    static const QByteArray audio = twoHoursOfSpeechLikeAudio();
    size_t blocks = 0;
    for (auto _ : state) {
        auto analyzer = zn::ZNWaveFormVADAnalyzer::analyzerWithData(audio);
        auto result = analyzer->analyze();
        if (!result) {
            state.SkipWithError(qPrintable(result.error().message));
            return;
        }
        blocks = result->size();
    }
    state.counters["blocks"] = double(blocks);
}
BENCHMARK(BM_AnalyzeTwoHours)->Unit(benchmark::kSecond)->Iterations(3);

} // namespace
