/*
 * Keeps an object graph in memory: it registers objects, tracks edits, deletes, fetches and
 * announces changes. An edit goes through the note functions, which mark the object pending and,
 * in a child context, log it for the parent, while closures that reverse it go to registerUndo().
 * On the main thread the pending list is drained at the next turn or by processPendingChanges()
 * and posted as lists of inserted, updated and deleted objects. Deletion only flags an object and
 * takes it out of the registry, so undo can bring the same pointer back; its memory stays with the
 * context. Fetches, id lookups and inserts call ensureAwake() first, so that loaded objects have
 * had their hooks before they are handed out.
 */
#include "Platform/ObjectGraph/ObjectContext.h"

#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/ObjectGraphLog.h"
#include "Platform/ObjectGraph/detail/ContextPrivate.h"
#include "Platform/ObjectGraph/detail/GraphIO.h"

#include <QCoreApplication>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <limits>
#include <unordered_set>

namespace zn {

namespace detail {

namespace {
// Up to this many members a set is searched from front to back and keeps no index; beyond it, the
// index maps each member to its position in items.
constexpr std::size_t kIndexThreshold = 16;
}

// Fills the index on the first search of a large set. An index that is not empty is taken as
// complete, so whatever changes items must also update the index or clear it.
void ObjectSet::indexIfLarge() const
{
    if (items.size() <= kIndexThreshold || !index.empty())
        return;
    index.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        index.set(items[i], static_cast<std::uint32_t>(i));
}

bool ObjectSet::contains(ManagedObject* o) const
{
    if (items.size() > kIndexThreshold) {
        indexIfLarge();
        return index.find(o) != nullptr;
    }
    return std::find(items.begin(), items.end(), o) != items.end();
}

bool ObjectSet::insert(ManagedObject* o)
{
    if (contains(o))
        return false;
    items.push_back(o);
    if (items.size() > kIndexThreshold) {
        // Going from 16 to 17 members, the index is still empty and is built whole, the new member
        // included. From 17 on, contains() above has already built it, so only the new position is
        // added.
        if (index.empty())
            indexIfLarge();
        else
            index.set(o, static_cast<std::uint32_t>(items.size() - 1));
    }
    return true;
}

// The caller must pass no duplicates, since none are looked for. The index is dropped, not
// rebuilt: a long list costs nothing more until the first search in it.
void ObjectSet::assignDistinct(std::vector<ManagedObject*> members)
{
    items = std::move(members);
    index.clear();
}

// Closes the gap with the last member instead of shifting the rest, so order is not kept: erasing
// b from [a, b, c, d] leaves [a, d, c]. Answers false when o is not a member.
bool ObjectSet::erase(ManagedObject* o)
{
    std::size_t pos;
    if (items.size() > kIndexThreshold) {
        indexIfLarge();
        const std::uint32_t* at = index.find(o);
        if (!at)
            return false;
        pos = *at;
        index.erase(o);
    } else {
        const auto it = std::find(items.begin(), items.end(), o);
        if (it == items.end())
            return false;
        pos = static_cast<std::size_t>(it - items.begin());
    }
    if (pos != items.size() - 1) {
        items[pos] = items.back();
        if (!index.empty())
            index.set(items[pos], static_cast<std::uint32_t>(pos));
    }
    items.pop_back();
    // Small sets do not keep the index up to date. One left over here would be stale by the time
    // the set grew again, and indexIfLarge() would take it for complete.
    if (items.size() <= kIndexThreshold)
        index.clear();
    return true;
}

bool isLazy(const QVariant& v)
{
    return v.metaType() == QMetaType::fromType<LazyBlobRef>();
}

// Ask isLazy() first: for a value that cannot be converted, QVariant::value() answers a
// default-constructed reference, not an error.
LazyBlobRef lazyRef(const QVariant& v)
{
    return v.value<LazyBlobRef>();
}

} // namespace detail

// ---------------------------------------------------------------- Private: registry

qint64 ObjectContext::Private::takeId()
{
    // fetch_add answers the value before the step: the first object of a new context gets 1 and
    // leaves the counter at 2.
    return nextId->fetch_add(1);
}

// The id index is built when a lookup first needs it. While byIdPending is set, registering and
// unregistering leave byId alone, because this pass takes in whatever byEntity then holds. A
// lookup must therefore come through here and not read byId directly.
detail::FlatIndex<qint64, ManagedObject*>& ObjectContext::Private::liveIds()
{
    if (byIdPending) {
        byIdPending = false;
        std::size_t total = 0;
        for (const auto& objects : byEntity)
            total += objects.size();
        byId.reserve(total);
        for (const auto& objects : byEntity)
            for (ManagedObject* o : objects)
                byId.set(o->m_id, o);
    }
    return byId;
}

// Appends the object to its entity's list and records the position, so that unregisterObject()
// finds it without a search. The entity and id must be set already. An object brought back by undo
// goes to the end, not to its old place.
void ObjectContext::Private::registerObject(ManagedObject* o)
{
    auto& list = byEntity[static_cast<std::size_t>(o->m_entity->index())];
    o->m_registryIndex = static_cast<quint32>(list.size());
    list.push_back(o);
    if (!byIdPending)
        byId.set(o->m_id, o);
}

// Moves the last object of the list into the freed place, so the cost does not depend on the
// list's length: taking b out of [a, b, c, d] gives [a, d, c], and d's index becomes 1. When o is
// the last one, it is written onto itself and then popped.
void ObjectContext::Private::unregisterObject(ManagedObject* o)
{
    auto& list = byEntity[static_cast<std::size_t>(o->m_entity->index())];
    const quint32 i = o->m_registryIndex;
    Q_ASSERT(i < list.size() && list[i] == o);
    keepForCopies(list.back()); // its registry index changes
    list[i] = list.back();
    list[i]->m_registryIndex = i;
    list.pop_back();
    if (!byIdPending)
        byId.erase(o->m_id);
}

ManagedObject* ObjectContext::Private::adopt(std::unique_ptr<ManagedObject> o, const EntityDescription& e, qint64 id)
{
    prepare(*o, e, id);
    return adoptPrepared(std::move(o));
}

// Sets up the object alone and leaves the registry untouched. It must come before adoptPrepared(),
// whose registration reads the entity and the id.
void ObjectContext::Private::prepare(ManagedObject& o, const EntityDescription& e, qint64 id) const
{
    o.m_entity = &e;
    o.m_context = q;
    o.m_id = id;
    // A value block that already has the right count is kept with its contents; otherwise the
    // object gets a new one with all values absent.
    if (o.m_values.size() != e.attributes().size())
        o.m_values.reset(e.attributes().size());
    o.m_relations.resize(e.relationships().size());
}

// Ownership stays in owned even after the object is deleted, which is why undo closures and the
// registry can work with raw pointers.
ManagedObject* ObjectContext::Private::adoptPrepared(std::unique_ptr<ManagedObject> o)
{
    ManagedObject* raw = o.get();
    owned.push_back(std::move(o));
    registerObject(raw);
    return raw;
}

// ---------------------------------------------------------------- Private: change tracking

void ObjectContext::Private::scheduleTurnEnd()
{
    // One queued call is enough for all edits of a turn. Child contexts and contexts off the main
    // thread post no change notifications, so they queue none.
    if (turnScheduled || isChild || !onMainThread)
        return;
    turnScheduled = true;
    // The queued call may come after the context is gone. It holds the handle weakly, and the
    // destructor resets that handle, so the lock then fails and nothing is touched.
    std::weak_ptr<ObjectContext*> handle = self;
    mainQueue().nextTurn([handle] {
        if (auto h = handle.lock()) {
            (*h)->d().turnScheduled = false;
            (*h)->d().announcePending(true);
        }
    });
}

// m_pending holds two groups of the same bits, one at turnShift for the current turn and one at
// mergeShift for a running merge. An object enters a list only while its group is still zero, so
// many edits list it once.
void ObjectContext::Private::markPending(ManagedObject* o, quint8 bit)
{
    if (!tracking())
        return;
    noteEdit(true);
    if (mergeRunning) {
        // Announced once the merge is whole (Merge::complete).
        if (pendingBits(o, mergeShift) == 0)
            mergePending.push_back(o);
        o->m_pending |= static_cast<quint8>(bit << mergeShift);
        return;
    }
    if (pendingBits(o, turnShift) == 0)
        pending.push_back(o);
    o->m_pending |= static_cast<quint8>(bit << turnShift);
    scheduleTurnEnd();
}

void ObjectContext::Private::noteAttribute(ManagedObject* o, int slot, bool primitive, bool takenBack,
                                           const std::shared_ptr<detail::ReplacedByUser>& replaced)
{
    if (!tracking())
        return;
    if (primitive)
        noteEdit(false); // announced to nobody, undone by nothing
    if (betweenSlices() && !takenBack)
        noteEditDuringMerge(o, slot, false, false, replaced);
    // A primitive change is not marked pending, so no change notification tells of it, yet a child
    // context still logs its slot below for the parent.
    if (!primitive)
        markPending(o, PendingUpdated);
    // An object inserted here is handed over whole (collectChanges): its changes need no log.
    if (isChild && !o->m_insertedInChild)
        if (auto& log = changeLog[o]; !log.inserted)
            log.attributes.insert(slot);
}

void ObjectContext::Private::noteToOne(ManagedObject* o, int slot, bool takenBack,
                                       const std::shared_ptr<detail::ReplacedByUser>& replaced)
{
    if (!tracking())
        return;
    if (betweenSlices() && !takenBack)
        noteEditDuringMerge(o, slot, true, false, replaced);
    markPending(o, PendingUpdated);
    if (isChild && !o->m_insertedInChild)
        if (auto& log = changeLog[o]; !log.inserted)
            log.toOne.insert(slot);
}

// Records one member added to or removed from a to-many relationship. The owner is marked pending
// as updated; a child context also logs the member, unless the object is new there.
void ObjectContext::Private::noteToMany(ManagedObject* o, int slot, ManagedObject* member, bool added)
{
    if (!tracking())
        return;
    markPending(o, PendingUpdated);
    if (isChild && !o->m_insertedInChild) {
        auto& log = changeLog[o];
        if (log.inserted)
            return;
        // The log keeps the net effect. Removing m and then adding it back cancels the first entry
        // and leaves both sets without it; adding m with no earlier removal puts it in the add
        // set.
        auto& [add, remove] = log.toMany[slot];
        auto& from = added ? remove : add;
        auto& to = added ? add : remove;
        if (!from.remove(member))
            to.insert(member);
    }
}

void ObjectContext::Private::registerUndo(std::function<void()> fn)
{
    if (!undo || !tracking())
        return;
    // During a merge the closures are gathered in one list, in the order the changes happen,
    // instead of going to the undo manager one by one. The manager's switch is asked here because
    // the list itself knows nothing of it.
    if (mergeUndo) {
        if (undo->isUndoRegistrationEnabled())
            mergeUndo->push_back(std::move(fn));
        return;
    }
    undo->registerUndo(std::move(fn), q);
}

void ObjectContext::Private::notifyObservers(ManagedObject* o, const QString& key, ChangePhase phase)
{
    if (observations.empty())
        return;
    // Observers may add or remove observations while being told.
    std::vector<KeyObserver> matching;
    // An empty key watches all keys of the object. Because the functions are copied out first, an
    // observer removed by an earlier one in the same round is still called once more.
    for (const auto& obs : observations)
        if (obs.object == o && (obs.key.isEmpty() || obs.key == key))
            matching.push_back(obs.fn);
    for (const auto& fn : matching)
        fn(*o, key, phase);
}

// Flags and unregisters the object but cuts no links; deleteObject() does that beforehand. The
// memory stays in owned, so the closure registered at the end can hold the raw pointer. That
// closure runs undeleteRaw(), which registers deleteRaw() in turn, and so the two undo each other.
void ObjectContext::Private::deleteRaw(ManagedObject* o)
{
    if (o->m_deleted)
        return;
    keepForCopies(o);
    o->m_deleted = true;
    unregisterObject(o);
    if (tracking()) {
        markPending(o, PendingDeleted);
        // One made here and deleted again is skipped by collectChanges.
        if (isChild && !o->m_insertedInChild) {
            auto& log = changeLog[o];
            if (log.inserted)
                changeLog.erase(o); // never reached the parent: nothing to tell it
            else
                log.deleted = true;
        }
    }
    registerUndo([this, o] { undeleteRaw(o); });
}

void ObjectContext::Private::undeleteRaw(ManagedObject* o)
{
    if (!o->m_deleted)
        return;
    keepForCopies(o);
    o->m_deleted = false;
    registerObject(o);
    o->awakeFromUndelete();
    if (tracking()) {
        noteEdit(true);
        // Picks the group markPending() would use now. If the deletion has not been announced yet,
        // its bit is taken back and observers never hear of it. If it has been, the object is
        // announced as inserted. An object left in the list with no bits is passed over by
        // announcePending().
        const auto deleted = static_cast<quint8>(PendingDeleted << (mergeRunning ? mergeShift : turnShift));
        if (o->m_pending & deleted)
            o->m_pending &= static_cast<quint8>(~deleted);
        else
            markPending(o, PendingInserted);
        if (isChild && !o->m_insertedInChild) {
            // A deletion still in the log is simply cancelled. With none there, the object is
            // logged as inserted, and the note functions then stop logging its single slots.
            // Deleting it again erases the entry.
            auto& log = changeLog[o];
            if (log.deleted)
                log.deleted = false;
            else
                log.inserted = true;
        }
    }
    registerUndo([this, o] { deleteRaw(o); });
}

void ObjectContext::Private::awakeAll()
{
    ++untracked;
    for (const EntityDescription* e : model->entities()) {
        // Copy: a hook may insert objects.
        const std::vector<ManagedObject*> objects = byEntity[static_cast<std::size_t>(e->index())];
        for (ManagedObject* o : objects) {
            // The flag is set before the hook runs, so a hook that leads back here cannot wake the
            // same object twice. Objects that an earlier hook deleted are skipped, and those a
            // hook inserts are already marked awake by insertObject().
            if (!o->m_awake && !o->m_deleted) {
                o->m_awake = true;
                o->awakeFromFetch();
            }
        }
    }
    --untracked;
}

void ObjectContext::Private::ensureAwake()
{
    if (lazySource)
        letGoOfLazySource(true);
    if (!needsAwake)
        return;
    // Cleared before the hooks run: a hook that fetches or inserts comes back through
    // ensureAwake() and must find nothing left to do.
    needsAwake = false;
    awakeAll();
}

void ObjectContext::Private::dropUndoActions()
{
    if (undo) {
        undo->removeAllActionsWithTarget(q);
        // Steps made by merges are registered under a target of their own, so removing the
        // context's actions does not reach them. The list holds them weakly; an expired step is
        // passed over.
        for (const auto& step : mergeUndoSteps)
            if (auto actions = step.lock())
                undo->removeAllActionsWithTarget(actions.get());
    }
    mergeUndoSteps.clear();
}

void ObjectContext::Private::dropAllObjects(bool destroying)
{
    settleLazyCopies();
    letGoOfLazySource(false);
    // The hooks run in a pass of their own, before anything is freed or unlinked, so each one
    // still finds the objects around it.
    for (auto& o : owned) {
        if (!o->m_deleted)
            o->willTurnIntoFault();
    }
    // Undo closures hold raw object pointers, so they have to go before the objects can be freed.
    dropUndoActions();
    // The change log writes into the objects it lets go of: before they are freed.
    changeLog.clear();
    if (destroying) {
        // Every hook has run: the objects go now, each visited once more, relations and all.
        owned.clear();
    }
    // Otherwise the objects stay allocated, flagged deleted and cut loose, so pointers held
    // elsewhere (views, queued work) do not dangle; they go with the context.
    for (auto& o : owned) {
        o->m_deleted = true;
        o->m_context = nullptr;
        o->m_pending = 0;
        for (auto& r : o->m_relations) {
            r.one = nullptr;
            r.many.reset();
        }
    }
    byId.clear();
    byIdPending = false;
    for (auto& list : byEntity)
        list.clear();
    pending.clear();
    pendingHead = 0;
    mergePending.clear();
    insertedHere.clear();
    observations.clear();
    removedObservations = 0;
    markSaved();
}

// ---------------------------------------------------------------- ObjectContext

ObjectContext::ObjectContext(std::shared_ptr<const ObjectModel> model) : m_d(std::make_unique<Private>())
{
    m_d->q = this;
    m_d->model = std::move(model);
    m_d->storeUUID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_d->nextId = std::make_shared<std::atomic<qint64>>(1);
    m_d->byEntity.resize(m_d->model->entities().size());
    // The context's address behind a shared pointer. Queued turn ends and lifetime() hold it
    // weakly, so one reset in the destructor tells all of them that the context is gone.
    m_d->self = std::make_shared<ObjectContext*>(this);
    m_d->onMainThread = MainQueue::isMainThread();
    // The context belongs to the thread that constructs it. Whether that is the main thread is
    // settled here too, and decides if changes are ever announced.
    m_d->owningThread = QThread::currentThread();
}

ObjectContext::~ObjectContext()
{
    m_d->childSaves->refuse();
    // Goes before the objects do, so lifetime() has already expired when the willTurnIntoFault()
    // hooks run.
    m_d->self.reset();
    m_d->dropAllObjects(true);
}

const ObjectModel& ObjectContext::model() const
{
    return *m_d->model;
}

std::shared_ptr<const ObjectModel> ObjectContext::sharedModel() const
{
    return m_d->model;
}

QString ObjectContext::storeUUID() const
{
    return m_d->storeUUID;
}

std::weak_ptr<void> ObjectContext::lifetime() const
{
    return m_d->self;
}

// Answers null for an entity name the model does not have.
ManagedObject* ObjectContext::insertObject(const QString& entityName)
{
    const EntityDescription* e = m_d->model->entity(entityName);
    return e ? insertObject(*e) : nullptr;
}

ManagedObject* ObjectContext::insertObject(const EntityDescription& e)
{
    m_d->assertOwningThread();
    Q_ASSERT_X(!e.isAbstract(), "ObjectContext::insertObject", "abstract entity");
    if (e.isAbstract())
        return nullptr;
    // Comes before the new object is registered, so the awakeFromFetch() pass over the loaded
    // objects does not meet it.
    m_d->ensureAwake();
    ManagedObject* o = m_d->adopt(e.instantiate(), e, m_d->takeId());
    // Defaults go straight into the values, with no announcement, change note or undo action of
    // their own: the insertion as a whole is what gets tracked.
    for (const AttributeDescription& a : e.attributes())
        if (a.options.defaultValue.isValid())
            o->m_values.writable(static_cast<std::size_t>(a.index)) = a.options.defaultValue;
    o->m_inserted = true;
    o->m_awake = true;
    if (m_d->tracking()) {
        m_d->markPending(o, Private::PendingInserted);
        if (m_d->isChild) {
            // Set before awakeFromInsert() runs, so the hook's own edits add no entry to the
            // change log.
            o->m_insertedInChild = true;
            m_d->insertedHere.push_back(o);
        }
    }
    // Registered ahead of the hook, so that the hook's own edits follow the insertion in the undo
    // history and not the other way round.
    m_d->registerUndo([d = m_d.get(), o] { d->deleteRaw(o); });
    o->awakeFromInsert();
    return o;
}

// Works in passes: collect what the cascade reaches, check the deny rules, run the hooks, cut the
// links, then flag the objects. A refusal comes before the first hook, so it leaves the graph as
// it was. A null or already deleted object counts as success.
bool ObjectContext::deleteObject(ManagedObject* object, ZNError* error)
{
    m_d->assertOwningThread();
    if (!object || object->m_deleted)
        return true;
    Q_ASSERT_X(object->m_context == this, "ObjectContext::deleteObject", "object of another context");
    // Everything the cascade reaches, found before anything changes.
    std::vector<ManagedObject*> doomed{object};
    std::unordered_set<ManagedObject*> seen{object};
    // Walked by index because visit() appends to doomed while the loop runs, which would
    // invalidate iterators. The seen set lets each object in once, so cascades that form a cycle
    // still end.
    for (std::size_t i = 0; i < doomed.size(); ++i) {
        ManagedObject* o = doomed[i];
        for (const auto& r : o->m_entity->relationships()) {
            if (r.deleteRule != DeleteRule::Cascade)
                continue;
            auto visit = [&](ManagedObject* t) {
                if (t && !t->m_deleted && seen.insert(t).second)
                    doomed.push_back(t);
            };
            if (r.toMany)
                for (ManagedObject* t : o->membersAt(r.index))
                    visit(t);
            else
                visit(o->m_relations[static_cast<std::size_t>(r.index)].one);
        }
    }
    for (ManagedObject* o : doomed) {
        for (const auto& r : o->m_entity->relationships()) {
            if (r.deleteRule != DeleteRule::Deny)
                continue;
            // Only a target that survives can block. If A cascades to B and B denies on C,
            // deleting A is refused, unless the cascade reaches C as well.
            bool blocked = false;
            if (r.toMany) {
                for (ManagedObject* t : o->membersAt(r.index))
                    blocked = blocked || !seen.count(t);
            } else {
                ManagedObject* t = o->m_relations[static_cast<std::size_t>(r.index)].one;
                blocked = t && !seen.count(t);
            }
            if (blocked)
                return fail(error, ZNError(static_cast<int>(ObjectGraphError::DeleteDenied),
                                           QStringLiteral("%1 cannot be deleted while its “%2” is not empty.")
                                               .arg(o->m_entity->name(), r.name)));
        }
    }
    for (ManagedObject* o : doomed)
        o->prepareForDeletion();
    // All links are cut, whatever their delete rule, through the same functions the typed setters
    // use, and while none of the doomed objects is flagged deleted yet.
    for (ManagedObject* o : doomed) {
        for (const auto& r : o->m_entity->relationships()) {
            if (r.toMany) {
                // A copy, because removeFromManyAt() shrinks the very list being walked.
                const std::vector<ManagedObject*> members = o->membersAt(r.index);
                for (ManagedObject* t : members)
                    o->removeFromManyAt(r.index, t);
            } else {
                o->setToOneAt(r.index, nullptr);
            }
        }
    }
    for (ManagedObject* o : doomed)
        m_d->deleteRaw(o);
    return true;
}

namespace {

// Answers a negative number, zero or a positive number. The type of a decides how both are read,
// so the two should be values of one attribute. A descending sort negates the result, which puts
// absent values last.
int compareValues(const QVariant& a, const QVariant& b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() - b.isValid(); // absent first
    const int t = a.typeId();
    // Compares by character code and minds case, not by the user's locale: "Z" comes before "a".
    if (t == QMetaType::QString)
        return a.toString().compare(b.toString());
    if (t == QMetaType::QDateTime) {
        const qint64 x = a.toDateTime().toMSecsSinceEpoch(), y = b.toDateTime().toMSecsSinceEpoch();
        // Two comparisons instead of x - y, which could overflow: for 5 and 9 this is 0 - 1 = -1.
        return (x > y) - (x < y);
    }
    if (t == QMetaType::Double || t == QMetaType::Float) {
        const double x = a.toDouble(), y = b.toDouble();
        return (x > y) - (x < y);
    }
    if (t == QMetaType::Bool || t == QMetaType::Short || t == QMetaType::Int || t == QMetaType::LongLong) {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return (x > y) - (x < y);
    }
    // Types without an order of their own come out as unordered and count as equal here, so the
    // next sort descriptor or the registry order decides.
    const auto order = QVariant::compare(a, b);
    return order == QPartialOrdering::Less ? -1 : order == QPartialOrdering::Greater ? 1 : 0;
}

} // namespace

// Answers live objects only, since deleted ones have left the registry; an unknown entity name
// gives an empty list. Without sort descriptors the order is that of the entity lists, which
// deletions change.
std::vector<ManagedObject*> ObjectContext::fetch(const FetchRequest& request)
{
    m_d->ensureAwake();
    std::vector<ManagedObject*> out;
    const EntityDescription* e = m_d->model->entity(request.entityName);
    if (!e)
        return out;
    std::vector<const EntityDescription*> kinds{e};
    if (request.includesSubentities)
        kinds.insert(kinds.end(), e->subentities().begin(), e->subentities().end());
    // The scan may stop early only when nothing is sorted: the first matches found are not the
    // first in sort order. With sorting, the limit is applied at the end.
    const bool earlyLimit = request.fetchLimit && request.sortDescriptors.empty();
    for (const EntityDescription* k : kinds) {
        // Copy: a predicate may have side effects on the registry (it should not, but must not crash).
        const std::vector<ManagedObject*> objects = m_d->byEntity[static_cast<std::size_t>(k->index())];
        for (ManagedObject* o : objects) {
            if (request.predicate && !request.predicate(*o))
                continue;
            out.push_back(o);
            if (earlyLimit && out.size() >= request.fetchLimit)
                return out;
        }
    }
    if (!request.sortDescriptors.empty()) {
        // Each sort value is read once per object, not once per comparison.
        const std::size_t n = request.sortDescriptors.size();
        // One flat table with n keys per object: with two descriptors, the second key of object 3
        // is at 3 * 2 + 1 = 7.
        std::vector<QVariant> keys(out.size() * n);
        for (std::size_t i = 0; i < out.size(); ++i)
            for (std::size_t k = 0; k < n; ++k)
                keys[i * n + k] = out[i]->value(request.sortDescriptors[k].keyPath);
        std::vector<std::size_t> order(out.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // Positions are sorted, not objects, so the keys can stay where they are. The stable sort
        // leaves objects with equal keys in the order they were found, for descending descriptors
        // too, since only the comparison is negated.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
            for (std::size_t k = 0; k < n; ++k) {
                const SortDescriptor& s = request.sortDescriptors[k];
                const QVariant& a = keys[x * n + k];
                const QVariant& b = keys[y * n + k];
                int c = s.compare ? s.compare(a, b) : compareValues(a, b);
                if (!s.ascending)
                    c = -c;
                if (c != 0)
                    return c < 0;
            }
            return false;
        });
        std::vector<ManagedObject*> sorted;
        sorted.reserve(out.size());
        for (std::size_t i : order)
            sorted.push_back(out[i]);
        out = std::move(sorted);
        if (request.fetchLimit && out.size() > request.fetchLimit)
            out.resize(request.fetchLimit);
    }
    return out;
}

