/*
 * Checks how the local and cloud copies of a project are compared, and which items come out as
 * changed, added, removed or untouched. The line tests start from one JSON line, wrap it in a
 * scene, alter a copy at a given path, pass the remote list and then the local one to
 * ZNRemoteProjectMergeManager, and read the resulting nodes back as short flag names. Tables of
 * cases drive the field rules, the line digests and the items present on one side. A manager keeps
 * state between calls: the record of synchronised keys must be set before a diff, and the
 * protection of local edits is read after it.
 */
#include "CloudService/ZNRemoteProjectMergeManager.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <ostream>

namespace zn {
namespace {

// A parse error is reported with the offending text but does not stop the test: the broken
// document then yields an empty dictionary, so later checks in the same test may fail as a
// consequence.
QVariantMap json(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object().toVariantMap();
}

// Appending map by map makes each dictionary one element of the list, which is the shape the
// project's "languages" and "markers" entries need.
QVariantList list(std::initializer_list<QVariantMap> items)
{
    QVariantList result;
    for (const QVariantMap& item : items)
        result.append(item);
    return result;
}

// Reduces a node to one word, so that expectations compare as strings and a failure shows the flag
// by name. The first flag set wins in the order below, so a node carrying two flags would show
// just the earlier one.
QString flagOf(const ZNRemoteProjectDiffResult& node)
{
    if (node.changed)
        return QStringLiteral("changed");
    if (node.removedFromRemote)
        return QStringLiteral("removedFromRemote");
    if (node.removedFromLocal)
        return QStringLiteral("removedFromLocal");
    if (node.addedFromLocal)
        return QStringLiteral("addedFromLocal");
    if (node.addedFromCloud)
        return QStringLiteral("addedFromCloud");
    return QStringLiteral("none");
}

// Both times go to every diff call, remote time first. The fixtures place creation times around
// kPushed: 100 lies before the last push and 1500 after it, while kRemoteTime is later than both.
constexpr double kRemoteTime = 2000;
constexpr double kPushed = 1000;

// The base line for nearly all cases. Its word ranges index into the spoken text: location 0,
// length 5 is "Hello" and location 6, length 5 is "there". The creation time of 100 is before
// kPushed, so an unpaired copy reads as removed unless a test changes the time or supplies a
// record. The keys are in upper case to show where the comparison lower-cases them.
const char* const kLine = R"({"uuid":"L-1","createdAt":100,"start":10,"scriptText":"Hello there","character":"ANNA",
    "startTimecode":"00:00:10:00","endTimecode":"00:00:12:00","note":"n","show":true,
    "children":[{"uuid":"S-1","createdAt":100,"language":"en_US","text":"Hello there","note":"n",
                 "end":"00:00:12:00","duration":2,"show":true,"done":false,"onScreenNote":"",
                 "onScreenOption":"0","screenPosition":"0",
                 "words":[{"location":0,"length":5,"text":"Hello","start":0,"duration":0.5},
                          {"location":6,"length":5,"text":"there","start":0.6,"duration":0.5}]}]})";

// The line becomes the scene's single child. Tests that need several lines replace "children"
// afterwards.
QVariantMap scene(const QVariantMap& line, const QString& uuid = QStringLiteral("SC-1"))
{
    QVariantMap result = json(R"({"createdAt":100,"name":"Opening","note":"n","start":0,"show":true})");
    result.insert(QStringLiteral("uuid"), uuid);
    result.insert(QStringLiteral("children"), QVariantList{line});
    return result;
}

// Sets a value at a path of keys and list positions in a copy of a dictionary.
QVariantMap with(QVariantMap item, const QStringList& path, const QVariant& value)
{
    // A path alternates keys and positions and must end in a key, so its length is odd. For
    // {"children", "0", "words", "1", "duration"} the first call takes position 0 of "children"
    // and recurses with {"words", "1", "duration"}, then with {"duration"}, where the value is
    // set.
    const QString key = path.first();
    if (path.size() == 1) {
        // An invalid QVariant removes the key, whereas QVariant::fromValue(nullptr) is valid and
        // stores a null. The cases for a missing note and a null note depend on this difference.
        if (value.isValid())
            item.insert(key, value);
        else
            item.remove(key);
        return item;
    }
    // The list and the map within it are copies, so the changed child has to be written back at
    // each level. The position must already exist, since nothing here extends the list.
    QVariantList children = item.value(key).toList();
    const int index = path.at(1).toInt();
    children[index] = with(children.at(index).toMap(), path.mid(2), value);
    item.insert(key, children);
    return item;
}

