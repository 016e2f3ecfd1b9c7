/*
 * Checks that a project's view state, such as the timeline position and the script editor's
 * expanded items, travels by way of one dictionary held on the project's setting object. A setter
 * writes the whole state into that dictionary together with a timestamp, and saving the project
 * stores it in the file. On the way back, initializeProjectDefault() reads the dictionary into the
 * state object, so each test calls it before the getters. View changes must not make a saved
 * project dirty or undoable, yet they must still be in the next save.
 */
#include "Models/ZNProjectDefault.h"
#include "ModelTestSupport.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/Clock.h"

#include <QTemporaryDir>

namespace zn::test {
namespace {

// The key constants are plain C strings, while the state dictionary is keyed by QString.
QString key(const char* name)
{
    return QString::fromLatin1(name);
}

TEST(ZNProjectDefault, FirstWriteOnAnEmptyStateHoldsTheTimestampAndItsKey)
{
    ProjectFixture f;
    // No dictionary at all, as opposed to an empty one, is the case that initializing has to cope
    // with here.
    f.project->setting()->setProjectState(std::nullopt);
    ZNProjectDefault* state = f.project->projectDefault();
    // A second call must give the same object, which is why the tests can keep the pointer.
    EXPECT_EQ(state, f.project->projectDefault());
    state->initializeProjectDefault();
    EXPECT_TRUE(state->projectUserDefaultDictionary().isEmpty());
    EXPECT_TRUE(state->scriptEditorSelectedItemKeys().isEmpty());
    EXPECT_FALSE(state->timelineScaleValue().isValid());
    EXPECT_FALSE(f.project->setting()->projectState().has_value()) << "loading writes nothing";

    state->setTimelineScaleValue(80.0);
    // With value_or a missing state fails the comparison below, where dereferencing the empty
    // optional would be undefined behaviour.
    const QVariantMap stored = f.project->setting()->projectState().value_or(QVariantMap());
    // A QVariantMap returns its keys sorted, so the expected list is in the sorted order of the
    // two key texts, not in the order of writing. The exact comparison also shows that values
    // never set get no entry.
    EXPECT_EQ(stored.keys(), (QStringList{key(kZNProjectDefaultTimestampKey), key(kZNTimelineScaleKey)}));
    EXPECT_EQ(stored.value(key(kZNTimelineScaleKey)).toDouble(), 80.0);
}

TEST(ZNProjectDefault, EveryWriteCarriesOtherKeysAndANewTimestamp)
{
    ManualClock clock;
    // Declared before the fixture, so the manual clock is in place until after the project is
    // destroyed.
    ScopedClock useClock(clock);
    ProjectFixture f;
    f.project->setting()->setProjectState(QVariantMap{{QStringLiteral("someone.else"), 5}});
    ZNProjectDefault* state = f.project->projectDefault();
    state->initializeProjectDefault();
    state->setScriptEditorSelectedItemKeys({QStringLiteral("x-zarnel-object://s/ZNScene/p1")});
    const QDateTime first =
        f.project->setting()->projectState()->value(key(kZNProjectDefaultTimestampKey)).toDateTime();
    EXPECT_EQ(first, clock.currentDateTimeUtc());
    clock.advance(std::chrono::milliseconds(2));
    // Writing back the same list must still move the timestamp. The clock was advanced by exactly
    // 2 ms and moves only by hand, so the new stamp can be compared exactly.
    state->setScriptEditorSelectedItemKeys(state->scriptEditorSelectedItemKeys()); // unchanged value
    const QVariantMap stored = *f.project->setting()->projectState();
    EXPECT_EQ(stored.value(key(kZNProjectDefaultTimestampKey)).toDateTime(), first.addMSecs(2));
    EXPECT_EQ(stored.value(QStringLiteral("someone.else")).toInt(), 5);
    EXPECT_EQ(stored.value(key(kZNScriptEditorSelectedItemsKey)).toStringList().size(), 1);
}

TEST(ZNProjectDefault, ExpandedKeysEditedInPlaceReachTheStateWithTheNextWrite)
{
    ProjectFixture f;
    ZNProjectDefault* state = f.project->projectDefault();
    state->initializeProjectDefault();
    state->setScriptEditorExpandedItemKeys({QStringLiteral("a")});
    // The getter hands out the live list, and this append goes through no setter. The write of the
    // head position that follows must carry "b" along, since it stores the lists as they are then.
    state->scriptEditorExpandedItemKeys() << QStringLiteral("b");
    state->setTimelineHeadPosition(12.5);
    EXPECT_EQ(f.project->setting()->projectState()->value(key(kZNScriptEditorExpandedItemsKey)).toStringList(),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(ZNProjectDefault, StateIsSavedWithTheProjectAndReadBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.znproj"));
    {
        // The block destroys the first project before the file is opened, so the values below can
        // come only from the store.
        ProjectFixture f;
        ZNProjectDefault* state = f.project->projectDefault();
        state->initializeProjectDefault();
        state->setScriptEditorScrollOffsetValue(QStringLiteral("{0, 240}"));
        state->setTimelineOffsetValue(QStringLiteral("{100, 0}"));
        ZNError error;
        ASSERT_TRUE(f.context->saveAs(path, StoreFormat::SQLite, &error));
    }
    auto opened = ObjectContext::open(path, ZNProjectModel::sharedModel(), nullptr);
    ASSERT_TRUE(opened);
    ZNProjectDefault* state = ZNProject::projectInManagedObjectContext(opened.get())->projectDefault();
    state->initializeProjectDefault();
    EXPECT_EQ(state->scriptEditorScrollOffsetValue(), QStringLiteral("{0, 240}"));
    EXPECT_EQ(state->timelineOffsetValue(), QStringLiteral("{100, 0}"));
}

// The play head, the zoom and the outline's state move all the time: a saved project stays
// clean and nothing becomes an undo step, yet the next save keeps where the user was.
TEST(ZNProjectDefault, ViewStateLeavesASavedProjectCleanAndComesWithTheNextSave)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("view.znproj"));
    ProjectFixture f;
    drainEvents();
    // The view state lives on the setting, so the setting has to exist before the save. One
    // created afterwards would itself be a change to the project.
    ASSERT_NE(f.project->setting(), nullptr);
    ZNError error;
    ASSERT_TRUE(f.context->saveAs(path, StoreFormat::SQLite, &error));
    // Drops the steps left by the set-up, so that canUndo() below speaks only for the view
    // changes.
    f.undo->removeAllActions();
    ASSERT_FALSE(f.context->hasChanges());
    ZNProjectDefault* state = f.project->projectDefault();
    state->initializeProjectDefault();
    state->setTimelineHeadPosition(42.0);
    state->setTimelineScaleValue(3.0);
    state->setScriptEditorExpandedItemKeys({QStringLiteral("scene")});
    // Lets work queued in the event loop finish, so a late change or undo step would show in the
    // two checks.
    drainEvents();
    EXPECT_FALSE(f.context->hasChanges());
    EXPECT_FALSE(f.undo->canUndo());

    // Once edited, the project stays edited through more view changes.
    f.project->setName(QStringLiteral("Renamed"));
    // This write follows a real edit: it must not reset the project to clean, and 43 must replace
    // the earlier 42 in the save.
    state->setTimelineHeadPosition(43.0);
    drainEvents();
    EXPECT_TRUE(f.context->hasChanges());
    ASSERT_TRUE(f.context->save(&error)) << error.message.toStdString();

    auto opened = ObjectContext::open(path, ZNProjectModel::sharedModel(), nullptr);
    ASSERT_TRUE(opened);
    ZNProjectDefault* reopened = ZNProject::projectInManagedObjectContext(opened.get())->projectDefault();
    reopened->initializeProjectDefault();
    EXPECT_EQ(reopened->timelineHeadPosition().toDouble(), 43.0);
    // The scale was set while the project still counted as clean and was not touched again, so
    // finding 3.0 shows that such a write is kept for the later save.
    EXPECT_EQ(reopened->timelineScaleValue().toDouble(), 3.0);
}

} // namespace
} // namespace zn::test