std::size_t ObjectContext::count(const FetchRequest& request)
{
    // Without a predicate or a limit the list sizes give the answer, and sort descriptors cannot
    // alter a count. Otherwise the fetch runs in full and its result is counted.
    if (!request.predicate && request.fetchLimit == 0) {
        m_d->ensureAwake();
        const EntityDescription* e = m_d->model->entity(request.entityName);
        if (!e)
            return 0;
        std::size_t n = m_d->byEntity[static_cast<std::size_t>(e->index())].size();
        if (request.includesSubentities)
            for (const EntityDescription* s : e->subentities())
                n += m_d->byEntity[static_cast<std::size_t>(s->index())].size();
        return n;
    }
    return fetch(request).size();
}

ManagedObject* ObjectContext::objectWithId(const ObjectId& id)
{
    m_d->ensureAwake();
    // Ids made by this context share its uuid's characters: no comparison needed.
    const bool shared =
        id.storeUUID.constData() == m_d->storeUUID.constData() && id.storeUUID.size() == m_d->storeUUID.size();
    // A store uuid that came from elsewhere, such as a URI, may differ in case and still match.
    if (!shared && id.storeUUID.compare(m_d->storeUUID, Qt::CaseInsensitive) != 0)
        return nullptr;
    ManagedObject* const* found = m_d->liveIds().find(id.number);
    // The name must be that of the object's own entity: an id that names a parent entity does not
    // find an object of a subentity. Deleted objects are not found either.
    if (!found || (*found)->m_entity->name() != id.entityName)
        return nullptr;
    return *found;
}