TEST(RemoteProjectDiff, IdenticalProjectsGiveNodesWithoutFlags)
{
    const QVariantList scenes{scene(json(kLine))};
    ZNRemoteProjectMergeManager manager;
    for (const ZNDiffList& nodes : {manager.sceneDiffList(scenes, scenes, kRemoteTime, kPushed),
                                    manager.lineDiffList(scenes, scenes, kRemoteTime, kPushed)}) {
        ASSERT_EQ(nodes.size(), 1);
        EXPECT_FALSE(nodes.first().hasFlag()) << nodes.first().description().toStdString();
        // A node without a flag has nothing to apply, so it carries no remote copy of the item.
        EXPECT_TRUE(nodes.first().remoteData.isEmpty());
    }
    // Asked after both diffs, so neither the scenes nor the lines may have triggered the
    // protection.
    EXPECT_FALSE(manager.localChangeProtectionOccurred());
}

// One remote deviation from kLine, with the flags expected on the line's node and on its child
// nodes.
struct LineCase {
    const char* name;
    QStringList remotePath; // where the remote line differs from the local one
    QVariant remoteValue; // invalid: the key is removed
    QString expectedFlag;
    // An empty list demands that the node has no children at all, as for an unflagged line.
    // {"none"} demands one child node without a flag: the line changed but its spoken line did
    // not.
    QStringList expectedChildFlags;
};

class RemoteLineDiff : public testing::TestWithParam<LineCase> { };

TEST_P(RemoteLineDiff, ComparesEveryFieldWithItsOwnRule)
{
    const LineCase& c = GetParam();
    const QVariantMap local = json(kLine);
    // Starting from the local line leaves the one path as the sole difference, so the resulting
    // flag can be put down to that field.
    const QVariantMap remote = with(local, c.remotePath, c.remoteValue);
    ZNRemoteProjectMergeManager manager;
    const ZNDiffList nodes = manager.lineDiffList({scene(remote)}, {scene(local)}, kRemoteTime, kPushed);
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_EQ(flagOf(nodes.first()), c.expectedFlag);
    QStringList childFlags;
    for (const ZNRemoteProjectDiffResult& child : nodes.first().children)
        childFlags << flagOf(child);
    EXPECT_EQ(childFlags, c.expectedChildFlags);
}

// Leads to the second word, "there", whose duration is 0.5 in kLine.
const QStringList kWordDuration{"children", "0", "words", "1", "duration"};

// The two start cases bracket the tolerance: against a local start of 10, 10.0005 still counts as
// equal and 10.001 does not. A changed word flags both the line and its spoken line, while a
// changed field of the line itself leaves the child at "none".
INSTANTIATE_TEST_SUITE_P(
    Fields, RemoteLineDiff,
    testing::Values(LineCase{"StartWithinTolerance", {"start"}, 10.0005, "none", {}},
                    LineCase{"StartPastTolerance", {"start"}, 10.001, "changed", {"none"}},
                    LineCase{"KeyInOtherCase", {"uuid"}, "l-1", "none", {}},
                    // The words are compared one by one: the only difference is a word's duration.
                    LineCase{"OneWordsDuration", kWordDuration, 0.9, "changed", {"changed"}},
                    LineCase{"CharacterRenamed", {"character"}, "ANNE", "changed", {"none"}},
                    // A note missing on both sides reads as a difference: the remote copy is applied.
                    LineCase{"NoteMissingRemotely", {"note"}, QVariant(), "changed", {"none"}},
                    // en-US and en_US are one language to the comparison.
                    LineCase{"LanguageSpelledOtherwise", {"children", "0", "language"}, "en-US", "none", {}}),
    [](const testing::TestParamInfo<LineCase>& testCase) { return std::string(testCase.param.name); });

