#include "Platform/ObjectGraph/ObjectContext.h"

#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/ChildContextScope.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/ObjectGraph/detail/ContextPrivate.h"
#include "Support/TestGraph.h"
#include "Support/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <thread>

namespace zn::test {
namespace {

// Runs work on a thread of its own while the main loop turns, as a background task would.
void runOnWorker(const std::function<void()>& work)
{
    std::atomic_bool done = false;
    std::thread worker([&] {
        work();
        done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done.load(); }, 20000));
    worker.join();
}

class ChildContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        drainEvents();
        context.setUndoManager(undo);
        buildSampleGraph(context, 3, 4);
        drainEvents();
        undo->removeAllActions();
    }
    std::shared_ptr<ObjectModel> model = makeTestModel();
    std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>();
    ObjectContext context{model};
};

TEST_F(ChildContextTest, AWorkerEditsItsCopyAndSavesIntoTheParentAsOneStep)
{
    const std::string before = dumpGraph(context);
    std::unique_ptr<ObjectContext> child = context.createChildContext();
    EXPECT_EQ(dumpGraph(*child), before) << "the copy is the whole graph";

    std::vector<ObjectChanges> notified;
    ScopedObserver obs(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kObjectsDidChangeNotification), &context,
        [&](const Notification& n) { notified.push_back(ObjectChanges::from(n)); }));

    std::string childAfter;
    bool saved = false;
    ZNError error;
    runOnWorker([&] {
        auto lines = child->fetch<TLine>({}, {SortDescriptor::by(TLine::Start)});
        auto scenes = child->fetch<TScene>({}, {SortDescriptor::by(TScene::Start)});
        lines[0]->setStart(500.0); // attribute
        lines[1]->setParent(scenes[2]); // relationship
        auto* added = child->insert<TLine>(); // insert with links to old objects
        added->setParent(scenes[0]);
        added->set(TNode::Project, child->fetch<TProject>().front());
        added->setName(QStringLiteral("new on the worker"));
        auto* tag = child->insert<TTag>(); // a new object linked to a new object
        tag->add(TTag::Characters, child->fetch<TCharacter>().front());
        ZNError e;
        EXPECT_TRUE(child->deleteObject(lines[3], &e)); // delete
        saved = child->save(&error);
        childAfter = dumpGraph(*child);
    });
    ASSERT_TRUE(saved) << error.message.toStdString();
    EXPECT_TRUE(child->lastMergeReport().deletedInParent.empty());
    EXPECT_FALSE(child->hasChanges());
    EXPECT_EQ(dumpGraph(context), childAfter) << "the parent now holds what the worker made";

    ASSERT_EQ(notified.size(), 1u) << "the merge is announced once";
    EXPECT_EQ(notified[0].inserted.size(), 2u);
    EXPECT_EQ(notified[0].deleted.size(), 1u);
    EXPECT_FALSE(notified[0].updated.isEmpty());

    drainEvents();
    undo->undo();
    EXPECT_EQ(dumpGraph(context), before) << "one undo takes the whole merge back";
}

// Objects a worker makes are handed over whole; made and deleted again, they never arrive; once
// saved, later edits of them travel as changes of objects the parent knows.
TEST_F(ChildContextTest, ObjectsMadeOnTheWorkerArriveOnceWithTheirLaterEdits)
{
    std::unique_ptr<ObjectContext> child = context.createChildContext();
    const std::size_t linesBefore = context.fetch<TLine>().size();
    bool saved = false;
    runOnWorker([&] {
        auto* scene = child->fetch<TScene>().front();
        auto* kept = child->insert<TLine>();
        kept->setParent(scene);
        kept->setName(QStringLiteral("kept"));
        auto* dropped = child->insert<TLine>();
        dropped->setParent(scene);
        ZNError e;
        EXPECT_TRUE(child->deleteObject(dropped, &e));
        saved = child->save(&e);
        kept->setName(QStringLiteral("renamed after the first save"));
        kept->setStart(7.0);
        saved = saved && child->save(&e);
    });
    ASSERT_TRUE(saved);
    const auto lines = context.fetch<TLine>();
    EXPECT_EQ(lines.size(), linesBefore + 1);
    const auto named = context.fetch<TLine>([](const ManagedObject& o) {
        return static_cast<const TLine&>(o).name() == QStringLiteral("renamed after the first save");
    });
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named.front()->start(), 7.0);
    EXPECT_EQ(dumpGraph(context), dumpGraph(*child));
}

TEST_F(ChildContextTest, LastWriterWinsPerAttributeAndTheTaskLearnsWhatTheParentDeleted)
{
    std::unique_ptr<ObjectContext> child = context.createChildContext();
    auto lines = context.fetch<TLine>({}, {SortDescriptor::by(TLine::Start)});
    TTag* lead = context.fetch<TTag>([](const TTag& t) { return t.get(TTag::Name) == QStringLiteral("lead"); }).front();
    const qint64 a = lines[0]->idNumber(), b = lines[1]->idNumber(), tagId = lead->idNumber();

    // The parent moves on while the task works on its copy.
    lines[0]->setStart(1.0);
    lines[0]->set(TLine::Take, std::optional<qint32>(42));
    ZNError error;
    ASSERT_TRUE(context.deleteObject(lines[1], &error));
    ASSERT_TRUE(context.deleteObject(lead, &error));

    bool saved = false;
    runOnWorker([&] {
        FetchRequest all{QStringLiteral("TLine")};
        TLine *ca = nullptr, *cb = nullptr;
        for (ManagedObject* o : child->fetch(all)) {
            if (o->idNumber() == a)
                ca = static_cast<TLine*>(o);
            if (o->idNumber() == b)
                cb = static_cast<TLine*>(o);
        }
        ASSERT_TRUE(ca && cb);
        EXPECT_EQ(ca->get(TLine::Take), std::optional<qint32>(0)) << "the copy does not see later parent edits";
        ca->setStart(2.0); // both wrote start
        ca->setName(QStringLiteral("renamed on the worker")); // only the task wrote name
        cb->setStart(3.0); // the parent deleted it
        TCharacter* c = child->fetch<TCharacter>().back();
        for (TTag* t : child->fetch<TTag>())
            if (t->idNumber() == tagId)
                c->add(TCharacter::Tags, t); // linked to a deleted object
        saved = child->save(&error);
    });
    ASSERT_TRUE(saved);
    EXPECT_EQ(lines[0]->start(), std::optional<double>(2.0)) << "the task wrote start last";
    EXPECT_EQ(lines[0]->get(TLine::Take), std::optional<qint32>(42)) << "the parent's own edit stays";
    EXPECT_EQ(lines[0]->name(), std::optional(QStringLiteral("renamed on the worker")));
    EXPECT_TRUE(lines[1]->isDeleted()) << "a deleted object is not brought back";
    std::vector<qint64> lost;
    for (const ObjectId& id : child->lastMergeReport().deletedInParent)
        lost.push_back(id.number);
    std::sort(lost.begin(), lost.end());
    std::vector<qint64> expected{b, tagId};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lost, expected);
}

// A large graph: every value and link of the copy points into the copy, and its large to-many
// sets still answer membership and removal.
TEST(ChildContextCopy, ALargeGraphIsCopiedWholeAndStaysEditable)
{
    drainEvents();
    ObjectContext context(makeTestModel());
    buildSampleGraph(context, 6, 3000);
    context.processPendingChanges();
    const std::string before = dumpGraph(context);
    std::unique_ptr<ObjectContext> child = context.createChildContext();
    EXPECT_EQ(dumpGraph(*child), before);

    bool saved = false;
    ZNError error;
    runOnWorker([&] {
        auto scenes = child->fetch<TScene>({}, {SortDescriptor::by(TScene::Start)});
        ASSERT_EQ(scenes.size(), 6u);
        for (TScene* scene : scenes) {
            for (TNode* line : scene->child()) {
                EXPECT_EQ(line->context(), child.get());
                EXPECT_EQ(line->parent(), scene);
            }
        }
        TNode* moved = scenes[0]->child().back();
        moved->setParent(scenes[1]);
        EXPECT_EQ(scenes[0]->count(TNode::Child), 2999u);
        EXPECT_EQ(scenes[1]->count(TNode::Child), 3001u);
        const auto& members = scenes[1]->members(TNode::Child);
        EXPECT_NE(std::find(members.begin(), members.end(), moved), members.end());
        saved = child->save(&error);
    });
    ASSERT_TRUE(saved) << error.message.toStdString();
    auto scenes = context.fetch<TScene>({}, {SortDescriptor::by(TScene::Start)});
    EXPECT_EQ(scenes[0]->count(TNode::Child), 2999u);
    EXPECT_EQ(scenes[1]->count(TNode::Child), 3001u);
}

// What the main thread does to a project while a task's copy of it is still being made: every
// kind of change the copy must not see. Round 0 also takes the parent's registry apart.
void editWhileCopied(ObjectContext& context, UndoManager& undo, int round)
{
    auto scenes = context.fetch<TScene>();
    auto characters = context.fetch<TCharacter>();
    auto tags = context.fetch<TTag>();
    std::sort(scenes.begin(), scenes.end(), [](TScene* a, TScene* b) { return a->idNumber() < b->idNumber(); });
    const std::size_t at = static_cast<std::size_t>(round * 7) % scenes.size();
    TScene* scene = scenes[at];
    TScene* other = scenes[(at + 1) % scenes.size()];
    auto lines = scene->child();
    if (lines.size() < 4)
        return;
    lines[0]->setName(QStringLiteral("renamed %1").arg(round)); // a value
    lines[1]->setParent(other); // a link, and both scenes' sets
    static_cast<TLine*>(lines[2])->set(TLine::Character,
                                       characters[static_cast<std::size_t>(round) % characters.size()]);
    characters[1]->add(TCharacter::Tags, tags[static_cast<std::size_t>(round) % tags.size()]); // many-to-many
    characters[0]->remove(TCharacter::Tags, tags[0]);
    auto* added = context.insert<TLine>(); // new, linked to objects of the copy
    added->setParent(scene);
    added->set(TNode::Project, context.fetch<TProject>().front());
    ZNError error;
    EXPECT_TRUE(context.deleteObject(lines[3], &error)); // a registry index moves
    scene->setStart(-1.0 * round);
    context.processPendingChanges();
    if (round % 3 == 2)
        undo.undo(); // changes back through the undo
}

