/*
 * Exercises a single scene: its time range, line numbering, naming, lookup, repair on loading,
 * start changes and exported dictionaries. The plain tests act on a scene from ProjectFixture and
 * read the result directly. Changing the start by timecode is a dialogue, so the SceneStartChange
 * tests install a scripted alert service, queue the user's answer beforehand, set the text and
 * drain events before looking at the outcome. Services and user defaults are shared by the whole
 * process, so tests that change them put them back.
 */
#include "FakeProjectDocument.h"
#include "ModelTestSupport.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNNoteArchive.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Platform/AlertService.h"
#include "Platform/UserDefaults.h"

#include <QTemporaryDir>

namespace zn::test {
namespace {

// Keeps the order of its argument and does not sort, so a caller lists the lines in the order in
// which it states the numbers.
std::vector<qint64> numbersOf(const std::vector<ZNFilmedLine*>& lines)
{
    std::vector<qint64> out;
    for (const ZNFilmedLine* l : lines)
        out.push_back(l->lineNumber());
    return out;
}

TEST(ZNScene, WithoutLinesEndsAtItsStartAndCannotBeDone)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(42.0);
    // With no line to give an end, the scene's start is used, which makes the duration 0 and not
    // negative or undefined.
    EXPECT_EQ(scene->end(), 42.0);
    EXPECT_EQ(scene->duration(), 0.0);
    EXPECT_FALSE(scene->isDone());
    EXPECT_FALSE(scene->canBeDone());
}

TEST(ZNScene, ContainsTimeWithinTwoMillisecondsOfItsRange)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(1.0);
    // The range is 1 to 3 with 2 ms added on both sides, limits included: 0.998 and 3.002 are
    // inside, while 0.997 and 3.003 are not.
    f.line(scene, 1.0, 2.0); // ends at 3
    struct Case {
        double time;
        bool inside;
    };
    for (const Case c :
         {Case{0.998, true}, Case{3.002, true}, Case{0.997, false}, Case{3.003, false}, Case{2.0, true}}) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(scene->containsTime(c.time), c.inside);
    }
}

TEST(ZNScene, HidingDoneLinesHidesLinesMarkedDone)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(0.0);
    ZNFilmedLine* open = f.line(scene, 1.0, 1.0);
    ZNFilmedLine* done = f.line(scene, 3.0, 1.0);
    done->setIsDone(true);
    // This default is shared by the process. The list is read while it is set, and the key is
    // removed before the checks, so a failing check cannot leave it behind for later tests.
    UserDefaults::standard().setBool(QStringLiteral("zn_hide_done_lines"), true);
    const auto shown = scene->characterFilterEnabledSortedFilmedLines();
    UserDefaults::standard().removeObject(QStringLiteral("zn_hide_done_lines"));
    EXPECT_EQ(shown, std::vector<ZNFilmedLine*>{open});
    EXPECT_EQ(scene->characterFilterEnabledSortedFilmedLines().size(), 2u);
}

TEST(ZNScene, RenumberingStartsAtOneAndFollowsLineOrder)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(0.0);
    // The lines are made in the order 5, 2, 9, so numbering by creation would not give the
    // expected result.
    ZNFilmedLine* at5 = f.line(scene, 5.0, 1.0);
    ZNFilmedLine* at2 = f.line(scene, 2.0, 1.0);
    ZNFilmedLine* at9 = f.line(scene, 9.0, 1.0);
    // A base of 0 means the scene has not been numbered yet.
    EXPECT_EQ(scene->baseLineNumber(), 0);
    EXPECT_TRUE(scene->rearrangeLines());
    EXPECT_EQ(scene->baseLineNumber(), 1);
    EXPECT_EQ(numbersOf({at2, at5, at9}), (std::vector<qint64>{1, 2, 3}));
    EXPECT_FALSE(scene->needsToRearrangeLines());
    EXPECT_FALSE(scene->rearrangeLines()) << "nothing changed the second time";

    // A full pass would now give 10, 11 and 12. The partial one leaves the line at 2 s with its
    // old 1 but still counts its place, so the line at 5 s gets 10 + 1 = 11. It stops there, and
    // the line at 9 s keeps 3.
    scene->setBaseLineNumber(10);
    EXPECT_TRUE(scene->needsToRearrangeLines());
    // A partial pass from 3 s up to the first line after 4 s.
    EXPECT_TRUE(scene->rearrangeLinesFrom(3.0, 4.0, false));
    EXPECT_EQ(numbersOf({at2, at5, at9}), (std::vector<qint64>{1, 11, 3}));
}