// The cloud's line differs from the local one in one field (or reads equal under the rules):
// digests are told apart for every difference, and the diff, which trusts equal digests, flags
// what the full comparison says.
struct DigestCase {
    const char* name;
    QStringList remotePath;
    QVariant remoteValue; // invalid: the key is removed
    // False demands different digests and a "changed" node. True demands a node without a flag and
    // leaves the digests unchecked.
    bool equal; // equal under the comparison's rules
};

// GoogleTest prints parameters through this operator, so a failing case shows its name instead of
// the raw bytes of the struct. It has to stay in the struct's namespace to be found.
std::ostream& operator<<(std::ostream& out, const DigestCase& c)
{
    return out << c.name;
}

class RemoteLineDigest : public testing::TestWithParam<DigestCase> { };

// Holds three answers against each other for the same pair of lines: the digests, the direct
// comparison of the two dictionaries, and the diff that uses the local digests.
TEST_P(RemoteLineDigest, ALineDifferingInOneFieldNeverPassesForTheLocalOne)
{
    const DigestCase& c = GetParam();
    const QVariantMap local = json(kLine);
    const QVariantMap remote = with(local, c.remotePath, c.remoteValue);
    const ZNExportedLines localLines = ZNExportedLines::fromScenes({scene(local)});
    ASSERT_EQ(localLines.size(), 1);
    // Without this check the inequality below could pass for the wrong reason, because an empty
    // optional differs from any present digest. The remote digest is not required to exist: a
    // missing one also differs from the local one.
    ASSERT_TRUE(localLines.at(0).digest.has_value());
    const ZNExportedLines remoteLines = ZNExportedLines::fromScenes({scene(remote)});
    ASSERT_EQ(remoteLines.size(), 1);
    // Lines that are equal under the rules may still have different digests, as with a start of
    // 10.0005 against 10, so nothing is demanded of them here. The diff below must still leave
    // such a line unflagged.
    if (!c.equal) {
        EXPECT_NE(remoteLines.at(0).digest, localLines.at(0).digest);
    }
    // Whatever the digest, the line's key and start are read in the same walk.
    EXPECT_EQ(remoteLines.at(0).key, QStringLiteral("l-1"));
    // The start is expected exactly as the remote line holds it, without rounding to the
    // tolerance: 10.0005 must come back as 10.0005.
    EXPECT_EQ(remoteLines.at(0).start, remote.value(QStringLiteral("start")).toDouble());
    EXPECT_EQ(ZNRemoteProjectMergeManager::sameRemoteFilmedLine(remote, local), c.equal);

    ZNRemoteProjectMergeManager manager;
    // The local side is passed as exported lines here, with the digests checked above, and not as
    // scene dictionaries as in the other tests.
    const ZNDiffList nodes = manager.lineDiffList({scene(remote)}, localLines, kRemoteTime, kPushed);
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_EQ(flagOf(nodes.first()), c.equal ? QStringLiteral("none") : QStringLiteral("changed"));
}

// These two are prefixes, not complete paths: they end in a position, so a field name must be
// appended before they are passed to with().
const QStringList kSpoken{"children", "0"};
const QStringList kWord{"children", "0", "words", "1"};

