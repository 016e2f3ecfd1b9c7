// The strict paste reading against a bare cut by lines and TABs, and the sentence splitter
// against bare ICU sentence iteration, over the same text in one run.

#include "ScriptEditor/LineSplit/ZNSentenceSplitter.h"
#include "ScriptEditor/Paste/ZNStringPasteHelper.h"

#include <benchmark/benchmark.h>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

// About 1 MB: 10,000 rows of a character, a TAB and two sentences.
QString tenThousandRows()
{
    QString text;
    for (int i = 0; i < 10000; ++i)
        text += QStringLiteral("Character %1\tThis is the dialogue of row %1, long enough to be realistic. "
                               "A second sentence follows it, with a little more to say than the first one did!\r\n")
                    .arg(i);
    return text;
}

const QString& rows()
{
    static const QString text = tenThousandRows();
    return text;
}

void StrictReading(benchmark::State& state)
{
    zn::ZNStringPasteHelper helper;
    for (auto _ : state) {
        zn::ZNPasteRows out;
        zn::ZNError error;
        benchmark::DoNotOptimize(helper.canPasteString(rows(), &out, &error));
        benchmark::DoNotOptimize(out.size());
    }
    state.SetBytesProcessed(state.iterations() * rows().size() * 2);
}
BENCHMARK(StrictReading)->Unit(benchmark::kMillisecond);

// The least any reading does: cut at line ends and TABs into strings.
void PlainSplit(benchmark::State& state)
{
    for (auto _ : state) {
        QList<QStringList> out;
        for (const QString& line : rows().split(u'\n', Qt::SkipEmptyParts))
            out << line.split(u'\t');
        benchmark::DoNotOptimize(out.size());
    }
    state.SetBytesProcessed(state.iterations() * rows().size() * 2);
}
BENCHMARK(PlainSplit)->Unit(benchmark::kMillisecond);

void SentenceSplitter(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(zn::ZNSentenceSplitter::sentencesFrom(rows()));
}
BENCHMARK(SentenceSplitter)->Unit(benchmark::kMillisecond);

// Bare ICU: one iterator, the boundaries only.
void BareIcuSentences(benchmark::State& state)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    for (auto _ : state) {
        const icu::UnicodeString alias(false, rows().utf16(), int32_t(rows().size()));
        iterator->setText(alias);
        int count = 0;
        for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next())
            ++count;
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BareIcuSentences)->Unit(benchmark::kMillisecond);

} // namespace
