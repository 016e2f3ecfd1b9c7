/*
 * Checks how spoken lines are sorted into loop windows of a set length, how the windows are
 * numbered, and what the resulting records tell. The first test builds records by hand; the others
 * put scenes and lines into an object context, give a generator its inputs, call prepare() and
 * then startGeneratingLoopCount(), and read windows, records and loop numbers from it. The window
 * length comes from the user defaults, 20 s unless a test sets another. Strict windows follow each
 * other without a gap, while adaptive ones start where there is speech.
 */
#include "ReportFixture.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Reports/LoopCountLogic/ZNLoopGenerator.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace zn::test {
namespace {

// Makes a record without a generator. Each loop item dies at the end of its turn, so
// belongToLoop() has to take over the number at once, and the number has to be set before that
// call.
std::shared_ptr<ZNLineInLoop> lineIn(quint64 sceneNumber, std::vector<quint64> loops, const QString& uuid)
{
    auto line = std::make_shared<ZNLineInLoop>();
    line->sceneNumber = sceneNumber;
    line->uuid = uuid;
    for (const quint64 number : loops) {
        ZNLoopItem loop(nullptr);
        loop.setLoopNumber(number);
        line->belongToLoop(&loop);
    }
    return line;
}

TEST(LoopNumbers, ListAndTextOverScenes)
{
    // Scene 3: one line in loops 4 and 5, one in 5; scene 7: a line in loop 1; and a line never
    // told a loop, which the helpers skip.
    const ZNLineInLoopList lines{lineIn(7, {1}, QStringLiteral("c")), lineIn(3, {4, 5}, QStringLiteral("a")),
                                 lineIn(3, {5}, QStringLiteral("b")), std::make_shared<ZNLineInLoop>()};
    struct Case {
        bool addScene, firstOnly;
        QStringList list;
        QString text;
    };
    // Scenes come out in ascending order though scene 7 is listed first, and loop 5, shared by two
    // lines of scene 3, appears once. With firstOnly just the first loop of a scene carries the
    // scene number: 3:4, then 5. The text puts commas within a scene and, when scene numbers are
    // shown, a semicolon between scenes.
    const Case cases[] = {
        {false, false, {"4", "5", "1"}, QStringLiteral("4, 5, 1")},
        {true, false, {"3:4", "3:5", "7:1"}, QStringLiteral("3:4, 3:5; 7:1")},
        {true, true, {"3:4", "5", "7:1"}, QStringLiteral("3:4, 5; 7:1")},
        {false, true, {"4", "5", "1"}, QStringLiteral("4, 5, 1")}, // no scene number: plain numbers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ZNLineInLoop::loopNumbersFromLines(lines, c.addScene, c.firstOnly), c.list);
        EXPECT_EQ(ZNLineInLoop::scenesLoopNumberStringWithLoopLineList(lines, c.addScene, c.firstOnly), c.text);
    }
    // Loops 4 and 5 of scene 3 and loop 1 of scene 7 make three; the shared loop 5 is counted once
    // and the record without a loop adds nothing.
    EXPECT_EQ(ZNLineInLoop::numberOnLoopNumbersFromLines(lines), 3u);
    EXPECT_EQ(lines[1]->loopNumberString(), QStringLiteral("4, 5"));
    EXPECT_EQ(lines[3]->loopNumberString(), QString());
    EXPECT_FALSE(lines[3]->description().contains(QStringLiteral("Loop")));
    EXPECT_TRUE(lines[1]->description().endsWith(QStringLiteral("(Loop 4, 5)")));
    EXPECT_EQ(ZNLineInLoop::numberOnLoopNumbersFromLines({}), 0u);
    EXPECT_EQ(ZNLineInLoop::scenesLoopNumberStringWithLoopLineList({}), QString());
    // The loop number is optional, and the description shows a question mark in its place when
    // there is none.
    ZNLoopItem unnumbered(nullptr);
    unnumbered.setLoopNumber(std::nullopt);
    EXPECT_TRUE(unnumbered.description().startsWith(QStringLiteral("Loop ? (")));
}

// Each test gets a fresh context and its own defaults file in a temporary directory, so a changed
// loop length does not reach the next test.
class LoopGenerator : public ::testing::Test {
protected:
    void SetUp() override
    {
        project = context.insert<ZNProject>();
        en = addEnglish(context);
        hero = addCharacter(context, project, QStringLiteral("HERO"), 0);
        other = addCharacter(context, project, QStringLiteral("OTHER"), 1);
        defaults.setDouble(QString::fromLatin1(kZNLoopCountDurationKey), 20.0);
    }
    // The uuid doubles as the scene's name, which is why sceneName() is compared with uuids below.
    ZNScene* scene(double start, const QString& uuid) { return addScene(context, project, uuid, start, uuid); }
    // Takes an end time where addLine() wants a duration: 118 to 123 is passed on as 5. The line
    // gets an English text, without which a count in English fails, and pending changes are
    // processed so that the next count meets the finished line.
    ZNFilmedLine* line(ZNScene* s, ZNCharacter* who, double start, double end)
    {
        ZNFilmedLine* l = addLine(s, who, start, end - start, {{en, QStringLiteral("line")}});
        context.processPendingChanges();
        return l;
    }
    // Runs a whole count in the order the generator needs: inputs, prepare(), start. Only
    // prepare() is expected to succeed; the result of the start is not looked at, so tests of
    // failing counts can use this too and ask isCompleted() themselves.
    std::unique_ptr<ZNLoopGenerator> count(const QStringList& uuids, bool strict, bool useReel = false,
                                           const QSet<QString>& names = {QStringLiteral("HERO")})
    {
        auto generator = std::make_unique<ZNLoopGenerator>(&defaults);
        generator->setManagedObjectContext(&context);
        generator->setLanguageCode(QStringLiteral("en"));
        generator->setCharacterNames(names);
        generator->setSceneUUIDs(uuids);
        generator->setStrict(strict);
        generator->setUseReel(useReel);
        EXPECT_TRUE(generator->prepare());
        generator->startGeneratingLoopCount();
        return generator;
    }
    // Returns copied numbers, so it can be used on a generator that lives only for the one
    // expression. Empty windows are included.
    static std::vector<double> starts(const ZNLoopGenerator& g)
    {
        std::vector<double> out;
        for (const auto& item : g.possibleLoopItems())
            out.push_back(item->startTime());
        return out;
    }
    std::vector<quint64> loopsOf(const ZNLoopGenerator& g, ZNFilmedLine* l)
    {
        return g.loopNumbersOfSelectedLine(l->spokenLineInLanguage(en));
    }

