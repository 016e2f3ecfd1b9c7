#include "Platform/ObjectGraph/UndoManager.h"

#include "Platform/NotificationCenter.h"

#include "Support/TestGraph.h"
#include "Support/TestUtil.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace zn::test {
namespace {

// ---------------------------------------------------------------- UndoManager alone

TEST(UndoManager, GroupsEverythingOfOneTurnIntoOneStep)
{
    drainEvents();
    UndoManager undo;
    QStringList trail;
    int value = 0;
    std::function<void(int)> setValue = [&](int v) {
        const int old = std::exchange(value, v);
        undo.registerUndo([&, old] { setValue(old); });
    };
    setValue(1);
    undo.beginUndoGrouping(); // an explicit group nests in the turn's group
    setValue(2);
    undo.endUndoGrouping();
    setValue(3);
    drainEvents();
    setValue(4);
    drainEvents();

    undo.undo();
    EXPECT_EQ(value, 3);
    undo.undo();
    EXPECT_EQ(value, 0) << "the three changes of the first turn are one step";
    EXPECT_FALSE(undo.canUndo());
    undo.redo();
    EXPECT_EQ(value, 3);
    undo.redo();
    EXPECT_EQ(value, 4);
    EXPECT_FALSE(undo.canRedo());
}

// Stands for a widget: each key press or click it gets changes a value, undoably.
class Typist : public QObject {
public:
    explicit Typist(UndoManager& undo) : m_undo(undo) { }
    int value = 0;
    void setValue(int v)
    {
        const int old = std::exchange(value, v);
        m_undo.registerUndo([this, old] { setValue(old); });
    }
    void post(QEvent::Type type)
    {
        if (type == QEvent::KeyPress)
            QCoreApplication::postEvent(this, new QKeyEvent(type, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
        else
            QCoreApplication::postEvent(this, new QMouseEvent(type, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                                                              Qt::LeftButton, Qt::NoModifier));
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseMove) {
            setValue(value + 1);
            return true;
        }
        return QObject::event(e);
    }

private:
    UndoManager& m_undo;
};

// Input that queued up while the main thread was busy is all handled in one turn.
TEST(UndoManager, EachUserInputEventIsItsOwnStepWithinOneTurn)
{
    drainEvents();
    UndoManager undo;
    Typist typist(undo);
    typist.post(QEvent::KeyPress);
    typist.post(QEvent::KeyPress);
    typist.post(QEvent::MouseButtonPress);
    drainEvents();
    ASSERT_EQ(typist.value, 3);
    for (int expected : {2, 1, 0}) {
        undo.undo();
        EXPECT_EQ(typist.value, expected);
    }
    EXPECT_FALSE(undo.canUndo());

    // A group the code opens (a drag) spans the events until it closes it.
    undo.beginUndoGrouping();
    typist.post(QEvent::MouseButtonPress);
    typist.post(QEvent::MouseMove);
    typist.post(QEvent::MouseMove);
    drainEvents();
    undo.endUndoGrouping();
    drainEvents();
    ASSERT_EQ(typist.value, 3);
    undo.undo();
    EXPECT_EQ(typist.value, 0);
}

TEST(UndoManager, UndoClosesTheOpenTurnGroupFirst)
{
    drainEvents();
    UndoManager undo;
    int value = 5;
    undo.registerUndo([&] { value = 0; });
    EXPECT_TRUE(undo.canUndo());
    undo.undo(); // same turn: the open group is closed and undone
    EXPECT_EQ(value, 0);
}

TEST(UndoManager, DisablingIsCountedAndANewChangeDropsRedo)
{
    drainEvents();
    UndoManager undo;
    int calls = 0;
    undo.disableUndoRegistration();
    undo.disableUndoRegistration();
    undo.registerUndo([&] { ++calls; });
    undo.enableUndoRegistration();
    undo.registerUndo([&] { ++calls; });
    EXPECT_FALSE(undo.isUndoRegistrationEnabled());
    undo.enableUndoRegistration();
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());
    EXPECT_FALSE(undo.canUndo());

