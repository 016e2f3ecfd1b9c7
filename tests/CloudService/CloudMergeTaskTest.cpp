/*
 * Plays a cloud synchronisation against a small fixture project and checks what the open document
 * holds afterwards. A test starts with two equal dictionaries, local for the last agreed state and
 * remote for the cloud's copy, edits remote or the project itself, and calls merge(). That reads
 * the project anew, lets ZNRemoteProjectMergeManager compare it with remote, and gives the diff
 * lists to a ZNCloudMergeTask. Results are then read from the object context, not from the
 * dictionaries. One test skips the task and checks that an unedited project yields no differences
 * at all.
 */
#include "CloudService/ZNCloudMergeTask.h"
#include "CloudService/ZNCloudProjectDictionary.h"
#include "CloudService/ZNRemoteProjectMergeManager.h"

#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNNoteArchive.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNTimelineMarker.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Support/FixtureProject.h"
#include "Support/TestUtil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMultiMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Both copies agreed at kPushed (after the fixture's objects were made); the cloud copy was
// exported later.
constexpr double kPushed = 1800000000;
// Entries the tests add are dated kPushed + 10 or kPushed + 50, so they are newer than the last
// push and older than this export.
constexpr double kRemoteTime = kPushed + 100;

// The list keeps the order of the range it is given, so the caller's fetch decides it. An empty
// range gives an empty list, and the key is still inserted by projectDictionary.
QVariantList listOf(const auto& objects, auto dictionary)
{
    QVariantList list;
    for (const auto* object : objects)
        list.append(dictionary(object));
    return list;
}

// The project in the form an upload sends.
QVariantMap projectDictionary(ObjectContext* context)
{
    QVariantMap top;
    const ZNProject* project = ZNProject::projectInManagedObjectContext(context);
    // The same time that merge() passes to the diff calls, so the dictionary and the arguments
    // agree about when the cloud copy was made.
    top.insert("project", QVariantMap{{"exportedTime", kRemoteTime}});
    // Lines have no list of their own: a scene carries them under "children", and a line carries
    // its spoken lines the same way. Helpers that look for a line therefore have to go through the
    // scenes.
    top.insert("scenes", listOf(project->allSortedScenes(),
                                [](const ZNScene* s) { return s->cloudCompatibleDictionaryRepresentation(); }));
    top.insert("characters", listOf(context->fetch<ZNCharacter>(),
                                    [](const ZNCharacter* c) { return c->intermediateDataInDictionary(); }));
    top.insert("languages", listOf(ZNLanguage::allProjectLanguagesInContext(context),
                                   [](const ZNLanguage* l) { return l->cloudCompatibleDictionaryRepresentation(); }));
    top.insert("markers", listOf(context->fetch<ZNTimelineMarker>(),
                                 [](const ZNTimelineMarker* m) { return m->intermediateDataInDictionary(); }));
    top.insert("detectionSymbols", listOf(context->fetch<ZNDetectionSymbol>(), [](const ZNDetectionSymbol* d) {
                   return d->intermediateDataInDictionary();
               }));
    return top;
}

// Edits a list entry of the dictionary found by a key's value: scene "S-1", its line "F-1", ...
QVariantMap& entry(QVariantMap& top, const QString& listKey, const QString& key, const QString& value)
{
    // What comes back is a copy of the entry, held in one static map that the next call
    // overwrites. Changing it leaves top as it was, so callers copy it into a variable, edit that
    // and hand it to replaceEntry.
    static QVariantMap none;
    QVariantList list = top.value(listKey).toList();
    for (QVariant& item : list) {
        if (item.toMap().value(key).toString() == value) {
            none = item.toMap();
            return none;
        }
    }
    // ASSERT macros need a function returning void, so a miss is recorded as a plain failure and
    // the test runs on.
    ADD_FAILURE() << "no " << listKey.toStdString() << " entry " << value.toStdString();
    return none;
}

