/*
 * Exercises a project as a whole: its master timing, its start and end, line numbering across
 * scenes, sorting, undo, export and reloading from disk. Each test builds its own ProjectFixture,
 * adds scenes and lines through it, acts on the project and then reads back values or posted
 * notifications. Two observation routes recur: NotificationRecorder for application-wide posts and
 * addObserver on the context for key changes of one object. Tests about stored values save inside
 * an inner scope and open the file again after the fixture is gone. Undo tests drain events
 * between actions so that each action becomes its own step.
 */
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "FakeProjectDocument.h"
#include "ModelTestSupport.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNTimelineMarker.h"

#include <QTemporaryDir>

#include <functional>

namespace zn::test {
namespace {

TEST(ZNProject, NewProjectStartsAt25FpsWithSettingsAndATenSecondEnd)
{
    ProjectFixture f;
    EXPECT_FLOAT_EQ(f.project->timeCodeOption()->frameRate(), 25.0f);
    EXPECT_FALSE(f.project->timeCodeOption()->dropFrames());
    EXPECT_EQ(f.project->masterStartOffsetTime(), 0.0);
    // Fatal on failure, because the next line dereferences the setting.
    ASSERT_NE(f.project->setting(), nullptr);
    EXPECT_EQ(f.project->setting()->videoScrollTextSpeed(), 200.0);
    EXPECT_EQ(f.project->projectEnd(), 10.0);
}

// The line starts at 0, so lineEnd serves both as its length and as the time at which it ends.
struct EndCase {
    double lineEnd;
    double projectEnd;
};

// The end of the project is 10 s until some scene ends after 0.001 s.
class ProjectEnd : public ::testing::TestWithParam<EndCase> { };

TEST_P(ProjectEnd, FallsBackToTenSecondsAtOrBelowAMillisecond)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(0.0);
    f.line(scene, 0.0, GetParam().lineEnd);
    EXPECT_DOUBLE_EQ(f.project->projectEnd(), GetParam().projectEnd);
}

// The comparison is strict, so 0.001 itself still gives 10. The end 0.002 comes back as it is,
// although one frame at the initial 25 fps lasts 0.04 s: the end is not rounded to frames.
INSTANTIATE_TEST_SUITE_P(Thresholds, ProjectEnd,
                         ::testing::Values(EndCase{0.0005, 10.0}, // below the threshold
                                           EndCase{0.001, 10.0}, // at it: still not above
                                           EndCase{0.002, 0.002}, EndCase{42.5, 42.5}));

TEST(ZNProject, StartIsTheMasterOffsetWithoutScenesElseTheFirstScene)
{
    // Both scene starts lie above the offset of 3600, so an answer that took the smallest of all
    // three values would fail. The later scene is inserted first, so one that followed insertion
    // order would fail too.
    ProjectFixture f;
    f.project->setMasterStartOffsetTime(3600.0);
    EXPECT_EQ(f.project->projectStart(), 3600.0);
    f.scene(3700.0);
    f.scene(3650.0);
    EXPECT_EQ(f.project->projectStart(), 3650.0);
}

TEST(ZNProject, FrameRateIndexPastTheListTakesTheFirstChoice)
{
    ProjectFixture f;
    // Starting at 29.97 DF makes the fallback visible: if index 99 were simply ignored, the old
    // rate and its drop-frame flag would still be there.
    f.project->setTimeCodeOptionWithFramerate(29.97f, true);
    f.project->setSelectedCurrentFrameRateOptionIndex(99);
    const auto& first = ZNFramesPerSecondOption::possibleFpsOptions().front();
    EXPECT_FLOAT_EQ(f.project->masterFrameRate(), first.frameRate());
    EXPECT_EQ(f.project->masterDropFrames(), first.dropFrames());
    EXPECT_EQ(f.project->selectedCurrentFrameRateOptionIndex(), 0);
}

TEST(ZNProject, NonStandardRateHasNoChoiceIndex)
{
    ProjectFixture f;
    f.project->setTimeCodeOptionWithFramerate(26.0f);
    // The largest qint64 stands for "no entry in the list", so a caller has to test for it before
    // using the result as an index.
    EXPECT_EQ(f.project->selectedCurrentFrameRateOptionIndex(), std::numeric_limits<qint64>::max());
    // Choosing an entry leaves that state again and sets the drop-frame flag along with the rate.
    f.project->setSelectedCurrentFrameRateOptionIndex(4); // 29.97 DF
    EXPECT_EQ(f.project->selectedCurrentFrameRateOptionIndex(), 4);
    EXPECT_TRUE(f.project->timeCodeOption()->dropFrames());
}

TEST(ZNProject, ChangingTheRateRebuildsTheOptionAndTellsEveryone)
{
    ProjectFixture f;
    NotificationRecorder recorder({QString::fromLatin1(kZNTimeCodeOptionDidChangeNotification)});
    // Holding the old option keeps it alive, so the new one cannot be given the same address and
    // the pointer comparison below means something.
    const auto before = f.project->timeCodeOption();
    f.project->setMasterFrameRate(24.0f);
    const auto after = f.project->timeCodeOption();
    EXPECT_NE(before, after);
    EXPECT_FLOAT_EQ(after->frameRate(), 24.0f);
    // Fatal, because back() on an empty list is undefined. The number of posts is left open here;
    // the test after this one pins it to one.
    ASSERT_FALSE(recorder.received.empty());
    const QVariantMap& info = recorder.received.back().userInfo;
    // The notification names the project by the URI text of its object id, not by pointer, while
    // the option travels as the shared object itself.
    EXPECT_EQ(info.value(QStringLiteral("project")).toString(), f.project->objectId().uriRepresentation());
    EXPECT_EQ(info.value(QStringLiteral("option")).value<std::shared_ptr<ZNTimeCodeOption>>(), after);
}

// Displays rebuild from every option posted: one between the old and the new values (25 fps DF
// on the way from 25 fps to 29.97 fps DF) would flash a rate nobody chose.
TEST(ZNProject, ChoosingAFrameRatePostsTheChosenOptionOnce)
{
    ProjectFixture f;
    // The cases run in order on one project, each starting from what the one before left. The last
    // depends on that: it passes a rate and a drop-frame flag only, and still expects feet because
    // the fourth case switched them on. Reordering the rows changes the expected values.
    const struct {
        std::function<void(ZNProject*)> choose;
        float rate;
        bool dropFrames;
        bool feet;
        const char* why;
    } cases[] = {
        {[](ZNProject* p) { p->setSelectedCurrentFrameRateOptionIndex(4); }, 29.97f, true, false, "25 to 29.97 DF"},
        {[](ZNProject* p) { p->setSelectedCurrentFrameRateOptionIndex(1); }, 24.0f, false, false, "and back to 24"},
        {[](ZNProject* p) { p->setSelectedCurrentFrameRateOptionIndex(1); }, 24.0f, false, false,
         "the same choice again still tells"},
        {[](ZNProject* p) { p->setTimeCodeOptionWithFramerate(30.0f, true, true); }, 30.0f, true, true,
         "three values at once"},
        {[](ZNProject* p) { p->setTimeCodeOptionWithFramerate(25.0f, false); }, 25.0f, false, true, "two values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QStringList announced;
        // Keys are collected in the Did phase alone, so a change that is reported in more than one
        // phase is still counted once.
        const quint64 token =
            f.context->addObserver(f.project, QString(), [&](ManagedObject&, const QString& key, ChangePhase phase) {
                if (phase == ChangePhase::Did)
                    announced << key;
            });
        NotificationRecorder recorder({QString::fromLatin1(kZNTimeCodeOptionDidChangeNotification)});
        c.choose(f.project);
        // The callback holds a reference to this iteration's list, so it has to go before the list
        // does. It is removed ahead of the fatal checks because those return from the test at
        // once.
        f.context->removeObserver(token);
        ASSERT_EQ(recorder.received.size(), 1u);
        const auto option =
            recorder.received[0].userInfo.value(QStringLiteral("option")).value<std::shared_ptr<ZNTimeCodeOption>>();
        ASSERT_TRUE(option);
        // Receivers get the very object the project now holds, not an equal copy.
        EXPECT_EQ(option, f.project->timeCodeOption());
        EXPECT_FLOAT_EQ(option->frameRate(), c.rate);
        EXPECT_EQ(option->dropFrames(), c.dropFrames);
        EXPECT_EQ(option->asFeetAndFrames(), c.feet);
        // The offset in seconds stays the same, but its timecode text depends on the rate, so that
        // key has to be announced too, and once per choice.
        EXPECT_EQ(announced.count(QStringLiteral("masterStartOffsetTimecode")), 1)
            << announced.join(u' ').toStdString();
    }
}

// The master timing is stored: a 29.97 DF project reopens at 29.97 DF, not at 25 fps.
TEST(ZNProject, MasterTimingSurvivesSavingAndReopening)
{
    // Declared outside the inner scope so that the file outlives the first project, and before the
    // reopened context so that the directory is removed after that context is closed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("timing.znproj"));
    {
        // This scope destroys the fixture before the file is opened, so the values checked below
        // can come from the store and not from live objects.
        ProjectFixture f;
        f.project->setSelectedCurrentFrameRateOptionIndex(4);
        f.project->setMasterAsFeetAndFrames(true);
        f.project->setMasterStartOffsetTime(36000.0);
        ZNError error;
        ASSERT_TRUE(f.context->saveAs(path, StoreFormat::SQLite, &error)) << error.message.toStdString();
    }
    auto opened = ObjectContext::open(path, ZNProjectModel::sharedModel(), nullptr);
    ASSERT_TRUE(opened);
    // The project is a plain pointer obtained from the opened context, which therefore stays in
    // scope until the last check.
    ZNProject* project = ZNProject::projectInManagedObjectContext(opened.get());
    ASSERT_TRUE(project);
    EXPECT_FLOAT_EQ(project->timeCodeOption()->frameRate(), 29.97f);
    EXPECT_TRUE(project->timeCodeOption()->dropFrames());
    EXPECT_TRUE(project->timeCodeOption()->asFeetAndFrames());
    EXPECT_EQ(project->masterStartOffsetTime(), 36000.0);
}

TEST(ZNProject, UnreadableStartOffsetChangesNothingAndSaysWhy)
{
    ProjectFixture f;
    // Declared after the fixture, so it is destroyed while the project still points to it. That
    // works because the link is weak, as DocumentLinkIsWeak shows.
    FakeProjectDocument document;
    f.project->setZnDocument(&document);
    NotificationRecorder recorder({QString::fromLatin1(kZNInvalidTimeCodeFormatInputNotification),
                                   QString::fromLatin1(kZNRefreshUserInterfaceNotification)});
    f.project->setMasterStartOffsetTimecode(QStringLiteral("01:xx:00:00"));
    EXPECT_EQ(f.project->masterStartOffsetTime(), 0.0);
    // Comparing the whole list fixes the order, complaint first and refresh second, and being
    // fatal it also guards the two indexed reads below.
    ASSERT_EQ(recorder.names(), (QStringList{QString::fromLatin1(kZNInvalidTimeCodeFormatInputNotification),
                                             QString::fromLatin1(kZNRefreshUserInterfaceNotification)}));
    // The two posts have different senders: the project reports the bad text, while the refresh
    // comes from its document. An observer that filters on one sender would miss the other.
    EXPECT_EQ(recorder.received[0].sender, f.project);
    EXPECT_FALSE(recorder.received[0].userInfo.value(QStringLiteral("message")).toString().isEmpty());
    EXPECT_EQ(recorder.received[1].sender, &document);

    // A readable value on the same project shows that the failed attempt left nothing blocked: one
    // hour is 3600 s.
    f.project->setMasterStartOffsetTimecode(QStringLiteral("01:00:00:00"));
    EXPECT_EQ(f.project->masterStartOffsetTime(), 3600.0);
}

// Scenes of 3, 0 and 2 lines are numbered from 1, 4 and 4, and the lines run on without gaps.
TEST(ZNProject, UpdateLineNumbersRunsOnAcrossScenes)
{
    ProjectFixture f;
    ZNScene* a = f.scene(0.0);
    // A scene without lines takes the next free number as its base but does not use it up, so the
    // scene after it gets the same base, 4.
    ZNScene* b = f.scene(100.0);
    ZNScene* c = f.scene(200.0);
    std::vector<ZNFilmedLine*> lines;
    for (double start : {1.0, 2.0, 3.0})
        lines.push_back(f.line(a, start, 1.0));
    for (double start : {201.0, 202.0})
        lines.push_back(f.line(c, start, 1.0));
    f.project->updateLineNumbers();
    EXPECT_EQ(a->baseLineNumber(), 1);
    EXPECT_EQ(b->baseLineNumber(), 4);
    EXPECT_EQ(c->baseLineNumber(), 4);
    std::vector<qint64> numbers;
    for (const ZNFilmedLine* line : lines)
        numbers.push_back(line->lineNumber());
    EXPECT_EQ(numbers, (std::vector<qint64>{1, 2, 3, 4, 5}));
}

// Edits that leave every base number as it was: the last scene gains a line at its end, then one
// at its start, then a line moves past the others. Each pass numbers the scene again.
TEST(ZNProject, UpdateLineNumbersNumbersLinesOfAnAlreadyNumberedScene)
{
    ProjectFixture f;
    ZNScene* a = f.scene(0.0);
    ZNScene* c = f.scene(200.0);
    f.line(a, 1.0, 1.0);
    ZNFilmedLine* first = f.line(c, 201.0, 1.0);
    ZNFilmedLine* second = f.line(c, 202.0, 1.0);
    // The first pass gives scene a base 1 and scene c base 2. None of the edits below touches
    // scene a, so c's base stays 2, and a pass that looked at base numbers alone would wrongly
    // skip c.
    f.project->updateLineNumbers();
    int announced = 0;
    const quint64 token = f.context->addObserver(
        c, QStringLiteral("displayChild"),
        [&](ManagedObject&, const QString&, ChangePhase phase) { announced += phase == ChangePhase::Did ? 1 : 0; });
    ZNFilmedLine* last = nullptr;
    ZNFilmedLine* earliest = nullptr;
    const struct {
        std::function<void()> edit;
        // Pointers to the variables, not their values: last and earliest are still null when this
        // table is built and are filled in when their step's edit runs.
        std::vector<ZNFilmedLine**> order; // the scene's lines in time order, numbered from 2
        const char* why;
    } steps[] = {
        {[&] { last = f.line(c, 203.0, 1.0); }, {&first, &second, &last}, "a line added at the end"},
        {[&] { earliest = f.line(c, 200.5, 1.0); }, {&earliest, &first, &second, &last}, "one added first"},
        {[&] { first->setStart(210.0); }, {&earliest, &second, &last, &first}, "a line moved to the end"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.why);
        step.edit();
        // Reset after the edit, because inserting or moving a line may announce the key by itself
        // and just the numbering pass is to be counted.
        announced = 0;
        f.project->updateLineNumbers();
        EXPECT_EQ(c->baseLineNumber(), 2);
        // In the last step the starts are 200.5, 202, 203 and 210, so the lines get 2, 3, 4 and 5,
        // and the line called first ends up with 5.
        for (std::size_t i = 0; i < step.order.size(); ++i)
            EXPECT_EQ((*step.order[i])->lineNumber(), qint64(2 + i)) << "position " << i;
        EXPECT_EQ(announced, 1);
    }
    announced = 0;
    f.project->updateLineNumbers();
    EXPECT_EQ(announced, 0) << "nothing changed, nothing to redraw";
    // The callback refers to a local counter that is destroyed before the fixture, so it must not
    // stay registered past the end of the test.
    f.context->removeObserver(token);
}

TEST(ZNProject, ShiftingEverythingIsOneUndoStep)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(10.0);
    ZNFilmedLine* line = f.line(scene, 11.0, 2.0);
    // The symbol and the marker are inserted straight into the context and given no scene here, so
    // the shift has to reach them by another way than through a scene's lines.
    auto* symbol = f.context->insert<ZNDetectionSymbol>();
    symbol->setStart(12.0);
    auto* marker = f.context->insert<ZNTimelineMarker>();
    marker->setTime(13.0);
    drainEvents(); // the insertions are a step of their own
    ASSERT_TRUE(f.undo->canUndo());

    f.project->shiftAllScenesWithOffset(0.0);
    f.undo->undo(); // undoes the insertions: a zero shift made no step
    // The same pointers are used after undo has deleted the objects and redo has brought them
    // back, so the context has to keep the objects in memory across both.
    EXPECT_TRUE(scene->isDeleted());
    f.undo->redo();
    drainEvents();

    // All four starts move by 2 s, and the single undo below takes all four back. Draining first
    // closes the shift's step, so that undo has exactly this step to revert.
    f.project->shiftAllScenesWithOffset(2.0);
    EXPECT_EQ(scene->start(), 12.0);
    EXPECT_EQ(line->start(), 13.0);
    EXPECT_EQ(symbol->start(), 14.0);
    EXPECT_EQ(marker->time(), 15.0);
    drainEvents();
    f.undo->undo();
    EXPECT_EQ(scene->start(), 10.0);
    EXPECT_EQ(line->start(), 11.0);
    EXPECT_EQ(symbol->start(), 12.0);
    EXPECT_EQ(marker->time(), 13.0);
}

TEST(ZNProject, FilteredOutLineLeavesOnlyTheFilteredListAfterReload)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(0.0);
    ZNFilmedLine* kept = f.line(scene, 1.0, 1.0);
    ZNFilmedLine* hidden = f.line(scene, 2.0, 1.0);
    EXPECT_EQ(f.project->sortedFilmedLines().size(), 2u);
    // Changing the flag does not touch the sorted list. Code that filters lines has to call
    // reloadFilmedLines before it reads the list again.
    hidden->setFilteredIn(false);
    EXPECT_EQ(f.project->sortedFilmedLines().size(), 2u) << "cached until reloaded";
    f.project->reloadFilmedLines();
    EXPECT_EQ(f.project->sortedFilmedLines(), std::vector<ZNFilmedLine*>{kept});
    EXPECT_EQ(f.project->sortedFilmedLinesWithoutFiltering(), (std::vector<ZNFilmedLine*>{kept, hidden}));
}