    undo.registerUndo([&] { undo.registerUndo([&] { ++calls; }); });
    drainEvents();
    undo.undo();
    EXPECT_TRUE(undo.canRedo());
    undo.registerUndo([] {});
    EXPECT_FALSE(undo.canRedo()) << "a new change after an undo forgets the redo step";
    EXPECT_EQ(calls, 0);
}

TEST(UndoManager, AnnouncesUndoAndRedoOnceBeforeRunningThem)
{
    drainEvents();
    UndoManager undo;
    undo.setGroupsByEvent(false);
    QStringList trail;
    std::vector<ScopedObserver> observers;
    for (const char* name : {kUndoManagerWillUndoChangeNotification, kUndoManagerDidUndoChangeNotification,
                             kUndoManagerWillRedoChangeNotification, kUndoManagerDidRedoChangeNotification}) {
        observers.emplace_back(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(name), &undo, [&trail, name](const Notification&) { trail << QLatin1String(name); }));
    }
    undo.undo(); // nothing to undo: nothing announced
    undo.beginUndoGrouping();
    undo.registerUndo([&] {
        trail << QStringLiteral("undoing");
        undo.registerUndo([&] { trail << QStringLiteral("redoing"); });
    });
    undo.undo(); // refused while a group is open
    undo.endUndoGrouping();
    undo.undo();
    undo.redo();
    EXPECT_EQ(trail,
              (QStringList{kUndoManagerWillUndoChangeNotification, "undoing", kUndoManagerDidUndoChangeNotification,
                           kUndoManagerWillRedoChangeNotification, "redoing", kUndoManagerDidRedoChangeNotification}));
}

TEST(UndoManager, ActionNamesFollowTheirStep)
{
    drainEvents();
    UndoManager undo;
    undo.registerUndo([] {});
    undo.setActionName(QStringLiteral("Typing"));
    drainEvents();
    undo.beginUndoGrouping();
    undo.registerUndo([&] { undo.registerUndo([] {}); });
    undo.setActionName(QStringLiteral("Delete Line"));
    undo.endUndoGrouping();
    drainEvents();
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Delete Line"));
    undo.undo();
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Typing"));
    EXPECT_EQ(undo.redoActionName(), QStringLiteral("Delete Line"));
    undo.removeAllActions();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}

// ---------------------------------------------------------------- with a context

class ContextUndoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        drainEvents();
        context.setUndoManager(undo);
    }
    std::shared_ptr<ObjectModel> model = makeTestModel();
    std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>();
    ObjectContext context{model};
};

TEST_F(ContextUndoTest, AttributeInsertDeleteAndRelationshipChangesUndoAsOneStepPerTurn)
{
    TProject* project = buildSampleGraph(context, 2, 2);
    drainEvents();
    undo->removeAllActions();
    const std::string before = dumpGraph(context);

    auto lines = context.fetch<TLine>({}, {SortDescriptor::by(TLine::Start)});
    auto* scene2 = lines.back()->parent();
    lines[0]->setStart(99.0); // attribute
    lines[0]->set(TLine::Note, std::optional<QByteArray>()); // to absent
    lines[0]->setParent(scene2); // relationship through the to-one side
    auto* added = context.insert<TLine>(); // insert with links
    added->setParent(scene2);
    added->setStart(7.0);
    ZNError error;
    ASSERT_TRUE(context.deleteObject(lines[1], &error)); // delete with nullified links
    TTag* tag = context.fetch<TTag>().front();
    tag->remove(TTag::Characters, tag->get(TTag::Characters).front()); // many-to-many
    auto* p2 = context.insert<TProject>();
    p2->set(TProject::Setting, project->setting()); // one-to-one steal
    drainEvents();
    const std::string after = dumpGraph(context);
    ASSERT_NE(before, after);

    undo->undo();
    EXPECT_EQ(dumpGraph(context), before) << "one undo restores the whole turn";
    EXPECT_FALSE(lines[1]->isDeleted());
    EXPECT_TRUE(added->isDeleted());
    EXPECT_FALSE(undo->canUndo());

    undo->redo();
    EXPECT_EQ(dumpGraph(context), after) << "redo replays it";
    undo->undo();
    EXPECT_EQ(dumpGraph(context), before);
}

TEST_F(ContextUndoTest, CascadeDeleteUndoesWhole)
{
    buildSampleGraph(context, 2, 3);
    drainEvents();
    undo->removeAllActions();
    const std::string before = dumpGraph(context);
    auto* scene = context.fetch<TScene>().front();
    ZNError error;
    ASSERT_TRUE(context.deleteObject(scene, &error));
    EXPECT_EQ(context.count<TLine>(), 3u);
    undo->undo();
    EXPECT_EQ(context.count<TLine>(), 6u);
    EXPECT_EQ(dumpGraph(context), before);
}

TEST_F(ContextUndoTest, NothingIsRegisteredWhileDisabledOrForPrimitiveChanges)
{
    auto* line = context.insert<TLine>();
    drainEvents();
    undo->removeAllActions();
    undo->disableUndoRegistration();
    line->setStart(3.0); // a repair, as on load
    context.insert<TLine>();
    undo->enableUndoRegistration();
    line->setPrimitive(TLine::Done, std::optional<bool>(true));
    EXPECT_FALSE(undo->canUndo());
    line->setStart(4.0);
    drainEvents();
    undo->undo();
    EXPECT_EQ(line->start(), std::optional<double>(3.0)) << "undo goes back to the unregistered value";
    EXPECT_EQ(context.count<TLine>(), 2u);
}