// Finds the entry by the replacement's own value under key, so that field has to stay the same. To
// give an entry a new identity, remove it and append another, as the character test does with
// ALICE.
void replaceEntry(QVariantMap& top, const QString& listKey, const QString& key, const QVariantMap& replacement)
{
    QVariantList list = top.value(listKey).toList();
    for (QVariant& item : list) {
        if (item.toMap().value(key).toString() == replacement.value(key).toString())
            item = replacement;
    }
    top.insert(listKey, list);
}

void removeEntry(QVariantMap& top, const QString& listKey, const QString& key, const QString& value)
{
    QVariantList list = top.value(listKey).toList();
    // Compares as strings and exactly, so a language code must be given in the dictionary's form:
    // "en-US" finds the entry, "en_US" would remove nothing.
    list.removeIf([&](const QVariant& item) { return item.toMap().value(key).toString() == value; });
    top.insert(listKey, list);
}

// A line of the remote dictionary, edited in place by a function.
void editLine(QVariantMap& top, const QString& lineUUID, const std::function<void(QVariantMap&)>& edit)
{
    // QVariant hands out copies of its lists and maps, so every level is taken out, changed and
    // put back on the way up: line, lines, scene, scenes. Leave out one of these steps and the
    // edit is lost without any error.
    QVariantList scenes = top.value("scenes").toList();
    for (QVariant& sceneValue : scenes) {
        QVariantMap scene = sceneValue.toMap();
        QVariantList lines = scene.value("children").toList();
        for (QVariant& lineValue : lines) {
            QVariantMap line = lineValue.toMap();
            if (line.value("uuid").toString() == lineUUID) {
                // Some callers use this to copy the line into a variable and change nothing; the
                // same line is then written back. With an unknown uuid the function isn't called.
                edit(line);
                lineValue = line;
            }
        }
        scene.insert("children", lines);
        sceneValue = scene;
    }
    top.insert("scenes", scenes);
}

// A line the cloud added after the last push, made from another: "F-NEW", its spoken lines
// "N-<language>".
QVariantMap lineAddedOnTheCloud(QVariantMap line, const QString& character, double start)
{
    // The line was passed by value, so the one it is modelled on keeps its uuid and both can stand
    // in the same dictionary.
    line.insert("uuid", "F-NEW");
    line.insert("character", character);
    // Between the last push and the export, which dates the line as one made on the cloud since
    // the two copies agreed.
    line.insert("createdAt", kPushed + 50);
    line.insert("start", start);
    QVariantList spokenLines = line.value("children").toList();
    for (QVariant& value : spokenLines) {
        QVariantMap spoken = value.toMap();
        // The copied spoken lines still carry the uuids of the original's, so they need new ones
        // as well. The French one becomes "N-fr", which the tests look up to see that the children
        // came along.
        spoken.insert("uuid", "N-" + spoken.value("language").toString());
        spoken.insert("createdAt", kPushed + 50);
        value = spoken;
    }
    line.insert("children", spokenLines);
    return line;
}

// Keeps one open document along with the two dictionaries that stand for the last agreement and
// the cloud. Tests edit remote freely; local changes just when a new agreement is meant to begin,
// as between the rounds of the word test.
class CloudMergeTaskTest : public testing::Test {
protected:
    void SetUp() override
    {
        alerts = installScriptedAlerts();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        // The fixture is built in a context of its own and saved, and the document then reads that
        // file. The merge thus works on objects loaded from a store, not on ones just created in
        // memory.
        ObjectContext built(ZNProjectModel::sharedModel());
        buildFixtureProject(built);
        const QString path = dir.filePath(QStringLiteral("merge.znproj"));
        ZNError error;
        ASSERT_TRUE(built.saveAs(path, StoreFormat::SQLite, &error)) << error.message.toStdString();
        document = std::make_unique<Document>(&defaults);
        ASSERT_TRUE(document->readFromURL(path, &error)) << error.message.toStdString();
        document->windowControllerDidLoadNib();
        // Lets work queued by opening the document finish, so that the dictionaries below describe
        // a settled project.
        drainEvents();
        local = projectDictionary(context());
        // Both start out equal, but they are separate values: editing remote detaches it and local
        // keeps the agreed state.
        remote = local;
    }
    void TearDown() override
    {
        document->close();
        installScriptedAlerts();
    }
    ObjectContext* context() const { return document->managedObjectContext(); }

