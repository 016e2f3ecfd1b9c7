/*
 * Edits to a project's objects should set modifiedAfterSync and raise the project's local version,
 * and these tests check when that happens and when it must not. The fixture builds a context with
 * a project, a scene below it and a filmed line below the scene, and hands each change
 * notification of that context to the tracker. A test edits objects, processes the pending changes
 * and then reads the marks and the version back. Setup leaves the marks cleared, the undo stack
 * empty and both version numbers at 7, so a first rise shows as 8.
 */
#include "QtPrinters.h"
#include "Document/ZNChangeTracker.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNScene.h"
#include "Models/ZNUndoManager.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Support/TestUtil.h"

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// A main context wired to the tracker as the document wires it.
class ChangeTracking : public ::testing::Test {
protected:
    void SetUp() override
    {
        drainEvents();
        context.setUndoManager(undo);
        project = context.insert<ZNProject>();
        scene = context.insert<ZNScene>();
        scene->setProject(project);
        line = context.insert<ZNFilmedLine>();
        line->setProject(project);
        line->setParent(scene);
        project->setLocalVersion(7);
        project->setLastSynchronisedLocalVersion(7);
        // The setup's own inserts are processed before the observer exists, so the tracker is not
        // told of them. Registered earlier, it would mark the new objects before a test had begun.
        context.processPendingChanges();
        clearMarks();
        undo->removeAllActions();
        observer = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kObjectsDidChangeNotification), &context, [this](const Notification& n) {
                const ObjectChanges changes = ObjectChanges::from(n);
                tracker.managedObjectContextDidChange(&changes);
            }));
    }
    void clearMarks()
    {
        // The casts give the braced list one element type; without them the three different
        // pointer types would not compile here.
        for (ManagedObject* o : {static_cast<ManagedObject*>(project), static_cast<ManagedObject*>(scene),
                                 static_cast<ManagedObject*>(line)})
            o->setPrimitiveValue(QStringLiteral("modifiedAfterSync"), false);
    }
    // Lets the change notifications (and those the marks cause) run out.
    void settle()
    {
        // Five rounds are a fixed allowance, not a wait until nothing is pending. A longer chain
        // of changes causing changes would need more.
        for (int i = 0; i < 5; ++i)
            context.processPendingChanges();
    }
    static bool marked(const ManagedObject* o) { return o->value(QStringLiteral("modifiedAfterSync")).toBool(); }

    std::shared_ptr<ZNUndoManager> undo = std::make_shared<ZNUndoManager>();
    ObjectContext context{ZNProjectModel::sharedModel()};
    ZNProject* project = nullptr;
    ZNScene* scene = nullptr;
    ZNFilmedLine* line = nullptr;
    // The lambda reads the project member at each call, so the tracker can be built before SetUp()
    // inserts the project. The tracker refers to the context and the observer's callback to the
    // tracker, hence this order of members: they are destroyed in reverse, observer first.
    ZNChangeTracker tracker{context, [this] { return project; }};
    ScopedObserver observer;
};

TEST_F(ChangeTracking, RaisesTheLocalVersionOnceBetweenSynchronisations)
{
    line->setName(QStringLiteral("Hello"));
    settle();
    EXPECT_TRUE(marked(line));
    EXPECT_FALSE(marked(scene));
    EXPECT_EQ(project->localVersion(), 8);
    // The first edit took the version from 7 to 8. Two more edits, one of them to a scene not yet
    // marked, must leave it at 8.
    line->setName(QStringLiteral("Hello again"));
    scene->setStart(3.0);
    settle();
    EXPECT_TRUE(marked(scene));
    EXPECT_EQ(project->localVersion(), 8);
}

