// Child contexts and the merge of their changes into their parent, in slices of the main thread.
#include "Platform/ObjectGraph/ObjectContext.h"

#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/ChildContextScope.h"
#include "Platform/ObjectGraph/ObjectGraphLog.h"
#include "Platform/ObjectGraph/detail/ContextPrivate.h"
#include "Platform/ObjectGraph/detail/GraphIO.h"

#include <algorithm>
#include <chrono>
#include <tuple>
#include <unordered_set>

namespace zn {

// Copies the graph a source was taken from into its child, on the thread that first uses the
// child (or on the parent's, see settleLazyCopies). The parent's thread may change its objects
// meanwhile: each one it changes is kept first, so an object is read under the source's lock, a
// batch at a time, from what was kept of it or from itself. Same order per entity as the
// registry at the time, so an original's registry index then finds its copy.
class ObjectContext::Private::GraphCopy {
public:
    // The entities whose objects are not copied are the child's leftOut.
    GraphCopy(detail::LazyCopySource& source, Private& child)
        : m_source(source), m_registry(source.byEntity), m_copy(child), m_leftOut(m_copy.leftOut)
    {
    }

    void run()
    {
        const auto& entities = m_copy.model->entities();
        std::size_t total = 0;
        for (const auto& originals : m_registry)
            total += originals.size();
        m_copy.owned.reserve(total);
        for (const EntityDescription* entity : entities)
            if (!isLeftOut(*entity))
                copyObjects(*entity);
        m_copy.byIdPending = true;
        for (const EntityDescription* entity : entities)
            if (!isLeftOut(*entity))
                copyRelations(*entity);
        // The originals' worked-out caches are only taken over where they cannot change under
        // the hooks: on the parent's thread, with no object changed since the copy was taken.
        // Elsewhere the copies wake on the task's thread.
        bool unchanged;
        {
            std::lock_guard lock(m_source.mutex);
            unchanged = m_source.kept.empty();
        }
        if (!unchanged || QThread::currentThread() != m_copy.parentThread)
            return;
        for (const EntityDescription* entity : entities) {
            if (isLeftOut(*entity))
                continue;
            const std::size_t kind = static_cast<std::size_t>(entity->index());
            const auto& originals = m_registry[kind];
            const auto& copies = m_copy.byEntity[kind];
            for (std::size_t i = 0; i < originals.size(); ++i)
                copies[i]->m_awake = copies[i]->awakeFromCopy(*originals[i]);
        }
    }

private:
    // Objects read per hold of the source's lock: the parent's thread waits at most this many
    // objects' time to keep one.
    static constexpr std::size_t kBatch = 256;

    void copyObjects(const EntityDescription& entity)
    {
        const std::size_t kind = static_cast<std::size_t>(entity.index());
        const auto& originals = m_registry[kind];
        auto& copies = m_copy.byEntity[kind];
        copies.reserve(originals.size());
        // Many copies to an allocation, their relation slots beside them: an allocation or two
        // per object made most of the copy's time.
        detail::ObjectCarver carver(entity, detail::ObjectCarver::Values::Shared);
        inBatches(originals, [&](std::size_t i, const ManagedObject* original, const Kept* kept) {
            std::unique_ptr<ManagedObject> copy = carver.make();
            copy->m_entity = &entity;
            copy->m_context = m_copy.q;
            copy->m_id = original->m_id;
            // Shared until either side changes a value.
            copy->m_values = kept ? kept->values : original->m_values;
            copy->m_relations.resize(entity.relationships().size());
            copy->m_registryIndex = static_cast<quint32>(i);
            copy->m_inserted = kept ? kept->inserted : original->m_inserted;
            copies.push_back(copy.get());
            m_copy.owned.push_back(std::move(copy));
        });
    }

    using Kept = detail::LazyCopySource::Kept;
    // Calls f(index, original, what was kept of it or null) for each original, under the
    // source's lock a batch at a time.
    template <typename F> void inBatches(const std::vector<ManagedObject*>& originals, F&& f)
    {
        for (std::size_t from = 0; from < originals.size(); from += kBatch) {
            const std::size_t to = std::min(originals.size(), from + kBatch);
            std::lock_guard lock(m_source.mutex);
            for (std::size_t i = from; i < to; ++i)
                f(i, originals[i], m_source.keptOf(originals[i]));
        }
    }

    bool isLeftOut(const EntityDescription& entity) const
    {
        return !m_leftOut.empty() && m_leftOut[static_cast<std::size_t>(entity.index())];
    }
    // Null for an object left out. Under the source's lock.
    ManagedObject* copyOf(const ManagedObject* original) const
    {
        if (isLeftOut(*original->m_entity))
            return nullptr;
        const Kept* kept = m_source.keptOf(original);
        const quint32 at = kept ? kept->registryIndex : original->m_registryIndex;
        return m_copy.byEntity[static_cast<std::size_t>(original->m_entity->index())][at];
    }

