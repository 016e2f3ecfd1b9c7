/*
 * Tests project data going out to JSON and back: what an export holds, what an import makes of
 * well-formed and malformed files, and how the import manager picks and runs its task. JSON is
 * imported from a file, and the tests then look at the receiving document's objects or at a text
 * dump of them. Exports and imports report through completion callbacks, so the helpers start the
 * work and wait in runUntil. Values that differ from run to run are replaced by fixed marks before
 * exports or dumps are compared.
 */
#include "QtPrinters.h"
#include "TestFiles.h"

#include "Document/Document.h"
#include "Document/ZNDataExportAsJSONTask.h"
#include "Document/ZNDataImportFromJSONTask.h"
#include "Document/ZNExportedDataImportManager.h"
#include "Support/FixtureProject.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWaveFormData.h"
#include "Models/ZNWord.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

QString text(const std::optional<QString>& v)
{
    return v.value_or(QString());
}

// The moment of the export; with cloud set, also the cloud bookkeeping of the receiving document.
void mask(QJsonValueRef value, bool cloud);
void mask(QJsonObject& object, bool cloud)
{
    // The first letter decides: exportedTime and exportedAt are masked in every call,
    // modifiedAfterSync and localVersion only with cloud set. An absent key is not added, so an
    // export that lost one still differs from an export that has it.
    for (const char* key : {"exportedTime", "exportedAt", "modifiedAfterSync", "localVersion"})
        if (object.contains(QLatin1String(key)) && (cloud || key[0] == 'e'))
            object.insert(QLatin1String(key), QStringLiteral("<masked>"));
    // Runs after the inserts above, because changing a QJsonObject can invalidate its iterators.
    // The marks are plain strings, so the recursion passes over them.
    for (auto it = object.begin(); it != object.end(); ++it)
        mask(it.value(), cloud);
}
void mask(QJsonValueRef value, bool cloud)
{
    if (value.isObject()) {
        // toObject and toArray give copies, so the masked copy has to be assigned back through the
        // reference; without that the nested values would stay unmasked.
        QJsonObject o = value.toObject();
        mask(o, cloud);
        value = o;
    } else if (value.isArray()) {
        QJsonArray a = value.toArray();
        for (QJsonValueRef item : a)
            mask(item, cloud);
        value = a;
    }
}

// Bytes that do not parse, or whose top level is an array, give an empty object and no error, so a
// caller that must know checks for it, as the golden file test does.
QJsonObject masked(const QByteArray& json, bool cloud = true)
{
    QJsonObject o = QJsonDocument::fromJson(json).object();
    mask(o, cloud);
    return o;
}

class ProjectImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        drainEvents();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        target.findOrCreateProject();
    }
    QString write(const QString& name, const QByteArray& bytes) { return writeFile(dir, name, bytes); }
    // Returns the bytes of a fresh export. The counter is raised before use, so the first export
    // goes to export-1.json and the second to export-2.json. The checks are EXPECT because a
    // function that returns a value cannot use ASSERT; after a failed export, whatever could be
    // read is still returned.
    QByteArray exportOf(Document& document)
    {
        const QString path = dir.filePath(QStringLiteral("export-%1.json").arg(++m_exports));
        bool done = false, ok = false;
        document.writeProjectData(path, [&](bool success, const ZNError&) {
            done = true;
            ok = success;
        });
        EXPECT_TRUE(runUntil([&] { return done; }, 20000));
        EXPECT_TRUE(ok);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    struct Result {
        bool ok = false;
        ZNError error;
    };
    // Runs one import into target and returns what its completion reported, or a failure if none
    // came in time. configure is called before start, so the options are in place when the task
    // begins.
    Result import(const QString& path, std::function<void(ZNDataImportFromJSONTask&)> configure = {})
    {
        auto task = std::make_shared<ZNDataImportFromJSONTask>(&target);
        task->setImportFileURL(path);
        if (configure)
            configure(*task);
        Result r;
        bool done = false;
        task->setCompletionBlock([&](bool ok, const ZNError& error) {
            done = true;
            r = {ok, error};
        });
        task->start();
        EXPECT_TRUE(runUntil([&] { return done; }, 20000));
        return r;
    }
    Result importJSON(const QByteArray& json, std::function<void(ZNDataImportFromJSONTask&)> configure = {})
    {
        return import(write(QStringLiteral("in.json"), json), std::move(configure));
    }
    ObjectContext& context() { return *target.managedObjectContext(); }

    // The order of these three matters: defaults takes its path from dir, and target takes the
    // address of defaults. Members are built from top to bottom and destroyed in reverse, so
    // target never outlives the UserDefaults it was given.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document target{&defaults};

private:
    int m_exports = 0;
};

