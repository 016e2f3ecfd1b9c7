/*
 * Times conversions between seconds and timecode text in both directions, at 25 frames a second
 * and at 29.97 with drop-frame. The options are built outside the timed loops, so only the
 * conversions are measured.
 */
#include "Common/Timecode/ZNTimeCodeOption.h"

#include <benchmark/benchmark.h>

namespace {

using zn::ZNTimeCodeOption;

// The play head converted on every clock tick: times a little over a frame apart.
void BM_TimeCodeStringFromTimeInterval(benchmark::State& state)
{
    const ZNTimeCodeOption option(state.range(0) ? 29.97f : 25.0f, state.range(0) != 0);
    // 3725 s is 1 h 2 min 5 s, so the hour, minute and second fields are all non-zero.
    double time = 3725.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(option.timeCodeStringFromTimeInterval(time));
        time += 0.0417;
    }
}
BENCHMARK(BM_TimeCodeStringFromTimeInterval)->ArgName("dropFrame29_97")->Arg(0)->Arg(1);

void BM_TimeCodeStringToTimeInterval(benchmark::State& state)
{
    const ZNTimeCodeOption option(state.range(0) ? 29.97f : 25.0f, state.range(0) != 0);
    // Drop-frame counting skips frames 00 and 01 in minutes not divisible by ten, so 01;02;00;01
    // is a label it passes over. The other text starts with a space.
    const QString text = state.range(0) ? QStringLiteral("01;02;00;01") : QStringLiteral(" 01:02:05:12");
    for (auto _ : state)
        benchmark::DoNotOptimize(option.timeCodeStringToTimeInterval(text));
}
BENCHMARK(BM_TimeCodeStringToTimeInterval)->ArgName("dropFrame29_97")->Arg(0)->Arg(1);

void BM_TimeCodeDigitsToTimeInterval(benchmark::State& state)
{
    const ZNTimeCodeOption option(25.0f, false);
    const QString text = QStringLiteral("01020512");
    for (auto _ : state)
        benchmark::DoNotOptimize(option.timeCodeStringToTimeInterval(text));
}
BENCHMARK(BM_TimeCodeDigitsToTimeInterval);

// Text to time and back, as a typed timecode is read and shown again.
void BM_TimeCodeRoundTrip(benchmark::State& state)
{
    const ZNTimeCodeOption option(29.97f, true);
    // Each pass parses the text the previous one produced, so the input stays at this value only
    // if the round trip is exact.
    QString text = QStringLiteral("00;59;59;29");
    for (auto _ : state) {
        const zn::Expected<double> time = option.timeCodeStringToTimeInterval(text);
        text = option.timeCodeStringFromTimeInterval(*time);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_TimeCodeRoundTrip);

} // namespace