    // The order of these members matters: the directory must exist before the defaults take a path
    // in it, and it is removed only after they are destroyed.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ObjectContext context{ZNProjectModel::sharedModel()};
    ZNProject* project = nullptr;
    ZNLanguage* en = nullptr;
    ZNCharacter* hero = nullptr;
    ZNCharacter* other = nullptr;
};

// Strict windows are laid end to end from the scene's start, here 100, 120 and 140. The line from
// 118 to 123 overlaps the first two and belongs to both. The list ends with the first window that
// starts at or after the last line's end: 140 for a line ending at 140.
TEST_F(LoopGenerator, StrictWindowsRunPastTheSceneEnd)
{
    ZNScene* s = scene(100, QStringLiteral("S-1"));
    ZNFilmedLine* crossing = line(s, hero, 118, 123);
    ZNFilmedLine* touching = line(s, hero, 110, 120);
    line(s, other, 130, 140);
    auto g = count({QStringLiteral("S-1")}, true);
    ASSERT_TRUE(g->isCompleted());
    EXPECT_EQ(starts(*g), (std::vector<double>{100, 120, 140}));
    EXPECT_EQ(loopsOf(*g, crossing), (std::vector<quint64>{1, 2}));
    EXPECT_EQ(loopsOf(*g, touching), (std::vector<quint64>{1})) << "ending where a window starts is not in it";
    EXPECT_TRUE(g->possibleLoopItems()[2]->isEmpty());

    // This line belongs to a character who is not counted, yet it still lengthens the row of
    // windows: it ends at 145, so one more is laid at 160.
    line(s, other, 141, 145);
    EXPECT_EQ(starts(*count({QStringLiteral("S-1")}, true)), (std::vector<double>{100, 120, 140, 160}));
}

TEST_F(LoopGenerator, AdaptiveWindowsSkipSilencesAndStartAtWholeSeconds)
{
    ZNScene* s = scene(100, QStringLiteral("S-1"));
    line(s, hero, 100.4, 103);
    line(s, hero, 150.2, 152);
    EXPECT_EQ(starts(*count({QStringLiteral("S-1")}, false)), (std::vector<double>{100, 150}));

    ZNScene* t = scene(300, QStringLiteral("S-2"));
    line(t, hero, 300, 310);
    // The window from 300 ends at 320 while this line is still running, so the next one starts at
    // 320 and not at the line's own start, and the line is in both loops.
    ZNFilmedLine* running = line(t, hero, 318.5, 325);
    auto g = count({QStringLiteral("S-2")}, false);
    EXPECT_EQ(starts(*g), (std::vector<double>{300, 320}));
    EXPECT_EQ(loopsOf(*g, running), (std::vector<quint64>{1, 2}));
}

TEST_F(LoopGenerator, NumbersRunOnAndRestartAtALoopStartNumber)
{
    ZNScene* a = scene(0, QStringLiteral("S-A"));
    // Lines one window length apart each open their own window, at 1, 21 and so on up to 121.
    // Without a start number of its own, S-B would go on with 8.
    for (int i = 0; i < 7; ++i)
        line(a, hero, i * 20 + 1, i * 20 + 2); // seven loops
    ZNScene* b = scene(200, QStringLiteral("S-B"));
    b->setLoopStartNumber(10);
    ZNFilmedLine* first = line(b, hero, 201, 202);
    // This scene has no start number and carries on from the 10 before it. Its window from 301
    // ends at 321, just where the other character's line begins, so that line opens loop 12.
    ZNScene* c = scene(300, QStringLiteral("S-C"));
    ZNFilmedLine* next = line(c, hero, 301, 302);
    ZNFilmedLine* otherOnly = line(c, other, 321, 322);
    auto g = count({QStringLiteral("S-A"), QStringLiteral("S-B"), QStringLiteral("S-C")}, false);
    ASSERT_TRUE(g->isCompleted());
    EXPECT_EQ(loopsOf(*g, first), (std::vector<quint64>{10}));
    EXPECT_EQ(loopsOf(*g, next), (std::vector<quint64>{11}));
    // A loop where only an uncounted character speaks is numbered; nothing is recorded there.
    EXPECT_EQ(*g->possibleLoopItems().back()->loopNumber(), 12u);
    EXPECT_TRUE(loopsOf(*g, otherOnly).empty()) << "not counted";
    // A counted character without lines in a window has an empty list there, not a null one, so
    // the result can be dereferenced.
    EXPECT_EQ(g->possibleLoopItems().back()->linesForCharacter(QStringLiteral("HERO"))->size(), 0u);
}

TEST_F(LoopGenerator, FindsScenesByUUIDInAnyCaseAndReportsReels)
{
    ZNScene* s = scene(0, QStringLiteral("s-lower"));
    // Reel 3 differs from the scene's position 1, so the checks can tell which of the two numbers
    // was used.
    s->setReelNumber(3);
    ZNFilmedLine* inReel = line(s, hero, 1, 2);
    ZNScene* t = scene(100, QStringLiteral("S-NOREEL"));
    line(t, hero, 101, 102);
    // The second uuid asked for belongs to an existing object that is not a scene. It must be
    // passed over without making prepare() fail or adding a scene.
    auto g =
        count({QStringLiteral("S-LOWER"), inReel->uuid().value_or(QString()), QStringLiteral("S-NOREEL")}, false, true);
    ASSERT_TRUE(g->isCompleted());
    const ZNLineInLoopList lines = g->sortedAllLoopLines();
    ASSERT_EQ(lines.size(), 2u) << "the filmed line's uuid names no scene";
    EXPECT_EQ(lines[0]->sceneNumber, 3u);
    EXPECT_EQ(lines[0]->sceneName(), QStringLiteral("3"));
    EXPECT_EQ(lines[1]->sceneNumber, 2u) << "no reel: its position";
    EXPECT_EQ(lines[1]->sceneName(), QStringLiteral("S-NOREEL"));
    EXPECT_EQ(g->sceneNumberOfSelectedLine(inReel->spokenLineInLanguage(en)), 1u)
        << "the popover's number ignores reels";
}

TEST_F(LoopGenerator, FindsLongUUIDsInAnyCaseByTheirWholeText)
{
    // Time-ordered uuids of one process differ in the middle; these share the middle and differ
    // at either end, and are asked for in the other letter case.
    const QString first = QStringLiteral("1EF0A2B3-C4D5-1E6F-8A9B-0C1D2E3F4A5B");
    const QString sameMiddle = QStringLiteral("2EF0A2B3-C4D5-1E6F-8A9B-0C1D2E3F4A5C");
    const QString lower = QStringLiteral("1ef0a2b3-c4d5-1e6f-8a9b-0c1d2e3f4a5d");
    line(scene(0, first), hero, 1, 2);
    line(scene(100, sameMiddle), hero, 101, 102);
    line(scene(200, lower), hero, 201, 202);
    struct Case {
        QStringList asked;
        std::vector<double> starts;
    };
    // The third case asks for the later scene first, yet the records come back by time, 1 before
    // 201. The last uuid differs from the stored ones only at its ends and must match none of
    // them.
    const Case cases[] = {
        {{first.toLower()}, {1}},
        {{sameMiddle}, {101}},
        {{lower.toUpper(), first}, {1, 201}},
        {{QStringLiteral("1EF0A2B3-C4D5-1E6F-8A9B-0C1D2E3F4A5E")}, {}}, // no such node
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked.join(u' ').toStdString());
        // Set up by hand because count() expects prepare() to succeed, and with no scene found it
        // must return false.
        auto g = std::make_unique<ZNLoopGenerator>(&defaults);
        g->setManagedObjectContext(&context);
        g->setLanguageCode(QStringLiteral("en"));
        g->setCharacterNames({QStringLiteral("HERO")});
        g->setSceneUUIDs(c.asked);
        g->setStrict(true);
        ASSERT_EQ(g->prepare(), !c.starts.empty());
        if (c.starts.empty())
            continue;
        ASSERT_TRUE(g->startGeneratingLoopCount());
        std::vector<double> starts;
        for (const auto& record : g->sortedAllLoopLines())
            starts.push_back(record->startTime);
        EXPECT_EQ(starts, c.starts);
    }
}