    // Compares the remote dictionary with the project as it is now, as a synchronisation does,
    // with the last agreed state being the project as it was at SetUp, and merges.
    void merge()
    {
        // Read again instead of reusing local, because a test may have changed the project since
        // SetUp. The test with renewed identifiers depends on it: its nodes are "R-1" and so on
        // here, while local still says "F-1".
        const QVariantMap now = projectDictionary(context());
        ZNRemoteProjectMergeManager manager;
        // Taken from local and not from now, so identifiers given out after the last agreement
        // don't pass for agreed ones.
        manager.setLastSyncedKeys(ZNSyncedKeys::fromProjectDictionary(local));
        const auto list = [](const QVariantMap& top, const char* key) { return top.value(key).toList(); };
        auto task = std::make_shared<ZNCloudMergeTask>(document.get());
        task->setDict(remote);
        task->setLanguageDiffs(
            manager.languageDiffList(list(remote, "languages"), list(now, "languages"), kRemoteTime, kPushed, true));
        task->setTimelineMarkerDiffs(
            manager.timelineMarkerDiffList(list(remote, "markers"), list(now, "markers"), kRemoteTime, kPushed));
        task->setCharacterDiffs(
            manager.characterDiffList(list(remote, "characters"), list(now, "characters"), kRemoteTime, kPushed));
        task->setSceneDiffs(manager.sceneDiffList(list(remote, "scenes"), list(now, "scenes"), kRemoteTime, kPushed));
        // Scenes and lines are both compared from the "scenes" lists, since the lines are nested
        // in them, but they give two separate diff lists.
        task->setLineDiffs(manager.lineDiffList(list(remote, "scenes"), list(now, "scenes"), kRemoteTime, kPushed));
        task->setDetectionSymbolDiffs(manager.detectionSymbolDiffList(
            list(remote, "detectionSymbols"), list(now, "detectionSymbols"), kRemoteTime, kPushed));
        bool done = false;
        bool succeeded = false;
        // The block writes to variables of this function, so the wait below has to see it called
        // before merge() returns.
        task->setCompletionBlock([&](bool success, const ZNError&) {
            done = true;
            succeeded = success;
        });
        // As the synchronisation does: the merge's own changes are not local edits.
        document->setSyncronising(true);
        task->start();
        // A failing ASSERT leaves merge() alone, not the test that called it, so the test's own
        // checks still run and may report follow-up failures.
        ASSERT_TRUE(runUntil([&] { return done; }));
        ASSERT_TRUE(succeeded);
        // Changes made by the merge may have queued further work; it runs here, before a test
        // looks at the result.
        drainEvents();
    }
    // A null result means that the project has no such line, which is how the tests check for
    // deletions and for entries left out.
    ZNFilmedLine* filmed(const QString& uuid) const { return ZNFilmedLine::filmedLineWithUUID(uuid, context()); }
    ZNSpokenLine* spoken(const QString& uuid) const { return ZNSpokenLine::spokenLineWithUUID(uuid, context()); }

    // Members are built in this order and destroyed in reverse. dir comes first because defaults
    // keeps its file in it, and document comes after defaults because it is given a pointer to
    // them.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ScriptedAlertService* alerts = nullptr;
    std::unique_ptr<Document> document;
    QVariantMap local;
    QVariantMap remote;
};

TEST_F(CloudMergeTaskTest, ALanguageAddedOnTheCloudGivesEveryLineASpokenLineInIt)
{
    // The cloud sends the language alone and no German spoken lines, so those found at the end
    // have to be made by the merge.
    QVariantList languages = remote.value("languages").toList();
    languages.append(QVariantMap{{"code", "de-DE"}, {"name", "German"}, {"isDefault", false}});
    remote.insert("languages", languages);
    merge();
    // The code came as "de-DE" and is looked up as "de_DE": the project writes codes with an
    // underscore, and the merge has to convert them.
    const ZNLanguage* german = ZNLanguage::exitingLanguageWithCode("de_DE", context());
    ASSERT_NE(german, nullptr);
    EXPECT_EQ(german->code().value_or(QString()), "de_DE");
    for (const ZNFilmedLine* line : context()->fetch<ZNFilmedLine>())
        EXPECT_NE(line->spokenLineInLanguage(german), nullptr) << line->uuid().value_or(QString()).toStdString();
}