ManagedObject* ObjectContext::objectForURI(const QString& uri)
{
    const auto id = ObjectId::fromURI(uri);
    return id ? objectWithId(*id) : nullptr;
}

void ObjectContext::processPendingChanges()
{
    m_d->assertOwningThread();
    // A call queued earlier may still arrive. It announces what has gathered by then, or returns
    // at once when nothing is pending.
    m_d->turnScheduled = false;
    m_d->announcePending(false);
}

// True while a batch that leaves others waiting is being told, and from then until the rest has
// gone out.
bool ObjectContext::isAnnouncingChanges() const
{
    return m_d->announcing && m_d->pendingCount() > 0;
}

// Takes pending objects from pendingHead on and posts them sorted into three lists. When bounded,
// it takes one batch and queues a turn for the rest. With 3000 pending and a batch that stayed at
// 1000, two calls would move pendingHead to 2000, and the third would take the remaining 1000 and
// clear the list.
void ObjectContext::Private::announcePending(bool bounded)
{
    // What a merge under way changed is not among these: it is announced once it is whole.
    if (pendingCount() == 0)
        return;
    const auto started = std::chrono::steady_clock::now();
    std::vector<ManagedObject*> touched;
    const bool partial = bounded && pendingCount() > announceBatch && !isChild && onMainThread;
    const auto from = pending.begin() + static_cast<std::ptrdiff_t>(pendingHead);
    if (partial) {
        touched.assign(from, from + static_cast<std::ptrdiff_t>(announceBatch));
        pendingHead += announceBatch;
        scheduleTurnEnd();
    } else {
        // With nothing announced from the list yet, it is taken over whole without a copy; the
        // clear() below then leaves the moved-from vector surely empty.
        if (pendingHead == 0)
            touched = std::move(pending);
        else
            touched.assign(from, pending.end());
        pending.clear();
        pendingHead = 0;
    }
    // Set before the notification is posted, so an observer can ask isAnnouncingChanges() whether
    // more is to follow.
    announcing = partial;
    ObjectList inserted, updated, deleted;
    for (ManagedObject* o : touched) {
        const quint8 bits = pendingBits(o, turnShift);
        // The turn's bits are cleared before anyone is told, so an edit made by an observer lists
        // the object afresh. If merge bits remain, the object already stands in mergePending and
        // the turn's bits move over to them.
        o->m_pending = static_cast<quint8>(pendingBits(o, mergeShift) << mergeShift);
        if (o->m_pending) {
            // The merge under way changed it too (a scene it adds lines to): told now, the
            // observers would read it half merged.
            o->m_pending |= static_cast<quint8>(bits << mergeShift);
            continue;
        }
        if ((bits & Private::PendingInserted) && (bits & Private::PendingDeleted))
            continue; // came and went within the turn
        // Each object goes into one list at most: insertion and deletion both outweigh an update.
        if (bits & Private::PendingInserted)
            inserted.push_back(o);
        else if (bits & Private::PendingDeleted)
            deleted.push_back(o);
        else if (bits & Private::PendingUpdated)
            updated.push_back(o);
    }
    // A context that announces nothing still gets this far, because its list and bits have to be
    // drained all the same.
    if (isChild || !onMainThread || (inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty()))
        return;
    QVariantMap info;
    info.insert(QLatin1String(kInsertedObjectsKey), QVariant::fromValue(inserted));
    info.insert(QLatin1String(kUpdatedObjectsKey), QVariant::fromValue(updated));
    info.insert(QLatin1String(kDeletedObjectsKey), QVariant::fromValue(deleted));
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kObjectsDidChangeNotification), q, info);
    if (!partial)
        return;
    // The observers' cost is per object: size the next batch to the slice.
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    // Time is taken as at least one microsecond, which keeps the divisor below above zero. If 1000
    // objects took 4000 microseconds, each cost 4, and the next batch is the slice's count divided
    // by 4, kept between 512 and kLastAnnounceBatch.
    const double perObject = std::max<double>(1.0, double(took.count())) / double(touched.size());
    announceBatch = std::clamp<std::size_t>(static_cast<std::size_t>(double(kAnnounceSlice.count()) / perObject), 512,
                                            kLastAnnounceBatch);
}