TEST_F(ContextUndoTest, ResetDropsTheContextsActions)
{
    auto* line = context.insert<TLine>();
    line->setStart(1.0);
    drainEvents();
    context.reset();
    EXPECT_TRUE(line->isDeleted());
    EXPECT_FALSE(undo->canUndo()) << "no action may reach an object the context let go";
}

// Whether the context has changes to save after each step of a script, with the steps:
//   e  an edit (a step of its own)       u  Undo          r  Redo
//   s  a save                            p  a primitive change (no undo)
//   q  an edit with registration off     c  the undo history dropped
//   b  a bookkeeping change              m  an edit merged from a task's context
struct SavedStateCase {
    const char* steps;
    const char* edited; // '1' or '0' after each step
};

class SavedStateTest : public ContextUndoTest, public ::testing::WithParamInterface<SavedStateCase> { };

TEST_P(SavedStateTest, ChangesCountFromTheLastSaveThroughUndoAndRedo)
{
    const SavedStateCase& c = GetParam();
    QTemporaryDir dir;
    TLine* line = context.insert<TLine>();
    line->setStart(0.0);
    ZNError error;
    ASSERT_TRUE(context.saveAs(dir.filePath(QStringLiteral("p")), StoreFormat::SQLite, &error));
    drainEvents();
    undo->removeAllActions();
    ASSERT_FALSE(context.hasChanges());
    double next = 1.0;
    const std::string steps = c.steps;
    ASSERT_EQ(steps.size(), std::strlen(c.edited));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(std::string(c.steps) + " at step " + std::to_string(i));
        switch (steps[i]) {
        case 'e':
            line->setStart(next++);
            break;
        case 'u':
            ASSERT_TRUE(undo->canUndo());
            undo->undo();
            break;
        case 'r':
            ASSERT_TRUE(undo->canRedo());
            undo->redo();
            break;
        case 's':
            ASSERT_TRUE(context.save(&error)) << error.message.toStdString();
            break;
        case 'p':
            line->setPrimitive(TLine::Done, std::optional<bool>(next++ > 0));
            break;
        case 'q':
            undo->disableUndoRegistration();
            line->setStart(next++);
            undo->enableUndoRegistration();
            break;
        case 'c':
            undo->removeAllActions();
            break;
        case 'b': {
            BookkeepingChanges bookkeeping(context);
            undo->disableUndoRegistration();
            line->set(TLine::Take, std::optional<qint32>(qint32(next++)));
            undo->enableUndoRegistration();
            break;
        }
        case 'm': {
            // Made and saved on a thread of its own while the main loop turns, as a task's are.
            auto child = context.createChildContext();
            ASSERT_TRUE(child);
            const double start = next++;
            std::atomic_bool saved = false;
            std::thread task([&] {
                child->fetch<TLine>().front()->setStart(start);
                ZNError saveError;
                EXPECT_TRUE(child->save(&saveError)) << saveError.message.toStdString();
                saved = true;
            });
            EXPECT_TRUE(runUntil([&] { return saved.load(); }, 20000));
            task.join();
            ASSERT_TRUE(context.finishMerging(&error));
            ASSERT_EQ(line->start(), std::optional<double>(start));
            break;
        }
        }
        drainEvents(); // each step is a user action of its own
        EXPECT_EQ(context.hasChanges(), c.edited[i] == '1');
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, SavedStateTest,
    ::testing::Values(SavedStateCase{"eurur", "10101"}, // undone back to the saved state, it is unedited
                      SavedStateCase{"eeuur", "11101"},
                      SavedStateCase{"esur", "1010"}, // undone past the save, edited; redone to it, not
                      SavedStateCase{"eseuu", "10101"},
                      SavedStateCase{"eueu", "1010"}, // a new edit after undoing leaves the saved state behind
                      SavedStateCase{"qeu", "111"}, // unrecorded: no undo takes it back
                      SavedStateCase{"equ", "111"}, SavedStateCase{"peu", "111"},
                      SavedStateCase{"ec", "11"}, // the way back dropped
                      SavedStateCase{"euc", "100"}, SavedStateCase{"bbe", "001"}, // bookkeeping never edits
                      SavedStateCase{"ebu", "110"}, // nor keeps an undone edit edited
                      SavedStateCase{"mur", "101"}, // a task's changes are a step like any
                      SavedStateCase{"mus", "100"}));

} // namespace
} // namespace zn::test
