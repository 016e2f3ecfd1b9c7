/*
 * Compares the SSML the generator writes with the expected text, character by character. Helpers
 * build spoken lines and a dictionary of voices; a table of cases goes through one parameterised
 * test, which sets the dictionary first and then asks for the text. White space, the order of
 * attributes and the form of references therefore count as much as the words. The tests after the
 * table cover failure, where no text comes back and the reason for a refused line is read from
 * lastError().
 */
#include "LanguageServices/TextToSpeech/ZNSSMLGenerator.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Words of one second each from the start unless given.
ZNTTSLine line(const QString& language, const QString& character, std::vector<ZNTTSWord> words, double duration = 1.0)
{
    // The delimiter keeps its default, a space in the expected texts; a case that needs another
    // sets it on the returned line.
    ZNTTSLine l;
    l.languageCode = language;
    l.characterName = character;
    // Independent of the words: two words ending at 2 s with the default duration still expect a
    // prosody of 1000ms.
    l.duration = duration;
    l.words = std::move(words);
    return l;
}

// Keyed by language and then by character, with a plain string, project_id, beside the language
// objects. The keys have an underscore, while the expected texts show a hyphen whether the voice's
// own language is en-GB or ja_JP.
QJsonObject voices(bool prosody)
{
    QJsonObject ann{{"name", "Ann"}, {"title", "Ann"}, {"id", "v1"}, {"language", "en-GB"}, {"version", "3"}};
    // Without the feature the words stand directly in the voice element; with it a prosody element
    // carrying the line's duration wraps them.
    if (prosody)
        ann.insert("features", QJsonObject{{"prosodyDuration", true}});
    // No title and no version: the voice element is expected without these attributes, not with
    // empty ones.
    const QJsonObject bob{{"name", "Bob"}, {"id", "v2"}, {"language", "ja_JP"}};
    return QJsonObject{
        {"project_id", "p1"}, {"en_GB", QJsonObject{{"Ann", ann}}}, {"ja_JP", QJsonObject{{"Bob", bob}}}};
}