// The windows start at 0, 20 and 40, so early speaks in loop 1, plain in loop 2 and late in loop
// 3. Early and late share a uuid and so one record with loops 1 and 3, and asking for either line
// finds both numbers.
TEST_F(LoopGenerator, OneRecordPerUUIDDuringAndAfterTheCount)
{
    ZNScene* s = scene(0, QStringLiteral("S-1"));
    ZNFilmedLine* early = line(s, hero, 1, 2);
    ZNFilmedLine* late = line(s, hero, 41, 42);
    // A broken project: two spoken lines with one uuid are one record, in both their loops.
    late->spokenLineInLanguage(en)->setUuid(early->spokenLineInLanguage(en)->uuid());
    ZNFilmedLine* plain = line(s, hero, 21, 22);
    auto g = count({QStringLiteral("S-1")}, true);
    ASSERT_TRUE(g->isCompleted());
    ASSERT_EQ(g->sortedAllLoopLines().size(), 2u);
    EXPECT_EQ(loopsOf(*g, early), (std::vector<quint64>{1, 3}));
    EXPECT_EQ(loopsOf(*g, late), (std::vector<quint64>{1, 3}));
    EXPECT_EQ(g->sortedAllLoopLines()[0]->startTime, 1.0) << "the first line met makes the record";

    // Records asked for after the count, many more than it made room for: each line keeps its
    // one record, and every one is found again by its uuid.
    std::vector<ZNFilmedLine*> more;
    for (int i = 0; i < 100; ++i)
        more.push_back(line(s, hero, 60 + i, 60.5 + i));
    ZNLoopItem* window = g->possibleLoopItems().front().get();
    // The first round makes the new records; the second asks for the same lines again and must add
    // nothing, neither to the generator's list nor to the window's.
    for (int round = 0; round < 2; ++round) {
        for (ZNFilmedLine* l : more)
            window->addSpokenLine(l->spokenLineInLanguage(en));
        window->addSpokenLine(plain->spokenLineInLanguage(en));
    }
    const ZNLineInLoopList& all = g->sortedAllLoopLines();
    ASSERT_EQ(all.size(), 102u);
    EXPECT_EQ(window->linesForCharacter(QStringLiteral("HERO"))->size(), 102u) << "early's, plain's and the 100";
    // Adding plain to the first window lists it there, but its loop numbers stay those of the
    // count: 2, without a 1.
    EXPECT_EQ(loopsOf(*g, plain), (std::vector<quint64>{2}));
    // Sorted by time, the record of early and late comes first and plain's second, so the hundred
    // later lines start at index 2.
    for (std::size_t i = 0; i < more.size(); ++i)
        EXPECT_EQ(all[i + 2]->uuid, more[i]->spokenLineInLanguage(en)->uuid().value_or(QString()));
}

