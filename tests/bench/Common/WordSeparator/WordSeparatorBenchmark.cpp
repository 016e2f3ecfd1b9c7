// Splitting the lines of a large script into words with the white-space separator.

#include "Common/WordSeparator/ZNDefaultWordSeparator.h"
#include "Common/WordSeparator/ZNWordSeparatorFactory.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <random>

using namespace zn;

namespace {

// Mixed Latin dialogue: English, French, German and Spanish words, accents composed and (one
// line in twenty) decomposed, punctuation, tabs and runs of spaces.
QStringList mixedLatinLines(int count)
{
    // The entries cover punctuation before, after and inside a word, as well as a dash standing
    // alone. Accented letters are written composed here; the decomposed form is made per line
    // below.
    const QStringList words = {QStringLiteral("where"),
                               QStringLiteral("were"),
                               QStringLiteral("you"),
                               QStringLiteral("last"),
                               QStringLiteral("night?"),
                               QStringLiteral("Je"),
                               QStringLiteral("ne"),
                               QStringLiteral("sais"),
                               QStringLiteral("pas,"),
                               QStringLiteral("d\u00e9j\u00e0"),
                               QStringLiteral("\u00e9t\u00e9"),
                               QStringLiteral("\u00fcber"),
                               QStringLiteral("Stra\u00dfe"),
                               QStringLiteral("M\u00e4dchen!"),
                               QStringLiteral("\u00bfQu\u00e9"),
                               QStringLiteral("ma\u00f1ana..."),
                               QStringLiteral("-"),
                               QStringLiteral("\u201CHello\u201D"),
                               QStringLiteral("don't"),
                               QStringLiteral("(laughs)"),
                               QStringLiteral("O.K."),
                               QStringLiteral("caf\u00e9"),
                               QStringLiteral("na\u00efve"),
                               QStringLiteral("\u00c7a"),
                               QStringLiteral("voil\u00e0."),
                               QStringLiteral("Gr\u00fc\u00df"),
                               QStringLiteral("Gott!"),
                               QStringLiteral("a")};
    // The single space is listed three times so that it is drawn about 60% of the time, with the
    // double space and the tab at about 20% each.
    const QStringList gaps = {QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("  "),
                              QStringLiteral("\t")};
    // The generator's output is fixed by the C++ standard and reduced with a plain remainder, so
    // the same seed gives the same lines on every run.
    std::mt19937 random(42);
    QStringList lines;
    lines.reserve(count);
    for (int k = 0; k < count; ++k) {
        QString line;
        // The length is drawn once, in the initializer: 3 plus 0 to 9, so a line has 3 to 12
        // words.
        for (int n = 3 + int(random() % 10); n > 0; --n) {
            line += words[random() % words.size()];
            // A gap follows the last word too, so every line ends in white space.
            line += gaps[random() % gaps.size()];
        }
        if (k % 20 == 0)
            line = line.normalized(QString::NormalizationForm_D);
        lines << line;
    }
    return lines;
}

void splitLines(benchmark::State& state)
{
    const QStringList lines = mixedLatinLines(int(state.range(0)));
    // Looked up once before the loop, so the factory's work is not timed.
    const auto separator =
        ZNWordSeparatorFactory::sharedWordSeparatorFactory().wordSeparatorForLanguageCode(QStringLiteral("fr"));
    std::size_t words = 0;
    for (auto _ : state) {
        // Starting again from zero makes the counter the total of one pass, whatever the number of
        // iterations.
        words = 0;
        for (const QString& line : lines)
            words += separator->wordListWithSentenceString(line).size();
        benchmark::DoNotOptimize(words);
    }
    state.counters["lines"] = double(lines.size());
    state.counters["words"] = double(words);
}

} // namespace

BENCHMARK(splitLines)->Arg(100000)->Unit(benchmark::kMillisecond);
