/*
 * Checks two text matchers, one steered by case and punctuation options and one for captions that
 * compares refined texts first. Single pairs go through matchBetween, and whole lists go through
 * diffBetween, whose result pairsText turns into one line of text. The caption tests hand the
 * matcher a scripted similarity that records its questions, so they can tell a match found by
 * refining from one decided by a score. That record grows with each question, so the order of the
 * checks matters.
 */
#include "Common/StringDiff/OTStringDiffForCaptionSynch.h"
#include "Common/StringDiff/OTStringDiffWithOptions.h"
#include "Common/StringDiff/OTStringSimilarity.h"

#include "DiffTestSupport.h"
#include "Support/CaseNames.h"

#include <gtest/gtest.h>

#include <QHash>

#include <mutex>

using namespace zn;
using zn::test::Item;
using zn::test::Items;
using zn::test::pairsText;

namespace {

// Rows are filled by position, so swapping the two flags would still compile but test the other
// option.
struct OptionsCase {
    bool ignoreCases;
    bool trimPunctuations;
    const char* a;
    const char* b;
    bool match;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OptionsCase.
void PrintTo(const OptionsCase& c, std::ostream* os)
{
    *os << c.a << " / " << c.b << (c.ignoreCases ? " ignoring case" : "")
        << (c.trimPunctuations ? " trimming punctuation" : "");
}

class DiffWithOptions : public ::testing::TestWithParam<OptionsCase> { };

TEST_P(DiffWithOptions, MatchesWords)
{
    const OptionsCase& c = GetParam();
    // A new matcher for each row keeps one row's options from reaching the next.
    OTStringDiffWithOptions diff;
    diff.setIgnoreCases(c.ignoreCases);
    diff.setTrimPunctuations(c.trimPunctuations);
    EXPECT_EQ(diff.matchBetween(Item(QString::fromUtf8(c.a)), Item(QString::fromUtf8(c.b))), c.match)
        << c.a << " / " << c.b;
}

// "Hello," equals "hello" only with both options on: with case alone the comma still differs, and
// with trimming alone the capital does.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiffWithOptions,
    ::testing::Values(OptionsCase{true, true, "Hello,", "hello", true},
                      OptionsCase{true, true, ",", ".", false}, // two punctuation-only words compare as they are
                      OptionsCase{true, true, ",", ",", true}, OptionsCase{false, true, "Hello,", "hello", false},
                      OptionsCase{true, false, "Hello,", "hello", false},
                      OptionsCase{false, false, " Hello\n", "Hello", true}, // white space is always trimmed
                      OptionsCase{false, false, "Hello", "hello", false},
                      OptionsCase{true, true, "\u00bfQu\u00e9?", "QU\u00c9", true},
                      OptionsCase{true, true, "\"well\"", "well...", true},
                      OptionsCase{true, true, "--", "well", false}, // punctuation only against a word
                      OptionsCase{false, true, "(a)", "a", true}),
    test::PrintedCaseName());

TEST(DiffWithOptions, PairsAPunctuatedWordWithItsBareForm)
{
    const Items left(QStringList{QStringLiteral("Well,"), QStringLiteral("I"), QStringLiteral("know.")});
    const Items right(QStringList{QStringLiteral("well"), QStringLiteral("you"), QStringLiteral("know")});
    OTStringDiffWithOptions diff;
    diff.setIgnoreCases(true);
    diff.setTrimPunctuations(true);
    // "=" marks a pair, "-" an item only on the left and "+" one only on the right. A pair shows
    // the left text, hence "Well," and not "well".
    EXPECT_EQ(pairsText(*diff.diffBetween(left.sequence(), right.sequence())), QStringLiteral("=Well, -I +you =know."));
}

TEST(CaptionRefine, StraightensAndStrips)
{
    // Brackets go wherever they stand, but other punctuation goes only at the ends. So the opening
    // quote of the "Quiet!" row disappears, while its "!" and closing quote, now inside the text,
    // stay and the quote is straightened. A null QString equals an empty one, so the last row
    // accepts either.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("[Hello]"), QStringLiteral("hello")},
        {QStringLiteral("Don\u2019t"), QStringLiteral("don't")},
        {QStringLiteral("Don\u0092t"), QStringLiteral("don't")}, // a C1 apostrophe from old code pages
        {QStringLiteral("\u201CQuiet!\u201D he said"), QStringLiteral("quiet!\" he said")},
        {QStringLiteral("Wait\u2014what"), QStringLiteral("wait-what")},
        {QStringLiteral("(Laughs) Yes {sic} <i>no</i>"), QStringLiteral("laughs yes sic ino/i")},
        {QStringLiteral("...Well..."), QStringLiteral("well")},
        {QStringLiteral("?!"), QString()},
    };
    for (const auto& [text, refined] : cases)
        EXPECT_EQ(OTStringDiffForCaptionSynch::refineString(text), refined) << text.toStdString();
}

