/*
 * Exercises the merge of an exported project file into an open document, first through the tasks
 * that compare and merge, then through the manager that asks the user. A test takes the JSON
 * export of a fixture project, edits a copy with the helpers below, feeds it back and checks
 * counts, stored objects or a dump of the object graph. The work finishes through callbacks, so
 * the helpers start it and run the event loop until a flag is set. The document, its export and
 * the temporary directory live in the fixture class, and replacing the document makes object
 * pointers fetched earlier useless. The manager tests add scripted alert answers and record the
 * notifications that are posted.
 */
#include "TestFiles.h"

#include "Document/Document.h"
#include "Document/ZNProjectMergeDiffEvaluationTask.h"
#include "Document/ZNProjectMergeManager.h"
#include "Document/ZNProjectMergeTask.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNLineNotifications.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWaveFormData.h"
#include "Models/ZNWord.h"
#include "Platform/AlertService.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Support/FixtureProject.h"
#include "Support/TestUtil.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// An absent value becomes a null QString, which compares equal to an empty one. Checks that must
// tell absent from empty therefore compare the optional itself with std::nullopt.
QString optionalText(const std::optional<QString>& v)
{
    return v.value_or(QString());
}

// --- edits of an exported project, as a user's copy would carry them

QJsonArray scenesOf(const QJsonObject& top)
{
    // A missing "scenes" key gives an empty array. The result is a copy, so a change to it reaches
    // the project once it is inserted into top again.
    return top.value(QStringLiteral("scenes")).toArray();
}

// Applies fn to the filmed line with the uuid, wherever it is.
void editLine(QJsonObject& top, const QString& uuid, const std::function<void(QJsonObject&)>& fn)
{
    // QJson containers are values, so an edit has to be written back at every level: line into
    // lines, lines into its scene, scene into scenes, scenes into top. Leaving out one of these
    // steps loses the edit without an error. A uuid that matches no line also passes silently.
    QJsonArray scenes = scenesOf(top);
    for (QJsonValueRef sceneRef : scenes) {
        QJsonObject scene = sceneRef.toObject();
        QJsonArray lines = scene.value(QStringLiteral("children")).toArray();
        for (QJsonValueRef lineRef : lines) {
            QJsonObject line = lineRef.toObject();
            if (line.value(QStringLiteral("uuid")).toString() == uuid) {
                fn(line);
                // Assigning through the reference stores the edited copy in the lines array.
                lineRef = line;
            }
        }
        scene.insert(QStringLiteral("children"), lines);
        sceneRef = scene;
    }
    top.insert(QStringLiteral("scenes"), scenes);
}

// Reaches one level deeper than editLine, with the same writing back. The language code is
// compared exactly and the spoken lines in other languages stay as they are, so a test can change
// en_US and then check that fr kept its text.
void editSpoken(QJsonObject& top, const QString& lineUuid, const QString& language,
                const std::function<void(QJsonObject&)>& fn)
{
    editLine(top, lineUuid, [&](QJsonObject& line) {
        QJsonArray spoken = line.value(QStringLiteral("children")).toArray();
        for (QJsonValueRef ref : spoken) {
            QJsonObject s = ref.toObject();
            if (s.value(QStringLiteral("language")).toString() == language) {
                fn(s);
                ref = s;
            }
        }
        line.insert(QStringLiteral("children"), spoken);
    });
}

// Cuts a line out of whichever scene holds it and returns it, or an empty object if there is none.
// Passing the result to putLine moves the line with its uuid and content intact.
QJsonObject takeLine(QJsonObject& top, const QString& uuid)
{
    QJsonObject taken;
    QJsonArray scenes = scenesOf(top);
    for (QJsonValueRef sceneRef : scenes) {
        QJsonObject scene = sceneRef.toObject();
        QJsonArray lines = scene.value(QStringLiteral("children")).toArray();
        // Walks backwards because removeAt shifts the later entries down, and a forward walk would
        // skip the one after a removed line.
        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            if (lines.at(i).toObject().value(QStringLiteral("uuid")).toString() == uuid) {
                taken = lines.at(i).toObject();
                lines.removeAt(i);
            }
        }
        scene.insert(QStringLiteral("children"), lines);
        sceneRef = scene;
    }
    top.insert(QStringLiteral("scenes"), scenes);
    return taken;
}

// Appends at the end of the scene without looking for a duplicate uuid. The index must name an
// existing scene, because replace() needs a valid position.
void putLine(QJsonObject& top, int sceneIndex, const QJsonObject& line)
{
    QJsonArray scenes = scenesOf(top);
    QJsonObject scene = scenes.at(sceneIndex).toObject();
    QJsonArray lines = scene.value(QStringLiteral("children")).toArray();
    lines.append(line);
    scene.insert(QStringLiteral("children"), lines);
    scenes.replace(sceneIndex, scene);
    top.insert(QStringLiteral("scenes"), scenes);
}

// Picks the entry by its position in the export, so callers depend on the order of the list:
// character 0 is ALICE and 1 is BOB. The index must exist, and fn works on a copy that is stored
// again afterwards.
void editListEntry(QJsonObject& top, const char* list, int index, const std::function<void(QJsonObject&)>& fn)
{
    QJsonArray entries = top.value(QLatin1String(list)).toArray();
    QJsonObject entry = entries.at(index).toObject();
    fn(entry);
    entries.replace(index, entry);
    top.insert(QLatin1String(list), entries);
}

// Creates the list when the key is absent. The value is not checked, which lets tests append
// entries that lack a code or a path.
void appendToList(QJsonObject& top, const char* list, const QJsonValue& value)
{
    QJsonArray entries = top.value(QLatin1String(list)).toArray();
    entries.append(value);
    top.insert(QLatin1String(list), entries);
}