TEST_F(CloudMergeTaskTest, RemovingTheDefaultLanguageOnTheCloudLeavesOneDefault)
{
    removeEntry(remote, "languages", "code", "en-US"); // the cloud writes codes with "-"
    // English was the default, so the cloud copy has to name another one; without this edit remote
    // would hold no default language at all.
    QVariantMap french = entry(remote, "languages", "code", "fr");
    french.insert("isDefault", true);
    replaceEntry(remote, "languages", "code", french);
    merge();
    EXPECT_EQ(ZNLanguage::exitingLanguageWithCode("en_US", context()), nullptr);
    const ZNLanguage* fallback = ZNLanguage::currentDefaultLanguageInContext(context());
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->code().value_or(QString()), "fr");
    // Counts the marks themselves. currentDefaultLanguageInContext returns a single language and
    // could not show that a second one is marked too.
    const auto languageDefaults =
        context()->fetch<ZNLanguage>([](const ZNLanguage& l) { return l.isDefault().value_or(false); });
    EXPECT_EQ(languageDefaults.size(), 1u);
    // Not one spoken line may still point at English or at no language, so the English ones can't
    // outlive their language.
    for (const ZNSpokenLine* line : context()->fetch<ZNSpokenLine>())
        EXPECT_EQ(line->language(), fallback) << line->uuid().value_or(QString()).toStdString();
}

TEST_F(CloudMergeTaskTest, CharactersKeepTheirIdentityThroughARenameAndTakeTheCloudsOneByName)
{
    // The uuid stays "C-BOB" and the name changes, so the merge must rename the existing character
    // and not make a second one.
    QVariantMap bob = entry(remote, "characters", "uuid", "C-BOB");
    bob.insert("name", "ROBERT");
    replaceEntry(remote, "characters", "uuid", bob);
    // A line refers to its character by name, not by uuid. The renamed character has to be in
    // place when the merge looks for "ROBERT".
    editLine(remote, "F-1", [](QVariantMap& line) { line.insert("character", "ROBERT"); });
    // ALICE is known on the cloud under another uuid: the local one takes it.
    removeEntry(remote, "characters", "uuid", "C-ALICE");
    // Read from local, because the entry has just been taken out of remote. The copy is then given
    // the cloud's uuid and an actor's name.
    QVariantMap alice = entry(local, "characters", "uuid", "C-ALICE");
    alice.insert("uuid", "C-ALICE-CLOUD");
    alice.insert("actorName", "Alice Actor");
    QVariantList characters = remote.value("characters").toList();
    characters.append(alice);
    remote.insert("characters", characters);
    merge();
    const ZNCharacter* robert = ZNCharacter::characterWithUUID("C-BOB", context());
    ASSERT_NE(robert, nullptr);
    EXPECT_EQ(robert->name().value_or(QString()), "ROBERT");
    EXPECT_EQ(filmed("F-1")->character(), robert);
    // The actor's name was set on the cloud's entry, so finding it under ALICE shows that the
    // entry with the other uuid was matched by name.
    EXPECT_EQ(ZNCharacter::characterWithName("ALICE", context())->actorName().value_or(QString()), "Alice Actor");
}