ObjectChanges ObjectChanges::from(const Notification& notification)
{
    const QVariantMap& info = notification.userInfo;
    // A key the notification does not carry comes out as an empty list.
    return {info.value(QLatin1String(kInsertedObjectsKey)).value<ObjectList>(),
            info.value(QLatin1String(kUpdatedObjectsKey)).value<ObjectList>(),
            info.value(QLatin1String(kDeletedObjectsKey)).value<ObjectList>()};
}

// Three things count as unsaved: the plain flag, an undo history standing away from its saved
// point, and a merge not finished yet. Undoing back to the saved point settles only the second.
bool ObjectContext::hasChanges() const
{
    return m_d->unsavedChanges || (m_d->undo && !m_d->undo->isAtSavedState()) || !m_d->merges.empty();
}

void ObjectContext::treatChangesAsSaved()
{
    m_d->assertOwningThread();
    m_d->markSaved();
}

void ObjectContext::beginBookkeeping()
{
    m_d->assertOwningThread();
    // A counter and not a flag, so that begin and end pairs can nest.
    ++m_d->bookkeeping;
}

void ObjectContext::endBookkeeping()
{
    Q_ASSERT_X(m_d->bookkeeping > 0, "ObjectContext::endBookkeeping", "not begun");
    if (m_d->bookkeeping > 0)
        --m_d->bookkeeping;
}

