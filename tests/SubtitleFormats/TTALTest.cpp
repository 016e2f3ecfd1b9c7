/*
 * Checks that TTAL files, JSON whose events are timed in frames, are read into a project and
 * written out again. The plain tests call the rate and ordering functions directly. The fixture's
 * tests write bytes to a file, run the import task on the shared document and compare the lines,
 * characters and languages it made. Export goes the other way: the task writes a file, which is
 * parsed back to JSON for comparison. Because the document lives through a whole test, a second
 * import acts as a revision of the first, matched by the keys stored on lines and characters.
 */
#include "SubtitleFormats/NETFLIX/ZNTTALExportTask.h"
#include "SubtitleFormats/NETFLIX/ZNTTALFile.h"
#include "SubtitleFormats/NETFLIX/ZNTTALImportTask.h"
#include "SubtitleTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zn::test {
namespace {

// Gives a test its own byte array, which it can edit with replace before importing.
QByteArray json(const char* text)
{
    return QByteArray(text);
}

class TTAL : public SubtitleTest {
protected:
    // Each call overwrites the same in.ttal and imports into the same document, so calling it
    // twice in a test imports a revision. The result is returned unchecked because some tests
    // expect a failure.
    Result importTTAL(const QByteArray& bytes, bool onScreenToNote = false)
    {
        auto task = std::make_shared<ZNTTALImportTask>(&document);
        task->setClqttFileURL(writeNamed(QStringLiteral("in.ttal"), bytes));
        task->setShouldMapOnScreenToNote(onScreenToNote);
        return run(task);
    }
    // An aggregate with defaults: {"en"} alone asks for a DUB_SCRIPT without an original language.
    struct Export {
        QString language = QStringLiteral("en");
        QString type = QStringLiteral("DUB_SCRIPT");
        std::optional<QString> original;
    };
    // The path is fixed, so a later export replaces the earlier file, and a test that reads the
    // file back gets the latest one. The returned object is a parsed copy and outlives that.
    QJsonObject exportTTAL(const Export& e)
    {
        const QString path = dir.filePath(QStringLiteral("Export_Test.ttal"));
        auto task = std::make_shared<ZNTTALExportTask>(&document);
        task->setExportURL(path);
        task->setSelectedLanguageCode(e.language);
        task->setScriptType(e.type);
        // Whether an original is given decides the switch, so the switch and the code cannot
        // disagree.
        task->setShouldIncludeOriginalLanguage(e.original.has_value());
        task->setSelectedOriginalLanguageCode(e.original);
        const Result r = run(task);
        EXPECT_TRUE(r.ok) << r.error.message.toStdString();
        return QJsonDocument::fromJson(readFile(path)).object();
    }
};

// In the raw string the \n of "Second\nrow" stays a JSON escape and becomes a line break only when
// parsed. "SIDEWAYS" is there as a value the import does not accept, and " top " as one with
// blanks to trim.
const char* kFile = R"({
 "meta": {"fps": "FPS_2397", "lang": "en", "type": "DUB_SCRIPT", "movieId": 81234, "packageId": "p-1"},
 "characters": {
  "0a0a0a0a-1111-2222-3333-444444444444": {"name": "ANNA", "voice": "Anna Berg", "notes": "lead",
     "color": {"surface": "#336699", "ink": "#FFFFFF"}}
 },
 "events": {
  "e2": {"start": 480, "end": 504, "characterId": "0a0a0a0a-1111-2222-3333-444444444444", "txt": "Second\nrow",
         "onScreen": "ON", "annotation": {"text": "whisper"}},
  "e1": {"start": 240, "end": 264, "characterId": "0a0a0a0a-1111-2222-3333-444444444444", "txt": "First",
         "onScreen": "SIDEWAYS", "rgn": " top "},
  "f1": {"start": 600, "end": 624, "type": "fn", "txt": "TITLE"},
  "f2": {"start": 700, "end": 724, "type": "fn", "txt": "SIGN"}
 }
})";

// A name off the list falls back to 25 fps, while a rate off the list, such as 48, gets the name
// "Invalid?". Going from name to rate therefore always yields a usable rate here, but going from
// rate to name may not.
TEST(TTALFormat, RatesAndEventOrder)
{
    EXPECT_EQ(ttalFrameRateNamed(QStringLiteral("FPS_5994")).projectRate, 59.94f);
    EXPECT_EQ(ttalFrameRateName(23.98), QStringLiteral("FPS_2397")); // counts at 24000/1001 too
    EXPECT_EQ(ttalFrameRateNamed(QStringLiteral("nonsense")).name, QStringLiteral("FPS_2500"));
    EXPECT_EQ(ttalFrameRateName(29.97), QStringLiteral("FPS_2997"));
    EXPECT_EQ(ttalFrameRateName(48.0), QStringLiteral("Invalid?"));
    // a and b both start at frame 5, so their keys decide between them; c comes first with its
    // start at 1.
    const QJsonObject events = QJsonDocument::fromJson(R"({"b":{"start":5},"a":{"start":5},"c":{"start":1}})").object();
    QStringList keys;
    for (const auto& [key, event] : ttalEventsInOrder(events))
        keys << key;
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(keys, (QStringList{"c", "a", "b"}));
}