TEST_F(CloudMergeTaskTest, LinesFollowTheCloudAcrossScenesAndAreDeletedAndAdded)
{
    // F-2 moves to the second scene; F-3 is deleted on the cloud (its scene stays); a new line
    // names a character the cloud does not know.
    QVariantMap moved;
    // Used for reading only: the line is kept here before the loop below takes it out of its
    // scene.
    editLine(remote, "F-2", [&](QVariantMap& line) { moved = line; });
    // Renamed first and dropped under the new name in the loop below, so that remote ends up with
    // no F-3 at all.
    editLine(remote, "F-3", [&](QVariantMap& line) { line.insert("uuid", "F-GONE"); });
    QVariantList scenes = remote.value("scenes").toList();
    for (QVariant& value : scenes) {
        QVariantMap scene = value.toMap();
        QVariantList lines = scene.value("children").toList();
        // Removal comes before the append. The other way round, S-2 would lose the F-2 it has just
        // been given.
        lines.removeIf([](const QVariant& l) {
            const QString uuid = l.toMap().value("uuid").toString();
            return uuid == "F-2" || uuid == "F-GONE";
        });
        if (scene.value("uuid") == "S-2") {
            lines.append(moved);
            // The new line is built from F-2 and so starts with its texts, but has its own uuid,
            // start and character name.
            lines.append(lineAddedOnTheCloud(moved, "NOBODY", 3670.0));
        }
        scene.insert("children", lines);
        value = scene;
    }
    remote.insert("scenes", scenes);
    merge();
    const ZNScene* ending = ZNScene::sceneWithUUID("S-2", context());
    ASSERT_NE(filmed("F-2"), nullptr);
    EXPECT_EQ(filmed("F-2")->parent(), ending);
    EXPECT_EQ(filmed("F-3"), nullptr);
    ASSERT_NE(ending, nullptr);
    const ZNFilmedLine* added = filmed("F-NEW");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->parent(), ending);
    // An unknown character name doesn't keep the line out: it is taken in without a character.
    EXPECT_EQ(added->character(), nullptr);
    EXPECT_NE(spoken("N-fr"), nullptr);
}

// Every identifier of this copy renewed (as a first upload does), then synchronised with a cloud
// copy that still has the old ones and gained a line of BOB's in the second scene: the project
// keeps each of its lines once, under its new identifier, and takes the cloud's line into the
// scene running at its start, with its character found by name.
TEST_F(CloudMergeTaskTest, IdentifiersRenewedHereThenSyncedLoseNothingAndDoubleNothing)
{
    QVariantMap added;
    // The line is passed on by value, so F-1 itself stays in remote unchanged and the copy is
    // added to S-2 below.
    editLine(remote, "F-1", [&](QVariantMap& line) { added = lineAddedOnTheCloud(line, "BOB", 3670.0); });
    QVariantList scenes = remote.value("scenes").toList();
    for (QVariant& value : scenes) {
        QVariantMap scene = value.toMap();
        if (scene.value("uuid") == "S-2") {
            QVariantList lines = scene.value("children").toList();
            lines.append(added);
            scene.insert("children", lines);
            value = scene;
        }
    }
    remote.insert("scenes", scenes);

    // Lines are compared by start and text because their uuids are what changes here. A multimap
    // keeps two lines that start at the same time apart.
    QMultiMap<double, QString> before; // start -> text of each line
    for (const ZNFilmedLine* line : context()->fetch<ZNFilmedLine>())
        before.insert(line->startTime(), line->scriptText());
    // One counter serves nodes and characters, so no two objects share an identifier. Scenes and
    // filmed lines are reached through ZNScriptNode, which is why S-1 and F-1 can be expected to
    // be gone below.
    int renewed = 0;
    for (ZNScriptNode* node : context()->fetch<ZNScriptNode>())
        node->setUuid(QStringLiteral("R-%1").arg(++renewed));
    for (ZNCharacter* character : context()->fetch<ZNCharacter>())
        character->setUuid(QStringLiteral("R-%1").arg(++renewed));

    merge();

    QMultiMap<double, QString> after;
    for (const ZNFilmedLine* line : context()->fetch<ZNFilmedLine>()) {
        // The cloud's own line is the one expected addition; everything else has to match the
        // state before the merge.
        if (line->uuid() != QStringLiteral("F-NEW"))
            after.insert(line->startTime(), line->scriptText());
    }
    EXPECT_EQ(after, before);
    // If the merge had taken the cloud's F-1 for a new line, it would turn up here under its old
    // identifier, next to its twin "R-" line.
    for (const char* old : {"F-1", "F-2", "F-3"})
        EXPECT_EQ(filmed(old), nullptr) << old;
    for (const char* old : {"S-1", "S-2"})
        EXPECT_EQ(ZNScene::sceneWithUUID(old, context()), nullptr) << old;
    // The fixture has two scenes and two characters; a third of either would mean that a cloud
    // entry was added instead of matched.
    EXPECT_EQ(context()->fetch<ZNScene>().size(), 2u);
    EXPECT_EQ(context()->fetch<ZNCharacter>().size(), 2u);
    const ZNFilmedLine* line = filmed("F-NEW");
    ASSERT_NE(line, nullptr);
    ASSERT_NE(line->parent(), nullptr);
    // The scene's uuid was renewed above, so it can no longer be found as "S-2" and is recognised
    // by its name.
    EXPECT_EQ(static_cast<const ZNScene*>(line->parent())->name(), QStringLiteral("Ending"));
    ASSERT_NE(line->character(), nullptr);
    EXPECT_EQ(line->character()->name(), QStringLiteral("BOB"));
    EXPECT_NE(spoken("N-fr"), nullptr);
}

