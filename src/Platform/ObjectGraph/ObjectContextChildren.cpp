// Child contexts: made from the main context, their copy of the graph taken on first use, and
// the changes they hand back to it.
#include "Platform/ObjectGraph/ObjectContext.h"

#include "Platform/ObjectGraph/ChildContextScope.h"
#include "Platform/ObjectGraph/ObjectGraphLog.h"
#include "Platform/ObjectGraph/detail/ContextPrivate.h"
#include "Platform/ObjectGraph/detail/GraphIO.h"

#include <algorithm>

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
    copy.parentSaves = m_d->childSaves;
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

} // namespace zn