// A copy is taken on the main thread and made on the worker that first uses it: whatever the
// main thread changes before or while it is made, the copy holds the project as it was taken.
TEST(ChildContextCopy, ACopyMadeOnTheWorkerHoldsTheProjectAsItWasTaken)
{
    drainEvents();
    ObjectContext context(makeTestModel());
    auto undo = std::make_shared<UndoManager>();
    context.setUndoManager(undo);
    buildSampleGraph(context, 60, 200);
    context.processPendingChanges();
    undo->removeAllActions();
    const std::string before = dumpGraph(context);
    for (const bool wholeCopy : {true, false}) {
        SCOPED_TRACE(wholeCopy ? "whole copy" : "without tags");
        const std::string taken = dumpGraph(context);
        const std::size_t linesTaken = context.count<TLine>();
        std::unique_ptr<ObjectContext> child =
            wholeCopy ? context.createChildContext() : context.createChildContext({QStringLiteral("TTag")});
        editWhileCopied(context, *undo, 0);
        std::atomic_bool made = false;
        std::string seen;
        std::size_t tagsSeen = 99, linesSeen = 0;
        std::thread worker([&] {
            linesSeen = child->count<TLine>(); // the copy is made here
            made = true;
            tagsSeen = child->count<TTag>();
            if (wholeCopy)
                seen = dumpGraph(*child);
        });
        int round = 1;
        for (; !made; ++round)
            editWhileCopied(context, *undo, round);
        worker.join();
        // Compared whole, not printed: a dump is megabytes.
        EXPECT_TRUE(!wholeCopy || seen == taken) << "changed while " << round << " rounds of edits ran";
        EXPECT_EQ(linesSeen, linesTaken);
        EXPECT_EQ(tagsSeen, wholeCopy ? 2u : 0u);
        // The parent goes on changing once the copy is made, keeping nothing more for it.
        editWhileCopied(context, *undo, 3 * round + 1);
        EXPECT_TRUE(context.d().lazyCopies.empty());
        EXPECT_FALSE(dumpGraph(context) == taken);
    }
    EXPECT_FALSE(dumpGraph(context) == before);
}

// Copies nobody has used yet hold what was taken through another task's merge, the undo of that
// merge and the closing of the project (which makes them on the main thread); one dropped
// unused keeps nothing.
TEST(ChildContextCopy, ACopyStillWaitingHoldsWhatWasTakenThroughMergesUndoAndClosing)
{
    drainEvents();
    auto context = std::make_unique<ObjectContext>(makeTestModel());
    auto undo = std::make_shared<UndoManager>();
    context->setUndoManager(undo);
    buildSampleGraph(*context, 3, 20);
    context->processPendingChanges();
    drainEvents();
    undo->removeAllActions();
    const std::string taken = dumpGraph(*context);
    std::unique_ptr<ObjectContext> waiting = context->createChildContext();
    std::unique_ptr<ObjectContext> merged = context->createChildContext();
    std::unique_ptr<ObjectContext> dropped = context->createChildContext();
    dropped.reset();
    bool saved = false;
    ZNError error;
    runOnWorker([&] {
        for (TLine* line : merged->fetch<TLine>())
            line->setName(QStringLiteral("merged"));
        auto* tag = merged->insert<TTag>();
        tag->set(TTag::Name, std::optional(QStringLiteral("new")));
        tag->add(TTag::Characters, merged->fetch<TCharacter>().front());
        saved = merged->save(&error);
    });
    ASSERT_TRUE(saved) << error.message.toStdString();
    EXPECT_EQ(context->count<TTag>(), 3u);
    std::unique_ptr<ObjectContext> afterMerge = context->createChildContext();
    const std::string mergedTaken = dumpGraph(*context);
    drainEvents();
    ASSERT_TRUE(undo->canUndo());
    undo->undo(); // the merge taken back: its new tag unlinked and deleted, the names back
    EXPECT_EQ(context->count<TTag>(), 2u);
    EXPECT_TRUE(dumpGraph(*context) == taken);
    context.reset(); // the project closes before any of the tasks starts
    std::string seen, seenAfterMerge;
    runOnWorker([&] {
        seen = dumpGraph(*waiting);
        seenAfterMerge = dumpGraph(*afterMerge);
    });
    EXPECT_TRUE(seen == taken);
    EXPECT_TRUE(seenAfterMerge == mergedTaken);
}

// A copy without some entities: their objects (subentities' too) and every link to them are
// gone from it, the rest is as a whole copy has it, and it is never saved into the parent.
TEST(ChildContextCopy, ACopyWithoutSomeEntitiesHoldsTheRestAndIsNeverSaved)
{
    drainEvents();
    ObjectContext context(makeTestModel());
    TProject* project = buildSampleGraph(context, 3, 30);
    context.processPendingChanges();
    const std::string before = dumpGraph(context);
    const std::size_t characters = context.count<TCharacter>();

    struct Case {
        QStringList leftOut;
        std::size_t scenes, lines, tags, nodesOfProject;
    };
    for (const Case& c : {Case{{QStringLiteral("TLine"), QStringLiteral("TTag")}, 3, 0, 0, 3},
                          Case{{QStringLiteral("TNode")}, 0, 0, 2, 0}}) {
        SCOPED_TRACE(c.leftOut.join(u',').toStdString());
        std::unique_ptr<ObjectContext> child = context.createChildContext(c.leftOut);
        ZNError error;
        bool saved = true;
        runOnWorker([&] {
            EXPECT_EQ(child->count<TScene>(), c.scenes);
            EXPECT_EQ(child->count<TLine>(), c.lines);
            EXPECT_EQ(child->count<TTag>(), c.tags);
            EXPECT_EQ(child->count<TCharacter>(), characters);
            auto* copy = static_cast<TProject*>(child->objectWithId(project->objectId()));
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->count(TProject::Nodes), c.nodesOfProject);
            EXPECT_EQ(copy->get(TProject::Name), project->get(TProject::Name));
            for (TScene* scene : child->fetch<TScene>()) {
                EXPECT_EQ(scene->count(TNode::Child), 0u);
                EXPECT_EQ(scene->get(TNode::Project), copy);
            }
            std::size_t tagLinks = 0;
            for (TCharacter* character : child->fetch<TCharacter>()) {
                EXPECT_EQ(character->count(TCharacter::Lines), 0u);
                tagLinks += character->count(TCharacter::Tags);
            }
            EXPECT_EQ(tagLinks, c.tags ? 3u : 0u);
            // What the copy still has stays editable; only its save is refused.
            for (TScene* scene : child->fetch<TScene>())
                scene->setStart(1.0);
            saved = child->save(&error);
        });
        EXPECT_FALSE(saved);
        EXPECT_EQ(error.code, static_cast<int>(ObjectGraphError::PartialCopy));
        for (const QString& name : c.leftOut)
            EXPECT_FALSE(contextHoldsEntity(*child, name));
        EXPECT_TRUE(contextHoldsEntity(*child, QStringLiteral("TCharacter")));
        EXPECT_TRUE(contextHoldsEntity(context, QStringLiteral("TLine")));
        EXPECT_EQ(dumpGraph(context), before);
    }
    EXPECT_EQ(dumpGraph(*context.createChildContext()), before) << "a whole copy is as it was";
}

// The copy shares its values with the parent until one side writes: the parent rewriting every
// line (undo included) while the worker reads its copy leaves the copy at the old values, and
// the worker's own writes reach neither the parent nor the values it still shares.
TEST_F(ChildContextTest, TheParentEditsWhileTheWorkerReadsItsSharedValues)
{
    auto lines = context.fetch<TLine>({}, {SortDescriptor::by(TLine::Start)});
    std::vector<std::optional<QString>> names;
    for (TLine* line : lines)
        names.push_back(line->name());
    std::unique_ptr<ObjectContext> child = context.createChildContext();
    std::atomic_bool stop = false;
    std::atomic_int readsSeen = 0;
    std::thread worker([&] {
        auto copies = child->fetch<TLine>({}, {SortDescriptor::by(TLine::Start)});
        ASSERT_EQ(copies.size(), names.size());
        copies.front()->setStart(-1.0); // a value of the worker's own; its block leaves the parent's
        while (!stop) {
            for (std::size_t i = 0; i < copies.size(); ++i)
                ASSERT_EQ(copies[i]->name(), names[i]);
            ++readsSeen;
        }
    });
    int round = 0;
    for (; round < 200 || readsSeen < 3; ++round) {
        for (TLine* line : lines)
            line->setName(QStringLiteral("round %1").arg(round));
        undo->undo();
        for (TLine* line : lines)
            line->setName(QStringLiteral("round %1").arg(round));
        drainEvents();
    }
    stop = true;
    worker.join();
    EXPECT_NE(lines.front()->start(), std::optional<double>(-1.0));
    EXPECT_EQ(lines.back()->name(), std::optional(QStringLiteral("round %1").arg(round - 1)));
}

// An object whose entity takes over its original's caches while the graph is copied is ready on
// the worker as the original was; the others wake there from their values, as after a read.
TEST_F(ChildContextTest, ACopyTakesOverWhatTheOriginalWorkedOutAndTheRestWakesOnTheWorker)
{
    TProject* project = context.fetch<TProject>().front();
    project->inMemoryFrameRate = 30; // worked out on the main thread since the project woke
    TNode* scene = context.fetch<TScene>({}, {SortDescriptor::by(TScene::Start)}).front();
    scene->set(TNode::Show, std::optional<bool>()); // the copy repairs this when it wakes
    awakeLog().clear();
    std::unique_ptr<ObjectContext> child = context.createChildContext();
    EXPECT_TRUE(awakeLog().isEmpty()) << "the copy is made where it is first used";
    // Made on the main thread, where the originals cannot change under the hook.
    int copiedRate = 0;
    std::optional<bool> copiedShow;
    EXPECT_EQ(child->count<TProject>(), 1u);
    EXPECT_EQ(awakeLog().filter(QStringLiteral("copy:")),
              QStringList{QStringLiteral("copy:TProject:%1").arg(project->idNumber())})
        << "the hook runs where the copy is made, once per object of its entity";
    runOnWorker([&] {
        copiedRate = child->fetch<TProject>().front()->inMemoryFrameRate;
        copiedShow = child->fetch<TScene>({}, {SortDescriptor::by(TScene::Start)}).front()->get(TNode::Show);
    });
    EXPECT_EQ(copiedRate, 30) << "awakeFromFetch would have set 25 again";
    EXPECT_EQ(copiedShow, std::optional(true)) << "entities without the hook still wake on the worker";
    EXPECT_EQ(scene->get(TNode::Show), std::nullopt) << "waking the copy changes nothing in the parent";
    EXPECT_FALSE(child->hasChanges());

    // Made on the worker, where the main thread may be changing the originals: every object
    // wakes from its values there.
    std::unique_ptr<ObjectContext> onWorker = context.createChildContext();
    runOnWorker([&] { copiedRate = onWorker->fetch<TProject>().front()->inMemoryFrameRate; });
    EXPECT_EQ(copiedRate, 25);
}