INSTANTIATE_TEST_SUITE_P(
    Fields, RemoteLineDigest,
    testing::Values(DigestCase{"LineStart", {"start"}, 10.001, false},
                    DigestCase{"LineScriptText", {"scriptText"}, "Hello there!", false},
                    DigestCase{"LineCharacter", {"character"}, "ANNE", false},
                    DigestCase{"LineStartTimecode", {"startTimecode"}, "00:00:10:01", false},
                    DigestCase{"LineEndTimecode", {"endTimecode"}, "00:00:12:01", false},
                    DigestCase{"LineNote", {"note"}, "m", false},
                    DigestCase{"LineNoteMissing", {"note"}, QVariant(), false},
                    DigestCase{"LineNoteNull", {"note"}, QVariant::fromValue(nullptr), false},
                    DigestCase{"LineNoteANumber", {"note"}, 1, false}, DigestCase{"LineShow", {"show"}, false, false},
                    DigestCase{"SpokenUuid", kSpoken + QStringList{"uuid"}, "S-2", false},
                    DigestCase{"SpokenText", kSpoken + QStringList{"text"}, "Hello", false},
                    DigestCase{"SpokenNote", kSpoken + QStringList{"note"}, "", false},
                    DigestCase{"SpokenEnd", kSpoken + QStringList{"end"}, "00:00:12:02", false},
                    DigestCase{"SpokenDuration", kSpoken + QStringList{"duration"}, 2.001, false},
                    DigestCase{"SpokenShow", kSpoken + QStringList{"show"}, false, false},
                    DigestCase{"SpokenDone", kSpoken + QStringList{"done"}, true, false},
                    DigestCase{"SpokenOnScreenNote", kSpoken + QStringList{"onScreenNote"}, "x", false},
                    DigestCase{"SpokenOnScreenOption", kSpoken + QStringList{"onScreenOption"}, "1", false},
                    DigestCase{"SpokenScreenPosition", kSpoken + QStringList{"screenPosition"}, "2", false},
                    DigestCase{"SpokenWordsGone", kSpoken + QStringList{"words"}, QVariant(), false},
                    DigestCase{"WordLocation", kWord + QStringList{"location"}, 7, false},
                    DigestCase{"WordLength", kWord + QStringList{"length"}, 4, false},
                    DigestCase{"WordText", kWord + QStringList{"text"}, "There", false},
                    DigestCase{"WordStart", kWord + QStringList{"start"}, 0.601, false},
                    DigestCase{"WordDuration", kWord + QStringList{"duration"}, 0.499, false},
                    DigestCase{"WordLengthMissing", kWord + QStringList{"length"}, QVariant(), false},
                    // Equal under the rules, whatever their digests say.
                    DigestCase{"StartWithinTolerance", {"start"}, 10.0005, true},
                    DigestCase{"WordStartWithinTolerance", kWord + QStringList{"start"}, 0.6003, true},
                    DigestCase{"KeyInOtherCase", {"uuid"}, "l-1", true},
                    DigestCase{"SpokenKeyInOtherCase", kSpoken + QStringList{"uuid"}, "s-1", true},
                    DigestCase{"WordLocationAsAWholeNumber", kWord + QStringList{"location"}, qlonglong(6), true},
                    DigestCase{"ShowAsANumber", {"show"}, 1, true},
                    DigestCase{"DoneMissing", kSpoken + QStringList{"done"}, QVariant(), true},
                    DigestCase{"UncomparedKeyAdded", {"modifiedBy"}, "someone", true}),
    [](const testing::TestParamInfo<DigestCase>& testCase) { return std::string(testCase.param.name); });

// Two local lines under one key both pair with the cloud's line under it: each is compared by
// its own digest, and the one that differs is changed, in either order.
TEST(RemoteProjectDiff, LinesSharingAKeyAreEachComparedWithTheCloudsLine)
{
    const QVariantMap same = json(kLine);
    // The copy keeps the key L-1 and differs in its script text alone.
    const QVariantMap other = with(same, {"scriptText"}, "Another line");
    for (const bool otherFirst : {false, true}) {
        QVariantMap local = scene(same);
        local.insert(QStringLiteral("children"), otherFirst ? QVariantList{other, same} : QVariantList{same, other});
        ZNRemoteProjectMergeManager manager;
        const ZNDiffList nodes = manager.lineDiffList({scene(same)}, {local}, kRemoteTime, kPushed);
        // A single cloud line gives two nodes, one for each local line, so neither local line is
        // treated as present on one side only.
        ASSERT_EQ(nodes.size(), 2);
        QStringList flags;
        for (const ZNRemoteProjectDiffResult& node : nodes)
            flags << flagOf(node);
        // The nodes follow the order of the local lines, so the position of "changed" moves with
        // the line that differs.
        EXPECT_EQ(flags, otherFirst ? QStringList({"changed", "none"}) : QStringList({"none", "changed"}));
    }
}