// What the import drops or alters shows as a difference between the two exports. What the export
// itself leaves out cannot show here; that is for the golden file test.
TEST_F(ProjectImport, ExportImportExportGivesTheSameData)
{
    Document source(&defaults);
    buildFixtureProject(*source.managedObjectContext());
    source.findOrCreateProject();
    const QByteArray first = exportOf(source);
    const Result r = import(write(QStringLiteral("fixture.json"), first));
    ASSERT_TRUE(r.ok) << r.error.message.toStdString();
    const QByteArray second = exportOf(target);
    EXPECT_EQ(masked(second), masked(first)) << "first:\n"
                                             << QJsonDocument(masked(first)).toJson().toStdString() << "\nsecond:\n"
                                             << QJsonDocument(masked(second)).toJson().toStdString();
    // The secondary language survives the round trip.
    const ZNLanguage* french = ZNLanguage::exitingLanguageWithCode(QStringLiteral("fr"), &context());
    ASSERT_NE(french, nullptr);
    EXPECT_EQ(french->isSecondary(), true);
    EXPECT_EQ(target.project()->masterFrameRate(), 24.0f);
}

// The whole format pinned: every key of every entity of the fixture, compared as parsed JSON.
// To renew after a deliberate format change, write the masked export over the golden file.
TEST_F(ProjectImport, ExportMatchesTheGoldenFile)
{
    Document source(&defaults);
    buildFixtureProject(*source.managedObjectContext());
    source.findOrCreateProject();
    drainEvents();
    // With cloud false only the export times are masked, so modifiedAfterSync and localVersion are
    // compared too. The golden side is not masked when read, so the file must already hold the
    // mark in place of those times.
    const QJsonObject exported = masked(exportOf(source), false);
    QFile golden(QStringLiteral(ZN_TEST_FIXTURES_DIR "/Document/project-data-golden.json"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << golden.fileName().toStdString();
    const QJsonObject expected = QJsonDocument::fromJson(golden.readAll()).object();
    ASSERT_FALSE(expected.isEmpty());
    // Going key by key lets a failure print just the part that differs. The loop follows the
    // expected keys and would miss one found in the export alone; comparing both key lists
    // afterwards catches that.
    for (const QString& key : expected.keys()) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(exported.value(key), expected.value(key))
            << QJsonDocument(QJsonObject{{key, exported.value(key)}}).toJson().toStdString();
    }
    EXPECT_EQ(exported.keys(), expected.keys());
}

// Project data exported by earlier builds imports to the project it held (the dump beside it);
// EarlierBuildsTest.cpp says how a build's folder is added.
TEST_F(ProjectImport, FilesOfEarlierBuildsImportToTheProjectTheyHeld)
{
    // Into a fresh project each time, as a user's File > Import does.
    auto importedDump = [&](const QString& path) -> std::string {
        // A document of its own per call, so nothing from an earlier file reaches the dump. The
        // fixture's import helper writes into target, which is why its steps are repeated here on
        // reader.
        Document reader(&defaults);
        reader.findOrCreateProject();
        drainEvents();
        auto task = std::make_shared<ZNDataImportFromJSONTask>(&reader);
        task->setImportFileURL(path);
        Result r;
        bool done = false;
        task->setCompletionBlock([&](bool ok, const ZNError& error) {
            done = true;
            r = {ok, error};
        });
        task->start();
        EXPECT_TRUE(runUntil([&] { return done; }, 20000));
        EXPECT_TRUE(r.ok) << r.error.message.toStdString();
        // What the import makes afresh: the project's creation time and the identifiers of the
        // words and media it adds.
        QString dump = QString::fromStdString(dumpGraph(*reader.managedObjectContext()));
        // MultilineOption lets the caret match at each line start, and the lazy group stops at the
        // first createdAt of a line that begins with ZNProject. The text before that field is put
        // back by the group; createdAt on the lines of other entities stays and is compared.
        dump.replace(QRegularExpression(QStringLiteral("^(ZNProject#\\d+ .*?)createdAt=\\d+"),
                                        QRegularExpression::MultilineOption),
                     QStringLiteral("\\1createdAt=<now>"));
        // Matches uppercase identifiers in the 8-4-4-4-12 form. One of another shape, such as
        // P-1en, is left alone and still has to agree with the dump.
        dump.replace(QRegularExpression(QStringLiteral("uuid=[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")),
                     QStringLiteral("uuid=<new>"));
        // A file without a timecode font leaves the new project's, the machine's fixed-width
        // family; the dumps were written where that is DejaVu Sans Mono.
        const QString fixed = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
        // The space at the end keeps a family from matching the start of a longer word: with Mono
        // as the machine's font, a Monospace named in the file is not rewritten.
        dump.replace(QStringLiteral("videoTimeCodeFont=%1 ").arg(fixed),
                     QStringLiteral("videoTimeCodeFont=DejaVu Sans Mono "));
        return dump.toStdString();
    };
    // With the variable set, the test first writes a new pair of files into that folder, then goes
    // on to the comparisons. The export must be saved before its dump, since importedDump reads it
    // back from path; the QFile in save closes when the lambda returns, so its buffer is written
    // out by then.
    if (const QString folder = qEnvironmentVariable("ZN_WRITE_EARLIER_BUILD"); !folder.isEmpty()) {
        Document source(&defaults);
        buildFixtureProject(*source.managedObjectContext());
        source.findOrCreateProject();
        drainEvents();
        auto save = [](const QString& path, const QByteArray& bytes) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
            file.write(bytes);
        };
        const QString path = QDir(folder).filePath(QStringLiteral("project-data.json"));
        save(path, exportOf(source));
        save(path + QStringLiteral(".dump"), QByteArray::fromStdString(importedDump(path)));
    }
    const QDir root(QStringLiteral(ZN_TEST_FIXTURES_DIR "/Document/EarlierBuilds"));
    const QStringList builds = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    ASSERT_FALSE(builds.isEmpty());
    for (const QString& build : builds) {
        const QString path = root.filePath(build + QStringLiteral("/project-data.json"));
        SCOPED_TRACE(path.toStdString());
        QFile dump(path + QStringLiteral(".dump"));
        ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
        EXPECT_EQ(importedDump(path), dump.readAll().toStdString());
    }
}

