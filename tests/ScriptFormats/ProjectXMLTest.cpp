/*
 * Writes scripts out as project XML and reads such XML back, checking the objects that result. The
 * fixture runs the export and import tasks on files in its temporary folder; the import tests
 * build their XML from small text templates, with languages and characters referred to by index.
 * The round trip imports into a second document, while the other imports go into the fixture's
 * own. Frame rates are also checked on the import task's static functions, without a document. The
 * remaining tests cover files that must be refused as a whole and irregular ones that must still
 * be read.
 */
#include "NativeScriptTestSupport.h"

#include "Models/ZNWord.h"
#include "ScriptFormats/ZNXMLExportTask.h"
#include "ScriptFormats/ZNXMLElement.h"
#include "ScriptFormats/ZNXMLImportTask.h"

#include <QColor>

namespace zn::test {
namespace {

class ProjectXML : public NativeScriptTest {
protected:
    // The path is the same at each call, so a second export in one test replaces the first file.
    QString exportXML(Document& from)
    {
        const QString path = dir.filePath(QStringLiteral("out.xml"));
        auto task = std::make_shared<ZNXMLExportTask>(&from);
        task->setURL(path);
        EXPECT_TRUE(run(task).ok);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    }
    // The result goes back unchecked, because some tests expect the import to fail.
    Result importXML(Document& into, const QString& xml)
    {
        auto task = std::make_shared<ZNXMLImportTask>(&into);
        task->setURL(write(xml.toUtf8()));
        return run(task);
    }
    Result importXML(const QString& xml) { return importXML(document, xml); }

    // A file with the given languages, characters and scenes elements.
    static QString file(const QString& body, const QString& fps = QStringLiteral("25"))
    {
        // Both values go in through one arg call, so a %1 standing in the body would not be
        // replaced in its turn, as it would with chained calls.
        return QStringLiteral("<znproject version=\"8\"><fps>%1</fps>%2</znproject>").arg(fps, body);
    }
    // One scene with one line, at 6 s and 2 s long. The character and the language inside
    // spokenLines are indexes, so the caller has to put matching lists before this in the body.
    static QString oneLine(const QString& spokenLines, const QString& character = QStringLiteral("0"))
    {
        return QStringLiteral("<scenes><scene name=\"S\"><time start=\"5\"/><filmedlines><filmedline number=\"1\">"
                              "<time start=\"6\" duration=\"2\"/><linecharacter id=\"%1\"/>"
                              "<spokenlines>%2</spokenlines></filmedline></filmedlines></scene></scenes>")
            .arg(character, spokenLines);
    }
};

// What our export writes comes back the same through the import: texts with every special
// character, characters with colours, bands, lines without character and word timings.
TEST_F(ProjectXML, ARoundTripKeepsTheScript)
{
    // The default language is written first, with index 0, which the check of the language element
    // below relies on.
    ZNLanguage::makeDefault(ZNLanguage::languageWithCode(QStringLiteral("en"), &context()));
    ZNScene* scene = addScene(QStringLiteral("INT. <HOUSE> & \"yard\" 'x'"), 10.0);
    ZNFilmedLine* anna = addLine(scene, QStringLiteral("ANNA & CO"), 10.0, 2.5,
                                 {QStringLiteral("Hello <you> there."), QStringLiteral("Bonjour à toi.")});
    // A line without a character has no index to refer to and is written with the id -1.
    addLine(scene, QString(), 14.0, 1.0, {QStringLiteral("(nobody)"), QString()});
    addLine(addScene(QStringLiteral("Later"), 100.0), QStringLiteral("BEN"), 100.0, 1.5,
            {QStringLiteral("One two three"), QString()});
    anna->character()->setColor(QColor::fromRgbF(0.2f, 0.4f, 0.6f, 1.0f));
    auto* band = context().insert<ZNSceneCharacterOption>();
    band->setScene(scene);
    band->setCharacter(anna->character());
    band->setAltitude(2.0);
    // Taken before the export, to be compared with what the second document holds after the
    // import.
    const std::vector<Line> before = lines();

    const QString xml = exportXML(document);
    // The check stops at the opening quote of the id, so it does not depend on the id's value.
    EXPECT_TRUE(xml.startsWith(QLatin1String("<znproject version=\"8\" id=\"")));
    EXPECT_TRUE(xml.contains(QLatin1String("<fps exact=\"25000/1000\">25</fps>")));
    EXPECT_TRUE(xml.contains(QLatin1String("<language index=\"0\" code=\"41\"/>"))) << "English first";
    // The scene name holds all five characters that XML has predefined entities for, and each must
    // be escaped inside the attribute.
    EXPECT_TRUE(xml.contains(QLatin1String("name=\"INT. &lt;HOUSE&gt; &amp; &quot;yard&quot; &apos;x&apos;\"")));
    EXPECT_TRUE(xml.contains(QLatin1String("<linecharacter id=\"-1\"/>")));
    EXPECT_TRUE(xml.contains(QLatin1String("<qtfilename></qtfilename>")));
    EXPECT_FALSE(xml.contains(QLatin1String("<name>"))) << "an unsaved document has no file name";
    EXPECT_FALSE(xml.contains(u'\t'));

    // A separate document, so the scenes and lines compared below come from the file and not from
    // the objects that were exported.
    Document other{&defaults};
    other.findOrCreateProject();
    const Result result = importXML(other, xml);
    ASSERT_TRUE(result.ok) << result.error.message.toStdString();
    EXPECT_EQ(sceneNamesOf(other),
              (QStringList{QStringLiteral("INT. <HOUSE> & \"yard\" 'x'"), QStringLiteral("Later")}));
    const std::vector<Line> after = linesOf(other);
    ASSERT_EQ(after.size(), before.size());
    // The ASSERT on the sizes above makes the same index valid in both lists.
    for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].character, before[i].character);
        EXPECT_NEAR(after[i].start, before[i].start, 1e-9);
        EXPECT_EQ(after[i].texts, before[i].texts);
    }
    ObjectContext& imported = *other.managedObjectContext();
    ZNCharacter* annaAgain = ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("ANNA & CO"), &imported);
    EXPECT_NEAR(annaAgain->color().greenF(), 0.4, 1e-3);
    // Word times are fractions of their line: the first word starts at 0 and the last one ends at
    // 1, whatever the line's length in seconds. The list must not be empty, or front() and back()
    // would be undefined.
    for (const ZNSpokenLine* spoken : imported.fetch<ZNSpokenLine>()) {
        SCOPED_TRACE(spoken->scriptText().toStdString());
        EXPECT_TRUE(spoken->done().value_or(false));
        const std::vector<ZNWord*> words = spoken->sortedWordList();
        ASSERT_FALSE(words.empty());
        EXPECT_NEAR(words.front()->normalStart().value_or(-1), 0.0, 1e-9);
        EXPECT_NEAR(words.back()->normalStart().value_or(0) + words.back()->normalDuration().value_or(0), 1.0, 1e-9);
    }
}