// Looking objects up by id in the copy answers the copy's own objects, as they are when asked:
// ones made or deleted on the worker before the first look-up, and after it.
TEST_F(ChildContextTest, TheCopyFindsItsObjectsByIdAsTheyAreWhenAsked)
{
    auto lines = context.fetch<TLine>({}, {SortDescriptor::by(TLine::Start)});
    const ObjectId kept = lines[0]->objectId(), deletedFirst = lines[1]->objectId(),
                   deletedLater = lines[2]->objectId();
    std::unique_ptr<ObjectContext> child = context.createChildContext();
    runOnWorker([&] {
        ZNError e;
        auto* madeFirst = child->insert<TLine>();
        ASSERT_TRUE(child->deleteObject(
            child->fetch<TLine>([&](const TLine& l) { return l.idNumber() == deletedFirst.number; }).front(), &e));
        struct Case {
            ObjectId id;
            const char* what;
            bool found;
        };
        auto check = [&](const std::vector<Case>& cases) {
            for (const Case& c : cases) {
                ManagedObject* o = child->objectWithId(c.id);
                EXPECT_EQ(o != nullptr, c.found) << c.what;
                if (o) {
                    EXPECT_EQ(o->context(), child.get()) << c.what;
                    EXPECT_EQ(o->idNumber(), c.id.number) << c.what;
                }
            }
        };
        check({{kept, "copied", true},
               {madeFirst->objectId(), "made before the first look-up", true},
               {deletedFirst, "deleted before the first look-up", false},
               {ObjectId{kept.storeUUID, kept.entityName, 1 << 30}, "never made", false}});
        auto* madeLater = child->insert<TLine>();
        ASSERT_TRUE(child->deleteObject(static_cast<TLine*>(child->objectWithId(deletedLater)), &e));
        check({{madeLater->objectId(), "made after it", true}, {deletedLater, "deleted after it", false}});
    });
    EXPECT_EQ(context.objectWithId(deletedFirst), lines[1]) << "the parent keeps what the copy deleted";
}

// New objects linked to each other and to old ones: undone, they link nowhere; redone, every
// link is back, as often as the user goes back and forth.
TEST_F(ChildContextTest, UndoAndRedoOfAMergeTakeTheNewObjectsLinksWithThem)
{
    const std::string before = dumpGraph(context);
    std::unique_ptr<ObjectContext> child = context.createChildContext();
    std::vector<qint64> made;
    bool saved = false;
    ZNError error;
    runOnWorker([&] {
        auto* project = child->fetch<TProject>().front();
        auto* oldCharacter = child->fetch<TCharacter>().front();
        auto* scene = child->insert<TScene>();
        scene->set(TNode::Project, project);
        auto* character = child->insert<TCharacter>();
        for (int i = 0; i < 20; ++i) { // enough members for a set's index
            auto* line = child->insert<TLine>();
            line->setParent(scene);
            line->set(TLine::Character, i % 2 ? character : oldCharacter);
            made.push_back(line->idNumber());
        }
        auto* tag = child->insert<TTag>();
        tag->add(TTag::Characters, character);
        tag->add(TTag::Characters, oldCharacter);
        made.insert(made.end(), {scene->idNumber(), character->idNumber(), tag->idNumber()});
        saved = child->save(&error);
    });
    ASSERT_TRUE(saved) << error.message.toStdString();
    const std::string after = dumpGraph(context);
    EXPECT_EQ(after, dumpGraph(*child));
    std::vector<ManagedObject*> arrived;
    for (qint64 id : made) {
        for (const char* entity : {"TLine", "TScene", "TCharacter", "TTag"})
            if (ManagedObject* o = context.objectWithId(ObjectId{context.storeUUID(), QString::fromLatin1(entity), id}))
                arrived.push_back(o);
    }
    ASSERT_EQ(arrived.size(), made.size());
    auto linksOf = [](ManagedObject* o) {
        std::size_t n = 0;
        for (const RelationshipDescription& r : o->entity().relationships()) {
            const QVariant v = o->value(r.name);
            n += r.toMany ? std::size_t(v.value<ObjectList>().size())
                          : std::size_t(v.value<ManagedObject*>() != nullptr);
        }
        return n;
    };
    drainEvents();
    for (int round = 0; round < 2; ++round) {
        undo->undo();
        EXPECT_EQ(dumpGraph(context), before) << "round " << round;
        for (ManagedObject* o : arrived) {
            EXPECT_TRUE(o->isDeleted());
            EXPECT_EQ(linksOf(o), 0u) << o->entity().name().toStdString() << " " << o->idNumber();
        }
        undo->redo();
        EXPECT_EQ(dumpGraph(context), after) << "round " << round;
    }
}

// A large merge runs in slices of the main thread. Between two of them the user may edit, save
// or close the project: the edit is announced in its turn and is a step of its own above the
// merge's single step, the merge is announced once whole, a save holds the whole merge, and a
// close lets the task fail cleanly.
TEST(ChildContextMerge, BetweenSlicesTheUserMayEditSaveOrClose)
{
    enum class Between { Edit, Save, Close };
    constexpr int kMade = 2000;
    QTemporaryDir dir;
    for (Between when : {Between::Edit, Between::Save, Between::Close}) {
        SCOPED_TRACE(static_cast<int>(when));
        drainEvents();
        auto model = makeTestModel();
        auto undo = std::make_shared<UndoManager>();
        undo->setGroupsByEvent(false);
        auto parent = std::make_unique<ObjectContext>(model);
        parent->setMergeSlice(std::chrono::microseconds(0)); // a few items a turn, however fast the machine
        parent->setUndoManager(undo);
        undo->beginUndoGrouping();
        buildSampleGraph(*parent, 2, 3);
        undo->endUndoGrouping();
        parent->processPendingChanges();
        undo->removeAllActions();
        const std::string before = dumpGraph(*parent);
        const std::size_t linesBefore = parent->count<TLine>();
        TLine* old = parent->fetch<TLine>().front();

        std::vector<ObjectChanges> notified;
        ScopedObserver obs(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kObjectsDidChangeNotification), parent.get(),
            [&](const Notification& n) { notified.push_back(ObjectChanges::from(n)); }));
        std::unique_ptr<ObjectContext> child = parent->createChildContext();
        std::atomic_bool done = false;
        bool saved = false;
        ZNError error;
        std::thread worker([&] {
            TScene* scene = child->fetch<TScene>().front();
            auto* character = child->insert<TCharacter>();
            for (int i = 0; i < kMade; ++i) {
                auto* line = child->insert<TLine>();
                line->setParent(scene);
                line->set(TLine::Character, character);
                line->setName(QStringLiteral("made %1").arg(i));
            }
            saved = child->save(&error);
            done = true;
        });
        bool acted = false;
        const QString path = dir.filePath(QStringLiteral("between.znproj"));
        // One pass of the loop at a time: each may run one slice.
        QDeadlineTimer limit(60000);
        auto act = [&] {
            if (when == Between::Edit) {
                undo->beginUndoGrouping();
                old->setName(QStringLiteral("edited between slices"));
                undo->endUndoGrouping();
            } else if (when == Between::Save) {
                ZNError saveError;
                EXPECT_TRUE(parent->saveAs(path, StoreFormat::SQLite, &saveError));
            } else {
                parent.reset();
            }
        };
        while (!done && !limit.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (!acted && parent && parent->count<TLine>() > linesBefore && notified.empty() && !done) {
                acted = true;
                act();
            }
            QThread::msleep(1);
        }
        worker.join();
        ASSERT_TRUE(acted) << "the merge was never seen between two slices";
        if (when == Between::Close) {
            EXPECT_FALSE(saved);
            EXPECT_EQ(error.code, static_cast<int>(ObjectGraphError::ParentGone));
            continue;
        }
        ASSERT_TRUE(saved) << error.message.toStdString();
        EXPECT_EQ(parent->count<TLine>(), linesBefore + kMade);
        ASSERT_EQ(notified.size(), when == Between::Edit ? 2u : 1u) << "the merge announced once, when whole";
        EXPECT_EQ(notified.back().inserted.size(), qsizetype(kMade + 1));
        if (when == Between::Save) {
            auto reopened = ObjectContext::open(path, model, &error);
            ASSERT_TRUE(reopened);
            EXPECT_EQ(dumpGraph(*reopened), dumpGraph(*parent));
            continue;
        }
        undo->undo();
        EXPECT_EQ(parent->count<TLine>(), linesBefore + kMade) << "the later edit is undone first";
        EXPECT_NE(old->name(), std::optional(QStringLiteral("edited between slices")));
        undo->undo();
        EXPECT_EQ(dumpGraph(*parent), before);
    }
}

// A merge too large for one turn's observers is announced in batches: the first once the merge
// is whole, the rest on the next turns. Every new object comes once and every batch sees the
// whole graph; an edit between batches comes with a later one, and a flush announces the rest.
TEST_F(ChildContextTest, ALargeMergeIsAnnouncedInBatchesEachSeeingTheWholeGraph)
{
    enum class Between { Nothing, Edit, Flush };
    constexpr int kMade = 40000;
    for (Between when : {Between::Nothing, Between::Edit, Between::Flush}) {
        SCOPED_TRACE(static_cast<int>(when));
        drainEvents();
        ObjectContext parent(model);
        buildSampleGraph(parent, 2, 3);
        parent.processPendingChanges();
        const std::size_t linesBefore = parent.count<TLine>();
        TLine* old = parent.fetch<TLine>().front();
        std::vector<ObjectChanges> notified;
        std::vector<std::size_t> linesSeen;
        std::size_t actedAfter = 0;
        bool announcingAfterFlush = true;
        // An observer whose cost grows with what it is told, as the document's do; the first
        // notification queues the act, which then comes between two later batches.
        ScopedObserver obs(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kObjectsDidChangeNotification), &parent, [&](const Notification& n) {
                notified.push_back(ObjectChanges::from(n));
                linesSeen.push_back(parent.count<TLine>());
                const auto busy =
                    std::chrono::steady_clock::now() + std::chrono::microseconds(notified.back().inserted.size());
                while (std::chrono::steady_clock::now() < busy) { }
                if (notified.size() != 1)
                    return;
                mainQueue().post([&] {
                    actedAfter = notified.size();
                    if (when == Between::Edit)
                        old->setName(QStringLiteral("edited between batches"));
                    if (when == Between::Flush) {
                        parent.processPendingChanges();
                        announcingAfterFlush = parent.isAnnouncingChanges();
                    }
                });
            }));
        std::unique_ptr<ObjectContext> child = parent.createChildContext();
        std::atomic_bool done = false;
        bool saved = false;
        std::thread worker([&] {
            TScene* scene = child->fetch<TScene>().front();
            for (int i = 0; i < kMade; ++i)
                child->insert<TLine>()->setParent(scene);
            ZNError error;
            saved = child->save(&error);
            done = true;
        });
        ASSERT_TRUE(runUntil([&] { return done && actedAfter > 0 && !parent.isAnnouncingChanges(); }, 120000));
        worker.join();
        ASSERT_TRUE(saved);
        drainEvents();
        ASSERT_GT(actedAfter, 1u) << "the rest was announced with the first batch";
        ASSERT_GT(notified.size(), actedAfter) << "nothing was left to announce after the act";
        if (when == Between::Flush) {
            EXPECT_FALSE(announcingAfterFlush);
            EXPECT_EQ(notified.size(), actedAfter + 1) << "a flush announces the rest at once";
        }
        std::set<ManagedObject*> inserted;
        qsizetype insertedTotal = 0;
        bool oldUpdatedAfterTheAct = false;
        for (std::size_t i = 0; i < notified.size(); ++i) {
            EXPECT_EQ(linesSeen[i], linesBefore + kMade) << "batch " << i << " saw a graph half merged";
            inserted.insert(notified[i].inserted.begin(), notified[i].inserted.end());
            insertedTotal += notified[i].inserted.size();
            if (i >= actedAfter && notified[i].updated.contains(old))
                oldUpdatedAfterTheAct = true;
        }
        EXPECT_EQ(insertedTotal, qsizetype(kMade)) << "an object announced twice";
        EXPECT_EQ(inserted.size(), std::size_t(kMade));
        EXPECT_EQ(oldUpdatedAfterTheAct, when == Between::Edit);
    }
}