TEST_F(ProjectImport, RefusesMalformedFilesAndImportsNothing)
{
    struct Case {
        const char* what;
        QByteArray json;
        const char* message; // a part of the error text
    };
    // The last case shows that a refusal is total: its first language and its scene come with a
    // second language that lacks a code. An import that simply worked through the file in order
    // would have left en behind in the graph.
    const Case cases[] = {
        {"not JSON", "{ \"project\": ", "is not JSON"},
        {"an empty file", "", "is not JSON"},
        {"a bare null is no JSON document", "null", "is not JSON"},
        {"an array", "[{\"project\": {}, \"languages\": []}]", "top level is not a JSON object"},
        {"no languages", "{\"project\": {\"name\": \"P\"}}", "\"languages\" is missing"},
        {"no project", "{\"languages\": [{\"code\": \"en\"}]}", "\"project\" is missing"},
        {"neither", "{\"scenes\": []}", "\"project\" and \"languages\" are missing"},
        {"a language without code",
         "{\"project\": {}, \"languages\": [{\"code\": \"en\"}, {\"name\": \"?\"}], \"scenes\": [{\"start\": 1}]}",
         "no usable code"},
    };
    const std::string before = dumpGraph(context());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = importJSON(c.json);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.code, kZNProjectDataImportErrorCode);
        EXPECT_TRUE(r.error.message.contains(QLatin1String(c.message))) << r.error.message.toStdString();
        EXPECT_EQ(dumpGraph(context()), before) << "nothing imported";
    }
    const Result missing = import(dir.filePath(QStringLiteral("missing.json")));
    EXPECT_TRUE(missing.error.message.startsWith(QStringLiteral("Couldn't open file from")))
        << missing.error.message.toStdString();
    const Result unset = import(QString());
    EXPECT_EQ(unset.error.message, QStringLiteral("File not selected."));
}

