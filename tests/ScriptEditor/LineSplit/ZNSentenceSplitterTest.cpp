/*
 * Feeds short texts to the sentence splitter and compares the whole result, which is either a list
 * of trimmed sentences or no value at all.
 */
#include "ScriptEditor/LineSplit/ZNSentenceSplitter.h"

#include <gtest/gtest.h>

namespace zn {
namespace {

struct SentenceCase {
    const char* why;
    const char16_t* text;
    std::optional<QStringList> sentences;
};

TEST(SentenceSplitter, CutsTrimsAndDropsWhatLiesBetween)
{
    const SentenceCase cases[] = {
        {"two sentences, trailing blanks and a line break", u"Hello there. How are you?   \n",
         QStringList{"Hello there.", "How are you?"}},
        {"leading blanks go too", u"  \tOne.  Two!", QStringList{"One.", "Two!"}},
        {"a line break ends a sentence without punctuation", u"First line\nSecond line",
         QStringList{"First line", "Second line"}},
        {"one sentence without a full stop stays whole", u"just words", QStringList{"just words"}},
        {"CJK full stop", u"\u3053\u3093\u306b\u3061\u306f\u3002\u3055\u3088\u3046\u306a\u3089\u3002",
         QStringList{u"\u3053\u3093\u306b\u3061\u306f\u3002"_qs, u"\u3055\u3088\u3046\u306a\u3089\u3002"_qs}},
        {"blanks and line breaks only: nothing, not an empty list", u"  \n\r\n\t \u2028", std::nullopt},
        {"empty", u"", std::nullopt},
    };
    for (const SentenceCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Comparing optionals keeps "no value" apart from an empty list: blank input must give
        // std::nullopt, while "just words" gives a list of one. The blanks and break after "How
        // are you?" must not add an empty third sentence.
        EXPECT_EQ(ZNSentenceSplitter::sentencesFrom(QString::fromUtf16(c.text)), c.sentences);
    }
}

} // namespace
} // namespace zn
