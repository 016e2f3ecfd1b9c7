/*
 * Checks the values behind Veritone speech without any server: clip names and their match to
 * lines, voices and projects read from JSON, the configuration file, and the words a line hands
 * over for speaking. The clip tests add lines to the project first, because a clip is tied to its
 * line only through the uuid, language code and text in its name. The configuration test works on
 * a real file and spoils it in two ways, once for saving and once for loading.
 */
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneClip.h"
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneProject.h"
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneVoice.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "LanguageServices/TextToSpeech/ZNSSMLGenerator.h"
#include "TranslationTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

namespace zn::test {
namespace {

class VeritoneValues : public TranslationTest {
protected:
    void SetUp() override
    {
        TranslationTest::SetUp();
        defaults.setInteger(QStringLiteral("zn_local_rec_working_dir_type"), 1003);
        defaults.setString(QStringLiteral("zn_local_rec_working_dir_root"), dir.filePath(QStringLiteral("rec")));
    }
};

TEST_F(VeritoneValues, AClipIsNamedAfterItsLineAndStopsMatchingWhenTheTextChanges)
{
    ZNFilmedLine* filmed = addLine(QStringLiteral("Hello"));
    // With a fixed uuid and code the whole name can be foretold: AB12, en_US and Hello joined by
    // colons.
    filmed->setUuid(QStringLiteral("AB12"));
    english->setCode(QStringLiteral("en_US"));
    ZNSpokenLine* spoken = filmed->spokenLineInLanguage(english);
    const ZNTTSLine before = ZNTTSLine::of(*spoken);
    EXPECT_EQ(ZNVeritoneProject::clipNameOf(before), QStringLiteral("AB12:en_US:Hello"));
    const ZNVeritoneClip clip =
        ZNVeritoneClip::veritoneClipFrom(QJsonObject{{"name", "AB12:en_US:Hello"}, {"id", "c1"}});
    EXPECT_TRUE(clip.clipForSpokenLine(before));
    // The edit makes the line's name AB12:en_US:Hello there, while the clip still carries the old
    // text. A new ZNTTSLine is taken from the spoken line so that the comparison sees the edit.
    spoken->setScriptText(QStringLiteral("Hello there"));
    EXPECT_FALSE(clip.clipForSpokenLine(ZNTTSLine::of(*spoken)));
}

TEST_F(VeritoneValues, ClipNamesSplitAtTheFirstTwoColons)
{
    struct Case {
        const char* name;
        QString uuid;
        QString code;
    };
    const Case cases[] = {
        {"AB12:en_US:Hello: there: you", "AB12", "en_US"}, // the text keeps its colons
        {"AB12:en_US", "AB12", "en_US"},
        {"no colon", QString(), QString()}, // belongs to no line
    };
    for (const Case& c : cases) {
        // Nothing but the name is given, so uuid and code can come only from splitting it. In the
        // first case the first colon ends AB12, the second ends en_US, and the two later colons
        // are left in the text. In the second case there is no second colon, and the rest is the
        // code.
        const ZNVeritoneClip clip = ZNVeritoneClip::veritoneClipFrom(QJsonObject{{"name", c.name}});
        EXPECT_EQ(clip.filmedLineUUID, c.uuid) << c.name;
        EXPECT_EQ(clip.languageCode, c.code) << c.name;
    }
}

TEST_F(VeritoneValues, OnlyClipsOfThisProjectsLinesAndLanguagesAreValid)
{
    ZNFilmedLine* first = addLine(QStringLiteral("One"));
    ZNFilmedLine* second = addLine(QStringLiteral("Two"));
    const QString one = first->uuid().value_or(QString());
    const QString two = second->uuid().value_or(QString());
    const std::size_t languages = context().fetch<ZNLanguage>().size();
    // The second line's clip stands first here, so the expected order shows sorting by line and
    // not by input. The first line's clip has its uuid and code in capitals and must still match.
    // The other two fail for different reasons: one has a known line but the language de, the
    // other has a uuid that no line bears.
    const std::vector<ZNVeritoneClip> clips{
        ZNVeritoneClip::veritoneClipFrom(QJsonObject{{"name", two + ":en:Two"}, {"id", "later"}}),
        ZNVeritoneClip::veritoneClipFrom(QJsonObject{{"name", one.toUpper() + ":EN:One"}, {"id", "first"}}),
        ZNVeritoneClip::veritoneClipFrom(QJsonObject{{"name", one + ":de:Eins"}, {"id", "german"}}),
        ZNVeritoneClip::veritoneClipFrom(QJsonObject{{"name", "00000000-gone:en:Gone"}, {"id", "gone"}}),
    };
    const std::vector<ZNVeritoneClip> valid = ZNVeritoneClip::filterValidClips(clips, context());
    QStringList ids;
    for (const ZNVeritoneClip& clip : valid)
        ids << clip.identifier;
    EXPECT_EQ(ids, (QStringList{"first", "later"})) << "by the start of their lines";
    EXPECT_EQ(context().fetch<ZNLanguage>().size(), languages) << "no language made for a clip";
    // The lookup takes the unfiltered clips and is keyed by the uuid of the spoken line, not by
    // the filmed line's uuid that stands in the clip name.
    const QHash<QString, ZNVeritoneClip> byLine = ZNVeritoneClip::spokenLineUUIDForClips(clips, context());
    EXPECT_EQ(byLine.value(first->spokenLineInLanguage(english)->uuid().value_or(QString())).identifier,
              QStringLiteral("first"));
}

TEST_F(VeritoneValues, VoicesDescribeThemselvesAndKeepOnlyStatedFeatures)
{
    // Each gap in this JSON has its own rule: a description of blanks gives the standard sentence,
    // a missing name is filled from the title, and a feature whose value is null is dropped, while
    // one with a stated value stays.
    const auto voice = ZNVeritoneVoice::voiceFrom(QJsonObject{
        {"title", "Ann"},
        {"description", "   "},
        {"id", "v1"},
        {"language", "en-US"},
        {"preferredVersion", QJsonObject{{"version", 3},
                                         {"supportedSSMLFeatures",
                                          QJsonObject{{"prosodyDuration", true}, {"emphasis", QJsonValue::Null}}}}}});
    EXPECT_EQ(voice->voiceDesc, QStringLiteral("No description available"));
    EXPECT_EQ(voice->name, QStringLiteral("Ann"));
    EXPECT_EQ(voice->supportedSSMLFeatures, (QJsonObject{{"prosodyDuration", true}}));
    EXPECT_EQ(voice->preferredVersion.toInt(), 3);
    // A project without an id yields no object at all, so callers have to test the optional before
    // using it.
    EXPECT_FALSE(ZNVeritoneProject::veritoneProjectFrom(QJsonObject{{"name", "No id"}}).has_value());
}

TEST_F(VeritoneValues, TheConfigurationRoundTripsAndUnreadableOnesReadEmpty)
{
    // The loaded object is compared as a whole, so a member such as future has to survive saving
    // and loading unchanged.
    const QJsonObject configuration{
        {"project_id", "p1"},
        {"future", QJsonArray{1, 2}},
        {"en_US", QJsonObject{{"Ann", QJsonObject{{"name", "Ann"}, {"id", "v1"}, {"language", "en-US"}}}}}};
    ZNError error;
    ASSERT_TRUE(ZNVeritoneProject::saveLanguageCharacterVoiceConfigurations(configuration, document, defaults, &error));
    EXPECT_EQ(ZNVeritoneProject::loadVeritoneConfigurationFileFor(document, defaults), configuration);

    const QString path = *ZNVeritoneProject::veritonConfigurationFilePathFor(document, defaults);
    EXPECT_TRUE(path.endsWith(QStringLiteral("/veritone_conf.json")));
    // The saved file has to go first, since a directory cannot be made under a name that a file
    // holds.
    QFile::remove(path);
    // Something in the way of the file: the save fails and says so.
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_FALSE(
        ZNVeritoneProject::saveLanguageCharacterVoiceConfigurations(configuration, document, defaults, &error));
    EXPECT_EQ(error.code, 20001);
    EXPECT_EQ(error.domain, QStringLiteral("com.zarnel"));
    // The directory must be gone before a plain file can be opened for writing at the same path.
    ASSERT_TRUE(QDir(path).removeRecursively());
    QFile::remove(path);
    QFile broken(path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The text breaks off after the colon and is not valid JSON. Loading answers with an empty
    // object and gives the caller no separate sign of failure.
    broken.write("{\"project_id\": ");
    broken.close();
    EXPECT_TRUE(ZNVeritoneProject::loadVeritoneConfigurationFileFor(document, defaults).isEmpty());
}

TEST_F(VeritoneValues, EveryWordIsSpokenWithoutItsMarkUp)
{
    // The helper is shared by the whole process, so its setting is kept and put back. No ASSERT
    // stands between the two calls, because an early return there would leave mark-up switched on
    // for later tests.
    const bool before = ZNMarkDownHelper::sharedHelper().markdownEnabled();
    ZNMarkDownHelper::sharedHelper().setMarkdownEnabled(true);
    ZNFilmedLine* filmed = addLine(QStringLiteral("**Stop** _right_ there"));
    ZNSpokenLine* spoken = filmed->spokenLineInLanguage(english);
    // The word list is built while mark-up is on, so that the stars and underscores count as
    // mark-up.
    spoken->updateWordList();
    const ZNTTSLine line = ZNTTSLine::of(*spoken);
    ZNMarkDownHelper::sharedHelper().setMarkdownEnabled(before);
    QStringList words;
    for (const ZNTTSWord& word : line.words)
        words << word.visibleText;
    EXPECT_EQ(words, (QStringList{"Stop", "right", "there"})) << "the first word too";
    EXPECT_EQ(line.scriptText, QStringLiteral("**Stop** _right_ there")) << "the clip name keeps the stored text";
}

} // namespace
} // namespace zn::test
