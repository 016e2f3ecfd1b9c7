/*
 * Checks the import of Final Draft scripts, from the paragraphs of an XML file to scenes,
 * characters and filmed lines. fdx() builds a file from P entries, importFDX() runs the task on it
 * with the given options, and made() flattens the result into one list. Paragraphs act on those
 * after them: a heading opens a scene, a cue names the speaker, and a parenthetical becomes a note
 * of the dialogue that follows. Lines without a usable timecode are laid one after another on a
 * running time.
 */
#include "GenericImport/ColumnTypeDetection/ZNLanguageIdentifier.h"
#include "NativeScriptTestSupport.h"
#include "ScriptFormats/ZNFDXImportTask.h"
#include "ScriptFormats/ZNScriptXMLFile.h"

#include <QHash>

namespace zn::test {
namespace {

// Languages by the text's first word, so that a test decides what is detected.
class WordLanguages : public ZNLanguageIdentifier {
public:
    // Takes the text up to the first blank, in lower case and without full stops, so "de Guten
    // Tag." is tagged de and "und ..." is tagged und.
    QString languageOf(const QString& text) const override { return text.section(u' ', 0, 0).toLower().remove(u'.'); }
};

// A paragraph of a Final Draft file: type, text and, when given, Number.
struct P {
    const char* type;
    QString text;
    // Null leaves the attribute out, while a blank but non-null text is written; the timecode test
    // uses both.
    QString number = {};
};

QByteArray fdx(const std::vector<P>& paragraphs,
               const char* root = "FinalDraft DocumentType=\"Script\" Template=\"No\"")
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + QByteArray(root) + ">\n<Content>\n";
    for (const P& p : paragraphs) {
        xml += "<Paragraph Type=\"" + QByteArray(p.type) + "\"";
        if (!p.number.isNull())
            xml += " Number=\"" + p.number.toUtf8() + "\"";
        // Escaping keeps ampersands and angle brackets in a test's text from being read as markup.
        xml += "><Text>" + p.text.toHtmlEscaped().toUtf8() + "</Text></Paragraph>\n";
    }
    return xml + "</Content>\n</" + QByteArray(root).split(' ').front() + ">\n";
}

// Defaults for an import, so that a test names only the option it changes. The struct stands
// outside the fixture because member initialisers of a nested class cannot be used in a default
// argument of the class around it.
struct Options {
    bool abbreviations = true;
    bool actions = false;
    // No value leaves the language to detection.
    std::optional<QString> language = QStringLiteral("en");
};

class FinalDraftImport : public NativeScriptTest {
protected:
    Result importFDX(const QByteArray& bytes, Options options = Options())
    {
        auto task = std::make_shared<ZNFDXImportTask>(&document);
        task->setFdxFileURL(write(bytes));
        task->setShouldUseExistingCharacterForAbbreviations(options.abbreviations);
        task->setShouldGenerateLinesForActions(options.actions);
        task->setDefaultLanguageCode(options.language);
        task->setLanguageIdentifier(std::make_shared<WordLanguages>());
        return run(task);
    }
    // Character, start, duration, text and on-screen note of every line, in time order.
    struct Made {
        QString character;
        double start;
        double duration;
        QString text;
        QString note;
        QString cue;
    };
    // A missing start or duration becomes NAN, which equals nothing, so a comparison with it fails
    // instead of passing by chance.
    std::vector<Made> made()
    {
        std::vector<Made> out;
        for (ZNScene* scene : project().allSortedScenes())
            for (ZNFilmedLine* line : scene->sortedFilmedLine()) {
                const ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine();
                out.push_back({line->character() ? line->character()->name().value_or(QString()) : QString(),
                               line->start().value_or(NAN), line->duration().value_or(NAN),
                               spoken ? spoken->scriptText() : QString(),
                               spoken ? spoken->onScreenNote().value_or(QString()) : QString(),
                               line->cueNumber().value_or(QString())});
            }
        return out;
    }
};

TEST_F(FinalDraftImport, DialogueFollowsOnARunningTimeInADefaultSceneUntilAHeadingComes)
{
    // The first line has 20 characters and takes the least duration, 0.1 seconds. After a gap of
    // 0.75 the next starts at 0.85, and its 200 characters last 0.32, or 0.0016 each. The third
    // starts at 0.85 + 0.32 + 0.75 = 1.92, as the empty paragraph between them takes no time. The
    // first line comes before any cue and so gets the name No Name.
    const QString long200(200, u'a');
    ASSERT_TRUE(importFDX(fdx({{"Dialogue", QStringLiteral("Nobody speaks first.")},
                               {"Scene Heading", QStringLiteral("INT. HOUSE - NIGHT")},
                               {"Character", QStringLiteral("ANNA")},
                               {"Dialogue", long200},
                               {"Dialogue", QString()},
                               {"Dialogue", QStringLiteral("Again.")}}))
                    .ok);
    EXPECT_EQ(sceneNames(), (QStringList{"Automatically Generated Scene", "INT. HOUSE - NIGHT"}));
    const std::vector<Made> lines = made();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].character, QStringLiteral("No Name"));
    EXPECT_DOUBLE_EQ(lines[0].start, 0.0);
    EXPECT_NEAR(lines[0].duration, 0.1, 1e-9); // 20 characters: the shortest line
    EXPECT_EQ(lines[1].character, QStringLiteral("ANNA"));
    EXPECT_NEAR(lines[1].start, 0.85, 1e-9);
    EXPECT_NEAR(lines[1].duration, 0.32, 1e-9);
    // The empty paragraph made nothing; the cue still holds.
    EXPECT_EQ(lines[2].character, QStringLiteral("ANNA"));
    EXPECT_NEAR(lines[2].start, 0.85 + 0.32 + 0.75, 1e-9);
}