TEST_F(ProjectXML, FrameRateTexts)
{
    struct Case {
        const char* text;
        float rate;
        bool dropFrame;
    };
    // The text alone gives 25 for "23.976" and "23.97", just as for an empty or unreadable text.
    // DF and NDF are understood with or without a space, and DF in small letters too.
    for (const Case& c : {Case{"25", 25.0f, false}, Case{"29.97DF", 29.97f, true}, Case{"29.97 df", 29.97f, true},
                          Case{"30NDF", 30.0f, false}, Case{"23.976", 25.0f, false}, Case{"23.97", 25.0f, false},
                          Case{"24", 24.0f, false}, Case{"", 25.0f, false}, Case{"fast", 25.0f, false}}) {
        SCOPED_TRACE(c.text);
        const ZNXMLImportTask::FrameRate rate = ZNXMLImportTask::frameRateFromText(QString::fromLatin1(c.text));
        EXPECT_FLOAT_EQ(rate.rate, c.rate);
        EXPECT_EQ(rate.dropFrame, c.dropFrame);
    }
    // The same reading through a whole import, to see that rate and drop-frame flag reach the
    // project. The body is empty, so a file without languages, characters or scenes is accepted.
    ASSERT_TRUE(importXML(file({}, QStringLiteral("29.97 DF"))).ok);
    EXPECT_FLOAT_EQ(project().timeCodeOption()->frameRate(), 29.97f);
    EXPECT_TRUE(project().timeCodeOption()->dropFrames());

    // The exact count this version writes beside the text comes first; one that cannot be read
    // leaves the text as older files are read.
    struct Element {
        const char* xml;
        const char* rate;
    };
    // With its fraction 23.976 is kept, while 0/1000 falls back to the text and so ends at 25. A
    // count without a denominator, one that is not a number and one far too small fall back as
    // well. The fraction has no place for drop frame, so that still has to be said in the text.
    for (const Element& c :
         {Element{"<fps exact=\"24000/1001\">23.976</fps>", "23.976 fps"},
          Element{"<fps exact=\"30000/1001\">29.97 DF</fps>", "29.97 fps DF"},
          Element{"<fps exact=\"50000/1000\">50</fps>", "50.000 fps"},
          Element{"<fps exact=\"60000/1001\">59.94</fps>", "59.940 fps"},
          Element{"<fps exact=\"60000/1000\">60</fps>", "60 fps"},
          Element{"<fps exact=\"0/1000\">23.976</fps>", "25 fps"}, Element{"<fps exact=\"24000\">24</fps>", "24 fps"},
          Element{"<fps exact=\"x/y\">30</fps>", "30 fps"}, Element{"<fps exact=\"1/1000000\">24</fps>", "24 fps"}}) {
        SCOPED_TRACE(c.xml);
        const ZNXMLDocument parsed = ZNXMLDocument::parse(QByteArray(c.xml));
        const std::optional<ZNXMLImportTask::FrameRate> rate = ZNXMLImportTask::frameRateOf(parsed.root());
        ASSERT_TRUE(rate.has_value());
        // Compared by the name of the option the rate leads to, which shows rate and drop frame
        // together as the project would have them.
        EXPECT_EQ(ZNFramesPerSecondOption::fpsOptionWithFrameRate(rate->rate, rate->dropFrame).name().toStdString(),
                  c.rate);
    }
}