// A record holds the names as they were at its count, and a later change in the model must not
// show through it. Two counts with a renaming in between are compared: the old records keep HERO,
// Ann and S-1, the new ones have the changed texts.
TEST_F(LoopGenerator, RecordsKeepTheCharacterAndSceneTheirCountRead)
{
    ZNScene* s = scene(0, QStringLiteral("S-1"));
    hero->setActorName(QStringLiteral("Ann"));
    line(s, hero, 1, 2);
    line(s, other, 3, 4);
    line(s, hero, 25, 26);
    const QSet<QString> both{QStringLiteral("HERO"), QStringLiteral("OTHER")};
    auto first = count({QStringLiteral("S-1")}, true, false, both);
    ASSERT_TRUE(first->isCompleted());
    // A copy of the list, taken before the renaming; sorted by time, HERO has indexes 0 and 2 and
    // OTHER has 1.
    const ZNLineInLoopList before = first->sortedAllLoopLines();
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[0]->character(), before[2]->character()) << "one character's lines share its texts";
    EXPECT_EQ(before[1]->characterName(), QStringLiteral("OTHER"));
    EXPECT_EQ(before[1]->characterActor(), QString());

    // Renamed between two counts: the next count's records follow, the first count's keep theirs.
    hero->setName(QStringLiteral("HERO 2"));
    hero->setActorName(QStringLiteral("Bob"));
    s->setName(QStringLiteral("Renamed"));
    context.processPendingChanges();
    // Characters are chosen by name, so the second count must ask for the new one.
    auto second = count({QStringLiteral("S-1")}, true, false, {QStringLiteral("HERO 2"), QStringLiteral("OTHER")});
    ASSERT_TRUE(second->isCompleted());
    const ZNLineInLoopList after = second->sortedAllLoopLines();
    ASSERT_EQ(after.size(), 3u);
    for (const std::size_t i : {0u, 2u}) {
        EXPECT_EQ(after[i]->characterName(), QStringLiteral("HERO 2"));
        EXPECT_EQ(after[i]->characterActor(), QStringLiteral("Bob"));
        EXPECT_EQ(before[i]->characterName(), QStringLiteral("HERO"));
        EXPECT_EQ(before[i]->characterActor(), QStringLiteral("Ann"));
    }
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(after[i]->sceneName(), QStringLiteral("Renamed"));
        EXPECT_EQ(before[i]->sceneName(), QStringLiteral("S-1"));
        EXPECT_EQ(after[i]->sceneUUID(), QStringLiteral("S-1"));
    }
    // Only the line at 1 s is in the first window, as the one at 25 s falls in the second. For a
    // name that was not counted the list is null, unlike the empty list of a counted character who
    // is silent.
    EXPECT_EQ(second->possibleLoopItems().front()->linesForCharacter(QStringLiteral("HERO 2"))->size(), 1u);
    EXPECT_FALSE(second->possibleLoopItems().front()->linesForCharacter(QStringLiteral("HERO"))) << "no longer counted";
    // Not counted, and only one of them renamed: nothing of the other count leaks in.
    auto heroOnly = count({QStringLiteral("S-1")}, true, false, {QStringLiteral("HERO")});
    EXPECT_TRUE(heroOnly->sortedAllLoopLines().empty());
}

