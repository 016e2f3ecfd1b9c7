/*
 * Drives an ObjectContext through a small test model and checks what it reports back about values,
 * links, deletions, fetches and announcements. Tests insert objects, change them through typed
 * accessors, key strings or relationships, then read the result from the other side: the inverse
 * link, a fetch, or a recorded callback. Two announcement channels behave differently. Key
 * observers are called at once, before and after a change, while the context-wide notification
 * gathers changes until the turn ends, so tests of it must drain events before looking. The awake
 * log is reached through a free function rather than the fixture, so it is cleared before use.
 */
#include "Platform/ObjectGraph/ObjectContext.h"

#include "Support/TestGraph.h"
#include "Support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace zn::test {
namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own context and no
// objects from another one.
class ObjectContextTest : public ::testing::Test {
protected:
    // Must stay declared above the context: members are initialised in declaration order, and the
    // context is built from this pointer. Sharing the model also lets a test open a second context
    // on it.
    std::shared_ptr<ObjectModel> model = makeTestModel();
    ObjectContext context{model};
};

// ---------------------------------------------------------------- optional attributes

TEST_F(ObjectContextTest, AbsentIsNeitherZeroNorEmpty)
{
    auto* line = context.insert<TLine>();
    struct Case {
        const char* key;
        QVariant value; // what is set; invalid: left absent
    };
    // The explicit fromValue calls pin the stored type, since a bare 0 would arrive as an int
    // rather than a qint16. QString() gives a null string, yet a QVariant holding it is valid,
    // which is why the checks below ask isValid and not isNull.
    const Case cases[] = {
        {"start", 0.0},
        {"done", false},
        {"reel", QVariant::fromValue(qint16(0))},
        {"take", QVariant::fromValue(qint32(0))},
        {"frameRate", QVariant::fromValue(0.0f)},
        {"name", QString()}, // present and empty
        {"note", QByteArray("")}, // present and empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        EXPECT_FALSE(line->value(key).isValid()) << "a new line has no value yet";
        // A refused set ends the test here, because the checks that follow would then say nothing
        // about presence.
        ASSERT_TRUE(line->setValue(key, c.value));
        EXPECT_TRUE(line->value(key).isValid()) << "zero and empty are values";
        ASSERT_TRUE(line->setValue(key, QVariant()));
        EXPECT_FALSE(line->value(key).isValid()) << "setting nothing makes it absent again";
    }
    // Show was never set by this test, so its true can only come from insertion. Start has no such
    // default and reads as nullopt, both by key and through the typed getter.
    EXPECT_EQ(line->get(TLine::Show), std::optional<bool>(true)) << "the default applies at insertion";
    EXPECT_EQ(line->start(), std::nullopt);
    line->setStart(0.0);
    EXPECT_EQ(line->start(), std::optional<double>(0.0));
}

TEST_F(ObjectContextTest, SetValueByNameConvertsToTheAttributeTypeOrRefuses)
{
    auto* line = context.insert<TLine>();
    EXPECT_TRUE(line->setValue(QStringLiteral("start"), QStringLiteral("12.5")));
    EXPECT_EQ(line->start(), std::optional<double>(12.5));
    // Checks the stored type as well as the number: the text "12.5" must have become a double, not
    // been kept as a string that happens to convert on reading.
    EXPECT_EQ(line->value(QStringLiteral("start")).typeId(), QMetaType::Double);
    EXPECT_TRUE(line->setValue(QStringLiteral("reel"), 7));
    // The int 7 is narrowed to the attribute's 16-bit type on the way in.
    EXPECT_EQ(line->get(TLine::Reel), std::optional<qint16>(7));

    // Refusals leave the value as it was.
    EXPECT_FALSE(line->setValue(QStringLiteral("start"), QStringLiteral("twelve")));
    EXPECT_FALSE(line->setValue(QStringLiteral("noSuchKey"), 1));
    EXPECT_FALSE(line->setValue(QStringLiteral("character"), QStringLiteral("x")));
    EXPECT_EQ(line->start(), std::optional<double>(12.5));
    EXPECT_FALSE(line->value(QStringLiteral("noSuchKey")).isValid()) << "unknown keys read as nothing";
}