TEST_F(FinalDraftImport, CuesBecomeCharactersAndNotesAsTheOptionSays)
{
    struct Case {
        QString cue;
        bool abbreviations;
        QStringList characters;
        QString note;
    };
    // With the option on, the bracketed part of a cue moves into the note, ahead of the
    // parenthetical, and the list of three names is taken apart. BOB AND ALICE stays one name even
    // then. With the option off the cue is the name as it stands.
    const Case cases[] = {
        {QStringLiteral("JOHN (V.O.)"), true, {"JOHN"}, QStringLiteral("(V.O.) (aside)")},
        {QStringLiteral("JOHN (V.O.)"), false, {"JOHN (V.O.)"}, QStringLiteral("(aside)")},
        {QStringLiteral("BOB, ALICE and EVE"), true, {"BOB", "ALICE", "EVE"}, QStringLiteral("(aside)")},
        {QStringLiteral("BOB AND ALICE"), true, {"BOB AND ALICE"}, QStringLiteral("(aside)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cue.toStdString());
        Document fresh(&defaults);
        fresh.findOrCreateProject();
        // The task is made here because importFDX() works on the fixture's document, where the
        // lines of earlier cases would be fetched too.
        auto task = std::make_shared<ZNFDXImportTask>(&fresh);
        task->setFdxFileURL(write(fdx({{"Character", c.cue},
                                       {"Parenthetical", QStringLiteral("(aside)")},
                                       {"Dialogue", QStringLiteral("Words.")}})));
        task->setShouldUseExistingCharacterForAbbreviations(c.abbreviations);
        task->setDefaultLanguageCode(QStringLiteral("en"));
        ASSERT_TRUE(run(task).ok);
        QStringList characters;
        std::set<double> starts;
        for (ZNFilmedLine* line : fresh.managedObjectContext()->fetch<ZNFilmedLine>()) {
            characters << line->character()->name().value_or(QString());
            starts.insert(line->start().value_or(NAN));
            EXPECT_EQ(line->currentlyDefaultSpokenLine()->onScreenNote().value_or(QString()), c.note);
        }
        characters.sort();
        QStringList expected = c.characters;
        expected.sort();
        EXPECT_EQ(characters, expected);
        // Three speakers give three lines, one each, and the single start shows that they speak at
        // once.
        EXPECT_EQ(starts.size(), 1u);
    }
}

TEST_F(FinalDraftImport, NumbersPlaceLinesByTimecodeOrGiveThemCueNumbers)
{
    // The heading's number becomes the cue of the first line, which has none of its own; the
    // second line, placed by a timecode, has no cue. 01:00:10:00:05 loses its fifth field and
    // gives 3610 seconds. The line "After." has a blank number and starts at 3610 + 0.1 + 0.75 =
    // 3610.85, and "Broken." follows at 3611.7.
    ASSERT_TRUE(importFDX(fdx({{"Scene Heading", QStringLiteral("EXT. ROAD"), QStringLiteral("12A")},
                               {"Character", QStringLiteral("ANNA")},
                               {"Dialogue", QStringLiteral("Cued."), QString()},
                               {"Dialogue", QStringLiteral("Placed."), QStringLiteral("01:00:10:00:05")},
                               {"Dialogue", QStringLiteral("After."), QStringLiteral("  ")},
                               {"Dialogue", QStringLiteral("Broken."), QStringLiteral("99:99:99:99")}}))
                    .ok);
    const std::vector<Made> lines = made();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].cue, QStringLiteral("12A"));
    EXPECT_DOUBLE_EQ(lines[0].start, 0.0);
    EXPECT_DOUBLE_EQ(lines[1].start, 3610.0);
    EXPECT_EQ(lines[1].cue, QString());
    EXPECT_NEAR(lines[2].start, 3610.0 + 0.1 + 0.75, 1e-9);
    // A timecode that does not convert leaves the line on the running time.
    EXPECT_NEAR(lines[3].start, lines[2].start + 0.1 + 0.75, 1e-9);
}