// Whatever is wrong in the file, the import says "Invalid XML File" and adds nothing; a text the
// parser refuses adds the parser's reason and line.
TEST_F(ProjectXML, AFaultyFileFailsWholeAndAddsNothing)
{
    const QString character = QStringLiteral("<characters><character index=\"0\">A</character></characters>");
    const QString english = QStringLiteral("<languages><language index=\"0\" code=\"41\"/></languages>");
    // %1 is the language index and %2 the place of a word of three letters. The text has six, so
    // place 3 just fits (3 + 3 = 6) and place 4 runs one past the end.
    const QString spoken = QStringLiteral("<spokenline language=\"%1\"><text>Hi you</text><words>"
                                          "<word location=\"%2\" length=\"3\" offset=\"0\"/></words></spokenline>");
    struct Case {
        const char* what;
        QString xml;
        // Left empty, the message must be exactly "Invalid XML File"; otherwise it must begin with
        // that and this reason.
        QString why = {};
    };
    // The first two cases are refused by the parser and name the line. The others are well-formed
    // but have a wrong root, no version, declared entities, or an index or word range that points
    // at nothing.
    for (const Case& c : {
             Case{"not XML", QStringLiteral("this is not <xml"), QStringLiteral(": Line 1: ")},
             Case{"an attribute twice",
                  QStringLiteral("<znproject version=\"8\">\n<fps a=\"1\" a=\"2\">25</fps></znproject>"),
                  QStringLiteral(": Line 2: Attribute a redefined")},
             Case{"another root", QStringLiteral("<project version=\"8\"/>")},
             Case{"no version", QStringLiteral("<znproject><fps>25</fps></znproject>")},
             Case{"declared entities",
                  QStringLiteral("<!DOCTYPE znproject [<!ENTITY a \"aaaaaaaaaa\">]><znproject version=\"8\">"
                                 "<characters><character index=\"0\">&a;</character></characters></znproject>"),
                  QStringLiteral(": The file declares entities")},
             Case{"a character index beyond the list",
                  file(QStringLiteral("<characters><character index=\"1\">A</character></characters>"))},
             Case{"a band of no character",
                  file(character +
                       QStringLiteral("<scenes><scene><bands><band characterid=\"3\"/></bands></scene></scenes>"))},
             Case{"a spoken line of no language", file(english + character + oneLine(spoken.arg(1).arg(0)))},
             Case{"a word outside its text", file(english + character + oneLine(spoken.arg(0).arg(4)))},
         }) {
        SCOPED_TRACE(c.what);
        const Result r = importXML(c.xml);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.code, kZNInvalidXMLFileCode);
        const QString expected = QStringLiteral("Invalid XML File") + c.why;
        EXPECT_TRUE(c.why.isEmpty() ? r.error.message == expected : r.error.message.startsWith(expected))
            << r.error.message.toStdString();
        // All cases import into the same document, so anything a failed import left behind would
        // show here.
        EXPECT_TRUE(context().fetch<ZNScene>().empty());
        EXPECT_TRUE(context().fetch<ZNCharacter>().empty());
    }
    // The same file with the word inside its text imports.
    EXPECT_TRUE(importXML(file(english + character + oneLine(spoken.arg(0).arg(3)))).ok);
    // Exactly one scene: the one from the good file, with none from the refused ones before it.
    EXPECT_EQ(context().fetch<ZNScene>().size(), 1u);
}