// The project's own upload form, read back as the service answers it, is the same project: no
// line, spoken line, scene or character reads as changed (texts and kinds it never set included).
TEST_F(CloudMergeTaskTest, AnUntouchedProjectReadsAsUnchangedThroughTheCloud)
{
    const QVariantMap sent =
        dictionaryRepresentationOfProject(ZNProject::projectInManagedObjectContext(context()), QString());
    // Goes through JSON text types and back, as an answer of the service would. A value whose
    // QVariant type differs after that must still compare as equal.
    const QVariantMap answered = QJsonDocument::fromVariant(sent).object().toVariantMap();
    const auto list = [](const QVariantMap& top, const char* key) { return top.value(key).toList(); };
    ZNRemoteProjectMergeManager manager;
    // Gathers the nodes that do carry a flag, so an empty list is the good result and a failure
    // points at particular entries.
    const auto unchanged = [](const ZNDiffList& nodes) {
        QStringList flagged;
        for (const ZNRemoteProjectDiffResult& node : nodes) {
            if (node.hasFlag())
                flagged << node.description();
        }
        return flagged;
    };
    EXPECT_EQ(unchanged(manager.lineDiffList(list(answered, "scenes"), list(sent, "scenes"), kRemoteTime, kPushed)),
              QStringList());
    EXPECT_EQ(unchanged(manager.sceneDiffList(list(answered, "scenes"), list(sent, "scenes"), kRemoteTime, kPushed)),
              QStringList());
    EXPECT_EQ(unchanged(manager.characterDiffList(list(answered, "characters"), list(sent, "characters"), kRemoteTime,
                                                  kPushed)),
              QStringList());
    // Asked last, so that it covers the three comparisons made above with the same manager.
    EXPECT_FALSE(manager.localChangeProtectionOccurred());
}

TEST_F(CloudMergeTaskTest, ChangedSpokenLinesTakeTheCloudsWordsInItsOrderAndLocalOnlyOnesStay)
{
    editLine(remote, "F-1", [](QVariantMap& line) {
        QVariantList spokenLines = line.value("children").toList();
        spokenLines.removeIf([](const QVariant& s) { return s.toMap().value("language") == "fr"; });
        // With French gone, the first spoken line is the English one, P-1en; taken before the
        // removal it could be either.
        QVariantMap english = spokenLines.first().toMap();
        english.insert("text", "Hi you there");
        // Sent in the order "you", "Hi", "there", with locations 3, 0 and 7 in "Hi you there".
        // Sorted by place or by start, they must read Hi, you, there.
        english.insert("words", QVariantList{QVariantMap{{"location", 3},
                                                         {"length", 3},
                                                         {"text", "you"},
                                                         {"normalizedStart", 0.4},
                                                         {"normalizedDuration", 0.2}},
                                             QVariantMap{{"location", 0},
                                                         {"length", 2},
                                                         {"text", "Hi"},
                                                         {"normalizedStart", 0.0},
                                                         {"normalizedDuration", 0.4}},
                                             QVariantMap{{"location", 7},
                                                         {"length", 5},
                                                         {"text", "there"},
                                                         {"normalizedStart", 0.6},
                                                         {"normalizedDuration", 0.4}}});
        spokenLines[0] = english;
        line.insert("children", spokenLines);
    });
    merge();
    const ZNSpokenLine* english = spoken("P-1en");
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(english->scriptText(), "Hi you there");
    QStringList words;
    for (const ZNWord* word : english->sortedWordList())
        words << word->name().value_or(QString());
    EXPECT_EQ(words, (QStringList{"Hi", "you", "there"}));
    // The French spoken line exists only here now, made before the last agreement: the cloud
    // removed it, but a spoken line is only ever removed with its line.
    EXPECT_NE(spoken("P-1fr"), nullptr);
}