TEST_F(FinalDraftImport, ActionsBecomeLinesOfTheirOwnCharacterOnlyWhenAsked)
{
    // The empty action still makes a line, with an asterisk as its text, unlike an empty dialogue
    // paragraph, which makes none.
    const QByteArray file = fdx({{"Action", QStringLiteral("A door slams.")},
                                 {"Action", QString()},
                                 {"Character", QStringLiteral("ANNA")},
                                 {"Dialogue", QStringLiteral("Who's there?")}});
    ASSERT_TRUE(importFDX(file, {.actions = true}).ok);
    std::vector<Made> lines = made();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].character, QStringLiteral("FinalDraft Action"));
    EXPECT_EQ(lines[1].text, QStringLiteral("*"));
    EXPECT_EQ(lines[2].character, QStringLiteral("ANNA"));

    // The option is not set on this task, so the result also shows that it is off by default: the
    // two actions make nothing and one line remains.
    Document plain(&defaults);
    plain.findOrCreateProject();
    auto task = std::make_shared<ZNFDXImportTask>(&plain);
    task->setFdxFileURL(write(file));
    task->setDefaultLanguageCode(QStringLiteral("en"));
    ASSERT_TRUE(run(task).ok);
    EXPECT_EQ(plain.managedObjectContext()->fetch<ZNFilmedLine>().size(), 1u);
}

TEST_F(FinalDraftImport, FilesThatAreNoScriptFailWith60002SayingWhyAndChangeNothing)
{
    const P line{"Dialogue", QStringLiteral("Hello.")};
    struct Case {
        const char* what;
        QByteArray bytes;
        QString why;
    };
    const Case cases[] = {
        {"template", fdx({line}, "FinalDraft DocumentType=\"Script\" Template=\"Yes\""), QStringLiteral("(Yes)")},
        {"lower-case no", fdx({line}, "FinalDraft DocumentType=\"Script\" Template=\"no\""), QStringLiteral("(no)")},
        {"not a script", fdx({line}, "FinalDraft DocumentType=\"Dual\" Template=\"No\""), QStringLiteral("(Dual)")},
        {"other root", fdx({line}, "Script DocumentType=\"Script\" Template=\"No\""), QStringLiteral("not FDX")},
        {"not XML", QByteArray("<FinalDraft DocumentType=\"Script\" Template=\"No\">\n<Content>"),
         QStringLiteral("Line 2: ")},
        {"an attribute twice",
         fdx({line}).replace("<Paragraph Type=\"Dialogue\"", "<Paragraph Type=\"Dialogue\" Type=\"Action\""),
         QStringLiteral("Line 4: Attribute Type redefined")},
        {"entities",
         QByteArray("<?xml version=\"1.0\"?><!DOCTYPE FinalDraft [<!ENTITY e SYSTEM \"/etc/passwd\">]>"
                    "<FinalDraft DocumentType=\"Script\" Template=\"No\"><Content><Paragraph "
                    "Type=\"Dialogue\"><Text>&e;</Text></Paragraph></Content></FinalDraft>"),
         QStringLiteral("declares entities")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = importFDX(c.bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.code, kZNInvalidScriptDocumentCode);
        EXPECT_TRUE(r.error.message.contains(QStringLiteral("is ivalid FDX"))) << r.error.message.toStdString();
        EXPECT_TRUE(r.error.message.contains(c.why)) << r.error.message.toStdString();
        // Checked within the loop, since the cases share one document and a leftover would
        // otherwise not show which of them made it.
        EXPECT_TRUE(context().fetch<ZNFilmedLine>().empty());
        EXPECT_TRUE(context().fetch<ZNScene>().empty());
    }
    // Text that is not UTF-8 cannot be read: a reading error, not an invalid script.
    const Result latin = importFDX("<FinalDraft DocumentType=\"Script\" Template=\"No\"><Content><Paragraph "
                                   "Type=\"Dialogue\"><Text>Caf\xe9</Text></Paragraph></Content></FinalDraft>");
    EXPECT_FALSE(latin.ok);
    EXPECT_NE(latin.error.code, kZNInvalidScriptDocumentCode);
    EXPECT_TRUE(latin.error.message.contains(QStringLiteral("not UTF-8"))) << latin.error.message.toStdString();
    EXPECT_TRUE(context().fetch<ZNFilmedLine>().empty());
    // A file without any bytes fails too; which code it gives is left open.
    const Result missing = importFDX({});
    EXPECT_FALSE(missing.ok);
}

TEST_F(FinalDraftImport, StyledRunsKeepTheirBlanksInAnIndentedFileWithAByteOrderMark)
{
    // The run that holds a single blank must survive to part Hello from dear, while line breaks
    // and indents outside the Text elements are dropped. The CDATA section counts as text, angle
    // brackets included. The last run, two blanks, is missing from the end of the finished line
    // although it asks for its space to be preserved.
    const QByteArray file = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<FinalDraft DocumentType=\"Script\" Template=\"No\">\n <Content>\n"
                            "  <Paragraph Type=\"Character\">\n   <Text>ANNA</Text>\n  </Paragraph>\n"
                            "  <Paragraph Type=\"Dialogue\">\n   <Text Style=\"Bold\">Hello</Text>\n"
                            "   <Text> </Text>\n   <Text>dear <![CDATA[<friend>]]></Text>\n"
                            "   <Text xml:space=\"preserve\">  </Text>\n  </Paragraph>\n"
                            " </Content>\n</FinalDraft>\n";
    ASSERT_TRUE(importFDX(file).ok);
    const std::vector<Made> lines = made();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].character, QStringLiteral("ANNA"));
    EXPECT_EQ(lines[0].text, QStringLiteral("Hello dear <friend>"));
}