// The key, not the text or the time, decides whether an event makes a new line or updates one.
TEST_F(TTAL, EventsBecomeKeyedLinesAndARevisedFileUpdatesThem)
{
    ASSERT_TRUE(importTTAL(json(kFile), true).ok);
    EXPECT_EQ(project().masterFrameRate(), 23.976f);
    // Frames become seconds at 24000/1001: 240 × 1001 / 24000 = 10.010, and 24 frames last 1.001.
    // The line break in e2's text reads as a space, and the events of type fn go to a forced
    // narrative character.
    EXPECT_EQ(dump(), (QStringList{"ANNA|10.010|1.001|First", "ANNA|20.020|1.001|Second row",
                                   "FORCED NARRATIVE|25.025|1.001|TITLE", "FORCED NARRATIVE|29.196|1.001|SIGN"}));
    ZNCharacter* anna = ZNCharacter::characterWithName(QStringLiteral("ANNA"), &context());
    EXPECT_EQ(anna->keyTTAL(), QStringLiteral("0a0a0a0a-1111-2222-3333-444444444444"));
    EXPECT_EQ(anna->actorName(), QStringLiteral("Anna Berg"));
    EXPECT_EQ(anna->characterDesc(), QStringLiteral("lead"));
    ZNFilmedLine* first = ZNFilmedLine::filmedLineWithTTALGUID(QStringLiteral("e1"), &context());
    ZNFilmedLine* second = ZNFilmedLine::filmedLineWithTTALGUID(QStringLiteral("e2"), &context());
    // Stops the test here if a key was not stored, before the pointers are used below.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->onScreenOption(), std::nullopt);
    EXPECT_EQ(second->onScreenOption(), QStringLiteral("ON"));
    EXPECT_EQ(second->currentlyDefaultSpokenLine()->onScreenNote(), QStringLiteral("whisper"));
    EXPECT_EQ(first->currentlyDefaultSpokenLine()->screenPosition(), QStringLiteral("top"));
    // Both fn events, f1 and f2, share one such character.
    EXPECT_EQ(context().fetch<ZNCharacter>([](const ZNCharacter& c) { return c.isForForcedNarrative(); }).size(), 1u);

    // The revised file changes a text and a length: the same lines, moved into a new scene.
    QByteArray revised = json(kFile);
    // The new end makes the event 288 - 240 = 48 frames long, which is 2.002 s. The quotes in the
    // pattern keep other texts from matching.
    revised.replace("\"First\"", "\"First again\"").replace("\"end\": 264", "\"end\": 288");
    ASSERT_TRUE(importTTAL(revised).ok);
    EXPECT_EQ(context().fetch<ZNFilmedLine>().size(), 4u);
    EXPECT_EQ(sceneNames().size(), 2);
    // The pointer was fetched before the second import and still serves, since the line is updated
    // in place and not replaced.
    EXPECT_EQ(first->currentlyDefaultSpokenLine()->scriptText(), QStringLiteral("First again"));
    EXPECT_NEAR(first->durationTime(), 2.002, 1e-6);
    EXPECT_EQ(first->parent(), project().allSortedScenes().back());
}

// Key lookup ignores letter case, both against lines of an earlier import and against lines made
// moments ago by the same file.
TEST_F(TTAL, KeysAreFoundWhateverTheirLetterCaseIncludingKeysTheSameFileGave)
{
    ASSERT_TRUE(importTTAL(json(kFile)).ok);
    QByteArray revised = json(kFile);
    revised.replace("\"e1\"", "\"E1\"").replace("\"e2\"", "\"E2\"").replace("\"First\"", "\"FIRST\"");
    ASSERT_TRUE(importTTAL(revised).ok);
    EXPECT_EQ(context().fetch<ZNFilmedLine>().size(), 4u);
    EXPECT_EQ(ZNFilmedLine::filmedLineWithTTALGUID(QStringLiteral("e1"), &context())
                  ->currentlyDefaultSpokenLine()
                  ->scriptText(),
              QStringLiteral("FIRST"));
    // Two events of one key but for its case: the later one revises the line the first made.
    ASSERT_TRUE(importTTAL(json(R"({"meta": {"fps": "FPS_2397", "lang": "en"}, "events": {
        "n1": {"start": 900, "end": 924, "txt": "made"}, "N1": {"start": 950, "end": 974, "txt": "revised"}}})"))
                    .ok);
    // The four lines from before and one for n1 and N1 together. n1 starts at 900 and N1 at 950,
    // so N1 is taken second and its text stays.
    EXPECT_EQ(context().fetch<ZNFilmedLine>().size(), 5u);
    EXPECT_EQ(ZNFilmedLine::filmedLineWithTTALGUID(QStringLiteral("n1"), &context())
                  ->currentlyDefaultSpokenLine()
                  ->scriptText(),
              QStringLiteral("revised"));
}