// Scenes by start, ties by creation time; each scene's lines by the start of their default
// spoken line (the filmed start plus its offset), ties by creation time.
TEST(ZNProject, ScenesAndLinesFollowTheModelsOrdering)
{
    ProjectFixture f;
    // Fixed creation times decide the ties, since objects made right after each other could carry
    // the same clock time. The objects are inserted against the expected order, so insertion order
    // cannot pass for sorting.
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    ZNScene* second = f.scene(5.0);
    second->setCreatedAt(t0.addSecs(2));
    ZNScene* first = f.scene(5.0);
    first->setCreatedAt(t0.addSecs(1));
    ZNScene* last = f.scene(9.0);
    EXPECT_EQ(f.project->allSortedScenes(), (std::vector<ZNScene*>{first, second, last}));

    ZNFilmedLine* offsetLine = f.line(first, 6.0, 1.0);
    // The unchecked cast relies on the fixture's line having a spoken line as its first child.
    // Filmed at 6 and speaking at 8, this line sorts behind the one at 7.
    static_cast<ZNSpokenLine*>(offsetLine->child().front())->setStartOffset(2.0); // speaks at 8
    ZNFilmedLine* plain = f.line(first, 7.0, 1.0);
    ZNFilmedLine* laterTwin = f.line(second, 6.0, 1.0);
    laterTwin->setCreatedAt(t0.addSecs(5));
    ZNFilmedLine* earlierTwin = f.line(second, 6.0, 1.0);
    earlierTwin->setCreatedAt(t0.addSecs(4));
    // The scene comes before the time: the twins at 6 follow the line at 7 because their scene is
    // second.
    EXPECT_EQ(f.project->sortedFilmedLinesWithoutFiltering(),
              (std::vector<ZNFilmedLine*>{plain, offsetLine, earlierTwin, laterTwin}));
}

