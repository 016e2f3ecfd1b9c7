// The detection matchers over a one-hour pass: the command plan with the Damerau-Levenshtein
// similarity (1,000 lines, 1,500 recognised blocks) against the similarity calls it makes, the
// one-pass matcher against its word-cost tables, and how long the main thread waits meanwhile.

#include "Platform/MainQueue.h"
#include "VoiceRecognition/Matching/ZNAutoDetectionConnectionGenerator.h"
#include "VoiceRecognition/Matching/ZNAutoDetectionConntectionGeneratorUsingDamerauLevenshtein.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <random>

using namespace zn;

namespace {

// Builds the one application object on the first call and does nothing on later ones.
// QCoreApplication keeps a reference to argc and uses argv for its whole life, so both are static
// like the object itself.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "AutoDetectionMatchingBenchmark";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// Both lists hold shared pointers, so copying a Pass shares its nodes and blocks; copyOf makes
// separate objects.
struct Pass {
    ZNScriptNodeList nodes;
    ZNAudioBlockList blocks;
};

// Lines of made-up words; most are heard whole with a slip or two, a fifth in two blocks, some
// not at all, and some blocks are noise nobody wrote.
Pass makePass(int lines, int blocks)
{
    // The fixed seed makes every call with the same sizes give the same pass, so runs can be
    // compared.
    std::mt19937 random(7);
    const char* syllables[] = {"ka", "to", "ne", "ri", "sa", "mo", "lu", "pe", "an", "el", "or", "ti",
                               "us", "ba", "di", "go", "he", "ja", "qu", "wy", "ch", "st", "th", "er"};
    QStringList vocabulary;
    // Words have one to three syllables. With only 24 syllables the short words repeat, so
    // unrelated lines often share words.
    for (int w = 0; w < 1500; ++w) {
        QString word;
        for (int s = 1 + int(random() % 3); s > 0; --s)
            word += QLatin1String(syllables[random() % std::size(syllables)]);
        vocabulary << word;
    }
    Pass pass;
    double at = 0.0;
    // Each block lasts 1.5 s and starts 2.4 s after the one before, leaving 0.9 s of silence;
    // 1,500 blocks thus span 3,600 s, the hour.
    const auto addBlock = [&](const QString& text) {
        auto block = std::make_shared<ZNWaveFormAudioBlockDescription>();
        block->start = at;
        block->end = at + 1.5;
        block->recognizedText = text;
        at += 2.4;
        pass.blocks.push_back(block);
    };
    for (int k = 0; k < lines; ++k) {
        QStringList words;
        for (int n = 2 + int(random() % 10); n > 0; --n)
            words << vocabulary[random() % vocabulary.size()];
        auto node = std::make_shared<ZNAutoDetectionScriptNode>();
        node->script = words.join(QLatin1Char(' ')) + QLatin1Char('.');
        node->characterName = QStringLiteral("C%1").arg(random() % 12);
        pass.nodes.push_back(node);
        // Once there are enough blocks, the remaining lines still become nodes but nothing is
        // heard for them. The check comes before a line's blocks are added, and one line can add
        // three (two halves and a noise block), so the total may pass the request by two.
        if (int(pass.blocks.size()) >= blocks)
            continue;
        // One roll from 0 to 99 decides everything below, so the cases are tied together: 30 both
        // swaps a word and adds a noise block. A roll of 5 to 24 on a line of two or three words
        // falls through to the whole-line case.
        const unsigned roll = random() % 100;
        if (roll < 5)
            continue; // not heard
        if (roll < 25 && words.size() > 3) {
            // An odd count puts the extra word in the second block: five words split into two and
            // three.
            const qsizetype half = words.size() / 2;
            addBlock(words.mid(0, half).join(QLatin1Char(' ')));
            addBlock(words.mid(half).join(QLatin1Char(' ')));
        } else {
            // The node's script was joined earlier, so the swap changes only what is heard and
            // leaves the written line alone.
            if (roll % 3 == 0)
                words[random() % words.size()] = vocabulary[random() % vocabulary.size()];
            addBlock(words.join(QLatin1Char(' ')).toLower());
        }
        if (roll % 10 == 0)
            addBlock(vocabulary[random() % vocabulary.size()]);
    }
    // Pads with one-word noise when the lines gave too few blocks.
    while (int(pass.blocks.size()) < blocks)
        addBlock(vocabulary[random() % vocabulary.size()]);
    return pass;
}

// Fresh objects for a run: a run links them.
Pass copyOf(const Pass& pass)
{
    Pass copy;
    for (const auto& node : pass.nodes) {
        auto n = std::make_shared<ZNAutoDetectionScriptNode>(*node);
        // Copying the object copies its connection too; clearing it makes each run start unlinked.
        n->connection.reset();
        copy.nodes.push_back(n);
    }
    for (const auto& block : pass.blocks) {
        auto b = std::make_shared<ZNWaveFormAudioBlockDescription>(*block);
        b->connection.reset();
        copy.blocks.push_back(b);
    }
    return copy;
}

// The plan's matcher, timing its own similarity calls.
class TimedPlan final : public ZNAutoDetectionConnectorUsingCommand {
public:
    // Adds to plain counters without a lock, so calls on one object must not overlap.
    float similarityBetweenString(const QString& script, const QString& recognized) const override
    {
        const auto start = std::chrono::steady_clock::now();
        const float found = m_similarity.similarityToString(script, recognized);
        m_inSimilarity += std::chrono::steady_clock::now() - start;
        ++m_calls;
        return found;
    }
    // Mutable because the override is const. A new matcher starts both at zero, so the figures
    // belong to one run.
    mutable std::chrono::steady_clock::duration m_inSimilarity{};
    mutable qint64 m_calls = 0;

private:
    ZNDamerauLevenshteinSimilarity m_similarity{DamerauLevenshteinOptions::matching};
};

// A template, so that the timed matcher and the background one run with identical settings.
template <typename Matcher> void setUp(Matcher& matcher, const Pass& pass)
{
    matcher.setScriptNodes(pass.nodes);
    matcher.setAudioBlocks(pass.blocks);
    // The float is widened, so the threshold is about 0.69999999 rather than the double 0.7;
    // dropping the f would shift it slightly.
    matcher.setExtremelyHighSimilarityThreshold(double(0.70f));
    matcher.setHighSimilarityThreshold(double(0.55f));
    matcher.setMinNumberOfBlocksCanCombine(2);
    matcher.setMaxNumberOfBlocksCanCombine(5);
}

void BM_PlanOverOneHour(benchmark::State& state)
{
    const Pass pass = makePass(1000, 1500);
    double similarityShare = 0.0;
    qint64 calls = 0;
    std::size_t links = 0;
    for (auto _ : state) {
        // Copying the pass and setting up the matcher stay out of the reported time.
        state.PauseTiming();
        const Pass fresh = copyOf(pass);
        auto matcher = std::make_shared<TimedPlan>();
        setUp(*matcher, fresh);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        links = matcher->generateConnections({}).size();
        const auto total = std::chrono::steady_clock::now() - start;
        // Total over similarity time: 900 ms with 600 ms inside the calls gives 1.5. The floor of
        // one tick avoids dividing by zero when no call was made.
        similarityShare = double(total.count()) / double(std::max<qint64>(1, matcher->m_inSimilarity.count()));
        calls = matcher->m_calls;
    }
    // The run's time over the time of its similarity calls alone (target: at most 2).
    state.counters["run_over_similarity"] = similarityShare;
    state.counters["similarity_calls"] = double(calls);
    state.counters["links"] = double(links);
}
BENCHMARK(BM_PlanOverOneHour)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OnePassMatcher(benchmark::State& state)
{
    const Pass pass = makePass(int(state.range(0)), int(state.range(1)));
    std::size_t links = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Pass fresh = copyOf(pass);
        // No thresholds are set here, so this matcher runs with its defaults.
        auto matcher = std::make_shared<ZNAutoDetectionConnectionGenerator>();
        matcher->setScriptNodes(fresh.nodes);
        matcher->setAudioBlocks(fresh.blocks);
        state.ResumeTiming();
        links = matcher->generateConnections({}).size();
    }
    state.counters["links"] = double(links);
}
// The larger case has 1.5 million line and block pairs against 60,000, 25 times as many.
BENCHMARK(BM_OnePassMatcher)->Args({200, 300})->Args({1000, 1500})->Unit(benchmark::kMillisecond)->Iterations(1);