TEST_F(ObjectContextTest, KeyPathsFollowToOneRelationships)
{
    auto* project = context.insert<TProject>();
    auto* scene = context.insert<TScene>();
    auto* line = context.insert<TLine>();
    line->setParent(scene);
    // Only the scene is linked to the project; the line's own project link stays empty. The path
    // "parent.project" therefore resolves from the line while "project" stops at its first step.
    scene->set(TNode::Project, project);
    project->setName(QStringLiteral("Spot"));

    EXPECT_EQ(line->value(QStringLiteral("parent.project.name")).toString(), QStringLiteral("Spot"));
    // No setting is created here: inserting the project already made one, with fps 25.
    EXPECT_EQ(line->value(QStringLiteral("parent.project.setting.fps")).value<float>(), 25.0f);
    EXPECT_FALSE(line->value(QStringLiteral("project.name")).isValid()) << "an absent link on the way";
    EXPECT_FALSE(line->value(QStringLiteral("parent.child.name")).isValid()) << "to-many is no path";

    // A write follows the same path as a read and changes only the last key, here on the project's
    // setting. Comparing floats exactly is sound because both sides are the same 29.97f literal
    // with no arithmetic between.
    EXPECT_TRUE(line->setValue(QStringLiteral("parent.project.setting.fps"), 29.97f));
    EXPECT_EQ(project->setting()->get(TSetting::Fps), std::optional<float>(29.97f));
    // A write through an absent link fails; it does not create the missing object.
    EXPECT_FALSE(line->setValue(QStringLiteral("project.name"), QStringLiteral("x")));

    // Computed properties are reachable by key in both directions.
    line->setStart(4.0);
    EXPECT_EQ(line->value(QStringLiteral("startPlusOne")).toDouble(), 5.0);
    // Writing runs the computation backwards: 10 for startPlusOne must store 9 in start, just as a
    // start of 4 read as 5 above.
    EXPECT_TRUE(line->setValue(QStringLiteral("startPlusOne"), 10.0));
    EXPECT_EQ(line->start(), std::optional<double>(9.0));
}

// ---------------------------------------------------------------- relationships

TEST_F(ObjectContextTest, InversesFollowEveryKindOfChange)
{
    // Each change below is made on one side of a relationship and checked on the other, so a
    // setter that forgets the inverse fails here.
    auto* a = context.insert<TScene>();
    auto* b = context.insert<TScene>();
    auto* line = context.insert<TLine>();

    line->setParent(a); // to-one side
    EXPECT_EQ(a->child(), std::vector<TNode*>{line});
    b->add(TNode::Child, line); // to-many side moves it
    EXPECT_EQ(line->parent(), b);
    EXPECT_TRUE(a->child().empty());
    b->remove(TNode::Child, line);
    EXPECT_EQ(line->parent(), nullptr);

    // One-to-one: taking a setting from another project leaves that one without.
    auto* p1 = context.insert<TProject>();
    auto* p2 = context.insert<TProject>();
    TSetting* s1 = p1->setting();
    TSetting* s2 = p2->setting();
    // One call has to repair three links: s1 now points to p2, p1 loses s1, and s2, pushed out of
    // p2, points to nothing.
    p2->set(TProject::Setting, s1);
    EXPECT_EQ(s1->get(TSetting::Project), p2);
    EXPECT_EQ(p1->setting(), nullptr);
    EXPECT_EQ(s2->get(TSetting::Project), nullptr);

    // Many-to-many.
    auto* c = context.insert<TCharacter>();
    auto* t = context.insert<TTag>();
    c->add(TCharacter::Tags, t);
    EXPECT_EQ(t->get(TTag::Characters), std::vector<TCharacter*>{c});
    t->remove(TTag::Characters, c);
    EXPECT_EQ(c->count(TCharacter::Tags), 0u);
}