// In a dialogue list txt is the text in lang and transcriptionText the one in originalLanguage;
// both land on one line as spoken lines of their languages.
TEST_F(TTAL, ADialogueListCarriesTwoLanguagesAndAFileWithoutLanguageUsesTheDefault)
{
    ASSERT_TRUE(importTTAL(R"({"meta":{"fps":"FPS_2500","lang":"en","originalLanguage":"fr","type":"DIALOG_LIST"},
        "events":{"a":{"start":25,"end":50,"txt":"Hello","transcriptionText":"Bonjour"}}})")
                    .ok);
    ZNFilmedLine* line = ZNFilmedLine::filmedLineWithTTALGUID(QStringLiteral("a"), &context());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->spokenLineInLanguage(ZNLanguage::languageWithCode(QStringLiteral("en"), &context()))->scriptText(),
              QStringLiteral("Hello"));
    EXPECT_EQ(line->spokenLineInLanguage(ZNLanguage::languageWithCode(QStringLiteral("fr"), &context()))->scriptText(),
              QStringLiteral("Bonjour"));

    Document fresh(&defaults);
    fresh.findOrCreateProject();
    // Read before the import, so that the comparison is with the default the project had by
    // itself.
    const QString defaultCode =
        ZNLanguage::currentDefaultLanguageInContext(fresh.managedObjectContext())->code().value_or(QString());
    auto task = std::make_shared<ZNTTALImportTask>(&fresh);
    task->setClqttFileURL(
        writeNamed(QStringLiteral("nolang.ttal"), R"({"events":{"a":{"start":0,"end":25,"txt":"Hi"}}})"));
    ASSERT_TRUE(run(task).ok);
    ASSERT_EQ(linesOf(fresh).size(), 1u);
    const ZNFilmedLine* made = fresh.managedObjectContext()->fetch<ZNFilmedLine>().front();
    EXPECT_EQ(made->currentlyDefaultSpokenLine()->scriptText(), QStringLiteral("Hi"));
    EXPECT_EQ(made->currentlyDefaultSpokenLine()->language()->code(), defaultCode);
}

// The project takes the file's rate, so each event shows the label of its frame: at 60 fps frame
// 2,160,000 (10:00:00:00 at 59.94) would show 10:00:36:00.
TEST_F(TTAL, FramesCountAtTheFilesRateAndShowTheirLabels)
{
    // 60 frames × 1001 / 60000 = 1.001 s, and 2,160,000 frames come to 36036 s. The label counts
    // 60 frames to the second, so the same frame shows as 10:00:00:00.
    ASSERT_TRUE(
        importTTAL(R"({"meta":{"fps":"FPS_5994","lang":"en"},)"
                   R"("events":{"a":{"start":60,"end":120,"txt":"x"},"b":{"start":2160000,"end":2160030,"txt":"y"}}})")
            .ok);
    EXPECT_EQ(project().masterFrameRate(), 59.94f);
    EXPECT_EQ(dump(), (QStringList{"|1.001|1.001|x", "|36036.000|0.501|y"}));
    QStringList labels;
    for (const ZNFilmedLine* line : project().sortedFilmedLinesWithoutFiltering())
        labels << line->startTimeCode() + u'-' + line->endTimeCode();
    EXPECT_EQ(labels, (QStringList{"00:00:01:00-00:00:02:00", "10:00:00:00-10:00:00:30"}));
}

TEST_F(TTAL, UnreadableFilesChangeNothing)
{
    // JSON cut short, JSON whose root is not an object, and bytes that are not UTF-8 all end in
    // the same error code, with no scene left behind.
    for (const QByteArray& bytes : {QByteArray("{\"meta\": "), QByteArray("[1,2]"), QByteArray("\xFF\xFE")}) {
        SCOPED_TRACE(bytes.toStdString());
        const Result r = importTTAL(bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.code, kZNTTALImportErrorCode);
        EXPECT_TRUE(context().fetch<ZNScene>().empty());
    }
    auto task = std::make_shared<ZNTTALImportTask>(&document);
    task->setClqttFileURL(dir.filePath(QStringLiteral("none.ttal")));
    EXPECT_EQ(run(task).error.message, QStringLiteral("Failed to open clqtt file"));
}