// A new line as the export writes one, in English only.
QJsonObject newLine(const QString& uuid, const QString& character, double start, const QString& lineText)
{
    // The spoken line carries no "words", and there is one entry for en_US although the project
    // also has fr. A merge that adds the line has to supply the other language itself.
    QJsonObject spoken{{"language", "en_US"}, {"text", lineText}, {"duration", 1.5}, {"startOffset", 0.0}};
    QJsonObject line{{"uuid", uuid}, {"start", start}, {"name", ""}, {"children", QJsonArray{spoken}}};
    // The test is for null, not empty: a null name leaves the key out, while an empty string would
    // still write it.
    if (!character.isNull())
        line.insert(QStringLiteral("character"), character);
    return line;
}

// Holds one document with the fixture project, plus the helpers that export, compare and merge.
// GoogleTest builds a new object for each test, so a test may change own or the document without
// affecting the others.
class ProjectMerge : public ::testing::Test {
public:
    void SetUp() override
    {
        drainEvents();
        // Set before fresh(), so the document is created with this default already in place.
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        fresh();
    }
    // A new document holding the fixture, and its export.
    void fresh()
    {
        // The new document is built before the assignment destroys the old one. Any model pointer,
        // and any task made for the old target, must not be used after this.
        m_document = std::make_unique<Document>(&defaults);
        target = m_document.get();
        // The fixture objects go into the context first, so that findOrCreateProject has a project
        // to find.
        buildFixtureProject(*target->managedObjectContext());
        target->findOrCreateProject();
        drainEvents();
        // Taken last, after pending events have run, so own describes the settled document that
        // later merges are compared with.
        own = exportOf(*target);
    }