// Time code texts, too, are those of the moment of the count. Each pass sets a rate, counts, notes
// the model's texts, then changes the rate and checks that the records still give the noted ones.
TEST_F(LoopGenerator, RecordsTellTheTimeCodesTheModelHadAtTheCount)
{
    ZNScene* s = scene(0, QStringLiteral("S-1"));
    // Times that fall between frames, and one past a dropped frame number at 29.97.
    ZNFilmedLine* a = line(s, hero, 60.0 + 1.0 / 3.0, 61.27);
    ZNFilmedLine* b = line(s, hero, 2.0 / 7.0, 3.5);
    ZNFilmedLine* none = line(s, hero, 5, 6);
    // A spoken line without a project is still counted, and its record must give the same texts as
    // the line itself does.
    none->spokenLineInLanguage(en)->setProject(nullptr);
    context.processPendingChanges();
    for (const bool dropFrame : {false, true}) {
        SCOPED_TRACE(dropFrame);
        project->setTimeCodeOptionWithFramerate(dropFrame ? 29.97f : 25.0f, dropFrame);
        context.processPendingChanges();
        auto g = count({QStringLiteral("S-1")}, true);
        ASSERT_TRUE(g->isCompleted());
        ZNLoopItem* window = g->possibleLoopItems().front().get();
        // Noted right after the count and before any change of rate, as the measure for both calls
        // of expectTheCounts().
        std::vector<std::pair<QString, QString>> atTheCount;
        for (ZNFilmedLine* l : {a, b, none}) {
            ZNSpokenLine* spoken = l->spokenLineInLanguage(en);
            atTheCount.emplace_back(spoken->startTimeCode(), spoken->endTimeCode());
        }
        // Looks a record up by uuid and not by index, because the late line added in the first
        // pass is still in the scene during the second and shifts the order. Returns null if there
        // is no such record, so callers assert first.
        const auto recordOf = [&](ZNFilmedLine* l) -> std::shared_ptr<ZNLineInLoop> {
            const QString uuid = l->spokenLineInLanguage(en)->uuid().value_or(QString());
            for (const auto& record : g->sortedAllLoopLines())
                if (record->uuid == uuid)
                    return record;
            return nullptr;
        };
        // ASSERT_TRUE needs a function returning void and leaves only this lambda, not the test,
        // when it fails.
        const auto expectTheCounts = [&] {
            for (std::size_t i = 0; i < 3; ++i) {
                const auto record = recordOf(std::array{a, b, none}[i]);
                ASSERT_TRUE(record);
                EXPECT_EQ(record->startTimeCode(), atTheCount[i].first) << i;
                EXPECT_EQ(record->endTimeCode(), atTheCount[i].second) << i;
            }
        };
        expectTheCounts();
        // Empty or equal texts would let the comparisons pass without showing anything, so the
        // noted ones must be filled in and differ.
        EXPECT_FALSE(atTheCount[0].first.isEmpty());
        EXPECT_NE(atTheCount[0].first, atTheCount[1].first);
        // A record asked for after the count takes the model's texts as they are then.
        ZNFilmedLine* late = line(s, hero, 9.9, 11);
        window->addSpokenLine(late->spokenLineInLanguage(en));
        ASSERT_TRUE(recordOf(late));
        EXPECT_EQ(recordOf(late)->startTimeCode(), late->spokenLineInLanguage(en)->startTimeCode());
        // The project's timing changed afterwards: the records keep the count's texts.
        project->setTimeCodeOptionWithFramerate(dropFrame ? 24.0f : 30.0f, false, true);
        context.processPendingChanges();
        // Makes sure the model's text really moved; otherwise the repeated check would prove
        // nothing.
        ASSERT_NE(a->spokenLineInLanguage(en)->startTimeCode(), atTheCount[0].first);
        expectTheCounts();
    }
}