// A second task saving while the first one's merge is under way waits for it: its changes
// come after, so it is the last writer.
TEST_F(ChildContextTest, MergesOfTwoTasksApplyInTurn)
{
    constexpr int kMade = 2000;
    context.setMergeSlice(std::chrono::microseconds(0));
    TLine* shared = context.fetch<TLine>().front();
    const std::size_t linesBefore = context.count<TLine>();
    std::unique_ptr<ObjectContext> first = context.createChildContext();
    std::unique_ptr<ObjectContext> second = context.createChildContext();
    auto edit = [&](ObjectContext& child, const QString& name, int made) {
        for (TLine* line : child.fetch<TLine>())
            if (line->idNumber() == shared->idNumber())
                line->setName(name);
        TScene* scene = child.fetch<TScene>().front();
        for (int i = 0; i < made; ++i)
            child.insert<TLine>()->setParent(scene);
        ZNError error;
        return child.save(&error);
    };
    std::atomic_bool firstSaved = false, secondSaved = false;
    std::atomic_int running = 2;
    std::thread a([&] {
        firstSaved = edit(*first, QStringLiteral("first"), kMade);
        --running;
    });
    std::optional<std::thread> b;
    QDeadlineTimer limit(60000);
    while (running > 0 && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!b && context.count<TLine>() > linesBefore && running == 2) {
            b.emplace([&] {
                secondSaved = edit(*second, QStringLiteral("second"), 1);
                --running;
            });
        }
        QThread::msleep(1);
    }
    a.join();
    ASSERT_TRUE(b) << "the first merge was never seen under way";
    b->join();
    EXPECT_TRUE(firstSaved);
    EXPECT_TRUE(secondSaved);
    EXPECT_EQ(shared->name(), std::optional(QStringLiteral("second")));
    EXPECT_EQ(context.count<TLine>(), linesBefore + kMade + 1);
}

// A task's merge of many new lines, saved on a worker while the main loop turns one pass at a
// time, so that between passes (between two slices of the merge) `between` runs on the main
// thread; it is called until it answers that it acted. The task renames `renamed` too, and does
// whatever else `alsoOnWorker` does to its copy, and `firstOnWorker` before it makes the lines.
struct SlicedMerge {
    static constexpr int kMade = 2000;
    bool saved = false;
    ZNError error;
};

SlicedMerge runSlicedMerge(ObjectContext& parent, const TLine* renamed, const std::function<bool()>& between,
                           const std::function<void(ObjectContext& copy)>& alsoOnWorker = {},
                           const std::function<void(ObjectContext& copy)>& firstOnWorker = {})
{
    SlicedMerge result;
    std::unique_ptr<ObjectContext> child = parent.createChildContext();
    const qint64 renamedId = renamed ? renamed->idNumber() : 0;
    std::atomic_bool done = false;
    std::thread worker([&] {
        for (TLine* line : child->fetch<TLine>())
            if (line->idNumber() == renamedId)
                line->setName(QStringLiteral("renamed by the task"));
        if (firstOnWorker)
            firstOnWorker(*child);
        TScene* scene = child->fetch<TScene>().front();
        for (int i = 0; i < SlicedMerge::kMade; ++i) {
            auto* line = child->insert<TLine>();
            line->setParent(scene);
            line->setName(QStringLiteral("made %1").arg(i));
        }
        if (alsoOnWorker)
            alsoOnWorker(*child);
        result.saved = child->save(&result.error);
        done = true;
    });
    bool acted = false;
    QDeadlineTimer limit(120000);
    while (!done && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!acted && !done)
            acted = between();
        QThread::msleep(1);
    }
    worker.join();
    return result;
}

// A parent with a few lines, an undo manager grouping only where told, nothing to announce.
struct MergeParent {
    MergeParent()
    {
        drainEvents();
        undo->setGroupsByEvent(false);
        context.setMergeSlice(std::chrono::microseconds(0)); // a few items a turn, however fast the machine
        context.setUndoManager(undo);
        undo->beginUndoGrouping();
        buildSampleGraph(context, 2, 3);
        undo->endUndoGrouping();
        context.processPendingChanges();
        undo->removeAllActions();
        lines = context.fetch<TLine>();
    }
    // Between two slices of the merge's first step: some of its new lines there, none linked.
    bool adopting()
    {
        return !context.d().merges.empty() && count() > lines.size() && count() < lines.size() + SlicedMerge::kMade;
    }
    std::size_t count() { return context.count<TLine>(); }

    std::shared_ptr<ObjectModel> model = makeTestModel();
    std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>();
    ObjectContext context{model};
    std::vector<TLine*> lines; // those before the merge
};

// The user edits a line between two slices of a merge. The edit is announced in its turn, or at
// once by a flush, unless the line is one the merge made: that one is told of with the merge,
// which comes once, whole, and no notification before it names anything it made or changed.
// The merge came first: the edit stands over what the task set, is undone first, and undoing
// the merge then brings back the graph from before both, even while the merge is not yet whole.
TEST(ChildContextMerge, AnEditBetweenSlicesIsAnnouncedInItsTurnAndUndoneBeforeTheMerge)
{
    enum class Target { Untouched, RenamedByTheTask, MadeByTheTask };
    struct Case {
        const char* what;
        Target target;
        bool flush; // processPendingChanges right after the edit
        bool undoWhileMerging; // both undos before the merge is whole
    };
    const Case cases[] = {
        {"a line the task leaves alone", Target::Untouched, false, false},
        {"a line the task renames", Target::RenamedByTheTask, true, false},
        {"a line the task made", Target::MadeByTheTask, false, false},
        {"a line the task renames, undone while merging", Target::RenamedByTheTask, false, true},
        {"a line the task made, undone while merging", Target::MadeByTheTask, true, true},
    };
    const QString edited = QStringLiteral("edited between slices");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MergeParent p;
        const std::string before = dumpGraph(p.context);
        const std::set<ManagedObject*> old(p.lines.begin(), p.lines.end());
        struct Told {
            ObjectChanges changes;
            bool whileMerging;
        };
        std::vector<Told> told;
        ScopedObserver obs(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kObjectsDidChangeNotification), &p.context, [&](const Notification& n) {
                told.push_back({ObjectChanges::from(n), !p.context.d().merges.empty()});
            }));
        TLine* target = nullptr;
        std::size_t toldBefore = 0, toldAfterFlush = 0;
        std::string afterUndos;
        bool wholeAfterUndos = false;
        const SlicedMerge merge = runSlicedMerge(p.context, p.lines.back(), [&] {
            if (!p.adopting())
                return false;
            target = p.lines[c.target == Target::Untouched ? 0 : p.lines.size() - 1];
            if (c.target == Target::MadeByTheTask)
                for (TLine* line : p.context.fetch<TLine>())
                    if (!old.count(line))
                        target = line;
            toldBefore = told.size();
            p.undo->beginUndoGrouping();
            target->setName(edited);
            p.undo->endUndoGrouping();
            if (c.flush) {
                p.context.processPendingChanges();
                toldAfterFlush = told.size();
            }
            if (c.undoWhileMerging) {
                p.undo->undo();
                p.undo->undo();
                afterUndos = dumpGraph(p.context);
                wholeAfterUndos = p.context.d().merges.empty();
            }
            return true;
        });
        ASSERT_TRUE(target) << "the merge was never seen between two slices";
        ASSERT_TRUE(merge.saved) << merge.error.message.toStdString();
        ASSERT_TRUE(runUntil([&] { return !p.context.isAnnouncingChanges(); }, 60000))
            << "the merge's batches never ended";
        drainEvents();

        const bool ownTurn = c.target != Target::MadeByTheTask;
        std::vector<ObjectChanges> early;
        std::map<ManagedObject*, int> inserted;
        for (std::size_t i = toldBefore; i < told.size(); ++i) {
            if (told[i].whileMerging)
                early.push_back(told[i].changes);
            for (ManagedObject* o : told[i].changes.inserted)
                ++inserted[o];
        }
        // Undone while merging without a flush, the edit had no turn of its own before the merge.
        const bool toldEarly = ownTurn && (c.flush || !c.undoWhileMerging);
        ASSERT_EQ(early.size(), toldEarly ? 1u : 0u) << "the edit was not told in its turn";
        if (toldEarly) {
            EXPECT_EQ(early[0].updated, ObjectList{target});
            EXPECT_TRUE(early[0].inserted.isEmpty());
            EXPECT_TRUE(early[0].deleted.isEmpty());
        }
        if (c.flush) {
            EXPECT_EQ(toldAfterFlush, toldBefore + (ownTurn ? 1 : 0)) << "the flush waited for the merge";
        }
        EXPECT_EQ(inserted.size(), std::size_t(SlicedMerge::kMade));
        for (const auto& [o, times] : inserted)
            ASSERT_EQ(times, 1) << "a made line announced twice";

        if (c.undoWhileMerging) {
            EXPECT_TRUE(wholeAfterUndos);
            EXPECT_EQ(afterUndos, before) << "undoing the merge before it was whole left some of it";
            p.undo->redo();
            p.undo->redo();
            EXPECT_EQ(p.count(), p.lines.size() + SlicedMerge::kMade);
            EXPECT_EQ(target->name(), std::optional(edited));
            continue;
        }
        EXPECT_EQ(target->name(), std::optional(edited)) << "the task's value came over the later edit";
        const std::string after = dumpGraph(p.context);
        p.undo->undo();
        EXPECT_EQ(p.count(), p.lines.size() + SlicedMerge::kMade) << "the merge was undone before the later edit";
        EXPECT_NE(target->name(), std::optional(edited));
        p.undo->undo();
        EXPECT_EQ(dumpGraph(p.context), before);
        p.undo->redo();
        p.undo->redo();
        EXPECT_EQ(dumpGraph(p.context), after);
    }
}