// The same dictionary is passed for both sides, yet the line counts as changed: an absent note
// does not match another absent note. This is unlike "done", where a missing value reads as false.
TEST(RemoteProjectDiff, ATextMissingOnBothSidesDiffers)
{
    const QVariantMap line = with(json(kLine), {"note"}, QVariant());
    ZNRemoteProjectMergeManager manager;
    const ZNDiffList nodes = manager.lineDiffList({scene(line)}, {scene(line)}, kRemoteTime, kPushed);
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_TRUE(nodes.first().changed);
}

TEST(RemoteProjectDiff, LinesWithMoreSpokenLinesLocallyPairTheSharedLanguage)
{
    QVariantMap local = json(kLine);
    QVariantList spoken = local.value("children").toList();
    // The copy brings along the key S-1 and the creation time of 100, so both are replaced below
    // to make it a spoken line of its own.
    spoken.append(with(spoken.first().toMap(), {"language"}, "fr_FR"));
    spoken[1] = with(spoken[1].toMap(), {"uuid"}, "S-2");
    // The time decides the flag expected below: 1500 is after kPushed and gives "addedFromLocal",
    // while the inherited 100 would make the line read as removed from the remote.
    spoken[1] = with(spoken[1].toMap(), {"createdAt"}, 1500.0); // made here after the last push
    local.insert("children", spoken);
    ZNRemoteProjectMergeManager manager;
    const ZNDiffList nodes = manager.lineDiffList({scene(json(kLine))}, {scene(local)}, kRemoteTime, kPushed);
    ASSERT_EQ(nodes.size(), 1);
    // The extra spoken line alone is enough to flag the line, although its own fields match on
    // both sides.
    EXPECT_TRUE(nodes.first().changed);
    ASSERT_EQ(nodes.first().children.size(), 2);
    EXPECT_EQ(flagOf(nodes.first().children.at(0)), "none");
    EXPECT_EQ(flagOf(nodes.first().children.at(1)), "addedFromLocal");
    // The node keeps the key as written, in upper case, unlike the lower-cased keys of exported
    // lines and records.
    EXPECT_EQ(nodes.first().children.at(1).localUUID, "S-2");
}

TEST(RemoteProjectDiff, SpokenLinesPairOnlyByTheLanguageAsWritten)
{
    // The different start is needed to reach the pairing. With the language spelling as the sole
    // difference the line would count as equal and give no child nodes, as the
    // LanguageSpelledOtherwise case shows.
    const QVariantMap remote = with(with(json(kLine), {"children", "0", "language"}, "en-US"), {"start"}, 11.0);
    ZNRemoteProjectMergeManager manager;
    const ZNDiffList nodes = manager.lineDiffList({scene(remote)}, {scene(json(kLine))}, kRemoteTime, kPushed);
    ASSERT_EQ(nodes.size(), 1);
    ASSERT_TRUE(nodes.first().changed);
    // "en_US" and "en-US" do not pair, so the one spoken line on each side gives a node of its
    // own, the local one first.
    ASSERT_EQ(nodes.first().children.size(), 2);
    // Both copies were made before the last push: each reads as removed on the other side.
    EXPECT_EQ(flagOf(nodes.first().children.at(0)), "removedFromRemote");
    EXPECT_EQ(flagOf(nodes.first().children.at(1)), "removedFromLocal");
}