// The gap is in S-2, which is not chosen, and still the count of S-1 fails: lines are checked
// beyond the chosen scenes. prepare() succeeds, the start then fails, and no record is left even
// for the complete line in S-1.
TEST_F(LoopGenerator, AMissingSpokenLineAnywhereFailsTheCount)
{
    ZNScene* s = scene(0, QStringLiteral("S-1"));
    line(s, hero, 1, 2);
    ZNScene* unchosen = scene(100, QStringLiteral("S-2"));
    // Calls addLine() directly with no texts, because line() gives each line an English one.
    addLine(unchosen, hero, 101, 1, {});
    auto g = count({QStringLiteral("S-1")}, true);
    EXPECT_FALSE(g->isCompleted());
    EXPECT_EQ(g->lastError().code, kZNLoopMissingSpokenLineErrorCode);
    EXPECT_EQ(g->lastError().domain, QStringLiteral("com.oltidigital.zarnel2"));
    EXPECT_EQ(g->lastError().message, QStringLiteral("Missing spoken lines in English"));
    EXPECT_TRUE(g->sortedAllLoopLines().empty());
}

// With a length of zero or less the windows would not move forward, and NaN or infinity gives no
// usable next start. prepare() still succeeds, but the count must end unfinished and without
// windows in both modes.
TEST_F(LoopGenerator, AnUnusableLoopLengthMakesNoWindow)
{
    ZNScene* s = scene(0, QStringLiteral("S-1"));
    line(s, hero, 1, 30);
    for (const double length :
         {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(length);
        defaults.setDouble(QString::fromLatin1(kZNLoopCountDurationKey), length);
        for (const bool strict : {true, false}) {
            auto g = count({QStringLiteral("S-1")}, strict);
            EXPECT_FALSE(g->isCompleted());
            EXPECT_TRUE(g->possibleLoopItems().empty());
        }
    }
}

// Writing the same 20 s again is no change, even after a sync. Writing 30 s cancels, and
// isCancelled() tells so without another syncLoopInterval() call.
TEST_F(LoopGenerator, OnlyAChangedLoopLengthCancels)
{
    ZNScene* s = scene(0, QStringLiteral("S-1"));
    line(s, hero, 1, 2);
    // Not built with count(), since the length has to change between prepare() and the start. No
    // character names are set, and prepare() succeeds all the same.
    ZNLoopGenerator g(&defaults);
    g.setManagedObjectContext(&context);
    g.setLanguageCode(QStringLiteral("en"));
    g.setSceneUUIDs({QStringLiteral("S-1")});
    ASSERT_TRUE(g.prepare());
    defaults.setDouble(QString::fromLatin1(kZNLoopCountDurationKey), 20.0);
    g.syncLoopInterval();
    EXPECT_FALSE(g.isCancelled());
    defaults.setDouble(QString::fromLatin1(kZNLoopCountDurationKey), 30.0);
    EXPECT_TRUE(g.isCancelled());
    EXPECT_EQ(g.loopInterval(), 30.0);
    EXPECT_FALSE(g.startGeneratingLoopCount()) << "a cancelled count ends unfinished";
}

// After a failed prepare() the lookups must still answer, with empty lists and scene number 0.
// Scene positions start at 1, so 0 cannot be mistaken for a scene.
TEST_F(LoopGenerator, LooksUpNothingBeforeTheCount)
{
    ZNScene* s = scene(0, QStringLiteral("S-1"));
    ZNFilmedLine* l = line(s, hero, 1, 2);
    ZNLoopGenerator g(&defaults);
    g.setManagedObjectContext(&context);
    g.setSceneUUIDs({QStringLiteral("S-1")});
    EXPECT_FALSE(g.prepare()) << "no language code";
    EXPECT_TRUE(g.loopNumbersOfSelectedLine(l->spokenLineInLanguage(en)).empty());
    EXPECT_EQ(g.sceneNumberOfSelectedLine(l->spokenLineInLanguage(en)), 0u);
    EXPECT_TRUE(g.sortedAllLoopLines().empty());
}

} // namespace
} // namespace zn::test
