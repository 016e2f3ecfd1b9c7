// The plain and word-option diffs over long sequences: the cost of the table itself.

#include "Common/StringDiff/OTComparingString.h"
#include "Common/StringDiff/OTStringDiffWithOptions.h"

#include "BenchMemory.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <random>

using namespace zn;

namespace {

// Owns its text, because the diff is handed only pointers to the base type.
struct Word final : OTComparingString {
    explicit Word(QString t) : text(std::move(t)) { }
    QString comparingString() const override { return text; }
    QString text;
};

void wordDiff(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::mt19937 random(7);
    // A deque keeps existing elements in place when it grows at the end, so the pointers stored in
    // left and right stay valid; a vector would move the words when it reallocates.
    std::deque<Word> before;
    std::deque<Word> after;
    std::vector<const OTComparingString*> left;
    std::vector<const OTComparingString*> right;
    for (int k = 0; k < n; ++k) {
        const QString word = QStringLiteral("w%1").arg(random() % 400);
        left.push_back(&before.emplace_back(word));
        // An edited copy: a tenth of the words changed, with punctuation and case noise.
        const unsigned roll = random() % 100;
        QString edited = roll < 10 ? QStringLiteral("w%1").arg(random() % 400) : word;
        // Fifteen of the hundred rolls are multiples of 7. Roll 14 turns "w12" into "W12,", a
        // difference in case and punctuation only, while rolls 0 and 7 also drew a new word above.
        if (roll % 7 == 0)
            edited = edited.toUpper() + QLatin1Char(',');
        right.push_back(&after.emplace_back(edited));
    }
    OTStringDiffWithOptions diff;
    diff.setIgnoreCases(true);
    diff.setTrimPunctuations(true);
    // The word lists are built before the loop, so only the diff is timed.
    for (auto _ : state) {
        const auto pairs = diff.diffBetween(left, right);
        benchmark::DoNotOptimize(pairs->data());
    }
    state.counters["peak_rss_MB"] = bench::peakResidentMegabytes();
}

} // namespace

BENCHMARK(wordDiff)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);