// Ends inside the open quote of xml:lang, so an expected text goes on with the language code and
// the closing quote.
const QString kHead = QStringLiteral(
    R"(<speak xmlns="https://voice.test/api/ssml/base" xmlns:veritone="https://voice.test/api/ssml/extensions" version="3.0" xml:lang=")");

struct SSMLCase {
    const char* name;
    bool prosody;
    std::vector<ZNTTSLine> lines;
    QString expected;
    QJsonObject voices = {}; // instead of voices(prosody)
};

// googletest finds this through the namespace of SSMLCase, so it must stay beside the type.
void PrintTo(const SSMLCase& c, std::ostream* out)
{
    *out << c.name;
}

class SSMLGeneratorGolden : public ::testing::TestWithParam<SSMLCase> { };

TEST_P(SSMLGeneratorGolden, WritesVoicesWordsAndBreaks)
{
    const SSMLCase& c = GetParam();
    // The address ends in a slash here and has none in the later tests; kHead expects a single
    // slash before api.
    ZNSSMLGenerator generator(QStringLiteral("https://voice.test/"));
    // An empty object counts as not given, so a case cannot try an empty dictionary this way.
    generator.setLanguageCharacterVoiceDictionary(c.voices.isEmpty() ? voices(c.prosody) : c.voices);
    const std::optional<QString> ssml = generator.SSMLStringForLines(c.lines);
    ASSERT_TRUE(ssml.has_value()) << generator.lastError().message.toStdString();
    EXPECT_EQ(*ssml, c.expected) << ssml->toStdString();
}

// A pause is the start of a word less the end of the one before, and is written when above 5 ms:
// 1.005 after 1.0 gives none, 2.006 after 2.0 gives 6ms, 1.9 after 2 is negative and gives none. A
// break takes the place of the delimiter. Empty words still have a delimiter between them, so w,
// two empty words and z leave one space between two breaks. The names hold spaces, which
// googletest does not allow in test names, so the last argument builds case0, case1 and so on.
INSTANTIATE_TEST_SUITE_P(
    Lines, SSMLGeneratorGolden,
    ::testing::Values(
        // 2.4806 s rounds half away from zero; the fourth word starts 350 ms after the third ends.
        SSMLCase{
            "fitted",
            true,
            {line("en_GB", "Ann", {{"We", 0, 0.2}, {"are", 0.2, 0.4}, {"here", 0.4, 0.6}, {"now", 0.95, 1.2}}, 2.4806)},
            kHead + "en-GB\">\n  <voice id=\"v1\" lang=\"en-GB\" title=\"Ann\" version=\"3\">\n    <prosody "
                    "duration=\"2481ms\">We are here<break time=\"350ms\"/>now</prosody>\n  </voice>\n</speak>"},
        SSMLCase{"five milliseconds apart is no pause, six is",
                 false,
                 {line("en_GB", "Ann", {{"a", 0, 1.0}, {"b", 1.005, 2.0}, {"c", 2.006, 3.0}})},
                 kHead + "en-GB\">\n  <voice id=\"v1\" lang=\"en-GB\" title=\"Ann\" version=\"3\">a b<break "
                         "time=\"6ms\"/>c</voice>\n</speak>"},
        SSMLCase{"special characters are escaped",
                 false,
                 {line("en_GB", "Ann", {{"R&D", 0, 1}, {"<b>", 1, 2}})},
                 kHead + "en-GB\">\n  <voice id=\"v1\" lang=\"en-GB\" title=\"Ann\" version=\"3\">R&amp;D "
                         "&lt;b&gt;</voice>\n</speak>"},
        SSMLCase{"a language without delimiter joins words; two lines, two voices",
                 false,
                 {[]() {
                      auto l = line("ja_JP", "Bob", {{"こんにちは", 0, 1}, {"世界", 1, 2}});
                      // A null delimiter runs the two words together. The second line of this case
                      // has no words and gives a voice element that closes itself.
                      l.delimiter = QString();
                      return l;
                  }(),
                  line("ja_JP", "Bob", {})},
                 kHead + "ja-JP\">\n  <voice id=\"v2\" lang=\"ja-JP\">こんにちは世界</voice>\n  <voice id=\"v2\" "
                         "lang=\"ja-JP\"/>\n</speak>"},
        SSMLCase{"a line without words keeps its prosody",
                 true,
                 {line("en_GB", "Ann", {}, 0.0)},
                 kHead + "en-GB\">\n  <voice id=\"v1\" lang=\"en-GB\" title=\"Ann\" version=\"3\">\n    <prosody "
                         "duration=\"0ms\"/>\n  </voice>\n</speak>"},
        SSMLCase{"mark-up characters, quotes, apostrophes and brackets as written",
                 true,
                 {line("en_GB", "Ann", {{"*Hello*", 0, 0.5}, {"_there_,", 0.5, 1}, {"\"it's\"", 1, 1.5}, {"[a]]>b]", 1.5, 2}}, 2.0)},
                 kHead + "en-GB\">\n"
                         "  <voice id=\"v1\" lang=\"en-GB\" title=\"Ann\" version=\"3\">\n"
                         "    <prosody duration=\"2000ms\">*Hello* _there_, \"it's\" [a]]&gt;b]</prosody>\n"
                         "  </voice>\n"
                         "</speak>"},
        SSMLCase{"entities written as text, carriage returns and tabs",
                 false,
                 {line("en_GB", "Ann", {{"&amp;", 0, 0.5}, {"a\rb", 0.5, 1}, {"c\td", 1, 1.5}, {"e\nf", 1.5, 2}, {"x>y", 2, 2.5}})},
                 kHead + "en-GB\">\n"
                         "  <voice id=\"v1\" lang=\"en-GB\" title=\"Ann\" version=\"3\">&amp;amp; a&#13;b c\td e\n"
                         "f x&gt;y</voice>\n"
                         "</speak>"},
        SSMLCase{"letters beyond ASCII stay in the text and become references in attributes",
                 false,
                 {line("fr_FR", "Zoé", {{"Déjà", 0, 0.5}, {"vu,", 0.5, 1}, {"😀", 1.2, 1.5}, {"日本", 1.5, 2}})},
                 kHead + "fr-FR\">\n"
                         "  <voice id=\"v&#xE9;\" lang=\"fr-FR\" title=\"Zo&#xE9; &quot;Z&quot; &lt;&amp;&gt;\" version=\"2\">Déjà vu,<break time=\"200ms\"/>😀 日本</voice>\n"
                         "</speak>",
                 QJsonObject{{"fr_FR", QJsonObject{{"Zoé", QJsonObject{{"id", "vé"}, {"language", "fr_FR"}, {"title", "Zoé \"Z\" <&>"}, {"version", 2}}}}}}},
        SSMLCase{"pauses: 5.5 ms rounds up, overlaps and touching words none, long ones in whole milliseconds",
                 true,
                 {line("en_GB", "Ann", {{"a", 0, 1}, {"b", 1.0055, 2}, {"c", 1.9, 3}, {"d", 3, 4}, {"e", 5.2345, 6}, {"f", 8.5, 9}}, 9.0004)},
                 kHead + "en-GB\">\n"
                         "  <voice id=\"v1\" lang=\"en-GB\" title=\"Ann\" version=\"3\">\n"
                         "    <prosody duration=\"9000ms\">a<break time=\"6ms\"/>b c d<break time=\"1234ms\"/>e<break time=\"2500ms\"/>f</prosody>\n"
                         "  </voice>\n"
                         "</speak>"},
        SSMLCase{"blank text between pauses: dropped at the start, kept after words",
                 false,
                 {line("en_GB", "Ann", {{"", 0, 1}, {"", 1, 2}, {"x", 3, 4}, {"", 5, 6}, {"y", 7, 8}}),
                  line("en_GB", "Ann", {{"w", 0, 1}, {"", 2, 3}, {"", 3, 4}, {"z", 5, 6}})},
                 kHead + "en-GB\">\n"
                         "  <voice id=\"v1\" lang=\"en-GB\" title=\"Ann\" version=\"3\"><break time=\"1000ms\"/>x<break time=\"1000ms\"/><break time=\"1000ms\"/>y</voice>\n"
                         "  <voice id=\"v1\" lang=\"en-GB\" title=\"Ann\" version=\"3\">w<break time=\"1000ms\"/> <break time=\"1000ms\"/>z</voice>\n"
                         "</speak>"},
        SSMLCase{"blank text alone, and a tab as delimiter",
                 true,
                 {line("en_GB", "Ann", {{"", 0, 1}, {"", 1, 2}}), [] {
                      auto l = line("en_GB", "Ann", {{"p", 0, 1}, {"q", 1, 2}});
                      // The tab is expected as it stands, while a carriage return in an earlier
                      // case becomes a reference. The other line here has two empty words, so the
                      // delimiter between them is all its prosody holds.
                      l.delimiter = QStringLiteral("\t");
                      return l;
                  }()},
                 kHead + "en-GB\">\n"
                         "  <voice id=\"v1\" lang=\"en-GB\" title=\"Ann\" version=\"3\">\n"
                         "    <prosody duration=\"1000ms\"> </prosody>\n"
                         "  </voice>\n"
                         "  <voice id=\"v1\" lang=\"en-GB\" title=\"Ann\" version=\"3\">\n"
                         "    <prosody duration=\"1000ms\">p\tq</prosody>\n"
                         "  </voice>\n"
                         "</speak>"}),
    [](const ::testing::TestParamInfo<SSMLCase>& testCase) { return "case" + std::to_string(testCase.index); });

// One line without a voice refuses the whole list: the good line before it gives no partial text.
TEST(SSMLGenerator, ACharacterWithoutVoiceGivesNothingAndSaysWhy)
{
    ZNSSMLGenerator generator(QStringLiteral("https://voice.test"));
    generator.setLanguageCharacterVoiceDictionary(voices(false));
    const std::optional<QString> ssml =
        generator.SSMLStringForLines({line("en_GB", "Ann", {{"Hi", 0, 1}}), line("en_GB", "Zed", {{"Yo", 0, 1}})});
    EXPECT_FALSE(ssml.has_value());
    EXPECT_EQ(generator.lastError().message, QStringLiteral("Voice is not defined for the character."));
    // The refusal in the next test has the same code, so the message is what tells the two apart.
    EXPECT_EQ(generator.lastError().code, 10006);
    EXPECT_EQ(generator.lastError().domain, QStringLiteral("com.oltodigital.zarnel.tts"));
}

// Such a line used to fail with no error at all, or with the one of an earlier line.
TEST(SSMLGenerator, CharactersXMLCannotHoldGiveNothingAndSayWhy)
{
    ZNSSMLGenerator generator(QStringLiteral("https://voice.test"));
    generator.setLanguageCharacterVoiceDictionary(voices(true));
    // Below U+0020, XML 1.0 allows tab, line feed and carriage return alone; it also leaves out
    // U+FFFE. A character reference cannot bring these in either.
    for (const QString& word : {QStringLiteral("a\x01b"), QStringLiteral("\x0b"), QString(QChar(0xFFFE))}) {
        SCOPED_TRACE(word.toStdString());
        EXPECT_FALSE(generator.SSMLStringForLines({line("en_GB", "Ann", {{"Hello", 0, 1}, {word, 2, 3}})}).has_value());
        EXPECT_EQ(generator.lastError().message,
                  QStringLiteral("The line holds characters that cannot be sent to the voice service."));
        EXPECT_EQ(generator.lastError().code, 10006);
        // The same generator must write again after a refusal, so nothing of the failed text may
        // stay behind.
        EXPECT_TRUE(generator.SSMLStringForLines({line("en_GB", "Ann", {{"Hello", 0, 1}})}).has_value());
    }
}

TEST(SSMLGenerator, AMissingOrBrokenConfigurationLeavesNoVoices)
{
    ZNSSMLGenerator generator(QStringLiteral("https://voice.test"));
    EXPECT_FALSE(generator.prepareSSMLGenerator(QStringLiteral("/nonexistent/veritone_conf.json")));
    EXPECT_TRUE(generator.languageCharacterVoiceDictionary().isEmpty());
    // Static, so it needs no configuration. An element that is never closed is not well-formed and
    // gives no text.
    EXPECT_FALSE(ZNSSMLGenerator::prettyPrintXML(QStringLiteral("<speak>")).has_value());
}

} // namespace
} // namespace zn::test