// Exporting twice must give equal keys, which holds only if a key made during the first export is
// stored on the project's objects.
TEST_F(TTAL, ExportWritesFramesAndKeepsItsKeysAcrossExports)
{
    ASSERT_TRUE(importTTAL(json(kFile)).ok);
    // A line without text, for the cases below where a line yields no event.
    addLine(project().allSortedScenes().front(), QStringLiteral("BOB"), 30.0, 1.0, {QString()});
    const QJsonObject once = exportTTAL({QStringLiteral("en")});
    const QJsonObject twice = exportTTAL({QStringLiteral("en")});
    EXPECT_EQ(once.value("characters"), twice.value("characters"));
    EXPECT_EQ(once.value("events"), twice.value("events"));
    const QJsonObject meta = once.value("meta").toObject();
    EXPECT_EQ(meta.value("fps").toString(), QStringLiteral("FPS_2397"));
    EXPECT_EQ(meta.value("movieId").toInt(), 81234);
    EXPECT_EQ(meta.value("type").toString(), QStringLiteral("DUB_SCRIPT"));
    const QJsonObject events = once.value("events").toObject();
    // BOB's line has no text: no event, but a key all the same.
    EXPECT_EQ(events.size(), 4);
    // The seconds kept in the project turn back into the very frames of the file, 240 and 264.
    const QJsonObject e1 = events.value("e1").toObject();
    EXPECT_EQ(e1.value("start").toInt(), 240);
    EXPECT_EQ(e1.value("end").toInt(), 264);
    // Forced narrative has no entry among the characters, so its events carry a fixed key in place
    // of one.
    EXPECT_EQ(events.value("f1").toObject().value("characterId").toString(), kZNTTALNoCharacterKey);
    EXPECT_EQ(events.value("f1").toObject().value("type").toString(), QStringLiteral("fn"));
    EXPECT_EQ(events.value("e2").toObject().value("dubAnnotations").toObject().value("types").toArray(),
              QJsonArray{QStringLiteral("Annotation.Context")});
    const QJsonObject characters = once.value("characters").toObject();
    EXPECT_EQ(characters.size(), 2); // ANNA and BOB; not the forced narrative
    // The import keeps the colours, so the export can write them out unchanged.
    EXPECT_EQ(characters.value("0a0a0a0a-1111-2222-3333-444444444444").toObject().value("color").toObject(),
              (QJsonObject{{"surface", "#336699"}, {"ink", "#FFFFFF"}}));
    const ZNFilmedLine* bob = context()
                                  .fetch<ZNFilmedLine>([](const ZNFilmedLine& l) {
                                      return l.character() && l.character()->name() == QStringLiteral("BOB");
                                  })
                                  .front();
    EXPECT_FALSE(bob->keyTTAL().value_or(QString()).isEmpty());

    // Read back: no new lines.
    const QString path = dir.filePath(QStringLiteral("Export_Test.ttal"));
    auto task = std::make_shared<ZNTTALImportTask>(&document);
    task->setClqttFileURL(path);
    ASSERT_TRUE(run(task).ok);
    // Four lines from the file and BOB's: the events find their lines again by key.
    EXPECT_EQ(context().fetch<ZNFilmedLine>().size(), 5u);
}

// The line whose French text is empty still gets an event, with an asterisk as its
// transcriptionText.
TEST_F(TTAL, APivotLanguageDialogueListWritesBothTexts)
{
    ZNScene* scene = addScene(QStringLiteral("S"), 0.0);
    addLine(scene, QStringLiteral("ANNA"), 1.0, 1.0, {QStringLiteral("Hello"), QStringLiteral("Bonjour")});
    addLine(scene, QStringLiteral("ANNA"), 2.0, 1.0, {QStringLiteral("Yes"), QString()});
    const QJsonObject file = exportTTAL({QStringLiteral("en"), QStringLiteral("DIALOG_LIST"), QStringLiteral("fr")});
    const QJsonObject meta = file.value("meta").toObject();
    EXPECT_EQ(meta.value("lang").toString(), QStringLiteral("en"));
    EXPECT_EQ(meta.value("originalLanguage").toString(), QStringLiteral("fr"));
    QStringList texts;
    for (const auto& [key, event] : ttalEventsInOrder(file.value("events").toObject()))
        texts << event.value("txt").toString() + u'/' + event.value("transcriptionText").toString();
    EXPECT_EQ(texts, (QStringList{"Hello/Bonjour", "Yes/*"}));
}

} // namespace
} // namespace zn::test