// The word-cost tables the one-pass matcher fills with its defaults, in a bare loop: every line
// against every block both ways (pass one), then one way twice (passes two and three).
void BM_OnePassWordCostsBare(benchmark::State& state)
{
    const Pass pass = makePass(int(state.range(0)), int(state.range(1)));
    // The texts are refined before the timed loop, which leaves only the comparisons in the
    // measurement.
    std::vector<QString> lines;
    std::vector<QString> heard;
    for (const auto& node : pass.nodes)
        lines.push_back(ZNAutoDetectionConnectionGenerator::refinedStringForCompare(node->script));
    for (const auto& block : pass.blocks)
        heard.push_back(ZNAutoDetectionConnectionGenerator::refinedStringForCompare(block->recognizedText));
    double sum = 0.0;
    for (auto _ : state) {
        for (const QString& line : lines)
            for (const QString& text : heard)
                sum += ZNAutoDetectionConnectionGenerator::compareWithString(line, text, 1, 1) +
                       3 * ZNAutoDetectionConnectionGenerator::compareWithString(text, line, 1, 1);
    }
    // Using the sum keeps the compiler from dropping the comparisons as dead work.
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_OnePassWordCostsBare)->Args({200, 300})->Args({1000, 1500})->Unit(benchmark::kMillisecond)->Iterations(1);

// The longest the main thread waits for an event while the plan runs in the background.
void BM_MainThreadWhilePlanRuns(benchmark::State& state)
{
    // The timer and event loop below need an application object to exist first.
    ensureApplication();
    const Pass pass = makePass(1000, 1500);
    double longestMs = 0.0;
    for (auto _ : state) {
        const Pass fresh = copyOf(pass);
        auto matcher = std::make_shared<ZNAutoDetectionConntectionGeneratorUsingDamerauLevenshtein>();
        setUp(*matcher, fresh);
        QEventLoop loop;
        // Started before the matcher, so time spent inside the begin call on this thread counts
        // towards the first gap.
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticks;
        ticks.setInterval(1);
        // Ticks are delivered only when this thread's loop turns, so a blocked thread shows up as
        // a late tick. An idle loop reads about 1 ms.
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longestMs = std::max(longestMs, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        ticks.start();
        // The completion must arrive while exec is running, since quitting a loop that has not
        // started has no effect. The captured loop stays alive because exec returns only after the
        // quit.
        matcher->beginGenerateConnectionWithCompletion([&](ZNConnectionList) { loop.quit(); }, [](double) {});
        loop.exec();
    }
    // Target: under 16.7 ms.
    state.counters["longest_main_thread_gap_ms"] = longestMs;
}
BENCHMARK(BM_MainThreadWhilePlanRuns)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