TEST(ZNScene, OnlyTheNotifyingRenumberingAnnouncesTheShownLines)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(0.0);
    f.line(scene, 1.0, 1.0);
    int announced = 0;
    const quint64 token = f.context->addObserver(
        scene, QStringLiteral("displayChild"),
        [&](ManagedObject&, const QString&, ChangePhase phase) { announced += phase == ChangePhase::Did; });
    // The silent pass goes first. The notifying pass then announces once, even though no line was
    // edited between the two.
    scene->rearrangeLinesWithoutNotify();
    EXPECT_EQ(announced, 0);
    scene->rearrangeLines();
    EXPECT_EQ(announced, 1);
    f.context->removeObserver(token);
}

TEST(ZNScene, RecommendedNameFollowsTheHighestSceneNumber)
{
    ProjectFixture f;
    EXPECT_EQ(ZNScene::recommendedNameOfNewSceneInContext(f.context.get()), QStringLiteral("Scene 0001"));
    // The highest number is 12, found regardless of letter case, so the next is 13, padded to four
    // digits. The title without a number and the blank one are passed over without harm.
    for (const char* title : {"Scene 0007", "scene 12", "Scene 3 bis", "Intro", "  "})
        f.scene(0.0)->setScriptText(QString::fromLatin1(title));
    EXPECT_EQ(ZNScene::recommendedNameOfNewSceneInContext(f.context.get()), QStringLiteral("Scene 0013"));
}

TEST(ZNScene, PlaybackScanStopsAtTheFirstLineStartingLater)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(0.0);
    f.line(scene, 1.0, 1.0);
    ZNFilmedLine* middle = f.line(scene, 5.0, 1.0);
    f.line(scene, 10.0, 1.0);
    // At 5.5 the first line is already over and is skipped, and the line at 10 ends the scan. At
    // 7.0, in the gap between 6 and 10, nothing is left to return.
    EXPECT_EQ(scene->checkContainsTimeForPlayback(5.5), std::vector<ZNFilmedLine*>{middle});
    EXPECT_TRUE(scene->checkContainsTimeForPlayback(7.0).empty());
}

TEST(ZNScene, ShiftingLinesLeavesTheSceneStart)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(10.0);
    ZNFilmedLine* line = f.line(scene, 11.0, 1.0);
    NotificationRecorder recorder({QString::fromLatin1(kZNRefreshUserInterfaceNotification)});
    // A zero shift must not even ask for a refresh.
    scene->shiftLinesByTime(0.0);
    EXPECT_TRUE(recorder.received.empty());
    // Moves the line to 9.5, which is before the scene's own start of 10. The scene neither
    // follows nor stops the move.
    scene->shiftLinesByTime(-1.5);
    EXPECT_EQ(line->start(), 9.5);
    EXPECT_EQ(scene->start(), 10.0);
    ASSERT_EQ(recorder.received.size(), 1u);
    EXPECT_EQ(recorder.received[0].userInfo.value(QStringLiteral("reason")), QStringLiteral("tcinput"));
}

TEST(ZNScene, TellsOfAnEndChangeOnce)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(0.0);
    ZNFilmedLine* line = f.line(scene, 1.0, 1.0);
    // Records the current end of 2 s as the one to compare with, so that the first forced update
    // finds no change. The recorder is created afterwards and misses anything posted here.
    scene->checkEndTimeChange();
    NotificationRecorder recorder({QString::fromLatin1(kZNSceneEndTimeDidChangeNotification)});
    scene->forceUpdateTimeCode();
    EXPECT_TRUE(recorder.received.empty());
    // Moves the end from 2 to 4 s. The first update reports it and remembers the new end, which
    // keeps the second one silent.
    line->setStart(3.0);
    scene->forceUpdateTimeCode();
    scene->forceUpdateTimeCode();
    ASSERT_EQ(recorder.received.size(), 1u);
    EXPECT_EQ(recorder.received[0].sender, scene);
}

TEST(ZNScene, SceneNumberIsThePlaceAmongTheProjectsScenes)
{
    ProjectFixture f;
    ZNScene* later = f.scene(20.0);
    ZNScene* earlier = f.scene(10.0);
    EXPECT_EQ(earlier->sceneNumber(), 1);
    EXPECT_EQ(later->sceneNumber(), 2);
    // A scene that was never given a project has no place in any order and answers the largest
    // qint64, so callers must not use it as a real number.
    auto* orphan = f.context->insert<ZNScene>();
    EXPECT_EQ(orphan->sceneNumber(), std::numeric_limits<qint64>::max());
}

TEST(ZNScene, UuidLookupIgnoresLetterCase)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(0.0);
    // The uuid is optional; dereferencing it relies on a new scene having one from the start.
    const QString uuid = *scene->uuid();
    EXPECT_EQ(uuid, uuid.toUpper());
    EXPECT_EQ(ZNScene::sceneWithUUID(uuid.toLower(), f.context.get()), scene);
    EXPECT_EQ(ZNScene::sceneWithUUID(QStringLiteral("nope"), f.context.get()), nullptr);
}