    void copyRelations(const EntityDescription& entity)
    {
        const std::size_t kind = static_cast<std::size_t>(entity.index());
        const auto& originals = m_registry[kind];
        const auto& copies = m_copy.byEntity[kind];
        // Links to objects left out are not even looked at: a line's words would cost a read
        // each, far from the line.
        std::vector<bool> skipped(entity.relationships().size(), false);
        for (const RelationshipDescription& r : entity.relationships())
            if (r.destination && isLeftOut(*r.destination) && static_cast<std::size_t>(r.index) < skipped.size())
                skipped[static_cast<std::size_t>(r.index)] = true;
        std::vector<ManagedObject*> members;
        inBatches(originals, [&](std::size_t i, const ManagedObject* original, const Kept* kept) {
            ManagedObject* copy = copies[i];
            for (std::size_t slot = 0; slot < copy->m_relations.size(); ++slot) {
                if (slot < skipped.size() && skipped[slot])
                    continue;
                ManagedObject* one;
                const std::vector<ManagedObject*>* many;
                if (kept) {
                    one = kept->relations[slot].first;
                    many = &kept->relations[slot].second;
                } else {
                    const auto& live = original->m_relations[slot];
                    one = live.one;
                    many = live.many ? &live.many->items : nullptr;
                }
                auto& into = copy->m_relations[slot];
                if (one)
                    into.one = copyOf(one);
                if (!many || many->empty())
                    continue;
                // The same members in the same order: no membership test per member.
                members.clear();
                members.reserve(many->size());
                for (ManagedObject* member : *many)
                    if (ManagedObject* copied = copyOf(member))
                        members.push_back(copied);
                if (members.empty())
                    continue;
                into.many = std::make_unique<detail::ObjectSet>();
                into.many->assignDistinct(members);
            }
        });
    }