TEST_F(ObjectContextTest, LargeToManySetsStayConsistent)
{
    // Past the size where membership switches to an index.
    auto* scene = context.insert<TScene>();
    std::vector<TLine*> lines;
    for (int i = 0; i < 100; ++i) {
        lines.push_back(context.insert<TLine>());
        lines.back()->setParent(scene);
    }
    // Unlinks 0, 3, 6 up to 99, which is 34 lines and leaves 66. The removals are scattered
    // through the set, so entries before and after each gap must still be found.
    for (int i = 0; i < 100; i += 3)
        lines[static_cast<std::size_t>(i)]->setParent(nullptr);
    EXPECT_EQ(scene->count(TNode::Child), 66u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(lines[static_cast<std::size_t>(i)]->parent(), i % 3 ? scene : nullptr) << i;
    // The first add brings back a line removed above, taking the count from 66 to 67; the second
    // must change nothing.
    scene->add(TNode::Child, lines[0]);
    scene->add(TNode::Child, lines[0]);
    EXPECT_EQ(scene->count(TNode::Child), 67u) << "a set holds a member once";
}

// Random links and unlinks in large sets, checked against a plain model of who belongs where:
// the index behind membership must never lose or invent a member when entries are removed.
TEST_F(ObjectContextTest, LargeSetsMatchAModelUnderRandomChanges)
{
    std::vector<TTag*> tags;
    for (int i = 0; i < 3; ++i)
        tags.push_back(context.insert<TTag>());
    std::vector<TCharacter*> characters;
    for (int i = 0; i < 400; ++i)
        characters.push_back(context.insert<TCharacter>());
    std::vector<std::set<TCharacter*>> expected(tags.size());
    // The fixed seed makes a failure repeatable, as the standard defines the exact output of
    // mt19937.
    std::mt19937 random(7);
    // With 3 tags and 400 characters there are 1200 pairs, so 20000 steps touch each pair about 16
    // times on average. That brings in repeated adds and removals of characters that are not
    // members, both of which std::set ignores and the relationship must ignore too.
    for (int step = 0; step < 20000; ++step) {
        const std::size_t t = random() % tags.size();
        TCharacter* c = characters[random() % characters.size()];
        if (random() % 3 == 0) {
            tags[t]->remove(TTag::Characters, c);
            expected[t].erase(c);
        } else {
            tags[t]->add(TTag::Characters, c);
            expected[t].insert(c);
        }
    }
    for (std::size_t t = 0; t < tags.size(); ++t) {
        const std::vector<TCharacter*> members = tags[t]->get(TTag::Characters);
        // Building a set hides duplicates, so the size comparison after it is needed to notice a
        // member listed twice.
        EXPECT_EQ(std::set<TCharacter*>(members.begin(), members.end()), expected[t]);
        EXPECT_EQ(members.size(), expected[t].size()) << "no member twice";
    }
    // The same links are read from the character side, where no change was ever made directly:
    // each tag must appear once if the model has the pair and not at all otherwise.
    for (TCharacter* c : characters) {
        const std::vector<TTag*> back = c->get(TCharacter::Tags);
        for (std::size_t t = 0; t < tags.size(); ++t)
            EXPECT_EQ(std::count(back.begin(), back.end(), tags[t]), expected[t].count(c) ? 1 : 0);
    }
}

TEST_F(ObjectContextTest, DeleteRulesCascadeNullifyAndDeny)
{
    // The two numbers give 6 lines in total, as the count of 5 after one deletion shows.
    TProject* project = buildSampleGraph(context, 2, 3);
    auto characters = project->get(TProject::Characters);
    TCharacter* anna = characters[0];
    // Needed twice: the denial below depends on anna having a line, and front() further down would
    // be undefined on an empty list.
    ASSERT_FALSE(anna->get(TCharacter::Lines).empty());

    ZNError error;
    EXPECT_FALSE(context.deleteObject(anna, &error)) << "a character with lines is kept";
    EXPECT_EQ(error.code, static_cast<int>(ObjectGraphError::DeleteDenied));
    EXPECT_FALSE(anna->isDeleted());

    // Nullify: a deleted line leaves its character and scene.
    TLine* line = anna->get(TCharacter::Lines).front();
    // Scene and child count are taken before the deletion, since afterwards the line's parent
    // reads as null and the scene could not be reached from it.
    TNode* scene = line->parent();
    const std::size_t before = scene->child().size();
    ASSERT_TRUE(context.deleteObject(line, &error));
    EXPECT_TRUE(line->isDeleted());
    EXPECT_EQ(scene->child().size(), before - 1);
    EXPECT_EQ(line->parent(), nullptr) << "a deleted object keeps no links";
    EXPECT_EQ(context.count<TLine>(), 5u);

    // Cascade: the project takes everything with it, the deny rule being inside the cascade.
    ASSERT_TRUE(context.deleteObject(project, &error)) << error.message.toStdString();
    // Counting the base entity covers scenes and lines together, so one zero shows that the whole
    // tree went.
    EXPECT_EQ(context.count<TNode>(), 0u);
    EXPECT_EQ(context.count<TCharacter>(), 0u);
    EXPECT_EQ(context.count<TSetting>(), 0u);
    EXPECT_EQ(context.count<TTag>(), 2u) << "tags are not owned by the project";
    // Anna could not be deleted alone while she had lines, but goes here because those lines are
    // deleted in the same cascade. Her pointer is still usable afterwards, and her name can be
    // read though her links are gone.
    EXPECT_TRUE(anna->isDeleted());
    EXPECT_EQ(anna->get(TCharacter::Name), std::optional(QStringLiteral("ANNA"))) << "still readable";
}

// ---------------------------------------------------------------- fetch

TEST_F(ObjectContextTest, FetchFiltersSortsAndLimits)
{
    std::vector<TLine*> lines;
    // Two lines share start 2.0 so that the second sort key has a tie to break. They are later
    // named "b" and "a", the reverse of insertion order, so insertion order cannot pass for
    // sorting.
    for (double start : {5.0, 2.0, 9.0, 2.0}) {
        lines.push_back(context.insert<TLine>());
        lines.back()->setStart(start);
    }
    auto* noStart = context.insert<TLine>();
    // Has a start too, so it would show up in the TLine fetches below if they did not keep to
    // their entity.
    context.insert<TScene>()->setStart(1.0);
    lines[1]->setName(QStringLiteral("b"));
    lines[3]->setName(QStringLiteral("a"));

    const auto ascending =
        context.fetch<TLine>({}, {SortDescriptor::by(TLine::Start), SortDescriptor::by(TNode::Name)});
    ASSERT_EQ(ascending.size(), 5u);
    EXPECT_EQ(ascending[0], noStart) << "absent sorts first";
    EXPECT_EQ(ascending[1], lines[3]) << "ties broken by the second key";
    EXPECT_EQ(ascending[2], lines[1]);
    EXPECT_EQ(ascending[4], lines[2]);

    // Starts 5 and 9 pass the filter, and value_or(0) turns the absent one into a rejected 0.
    // Descending order puts 9 first, so the limit of 1 must be applied after sorting: applied
    // before, it could return the line at 5.
    const auto late = context.fetch<TLine>([](const TLine& l) { return l.start().value_or(0) > 3; },
                                           {SortDescriptor::by(TLine::Start, false)}, 1);
    EXPECT_EQ(late, std::vector<TLine*>{lines[2]});

    // Five lines and one scene make 6. No plain TNode was inserted, so the same count without
    // subentities is 0.
    EXPECT_EQ(context.count<TNode>(), 6u) << "a fetch of the base entity includes subentities";
    FetchRequest onlyNodes;
    onlyNodes.entityName = QStringLiteral("TNode");
    onlyNodes.includesSubentities = false;
    EXPECT_EQ(context.count(onlyNodes), 0u);

    ZNError error;
    ASSERT_TRUE(context.deleteObject(lines[0], &error));
    EXPECT_EQ(context.count<TLine>(), 4u) << "deleted objects are not fetched";
}

TEST_F(ObjectContextTest, ObjectIdsResolveThroughTheirUri)
{
    auto* line = context.insert<TLine>();
    const QString uri = line->objectId().uriRepresentation();
    EXPECT_TRUE(uri.startsWith(QStringLiteral("x-zarnel-object://"))) << uri.toStdString();
    EXPECT_EQ(context.objectForURI(uri), line);

    // Built on the same model, so the entity name in the URI is known there and only the store can
    // make the lookup fail.
    ObjectContext other(model);
    EXPECT_EQ(other.objectForURI(uri), nullptr) << "ids belong to one store";
    EXPECT_EQ(context.objectForURI(QStringLiteral("x-zarnel-object://nope")), nullptr);
    // Keeps the rest of a good URI and changes only the entity, to show that the entity is checked
    // and not just the remainder.
    QString wrongEntity = uri;
    wrongEntity.replace(QStringLiteral("/TLine/"), QStringLiteral("/TScene/"));
    EXPECT_EQ(context.objectForURI(wrongEntity), nullptr);

    ZNError error;
    ASSERT_TRUE(context.deleteObject(line, &error));
    EXPECT_EQ(context.objectForURI(uri), nullptr) << "a deleted object does not resolve";
}

// ---------------------------------------------------------------- change announcements

TEST_F(ObjectContextTest, ObjectsDidChangeIsPostedOncePerTurnWithTheThreeSets)
{
    // Lets work already queued finish first, so that it cannot be delivered into the list recorded
    // below.
    drainEvents();
    auto* keep = context.insert<TLine>();
    auto* gone = context.insert<TLine>();
    // Closes the batch holding the two insertions. Without this, keep would still count as
    // inserted, and gone as inserted and deleted in one turn, which puts it in no set.
    context.processPendingChanges();

    std::vector<ObjectChanges> seen;
    // Declared after seen, so it is destroyed before the vector its callback writes to.
    ScopedObserver obs(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kObjectsDidChangeNotification), &context,
        [&](const Notification& n) { seen.push_back(ObjectChanges::from(n)); }));

    keep->setStart(1.0);
    keep->setStart(2.0);
    ZNError error;
    ASSERT_TRUE(context.deleteObject(gone, &error));
    auto* added = context.insert<TLine>();
    auto* transient = context.insert<TLine>();
    ASSERT_TRUE(context.deleteObject(transient, &error));
    // Made in the same turn as announced changes to the same object, so it must neither add a
    // second entry for keep nor cause a second post.
    keep->setPrimitive(TLine::Done, std::optional<bool>(true)); // no notification of its own
    EXPECT_TRUE(seen.empty()) << "nothing before the turn ends";

    drainEvents();
    ASSERT_EQ(seen.size(), 1u);
    // Set twice but listed once: the batch records which objects changed, not how often.
    EXPECT_EQ(seen[0].updated, ObjectList{keep});
    EXPECT_EQ(seen[0].deleted, ObjectList{gone});
    EXPECT_EQ(seen[0].inserted, ObjectList{added}) << "an object inserted and deleted in one turn is in no set";

    // Now the primitive write stands alone in its turn, so any post after the drain could only
    // come from it.
    keep->setPrimitive(TLine::Done, std::optional<bool>(false));
    drainEvents();
    EXPECT_EQ(seen.size(), 1u) << "primitive changes post nothing";
    EXPECT_TRUE(context.hasChanges()) << "but they are changes to save";
}