// An unusable rate or start does not fail the import; the project just keeps what it had. That
// goes for a rate that is absent, zero, negative or text, and for a start of -5.
TEST_F(ProjectImport, KeepsTheRateAndStartUnlessTheFileGivesUsableOnes)
{
    struct Case {
        const char* what;
        const char* project;
        float rate;
        double start;
    };
    const Case cases[] = {
        {"no fps", "{}", 29.97f, 10.0},
        {"zero fps", "{\"fps\": 0, \"start\": -5}", 29.97f, 10.0},
        {"negative fps", "{\"fps\": -25}", 29.97f, 10.0},
        {"fps as text", "{\"fps\": \"25\"}", 29.97f, 10.0},
        {"usable values", "{\"fps\": 23.976, \"start\": 3600}", 23.976f, 3600.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for each case, so that a value taken from an earlier file cannot pass for one
        // that was kept. Neither 29.97 nor 10 occurs in the cases' JSON.
        target.project()->setTimeCodeOptionWithFramerate(29.97f, true);
        target.project()->setMasterStartOffsetTime(10.0);
        const Result r =
            importJSON(QByteArray("{\"project\": ") + c.project + ", \"languages\": [{\"code\": \"en\"}]}");
        ASSERT_TRUE(r.ok) << r.error.message.toStdString();
        EXPECT_EQ(target.project()->masterFrameRate(), c.rate);
        EXPECT_EQ(target.project()->masterStartOffsetTime(), c.start);
    }
}

TEST_F(ProjectImport, NeverMakesTheDefaultLanguageSecondary)
{
    // The second listed language is the default: it must not become the secondary too.
    const Result r = importJSON(R"({"project": {}, "languages": [
        {"code": "fr"}, {"code": "en", "isDefault": true}, {"code": "de"}]})");
    ASSERT_TRUE(r.ok);
    const ZNLanguage* en = ZNLanguage::exitingLanguageWithCode(QStringLiteral("en"), &context());
    ASSERT_NE(en, nullptr);
    EXPECT_EQ(en->isDefault(), true);
    EXPECT_NE(en->isSecondary(), true);
    for (const ZNLanguage* l : context().fetch<ZNLanguage>())
        EXPECT_FALSE(l->isDefault().value_or(false) && l->isSecondary().value_or(false))
            << text(l->code()).toStdString();
}

// Each language is declared with one separator and used with the other: pt-BR is listed and pt_BR
// used, en_US listed and en-US used. A plain string comparison would match neither.
TEST_F(ProjectImport, MatchesLanguageCodesWrittenEitherWay)
{
    const Result r =
        importJSON(R"({"project": {}, "languages": [{"code": "pt-BR", "isDefault": true}, {"code": "en_US"}],
        "scenes": [{"start": 0, "children": [{"start": 1, "children": [
            {"language": "pt_BR", "text": "Olá", "duration": 1},
            {"language": "en-US", "text": "Hello", "duration": 1}]}]}]})");
    ASSERT_TRUE(r.ok) << r.error.message.toStdString();
    const auto lines = context().fetch<ZNFilmedLine>();
    ASSERT_EQ(lines.size(), 1u);
    QStringList texts;
    for (const ZNSpokenLine* s : context().fetch<ZNSpokenLine>())
        texts << s->scriptText();
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Hello"), QStringLiteral("Olá")}));
}

TEST_F(ProjectImport, RebuildsWordsWhoseRangesLeaveTheText)
{
    // The second word claims 40 characters from position 4, so it would end at 44 in a text of 7.
    // The import must still succeed, with the words brought inside the text.
    const Result r = importJSON(R"({"project": {}, "languages": [{"code": "en", "isDefault": true}],
        "scenes": [{"start": 0, "children": [{"start": 1, "children": [{"language": "en", "text": "one two", "duration": 2,
            "words": [{"location": 0, "length": 3, "text": "one", "normalizedStart": 0, "normalizedDuration": 0.5},
                      {"location": 4, "length": 40, "text": "two", "normalizedStart": 0.5, "normalizedDuration": 0.5}]}]}]}]})");
    ASSERT_TRUE(r.ok) << r.error.message.toStdString();
    const auto spoken = context().fetch<ZNSpokenLine>();
    ASSERT_EQ(spoken.size(), 1u);
    for (const ZNWord* w : spoken.front()->word()) {
        SCOPED_TRACE(text(w->name()).toStdString());
        EXPECT_LE(w->location().value_or(0) + w->length().value_or(0), 7);
    }
    // Checks that the bad word was not just dropped, which the range check alone would let
    // through.
    EXPECT_EQ(spoken.front()->word().size(), 2u);
}

