/*
 * Checks the edit distance and the similarity built on it. A table of text pairs first covers the
 * options that prepare texts before they are compared, and two smaller tests cover the early
 * answer for unequal lengths and the preparation itself. The core distance, plain and bounded, is
 * then compared with referenceDistance() on random texts. The generators have fixed seeds, so a
 * failing round comes back on the next run.
 */
#include "VoiceRecognition/Damerau-Levenshtein_Distance/DamerauLevenshtein.h"
#include "VoiceRecognition/Damerau-Levenshtein_Distance/LevensteinDistance.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <limits>
#include <vector>

using namespace zn;

namespace {

using O = DamerauLevenshteinOptions;

// The similarity is 1 minus the distance divided by the length of the longer text, measured before
// any preparation. "Hello, World" has 12 units and only the comma remains as a difference, which
// gives 1 - 1/12.
struct DistanceCase {
    const char* name;
    QString a;
    QString b;
    quint64 options;
    quint64 distance;
    float similarity;
};

void PrintTo(const DistanceCase& c, std::ostream* os)
{
    *os << c.name;
}

class Distance : public ::testing::TestWithParam<DistanceCase> { };

TEST_P(Distance, AndSimilarity)
{
    const DistanceCase& c = GetParam();
    EXPECT_EQ(distanceFromString(c.a, c.b, c.options), c.distance);
    EXPECT_FLOAT_EQ(similarityToString(c.a, c.b, c.options), c.similarity);
    // Symmetric in both texts.
    EXPECT_EQ(distanceFromString(c.b, c.a, c.options), c.distance);
}

// "ca" against "abc" is 3: swapping to "ac" and then putting "b" inside would take 2, but a
// swapped pair may not be split again. The two emoji share their first unit and differ in the
// second, so 1 of 2 units gives 0.5. Sharp s folds to "ss", which is distance 2 from nothing over
// an original length of 1, hence -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Distance,
    ::testing::Values(
        DistanceCase{"BothEmpty", QString(), QString(), O::matching, 0, 1.0f},
        DistanceCase{"EmptyAgainstText", QString(), QStringLiteral("abc"), O::matching, 3, 0.0f},
        // The blanks go before the distance, but the denominator counts them.
        DistanceCase{"EmptyAgainstBlanks", QString(), QStringLiteral("   "), O::matching, 0, 1.0f},
        DistanceCase{"CaseAndSpace", QStringLiteral("Hello, World"), QStringLiteral("hello world"), O::matching, 1,
                     1.0f - 1.0f / 12.0f},
        DistanceCase{"Transposition", QStringLiteral("abc"), QStringLiteral("acb"), O::matching, 1, 1.0f - 1.0f / 3.0f},
        // A transposed pair is not edited again.
        DistanceCase{"NoEditOfATransposedPair", QStringLiteral("ca"), QStringLiteral("abc"), O::matching, 3, 0.0f},
        DistanceCase{"RawIgnoresEveryOtherFlag", QStringLiteral("A"), QStringLiteral("a"), O::rawText | O::foldCase, 1,
                     0.0f},
        DistanceCase{"CurlyApostrophe", QStringLiteral("Don\u2019t"), QStringLiteral("Don't"), O::matching, 0, 1.0f},
        DistanceCase{"Hyphen", QStringLiteral("re-take"), QStringLiteral("re take"), O::matching, 0, 1.0f},
        DistanceCase{"Underscore", QStringLiteral("a_b"), QStringLiteral("a b"), O::delimitersAsSpace, 0, 1.0f},
        DistanceCase{"GuillemetsOnly", QStringLiteral("\u00abx\u00bb \u201ay\u201b"), QStringLiteral("\"x\" 'y'"),
                     O::straightenQuotes, 0, 1.0f},
        DistanceCase{"QuotesOff", QStringLiteral("\u00abx\u00bb"), QStringLiteral("\"x\""), 0, 2, 1.0f - 2.0f / 3.0f},
        DistanceCase{"DropWhitespace", QStringLiteral("a b\nc\u2029"), QStringLiteral("abc"), O::dropWhitespace, 0,
                     1.0f},
        // Trimming takes blanks and tabs from the ends, not line breaks and nothing inside.
        DistanceCase{"TrimWhitespace", QStringLiteral(" \tab\u3000"), QStringLiteral("ab"), O::trimWhitespace, 0, 1.0f},
        DistanceCase{"TrimKeepsLineBreaks", QStringLiteral("ab\n"), QStringLiteral("ab"), O::trimWhitespace, 1,
                     1.0f - 1.0f / 3.0f},
        DistanceCase{"TrimKeepsInside", QStringLiteral("a b"), QStringLiteral("ab"), O::trimWhitespace, 1,
                     1.0f - 1.0f / 3.0f},
        DistanceCase{"Diacritics", QStringLiteral("Cr\u00e8me br\u00fbl\u00e9e"), QStringLiteral("creme brulee"),
                     O::matching, 0, 1.0f},
        DistanceCase{"DiacriticsOff", QStringLiteral("caf\u00e9"), QStringLiteral("cafe"), O::foldCase, 1, 0.75f},
        DistanceCase{"DecomposedEqualsComposed", QStringLiteral("cafe\u0301"), QStringLiteral("caf\u00e9"), 0, 0, 1.0f},
        DistanceCase{"FullWidth", QStringLiteral("\uff21\uff22\uff23\uff11"), QStringLiteral("abc1"), O::matching, 0,
                     1.0f},
        // Half-width katakana with a sound mark composes into one full-width letter.
        DistanceCase{"HalfWidthKana", QStringLiteral("\uff76\uff9e"), QStringLiteral("\u30ac"), O::foldWidth, 0, 1.0f},
        // Full case folding can lengthen a text: the similarity then falls below 0.
        DistanceCase{"FoldingLengthens", QStringLiteral("\u00df"), QString(), O::foldCase, 2, -1.0f},
        DistanceCase{"SharpS", QStringLiteral("STRASSE"), QStringLiteral("stra\u00dfe"), O::foldCase, 0, 1.0f},
        // Distances count UTF-16 units: one emoji is two.
        DistanceCase{"SurrogatePairs", QStringLiteral("\U0001F600"), QStringLiteral("\U0001F601"), 0, 1, 0.5f}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(NormalizedDistance, ALargeLengthDifferenceAnswersWithoutTheDistance)
{
    // Length difference 3 of 4 reaches the maximum 0.5, so 0.75 comes back although the distance
    // itself is 4 (1.0).
    EXPECT_FLOAT_EQ(normalizedDistanceFromString(u"abcd", u"x", O::matching, 0.5f), 0.75f);
    // A maximum this large is never reached by the length difference, so the real distance comes
    // back: one substitution and three deletions over 4 units.
    EXPECT_FLOAT_EQ(normalizedDistanceFromString(u"abcd", u"x", O::matching, std::numeric_limits<float>::max()), 1.0f);
    // The length difference of 0.75 stays below 0.9, so the distance is worked out, and 1.0 is
    // returned although it exceeds the maximum.
    EXPECT_FLOAT_EQ(normalizedDistanceFromString(u"abcd", u"x", O::matching, 0.9f), 1.0f);
    // Two empty texts give 0 and not a division by zero.
    EXPECT_FLOAT_EQ(normalizedDistanceFromString(u"", u"", O::matching, 0.5f), 0.0f);
}

TEST(Preprocessing, RawTextChangesNothing)
{
    QString text = QStringLiteral(" Re-Take \u201Cx\u201D ");
    const QString original = text;
    // The text is edited in place. rawText wins over the flags beside it, so the text is still
    // whole for the second call, which removes blanks and the hyphen, folds case and straightens
    // the quotes.
    preprocessStringForDistance(text, O::rawText | O::matching);
    EXPECT_EQ(text, original);
    preprocessStringForDistance(text, O::matching);
    EXPECT_EQ(text, QStringLiteral("retake\"x\""));
}

// The textbook optimal-string-alignment table, whole and without the prefix and suffix cut.
qint64 referenceDistance(QStringView a, QStringView b)
{
    const qsizetype m = a.size();
    const qsizetype n = b.size();
    // d[i][j] is the distance between the first i units of a and the first j units of b. Row 0 and
    // column 0 stand for an empty text, hence the extra 1 in both sizes.
    std::vector<std::vector<qint64>> d(m + 1, std::vector<qint64>(n + 1, 0));
    for (qsizetype i = 0; i <= m; ++i)
        d[i][0] = i;
    for (qsizetype j = 0; j <= n; ++j)
        d[0][j] = j;
    for (qsizetype i = 1; i <= m; ++i) {
        for (qsizetype j = 1; j <= n; ++j) {
            const qint64 cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swap of neighbours continues from the cell before both pairs, so nothing else can
            // edit the swapped units. For "ab" against "ba" that is d[0][0] + 1 = 1 instead of 2.
            // The checks on i and j keep the look back by two inside the table.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + cost);
        }
    }
    return d[m][n];
}

QString randomText(QRandomGenerator& random, int maxLength, char16_t alphabetSize)
{
    QString s;
    // The upper bound of bounded() is exclusive, so the + 1 makes maxLength itself possible; 0
    // gives an empty text.
    const int n = random.bounded(0, maxLength + 1);
    for (int k = 0; k < n; ++k)
        s += QChar(char16_t(u'a' + random.bounded(0, int(alphabetSize))));
    return s;
}

TEST(LevensteinDistance, AgreesWithTheWholeTable)
{
    QRandomGenerator random(3);
    for (int round = 0; round < 4000; ++round) {
        // At most nine letters out of a, b and c: so small an alphabet makes repeats and swapped
        // neighbours frequent.
        const QString a = randomText(random, 9, 3);
        const QString b = randomText(random, 9, 3);
        SCOPED_TRACE((a + QLatin1Char('/') + b).toStdString());
        const qint64 expected = referenceDistance(a, b);
        ASSERT_EQ(levensteinStringDistance(a, b), expected);
        // The bounded form gives the exact distance up to the maximum and maximum + 1 beyond it: a
        // distance of 5 with maximum 3 gives 4. At 10 the bound can't take effect, as nine units
        // never differ by more than 9.
        for (qint64 maximum = 0; maximum <= 10; ++maximum)
            ASSERT_EQ(levensteinBoundedDistance(a, b, maximum), std::min(expected, maximum + 1)) << maximum;
    }
}

TEST(LevensteinDistance, BoundedOnLongTexts)
{
    QRandomGenerator random(5);
    for (int round = 0; round < 300; ++round) {
        QString a = randomText(random, 120, 20);
        QString b = a;
        // A handful of edits of every kind.
        for (int edit = random.bounded(0, 8); edit > 0 && !b.isEmpty(); --edit) {
            const int at = random.bounded(0, int(b.size()));
            switch (random.bounded(0, 4)) {
            case 0:
                b.remove(at, 1);
                break;
            case 1:
                b.insert(at, QChar(u'z'));
                break;
            case 2:
                b[at] = QChar(u'y');
                break;
            default:
                // The last unit has no right neighbour, so this round then leaves b as it is.
                if (at + 1 < b.size())
                    std::swap(b[at], b[at + 1]);
            }
        }
        const qint64 expected = referenceDistance(a, b);
        for (const qint64 maximum : {0, 1, 3, 7, 20})
            ASSERT_EQ(levensteinBoundedDistance(a, b, maximum), std::min(expected, maximum + 1));
    }
}

} // namespace