// A similarity whose answers the test sets, counting what it is asked.
class ScriptedSimilarity final : public OTStringSimilarity {
public:
    explicit ScriptedSimilarity(QHash<QString, float> answers) : m_answers(std::move(answers)) { }
    // The order of the arguments counts: "a|b" and "b|a" are different keys, and a pair without an
    // answer scores 0.
    float similarityToString(const QString& a, const QString& b) const override
    {
        // Guards the record against simultaneous calls; the tests read it unlocked once matching
        // has returned.
        const std::lock_guard lock(m_mutex);
        asked.append(a + QLatin1Char('|') + b);
        return m_answers.value(a + QLatin1Char('|') + b, 0.0f);
    }
    mutable QStringList asked;

private:
    mutable std::mutex m_mutex;
    QHash<QString, float> m_answers;
};

TEST(CaptionDiff, MatchesRefinedTextsWithoutAskingTheSimilarity)
{
    // With no answers every question would score 0, and the empty record at the end shows that
    // none was put.
    auto similarity = std::make_shared<ScriptedSimilarity>(QHash<QString, float>{});
    OTStringDiffForCaptionSynch diff(similarity);
    EXPECT_TRUE(diff.matchBetween(Item(QStringLiteral("  Hello there \n")), Item(QStringLiteral("Hello there"))));
    EXPECT_TRUE(
        diff.matchBetween(Item(QStringLiteral("(Whispers) \u201CGo.\u201D")), Item(QStringLiteral("whispers \"go"))));
    EXPECT_TRUE(diff.matchBetween(Item(QStringLiteral("I can\u0092t")), Item(QStringLiteral("[I can't]"))));
    EXPECT_TRUE(similarity->asked.isEmpty()) << similarity->asked.join(QLatin1Char(' ')).toStdString();
}

TEST(CaptionDiff, AsksTheSimilarityOfTheRefinedTextsAgainstTheThreshold)
{
    // Builds the same "left|right" key as ScriptedSimilarity. The texts must be given refined, or
    // the lookup misses and yields 0.
    const auto key = [](const char* a, const char* b) { return QString::fromUtf8(a) + QLatin1Char('|') + b; };
    auto similarity = std::make_shared<ScriptedSimilarity>(QHash<QString, float>{
        {key("i never said that", "i never sad that"), 0.94f},
        {key("one", "two"), 0.79f},
        {key("at", "edge"), 0.8f},
    });
    OTStringDiffForCaptionSynch diff(similarity);
    EXPECT_FLOAT_EQ(diff.similarityThreshold(), 0.8f);
    EXPECT_TRUE(
        diff.matchBetween(Item(QStringLiteral("I never said that.")), Item(QStringLiteral("(I never sad that)"))));
    // Must come before the next matches, which would add their own questions to the record.
    EXPECT_EQ(similarity->asked, QStringList{key("i never said that", "i never sad that")});
    // 0.79 lies just under the threshold of 0.8, so the pair fails.
    EXPECT_FALSE(diff.matchBetween(Item(QStringLiteral("One")), Item(QStringLiteral("two"))));
    EXPECT_TRUE(diff.matchBetween(Item(QStringLiteral("at")), Item(QStringLiteral("edge")))); // at the threshold

    diff.setSimilarityThreshold(0.98f); // what caption-sync uses
    // The same score of 0.94 passed at 0.8 and fails at 0.98, so a changed threshold applies to
    // later matches.
    EXPECT_FALSE(
        diff.matchBetween(Item(QStringLiteral("I never said that.")), Item(QStringLiteral("I never sad that"))));
}

TEST(CaptionDiff, LinesUpScriptAndCaptions)
{
    const auto key = [](const char* a, const char* b) { return QString::fromUtf8(a) + QLatin1Char('|') + b; };
    auto similarity = std::make_shared<ScriptedSimilarity>(QHash<QString, float>{
        {key("where were you", "where where you"), 0.93f},
    });
    OTStringDiffForCaptionSynch diff(similarity);
    const Items script(QStringList{QStringLiteral("Where were you?"), QStringLiteral("Out."),
                                   QStringLiteral("(sighs) All night?"), QStringLiteral("Yes.")});
    const Items captions(QStringList{QStringLiteral("where where you"), QStringLiteral("All night?"),
                                     QStringLiteral("\u201CYes.\u201D"), QStringLiteral("Goodbye.")});
    // "(sighs) All night?" refines to "sighs all night", which differs from "all night" and has no
    // scripted score, so it stays apart as one removal and one addition. The first lines pair
    // through 0.93, and "Yes." pairs by refining alone.
    const auto pairs = diff.diffBetween(script.sequence(), captions.sequence());
    ASSERT_TRUE(pairs);
    EXPECT_EQ(pairsText(*pairs),
              QStringLiteral("=Where were you? -Out. -(sighs) All night? +All night? =Yes. +Goodbye."));
}

TEST(CaptionDiff, WithoutASimilarityOnlyRefinedTextsMatch)
{
    OTStringDiffForCaptionSynch diff(nullptr);
    EXPECT_TRUE(diff.matchBetween(Item(QStringLiteral("[Yes]")), Item(QStringLiteral("yes"))));
    // The "!!" stands before a letter, so trimming the ends leaves it. The texts differ, and with
    // no similarity to ask the answer is no match.
    EXPECT_FALSE(diff.matchBetween(Item(QStringLiteral("yes")), Item(QStringLiteral("yes!!x"))));
}

} // namespace