TEST(ZNScene, ReelAndLoopNumbersBelowOneAreNoNumber)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(0.0);
    // The setters take the values without complaint; reading gives an empty optional, so 0 and -3
    // look the same as never having been set.
    scene->setReelNumber(0);
    scene->setLoopStartNumber(-3);
    EXPECT_EQ(scene->reelNumber(), std::nullopt);
    EXPECT_EQ(scene->loopStartNumber(), std::nullopt);
    scene->setReelNumber(2);
    EXPECT_EQ(scene->reelNumber(), 2);
}

TEST(ZNScene, LoadMovesAStartAfterItsFirstLineBackToIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scene.znproj"));
    {
        ProjectFixture f;
        // The scene starts at 30 but its first line at 12, which loading corrects by moving the
        // scene and not the line.
        ZNScene* scene = f.scene(30.0);
        f.line(scene, 12.0, 1.0);
        f.line(scene, 15.0, 1.0);
        f.scene(50.0); // no lines: keeps its start
        ZNError error;
        ASSERT_TRUE(f.context->saveAs(path, StoreFormat::SQLite, &error));
    }
    auto opened = ObjectContext::open(path, ZNProjectModel::sharedModel(), nullptr);
    ASSERT_TRUE(opened);
    const auto scenes = ZNProject::projectInManagedObjectContext(opened.get())->allSortedScenes();
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_EQ(scenes[0]->start(), 12.0);
    EXPECT_EQ(scenes[1]->start(), 50.0);
    // Its lines were never numbered before saving, and loading does not do it either, so a
    // numbering pass is still due.
    EXPECT_TRUE(scenes[0]->needsToRearrangeLines());
}

// --- the interactive start change

class SceneStartChange : public ::testing::Test {
protected:
    SceneStartChange()
    {
        // The service is handed over to AlertService, and the plain pointer kept here is valid
        // until the next setInstance call.
        auto service = std::make_unique<ScriptedAlertService>();
        alerts = service.get();
        AlertService::setInstance(std::move(service));
        f.project->setZnDocument(&document);
        // The offset of 100, the scene at 110 and the line at 120 leave room for a new start
        // before the offset, between offset and line, and after the line, each of which is
        // answered differently.
        f.project->setMasterStartOffsetTime(100.0);
        scene = f.scene(110.0);
        line = f.line(scene, 120.0, 2.0);
    }
    // Installs a fresh service, so queued answers and recorded requests do not reach the next
    // test. From here on, alerts points to the replaced one and must not be used.
    ~SceneStartChange() override { AlertService::setInstance(std::make_unique<ScriptedAlertService>()); }

    ProjectFixture f;
    FakeProjectDocument document;
    ScriptedAlertService* alerts = nullptr;
    ZNScene* scene = nullptr;
    ZNFilmedLine* line = nullptr;
};

TEST_F(SceneStartChange, BeforeTheProjectOffsetIsRefused)
{
    // At 25 fps this is 99 + 24/25 = 99.96 s, the figure the message quotes next to the timecode.
    scene->setStartTimeCode(QStringLiteral("00:01:39:24")); // one frame before the offset
    // Drained before the checks, so that an alert or a change that was queued has taken place by
    // then.
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Start time is out of project start offset"));
    EXPECT_EQ(alerts->requests()[0].buttons, QStringList{QStringLiteral("Close")});
    EXPECT_TRUE(alerts->requests()[0].message.startsWith(QStringLiteral("Scene start time 00:01:39:24 (99.960000s)")));
    EXPECT_EQ(scene->start(), 110.0);
}

TEST_F(SceneStartChange, AtTheOffsetMayMoveTheSceneAlone)
{
    // The answer is queued before the question is asked. It is an index into the buttons of that
    // alert, so its meaning depends on which ones are offered: here 1 is the middle one of three.
    alerts->enqueue(1); // "Scene start only"
    // Exactly 100 s, equal to the offset, which is still allowed.
    scene->setStartTimeCode(QStringLiteral("00:01:40:00"));
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Scene start time change"));
    EXPECT_EQ(
        alerts->requests()[0].buttons,
        (QStringList{QStringLiteral("Shift lines"), QStringLiteral("Scene start only"), QStringLiteral("Cancel")}));
    EXPECT_EQ(scene->start(), 100.0);
    EXPECT_EQ(line->start(), 120.0);
}

TEST_F(SceneStartChange, ShiftLinesMovesLinesByTheSameAmount)
{
    alerts->enqueue(0);
    // The scene goes from 110 to 105, and the same -5 s takes the line from 120 to 115.
    scene->setStartTimeCode(QStringLiteral("00:01:45:00"));
    drainEvents();
    EXPECT_EQ(scene->start(), 105.0);
    EXPECT_EQ(line->start(), 115.0);
}