// The file's words differ from what the text would be split into, so words built from the text
// and left behind (or kept instead) show up in the names, the count or the context.
TEST_F(ProjectImport, TakesTheFilesWordsAsTheOnlyWordsOfEachLine)
{
    // Splitting at spaces would give three words per line, six in all. The file gives two per
    // line, four in all, and one word of each line contains a space.
    const Result r = importJSON(R"({"project": {}, "languages": [{"code": "en", "isDefault": true}, {"code": "fr"}],
        "scenes": [{"start": 0, "children": [{"start": 1, "children": [
            {"language": "en", "text": "one two three", "duration": 2,
             "words": [{"location": 0, "length": 7, "text": "one two", "normalizedStart": 0, "normalizedDuration": 0.25},
                       {"location": 8, "length": 5, "text": "three", "normalizedStart": 0.25, "normalizedDuration": 0.75}]},
            {"language": "fr", "text": "un deux trois", "duration": 2,
             "words": [{"location": 0, "length": 2, "text": "un", "normalizedStart": 0, "normalizedDuration": 0.125},
                       {"location": 3, "length": 10, "text": "deux trois", "normalizedStart": 0.125, "normalizedDuration": 0.875}]}
        ]}]}]})");
    ASSERT_TRUE(r.ok) << r.error.message.toStdString();
    struct Expected {
        QString name;
        double start, duration;
    };
    const QMap<QString, std::vector<Expected>> expected{
        {QStringLiteral("one two three"),
         {{QStringLiteral("one two"), 0.0, 0.25}, {QStringLiteral("three"), 0.25, 0.75}}},
        {QStringLiteral("un deux trois"),
         {{QStringLiteral("un"), 0.0, 0.125}, {QStringLiteral("deux trois"), 0.125, 0.875}}},
    };
    const auto spoken = context().fetch<ZNSpokenLine>();
    ASSERT_EQ(spoken.size(), 2u);
    for (ZNSpokenLine* line : spoken) {
        SCOPED_TRACE(line->scriptText().toStdString());
        ASSERT_TRUE(expected.contains(line->scriptText()));
        // value returns a copy for a const map, and binding it to a const reference keeps that
        // copy alive to the end of the loop body. An unknown text would give an empty vector,
        // hence the contains check before it.
        const std::vector<Expected>& want = expected.value(line->scriptText());
        const std::vector<ZNWord*> words = line->sortedWordList();
        ASSERT_EQ(words.size(), want.size());
        for (std::size_t i = 0; i < words.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(text(words[i]->name()), want[i].name);
            EXPECT_DOUBLE_EQ(words[i]->normalStartValue(), want[i].start);
            EXPECT_DOUBLE_EQ(words[i]->normalDurationValue(), want[i].duration);
        }
        EXPECT_EQ(line->numberOfWords(), want.size());
    }
    EXPECT_EQ(context().fetch<ZNWord>().size(), 4u);
}

TEST_F(ProjectImport, TheLastDefaultMediaFileIsInUseAndWaveformsAreNumbered)
{
    // Both files claim to be the default and the later one, b.mov, wins. The waveforms carry no
    // order in the JSON; they are numbered from 1 as listed, and w2 and w3 get their numbers
    // although they have no data.
    const Result r = importJSON(R"({"project": {}, "languages": [{"code": "en"}], "mediaFiles": [
        {"name": "a.mov", "isDefault": true},
        {"name": "b.mov", "isDefault": true, "waveData": [{"name": "w1", "data": "AAEC"}, {"name": "w2"}, {"name": "w3"}]}]})");
    ASSERT_TRUE(r.ok) << r.error.message.toStdString();
    for (const ZNMediaFile* media : context().fetch<ZNMediaFile>()) {
        SCOPED_TRACE(text(media->name()).toStdString());
        EXPECT_EQ(media->inUse().value_or(false), media->name() == QStringLiteral("b.mov"));
        if (media->name() != QStringLiteral("b.mov"))
            continue;
        QStringList orders;
        for (const ZNWaveFormData* w : media->waveData())
            orders << text(w->name()) + QStringLiteral("=") + QString::number(w->order().value_or(0));
        orders.sort();
        EXPECT_EQ(orders, (QStringList{QStringLiteral("w1=1"), QStringLiteral("w2=2"), QStringLiteral("w3=3")}));
    }
}