// Every kind of the model that carries the mark gets it when inserted; kinds without it get
// nothing.
TEST_F(ChangeTracking, EveryKindCarryingTheMarkIsMarkedWhenInserted)
{
    std::vector<ManagedObject*> inserted;
    for (const EntityDescription* entity : context.model().entities())
        if (!entity->isAbstract())
            inserted.push_back(context.insertObject(*entity));
    settle();
    for (ManagedObject* o : inserted) {
        SCOPED_TRACE(o->entity().name().toStdString());
        // The expectation is read from the model, so a new entity is covered without touching this
        // test.
        EXPECT_EQ(marked(o), o->entity().attribute(QStringLiteral("modifiedAfterSync")) != nullptr);
    }
}

TEST_F(ChangeTracking, TheFirstChangeAfterASynchronisationOnlyRaisesTheVersion)
{
    project->setPrimitive(ZNProject::JustSynchronisedWithCloud, std::optional<bool>(true));
    // The version is put at 12 while the last synchronised one stays 7. The expected 8 is
    // therefore 7 + 1, not 12 + 1.
    project->setPrimitive(ZNProject::LocalVersion, std::optional<qint64>(12));
    line->setName(QStringLiteral("Edited"));
    // A single pass instead of settle(): further passes would bring in the notification caused by
    // the tracker's own writes to the project, which is checked separately below.
    context.processPendingChanges();
    EXPECT_EQ(project->localVersion(), 8);
    EXPECT_EQ(project->justSynchronisedWithCloud(), false);
    EXPECT_FALSE(marked(line)) << "the objects of that notification are not marked";
    settle();
    EXPECT_TRUE(marked(project)) << "the project's own changes are marked on the next pass";
}

TEST_F(ChangeTracking, MarksNothingWhileSynchronising)
{
    tracker.setSyncronising(true);
    line->setName(QStringLiteral("From the cloud"));
    settle();
    EXPECT_FALSE(marked(line));
    EXPECT_EQ(project->localVersion(), 7);
}

TEST_F(ChangeTracking, ADeletionMarksTheParentNotTheDeleted)
{
    ZNError error;
    ASSERT_TRUE(context.deleteObject(line, &error));
    settle();
    EXPECT_FALSE(marked(line));
    EXPECT_TRUE(marked(scene));
}

// An import runs with undo registration off and turns it on in its completion, before the
// change notification of its changes arrives: marking them must not leave an undo step.
TEST_F(ChangeTracking, MarksAddNoUndoStepsOfTheirOwn)
{
    undo->disableUndoRegistration();
    line->setName(QStringLiteral("Imported"));
    undo->enableUndoRegistration();
    drainEvents();
    settle();
    EXPECT_TRUE(marked(line));
    // SetUp() emptied the undo stack, so anything to undo here could only come from this test.
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(ChangeTracking, ResetClearsMarksOnlyWhileSynchronisingAndSilently)
{
    line->setName(QStringLiteral("x"));
    settle();
    ASSERT_TRUE(marked(line));
    tracker.resetLocalModificationFlags();
    EXPECT_TRUE(marked(line)) << "outside a synchronisation nothing is reset";

    tracker.setSyncronising(true);
    tracker.resetLocalModificationFlags();
    settle();
    EXPECT_FALSE(marked(line));
    EXPECT_FALSE(marked(scene));
    EXPECT_FALSE(marked(project));
}

TEST_F(ChangeTracking, ASaveEndsTheSynchronisation)
{
    project->setPrimitive(ZNProject::JustSynchronisedWithCloud, std::optional<bool>(true));
    tracker.setSyncronising(true);
    int reloads = 0;
    tracker.managedObjectContextDidSave([&] { ++reloads; });
    EXPECT_EQ(reloads, 1);
    EXPECT_FALSE(tracker.syncronising());
    EXPECT_EQ(project->justSynchronisedWithCloud(), false);
    // The first save cleared the synchronising state, so this one finds it off and leaves the
    // count at 1.
    tracker.managedObjectContextDidSave([&] { ++reloads; });
    EXPECT_EQ(reloads, 1) << "no reload when no synchronisation was under way";
}

} // namespace
} // namespace zn::test