TEST(RemoteProjectDiff, ALocalEditIsProtectedAgainstTheCloudCopy)
{
    ZNRemoteProjectMergeManager manager;
    // The mark is on the line itself, so the whole line is protected: the cloud's different script
    // text raises no flag, and the manager reports that it held a change back.
    const QVariantMap local = with(json(kLine), {"modifiedAfterSync"}, true);
    const QVariantMap remote = with(json(kLine), {"scriptText"}, "Changed on the cloud");
    ZNDiffList nodes = manager.lineDiffList({scene(remote)}, {scene(local)}, kRemoteTime, kPushed);
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_FALSE(nodes.first().hasFlag());
    EXPECT_TRUE(manager.localChangeProtectionOccurred());

    // A spoken line edited here inside a line the cloud changed keeps its text.
    ZNRemoteProjectMergeManager inner;
    // Here the mark is on the spoken line alone. The line's start may still be taken from the
    // cloud, 11 instead of 10, while the spoken line's text may not. A second manager is used
    // because the first already reports a protected edit, which would make the last check below
    // pass regardless.
    const QVariantMap localSpoken = with(json(kLine), {"children", "0", "modifiedAfterSync"}, true);
    const QVariantMap remoteBoth = with(with(json(kLine), {"start"}, 11.0), {"children", "0", "text"}, "Other");
    nodes = inner.lineDiffList({scene(remoteBoth)}, {scene(localSpoken)}, kRemoteTime, kPushed);
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_TRUE(nodes.first().changed);
    ASSERT_EQ(nodes.first().children.size(), 1);
    EXPECT_FALSE(nodes.first().children.first().hasFlag());
    EXPECT_TRUE(inner.localChangeProtectionOccurred());
}

// The two calls differ in their last argument alone. The names differ in case on purpose: with the
// default flag left out, "English" against "english" raises no flag.
TEST(RemoteProjectDiff, TheDefaultFlagCountsOnlyWhenAskedFor)
{
    const QVariantList local{json(R"({"code":"en_US","name":"English","isDefault":true})")};
    const QVariantList remote{json(R"({"code":"en_US","name":"english","isDefault":false})")};
    ZNRemoteProjectMergeManager manager;
    EXPECT_FALSE(manager.languageDiffList(remote, local, kRemoteTime, kPushed, false).first().hasFlag());
    const ZNDiffList checked = manager.languageDiffList(remote, local, kRemoteTime, kPushed, true);
    EXPECT_TRUE(checked.first().changed);
    EXPECT_EQ(checked.first().remoteUUID, "en_US"); // as written, not lower-cased
}

// One-sided items. With a record of the last synchronised state, membership decides; without
// one, the creation time against the last push does, for both sides.
struct OneSidedCase {
    const char* name;
    const char* type;
    bool local; // present only locally (else only remotely)
    int recorded; // 1: in the record, 0: not, -1: no record kept
    // A negative value means that the item gets no creation time at all.
    double createdAt;
    const char* expected;
};

class OneSidedItems : public testing::TestWithParam<OneSidedCase> { };

// Maps a case's type name to the matching diff call. The remote list comes before the local one,
// as in the manager's own methods.
ZNDiffList diffOfType(ZNRemoteProjectMergeManager& manager, const QString& type, const QVariantList& remote,
                      const QVariantList& local)
{
    if (type == "Scene")
        return manager.sceneDiffList(remote, local, kRemoteTime, kPushed);
    if (type == "Character")
        return manager.characterDiffList(remote, local, kRemoteTime, kPushed);
    if (type == "DetectionSymbol")
        return manager.detectionSymbolDiffList(remote, local, kRemoteTime, kPushed);
    if (type == "Language")
        return manager.languageDiffList(remote, local, kRemoteTime, kPushed, true);
    // Any name not matched above ends up here, including "Marker", so a misspelt type would
    // silently test the markers.
    return manager.timelineMarkerDiffList(remote, local, kRemoteTime, kPushed);
}

TEST_P(OneSidedItems, AreJudgedByTheLastSynchronisedState)
{
    const OneSidedCase& c = GetParam();
    const QString type = QString::fromLatin1(c.type);
    // One dictionary serves all types by holding the same key under "uuid", "code" and "id".
    QVariantMap item{{"uuid", "K-1"}, {"code", "K-1"}, {"id", "K-1"}, {"name", "Item"}};
    if (c.createdAt >= 0)
        item.insert("createdAt", c.createdAt);
    ZNRemoteProjectMergeManager manager;
    // A record that does not contain the item (0) is still handed to the manager as an empty set
    // of keys. That differs from having no record (-1), where the manager has to go by the
    // creation time.
    if (c.recorded >= 0) {
        ZNSyncedKeys keys;
        if (c.recorded == 1) {
            // The key is put in lower case, the form in which records hold keys, although the item
            // carries "K-1". Filling all five sets lets the same record serve whichever type the
            // case names.
            for (QSet<QString>* set :
                 {&keys.scenes, &keys.characters, &keys.detectionSymbols, &keys.languages, &keys.markers})
                set->insert("k-1");
        }
        manager.setLastSyncedKeys(keys);
    }
    const QVariantList items{item};
    const ZNDiffList nodes = c.local ? diffOfType(manager, type, {}, items) : diffOfType(manager, type, items, {});
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_EQ(flagOf(nodes.first()), QString::fromLatin1(c.expected));
}