TEST_F(ProjectImport, GeneratesAndRemovesCharactersWhenAsked)
{
    // USED is listed and named by a line, UNUSED is only listed, and NEW is only named by a line.
    // With both options on, NEW is added and UNUSED removed.
    const QByteArray json = R"({"project": {}, "languages": [{"code": "en"}],
        "characters": [{"name": "USED"}, {"name": "UNUSED", "completionDate": null}],
        "scenes": [{"start": 0, "children": [{"start": 1, "character": "USED"}, {"start": 2, "character": "NEW"}]}]})";
    const Result r = importJSON(json, [](ZNDataImportFromJSONTask& t) {
        t.setShouldAutoGenerateMissingCharactersInCharacterTable(true);
        t.setShouldAutoRemoveUnusedCharacters(true);
    });
    ASSERT_TRUE(r.ok) << r.error.message.toStdString();
    QStringList names;
    for (const ZNCharacter* c : context().fetch<ZNCharacter>())
        names << text(c->name());
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("NEW"), QStringLiteral("USED")}));
}

// The manager picks the JSON import by extension in any letter case, hands it the Ooona
// character options, and refuses every other extension with 50002 before touching the project.
TEST_F(ProjectImport, ImportManagerChoosesTheTaskByExtension)
{
    struct Case {
        const char* name;
        bool ooona;
        bool hasTask;
    };
    const Case cases[] = {{"p.json", false, true},
                          {"P.JSON", true, true},
                          {"p.txt", false, false},
                          {"p", false, false},
                          {"p.json.bak", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZNExportedDataImportManager manager;
        manager.setImportFromOoona(c.ooona);
        // No file is created at these paths, so the task is chosen from the name alone. For
        // p.json.bak the last extension counts, so it gets no task.
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        const auto task = manager.importTaskFromURL(path, &target);
        ASSERT_EQ(task != nullptr, c.hasTask);
        if (task) {
            auto* json = dynamic_cast<ZNDataImportFromJSONTask*>(task.get());
            ASSERT_NE(json, nullptr);
            EXPECT_EQ(json->importFileURL(), path);
            EXPECT_EQ(json->shouldAutoGenerateMissingCharactersInCharacterTable(), c.ooona);
            EXPECT_EQ(json->shouldAutoRemoveUnusedCharacters(), c.ooona);
            continue;
        }
        // There is no waiting between startImportFrom and the check of calls, so the refusal has
        // to be reported before the call returns, and exactly once.
        int calls = 0;
        ZNError error;
        manager.startImportFrom(path, &target, [&](bool ok, const ZNError& e) {
            ++calls;
            EXPECT_FALSE(ok);
            error = e;
        });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(error.code, kZNUnknownImportFormatErrorCode);
        EXPECT_EQ(error.domain, QStringLiteral("com.oltodigital.zarnel"));
        EXPECT_EQ(error.message, QStringLiteral("Can't find import data format for %1").arg(path));
    }
}

// The completion sees the imported project before the views are told that the languages changed.
TEST_F(ProjectImport, ImportManagerCompletesThenAnnouncesTheLanguages)
{
    QFile golden(QStringLiteral(ZN_TEST_FIXTURES_DIR "/Document/project-data-golden.json"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QString path = write(QStringLiteral("golden.json"), golden.readAll());
    // Records which callback ran first. It is declared before the observer, so it is destroyed
    // after it and the captured reference stays valid for the observer's life.
    QStringList order;
    ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("kZNProjectLanguageDidChangeNotificationName"), target.notificationObject(),
        [&](const Notification&) { order << QStringLiteral("languages"); }));
    ZNExportedDataImportManager manager;
    // The completion records how many spoken lines it can see at that moment: completion:6 means
    // the imported lines were already in the context, while completion:0 would mean it ran too
    // early.
    manager.startImportFrom(path, &target, [&](bool ok, const ZNError& error) {
        EXPECT_TRUE(ok) << error.message.toStdString();
        order << QStringLiteral("completion:%1").arg(context().fetch<ZNSpokenLine>().size());
    });
    ASSERT_TRUE(runUntil([&] { return order.size() == 2; }, 20000));
    EXPECT_EQ(order, (QStringList{QStringLiteral("completion:6"), QStringLiteral("languages")}));
}

} // namespace
} // namespace zn::test