TEST_F(SceneStartChange, AfterTheFirstLineOnlyShiftingOrCancelling)
{
    alerts->enqueue(1); // "Cancel" here
    // 121 s is later than the line at 120, so moving the scene alone would leave its first line
    // before it. That choice is not offered, which moves "Cancel" from index 2 to 1.
    scene->setStartTimeCode(QStringLiteral("00:02:01:00"));
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].buttons, (QStringList{QStringLiteral("Shift lines"), QStringLiteral("Cancel")}));
    EXPECT_EQ(scene->start(), 110.0);
    EXPECT_EQ(line->start(), 120.0);
}

TEST_F(SceneStartChange, UnreadableTextAsksNothing)
{
    NotificationRecorder recorder({QString::fromLatin1(kZNInvalidTimeCodeFormatInputNotification)});
    scene->setStartTimeCode(QStringLiteral("1:2:3:xx"));
    drainEvents();
    EXPECT_TRUE(alerts->requests().empty());
    ASSERT_EQ(recorder.received.size(), 1u);
    // The project is the sender although the text was given to the scene, the same as for an
    // unreadable project offset.
    EXPECT_EQ(recorder.received[0].sender, f.project);
    EXPECT_EQ(scene->start(), 110.0);
}

// --- dictionaries

TEST(ZNScene, IntermediateDictionaryMatchesGolden)
{
    ProjectFixture f;
    f.project->setTimeCodeOptionWithFramerate(25.0f);
    ZNScene* scene = f.scene(2.0);
    scene->setScriptText(QStringLiteral("Scene 0001"));
    scene->setColourTag(QColor(255, 0, 0));
    scene->setNoteForTextField(ZNStyledText(QStringLiteral("Rain")));
    // Bob is inserted first but has the higher order, 5 against 1, so Anna gets rank 0. The
    // altitudes 2.5 and -2.5 export as 3 and -3, rounded away from zero.
    for (const char* name : {"Bob", "Anna"}) {
        auto* option = f.context->insert<ZNSceneCharacterOption>();
        option->setScene(scene);
        option->setCharacter(ZNCharacter::findOrCreateCharacterWithName(QString::fromLatin1(name), f.context.get()));
        option->setOrder(name[0] == 'B' ? 5.0 : 1.0);
        option->setAltitude(name[0] == 'B' ? 2.5 : -2.5);
    }
    QJsonObject actual = asJson(scene->intermediateDataInDictionary());
    // The creation time and the uuid differ from run to run, so they are taken out before the rest
    // is compared as a whole.
    EXPECT_TRUE(actual.take(QStringLiteral("createdAt")).isDouble());
    EXPECT_EQ(actual.take(QStringLiteral("uuid")).toString(), *scene->uuid());
    EXPECT_EQ(actual, parseGolden(R"({
        "type": "scene", "name": "Scene 0001", "note": "Rain", "show": true, "modifiedAfterSync": false,
        "start": 2, "startTimecode": "00:00:02:00", "colourTagHex": "#ff0000",
        "characters": [{"character": "Anna", "altitude": -3, "order": 0},
                       {"character": "Bob", "altitude": 3, "order": 1}]})"));
}

TEST(ZNScene, CloudDictionaryCutsLongNotesAtACodePoint)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(0.0);
    f.line(scene, 1.0, 1.0);
    struct Case {
        QString note;
        qsizetype expectedLength;
    };
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E"); // two UTF-16 units
    // The limit is 250 UTF-16 units. In the second note the clef takes units 250 and 251, so a
    // plain cut at 250 would keep half of it; the cut moves back to 249 and drops the whole
    // character.
    const std::vector<Case> cases{
        {QString(300, QLatin1Char('a')), 250},
        {QString(249, QLatin1Char('a')) + clef + QString(10, QLatin1Char('b')), 249}, // the pair is not split
        {QString(250, QLatin1Char('a')), 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note.size());
        scene->setNoteForTextField(ZNStyledText(c.note));
        const QVariantMap cloud = scene->cloudCompatibleDictionaryRepresentation();
        const QString cut = cloud.value(QStringLiteral("note")).toString();
        EXPECT_EQ(cut.size(), c.expectedLength);
        EXPECT_TRUE(c.note.startsWith(cut));
        EXPECT_FALSE(cut.back().isHighSurrogate());
        // The shortening belongs to the cloud form alone; the ordinary export keeps the full note.
        EXPECT_EQ(scene->intermediateDataInDictionary().value(QStringLiteral("note")).toString(), c.note);
        EXPECT_EQ(cloud.value(QStringLiteral("children")).toList().size(), 1);
    }
}

} // namespace
} // namespace zn::test