void ObjectContext::reset()
{
    m_d->assertOwningThread();
    if (m_d->mergeRunning) {
        // The slice goes on with the objects it holds.
        qCWarning(lcObjectGraph) << "a reset asked for from inside a merge's slice is refused";
        return;
    }
    m_d->finishMerges();
    m_d->dropAllObjects();
}

bool ObjectContext::rollback(ZNError* error)
{
    m_d->assertOwningThread();
    if (!finishMerging(error))
        return false;
    if (m_d->isChild || m_d->storePath.isEmpty()) {
        reset();
        return true;
    }
    // The store is read into a second context before anything is dropped here: if that fails, the
    // present objects stay in place.
    auto reopened = open(m_d->storePath, m_d->model, error);
    if (!reopened)
        return false;
    reset();
    // Take over the freshly read objects; the old ones stay, deleted, until we go.
    Private& other = reopened->d();
    m_d->storeStamp = other.storeStamp;
    for (auto& o : other.owned) {
        // The objects were made for the second context and still point to it, so each must be
        // turned to this one before that context goes.
        o->m_context = this;
        m_d->owned.push_back(std::move(o));
    }
    // The entries are empty pointers after the moves. They must not stay, because the second
    // context's teardown looks into each object it owns.
    other.owned.clear();
    m_d->byId = std::move(other.byId);
    m_d->byIdPending = other.byIdPending;
    // The lists are taken over in their order, so each object's recorded registry position stays
    // true.
    m_d->byEntity = std::move(other.byEntity);
    m_d->storeUUID = other.storeUUID;
    // Only the number is carried over; the counter object itself stays the one this context had.
    m_d->nextId->store(other.nextId->load());
    m_d->lazyFile = other.lazyFile;
    other.byEntity.assign(m_d->byEntity.size(), {});
    m_d->markSaved();
    return true;
}

