/*
 * Checks two users of one similarity measure: the batch form, which must answer as the plain call
 * does, and the caption diff, which pairs lines by it. The batch tests compare similarityAtLeast
 * with similarityToString, first over generated texts and then right at a threshold. The diff test
 * wraps plain strings in Line, hands them over as pointers, and writes the resulting pairs as a
 * string of "=", "-" and "+", so that one comparison covers both their order and their kind.
 */
#include "VoiceRecognition/ZNDamerauLevenshteinSimilarity.h"

#include "Common/StringDiff/OTComparingString.h"
#include "Common/StringDiff/OTStringDiffForCaptionSynch.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <deque>

using namespace zn;

namespace {

// Texts that differ a little, a lot, in case, in accents, in quotes and spacing: the kinds of
// pairs caption-sync meets.
QStringList sampleTexts(QRandomGenerator& random, int count)
{
    const QStringList words = {
        QStringLiteral("where"),     QStringLiteral("were"),       QStringLiteral("you"),
        QStringLiteral("Caf\u00e9"), QStringLiteral("don\u2019t"), QStringLiteral("re-take"),
        QStringLiteral("night"),     QStringLiteral("nihgt"),      QStringLiteral("\uff2f\uff2b"),
        QStringLiteral("ok"),        QStringLiteral("\u00df"),     QStringLiteral("a")};
    QStringList out;
    for (int k = 0; k < count; ++k) {
        QStringList line;
        // The upper bound is exclusive, so a line gets 0 to 5 words. Empty texts are therefore
        // possible and the similarity has to cope with them too.
        for (int n = random.bounded(0, 6); n > 0; --n)
            line << words[random.bounded(0, int(words.size()))];
        out << line.join(random.bounded(0, 2) ? QStringLiteral(" ") : QStringLiteral("  "));
    }
    return out;
}

// The batch answers exactly what the plain similarity answers, for any threshold.
TEST(DamerauLevenshteinSimilarity, BatchAgreesWithThePlainSimilarity)
{
    // The fixed seed gives the same texts on every run, so a failure can be repeated. Both lists
    // draw from one generator, so changing the first count also changes the second list.
    QRandomGenerator random(17);
    const QStringList left = sampleTexts(random, 60);
    const QStringList right = sampleTexts(random, 60);
    const ZNDamerauLevenshteinSimilarity similarity;
    const auto batch = similarity.prepareBatch(left, right);
    // The values go beyond 0 to 1 on both sides, so the rule "an answer exactly when plain >=
    // threshold" is also tested at -2 and 1.5.
    const float thresholds[] = {-2.0f, 0.0f, 0.5f, 0.8f, 0.9f, 0.98f, 1.0f, 1.5f};
    for (std::size_t i = 0; i < std::size_t(left.size()); ++i) {
        for (std::size_t j = 0; j < std::size_t(right.size()); ++j) {
            const float plain = similarity.similarityToString(left[qsizetype(i)], right[qsizetype(j)]);
            for (const float threshold : thresholds) {
                const std::optional<float> answer = batch->similarityAtLeast(i, j, threshold);
                ASSERT_EQ(answer.has_value(), plain >= threshold)
                    << left[qsizetype(i)].toStdString() << " / " << right[qsizetype(j)].toStdString() << " at "
                    << threshold << ": " << plain;
                if (answer) {
                    // Equality is exact, without tolerance: the batch has to round to the very
                    // same float as the plain call.
                    ASSERT_EQ(*answer, plain);
                }
            }
        }
    }
}

TEST(DamerauLevenshteinSimilarity, ThresholdBoundaryIsExactInSinglePrecision)
{
    // 1 − 1/5 = 0.8 in float: the pair reaches 0.8 and not a hair above it.
    const ZNDamerauLevenshteinSimilarity similarity;
    const QStringList left = {QStringLiteral("abcde")};
    const QStringList right = {QStringLiteral("abcdx")};
    const auto batch = similarity.prepareBatch(left, right);
    EXPECT_EQ(similarity.similarityToString(left[0], right[0]), 0.8f);
    EXPECT_TRUE(batch->similarityAtLeast(0, 0, 0.8f));
    // nextafter gives the closest float above 0.8, so even the smallest rounding up in the
    // comparison would show here.
    EXPECT_FALSE(batch->similarityAtLeast(0, 0, std::nextafter(0.8f, 1.0f)));
}

struct Line final : OTComparingString {
    explicit Line(QString t) : text(std::move(t)) { }
    QString comparingString() const override { return text; }
    QString text;
};

TEST(CaptionSyncDiff, ToleratesSmallDifferencesUpToTheThreshold)
{
    std::deque<Line> script{Line(QStringLiteral("I never said that.")), Line(QStringLiteral("Where were you?")),
                            Line(QStringLiteral("Out.")), Line(QStringLiteral("All night?"))};
    std::deque<Line> captions{Line(QStringLiteral("I never sad that")), Line(QStringLiteral("(Where were you?)")),
                              Line(QStringLiteral("All nite?"))};
    // The vectors hold pointers into the two deques, which must stay alive and unchanged through
    // both diffs.
    std::vector<const OTComparingString*> left;
    std::vector<const OTComparingString*> right;
    for (const Line& l : script)
        left.push_back(&l);
    for (const Line& l : captions)
        right.push_back(&l);

    OTStringDiffForCaptionSynch diff(std::make_shared<ZNDamerauLevenshteinSimilarity>());
    // "ineversaidthat" against "ineversadthat": distance 1 over 17 units, 0.94.
    auto pairs = diff.diffBetween(left, right);
    ASSERT_TRUE(pairs);
    QStringList kinds;
    for (const OTStringDiffCommonPair& p : *pairs)
        kinds << (p.isCommon() ? QStringLiteral("=") : p.removedFromLeft() ? QStringLiteral("-") : QStringLiteral("+"));
    // "allnight" against "allnite": distance 3 over 9 units, well below 0.8.
    EXPECT_EQ(kinds.join(QString()), QStringLiteral("==--+"));

    diff.setSimilarityThreshold(0.98f);
    pairs = diff.diffBetween(left, right);
    ASSERT_TRUE(pairs);
    kinds.clear();
    for (const OTStringDiffCommonPair& p : *pairs)
        kinds << (p.isCommon() ? QStringLiteral("=") : p.removedFromLeft() ? QStringLiteral("-") : QStringLiteral("+"));
    // At 0.98 the first pair, at 0.94, falls apart into "-+", while the second still matches in
    // spite of its parentheses. The tail "--+" is as before.
    EXPECT_EQ(kinds.join(QString()), QStringLiteral("-+=--+"));
}

} // namespace