    detail::LazyCopySource& m_source;
    const std::vector<std::vector<ManagedObject*>>& m_registry;
    Private& m_copy;
    const std::vector<bool>& m_leftOut; // empty: nothing left out
};

void ObjectContext::Private::keepForCopiesNow(const ManagedObject* o)
{
    for (auto it = lazyCopies.begin(); it != lazyCopies.end();) {
        // Held past its erasure below, which may be its last: the lock goes first.
        const std::shared_ptr<detail::LazyCopySource> held = *it;
        detail::LazyCopySource& source = *held;
        std::lock_guard lock(source.mutex);
        if (source.done) {
            it = lazyCopies.erase(it);
            continue;
        }
        ++it;
        if (source.keptAt.find(o))
            continue; // its state when the copy was taken is kept already
        detail::LazyCopySource::Kept kept;
        kept.values = o->m_values;
        kept.registryIndex = o->m_registryIndex;
        kept.inserted = o->m_inserted;
        kept.relations.resize(o->m_relations.size());
        for (std::size_t slot = 0; slot < o->m_relations.size(); ++slot) {
            const auto& r = o->m_relations[slot];
            kept.relations[slot].first = r.one;
            if (r.many)
                kept.relations[slot].second = r.many->items;
        }
        // Objects made since are kept too (their ids alone cannot tell them: a task's new
        // objects come with ids taken before); the copy never asks for them.
        source.keptAt.set(o, static_cast<std::uint32_t>(source.kept.size()));
        source.kept.push_back(std::move(kept));
    }
}

namespace {
// The copy is made: nothing more to keep for it.
void releaseSource(detail::LazyCopySource& source)
{
    source.child = nullptr;
    std::lock_guard lock(source.mutex);
    source.done = true;
    source.kept.clear();
    source.keptAt.clear();
}
} // namespace

void ObjectContext::Private::settleLazyCopies()
{
    // Moved out first: the copies' hooks never change the parent, but keep nothing anyway.
    std::vector<std::shared_ptr<detail::LazyCopySource>> sources = std::move(lazyCopies);
    lazyCopies.clear();
    for (const auto& source : sources) {
        std::lock_guard copying(source->copyMutex);
        if (source->child)
            GraphCopy(*source, *source->child).run();
        releaseSource(*source);
    }
}

void ObjectContext::Private::letGoOfLazySource(bool makeCopy)
{
    const std::shared_ptr<detail::LazyCopySource> source = std::move(lazySource);
    lazySource.reset();
    if (!source)
        return;
    std::lock_guard copying(source->copyMutex);
    if (makeCopy && source->child == this)
        GraphCopy(*source, *this).run();
    releaseSource(*source);
}

std::unique_ptr<ObjectContext> ObjectContext::createChildContext()
{
    return createChildContext(QStringList());
}

std::unique_ptr<ObjectContext> ObjectContext::createChildContext(const QStringList& leftOutEntities)
{
    Q_ASSERT_X(!m_d->isChild, "ObjectContext::createChildContext", "children are made from the main context");
    m_d->assertOwningThread();
    // A task starts from the whole of the last one's changes.
    if (ZNError error; !finishMerging(&error)) {
        qCWarning(lcObjectGraph) << error.message;
        return nullptr;
    }
    m_d->ensureAwake();
    if (m_d->beforeChildCopy)
        m_d->beforeChildCopy();
    auto child = std::make_unique<ObjectContext>(m_d->model);
    Private& copy = *child->m_d;
    copy.storeUUID = m_d->storeUUID;
    copy.nextId = m_d->nextId;
    copy.isChild = true;
    copy.onMainThread = false;
    copy.owningThread = nullptr; // taken by the worker that first changes it
    copy.parentThread = QThread::currentThread();
    copy.parent = m_d->self;
    copy.needsAwake = true;
    copy.lazyFile = m_d->lazyFile;
    const auto& entities = m_d->model->entities();
    if (!leftOutEntities.isEmpty()) {
        std::vector<bool>& leftOut = copy.leftOut;
        leftOut.assign(entities.size(), false);
        for (const QString& name : leftOutEntities) {
            const EntityDescription* named = m_d->model->entity(name);
            if (!named)
                qFatal("ObjectContext::createChildContext: no entity %s in the model", qPrintable(name));
            for (const EntityDescription* entity : entities)
                if (entity->isKindOf(*named))
                    leftOut[static_cast<std::size_t>(entity->index())] = true;
        }
    }
    // Only the registry is copied here; the objects on first use, on the task's thread.
    auto source = std::make_shared<detail::LazyCopySource>();
    source->byEntity.resize(entities.size());
    for (const EntityDescription* entity : entities) {
        const auto kind = static_cast<std::size_t>(entity->index());
        if (copy.leftOut.empty() || !copy.leftOut[kind])
            source->byEntity[kind] = m_d->byEntity[kind];
    }
    source->child = &copy;
    copy.lazySource = source;
    m_d->lazyCopies.push_back(std::move(source));
    return child;
}

bool contextHoldsEntity(const ObjectContext& context, const QString& entityName)
{
    const auto& leftOut = context.d().leftOut;
    if (leftOut.empty())
        return true;
    const EntityDescription* entity = context.model().entity(entityName);
    return !entity || !leftOut[static_cast<std::size_t>(entity->index())];
}

bool ManagedObject::holdsDestinationAt(int slot) const
{
    if (!m_context)
        return true;
    const auto& leftOut = m_context->d().leftOut;
    if (leftOut.empty())
        return true;
    const EntityDescription* destination = m_entity->relationships()[static_cast<std::size_t>(slot)].destination;
    return !destination || !leftOut[static_cast<std::size_t>(destination->index())];
}

void ObjectContext::setMergeSlice(std::chrono::microseconds length)
{
    m_d->mergeSlice = length;
}

bool ObjectContext::finishMerging(ZNError* error)
{
    if (m_d->merges.empty())
        return true;
    if (m_d->mergeRunning)
        return fail(error, ZNError(static_cast<int>(ObjectGraphError::MergeUnderWay),
                                   QStringLiteral("The project is still taking in a task's changes: this cannot be "
                                                  "done from inside that step. Try again once the task is over.")));
    m_d->finishMerges();
    return true;
}

bool ObjectContext::isChild() const
{
    return m_d->isChild;
}

const MergeReport& ObjectContext::lastMergeReport() const
{
    return m_d->lastReport;
}

detail::ChangeSet ObjectContext::Private::collectChanges() const
{
    detail::ChangeSet cs;
    auto idOf = [](ManagedObject* o) { return o ? o->m_id : qint64(0); };
    // Deterministic order: by id.
    std::vector<std::pair<ManagedObject*, const detail::ObjectChangeLog*>> entries;
    entries.reserve(changeLog.size() + insertedHere.size());
    auto byObjectId = [](const auto& a, const auto& b) { return a.first->m_id < b.first->m_id; };
    changeLog.forEach([&](const detail::ObjectChangeLog& log) { entries.emplace_back(log.object, &log); });
    std::sort(entries.begin(), entries.end(), byObjectId);
    // Objects made here are listed as they were made, so already in the order of their ids.
    const auto made = entries.size();
    for (ManagedObject* o : insertedHere)
        entries.emplace_back(o, nullptr);
    if (std::is_sorted(entries.begin() + static_cast<std::ptrdiff_t>(made), entries.end(), byObjectId))
        std::inplace_merge(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(made), entries.end(),
                           byObjectId);
    else
        std::sort(entries.begin(), entries.end(), byObjectId);
    // Deletions and skips first.
    std::vector<std::pair<ManagedObject*, const detail::ObjectChangeLog*>> kept;
    kept.reserve(entries.size());
    for (const auto& entry : entries) {
        const auto& [o, log] = entry;
        if (log && log->deleted)
            cs.deleted.push_back(o->m_id);
        else if (!o->m_deleted)
            kept.push_back(entry);
    }
    cs.objects.resize(kept.size());
    // Objects handed over whole, by their place in cs.objects: links between two of them are
    // made here, so the parent's thread only makes those to objects it already has.
    detail::PointerIndex handedOver;
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (!kept[i].second || kept[i].second->inserted)
            handedOver.set(kept[i].first, static_cast<std::uint32_t>(i));
    struct Link {
        std::uint32_t from;
        int slot;
        std::uint32_t to;
    };
    std::vector<Link> links;
    auto describe = [&](const auto& entry, detail::ChangeSet::Object& out) {
        // Named copies, not a structured binding: the lambdas below capture them.
        ManagedObject* const o = entry.first;
        const detail::ObjectChangeLog* const log = entry.second;
        const bool inserted = !log || log->inserted;
        out.entity = o->m_entity;
        out.id = o->m_id;
        out.inserted = inserted;
        const auto& e = *o->m_entity;
        if (inserted) {
            out.made = e.instantiate();
            out.made->m_values = o->m_values;
            out.made->m_relations.resize(e.relationships().size());
            const std::uint32_t from = *handedOver.find(o);
            // In the order the parent's thread made them before: to-one links, then to-many.
            for (const auto& r : e.relationships()) {
                const ManagedObject* target = o->m_relations[static_cast<std::size_t>(r.index)].one;
                if (r.toMany || !target)
                    continue;
                if (const std::uint32_t* to = handedOver.find(target))
                    links.push_back({from, r.index, *to});
                else
                    out.toOne.emplace_back(r.index, target->m_id);
            }
            for (const auto& r : e.relationships()) {
                const auto& slot = o->m_relations[static_cast<std::size_t>(r.index)];
                if (!r.toMany || !detail::isStoredToMany(r) || !slot.many)
                    continue;
                for (ManagedObject* m : slot.many->items) {
                    if (const std::uint32_t* to = handedOver.find(m))
                        links.push_back({from, r.index, *to});
                    else
                        out.toMany.emplace_back(r.index, m->m_id, true);
                }
            }
        } else {
            log->attributes.forEach(
                [&](int slot) { out.attributes.emplace_back(slot, o->m_values[static_cast<std::size_t>(slot)]); });
            log->toOne.forEach([&](int slot) {
                out.toOne.emplace_back(slot, idOf(o->m_relations[static_cast<std::size_t>(slot)].one));
            });
            for (const auto& [slot, delta] : log->toMany) {
                for (ManagedObject* m : delta.first)
                    out.toMany.emplace_back(slot, m->m_id, true);
                for (ManagedObject* m : delta.second)
                    out.toMany.emplace_back(slot, m->m_id, false);
            }
        }
    };
    // On this thread alone, for the reason GraphCopy gives: the parent's new objects are made
    // here, and helper threads would take their memory fresh from the system.
    for (std::size_t i = 0; i < kept.size(); ++i)
        describe(kept[i], cs.objects[i]);
    // Both ends are new to the parent: nobody observes them, and the undo step that takes
    // them away takes these links with them.
    auto join = [](ManagedObject* a, const RelationshipDescription& r, ManagedObject* b) {
        auto& slot = a->m_relations[static_cast<std::size_t>(r.index)];
        if (!r.toMany) {
            slot.one = b;
            return;
        }
        if (!slot.many)
            slot.many = std::make_unique<detail::ObjectSet>();
        slot.many->insert(b);
    };
    for (const Link& link : links) {
        ManagedObject* a = cs.objects[link.from].made.get();
        ManagedObject* b = cs.objects[link.to].made.get();
        const RelationshipDescription& r =
            cs.objects[link.from].entity->relationships()[static_cast<std::size_t>(link.slot)];
        join(a, r, b);
        if (r.inverse)
            join(b, *r.inverse, a);
    }
    for (std::size_t i = 0; i < cs.objects.size(); ++i)
        if (cs.objects[i].inserted)
            cs.made.push_back(static_cast<std::uint32_t>(i));
    // In the order a read wakes objects (entities in model order, then by id): a hook may
    // rely on the objects of earlier entities being awake.
    cs.wakeOrder.resize(cs.made.size());
    for (std::size_t i = 0; i < cs.made.size(); ++i)
        cs.wakeOrder[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(cs.wakeOrder.begin(), cs.wakeOrder.end(), [&](std::uint32_t a, std::uint32_t b) {
        return cs.objects[cs.made[a]].entity->index() < cs.objects[cs.made[b]].entity->index();
    });
    // Room for this many and as many again already there: used when the parent has fewer.
    constexpr std::size_t kBulk = 1024;
    if (cs.made.size() >= kBulk) {
        cs.idRoom.emplace();
        cs.idRoom->reserve(2 * cs.made.size());
    }
    cs.undoActionName = undoActionName;
    return cs;
}

// Undoes a merge's new objects. The links among them came with them rather than one by one:
// they go with them, so that deleted objects link nowhere, and come back on redo.
void ObjectContext::Private::retractMerged(const std::shared_ptr<const std::vector<ManagedObject*>>& created)
{
    for (auto it = created->rbegin(); it != created->rend(); ++it)
        deleteRaw(*it);
    detail::PointerIndex merged;
    merged.reserve(created->size());
    for (std::size_t i = 0; i < created->size(); ++i)
        merged.set((*created)[i], static_cast<std::uint32_t>(i));
    std::vector<detail::MergedLink> links;
    for (ManagedObject* o : *created) {
        keepForCopies(o); // its links are cut here, not through the setters
        for (std::size_t slot = 0; slot < o->m_relations.size(); ++slot) {
            auto& r = o->m_relations[slot];
            if (r.one && merged.find(r.one)) {
                links.push_back({o, static_cast<int>(slot), r.one});
                r.one = nullptr;
            }
            if (!r.many)
                continue;
            const std::vector<ManagedObject*> members = r.many->items;
            for (ManagedObject* m : members) {
                if (merged.find(m)) {
                    links.push_back({o, static_cast<int>(slot), m});
                    r.many->erase(m);
                }
            }
        }
    }
    registerUndo([this, created, links = std::move(links)] {
        for (const detail::MergedLink& link : links) {
            keepForCopies(link.from);
            auto& r = link.from->m_relations[static_cast<std::size_t>(link.slot)];
            if (!link.from->m_entity->relationships()[static_cast<std::size_t>(link.slot)].toMany) {
                r.one = link.to;
                continue;
            }
            if (!r.many)
                r.many = std::make_unique<detail::ObjectSet>();
            r.many->insert(link.to);
        }
        registerUndo([this, created] { retractMerged(created); });
    });
}

// A child's changes applied to this context in slices of the main thread, so that a large
// import never holds up its frames: objects registered, then changes and links, deletions, and
// the new objects woken. What changed is announced once at the end; the user's own edits
// between slices are announced in their turn meanwhile. The merge's undo step is registered
// when it starts, as the import was the user's earlier action: edits between slices are
// undone before it.
class ObjectContext::Private::Merge {
public:
    Merge(Private& d, detail::ChangeSet changes, std::function<void(const MergeReport&)> done)
        : m_d(d), m_changes(std::move(changes)), m_done(std::move(done))
    {
        m_report.applied = true;
    }

    void noteUserEdit(const ManagedObject* o, int slot, bool link, bool takenBack,
                      const std::shared_ptr<detail::ReplacedByUser>& replaced)
    {
        const SlotKey key{o, slot, link};
        if (takenBack) {
            // One of the user's sets undone: once none stands, the slot is the merge's again.
            if (const auto it = m_userSets.find(key); it != m_userSets.end() && --it->second.standing <= 0)
                m_userSets.erase(it);
            return;
        }
        UserSet& set = m_userSets[key];
        if (set.standing++ == 0) {
            set.replaced = replaced;
            set.farEnd = replaced && slot == replaced->farSlot && (o == replaced->left || o == replaced->joined);
        }
    }

    // As the merge is queued, unless it has nothing to undo or registration is off.
    void registerUndoStep()
    {
        if (!m_d.undo || !m_d.tracking() || !m_d.undo->isUndoRegistrationEnabled())
            return;
        if (m_changes.objects.empty() && m_changes.deleted.empty())
            return;
        std::erase_if(m_d.mergeUndoSteps, [](const auto& step) { return step.expired(); });
        m_d.mergeUndoSteps.push_back(m_undo);
        m_registered = true;
        Private* d = &m_d;
        m_d.undo->beginUndoGrouping();
        // One action that runs them all last to first, as the step would run them.
        m_d.undo->registerUndo(
            [d, actions = m_undo] {
                // Undone before it is whole (the edits above it undone first): the rest comes
                // in now, so that all of it goes.
                if (ZNError error; !d->q->finishMerging(&error)) {
                    qCWarning(lcObjectGraph) << "a merge's undo step was asked for inside its slice:" << error.message;
                    return;
                }
                for (auto it = actions->rbegin(); it != actions->rend(); ++it)
                    (*it)();
            },
            m_undo.get());
        // A caller that opened and named the step itself keeps its name.
        if (!m_changes.undoActionName.isEmpty())
            m_d.undo->nameOpenStepUnlessNamed(m_changes.undoActionName);
        m_d.undo->endUndoGrouping();
    }

    // Stopped where it is, its context refusing children's saves (the document closed). What it
    // applied stays, whole, and its undo step takes back just that (no step when nothing came
    // in); nothing of it is announced, and the task's save fails.
    void stop()
    {
        if (m_step == Step::Adopt && m_prepared) {
            // Those taken in link to the rest, and the user may have linked to them since: the
            // rest come in too (registered only, nothing announced), and one undo step takes all
            // of them away.
            const bool running = std::exchange(m_d.mergeRunning, true);
            for (; m_next < m_changes.made.size(); ++m_next)
                adopt(m_changes.objects[m_changes.made[m_next]]);
            m_d.mergeRunning = running;
            std::vector<std::function<void()>>* const outer = std::exchange(m_d.mergeUndo, m_undo.get());
            registerRetract();
            m_d.mergeUndo = outer;
        }
        if (m_registered && m_undo->empty() && m_d.undo)
            m_d.undo->removeAllActionsWithTarget(m_undo.get());
        m_registered = false;
        // The bits are those of the merge under way: this one, once it began.
        if (m_prepared)
            for (ManagedObject* o : std::exchange(m_d.mergePending, {}))
                o->m_pending &= static_cast<quint8>(~(7 << m_d.mergeShift));
        if (m_done)
            std::exchange(m_done, {})(MergeReport{});
    }

    // True when every change is applied; otherwise it goes on where it stopped.
    bool run(std::optional<std::chrono::steady_clock::time_point> deadline)
    {
        std::vector<std::function<void()>>* const outer = std::exchange(m_d.mergeUndo, m_undo.get());
        const bool done = runSteps(deadline);
        m_d.mergeUndo = outer;
        return done;
    }

    // After run() answered true, with the merge no longer pending. A large merge applied in
    // slices is announced in batches, the first one now and the rest on the next turns; any
    // other at once.
    void complete(bool sliced)
    {
        // A step with nothing to undo is no step.
        if (m_registered && m_undo->empty() && m_d.undo)
            m_d.undo->removeAllActionsWithTarget(m_undo.get());
        if (!m_registered)
            m_undo->clear();
        // Its changes join the turn's. With none of the turn's waiting, no object has bits of
        // the turn's: the two sets of bits trade places, and the lists.
        if (m_d.pendingCount() == 0) {
            std::swap(m_d.turnShift, m_d.mergeShift);
            m_d.pending.clear();
            m_d.pending.swap(m_d.mergePending);
            m_d.pendingHead = 0;
        } else {
            // After those of the user (or of a merge before it) still waiting.
            for (ManagedObject* o : std::exchange(m_d.mergePending, {})) {
                const quint8 bits = m_d.pendingBits(o, m_d.mergeShift);
                const quint8 waiting = m_d.pendingBits(o, m_d.turnShift);
                o->m_pending = static_cast<quint8>(waiting << m_d.turnShift);
                if (!bits)
                    continue;
                if (!waiting)
                    m_d.pending.push_back(o);
                o->m_pending |= static_cast<quint8>(bits << m_d.turnShift);
            }
        }
        m_d.announcePending(sliced && m_d.pendingCount() > kMergeAnnouncedWhole);
        if (m_done)
            std::exchange(m_done, {})(m_report);
    }

private:
    enum class Step { Adopt, Change, Delete, Awake, Finished };

    bool runSteps(std::optional<std::chrono::steady_clock::time_point> deadline)
    {
        std::size_t sinceCheck = 0;
        // Checked every few items: an item costs microseconds, the clock a little of that. A
        // close asked for from inside the slice stops it before the next item.
        auto late = [&] {
            if (m_d.refusesChildSaves)
                return true;
            if (!deadline || ++sinceCheck < 16)
                return false;
            sinceCheck = 0;
            return std::chrono::steady_clock::now() >= *deadline;
        };
        if (m_step == Step::Adopt) {
            if (!m_prepared)
                prepare();
            for (; m_next < m_changes.made.size(); ++m_next) {
                if (late())
                    return false;
                adopt(m_changes.objects[m_changes.made[m_next]]);
            }
            registerRetract();
            advance(Step::Change);
        }
        if (m_step == Step::Change) {
            for (; m_next < m_changes.objects.size(); ++m_next) {
                if (late())
                    return false;
                change(m_changes.objects[m_next]);
            }
            advance(Step::Delete);
        }
        if (m_step == Step::Delete) {
            for (; m_next < m_changes.deleted.size(); ++m_next) {
                if (late())
                    return false;
                if (ManagedObject* o = live(m_changes.deleted[m_next])) {
                    keepEndsTakenBy(o);
                    ZNError error;
                    if (!m_d.q->deleteObject(o, &error))
                        qCWarning(lcObjectGraph) << "a deletion made by a task was refused:" << error.message;
                }
            }
            // Fill in names of lost link targets the report could not name yet.
            for (auto& id : m_report.deletedInParent)
                if (id.entityName.isEmpty())
                    if (ManagedObject* gone = known(id.number))
                        id.entityName = gone->m_entity->name();
            advance(Step::Awake);
        }
        if (m_step == Step::Awake) {
            ++m_d.untracked;
            for (; m_next < m_changes.wakeOrder.size(); ++m_next) {
                if (late()) {
                    --m_d.untracked;
                    return false;
                }
                ManagedObject* o = m_created[m_changes.wakeOrder[m_next]];
                if (!o->m_deleted)
                    o->awakeFromFetch();
            }
            --m_d.untracked;
            advance(Step::Finished);
        }
        return true;
    }

    // One undo step takes every new object away again, after the links made later are undone.
    void registerRetract()
    {
        if (!m_created.empty() && m_d.undo && m_d.tracking()) {
            auto all = std::make_shared<const std::vector<ManagedObject*>>(m_created);
            Private* d = &m_d;
            m_d.registerUndo([d, all] { d->retractMerged(all); });
        }
    }

    void advance(Step step)
    {
        m_step = step;
        m_next = 0;
    }

    void prepare()
    {
        m_prepared = true;
        // Objects first, then links, so links to new objects resolve. They come made, with
        // their values and the links among them, from the child's thread: here they are only
        // registered.
        const std::size_t count = m_changes.made.size();
        m_created.reserve(count);
        // A pending index is built once, whole, when first asked: building it here would hash
        // every object twice.
        if (m_d.byIdPending) {
            m_d.owned.reserve(m_d.owned.size() + count);
        } else if (count > m_d.byId.size()) { // a bulk import: grow once rather than step by step
            m_d.owned.reserve(m_d.owned.size() + count);
            if (m_changes.idRoom) {
                m_d.liveIds().forEach([&](qint64 id, ManagedObject* o) { m_changes.idRoom->set(id, o); });
                m_d.byId = std::move(*m_changes.idRoom);
                m_changes.idRoom.reset();
            } else {
                m_d.byId.reserve(m_d.byId.size() + count);
            }
        }
    }

    void adopt(detail::ChangeSet::Object& c)
    {
        Q_ASSERT(c.made);
        ManagedObject* o = m_d.adopt(std::move(c.made), *c.entity, c.id);
        o->m_inserted = true;
        o->m_awake = true;
        m_d.markPending(o, PendingInserted);
        m_created.push_back(o);
    }

    void change(const detail::ChangeSet::Object& c)
    {
        ManagedObject* o = live(c.id);
        if (!o) {
            ManagedObject* gone = known(c.id);
            lost(c.id, gone ? gone->m_entity : c.entity);
            return;
        }
        if (!c.inserted) {
            for (const auto& [slot, v] : c.attributes) {
                if (const UserSet* set = userSet(o, slot, false)) {
                    if (auto replaced = set->replaced.lock()) {
                        keepUnder([o, at = slot, before = replaced->value] { o->setAttributeAt(at, before, false); });
                        replaced->value = v;
                    }
                    continue;
                }
                o->setAttributeAt(slot, v, false); // last writer wins, per attribute
            }
        }
        for (const auto& [slot, targetId] : c.toOne) {
            ManagedObject* target = targetId ? live(targetId) : nullptr;
            if (const UserSet* set = userSet(o, slot, true)) {
                // At a far end of the user's link the task's link is kept from its other end.
                if (auto replaced = set->replaced.lock(); replaced && !set->farEnd && (target || !targetId)) {
                    keepUnder([o, at = slot, before = replaced->target] { o->setToOneAt(at, before); });
                    replaced->target = target;
                }
                continue;
            }
            if (targetId && !target) {
                lost(targetId, nullptr);
                continue;
            }
            if (!keptUnderUsersLink(o, slot, target))
                o->setToOneAt(slot, target);
        }
        for (const auto& [slot, memberId, added] : c.toMany) {
            ManagedObject* member = live(memberId);
            if (!member) {
                if (added)
                    lost(memberId, nullptr);
                continue;
            }
            if (added)
                o->addToManyAt(slot, member);
            else
                o->removeFromManyAt(slot, member);
        }
    }

    // A value or link the user set after the merge started, between its slices: the merge came
    // first, so the user's set stands, and undoing it and then the merge brings back the value
    // from before both. Undone before the merge gets to the slot, the slot is the merge's again.
    struct UserSet {
        int standing = 0; // the user's sets of the slot not undone
        std::weak_ptr<detail::ReplacedByUser> replaced; // by the first of them
        bool farEnd = false; // that first set was of the object at the link's other end
    };
    using SlotKey = std::tuple<const ManagedObject*, int, bool>; // object, slot, is a link
    const UserSet* userSet(const ManagedObject* o, int slot, bool link) const
    {
        if (m_userSets.empty())
            return nullptr;
        const auto it = m_userSets.find({o, slot, link});
        return it == m_userSets.end() ? nullptr : &it->second;
    }
    // A one-to-one link to an object the user linked elsewhere, or let go of, between slices:
    // the user's set stands, and the task's link goes under it, made when the set is undone.
    bool keptUnderUsersLink(ManagedObject* o, int slot, ManagedObject* target)
    {
        const RelationshipDescription* inv = o->m_entity->relationships()[static_cast<std::size_t>(slot)].inverse;
        if (!target || !inv || inv->toMany)
            return false;
        const UserSet* far = userSet(target, inv->index, true);
        if (!far)
            return false;
        if (auto replaced = far->replaced.lock(); replaced && far->farEnd) {
            ManagedObject* const before = o->m_relations[static_cast<std::size_t>(slot)].one;
            const bool joined = target == replaced->joined;
            ManagedObject*& takenBy = joined ? replaced->joinedTakenBy : replaced->leftTakenBy;
            // Undone (after the user's set), the end goes back to an earlier merge that took it,
            // or to whoever the user's undo took it from for this one.
            keepUnder([o, slot, before, target, farSlot = inv->index, replaced, joined, earlier = takenBy] {
                o->setToOneAt(slot, before);
                ManagedObject* const back = earlier  ? earlier
                                            : joined ? replaced->joinedDisplaced
                                                     : replaced->leftDisplaced;
                if (back && !back->isDeleted() && !target->isDeleted() &&
                    !target->m_relations[static_cast<std::size_t>(farSlot)].one)
                    back->setToOneAt(slot, target);
            });
            takenBy = o;
        }
        return true;
    }
    // A taker of a far end of the user's link, deleted here: once the deletion is undone (after
    // the user's set, whose undo found it gone), it holds that end again.
    void keepEndsTakenBy(ManagedObject* o)
    {
        for (const auto& [key, set] : m_userSets) {
            const auto replaced = set.replaced.lock();
            if (!replaced || !set.farEnd)
                continue;
            const bool joined = std::get<0>(key) == replaced->joined;
            if ((joined ? replaced->joinedTakenBy : replaced->leftTakenBy) != o)
                continue;
            ManagedObject* const end = joined ? replaced->joined : replaced->left;
            const int farSlot = replaced->farSlot;
            const int slot = end->m_entity->relationships()[static_cast<std::size_t>(farSlot)].inverse->index;
            keepUnder([o, slot, end, farSlot] {
                if (!o->isDeleted() && !end->isDeleted() && !end->m_relations[static_cast<std::size_t>(farSlot)].one)
                    o->setToOneAt(slot, end);
            });
        }
    }
    // The task's value goes under the user's: the user's undo brings it, and the merge's undo
    // then what was there before both.
    void keepUnder(std::function<void()> undoToBefore)
    {
        if (m_d.mayRegisterUndo())
            m_d.registerUndo(std::move(undoToBefore));
    }

    ManagedObject* live(qint64 id)
    {
        ManagedObject* const* found = m_d.liveIds().find(id);
        return found ? *found : nullptr;
    }
    ManagedObject* known(qint64 id) const
    {
        // Deleted objects stay in owned; find one to name its entity in the report.
        for (auto it = m_d.owned.rbegin(); it != m_d.owned.rend(); ++it)
            if ((*it)->m_id == id)
                return it->get();
        return nullptr;
    }
    void lost(qint64 id, const EntityDescription* e)
    {
        if (m_reported.insert(id).second)
            m_report.deletedInParent.push_back(ObjectId{m_d.storeUUID, e ? e->name() : QString(), id});
    }

    Private& m_d;
    detail::ChangeSet m_changes;
    std::function<void(const MergeReport&)> m_done;
    MergeReport m_report;
    std::unordered_set<qint64> m_reported;
    Step m_step = Step::Adopt;
    bool m_prepared = false;
    std::size_t m_next = 0;
    std::vector<ManagedObject*> m_created;
    std::map<SlotKey, UserSet> m_userSets;
    // The actions of the step registered at the start; shared with it.
    std::shared_ptr<std::vector<std::function<void()>>> m_undo = std::make_shared<std::vector<std::function<void()>>>();
    bool m_registered = false;
};

ObjectContext::Private::Private() = default;
ObjectContext::Private::~Private() = default;

void ObjectContext::refuseChildSaves()
{
    m_d->assertOwningThread();
    m_d->refusesChildSaves = true;
    // Every merge stops now, but the one whose slice asks: that one stops at its next check
    // (runMerges).
    auto& merges = m_d->merges;
    for (auto it = merges.begin(); it != merges.end();) {
        if (m_d->mergeRunning && it == merges.begin()) {
            ++it;
            continue;
        }
        std::unique_ptr<Private::Merge> merge = std::move(*it);
        it = merges.erase(it);
        merge->stop();
    }
}

void ObjectContext::Private::noteEditDuringMerge(ManagedObject* o, int slot, bool link, bool takenBack,
                                                 const std::shared_ptr<detail::ReplacedByUser>& replaced)
{
    for (const auto& merge : merges)
        merge->noteUserEdit(o, slot, link, takenBack, replaced);
}

void ObjectContext::Private::startMerge(detail::ChangeSet changes, std::function<void(const MergeReport&)> done)
{
    if (refusesChildSaves) {
        // Nothing of it is applied: the child's save fails as if the context were gone.
        if (done)
            done(MergeReport{});
        return;
    }
    merges.push_back(std::make_unique<Merge>(*this, std::move(changes), std::move(done)));
    merges.back()->registerUndoStep();
    if (merges.size() == 1)
        scheduleMergeSlice();
}

void ObjectContext::Private::scheduleMergeSlice()
{
    std::weak_ptr<ObjectContext*> handle = self;
    mainQueue().post([handle] {
        if (auto h = handle.lock())
            (*h)->d().runMerges(std::chrono::steady_clock::now() + (*h)->d().mergeSlice);
    });
}

void ObjectContext::Private::runMerges(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    if (mergeRunning)
        return; // asked from inside a slice (an observer saving): it goes on where it is
    while (!merges.empty()) {
        mergeRunning = true;
        // An undo asked for inside the slice (by an observer of what it sets) would take steps
        // apart while the graph is half merged: refused, and every step stays.
        const std::shared_ptr<UndoManager> held = undo;
        if (held)
            held->holdUndo();
        const bool finished = merges.front()->run(deadline);
        if (held)
            held->releaseUndo();
        mergeRunning = false;
        // Closed from inside the slice, even by an observer of its last item: nothing of it is
        // announced on the closed document, and its task fails as closed.
        if (refusesChildSaves) {
            std::unique_ptr<Merge> merge = std::move(merges.front());
            merges.pop_front();
            merge->stop();
            continue;
        }
        if (!finished) {
            scheduleMergeSlice();
            return;
        }
        std::unique_ptr<Merge> merge = std::move(merges.front());
        merges.pop_front();
        merge->complete(deadline.has_value());
        if (deadline && !merges.empty() && std::chrono::steady_clock::now() >= *deadline) {
            scheduleMergeSlice();
            return;
        }
    }
}

MergeReport ObjectContext::Private::applyChanges(detail::ChangeSet& cs)
{
    auto report = std::make_shared<MergeReport>();
    startMerge(std::move(cs), [report](const MergeReport& r) { *report = r; });
    finishMerges();
    return *report;
}

} // namespace zn