quint64 ObjectContext::addObserver(ManagedObject* object, const QString& key, KeyObserver observer)
{
    m_d->assertOwningThread();
    // Only the object's own context tells of its changes, and counts its observers.
    Q_ASSERT_X(!object || object->context() == this, "ObjectContext::addObserver",
               "an object of another context is never heard through this one");
    // Tokens only rise and entries are appended, so the list stays sorted by token. The binary
    // search in removeObserver() depends on that.
    const quint64 token = m_d->nextObserverToken++;
    m_d->observations.push_back({token, object, key, std::move(observer)});
    if (object && object->m_observations < std::numeric_limits<quint16>::max())
        ++object->m_observations;
    return token;
}

void ObjectContext::removeObserver(quint64 token)
{
    m_d->assertOwningThread();
    auto& all = m_d->observations;
    const auto it = std::lower_bound(all.begin(), all.end(), token,
                                     [](const Private::KeyObservation& o, quint64 t) { return o.token < t; });
    if (it == all.end() || it->token != token || !it->object)
        return;
    // The object lives as long as its context, and the context's observations with it.
    if (it->object->m_observations > 0 && it->object->m_observations < std::numeric_limits<quint16>::max())
        --it->object->m_observations;
    // The entry is emptied in place and keeps its token, so the list stays sorted for later
    // searches.
    it->object = nullptr;
    it->fn = nullptr; // a call under way holds its own copy
    it->key.clear();
    // Emptied entries are swept out once they make up more than half of the list, which spreads
    // the cost over many removals. With 10 entries, the sixth removal gives 12 > 10 and leaves 4.
    if (++m_d->removedObservations * 2 > all.size()) {
        std::erase_if(all, [](const Private::KeyObservation& o) { return !o.object; });
        m_d->removedObservations = 0;
    }
}

void ObjectContext::setUndoManager(std::shared_ptr<UndoManager> undoManager)
{
    m_d->assertOwningThread();
    // What the old history recorded stays a change to save; the new one starts where we are.
    const bool edited = m_d->unsavedChanges || (m_d->undo && !m_d->undo->isAtSavedState());
    // Has to run while undo still points to the old manager, since that is where the actions are
    // registered.
    m_d->dropUndoActions();
    m_d->undo = std::move(undoManager);
    m_d->unsavedChanges = edited;
    // The new history counts as saved where it stands, so earlier edits are remembered by
    // unsavedChanges alone, and undoing in the new history cannot make them look saved.
    if (m_d->undo)
        m_d->undo->markSavedState();
}

UndoManager* ObjectContext::undoManager() const
{
    return m_d->undo.get();
}

void ObjectContext::setUndoActionName(const QString& name)
{
    m_d->undoActionName = name;
}

void ObjectContext::setSaveCheck(std::function<bool(ObjectContext& parent)> check)
{
    m_d->saveCheck = std::move(check);
}

} // namespace zn