// Without a record the limit differs by side. At exactly 1000 a local scene reads as removed from
// the remote, while a remote scene still reads as added and needs 999 to read as removed here.
// With a record the time is ignored: a recorded character made at 1500 is removed, and an
// unrecorded one made at 10 is added. With neither a time nor a record, a local language is kept
// as added.
INSTANTIATE_TEST_SUITE_P(
    Membership, OneSidedItems,
    testing::Values(
        // Made here after the last push, before the other side pushed: kept, not "removed on the cloud".
        OneSidedCase{"SceneMadeHereSinceThePush", "Scene", true, -1, 1500, "addedFromLocal"},
        OneSidedCase{"SceneAtTheLastPush", "Scene", true, -1, kPushed, "removedFromRemote"},
        OneSidedCase{"RemoteSceneAtTheLastPush", "Scene", false, -1, kPushed, "addedFromCloud"},
        OneSidedCase{"RemoteSceneBeforeTheLastPush", "Scene", false, -1, kPushed - 1, "removedFromLocal"},
        // Made elsewhere before our last push but pushed later: the record knows it is new.
        OneSidedCase{"RemoteSceneNotRecorded", "Scene", false, 0, 10, "addedFromCloud"},
        OneSidedCase{"RemoteSceneRecorded", "Scene", false, 1, 10, "removedFromLocal"},
        OneSidedCase{"LocalCharacterRecorded", "Character", true, 1, 1500, "removedFromRemote"},
        OneSidedCase{"LocalCharacterNotRecorded", "Character", true, 0, 10, "addedFromLocal"},
        OneSidedCase{"LocalSymbolNotRecorded", "DetectionSymbol", true, 0, 10, "addedFromLocal"},
        OneSidedCase{"RemoteSymbolRecorded", "DetectionSymbol", false, 1, 5000, "removedFromLocal"},
        // Languages and markers carry no creation time: a record is the only way to tell.
        OneSidedCase{"LanguageAddedHere", "Language", true, 0, -1, "addedFromLocal"},
        OneSidedCase{"LanguageRemovedOnTheCloud", "Language", true, 1, -1, "removedFromRemote"},
        OneSidedCase{"LanguageWithoutRecordAfterARemoteUpdate", "Language", true, -1, -1, "addedFromLocal"},
        OneSidedCase{"MarkerAddedOnTheCloud", "Marker", false, 0, -1, "addedFromCloud"},
        OneSidedCase{"MarkerRemovedHere", "Marker", false, 1, -1, "removedFromLocal"}),
    [](const testing::TestParamInfo<OneSidedCase>& testCase) { return std::string(testCase.param.name); });

TEST(RemoteProjectDiff, SpokenLinesFollowTheRecordToo)
{
    QVariantMap remote = json(kLine);
    QVariantList spoken = remote.value("children").toList();
    // The French copy keeps the creation time of 100. By time alone it would count as removed
    // locally, so "addedFromCloud" for the unrecorded run shows that the record takes precedence.
    spoken.append(with(with(spoken.first().toMap(), {"language"}, "fr_FR"), {"uuid"}, "S-FR"));
    remote.insert("children", spoken);
    for (const bool recorded : {false, true}) {
        SCOPED_TRACE(recorded);
        ZNSyncedKeys keys;
        if (recorded)
            keys.spokenLines.insert("s-fr");
        ZNRemoteProjectMergeManager manager;
        // The record is set in both runs, empty in the first, so that the creation time is not
        // used in either.
        manager.setLastSyncedKeys(keys);
        const ZNDiffList nodes = manager.lineDiffList({scene(remote)}, {scene(json(kLine))}, kRemoteTime, kPushed);
        ASSERT_EQ(nodes.size(), 1);
        ASSERT_EQ(nodes.first().children.size(), 2);
        EXPECT_EQ(flagOf(nodes.first().children.at(1)), recorded ? "removedFromLocal" : "addedFromCloud");
    }
}