// A value or link the user sets between two slices, before the merge gets to it, and takes back
// there with Undo is the task's again: the merge brings the task's value when it gets there.
// Redone, while merging or after, the user's value stands over the task's, as any later edit
// does. Whenever the edit is undone, the slot holds what it would hold had the user never made
// it, the task's value; undoing the merge then brings back the graph from before both.
TEST(ChildContextMerge, AnEditUndoneBetweenSlicesGivesTheSlotBackToTheMerge)
{
    enum class Redo { Never, WhileMerging, OnceMerged };
    struct Case {
        const char* what;
        bool link; // the line's character rather than its name
        Redo redo;
    };
    const Case cases[] = {
        {"a value, undone", false, Redo::Never},
        {"a value, undone and redone", false, Redo::WhileMerging},
        {"a value, undone, redone once merged", false, Redo::OnceMerged},
        {"a link, undone", true, Redo::Never},
        {"a link, undone and redone", true, Redo::WhileMerging},
        {"a link, undone, redone once merged", true, Redo::OnceMerged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MergeParent p;
        const std::string before = dumpGraph(p.context);
        TLine* target = p.lines.back();
        const std::vector<TCharacter*> characters = p.context.fetch<TCharacter>();
        ASSERT_GE(characters.size(), 3u);
        ASSERT_EQ(target->character(), nullptr) << "the fixture's last line has no character";
        TCharacter* const taskCharacter = characters[0];
        TCharacter* const userCharacter = characters[1];
        auto slot = [&]() -> QString {
            if (!c.link)
                return target->name().value_or(QStringLiteral("(absent)"));
            return target->character() ? QString::number(target->character()->idNumber()) : QStringLiteral("(none)");
        };
        const QString original = slot();
        const QString byTask =
            c.link ? QString::number(taskCharacter->idNumber()) : QStringLiteral("renamed by the task");
        const QString byUser =
            c.link ? QString::number(userCharacter->idNumber()) : QStringLiteral("edited between slices");
        QString afterUndo;
        bool mergeMovedOn = true;
        const SlicedMerge merge = runSlicedMerge(
            p.context, target,
            [&] {
                if (!p.adopting())
                    return false;
                p.undo->beginUndoGrouping();
                if (c.link)
                    target->setCharacter(userCharacter);
                else
                    target->setName(byUser);
                p.undo->endUndoGrouping();
                p.undo->undo();
                afterUndo = slot();
                mergeMovedOn = !p.adopting();
                if (c.redo == Redo::WhileMerging)
                    p.undo->redo();
                return true;
            },
            [&](ObjectContext& copy) {
                for (TLine* line : copy.fetch<TLine>())
                    if (line->idNumber() == target->idNumber())
                        for (TCharacter* character : copy.fetch<TCharacter>())
                            if (character->idNumber() == taskCharacter->idNumber())
                                line->setCharacter(character);
            });
        ASSERT_TRUE(merge.saved) << merge.error.message.toStdString();
        ASSERT_FALSE(afterUndo.isEmpty()) << "the merge was never seen between two slices";
        ASSERT_FALSE(mergeMovedOn);
        EXPECT_EQ(afterUndo, original) << "Undo left the user's value";
        EXPECT_EQ(slot(), c.redo == Redo::WhileMerging ? byUser : byTask);
        if (c.redo == Redo::OnceMerged) {
            p.undo->redo();
            EXPECT_EQ(slot(), byUser);
        }
        if (c.redo != Redo::Never) {
            p.undo->undo();
            EXPECT_EQ(slot(), byTask) << "undone, the user's edit did not give the task's value back";
        }
        const std::string merged = dumpGraph(p.context);
        p.undo->undo();
        EXPECT_EQ(dumpGraph(p.context), before);
        p.undo->redo();
        EXPECT_EQ(dumpGraph(p.context), merged);
    }
}

// The object of the task's copy that stands for `original`.
template <typename T> T* copyOf(ObjectContext& copy, const T* original)
{
    for (T* o : copy.fetch<T>())
        if (o->idNumber() == original->idNumber())
            return o;
    return nullptr;
}

// A second task on a worker: it edits its copy at once and saves once let go, so that its merge
// is queued behind one under way.
struct QueuedMerge {
    QueuedMerge(ObjectContext& parent, std::function<void(ObjectContext& copy)> edit)
        : child(parent.createChildContext())
    {
        thread.emplace([this, edit = std::move(edit)] {
            edit(*child);
            while (!go)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ZNError error;
            saved = child->save(&error);
            done = true;
        });
    }
    // Runs the main loop until the save is through.
    bool finish()
    {
        go = true;
        const bool finished = runUntil([this] { return done.load(); }, 60000);
        thread->join();
        return finished;
    }

    // For runSlicedMerge: lets the task go once the first merge is queued; between two slices
    // of that merge's adopting, with both queued, runs the user's `edit` as one undo step; then,
    // once `ready` answers true and this merge has not begun, Undo.
    std::function<bool()> editThenUndo(MergeParent& p, std::function<void()> edit, std::function<bool()> ready)
    {
        return [this, &p, edit = std::move(edit), ready = std::move(ready)] {
            const std::size_t queued = p.context.d().merges.size();
            if (queued > 0)
                go = true;
            if (!edited) {
                if (queued < 2 || !p.adopting())
                    return false;
                p.undo->beginUndoGrouping();
                edit();
                p.undo->endUndoGrouping();
                edited = true;
                return false;
            }
            if (queued < 2 || !ready())
                return false;
            p.undo->undo();
            undone = true;
            return true;
        };
    }

    std::unique_ptr<ObjectContext> child;
    std::optional<std::thread> thread;
    std::atomic_bool go = false, done = false, saved = false;
    bool edited = false, undone = false;
};

// The user sets a line's character between two slices to the very one the task gave it, and
// undoes that once the merge has been there: the undo finds the task's character in place and has
// nothing to do, yet the slot is the merges' again, so a merge queued behind brings its own.
TEST(ChildContextMerge, AnEditUndoneOverTheSameLinkGivesTheSlotBackToTheMerges)
{
    MergeParent p;
    TLine* target = p.lines.back();
    const std::vector<TCharacter*> characters = p.context.fetch<TCharacter>();
    ASSERT_GE(characters.size(), 2u);
    TCharacter* const firstTasks = characters[0];
    TCharacter* const secondTasks = characters[1];
    QueuedMerge second(p.context,
                       [&](ObjectContext& copy) { copyOf(copy, target)->setCharacter(copyOf(copy, secondTasks)); });
    TLine* made = nullptr; // one of the first task's lines, linked after `target`
    const SlicedMerge merge =
        runSlicedMerge(p.context, nullptr,
                       second.editThenUndo(
                           p,
                           [&] {
                               for (TLine* line : p.context.fetch<TLine>())
                                   if (line->idNumber() > target->idNumber())
                                       made = line;
                               target->setCharacter(firstTasks);
                           },
                           [&] { return made->parent() != nullptr; }),
                       [&](ObjectContext& copy) { copyOf(copy, target)->setCharacter(copyOf(copy, firstTasks)); });
    ASSERT_TRUE(merge.saved) << merge.error.message.toStdString();
    ASSERT_TRUE(second.finish());
    ASSERT_TRUE(second.undone) << "the merge was never seen past the line with the second one queued";
    EXPECT_TRUE(second.saved);
    EXPECT_EQ(target->character(), secondTasks) << "the second task's link was dropped";
}

// Between two slices the user links a project to a setting one to one, which leaves the
// project's own setting; the task gives one of the two settings to another project. The user's
// link and what it left stand, and the task's link is kept under them: undoing the user's edit
// brings the task's link, undoing the merge then the graph from before both, and Redo both again.
// A second task, its merge queued before the user's edit too, may delete the taker, which the
// undo then leaves alone and the second merge's undo brings back with the setting, or give the
// setting to a project of its own: the undo gives it to that one, and the second merge's undo
// back to the first task's taker. The setting given may be held, unknown to the task's copy, by
// the user's project or by an earlier task's: undoing the merge gives it back to its holder.
TEST(ChildContextMerge, AOneToOneLinkTheUserMadeBetweenSlicesStandsOverTheTasks)
{
    enum class Second { None, DeletesTheTaker, GivesItToAnother };
    // Who holds the given setting, after the task's copy was made.
    enum class Unseen { Nobody, TheUsersProject, AnEarlierMergesProject };
    struct Case {
        const char* what;
        bool givesTheLeftSetting; // rather than the one the user links
        bool toANewProject;
        Second second = Second::None;
        Unseen unseen = Unseen::Nobody;
    };
    const Case cases[] = {
        {"the linked setting, to a project there", false, false},
        {"the linked setting, to a project the task makes", false, true},
        {"the setting the link left, to a project there", true, false},
        {"the linked setting, to a project a second task deletes", false, false, Second::DeletesTheTaker},
        {"the linked setting, to a project there, then to another", false, false, Second::GivesItToAnother},
        {"the setting the link left, the project's since the copy, to a project there", true, false, Second::None,
         Unseen::TheUsersProject},
        {"the linked setting, an earlier merge's since the copy, to a project there", false, false, Second::None,
         Unseen::AnEarlierMergesProject},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MergeParent p;
        p.undo->beginUndoGrouping();
        auto* owner = p.context.insert<TProject>(); // comes with a setting of its own
        auto* linked = p.context.insert<TSetting>();
        auto* there = p.context.insert<TProject>();
        auto* another = p.context.insert<TProject>(); // the second task's taker, or the earlier one's
        TSetting* const left = owner->setting();
        ASSERT_TRUE(left);
        if (c.unseen == Unseen::TheUsersProject)
            owner->set(TProject::Setting, nullptr); // taken again once the copy is made
        p.undo->endUndoGrouping();
        p.context.processPendingChanges();
        p.undo->removeAllActions();
        TSetting* const given = c.givesTheLeftSetting ? left : linked;
        const std::vector<TProject*> projectsBefore = p.context.fetch<TProject>();
        std::string before = dumpGraph(p.context);
        std::string afterFirst; // the earlier merge's, whole before the user's edit
        std::optional<QueuedMerge> first;
        if (c.unseen == Unseen::AnEarlierMergesProject)
            first.emplace(p.context, [&](ObjectContext& copy) {
                copyOf(copy, another)->set(TProject::Setting, copyOf(copy, given));
            });
        std::atomic_bool retaken = false; // read by the task's thread too
        const bool takerDeleted = c.second == Second::DeletesTheTaker;
        std::optional<QueuedMerge> second;
        if (c.second != Second::None)
            second.emplace(p.context, [&](ObjectContext& copy) {
                if (!takerDeleted) {
                    copyOf(copy, another)->set(TProject::Setting, copyOf(copy, given));
                    return;
                }
                ZNError error;
                EXPECT_TRUE(copy.deleteObject(copyOf(copy, there), &error)) << error.message.toStdString();
            });
        const SlicedMerge merge = runSlicedMerge(
            p.context, nullptr,
            [&] {
                if (c.unseen == Unseen::TheUsersProject && !retaken) {
                    EXPECT_TRUE(p.context.d().merges.empty());
                    p.undo->beginUndoGrouping();
                    owner->set(TProject::Setting, left);
                    p.undo->endUndoGrouping();
                    p.context.processPendingChanges();
                    p.undo->removeAllActions();
                    before = dumpGraph(p.context);
                    retaken = true;
                    return false;
                }
                if (first && afterFirst.empty()) {
                    first->go = true;
                    if (!first->done)
                        return false;
                    afterFirst = dumpGraph(p.context);
                }
                if (second) {
                    if (!p.context.d().merges.empty())
                        second->go = true;
                    if (p.context.d().merges.size() < 2)
                        return false;
                }
                if (!p.adopting())
                    return false;
                p.undo->beginUndoGrouping();
                owner->set(TProject::Setting, linked);
                p.undo->endUndoGrouping();
                return true;
            },
            [&](ObjectContext& copy) {
                TProject* const taker = c.toANewProject ? copy.insert<TProject>() : copyOf(copy, there);
                taker->set(TProject::Setting, copyOf(copy, given));
            },
            [&](ObjectContext&) {
                // This task's copy is made; it saves only after the earlier one's merge, and only
                // after the user's edit that the copy does not see, however slow the machine.
                while ((first && !first->done) || (c.unseen == Unseen::TheUsersProject && !retaken))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        ASSERT_TRUE(merge.saved) << merge.error.message.toStdString();
        if (first) {
            ASSERT_TRUE(first->finish());
            EXPECT_TRUE(first->saved);
        }
        if (second) {
            ASSERT_TRUE(second->finish());
            EXPECT_TRUE(second->saved);
        }
        const int merges = second || first ? 2 : 1;
        TProject* taker = there;
        for (TProject* project : p.context.fetch<TProject>())
            if (c.toANewProject && std::count(projectsBefore.begin(), projectsBefore.end(), project) == 0)
                taker = project;
        ASSERT_NE(taker, nullptr);
        EXPECT_EQ(owner->setting(), linked) << "the merge took the user's link away";
        EXPECT_EQ(linked->get(TSetting::Project), owner);
        EXPECT_EQ(left->get(TSetting::Project), nullptr);
        EXPECT_EQ(taker->isDeleted(), takerDeleted);
        if (!takerDeleted) {
            EXPECT_NE(taker->setting(), given);
        }
        EXPECT_NE(another->setting(), given);
        const std::string merged = dumpGraph(p.context);
        // Undoing the user's link gives `given` to the last task's taker, or to nobody once that
        // is gone.
        auto expectUndoneLink = [&](const char* when) {
            SCOPED_TRACE(when);
            TProject* const expected = takerDeleted ? nullptr : c.second == Second::GivesItToAnother ? another : taker;
            EXPECT_EQ(given->get(TSetting::Project), expected) << "undoing the user's link did not bring the task's";
            if (expected) {
                EXPECT_EQ(expected->setting(), given);
            }
            EXPECT_EQ(owner->setting(), c.givesTheLeftSetting ? nullptr : left);
        };
        p.undo->undo();
        expectUndoneLink("undone");
        if (second) {
            p.undo->undo();
            EXPECT_FALSE(there->isDeleted());
            EXPECT_EQ(given->get(TSetting::Project), taker)
                << "undoing the second merge did not give the setting back to the first task's taker";
        }
        p.undo->undo();
        if (first) {
            EXPECT_EQ(dumpGraph(p.context), afterFirst) << "undoing the merge did not give the setting back";
            p.undo->undo();
        }
        EXPECT_EQ(dumpGraph(p.context), before);
        for (int i = 0; i <= merges; ++i) {
            p.undo->redo();
            if (first && i == 0) {
                EXPECT_EQ(dumpGraph(p.context), afterFirst);
            }
        }
        EXPECT_EQ(dumpGraph(p.context), merged);
        p.undo->undo();
        expectUndoneLink("undone again after Redo");
        for (int i = 0; i < merges; ++i)
            p.undo->undo();
        EXPECT_EQ(dumpGraph(p.context), before) << "the merges undone again after Redo";
    }
}

// The user links a project and a setting one to one between two slices; the merge gives that
// setting to a project, kept under the user's link. Undone while the merge still runs, the link
// gives way to the task's, and both ends are the merges' again, as is what the taker let go of
// for it: a merge queued behind brings what its task left there.
TEST(ChildContextMerge, UndoingALinkTheMergeKeptItsOwnUnderGivesBothEndsBackToTheMerges)
{
    const struct {
        const char* what;
        bool toAProjectThere; // rather than one the first task makes
    } cases[] = {
        {"given to a new project; the second task links it elsewhere and lets go", false},
        {"given to a project the user linked elsewhere as the task ran, which the second task links anew", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MergeParent p;
        p.undo->beginUndoGrouping();
        auto* owner = p.context.insert<TProject>(); // the user links it to `owned`
        auto* owned = p.context.insert<TSetting>(); // the first task gives it to a project
        auto* other = p.context.insert<TProject>(); // the second task links `owned` to it, then not
        auto* there = p.context.insert<TProject>(); // the first task's taker, in the second row
        auto* fresh = p.context.insert<TSetting>(); // the second task gives it to `there`
        auto* held = p.context.insert<TSetting>(); // the user gives it to `there` once the first task runs
        owned->set(TSetting::Fps, std::optional(25.0f));
        p.undo->endUndoGrouping();
        p.context.processPendingChanges();
        p.undo->removeAllActions();
        QueuedMerge second(p.context, [&](ObjectContext& copy) {
            if (c.toAProjectThere) {
                copyOf(copy, there)->set(TProject::Setting, copyOf(copy, fresh));
                return;
            }
            // Linked and let go again: only `owned` tells the second merge of it.
            TSetting* const ownedCopy = copyOf(copy, owned);
            ownedCopy->set(TSetting::Project, copyOf(copy, other));
            ownedCopy->set(TSetting::Project, nullptr);
        });
        awakeLog().clear(); // the copy's hooks come first, then the merge's wake-ups
        bool linkStoodBeforeUndo = false;
        // Linked while the first merge still adopts, before it gets to any link; undone once it
        // has been past every link and wakes what it made.
        const std::function<bool()> editThenUndo = second.editThenUndo(
            p, [&] { owner->set(TProject::Setting, owned); },
            [&] {
                linkStoodBeforeUndo = owner->setting() == owned;
                return !awakeLog().isEmpty() && awakeLog().constLast().startsWith(QLatin1String("fetch:"));
            });
        // Unknown to the first task's copy: the undo takes `there` from it for the task's link.
        bool heldBeforeTheMerge = !c.toAProjectThere;
        const SlicedMerge merge = runSlicedMerge(
            p.context, nullptr,
            [&] {
                if (!heldBeforeTheMerge && p.context.d().merges.empty()) {
                    p.undo->beginUndoGrouping();
                    there->set(TProject::Setting, held);
                    p.undo->endUndoGrouping();
                    heldBeforeTheMerge = true;
                }
                return editThenUndo();
            },
            [&](ObjectContext& copy) {
                TProject* const taker = c.toAProjectThere ? copyOf(copy, there) : copy.insert<TProject>();
                taker->set(TProject::Setting, copyOf(copy, owned));
            });
        ASSERT_TRUE(merge.saved) << merge.error.message.toStdString();
        ASSERT_TRUE(second.finish());
        ASSERT_TRUE(second.undone) << "the merge was never seen past its links with the second one queued";
        ASSERT_TRUE(heldBeforeTheMerge) << "the first task saved before the user's earlier link";
        EXPECT_TRUE(linkStoodBeforeUndo) << "the merge took the user's link away";
        EXPECT_TRUE(second.saved);
        if (c.toAProjectThere) {
            EXPECT_EQ(there->setting(), fresh) << "the second task's link was kept under one the undo made";
            EXPECT_EQ(owned->get(TSetting::Project), nullptr);
            EXPECT_EQ(held->get(TSetting::Project), nullptr);
        } else {
            EXPECT_EQ(owned->get(TSetting::Project), nullptr)
                << "the second task's word on the undone link's far end was lost";
            EXPECT_EQ(other->setting(), nullptr);
        }
    }
}

// An undo asked for from inside a slice of a merge (by an observer of a value the merge sets),
// where the graph is half merged, is refused and changes nothing. The merge stays one step:
// once it is whole, Undo takes all of it away and the step below stays for the next Undo.
TEST(ChildContextMerge, AnUndoAskedInsideASliceKeepsTheMergesStep)
{
    MergeParent p;
    TLine* edited = p.lines[1];
    TLine* watched = p.lines.front();
    p.undo->beginUndoGrouping();
    edited->setName(QStringLiteral("edited before the task"));
    p.undo->endUndoGrouping();
    const std::string beforeTask = dumpGraph(p.context);
    std::unique_ptr<ObjectContext> child = p.context.createChildContext();
    for (TLine* line : child->fetch<TLine>())
        if (line->idNumber() == watched->idNumber())
            line->setName(QStringLiteral("renamed by the task"));
    child->insert<TLine>()->setParent(child->fetch<TScene>().front());
    bool asked = false;
    std::string whenAsked, afterAsking;
    const quint64 token =
        p.context.addObserver(watched, TNode::Name.name(), [&](ManagedObject&, const QString&, ChangePhase phase) {
            if (phase != ChangePhase::Did || asked)
                return;
            asked = true;
            whenAsked = dumpGraph(p.context);
            p.undo->undo();
            afterAsking = dumpGraph(p.context);
        });
    ZNError error;
    EXPECT_TRUE(child->save(&error)) << error.message.toStdString();
    p.context.removeObserver(token);
    ASSERT_TRUE(asked);
    EXPECT_EQ(afterAsking, whenAsked) << "an undo ran inside the slice";
    EXPECT_EQ(watched->name(), std::optional(QStringLiteral("renamed by the task")));
    EXPECT_EQ(p.count(), p.lines.size() + 1);
    const std::string merged = dumpGraph(p.context);
    p.undo->undo();
    EXPECT_EQ(dumpGraph(p.context), beforeTask) << "the merge's undo step was lost";
    EXPECT_EQ(edited->name(), std::optional(QStringLiteral("edited before the task")));
    p.undo->redo();
    EXPECT_EQ(dumpGraph(p.context), merged);
}

// The context's document closes from inside a slice of one task's merge, which cannot be
// finished from there: that merge stops at its next check, or is through when the close came
// from its last item, and a second task's waiting behind it never starts. Neither is announced,
// both saves fail, and Undo takes back just what the first applied before the close. A third
// task's copy saved right there fails as closed too, not as one to try again.
TEST(ChildContextMerge, ClosedInsideASliceItStopsThereAndStartsNoMergeWaiting)
{
    const struct {
        const char* what;
        bool fromTheLastItem; // the task changes nothing after the watched line
    } cases[] = {{"closed by an observer of an item with more to come", false},
                 {"closed by an observer of the last item", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MergeParent p;
        const std::string before = dumpGraph(p.context);
        TLine* second = p.lines[1];
        TLine* later = p.lines.back(); // changed by the first task after the line watched first
        TLine* watched = c.fromTheLastItem ? later : p.lines.front();
        ASSERT_LT(p.lines.front()->idNumber(), later->idNumber());
        const std::optional<QString> secondName = second->name();
        const std::optional<QString> laterName = later->name();
        std::unique_ptr<ObjectContext> first = p.context.createChildContext();
        std::unique_ptr<ObjectContext> waiting = p.context.createChildContext();
        copyOf(*first, p.lines.front())->setName(QStringLiteral("renamed by the first task"));
        copyOf(*first, later)->setName(QStringLiteral("renamed by the first task last"));
        if (!c.fromTheLastItem)
            first->insert<TLine>()->setParent(first->fetch<TScene>().front());
        copyOf(*waiting, second)->setName(QStringLiteral("renamed by the second task"));
        std::unique_ptr<ObjectContext> third = p.context.createChildContext();
        third->insert<TLine>()->setParent(third->fetch<TScene>().front());
        std::optional<MergeReport> waitingReport;
        ZNError thirdError;
        bool closed = false;
        const quint64 token =
            p.context.addObserver(watched, TNode::Name.name(), [&](ManagedObject&, const QString&, ChangePhase phase) {
                if (phase != ChangePhase::Did || closed)
                    return;
                closed = true;
                // As a second task's save would, from its worker.
                p.context.d().startMerge(waiting->d().collectChanges(),
                                         [&](const MergeReport& r) { waitingReport = r; });
                ASSERT_EQ(p.context.d().merges.size(), 2u);
                p.context.refuseChildSaves();
                EXPECT_FALSE(third->save(&thirdError));
            });
        int told = 0;
        ScopedObserver obs(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kObjectsDidChangeNotification), &p.context, [&](const Notification&) { ++told; }));
        ZNError error;
        EXPECT_FALSE(first->save(&error));
        EXPECT_EQ(error.code, static_cast<int>(ObjectGraphError::ParentGone)) << error.message.toStdString();
        p.context.removeObserver(token);
        drainEvents();
        ASSERT_TRUE(closed);
        EXPECT_TRUE(p.context.d().merges.empty());
        ASSERT_TRUE(waitingReport) << "the waiting task was never told";
        EXPECT_FALSE(waitingReport->applied);
        EXPECT_EQ(thirdError.code, static_cast<int>(ObjectGraphError::ParentGone)) << thirdError.message.toStdString();
        EXPECT_EQ(second->name(), secondName) << "a merge started on the closed context";
        EXPECT_EQ(p.lines.front()->name(), std::optional(QStringLiteral("renamed by the first task")));
        if (c.fromTheLastItem)
            EXPECT_EQ(later->name(), std::optional(QStringLiteral("renamed by the first task last")));
        else
            EXPECT_EQ(later->name(), laterName) << "the merge went on after the close";
        EXPECT_EQ(told, 0) << "a merge was announced on the closed context";
        p.undo->undo();
        EXPECT_EQ(dumpGraph(p.context), before)
            << "Undo of the stopped merge left some of it, or found a step of the one that never started";
    }
}

// Refused between two slices while the merge takes in the task's new objects, which come linked
// among themselves, after the user moved one of them off the task's character, the rest come in
// too: nothing the graph, the user's edit or its undo points at is left behind. No more of the
// merge is applied, the task's save fails, and Undo takes back the user's edit, then every new
// object; Redo brings both again.
TEST(ChildContextMerge, RefusedWhileAdoptingItTakesInTheRestAndStopsThere)
{
    const QString tasks = QStringLiteral("the task's");
    auto makeCharacter = [&](ObjectContext& copy) {
        copy.insert<TCharacter>()->set(TCharacter::Name, std::optional(tasks));
    };
    const struct {
        const char* what;
        bool characterFirst; // taken in before the lines, rather than still to come at the refusal
    } cases[] = {{"the character made before the lines", true}, {"the character made after them", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MergeParent p;
        TLine* const renamed = p.lines.back();
        const std::optional<QString> renamedName = renamed->name();
        TCharacter* const existing = p.context.fetch<TCharacter>().front();
        const std::string before = dumpGraph(p.context);
        TLine* moved = nullptr;
        TCharacter* tasksCharacter = nullptr;
        const SlicedMerge merge = runSlicedMerge(
            p.context, renamed,
            [&] {
                if (!p.adopting())
                    return false;
                for (TLine* line : p.context.fetch<TLine>())
                    if (std::count(p.lines.begin(), p.lines.end(), line) == 0)
                        moved = line;
                tasksCharacter = moved->character();
                p.undo->beginUndoGrouping();
                moved->setCharacter(existing);
                p.undo->endUndoGrouping();
                p.context.refuseChildSaves();
                return true;
            },
            [&](ObjectContext& copy) {
                if (!c.characterFirst)
                    makeCharacter(copy);
                TCharacter* character = nullptr;
                for (TCharacter* candidate : copy.fetch<TCharacter>())
                    if (candidate->get(TCharacter::Name) == std::optional(tasks))
                        character = candidate;
                for (TLine* line : copy.fetch<TLine>())
                    if (line->name().value_or(QString()).startsWith(QLatin1String("made ")))
                        line->setCharacter(character);
            },
            [&](ObjectContext& copy) {
                if (c.characterFirst)
                    makeCharacter(copy);
            });
        ASSERT_TRUE(moved) << "the merge was never seen taking in its objects";
        ASSERT_TRUE(tasksCharacter);
        EXPECT_FALSE(merge.saved);
        EXPECT_EQ(merge.error.code, static_cast<int>(ObjectGraphError::ParentGone));
        drainEvents();
        EXPECT_TRUE(p.context.d().merges.empty());
        EXPECT_EQ(p.count(), p.lines.size() + SlicedMerge::kMade) << "some of the task's lines were left behind";
        const std::vector<TCharacter*> characters = p.context.fetch<TCharacter>();
        ASSERT_EQ(std::count(characters.begin(), characters.end(), tasksCharacter), 1)
            << "the character the user's edit left was never taken in";
        EXPECT_EQ(renamed->name(), renamedName) << "the merge went on after the refusal";
        EXPECT_EQ(moved->character(), existing);
        const std::string stopped = dumpGraph(p.context);
        p.undo->undo();
        EXPECT_EQ(moved->character(), tasksCharacter);
        EXPECT_EQ(tasksCharacter->get(TCharacter::Lines).size(), static_cast<std::size_t>(SlicedMerge::kMade));
        p.undo->undo();
        EXPECT_EQ(dumpGraph(p.context), before);
        p.undo->redo();
        p.undo->redo();
        EXPECT_EQ(dumpGraph(p.context), stopped);
    }
}

// What needs the whole graph, asked for between two slices of a merge, first takes in the rest
// of it; and a merge still to come is a change not yet saved, which an autosave must not pass
// over.
TEST(ChildContextMerge, ACopyMadeBetweenSlicesHoldsTheWholeMerge)
{
    enum class Act { WriteCopy, ChildCopy };
    QTemporaryDir dir;
    for (Act act : {Act::WriteCopy, Act::ChildCopy}) {
        SCOPED_TRACE(static_cast<int>(act));
        MergeParent p;
        ZNError error;
        ASSERT_TRUE(p.context.saveAs(dir.filePath(QStringLiteral("saved.znproj")), StoreFormat::SQLite, &error));
        bool queuedSeen = false, changesWhileQueued = false;
        std::size_t copied = 0;
        const SlicedMerge merge = runSlicedMerge(p.context, nullptr, [&] {
            if (!p.context.d().merges.empty() && p.count() == p.lines.size() && !queuedSeen) {
                queuedSeen = true;
                changesWhileQueued = p.context.hasChanges();
            }
            if (!p.adopting())
                return false;
            if (act == Act::WriteCopy) {
                const QString path = dir.filePath(QStringLiteral("copy.znprojb"));
                EXPECT_TRUE(p.context.writeCopy(path, StoreFormat::Binary, &error)) << error.message.toStdString();
                if (auto opened = ObjectContext::open(path, p.model, &error))
                    copied = opened->count<TLine>();
            } else if (auto copy = p.context.createChildContext()) {
                copied = copy->count<TLine>();
            }
            return true;
        });
        ASSERT_TRUE(merge.saved) << merge.error.message.toStdString();
        EXPECT_TRUE(queuedSeen);
        EXPECT_TRUE(changesWhileQueued) << "a merge still to come counted as no change";
        EXPECT_EQ(copied, p.lines.size() + SlicedMerge::kMade);
    }
}

// Asked for from inside a slice of a merge (by an observer of a value the merge sets), where
// the graph is half merged and the merge cannot be finished from, what needs the whole graph is
// refused and leaves everything as it was; the merge then ends as if nothing had been asked. A
// second task's copy saved there keeps its changes for a later save: none is taken in meanwhile.
TEST(ChildContextMerge, WhatNeedsTheWholeGraphIsRefusedInsideASlice)
{
    enum class Act { Save, WriteCopy, ChildCopy, Reset, ChildSave };
    QTemporaryDir dir;
    for (Act act : {Act::Save, Act::WriteCopy, Act::ChildCopy, Act::Reset, Act::ChildSave}) {
        SCOPED_TRACE(static_cast<int>(act));
        MergeParent p;
        const QString path = dir.filePath(QStringLiteral("asked %1.znproj").arg(static_cast<int>(act)));
        TLine* watched = p.lines.front();
        std::unique_ptr<ObjectContext> other = p.context.createChildContext();
        other->insert<TLine>()->setParent(other->fetch<TScene>().front());
        std::unique_ptr<ObjectContext> child = p.context.createChildContext();
        for (TLine* line : child->fetch<TLine>())
            if (line->idNumber() == watched->idNumber())
                line->setName(QStringLiteral("renamed by the task"));
        child->insert<TLine>()->setParent(child->fetch<TScene>().front());
        bool asked = false, refused = false;
        ZNError error;
        const quint64 token =
            p.context.addObserver(watched, TNode::Name.name(), [&](ManagedObject&, const QString&, ChangePhase phase) {
                if (phase != ChangePhase::Did || asked)
                    return;
                asked = true;
                const std::size_t count = p.count();
                switch (act) {
                case Act::Save:
                    refused = !p.context.saveAs(path, StoreFormat::SQLite, &error);
                    break;
                case Act::WriteCopy:
                    refused = !p.context.writeCopy(path, StoreFormat::Binary, &error);
                    break;
                case Act::ChildCopy:
                    refused = p.context.createChildContext() == nullptr;
                    break;
                case Act::Reset:
                    p.context.reset();
                    refused = p.count() == count;
                    break;
                case Act::ChildSave:
                    refused = !other->save(&error);
                    break;
                }
            });
        ZNError saveError;
        EXPECT_TRUE(child->save(&saveError)) << saveError.message.toStdString();
        p.context.removeObserver(token);
        ASSERT_TRUE(asked);
        EXPECT_TRUE(refused);
        if (act == Act::Save || act == Act::WriteCopy || act == Act::ChildSave) {
            EXPECT_EQ(error.code, static_cast<int>(ObjectGraphError::MergeUnderWay)) << error.message.toStdString();
        }
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(watched->name(), std::optional(QStringLiteral("renamed by the task")));
        drainEvents();
        EXPECT_EQ(p.count(), p.lines.size() + 1) << "a refused save was taken in after all";
        EXPECT_TRUE(p.context.d().merges.empty());
        if (act == Act::ChildSave) {
            EXPECT_TRUE(other->hasChanges());
            EXPECT_TRUE(other->save(&error)) << error.message.toStdString();
            EXPECT_TRUE(other->lastMergeReport().applied);
            EXPECT_EQ(p.count(), p.lines.size() + 2);
        }
    }
}

// The worker goes back and forth between objects and keys, as the timing passes do; each
// change reaches the parent, however the objects' logs were found and grown.
TEST(ChildContextChanges, InterleavedEditsOfManyObjectsAllReachTheParent)
{
    drainEvents();
    ObjectContext context(makeTestModel());
    buildSampleGraph(context, 2, 150);
    context.processPendingChanges();
    std::unique_ptr<ObjectContext> child = context.createChildContext();
    bool saved = false;
    ZNError error;
    std::string childAfter;
    runOnWorker([&] {
        auto lines = child->fetch<TLine>({}, {SortDescriptor::by(TLine::Start)});
        auto scenes = child->fetch<TScene>({}, {SortDescriptor::by(TScene::Start)});
        for (std::size_t i = 0; i < lines.size(); ++i)
            lines[i]->setStart(1000.0 + double(i));
        for (std::size_t i = lines.size(); i-- > 0;) {
            lines[i]->setName(QStringLiteral("line %1").arg(i));
            lines[i]->set(TLine::Take, std::optional<qint32>(qint32(i)));
        }
        for (std::size_t i = 0; i < lines.size(); i += 2) {
            lines[i]->setStart(-double(i));
            lines[i]->setParent(scenes[(i / 2) % 2]);
        }
        saved = child->save(&error);
        childAfter = dumpGraph(*child);
    });
    ASSERT_TRUE(saved) << error.message.toStdString();
    EXPECT_EQ(dumpGraph(context), childAfter);
}

// A child's log entry is found from its object, so it must be let go of wherever the log is:
// after a save, each object is logged afresh, in whatever order; an object deleted and brought
// back again and again (undo, redo) is logged as it is each time. Another child's log of the
// same object is its own.
TEST(ChildContextChanges, EachObjectFindsItsOwnLogThroughSavesDeletionsAndUndo)
{
    drainEvents();
    ObjectContext context(makeTestModel());
    buildSampleGraph(context, 1, 4);
    context.processPendingChanges();
    std::unique_ptr<ObjectContext> child = context.createChildContext();
    std::unique_ptr<ObjectContext> other = context.createChildContext();
    auto undo = std::make_shared<UndoManager>();
    undo->setGroupsByEvent(false);
    child->setUndoManager(undo);
    auto lines = child->fetch<TLine>({}, {SortDescriptor::by(TLine::Start)});
    ASSERT_EQ(lines.size(), 4u);
    const qint64 first = lines[0]->idNumber();
    auto step = [&](auto&& edit) {
        undo->beginUndoGrouping();
        edit();
        undo->endUndoGrouping();
    };
    auto saved = [&](ObjectContext& c) {
        ZNError error;
        const bool ok = c.save(&error);
        EXPECT_TRUE(ok) << error.message.toStdString();
        return ok;
    };
    auto deleted = [&](TLine* line) {
        ZNError error;
        EXPECT_TRUE(child->deleteObject(line, &error));
    };

    step([&] {
        lines[0]->setName(QStringLiteral("a"));
        lines[1]->setStart(1.0);
    });
    ASSERT_TRUE(saved(*child));
    step([&] {
        lines[1]->setName(QStringLiteral("b")); // the other way round now
        lines[0]->setStart(2.0);
    });
    step([&] { deleted(lines[2]); });
    undo->undo(); // back before it reached the parent
    step([&] { lines[2]->setName(QStringLiteral("c")); });
    step([&] { deleted(lines[3]); });
    ASSERT_TRUE(saved(*child));
    EXPECT_EQ(context.count<TLine>(), 3u);
    undo->undo(); // the deletion, saved: the line is new to the parent again
    undo->redo();
    undo->undo();
    step([&] { lines[3]->setName(QStringLiteral("d")); });
    ASSERT_TRUE(saved(*child));
    EXPECT_EQ(context.count<TLine>(), 4u);
    EXPECT_EQ(dumpGraph(context), dumpGraph(*child));

    for (TLine* line : other->fetch<TLine>())
        if (line->idNumber() == first)
            line->setStart(5.0);
    ASSERT_TRUE(saved(*other));
    for (TLine* line : context.fetch<TLine>()) {
        if (line->idNumber() == first) {
            EXPECT_EQ(line->name(), std::optional(QStringLiteral("a"))) << "only what the other child changed";
            EXPECT_EQ(line->start(), std::optional(5.0));
        }
    }
}

TEST(ChildContextChanges, SlotSetsListEverySlotOnceInAscendingOrder)
{
    const std::vector<std::vector<int>> cases{{}, {0}, {63, 0}, {64}, {200, 64, 63, 127, 128, 1}, {5, 5, 70, 70}};
    for (const auto& inserted : cases) {
        detail::SlotSet set;
        for (int slot : inserted)
            set.insert(slot);
        std::vector<int> listed;
        set.forEach([&](int slot) { listed.push_back(slot); });
        std::vector<int> expected = inserted;
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(listed, expected);
    }
}

TEST_F(ChildContextTest, SavingAfterTheParentClosedFailsWithoutHarm)
{
    auto parent = std::make_unique<ObjectContext>(model);
    buildSampleGraph(*parent, 1, 1);
    std::unique_ptr<ObjectContext> child = parent->createChildContext();
    parent.reset();
    bool saved = true;
    ZNError error;
    runOnWorker([&] {
        child->fetch<TLine>().front()->setStart(9.0);
        saved = child->save(&error);
    });
    EXPECT_FALSE(saved);
    EXPECT_EQ(error.code, static_cast<int>(ObjectGraphError::ParentGone));
}

TEST_F(ChildContextTest, AWorkerReadsLazyValuesOfTheSharedFile)
{
    QTemporaryDir dir;
    ZNError error;
    ASSERT_TRUE(context.saveAs(dir.filePath(QStringLiteral("p")), StoreFormat::SQLite, &error));
    auto opened = ObjectContext::open(dir.filePath(QStringLiteral("p")), model, nullptr);
    ASSERT_TRUE(opened);
    const auto expected = context.fetch<TWave>().front()->get(TWave::Samples);
    std::vector<std::unique_ptr<ObjectContext>> children;
    for (int i = 0; i < 3; ++i)
        children.push_back(opened->createChildContext());
    // Several workers fetch the same value at once, while the main thread reads it too.
    std::vector<std::optional<QByteArray>> seen(children.size());
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < children.size(); ++i)
        workers.emplace_back([&, i] { seen[i] = children[i]->fetch<TWave>().front()->get(TWave::Samples); });
    const auto mainSeen = opened->fetch<TWave>().front()->get(TWave::Samples);
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(mainSeen, expected);
    for (const auto& s : seen)
        EXPECT_EQ(s, expected);
}

} // namespace
} // namespace zn::test

namespace zn::test {
namespace {

// A graph is changed only on its context's thread (a child's: the worker that took it); debug
// builds stop at a change from anywhere else.
TEST(ObjectGraphThreadDeathTest, AChangeFromAnotherThreadAsserts)
{
#ifdef QT_NO_DEBUG
    GTEST_SKIP() << "asserts are compiled out of this build";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto model = makeTestModel();
    const char* const message = "changed on a thread other than its own";
    EXPECT_DEATH(
        {
            ObjectContext context(model);
            std::thread([&] { context.insert<TScene>(); }).join();
        },
        message);
    EXPECT_DEATH(
        {
            ObjectContext context(model);
            auto* line = context.insert<TLine>();
            std::thread([&] { line->setStart(1.0); }).join();
        },
        message);
    EXPECT_DEATH(
        {
            ObjectContext context(model);
            buildSampleGraph(context, 1, 1);
            auto child = context.createChildContext();
            std::thread([&] { child->fetch<TLine>().front()->setStart(2.0); }).join();
            child->fetch<TLine>().front()->setStart(3.0); // the worker took it
        },
        message);
#endif
}

} // namespace
} // namespace zn::test