TEST_F(ObjectContextTest, KeyObserversHearWillThenDidForTheirKeyOnly)
{
    auto* scene = context.insert<TScene>();
    auto* line = context.insert<TLine>();
    QStringList heard;
    // The token is the only handle for removing the observer, which matters because the callback
    // writes to a local list.
    const quint64 token =
        context.addObserver(scene, QStringLiteral("child"), [&](ManagedObject& o, const QString& key, ChangePhase p) {
            heard << QStringLiteral("%1 %2 %3")
                         .arg(o.entity().name(), key,
                              p == ChangePhase::Will ? QStringLiteral("will") : QStringLiteral("did"));
        });
    scene->setStart(3.0); // another key
    line->setParent(scene); // changes the scene's child through the inverse
    line->setPrimitive(TLine::Start, std::optional<double>(1)); // unannounced
    scene->announce(QStringLiteral("child"));
    context.removeObserver(token);
    line->setParent(nullptr);
    // Two pairs are expected: one from linking the line, one from the explicit announce. The start
    // change has another key, the primitive write is silent, and the last unlink comes after
    // removal.
    EXPECT_EQ(heard, (QStringList{QStringLiteral("TScene child will"), QStringLiteral("TScene child did"),
                                  QStringLiteral("TScene child will"), QStringLiteral("TScene child did")}));
}