TEST(ZNProject, DocumentLinkIsWeak)
{
    ProjectFixture f;
    {
        FakeProjectDocument document;
        f.project->setZnDocument(&document);
        // The value comes first and the key second.
        f.project->setConfiguration(QStringLiteral("v"), QStringLiteral("k"));
        EXPECT_EQ(f.project->configurationForKey(QStringLiteral("k")), QStringLiteral("v"));
        f.project->setUsingLiveFeed(true);
        EXPECT_FALSE(document.liveFeed) << "the live feed is only ever switched off";
        EXPECT_FALSE(f.project->isUsingLiveFeed());
    }
    // The document went out of scope while still linked, and both getters now answer null instead
    // of a dangling pointer.
    EXPECT_EQ(f.project->znDocument(), nullptr);
    EXPECT_EQ(f.project->documentObject(), nullptr);
}

// The "project" entry of project data for a local-only project: no remote version, no cloud id.
TEST(ZNProject, IntermediateDictionaryMatchesGolden)
{
    ProjectFixture f;
    f.project->setName(QStringLiteral("Pilot"));
    f.project->setLocalVersion(3);
    f.project->setTimeCodeOptionWithFramerate(24.0f);
    f.project->setMasterStartOffsetTime(3600.0);
    // The line ends at 3605 and the scene starts at 3600, which gives the duration of 5 in the
    // expected data.
    f.line(f.scene(3600.0), 3601.0, 4.0);
    QJsonObject actual = asJson(f.project->intermediateDataInDictionary());
    // Both export stamps depend on the clock, so they are taken out and checked by form alone. The
    // text must end in +0000, whatever the machine's time zone.
    EXPECT_TRUE(actual.take(QStringLiteral("exportedTime")).isDouble());
    const QString exportedAt = actual.take(QStringLiteral("exportedAt")).toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000$"))
                    .match(exportedAt)
                    .hasMatch())
        << exportedAt.toStdString();
    // The whole object is compared, so an extra key fails as well. This is what proves that
    // remoteVersion and cloudUuid are absent until they are set below.
    EXPECT_EQ(actual, parseGolden(R"({
        "name": "Pilot", "start": 3600, "startTimecode": "01:00:00:00",
        "duration": 5, "durationTimecode": "00:00:05:00",
        "feetAndFrames": false, "dropFrame": false, "fps": 24,
        "pullDown": false, "pullUp": false, "createdBy": "Zarnel", "version": 2,
        "localVersion": 3, "localVersionUpdatedBy": "", "remoteVersionUpdatedBy": "",
        "modifiedAfterSync": false})"));

    f.project->setRemoteVersion(7);
    f.project->setCloudUUID(QStringLiteral("C-1"));
    const QVariantMap synced = f.project->intermediateDataInDictionary();
    EXPECT_EQ(synced.value(QStringLiteral("remoteVersion")).toLongLong(), 7);
    EXPECT_EQ(synced.value(QStringLiteral("cloudUuid")).toString(), QStringLiteral("C-1"));
}

TEST(ZNProject, DamagedSettingsAreReplacedOnLoad)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.znproj"));
    {
        ProjectFixture f;
        // The setter accepts the damaged values, and the file keeps them; the replacement happens
        // while loading, so the checks need the reopened project.
        f.project->setting()->setVideoScrollTextSpeed(0.4); // reads as 0 when truncated
        f.project->setting()->setVideoTriggerWidth(9.0);
        ZNError error;
        ASSERT_TRUE(f.context->saveAs(path, StoreFormat::SQLite, &error));
    }
    auto opened = ObjectContext::open(path, ZNProjectModel::sharedModel(), nullptr);
    ASSERT_TRUE(opened);
    ZNProject* project = ZNProject::projectInManagedObjectContext(opened.get());
    ASSERT_TRUE(project && project->setting());
    EXPECT_EQ(project->setting()->videoScrollTextSpeed(), 200.0);
    // Both values are replaced by usable ones, and 200 is also what a new project starts with. The
    // number 2 is exact as a float, so comparing without tolerance is sound.
    EXPECT_EQ(project->setting()->videoTriggerWidth(), double(2.0f));
}

} // namespace
} // namespace zn::test
