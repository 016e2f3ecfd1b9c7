// The waveform answer of a two-hour film (8,000 samples a second: 57.6 M integers) read into
// samples, beside a bare std::from_chars loop over the same body; and the memory the samples take.

#include "BenchMemory.h"
#include "CloudService/Client/ZNCloudRemoteMedia.h"

#include <benchmark/benchmark.h>

#include <charconv>

namespace {

const QByteArray& twoHourAnswer()
{
    static const QByteArray body = [] {
        constexpr qsizetype samples = 2LL * 3600 * 8000;
        QByteArray text;
        text.reserve(samples * 4 + 16);
        text.append("{\"data\":[");
        for (qsizetype i = 0; i < samples; ++i) {
            if (i)
                text.append(',');
            text.append(QByteArray::number((i * 37) % 256));
        }
        text.append("]}");
        return text;
    }();
    return body;
}

void RemoteWaveFormSamples(benchmark::State& state)
{
    const QByteArray& body = twoHourAnswer();
    for (auto _ : state) {
        std::optional<QByteArray> samples = zn::remoteWaveFormSamples(body);
        state.counters["samples_MB"] = zn::bench::megabytes(std::size_t(samples ? samples->capacity() : 0));
        benchmark::DoNotOptimize(samples);
    }
    state.counters["body_MB"] = zn::bench::megabytes(std::size_t(body.size()));
}

// The floor: every number read, nothing else.
void BareFromCharsLoop(benchmark::State& state)
{
    const QByteArray& body = twoHourAnswer();
    for (auto _ : state) {
        const char* at = body.constData() + 9;
        const char* end = body.constData() + body.size();
        long long sum = 0;
        while (at < end) {
            long long value = 0;
            const auto read = std::from_chars(at, end, value);
            if (read.ec != std::errc())
                break;
            sum += value;
            at = read.ptr + 1;
        }
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(RemoteWaveFormSamples)->Unit(benchmark::kMillisecond);
BENCHMARK(BareFromCharsLoop)->Unit(benchmark::kMillisecond);

} // namespace