// Announcing on an object nobody watches looks at no observation: what each object is watched
// by must follow every observation added and removed, also from inside a notification.
TEST_F(ObjectContextTest, EveryObservationOfAnObjectHearsItUntilItIsRemoved)
{
    auto* scene = context.insert<TScene>();
    auto* other = context.insert<TScene>();
    QStringList heard;
    // Records only the Did phase, so each announcement gives one entry per listener. The returned
    // lambda copies the name pointer, which is fine for string literals, and refers to heard,
    // which must outlive the observation.
    auto listen = [&heard](const char* who) {
        return [&heard, who](ManagedObject&, const QString& key, ChangePhase p) {
            if (p == ChangePhase::Did)
                heard << QStringLiteral("%1 %2").arg(QLatin1String(who), key);
        };
    };
    const quint64 first = context.addObserver(scene, QString(), listen("first"));
    const quint64 second = context.addObserver(scene, QStringLiteral("start"), listen("second"));
    // Zero stands for "not registered yet". The callback tests it so that a further "order"
    // announcement would not register a second observer and overwrite the token needed for
    // removal.
    quint64 late = 0;
    const quint64 adding =
        context.addObserver(scene, QStringLiteral("order"), [&](ManagedObject&, const QString&, ChangePhase p) {
            if (p == ChangePhase::Did && !late)
                late = context.addObserver(other, QString(), listen("late"));
        });
    scene->announce(QStringLiteral("start"));
    context.removeObserver(first);
    scene->announce(QStringLiteral("start"));
    context.removeObserver(first); // again: changes nothing
    scene->announce(QStringLiteral("start"));
    context.removeObserver(second);
    // The observer of "order" is still on this scene, yet nothing is heard: being watched for one
    // key must not make another key reach it.
    scene->announce(QStringLiteral("start"));
    other->announce(QStringLiteral("start"));
    // The registration happens while this notification is being delivered, and for a different
    // object, so the record of who is watched must cope with changes in mid-delivery.
    scene->announce(QStringLiteral("order")); // adds an observer of the other scene
    other->announce(QStringLiteral("start"));
    context.removeObserver(late);
    context.removeObserver(adding);
    other->announce(QStringLiteral("start"));
    // The scene has lost all its observers by now; adding one must make it heard again.
    const quint64 again = context.addObserver(scene, QString(), listen("again"));
    scene->announce(QStringLiteral("start"));
    context.removeObserver(again);
    EXPECT_EQ(heard, (QStringList{QStringLiteral("first start"), QStringLiteral("second start"),
                                  QStringLiteral("second start"), QStringLiteral("second start"),
                                  QStringLiteral("late start"), QStringLiteral("again start")}));
}