TEST(RemoteProjectDiff, TheRecordComesFromAProjectDictionaryAndSurvivesItsStoredForm)
{
    QVariantMap project;
    project.insert("scenes", QVariantList{scene(json(kLine), "SC-A")});
    project.insert("languages", list({json(R"({"code":"en_US"})")}));
    project.insert("markers", list({json(R"({"id":"M-7"})")}));
    ZNSyncedKeys keys = ZNSyncedKeys::fromProjectDictionary(project);
    // With no earlier record to compare with, the project's one spoken text is counted as an own
    // wording.
    keys.keepOwnWordings(std::nullopt, true);
    EXPECT_EQ(keys.ownWordings.size(), 1) << "a first push gives every wording";
    ZNSyncedKeys reworded = ZNSyncedKeys::fromProjectDictionary(project);
    // Gives the project's one spoken text the digest of a different text, so that it no longer
    // agrees with the wording kept in the first record.
    reworded.spokenTexts[reworded.spokenTexts.keys().value(0)] = ZNSyncedKeys::textDigest(QStringLiteral("Other"));
    reworded.keepOwnWordings(keys, false);
    EXPECT_TRUE(reworded.ownWordings.isEmpty()) << "a wording the cloud no longer holds is nobody's to be told of";
    // The sets hold lower-cased keys: "SC-A" becomes "sc-a" and "en_US" becomes "en_us". Lookups
    // in a record therefore have to use lower case as well.
    EXPECT_EQ(keys.scenes, QSet<QString>{"sc-a"});
    EXPECT_EQ(keys.filmedLines, QSet<QString>{"l-1"});
    EXPECT_EQ(keys.spokenLines, QSet<QString>{"s-1"});
    EXPECT_EQ(keys.languages, QSet<QString>{"en_us"});
    EXPECT_EQ(keys.markers, QSet<QString>{"m-7"});
    EXPECT_EQ(ZNSyncedKeys::fromJson(keys.toJson()), keys);
    // Empty input, a list at the top, a key that is not a string and an object with nothing but an
    // empty scene list are each refused as a whole. A partly read record would be harmful: a key
    // missing from it makes an item read as newly added instead of removed.
    for (const char* damaged : {"", "[]", "{\"scenes\":[1]}", "{\"scenes\":[]}"}) {
        SCOPED_TRACE(damaged);
        EXPECT_FALSE(ZNSyncedKeys::fromJson(QByteArray(damaged)).has_value());
    }
}

TEST(RemoteProjectDiff, ChangedScenesCarryTheRemoteSceneWithoutItsLines)
{
    const QVariantMap local = scene(json(kLine));
    // The lines are the same on both sides, so the new name is the sole reason for the flag.
    const QVariantMap remote = with(local, {"name"}, "Renamed");
    ZNRemoteProjectMergeManager manager;
    const ZNDiffList nodes = manager.sceneDiffList({remote}, {local}, kRemoteTime, kPushed);
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_TRUE(nodes.first().changed);
    EXPECT_EQ(nodes.first().displayName, "Renamed");
    // The remote scene is delivered without "children", so whoever applies the node gets the
    // scene's own fields and must take line changes from the line diff.
    EXPECT_FALSE(nodes.first().remoteData.contains("children"));
    EXPECT_TRUE(nodes.first().localData.isEmpty());
    // The description shows the remote name beside the lower-cased key, although the scene itself
    // carries "SC-1".
    EXPECT_TRUE(nodes.first().description().startsWith("*  Scene: Renamed (sc-1)"));
}

} // namespace
} // namespace zn