TEST_F(FinalDraftImport, DetectedLanguageIsTheMostCommonAndATieGoesToTheFirstCounted)
{
    struct Case {
        QStringList texts;
        QString expected;
    };
    // In the first two cases fr and en have two texts each, and the one met first wins. In the
    // third und and de also have two each and und comes first, yet de wins, because und is not
    // counted as a language. When nothing else is left, no code comes back.
    const Case cases[] = {
        {{"fr un", "en one", "en two", "fr deux"}, QStringLiteral("fr")},
        {{"en one", "fr un", "fr deux", "en two"}, QStringLiteral("en")},
        {{"de eins", "und ?", "en one", "de zwei", "", "und !"}, QStringLiteral("de")},
        {{"und ?", ""}, QString()},
    };
    const WordLanguages identifier;
    for (const Case& c : cases)
        EXPECT_EQ(ZNFDXImportTask::prominantLanguageCode(c.texts, identifier), c.expected)
            << c.texts.join('|').toStdString();
}

TEST_F(FinalDraftImport, DetectionMakesTheImportLanguageTheOnlyDefaultOrFallsBackToTheCurrentOne)
{
    // English is the default at first; the import has to make German the default and clear the
    // mark on English, as the count of one below shows.
    ZNLanguage::makeDefault(ZNLanguage::languageWithCode(QStringLiteral("en"), &context()));
    ASSERT_TRUE(importFDX(fdx({{"Dialogue", QStringLiteral("de Guten Tag.")}, {"Dialogue", QStringLiteral("de Ja.")}}),
                          {.language = std::nullopt})
                    .ok);
    ZNLanguage* language = ZNLanguage::currentDefaultLanguageInContext(&context());
    EXPECT_EQ(language->code().value_or(QString()), QStringLiteral("de"));
    int languageDefaults = 0;
    for (ZNLanguage* l : ZNLanguage::allProjectLanguagesInContext(&context()))
        languageDefaults += l->isDefault().value_or(false) ? 1 : 0;
    EXPECT_EQ(languageDefaults, 1);

    // Nothing taggable, and no Content at all: the current default stays the language.
    ASSERT_TRUE(importFDX(fdx({{"Dialogue", QStringLiteral("und ...")}}), {.language = std::nullopt}).ok);
    EXPECT_EQ(ZNLanguage::currentDefaultLanguageInContext(&context())->code().value_or(QString()),
              QStringLiteral("de"));
    // A root without Content still counts as a valid script, so the import succeeds.
    ASSERT_TRUE(importFDX("<FinalDraft DocumentType=\"Script\" Template=\"No\"/>", {.language = std::nullopt}).ok);
}

TEST_F(FinalDraftImport, RefinedTimecodesKeepFourFields)
{
    // A fifth field and surrounding blanks are cut off, with colons as with semicolons. Text with
    // four fields or fewer keeps its form, so a cue number such as 12A passes through unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"01:00:10:00:05", "01:00:10:00"},
        {" 01;00;10;00;05 ", "01;00;10;00"},
        {"01:00:10:00", "01:00:10:00"},
        {"12A", "12A"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ZNFDXImportTask::refinedTimecodeString(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

} // namespace
} // namespace zn::test