// Many observations removed one by one, in any order and with new ones added between: each
// object is heard by exactly the observations of it still in place, in the order added.
TEST_F(ObjectContextTest, ObservationsRemovedInAnyOrderLeaveExactlyTheOthers)
{
    // Gives 200 observations per order, spread in turn over 5 objects, so id 7 watches object 2.
    constexpr int kObjects = 5, kPerObject = 40;
    const auto forward = [](int i) { return i; };
    const auto backward = [](int i) { return kObjects * kPerObject - 1 - i; };
    // For 200 observations half is 100: steps 0 to 99 remove 0, 2, up to 198, then steps 100 to
    // 199 remove 1, 3, up to 199. Like the other two orders it must name each index exactly once,
    // as a repeated index would remove a token already gone.
    const auto evenThenOdd = [](int i) {
        const int half = kObjects * kPerObject / 2;
        return i < half ? 2 * i : 2 * (i - half) + 1;
    };
    const std::function<int(int)> orders[] = {forward, backward, evenThenOdd};
    for (const auto& order : orders) {
        std::vector<TScene*> scenes;
        for (int o = 0; o < kObjects; ++o)
            scenes.push_back(context.insert<TScene>());
        std::vector<int> heard;
        std::vector<quint64> tokens;
        std::vector<bool> live;
        std::vector<int> objectOf;
        const auto observe = [&](int o) {
            // Taken before the push, so the id is the index of this observation in tokens, live
            // and objectOf. The three must grow together, and since ids rise with each
            // registration, ascending ids also mean the order added.
            const int id = int(tokens.size());
            tokens.push_back(context.addObserver(scenes[std::size_t(o)], QString(),
                                                 [&heard, id](ManagedObject&, const QString&, ChangePhase p) {
                                                     if (p == ChangePhase::Did)
                                                         heard.push_back(id);
                                                 }));
            live.push_back(true);
            objectOf.push_back(o);
        };
        for (int i = 0; i < kObjects * kPerObject; ++i)
            observe(i % kObjects);
        for (int step = 0; step < kObjects * kPerObject; ++step) {
            const int removed = order(step);
            context.removeObserver(tokens[std::size_t(removed)]);
            live[std::size_t(removed)] = false;
            // True at steps 49, 99, 149 and 199. The new ids start at 200, beyond what the orders
            // return, so these late ones are never removed by the loop.
            if (step % 50 == 49)
                observe(step % kObjects); // a late one, after the gaps
            // Checks after every seventh removal, starting with the first, to keep the cost down:
            // each check announces on all objects and scans all ids.
            if (step % 7 != 0)
                continue;
            for (int o = 0; o < kObjects; ++o) {
                heard.clear();
                scenes[std::size_t(o)]->announce(QStringLiteral("start"));
                // Rebuilt from the plain arrays in ascending id order. Comparing vectors rather
                // than sets therefore checks the order of delivery as well as who was called.
                std::vector<int> expected;
                for (int id = 0; id < int(tokens.size()); ++id)
                    if (live[std::size_t(id)] && objectOf[std::size_t(id)] == o)
                        expected.push_back(id);
                EXPECT_EQ(heard, expected) << "step " << step << ", object " << o;
            }
        }
    }
}

// ---------------------------------------------------------------- awake hooks

TEST_F(ObjectContextTest, AwakeFromInsertRunsOnceAndCanBuildRelatedObjects)
{
    // Entries from earlier insertions would break the exact comparison below, which also proves
    // that the hook ran once.
    awakeLog().clear();
    auto* project = context.insert<TProject>();
    EXPECT_EQ(awakeLog(), QStringList{QStringLiteral("insert:TProject")});
    // Ends the test if no setting was built, since the next check goes through this pointer.
    ASSERT_NE(project->setting(), nullptr);
    EXPECT_EQ(project->setting()->get(TSetting::Fps), std::optional<float>(25.0f));
    EXPECT_EQ(project->inMemoryFrameRate, 25);
}

} // namespace
} // namespace zn::test
