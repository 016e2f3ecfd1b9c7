/*
 * Sends the same random calls to two SSML writers, one that formats the text directly and one that
 * goes through libxml2, and compares what they finish with. The class Calls draws the texts from a
 * seed and remembers whether the document holds something the direct writer may decline. Where
 * nothing of that kind was drawn, an answer is required; where an answer comes, it must equal
 * libxml2's.
 */
#include "LanguageServices/TextToSpeech/FormattedSSMLWriter.h"
#include "LanguageServices/TextToSpeech/LibxmlSSMLWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace zn::test {
namespace {

// Pieces of text that each stress one rule of libxml2's parse and dump.
const std::vector<QString>& pieces()
{
    // Neighbours join at random: &, # and ; in a row look like a reference but must be taken as
    // text.
    static const std::vector<QString> all{
        "a", "Word", " ", "  ",  "\t",    "\n", "\r", "\r\n", "&",      "<",      ">",      "\"", "'",
        "é", "日本", "😀", "]]>", "&amp;", "*",  "_",  "\x7f", "\u00a0", "\ufffd", "\u2028", ";",  "#",
    };
    return all;
}

// Ones the direct writer must refuse: XML cannot hold them, so neither writer gives a text.
const std::vector<QString>& badPieces()
{
    // The last is half of a surrogate pair, which has no UTF-8 form, so it is made from a QChar.
    static const std::vector<QString> all{"\x01", "\x0b", "\ufffe", QString(QChar(0xD800))};
    return all;
}

class Calls {
public:
    // The same seed gives the same document with any standard library: the output of mt19937 is
    // fixed by the standard, and remainders are used instead of distributions, whose results are
    // not.
    explicit Calls(unsigned seed) : m_random(seed) { }

    QString text(int longest, bool maybeBad)
    {
        QString value;
        const int count = int(m_random() % unsigned(longest + 1));
        for (int i = 0; i < count; ++i) {
            if (maybeBad && m_random() % 40 == 0) {
                value += badPieces()[m_random() % badPieces().size()];
                m_refused = true;
            } else {
                value += pieces()[m_random() % pieces().size()];
            }
        }
        return value;
    }
    bool chance(unsigned outOf) { return m_random() % outOf == 0; }
    // The parser drops some text of blanks alone; the direct writer leaves those to libxml2.
    void noteText(const QString& value)
    {
        const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n'; };
        // all_of is true for an empty range, so empty text is ruled out first. A carriage return
        // is not a blank here: text of that alone must be answered.
        if (!value.isEmpty() && std::all_of(value.begin(), value.end(), blank))
            m_refused = true;
    }
    void refuse() { m_refused = true; }
    bool refused() const { return m_refused; }

private:
    std::mt19937 m_random;
    bool m_refused = false;
};

// Documents of SSML's shape (speak, voices, prosody, text and breaks) with random texts and
// attributes, through both writers: where the direct one answers, it is libxml2's text exactly.
TEST(SSMLWriters, TheDirectTextIsTheOneLibxml2Writes)
{
    int answered = 0;
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        SCOPED_TRACE(seed);
        Calls calls(seed);
        FormattedSSMLWriter direct;
        LibxmlSSMLWriter reparsed;
        const auto both = [&](auto call) {
            call(static_cast<SSMLWriter&>(direct));
            call(static_cast<SSMLWriter&>(reparsed));
        };
        const auto attribute = [&](const char* name, const QString& value) {
            // The value is drawn before this call, so both writers get the same one.
            both([&](SSMLWriter& w) { w.attribute(name, value); });
        };
        const auto text = [&](const QString& value) {
            calls.noteText(value);
            both([&](SSMLWriter& w) { w.text(value); });
        };
        both([](SSMLWriter& w) { w.start("speak"); });
        attribute("version", QStringLiteral("3.0"));
        const QString address =
            calls.chance(10) ? QStringLiteral("https://v.test/a?b=\"c\"") : QStringLiteral("https://v.test");
        if (address.contains(QLatin1Char('"')))
            calls.refuse(); // a namespace the dump writes as it stands
        attribute("xmlns", address + QStringLiteral("/api/ssml/base"));
        attribute("xmlns:veritone", address + QStringLiteral("/api/ssml/extensions"));
        attribute("xml:lang", calls.text(2, true));
        // With the breaks below, twelve seeds in a row give all pairs of 0 to 2 voices and 0 to 3
        // breaks: seed 5 has 2 voices with 1 break in each.
        const int voices = int(seed % 3);
        for (int v = 0; v < voices; ++v) {
            both([](SSMLWriter& w) { w.start("voice"); });
            attribute("id", calls.text(3, true));
            attribute("lang", calls.text(2, false));
            if (calls.chance(2))
                attribute("title", calls.text(4, true));
            const bool prosody = calls.chance(2);
            if (prosody) {
                both([](SSMLWriter& w) { w.start("prosody"); });
                attribute("duration", QStringLiteral("2481ms"));
            }
            const int breaks = int(seed / 3 % 4);
            text(calls.text(3, true));
            for (int b = 0; b < breaks; ++b) {
                both([](SSMLWriter& w) { w.start("break"); });
                attribute("time", QStringLiteral("350ms"));
                both([](SSMLWriter& w) { w.end(); });
                text(calls.text(3, true));
            }
            if (prosody)
                both([](SSMLWriter& w) { w.end(); });
            both([](SSMLWriter& w) { w.end(); });
        }
        both([](SSMLWriter& w) { w.end(); });
        const std::optional<QString> expected = reparsed.finish();
        const std::optional<QString> written = direct.finish();
        // A document marked as refused may still be answered; it is then compared like the others.
        if (!calls.refused()) {
            ASSERT_TRUE(written.has_value()) << expected.value_or("(none)").toStdString();
        }
        if (written) {
            ++answered;
            // An answer where libxml2 gives none is a failure too.
            ASSERT_TRUE(expected.has_value()) << written->toStdString();
            ASSERT_EQ(*written, *expected);
        }
    }
    EXPECT_GT(answered, 1500); // the comparison is not empty
}

} // namespace
} // namespace zn::test