    // Writes the project to a file of its own and parses it back. The event loop has to run until
    // the callback fires, because the file is read only after the write has reported its end. The
    // counter keeps two exports in one test, as before and after a merge, from sharing a path.
    QJsonObject exportOf(Document& document)
    {
        const QString path = dir.filePath(QStringLiteral("export-%1.json").arg(++m_files));
        bool done = false;
        document.writeProjectData(path, [&](bool, const ZNError&) { done = true; });
        EXPECT_TRUE(runUntil([&] { return done; }, 20000));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    // Serialises an object for the common case. The overload for bytes below exists beside it
    // because some tests need text that is not valid JSON, which a QJsonObject cannot express.
    QString write(const QJsonObject& top) { return write(QJsonDocument(top).toJson()); }
    QString write(const QByteArray& bytes)
    {
        return writeFile(dir, QStringLiteral("merge-%1.json").arg(++m_files), bytes);
    }

    // Keeps the task alive beside its outcome, since the counts are read from it after it has
    // finished.
    struct Diff {
        bool ok = false;
        ZNError error;
        std::shared_ptr<ZNProjectMergeDiffEvaluationTask> task;
    };
    // Compares a file with the target and waits for the result, without merging anything. A
    // refusal by the task is returned in ok and error rather than failing the test, because some
    // tests expect it.
    Diff diff(const QString& path)
    {
        Diff d;
        d.task = std::make_shared<ZNProjectMergeDiffEvaluationTask>(target);
        d.task->setMergingFileURL(path);
        bool done = false;
        // Installed before start(), so that a task which ends at once is still noticed.
        d.task->setCompletionBlock([&](bool ok, const ZNError& error) {
            done = true;
            d.ok = ok;
            d.error = error;
        });
        d.task->start();
        EXPECT_TRUE(runUntil([&] { return done; }, 20000));
        return d;
    }

    // The tests fill this by position, so the order of the fields matters: {true} adds lines,
    // {false, true} removes missing ones, {false, false, true} generates characters. Swapping two
    // bools would still compile and quietly change what the tests ask for.
    struct Options {
        bool add = false;
        bool remove = false;
        bool generate = false;
        bool removeUnused = false;
    };
    // With all four options off a merge still updates the lines both sides share, but it adds no
    // line and removes none.
    ZNError merge(const QJsonObject& top) { return merge(top, Options()); }
    // Runs the merge task directly, without the manager and its questions. A null error means
    // success, so callers test isNull() or compare the message.
    ZNError merge(const QJsonObject& top, Options o)
    {
        auto task = std::make_shared<ZNProjectMergeTask>(target);
        task->setDictionary(QJsonDocument(top).toVariant());
        task->setShouldAddNewLines(o.add);
        task->setShouldRemoveMissingLines(o.remove);
        task->setShouldAutoGenerateMissingCharactersInCharacterTable(o.generate);
        task->setShouldAutoRemoveUnusedCharacters(o.removeUnused);
        bool done = false, ok = false;
        ZNError error;
        task->setCompletionBlock([&](bool success, const ZNError& e) {
            done = true;
            ok = success;
            error = e;
        });
        task->start();
        EXPECT_TRUE(runUntil([&] { return done; }, 20000));
        // Without this a failure that brings no error would look like success to the callers. A
        // run that ends by timeout lands here too, as ok is still false and the error still null.
        if (!ok && error.isNull())
            error = ZNError(-1, QStringLiteral("failed without an error"));
        return ok ? ZNError() : error;
    }

    ObjectContext& context() { return *target->managedObjectContext(); }
    // Looks the line up in the current document at each call, so the result stays right after
    // fresh() has replaced the target. Tests compare it with nullptr to see whether a merge made
    // or removed a line.
    ZNFilmedLine* line(const QString& uuid) { return ZNFilmedLine::filmedLineWithUUID(uuid, &context()); }
    // Gives nullptr when either the line or the language is not in the project, so a test can
    // check for a missing object without crashing here.
    ZNSpokenLine* spoken(const QString& uuid, const char* code)
    {
        ZNFilmedLine* f = line(uuid);
        ZNLanguage* language = ZNLanguage::exitingLanguageWithCode(QString::fromLatin1(code), &context());
        return f && language ? f->spokenLineInLanguage(language) : nullptr;
    }
    QStringList wordTexts(ZNSpokenLine* s)
    {
        QStringList out;
        for (const ZNWord* w : s->sortedWordList())
            out << optionalText(w->name());
        return out;
    }

    // The order of these members is needed. The defaults file lies in dir, so dir must be built
    // first. Destruction runs in reverse, so the document goes before the defaults it points to,
    // and the directory goes last.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    std::unique_ptr<Document> m_document;
    Document* target = nullptr;
    // The export of the current target. Most tests copy it before editing, because fresh() or the
    // next case relies on it.
    QJsonObject own;

private:
    int m_files = 0;
};

// All cases run against one document without fresh() between them, so a comparison must leave the
// project as it is, or the later counts would be off.
TEST_F(ProjectMerge, TheDifferenceCountsWhatTheFileAddsAndLacks)
{
    struct Counts {
        // The numbers in the cases follow this order: three for lines, then pairs of added and
        // missing for scenes, media files and languages. {2, 1, 1, 0, ...} means two shared lines,
        // one added and one missing.
        quint64 shared, addedLines, missingLines, addedScenes, missingScenes, addedMedia, missingMedia, addedLanguages,
            missingLanguages;
        bool operator==(const Counts&) const = default;
    };
    struct Case {
        const char* what;
        std::function<void(QJsonObject&)> edit;
        Counts expected;
    };
    // The project side has three lines, two scenes, one media file and two languages. Shared plus
    // missing lines therefore make three in each case, for example 2 + 1 once F-2 is taken out.
    const Case cases[] = {
        {"the project's own export", [](QJsonObject&) {}, {3, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"one new line in an existing scene",
         [](QJsonObject& t) { putLine(t, 0, newLine("F-NEW", "BOB", 3606, "Again")); },
         {3, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"a line moved to another scene is shared",
         [](QJsonObject& t) { putLine(t, 1, takeLine(t, "F-1")); },
         {3, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a line removed", [](QJsonObject& t) { takeLine(t, "F-2"); }, {2, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"a uuid in another letter case is another line",
         [](QJsonObject& t) { editLine(t, "F-3", [](QJsonObject& l) { l["uuid"] = "f-3"; }); },
         {2, 1, 1, 0, 0, 0, 0, 0, 0}},
        {"a new scene and no scenes of the project",
         [](QJsonObject& t) {
             // S-9 replaces both scenes, so one scene is added and two are missing, and the three
             // lines that lay in them are missing as well.
             t["scenes"] = QJsonArray{QJsonObject{{"uuid", "S-9"}, {"children", QJsonArray{}}}};
         },
         {0, 0, 3, 1, 2, 0, 0, 0, 0}},
        {"no scenes at all: every line missing",
         [](QJsonObject& t) { t.remove("scenes"); },
         {0, 0, 3, 0, 2, 0, 0, 0, 0}},
        {"two media files with the same new path count once",
         [](QJsonObject& t) {
             // The path identifies a media file, so the same new path listed twice counts as one
             // added file, not two.
             appendToList(t, "mediaFiles", QJsonObject{{"originalPath", "/tmp/b.mov"}});
             appendToList(t, "mediaFiles", QJsonObject{{"originalPath", "/tmp/b.mov"}});
         },
         {3, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"no media files", [](QJsonObject& t) { t.remove("mediaFiles"); }, {3, 0, 0, 0, 0, 0, 1, 0, 0}},
        {"a language without code is left out, another added",
         [](QJsonObject& t) {
             // The entry without a code is passed over here and "de" alone is counted. The merge
             // task is stricter and fails on such an entry.
             appendToList(t, "languages", QJsonObject{{"name", "Nameless"}});
             appendToList(t, "languages", QJsonObject{{"code", "de"}});
         },
         {3, 0, 0, 0, 0, 0, 0, 1, 0}},
        {"a language dropped",
         [](QJsonObject& t) {
             // With fr alone in the list, the project's other language is the one that is missing.
             t["languages"] = QJsonArray{QJsonObject{{"code", "fr"}}};
         },
         {3, 0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, so the edit of one case does not reach the next.
        QJsonObject file = own;
        c.edit(file);
        const Diff d = diff(write(file));
        ASSERT_TRUE(d.ok) << d.error.message.toStdString();
        const ZNProjectMergeDiffEvaluationTask& t = *d.task;
        // The getters must stand in the same order as the fields of Counts, because the values are
        // assigned by position.
        const Counts got{t.numberOfSharedLines(),       t.numberOfAddedLines(),     t.numberOfMissingLines(),
                         t.numberOfAddedScenes(),       t.numberOfMissingScenes(),  t.numberOfAddedMediaFiles(),
                         t.numberOfMissingMediaFiles(), t.numberOfAddedLanguages(), t.numberOfMissingLanguages()};
        // The counts are printed by hand in field order, since a failed EXPECT_TRUE would
        // otherwise say just that the comparison was false.
        EXPECT_TRUE(got == c.expected) << got.shared << " " << got.addedLines << " " << got.missingLines << " "
                                       << got.addedScenes << " " << got.missingScenes << " " << got.addedMedia << " "
                                       << got.missingMedia << " " << got.addedLanguages << " " << got.missingLanguages;
    }
}

// Covers three kinds of refusal: text that does not parse, JSON with the wrong shape, and a file
// that cannot be opened. The graph is dumped before the first and after the last, so a change made
// by any of them would show.
TEST_F(ProjectMerge, TheDifferenceRefusesFilesItCannotCompare)
{
    const QString corrupt = QStringLiteral("Corrupt Input Project Data");
    struct Case {
        const char* what;
        QByteArray json;
        QString message; // a part of the error text
    };
    // Wraps a scenes value in a top object, so a case spells out no more than the part that is
    // wrong.
    auto withScenes = [](const char* scenes) { return QByteArray("{\"scenes\": ") + scenes + "}"; };
    const Case cases[] = {
        {"not JSON", "{\"scenes\": [", QStringLiteral("is not JSON")},
        {"an array at the top", "[{\"scenes\": []}]", corrupt},
        {"a scene without uuid", withScenes("[{\"children\": [{\"uuid\": \"F-1\"}]}]"), corrupt},
        {"a line without uuid", withScenes("[{\"uuid\": \"S-1\", \"children\": [{\"text\": \"x\"}]}]"), corrupt},
        {"a uuid that is a number", withScenes("[{\"uuid\": 7}]"), corrupt},
        {"scenes that are no list", withScenes("{\"uuid\": \"S-1\"}"), corrupt},
        {"a scene that is no object", withScenes("[\"S-1\"]"), corrupt},
        {"children that are no list", withScenes("[{\"uuid\": \"S-1\", \"children\": 3}]"), corrupt},
        {"a media file without path", "{\"mediaFiles\": [{\"name\": \"a.mov\"}]}", corrupt},
        {"languages that are no list", "{\"languages\": {\"code\": \"en\"}}", corrupt},
    };
    const std::string before = dumpGraph(context());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Diff d = diff(write(c.json));
        EXPECT_FALSE(d.ok);
        // Looks for a part of the text, because the message for invalid JSON holds more than the
        // words given in the table.
        EXPECT_TRUE(d.error.message.contains(c.message)) << d.error.message.toStdString();
    }
    // No file was written under this name, so the failure comes from opening it and carries
    // another message than a file with bad content.
    const Diff missing = diff(dir.filePath(QStringLiteral("missing.json")));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error.message.startsWith(QStringLiteral("Couldn't open file from")))
        << missing.error.message.toStdString();
    EXPECT_EQ(dumpGraph(context()), before);
}

// The moment of an export, and the cloud's change marks, which a merge sets on what it touched.
QJsonValue masked(const QJsonValue& value)
{
    // Descends into arrays and keeps their order, so two exports that list the same lines in a
    // different order still count as different.
    if (value.isArray()) {
        QJsonArray a;
        for (const QJsonValue& v : value.toArray())
            a.append(masked(v));
        return a;
    }
    if (!value.isObject())
        return value;
    QJsonObject o = value.toObject();
    // The keys are removed from this object first and then, through the recursion below, from the
    // objects nested in it, so a mark on a scene or a word is masked as well as one at the top.
    for (const char* key : {"exportedTime", "exportedAt", "modifiedAfterSync"})
        o.remove(QLatin1String(key));
    // Values are replaced in place. No key is added or removed during the loop, so the iterator
    // stays valid.
    for (auto it = o.begin(); it != o.end(); ++it)
        it.value() = masked(it.value());
    return o;
}

// A round trip through export and merge has to give the same export again, apart from the masked
// keys.
TEST_F(ProjectMerge, MergingTheProjectsOwnExportChangesNoData)
{
    const QJsonValue before = masked(own);
    // Adding and removing are both on, the strictest setting: a line that failed to match its
    // counterpart would be added as a second one, or deleted, instead of going unnoticed.
    const ZNError error = merge(own, {true, true, false, false});
    ASSERT_TRUE(error.isNull()) << error.message.toStdString();
    const QJsonValue after = masked(exportOf(*target));
    EXPECT_EQ(after, before) << QJsonDocument(after.toObject()).toJson().toStdString();
    // Objects left in the context without a place in the project might not appear in the export,
    // so lines and words are counted there too. Replaced words, for example, must not stay beside
    // the new ones.
    EXPECT_EQ(context().count<ZNFilmedLine>(), 3u);
    EXPECT_EQ(context().count<ZNWord>(), 10u);
}

// Runs one edit, one set of options and one check per case. The checks receive the fixture as an
// argument because the lambdas in the table capture nothing.
TEST_F(ProjectMerge, MatchedObjectsTakeTheFilesValues)
{
    struct Case {
        const char* what;
        std::function<void(QJsonObject&)> edit;
        Options options;
        std::function<void(ProjectMerge&)> check;
    };
    const Case cases[] = {
        {"changed text in one language: that spoken line's text, duration and words",
         [](QJsonObject& t) {
             editSpoken(t, "F-1", "en_US", [](QJsonObject& s) {
                 s["text"] = "Salut toi";
                 s["duration"] = 3.0;
                 // The ranges fit the nine characters of "Salut toi": 0 to 5 for the first word,
                 // then the space, then 6 to 9. The normalised times join without a gap, as 0.4 +
                 // 0.6 makes 1.
                 s["words"] = QJsonArray{QJsonObject{{"location", 0},
                                                     {"length", 5},
                                                     {"text", "Salut"},
                                                     {"normalizedStart", 0.0},
                                                     {"normalizedDuration", 0.4}},
                                         QJsonObject{{"location", 6},
                                                     {"length", 3},
                                                     {"text", "toi"},
                                                     {"normalizedStart", 0.4},
                                                     {"normalizedDuration", 0.6}}};
             });
         },
         {},
         [](ProjectMerge& m) {
             ZNSpokenLine* en = m.spoken("F-1", "en_US");
             ASSERT_NE(en, nullptr);
             EXPECT_EQ(en->scriptText(), QStringLiteral("Salut toi"));
             EXPECT_EQ(en->duration(), 3.0);
             EXPECT_EQ(m.wordTexts(en), (QStringList{"Salut", "toi"}));
             // The edit touched en_US alone, so the French text and the line's own identity must
             // be unchanged.
             EXPECT_EQ(m.spoken("F-1", "fr")->scriptText(), QStringLiteral("Bonjour"));
             EXPECT_EQ(optionalText(m.line("F-1")->uuid()), QStringLiteral("F-1"));
             EXPECT_EQ(m.context().count<ZNFilmedLine>(), 3u);
         }},
        {"a line moved to another scene moves there",
         [](QJsonObject& t) { putLine(t, 1, takeLine(t, "F-1")); },
         {},
         [](ProjectMerge& m) { EXPECT_EQ(optionalText(m.line("F-1")->parent()->uuid()), QStringLiteral("S-2")); }},
        {"a new line without adding: not made",
         [](QJsonObject& t) { putLine(t, 0, newLine("F-NEW", "BOB", 3606, "Again")); },
         {},
         [](ProjectMerge& m) { EXPECT_EQ(m.line("F-NEW"), nullptr); }},
        {"a new line with adding: made with its uuid, character, start and name",
         [](QJsonObject& t) { putLine(t, 0, newLine("F-NEW", "BOB", 3606, "Again")); },
         {true},
         [](ProjectMerge& m) {
             // The file gave this line an English text and nothing else. The merge must still
             // create a French spoken line, as the last expectation says.
             ZNFilmedLine* l = m.line("F-NEW");
             ASSERT_NE(l, nullptr);
             EXPECT_EQ(optionalText(l->uuid()), QStringLiteral("F-NEW"));
             EXPECT_EQ(optionalText(l->character()->name()), QStringLiteral("BOB"));
             EXPECT_EQ(l->start(), 3606.0);
             EXPECT_EQ(m.spoken("F-NEW", "en_US")->scriptText(), QStringLiteral("Again"));
             EXPECT_NE(m.spoken("F-NEW", "fr"), nullptr) << "every project language gets a spoken line";
         }},
        {"a character missing from the table, generated",
         [](QJsonObject& t) { editLine(t, "F-3", [](QJsonObject& l) { l["character"] = "CAROL"; }); },
         {false, false, true},
         [](ProjectMerge& m) {
             // CAROL appears on the line but not in the file's character list, so the merge has to
             // create the character from the name alone.
             ZNCharacter* carol = m.line("F-3")->character();
             ASSERT_NE(carol, nullptr);
             EXPECT_EQ(optionalText(carol->name()), QStringLiteral("CAROL"));
             // It is not enough that the line points to the new character: some scene must list it
             // too, which the loop finds by comparing pointers.
             bool inScene = false;
             for (const ZNSceneCharacterOption* o : m.context().fetch<ZNSceneCharacterOption>())
                 inScene = inScene || o->character() == carol;
             EXPECT_TRUE(inScene);
         }},
        {"a character missing from the table, not generated: no character",
         [](QJsonObject& t) { editLine(t, "F-1", [](QJsonObject& l) { l["character"] = "CAROL"; }); },
         {},
         [](ProjectMerge& m) {
             // Without generating, an unknown name leaves the line with no character, and no CAROL
             // comes into the table by another way.
             EXPECT_EQ(m.line("F-1")->character(), nullptr);
             EXPECT_EQ(ZNCharacter::characterWithName(QStringLiteral("CAROL"), &m.context()), nullptr);
         }},
        {"a character without \"show\" is hidden",
         [](QJsonObject& t) { editListEntry(t, "characters", 0, [](QJsonObject& c) { c.remove("show"); }); },
         {},
         [](ProjectMerge& m) {
             // An absent "show" is read as false, not as a default of true. BOB's entry still has
             // the key, so he stays visible.
             EXPECT_EQ(ZNCharacter::characterWithName(QStringLiteral("ALICE"), &m.context())->show(), false);
             EXPECT_EQ(ZNCharacter::characterWithName(QStringLiteral("BOB"), &m.context())->show(), true);
         }},
        {"a media file of the same path stays as it was",
         [](QJsonObject& t) {
             // Both the name and the wave data differ from the project's, while the path does not.
             // The path decides the match, and the project's own media file is kept whole, with
             // its wave data.
             editListEntry(t, "mediaFiles", 0, [](QJsonObject& f) {
                 f["name"] = "renamed.mov";
                 f["waveData"] = QJsonArray{};
             });
         },
         {},
         [](ProjectMerge& m) {
             ASSERT_EQ(m.context().count<ZNMediaFile>(), 1u);
             const ZNMediaFile* media = m.context().fetch<ZNMediaFile>().front();
             EXPECT_EQ(optionalText(media->name()), QStringLiteral("spot12.mov"));
             EXPECT_EQ(m.context().count<ZNWaveFormData>(), 1u);
         }},
        {"a negative word time: words replaced, no negative time kept",
         [](QJsonObject& t) {
             editSpoken(t, "F-1", "en_US", [](QJsonObject& s) {
                 // The first word has a duration of -1.0 and the second has ordinary times. Both
                 // words must survive, and the bad value must not affect the good one.
                 s["words"] = QJsonArray{QJsonObject{{"location", 0},
                                                     {"length", 5},
                                                     {"text", "Hello"},
                                                     {"normalizedStart", 0.0},
                                                     {"normalizedDuration", -1.0}},
                                         QJsonObject{{"location", 6},
                                                     {"length", 5},
                                                     {"text", "there"},
                                                     {"normalizedStart", 0.5},
                                                     {"normalizedDuration", 0.5}}};
             });
         },
         {},
         [](ProjectMerge& m) {
             ZNSpokenLine* en = m.spoken("F-1", "en_US");
             ASSERT_EQ(en->sortedWordList().size(), 2u);
             for (const ZNWord* w : en->sortedWordList()) {
                 // value_or lets an absent time pass as 0, so the check holds whether the negative
                 // value was dropped or replaced by zero.
                 EXPECT_GE(w->normalDuration().value_or(0.0), 0.0);
                 EXPECT_GE(w->normalStart().value_or(0.0), 0.0);
             }
             EXPECT_EQ(en->sortedWordList().back()->normalStart(), 0.5);
         }},
        {"removing missing lines: a line the file lacks goes, one in another letter case stays",
         [](QJsonObject& t) {
             // The comparison task counts "f-3" as another line, one added and one missing, yet
             // removal spares F-3. Here F-2 alone may go, and both scenes stay.
             takeLine(t, "F-2");
             editLine(t, "F-3", [](QJsonObject& l) { l["uuid"] = "f-3"; });
         },
         {false, true},
         [](ProjectMerge& m) {
             EXPECT_EQ(m.line("F-2"), nullptr);
             EXPECT_NE(m.line("F-3"), nullptr);
             EXPECT_EQ(m.context().count<ZNScene>(), 2u);
         }},
        {"nulls count as absent keys",
         [](QJsonObject& t) {
             // JSON null on a line and on a character must end as an absent optional, not as zero
             // or an empty string.
             editLine(t, "F-1", [](QJsonObject& l) {
                 l["cue"] = QJsonValue::Null;
                 l["keyTTAL"] = QJsonValue::Null;
             });
             editListEntry(t, "characters", 1, [](QJsonObject& c) { c["actorName"] = QJsonValue::Null; });
         },
         {},
         [](ProjectMerge& m) {
             EXPECT_EQ(m.line("F-1")->cueNumber(), std::nullopt);
             EXPECT_EQ(ZNCharacter::characterWithName(QStringLiteral("BOB"), &m.context())->actorName(), std::nullopt);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A merge changes the document, so each case starts from a new one. This has to come
        // before own is copied, because fresh() also renews the export.
        fresh();
        QJsonObject file = own;
        c.edit(file);
        const ZNError error = merge(file, c.options);
        ASSERT_TRUE(error.isNull()) << error.message.toStdString();
        // An ASSERT inside a check returns from that lambda alone, so the loop goes on with the
        // next case after a failure.
        c.check(*this);
    }
}

// A failed merge has to leave the whole project as it was, including parts of the file that were
// valid. The cases share one document, and each relies on the ones before it having changed
// nothing.
TEST_F(ProjectMerge, BrokenEntriesFailTheirStepAndChangeNothing)
{
    struct Case {
        const char* what;
        std::function<void(QJsonObject&)> edit;
        const char* message;
    };
    // The message names the step that failed and not the exact fault: a bad scene character and a
    // spoken line in an unknown language give the same text, as both are met while merging scenes.
    const Case cases[] = {
        {"a scene character missing from the table",
         [](QJsonObject& t) {
             QJsonArray scenes = scenesOf(t);
             QJsonObject scene = scenes.at(0).toObject();
             // NOBODY is not in the character list and generating is off, so the reference cannot
             // be resolved.
             scene["characters"] = QJsonArray{QJsonObject{{"character", "NOBODY"}}};
             scenes.replace(0, scene);
             t["scenes"] = scenes;
         },
         "Merging error. Scene contains corrupt data?"},
        {"a language without code",
         [](QJsonObject& t) {
             appendToList(t, "languages", QJsonObject{{"name", "?"}});
         },
         "Merging error. Language contains corrupt data?"},
        {"a media file without path",
         [](QJsonObject& t) {
             appendToList(t, "mediaFiles", QJsonObject{{"name", "x"}});
         },
         "Merging error. Media FIle contains corrupt data?"},
        {"a spoken line in an unknown language",
         [](QJsonObject& t) { editSpoken(t, "F-1", "fr", [](QJsonObject& s) { s["language"] = "xx"; }); },
         "Merging error. Scene contains corrupt data?"},
    };
    const std::string before = dumpGraph(context());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject file = own;
        c.edit(file);
        // A valid change is put beside the broken entry. If the merge kept the work done before
        // the fault, this new text would show in the dump.
        editSpoken(file, "F-2", "en_US", [](QJsonObject& s) { s["text"] = "Changed before the fault"; });
        const ZNError error = merge(file);
        // The whole message is compared, so the strings in the table must match the program's
        // letter for letter, odd capitals included.
        EXPECT_EQ(error.message, QString::fromLatin1(c.message));
        EXPECT_EQ(dumpGraph(context()), before);
    }
}

// Characters are matched by name while their uuid may change. The first part checks which uuid BOB
// ends up with, the second which unused characters are removed.
TEST_F(ProjectMerge, CharactersKeepTheirIdentityAndUnusedOnesGoByTheirName)
{
    // The file's uuid is taken only when it is free; absent or used by another, the project's stays.
    struct Case {
        const char* what;
        QJsonValue fileUuid;
        const char* expected;
    };
    // BOB starts as C-BOB. Taking C-ALICE from the file would leave two characters with one uuid,
    // so a uuid already in use is refused and a free one such as C-BOB-2 is accepted.
    const Case cases[] = {
        {"absent", QJsonValue(QJsonValue::Undefined), "C-BOB"},
        {"used by another character", QJsonValue("C-ALICE"), "C-BOB"},
        {"free", QJsonValue("C-BOB-2"), "C-BOB-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        QJsonObject file = own;
        editListEntry(file, "characters", 1, [&](QJsonObject& ch) {
            // The entry is chosen by position, so this guards against a fixture whose list comes
            // in another order.
            ASSERT_EQ(ch.value("name").toString(), QStringLiteral("BOB"));
            if (c.fileUuid.isUndefined())
                ch.remove("uuid");
            else
                ch["uuid"] = c.fileUuid;
        });
        ASSERT_TRUE(merge(file).isNull());
        EXPECT_EQ(optionalText(ZNCharacter::characterWithName(QStringLiteral("BOB"), &context())->uuid()),
                  QString::fromLatin1(c.expected));
        EXPECT_EQ(optionalText(ZNCharacter::characterWithName(QStringLiteral("ALICE"), &context())->uuid()),
                  QStringLiteral("C-ALICE"));
    }

    // A character listed by "name" that no line uses any more goes; a real "<No name>" does not.
    fresh();
    // Inserted after fresh() made the export, so the file does not list this character. It uses
    // the placeholder text as its real name.
    auto* nameless = context().insert<ZNCharacter>();
    nameless->setName(QStringLiteral("<No name>"));
    // The object was put straight into the context, so the project is told to load its characters
    // again before the merge.
    target->project()->reloadCharacters();
    QJsonObject file = own;
    // Giving F-2 to BOB leaves ALICE without a line. She is still in the file's list, so it is the
    // lack of use that removes her.
    editLine(file, "F-2", [](QJsonObject& l) { l["character"] = "BOB"; });
    ASSERT_TRUE(merge(file, {false, false, true, true}).isNull());
    EXPECT_EQ(ZNCharacter::characterWithName(QStringLiteral("ALICE"), &context()), nullptr);
    EXPECT_NE(ZNCharacter::characterWithName(QStringLiteral("BOB"), &context()), nullptr);
    EXPECT_NE(ZNCharacter::characterWithName(QStringLiteral("<No name>"), &context()), nullptr);
}

// "Hi you" has six characters, and the second word claims 3 + 40 = 43. The merge has to derive
// ranges from the text instead, where "you" runs from 3 to 6.
TEST_F(ProjectMerge, WordRangesOutsideTheirTextAreRebuiltFromIt)
{
    editSpoken(own, "F-1", "en_US", [](QJsonObject& s) {
        s["text"] = "Hi you";
        s["words"] = QJsonArray{
            QJsonObject{
                {"location", 0}, {"length", 2}, {"text", "Hi"}, {"normalizedStart", 0.0}, {"normalizedDuration", 0.5}},
            QJsonObject{{"location", 3},
                        {"length", 40},
                        {"text", "you"},
                        {"normalizedStart", 0.5},
                        {"normalizedDuration", 0.5}}};
    });
    ASSERT_TRUE(merge(own).isNull());
    ZNSpokenLine* en = spoken("F-1", "en_US");
    EXPECT_EQ(wordTexts(en), (QStringList{"Hi", "you"}));
    // Each word must end within the text, with an absent location or length counted as 0.
    for (const ZNWord* w : en->sortedWordList())
        EXPECT_LE(w->location().value_or(0) + w->length().value_or(0), en->scriptText().size());
}

// --- the manager, with the user's answers scripted

class ProjectMergeManagerTest : public ProjectMerge {
protected:
    // The base set-up must run first, as it creates the target that the manager and the observers
    // are given. Tests of this class should not call fresh(), which would replace that document
    // under them.
    void SetUp() override
    {
        ProjectMerge::SetUp();
        alerts = installScriptedAlerts();
        manager = std::make_unique<ZNProjectMergeManager>(target);
        // Runs at the end of a cancelled or failed attempt as well as a successful one. Tests wait
        // for ended and then read merged to tell which it was.
        manager->setEndHandler([this](bool done) {
            ended = true;
            merged = done;
        });
        // Listens for this document's notifications alone and records them in the order they
        // arrive. The name is captured by value, because the loop variable is gone by the time a
        // notification comes.
        for (const char* name : {kZNDefaultLanguageDidChangeNotification, kZNCharacterOrderChnageNotification,
                                 kZNRefreshUserInterfaceNotification, kZNIndexOfDefaultLanguageMayChangeNotification})
            observers.emplace_back(NotificationCenter::defaultCenter().addObserver(
                QString::fromLatin1(name), target->notificationObject(),
                [this, name](const Notification&) { posted << QString::fromLatin1(name); }));
    }
    // Clears the results before starting, so an attempt that ends quickly is not overwritten and a
    // second start in one test sees its own notifications alone.
    void start(const QJsonObject& file)
    {
        ended = merged = false;
        posted.clear();
        manager->startMergeProjectWith(write(file));
    }
    // Returns the window while it is shown and nullptr otherwise, so it can serve as a waiting
    // condition. Visibility has to be tested because the controller is kept after a cancelled
    // attempt, when a non-null pointer alone would say too little.
    QDialog* optionsSheet()
    {
        ZNProjectMergeOptionWindowController* c = manager->mergeOptionWindowController();
        return c && c->window() && c->window()->isVisible() ? c->window() : nullptr;
    }

    ScriptedAlertService* alerts = nullptr;
    // Members of this class are destroyed before those of the base, so the observers and the
    // manager are gone before the document is.
    std::unique_ptr<ZNProjectMergeManager> manager;
    std::vector<ScopedObserver> observers;
    QStringList posted;
    bool ended = false;
    bool merged = false;
};

// The file shares all three lines and neither adds nor lacks one, so there is nothing to ask: no
// alert and no options sheet, though the changed text is still merged.
TEST_F(ProjectMergeManagerTest, TheOwnExportMergesAtOnceAndRefreshesTheInterface)
{
    editSpoken(own, "F-2", "en_US", [](QJsonObject& s) { s["text"] = "General Grievous"; });
    start(own);
    ASSERT_TRUE(runUntil([&] { return ended; }, 20000));
    EXPECT_TRUE(merged);
    EXPECT_TRUE(alerts->requests().empty());
    EXPECT_EQ(manager->mergeOptionWindowController(), nullptr);
    EXPECT_EQ(spoken("F-2", "en_US")->scriptText(), QStringLiteral("General Grievous"));
    // The task's own reloads come first; the manager's four last, in this order.
    EXPECT_EQ(posted.mid(posted.size() - 4),
              (QStringList{kZNDefaultLanguageDidChangeNotification, kZNCharacterOrderChnageNotification,
                           kZNRefreshUserInterfaceNotification, kZNIndexOfDefaultLanguageMayChangeNotification}));
}

TEST_F(ProjectMergeManagerTest, AFileSharingNoLineAsksFirst)
{
    // Scene S-1 is shared but its single line X-1 is not. It is the lack of a shared line that
    // brings up the question, not the scenes.
    QJsonObject other = own;
    other["scenes"] =
        QJsonArray{QJsonObject{{"uuid", "S-1"}, {"children", QJsonArray{newLine("X-1", "BOB", 3601, "Other")}}}};
    const std::string before = dumpGraph(context());

    // The answer is an index into the buttons, Merge being 0 and Cancel 1. It is queued before
    // start() so that it is ready when the alert asks.
    alerts->enqueue(1); // Cancel
    start(other);
    ASSERT_TRUE(runUntil([&] { return ended; }, 20000));
    EXPECT_FALSE(merged);
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Merge Project"));
    EXPECT_EQ(alerts->requests()[0].buttons, (QStringList{"Merge", "Cancel"}));
    EXPECT_EQ(dumpGraph(context()), before);

    alerts->enqueue(0); // Merge: then the options, which offer both choices
    start(other);
    ASSERT_TRUE(runUntil([&] { return optionsSheet() != nullptr; }, 20000));
    ZNProjectMergeOptionWindowController* options = manager->mergeOptionWindowController();
    // X-1 is new to the project and F-1 to F-3 are missing from the file, so both choices have
    // something to act on.
    EXPECT_TRUE(options->canAddLines());
    EXPECT_TRUE(options->canDeleteLines());
    // Ticks the box itself rather than calling the setter, so the test also covers the link from
    // the widget to the option used by the merge.
    options->window()->findChild<QCheckBox*>(QStringLiteral("shouldAddLines"))->setChecked(true);
    options->confirmMerge();
    ASSERT_TRUE(runUntil([&] { return ended; }, 20000));
    EXPECT_TRUE(merged);
    EXPECT_NE(line("X-1"), nullptr);
    EXPECT_NE(line("F-1"), nullptr) << "deleting was not chosen";
}

// The same manager is used for two attempts, one cancelled and one confirmed, to show what the
// options controller carries from one to the other.
TEST_F(ProjectMergeManagerTest, TheOptionsOfferOnlyWhatMeansSomethingAndStartAnewAfterAMerge)
{
    QJsonObject adding = own;
    // The file holds the three known lines and one more, so there is something to add and nothing
    // to delete.
    putLine(adding, 0, newLine("F-NEW", "BOB", 3606, "Again"));

    // Cancelled with both set: the controller keeps them for the next attempt.
    start(adding);
    ASSERT_TRUE(runUntil([&] { return optionsSheet() != nullptr; }, 20000));
    ZNProjectMergeOptionWindowController* options = manager->mergeOptionWindowController();
    EXPECT_TRUE(options->canAddLines());
    EXPECT_FALSE(options->canDeleteLines());
    EXPECT_FALSE(options->window()->findChild<QCheckBox*>(QStringLiteral("shouldDeleteLines"))->isEnabled());
    // The setters accept both values, even for deleting, whose check box is disabled.
    options->setShouldAddLines(true);
    options->setShouldDeleteLines(true);
    options->cancelMerge();
    ASSERT_TRUE(runUntil([&] { return ended; }, 20000));
    EXPECT_FALSE(merged);
    EXPECT_EQ(line("F-NEW"), nullptr);

    // A delete choice left over has no effect while deleting is not offered.
    start(adding);
    ASSERT_TRUE(runUntil([&] { return optionsSheet() != nullptr; }, 20000));
    EXPECT_TRUE(manager->mergeOptionWindowController()->shouldDeleteLines());
    // Confirmed without setting anything again. F-NEW is added below because the add choice
    // survived the cancelled attempt, just as the delete choice did.
    manager->mergeOptionWindowController()->confirmMerge();
    ASSERT_TRUE(runUntil([&] { return ended; }, 20000));
    EXPECT_TRUE(merged);
    EXPECT_NE(line("F-NEW"), nullptr);
    // Three lines of the project plus F-NEW make four, so the leftover delete choice removed
    // nothing.
    EXPECT_EQ(context().count<ZNFilmedLine>(), 4u);
    EXPECT_EQ(manager->mergeOptionWindowController(), nullptr) << "released after a merge";
}

// The scene in this file has no uuid, which stops the attempt before any merging. The end handler
// must still run, or the caller would wait for ever.
TEST_F(ProjectMergeManagerTest, FailuresAreShownAndChangeNothing)
{
    const std::string before = dumpGraph(context());
    // start() takes an object and would reset this itself, but here raw bytes go straight to the
    // manager, so the flag is cleared by hand.
    ended = false;
    manager->startMergeProjectWith(write(QByteArray("{\"scenes\": [{\"children\": []}]}")));
    ASSERT_TRUE(runUntil([&] { return ended; }, 20000));
    EXPECT_FALSE(merged);
    ASSERT_FALSE(alerts->requests().empty());
    // The last alert is the one that reports the failure, with the error's text as its title.
    EXPECT_EQ(alerts->requests().back().title, QStringLiteral("Corrupt Input Project Data"));
    EXPECT_EQ(dumpGraph(context()), before);
}

} // namespace
} // namespace zn::test
