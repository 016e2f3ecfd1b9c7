#include "LanguageServices/TextToSpeech/ZNSSMLGenerator.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Words of one second each from the start unless given.
ZNTTSLine line(const QString& language, const QString& character, std::vector<ZNTTSWord> words, double duration = 1.0)
{
    ZNTTSLine l;
    l.languageCode = language;
    l.characterName = character;
    l.duration = duration;
    l.words = std::move(words);
    return l;
}

QJsonObject voices(bool prosody)
{
    QJsonObject ann{{"name", "Ann"}, {"title", "Ann"}, {"id", "v1"}, {"language", "en-GB"}, {"version", "3"}};
    if (prosody)
        ann.insert("features", QJsonObject{{"prosodyDuration", true}});
    const QJsonObject bob{{"name", "Bob"}, {"id", "v2"}, {"language", "ja_JP"}};
    return QJsonObject{
        {"project_id", "p1"}, {"en_GB", QJsonObject{{"Ann", ann}}}, {"ja_JP", QJsonObject{{"Bob", bob}}}};
}

const QString kHead = QStringLiteral(
    R"(<speak xmlns="https://voice.test/api/ssml/base" xmlns:veritone="https://voice.test/api/ssml/extensions" version="3.0" xml:lang=")");

struct SSMLCase {
    const char* name;
    bool prosody;
    std::vector<ZNTTSLine> lines;
    QString expected;
};

void PrintTo(const SSMLCase& c, std::ostream* out)
{
    *out << c.name;
}

class SSMLGeneratorGolden : public ::testing::TestWithParam<SSMLCase> { };

TEST_P(SSMLGeneratorGolden, WritesVoicesWordsAndBreaks)
{
    const SSMLCase& c = GetParam();
    ZNSSMLGenerator generator(QStringLiteral("https://voice.test/"));
    generator.setLanguageCharacterVoiceDictionary(voices(c.prosody));
    const std::optional<QString> ssml = generator.SSMLStringForLines(c.lines);
    ASSERT_TRUE(ssml.has_value()) << generator.lastError().message.toStdString();
    EXPECT_EQ(*ssml, c.expected) << ssml->toStdString();
}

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
                         "duration=\"0ms\"/>\n  </voice>\n</speak>"}),
    [](const ::testing::TestParamInfo<SSMLCase>& testCase) { return "case" + std::to_string(testCase.index); });

TEST(SSMLGenerator, ACharacterWithoutVoiceGivesNothingAndSaysWhy)
{
    ZNSSMLGenerator generator(QStringLiteral("https://voice.test"));
    generator.setLanguageCharacterVoiceDictionary(voices(false));
    const std::optional<QString> ssml =
        generator.SSMLStringForLines({line("en_GB", "Ann", {{"Hi", 0, 1}}), line("en_GB", "Zed", {{"Yo", 0, 1}})});
    EXPECT_FALSE(ssml.has_value());
    EXPECT_EQ(generator.lastError().message, QStringLiteral("Voice is not defined for the character."));
    EXPECT_EQ(generator.lastError().code, 10006);
    EXPECT_EQ(generator.lastError().domain, QStringLiteral("com.oltodigital.zarnel.tts"));
}

TEST(SSMLGenerator, AMissingOrBrokenConfigurationLeavesNoVoices)
{
    ZNSSMLGenerator generator(QStringLiteral("https://voice.test"));
    EXPECT_FALSE(generator.prepareSSMLGenerator(QStringLiteral("/nonexistent/veritone_conf.json")));
    EXPECT_TRUE(generator.languageCharacterVoiceDictionary().isEmpty());
    EXPECT_FALSE(ZNSSMLGenerator::prettyPrintXML(QStringLiteral("<speak>")).has_value());
}

} // namespace
} // namespace zn::test