TEST_F(ProjectXML, FirstGenerationDetails)
{
    // A language of no first-generation code is skipped: the next one takes its place.
    const QString languages = QStringLiteral("<languages><language index=\"0\" code=\"41\"/>"
                                             "<language index=\"1\" code=\"-1\"/><language index=\"2\" code=\"49\"/>"
                                             "</languages>");
    // Four elements that become three characters: the two of the name Twin are merged, yet index 3
    // must still lead to the merged one, which is why the line below refers to it.
    const QString characters = QStringLiteral("<characters><character index=\"0\"></character>"
                                              "<character index=\"1\">   </character>"
                                              "<character index=\"2\">Twin</character>"
                                              "<character index=\"3\">Twin</character></characters>");
    // Index 1 means French here, because the entry with code -1 is left out and code 49 moves up.
    // The null character reference between the first two words is not allowed in XML; it has to
    // come out as a space, which keeps the second word at place 3.
    const QString spoken = QStringLiteral(
        "<spokenline language=\"1\"><text>Un&#x0000;deux trois</text><words>"
        "<word location=\"0\" length=\"2\" offset=\"0.5\"/><word location=\"3\" length=\"4\" offset=\"1.0\"/>"
        "</words></spokenline>"
        "<spokenline language=\"0\"><text>Single</text><words><word location=\"0\" length=\"6\" offset=\"0.2\"/>"
        "</words></spokenline>");
    const Result r = importXML(file(languages + characters + oneLine(spoken, QStringLiteral("3"))));
    ASSERT_TRUE(r.ok) << r.error.message.toStdString();

    QStringList names;
    for (const ZNCharacter* c : context().fetch<ZNCharacter>())
        names << c->name().value_or(QString());
    names.sort();
    // Sorting puts the empty name first, so the comparison does not depend on the order of the
    // fetch.
    EXPECT_EQ(names, (QStringList{QString(), QStringLiteral("No Name"), QStringLiteral("Twin")}));

    // The file has a single filmed line, so front() is the one just imported.
    ZNFilmedLine* line = context().fetch<ZNFilmedLine>().front();
    EXPECT_EQ(line->character()->name(), QStringLiteral("Twin"));
    const ZNSpokenLine* french =
        line->spokenLineInLanguage(ZNLanguage::languageWithCode(QStringLiteral("fr"), &context()));
    ASSERT_NE(french, nullptr);
    EXPECT_EQ(french->scriptText(), QStringLiteral("Un deux trois"));
    // Offsets 0.5 s and 1.0 s in a 2 s line: rescaled to fill the line.
    const std::vector<ZNWord*> words = french->sortedWordList();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_NEAR(words[0]->normalStart().value_or(-1), 0.0, 1e-9);
    // The first word's offset is taken off and the rest of the line becomes the whole: (1.0 - 0.5)
    // / (2 - 0.5) = 1/3. The last word then runs to the end at 1.
    EXPECT_NEAR(words[1]->normalStart().value_or(-1), 0.5 / 1.5, 1e-9);
    EXPECT_NEAR(words[1]->normalStart().value_or(0) + words[1]->normalDuration().value_or(0), 1.0, 1e-9);
    const ZNSpokenLine* english =
        line->spokenLineInLanguage(ZNLanguage::languageWithCode(QStringLiteral("en"), &context()));
    ASSERT_NE(english, nullptr);
    ASSERT_EQ(english->sortedWordList().size(), 1u);
    // A single word fills the line in the same way: its offset of 0.2 s is dropped, so it starts
    // at 0 and lasts 1.
    const ZNWord* single = english->sortedWordList().front();
    EXPECT_NEAR(single->normalStart().value_or(-1), 0.0, 1e-9);
    EXPECT_NEAR(single->normalDuration().value_or(0), 1.0, 1e-9);
    EXPECT_EQ(line->scriptText(), QStringLiteral("Single")) << "each language keeps its own text";
}

} // namespace
} // namespace zn::test
