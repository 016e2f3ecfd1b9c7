// Caption sync diffs a whole script against a whole caption file. Run one case at a time
// (--benchmark_filter) to read the process's peak resident set for that case alone.

#include "Common/StringDiff/OTComparingString.h"
#include "Common/StringDiff/OTStringDiffForCaptionSynch.h"
#include "Common/StringDiff/OTStringDiffProgressReporter.h"
#include "VoiceRecognition/ZNDamerauLevenshteinSimilarity.h"

#include "BenchMemory.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <algorithm>
#include <deque>
#include <random>

using namespace zn;

namespace {

struct Line final : OTComparingString {
    explicit Line(QString t) : text(std::move(t)) { }
    QString comparingString() const override { return text; }
    QString text;
};

// Script-like lines from a vocabulary of made-up words, so that unrelated lines share letters
// the way real dialogue does.
QStringList scriptLines(int count, std::mt19937& random)
{
    const char* syllables[] = {"ka", "to", "ne", "ri", "sa", "mo", "lu", "pe", "an", "el", "or", "ti",
                               "us", "ba", "di", "go", "he", "ja", "qu", "wy", "ch", "st", "th", "er"};
    QStringList vocabulary;
    for (int w = 0; w < 1500; ++w) {
        QString word;
        for (int s = 1 + int(random() % 3); s > 0; --s)
            word += QLatin1String(syllables[random() % std::size(syllables)]);
        vocabulary << word;
    }
    const char* endings[] = {".", "?", "!", "...", ",", ""};
    QStringList lines;
    for (int k = 0; k < count; ++k) {
        QStringList words;
        for (int n = 2 + int(random() % 12); n > 0; --n)
            words << vocabulary[random() % vocabulary.size()];
        words.front()[0] = words.front()[0].toUpper();
        lines << words.join(QLatin1Char(' ')) + QLatin1String(endings[random() % std::size(endings)]);
    }
    return lines;
}

// What a caption tool hands back: most lines as written but with caption habits (case, quotes,
// brackets, lost punctuation), some with a typo, some lines dropped and some captions added.
QStringList captionsFor(const QStringList& script, std::mt19937& random)
{
    QStringList captions;
    for (const QString& line : script) {
        const unsigned roll = random() % 100;
        if (roll < 3)
            continue; // dropped
        QString caption = line;
        if (roll < 40) {
            caption = caption.toLower();
        } else if (roll < 55) {
            caption = QStringLiteral("\u201C") + caption + QStringLiteral("\u201D");
        } else if (roll < 65) {
            caption = QStringLiteral("[") + caption + QStringLiteral("]");
        } else if (roll < 80) {
            const qsizetype at = qsizetype(random() % caption.size());
            caption[at] = QLatin1Char('x'); // a typo
        } else if (roll < 85) {
            caption.remove(qsizetype(random() % caption.size()), 1);
        }
        captions << caption;
        if (random() % 100 < 3)
            captions << QStringLiteral("(music)");
    }
    while (captions.size() > script.size())
        captions.removeLast();
    return captions;
}

struct Sampler final : OTStringDiffProgressReporter {
    void updateStringDiffProgress(double) override { peak = std::max(peak, bench::heapInUseBytes()); }
    std::size_t peak = 0;
};

void captionSyncDiff(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const float threshold = float(state.range(1)) / 100.0f;
    std::mt19937 random(2024);
    const QStringList scriptTexts = scriptLines(rows, random);
    QStringList captionTexts = captionsFor(scriptTexts, random);
    while (captionTexts.size() < rows)
        captionTexts << scriptLines(1, random);
    std::deque<Line> script;
    std::deque<Line> captions;
    std::vector<const OTComparingString*> left;
    std::vector<const OTComparingString*> right;
    for (const QString& t : scriptTexts)
        left.push_back(&script.emplace_back(t));
    for (const QString& t : captionTexts)
        right.push_back(&captions.emplace_back(t));

    OTStringDiffForCaptionSynch diff(std::make_shared<ZNDamerauLevenshteinSimilarity>());
    diff.setSimilarityThreshold(threshold);
    Sampler sampler;
    diff.setProgressReporter(&sampler);
    const std::size_t before = bench::heapInUseBytes();
    std::size_t common = 0;
    for (auto _ : state) {
        const auto pairs = diff.diffBetween(left, right);
        if (!pairs) {
            state.SkipWithError("diff failed");
            return;
        }
        common = std::count_if(pairs->begin(), pairs->end(), [](const auto& p) { return p.isCommon(); });
        benchmark::DoNotOptimize(pairs->data());
    }
    state.counters["rows"] = double(left.size());
    state.counters["captions"] = double(right.size());
    state.counters["common"] = double(common);
    state.counters["heap_extra_MB"] = bench::megabytes(sampler.peak > before ? sampler.peak - before : 0);
    state.counters["peak_rss_MB"] = bench::peakResidentMegabytes();
}

} // namespace

// Rows on each side, similarity threshold in hundredths (caption-sync uses 0.98; 0.8 is the
// diff's own default and lets many more pairs through to the distance).
BENCHMARK(captionSyncDiff)
    ->Args({5000, 98})
    ->Args({5000, 80})
    ->Args({1000, 98})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