// Whether the cloud sends fewer words, as many or more, the spoken line ends with exactly the
// cloud's words and timings, and no word is left over. One synchronisation after the other, each
// starting from what the last one agreed.
TEST_F(CloudMergeTaskTest, ASpokenLinesWordsEndAsTheCloudsWhateverTheirNumber)
{
    // location and length count characters of the text: in "Oh hi you all", "you" is at 6 with
    // length 3. Start and duration stay within 0 to 1, as in 0.7 + 0.3 for "all".
    struct Word {
        qint64 location;
        qint64 length;
        QString text;
        double start;
        double duration;
    };
    // The order of the cases matters, since each round builds on the last. The word counts go 1,
    // 4, 2, 2: the second round has to add three words, the third to drop two, and the fourth
    // keeps the number but changes every text.
    const struct {
        const char* name;
        QString text;
        std::vector<Word> words;
    } cases[] = {
        {"fewer", "Hi", {{0, 2, "Hi", 0.0, 1.0}}},
        {"more",
         "Oh hi you all",
         {{0, 2, "Oh", 0.0, 0.2}, {3, 2, "hi", 0.2, 0.2}, {6, 3, "you", 0.4, 0.3}, {10, 3, "all", 0.7, 0.3}}},
        {"fewer, retimed", "Hello there", {{0, 5, "Hello", 0.0, 0.3}, {6, 5, "there", 0.5, 0.5}}},
        {"as many, other texts", "Howdy folks", {{0, 5, "Howdy", 0.1, 0.4}, {6, 5, "folks", 0.6, 0.4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editLine(remote, "F-1", [&](QVariantMap& line) {
            QVariantList spokenLines = line.value("children").toList();
            for (QVariant& value : spokenLines) {
                QVariantMap spokenLine = value.toMap();
                // Picks the English line by uuid, in any letter case; the other languages of F-1
                // pass through untouched.
                if (spokenLine.value("uuid").toString().compare("P-1en", Qt::CaseInsensitive) != 0)
                    continue;
                spokenLine.insert("text", c.text);
                QVariantList words;
                for (const Word& w : c.words) {
                    words << QVariantMap{{"location", w.location},
                                         {"length", w.length},
                                         {"text", w.text},
                                         {"normalizedStart", w.start},
                                         {"normalizedDuration", w.duration}};
                }
                spokenLine.insert("words", words);
                value = spokenLine;
            }
            line.insert("children", spokenLines);
        });
        merge();
        const ZNSpokenLine* english = spoken("P-1en");
        ASSERT_NE(english, nullptr);
        EXPECT_EQ(english->scriptText(), c.text);
        const std::vector<ZNWord*> words = english->sortedWordList();
        // Must be fatal, because the loop below uses one index for both lists.
        ASSERT_EQ(words.size(), c.words.size());
        for (std::size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(words[i]->name().value_or(QString()), c.words[i].text);
            // -1 is no valid place, length or time here, so a value that was never set fails the
            // check as well.
            EXPECT_EQ(words[i]->location().value_or(-1), c.words[i].location);
            EXPECT_EQ(words[i]->length().value_or(-1), c.words[i].length);
            EXPECT_DOUBLE_EQ(words[i]->normalStart().value_or(-1), c.words[i].start);
            EXPECT_DOUBLE_EQ(words[i]->normalDuration().value_or(-1), c.words[i].duration);
        }
        // Asks the whole context for words that point at the line, so one that sortedWordList
        // misses would still be counted. The next fetch finds words cut loose from their line but
        // not deleted.
        const auto ofTheLine = context()->fetch<ZNWord>([&](const ZNWord& w) { return w.spokenLine() == english; });
        EXPECT_EQ(ofTheLine.size(), c.words.size());
        const auto orphans = context()->fetch<ZNWord>([](const ZNWord& w) { return w.spokenLine() == nullptr; });
        EXPECT_TRUE(orphans.empty());
        // The merged project becomes both the agreed state and the cloud's copy, so the next
        // round's edit is the one difference between them.
        local = projectDictionary(context());
        remote = local;
    }
}

TEST_F(CloudMergeTaskTest, AChangedSceneTakesItsNoteStartAndShow)
{
    // The entry includes the scene's lines under "children"; they go back unchanged, so just the
    // scene's own values differ.
    QVariantMap scene = entry(remote, "scenes", "uuid", "S-1");
    scene.insert("name", "Cold open");
    scene.insert("note", "Shot again");
    scene.insert("start", 3590.0);
    scene.insert("show", false);
    replaceEntry(remote, "scenes", "uuid", scene);
    merge();
    const ZNScene* opening = ZNScene::sceneWithUUID("S-1", context());
    ASSERT_NE(opening, nullptr);
    EXPECT_EQ(opening->name().value_or(QString()), "Cold open");
    EXPECT_DOUBLE_EQ(opening->start().value_or(0), 3590.0);
    // The fallback values here differ from the expected ones, true against false and 0 against
    // 3590, so an attribute left unset can't pass.
    EXPECT_FALSE(opening->show().value_or(true));
    EXPECT_EQ(ZNScriptNode::noteString(opening->note()), "Shot again");
}

TEST_F(CloudMergeTaskTest, ASpokenLineInALanguageTheProjectLacksIsLeftOut)
{
    editLine(remote, "F-2", [](QVariantMap& line) {
        QVariantList spokenLines = line.value("children").toList();
        // A copy of an existing spoken line with its own uuid and a date after the last push, so
        // that it looks like a real addition. Its language is missing from remote's list as well
        // as from the project.
        QVariantMap klingon = spokenLines.first().toMap();
        klingon.insert("language", "tlh");
        klingon.insert("uuid", "P-2tlh");
        klingon.insert("createdAt", kPushed + 10);
        spokenLines.append(klingon);
        line.insert("children", spokenLines);
    });
    merge();
    EXPECT_EQ(spoken("P-2tlh"), nullptr);
    // Also rules out that the line was taken in under some other uuid with no language set.
    for (const ZNSpokenLine* line : context()->fetch<ZNSpokenLine>())
        EXPECT_NE(line->language(), nullptr) << line->uuid().value_or(QString()).toStdString();
}

TEST_F(CloudMergeTaskTest, NothingIsMarkedAsModifiedAfterTheMerge)
{
    // The marks are set before merge(), so the check below shows that they are cleared, not merely
    // that the merge sets none.
    for (ZNFilmedLine* line : context()->fetch<ZNFilmedLine>())
        line->setModifiedAfterSync(true);
    ZNCharacter::characterWithUUID("C-BOB", context())->setModifiedAfterSync(true);
    merge();
    // Entities are fetched by name and the mark is read by key, so one loop serves types that have
    // no common accessor. Scenes and lines come in under ZNScriptNode.
    for (const char* entity : {"ZNScriptNode", "ZNCharacter", "ZNTimelineMarker", "ZNDetectionSymbol", "ZNMediaFile",
                               "ZNWaveFormData", "ZNProject"}) {
        if (QLatin1String(entity) == QLatin1String("ZNProject"))
            continue; // the project's own mark belongs to the push that follows
        FetchRequest request;
        request.entityName = QLatin1String(entity);
        for (const ManagedObject* object : context()->fetch(request))
            EXPECT_FALSE(object->value("modifiedAfterSync").toBool()) << entity;
    }
}

} // namespace
} // namespace zn::test
