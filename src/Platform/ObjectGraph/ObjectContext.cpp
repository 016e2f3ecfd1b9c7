#include "Platform/ObjectGraph/ObjectContext.h"

#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/ObjectGraphLog.h"
#include "Platform/ObjectGraph/detail/ContextPrivate.h"
#include "Platform/ObjectGraph/detail/GraphIO.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <tuple>
#include <unordered_set>

namespace zn {

namespace detail {

namespace {
constexpr std::size_t kIndexThreshold = 16;
}

bool ObjectSet::contains(ManagedObject* o) const
{
    if (items.size() > kIndexThreshold)
        return index.find(o) != nullptr;
    return std::find(items.begin(), items.end(), o) != items.end();
}

bool ObjectSet::insert(ManagedObject* o)
{
    if (contains(o))
        return false;
    items.push_back(o);
    if (items.size() > kIndexThreshold) {
        if (index.empty()) {
            index.reserve(items.size());
            for (std::size_t i = 0; i < items.size(); ++i)
                index.set(items[i], static_cast<std::uint32_t>(i));
        } else {
            index.set(o, static_cast<std::uint32_t>(items.size() - 1));
        }
    }
    return true;
}

void ObjectSet::assignDistinct(std::vector<ManagedObject*> members)
{
    items = std::move(members);
    index.clear();
    if (items.size() > kIndexThreshold) {
        index.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            index.set(items[i], static_cast<std::uint32_t>(i));
    }
}

bool ObjectSet::erase(ManagedObject* o)
{
    std::size_t pos;
    if (items.size() > kIndexThreshold) {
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
    if (items.size() <= kIndexThreshold)
        index.clear();
    return true;
}

bool isLazy(const QVariant& v)
{
    return v.metaType() == QMetaType::fromType<LazyBlobRef>();
}

LazyBlobRef lazyRef(const QVariant& v)
{
    return v.value<LazyBlobRef>();
}

} // namespace detail

// ---------------------------------------------------------------- Private: registry

qint64 ObjectContext::Private::takeId()
{
    return nextId->fetch_add(1);
}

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

void ObjectContext::Private::registerObject(ManagedObject* o)
{
    auto& list = byEntity[static_cast<std::size_t>(o->m_entity->index())];
    o->m_registryIndex = static_cast<quint32>(list.size());
    list.push_back(o);
    if (!byIdPending)
        byId.set(o->m_id, o);
}

void ObjectContext::Private::unregisterObject(ManagedObject* o)
{
    auto& list = byEntity[static_cast<std::size_t>(o->m_entity->index())];
    const quint32 i = o->m_registryIndex;
    Q_ASSERT(i < list.size() && list[i] == o);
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

void ObjectContext::Private::prepare(ManagedObject& o, const EntityDescription& e, qint64 id) const
{
    o.m_entity = &e;
    o.m_context = q;
    o.m_id = id;
    if (o.m_values.size() != e.attributes().size())
        o.m_values.reset(e.attributes().size());
    o.m_relations.resize(e.relationships().size());
}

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
    if (turnScheduled || isChild || !onMainThread)
        return;
    turnScheduled = true;
    std::weak_ptr<ObjectContext*> handle = self;
    mainQueue().nextTurn([handle] {
        if (auto h = handle.lock()) {
            (*h)->d().turnScheduled = false;
            (*h)->d().announcePending(true);
        }
    });
}

void ObjectContext::Private::markPending(ManagedObject* o, quint8 bit)
{
    if (!tracking())
        return;
    unsavedChanges = true;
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
    unsavedChanges = true;
    if (betweenSlices() && !takenBack)
        noteEditDuringMerge(o, slot, false, false, replaced);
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

void ObjectContext::Private::noteToMany(ManagedObject* o, int slot, ManagedObject* member, bool added)
{
    if (!tracking())
        return;
    markPending(o, PendingUpdated);
    if (isChild && !o->m_insertedInChild) {
        auto& log = changeLog[o];
        if (log.inserted)
            return;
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
    for (const auto& obs : observations)
        if (obs.object == o && (obs.key.isEmpty() || obs.key == key))
            matching.push_back(obs.fn);
    for (const auto& fn : matching)
        fn(*o, key, phase);
}

void ObjectContext::Private::deleteRaw(ManagedObject* o)
{
    if (o->m_deleted)
        return;
    o->m_deleted = true;
    unregisterObject(o);
    if (tracking()) {
        unsavedChanges = true;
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
    o->m_deleted = false;
    registerObject(o);
    if (tracking()) {
        unsavedChanges = true;
        const auto deleted = static_cast<quint8>(PendingDeleted << (mergeRunning ? mergeShift : turnShift));
        if (o->m_pending & deleted)
            o->m_pending &= static_cast<quint8>(~deleted);
        else
            markPending(o, PendingInserted);
        if (isChild && !o->m_insertedInChild) {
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
    if (!needsAwake)
        return;
    needsAwake = false;
    awakeAll();
}

void ObjectContext::Private::dropUndoActions()
{
    if (undo) {
        undo->removeAllActionsWithTarget(q);
        for (const auto& step : mergeUndoSteps)
            if (auto actions = step.lock())
                undo->removeAllActionsWithTarget(actions.get());
    }
    mergeUndoSteps.clear();
}

void ObjectContext::Private::dropAllObjects(bool destroying)
{
    for (auto& o : owned) {
        if (!o->m_deleted)
            o->willTurnIntoFault();
    }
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
    unsavedChanges = false;
}

// ---------------------------------------------------------------- ObjectContext

ObjectContext::ObjectContext(std::shared_ptr<const ObjectModel> model) : m_d(std::make_unique<Private>())
{
    m_d->q = this;
    m_d->model = std::move(model);
    m_d->storeUUID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_d->nextId = std::make_shared<std::atomic<qint64>>(1);
    m_d->byEntity.resize(m_d->model->entities().size());
    m_d->self = std::make_shared<ObjectContext*>(this);
    m_d->onMainThread = MainQueue::isMainThread();
    m_d->owningThread = QThread::currentThread();
}

ObjectContext::~ObjectContext()
{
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
    m_d->ensureAwake();
    ManagedObject* o = m_d->adopt(e.instantiate(), e, m_d->takeId());
    for (const AttributeDescription& a : e.attributes())
        if (a.options.defaultValue.isValid())
            o->m_values.writable(static_cast<std::size_t>(a.index)) = a.options.defaultValue;
    o->m_inserted = true;
    o->m_awake = true;
    if (m_d->tracking()) {
        m_d->unsavedChanges = true;
        m_d->markPending(o, Private::PendingInserted);
        if (m_d->isChild) {
            o->m_insertedInChild = true;
            m_d->insertedHere.push_back(o);
        }
    }
    m_d->registerUndo([d = m_d.get(), o] { d->deleteRaw(o); });
    o->awakeFromInsert();
    return o;
}

bool ObjectContext::deleteObject(ManagedObject* object, ZNError* error)
{
    m_d->assertOwningThread();
    if (!object || object->m_deleted)
        return true;
    Q_ASSERT_X(object->m_context == this, "ObjectContext::deleteObject", "object of another context");
    // Everything the cascade reaches, found before anything changes.
    std::vector<ManagedObject*> doomed{object};
    std::unordered_set<ManagedObject*> seen{object};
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
    for (ManagedObject* o : doomed) {
        for (const auto& r : o->m_entity->relationships()) {
            if (r.toMany) {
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

int compareValues(const QVariant& a, const QVariant& b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() - b.isValid(); // absent first
    const int t = a.typeId();
    if (t == QMetaType::QString)
        return a.toString().compare(b.toString());
    if (t == QMetaType::QDateTime) {
        const qint64 x = a.toDateTime().toMSecsSinceEpoch(), y = b.toDateTime().toMSecsSinceEpoch();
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
    const auto order = QVariant::compare(a, b);
    return order == QPartialOrdering::Less ? -1 : order == QPartialOrdering::Greater ? 1 : 0;
}

} // namespace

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
        std::vector<QVariant> keys(out.size() * n);
        for (std::size_t i = 0; i < out.size(); ++i)
            for (std::size_t k = 0; k < n; ++k)
                keys[i * n + k] = out[i]->value(request.sortDescriptors[k].keyPath);
        std::vector<std::size_t> order(out.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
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
    const bool shared = id.storeUUID.constData() == m_d->storeUUID.constData()
                        && id.storeUUID.size() == m_d->storeUUID.size();
    if (!shared && id.storeUUID.compare(m_d->storeUUID, Qt::CaseInsensitive) != 0)
        return nullptr;
    ManagedObject* const* found = m_d->liveIds().find(id.number);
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
    m_d->turnScheduled = false;
    m_d->announcePending(false);
}

bool ObjectContext::isAnnouncingChanges() const
{
    return m_d->announcing && m_d->pendingCount() > 0;
}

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
        if (pendingHead == 0)
            touched = std::move(pending);
        else
            touched.assign(from, pending.end());
        pending.clear();
        pendingHead = 0;
    }
    announcing = partial;
    ObjectList inserted, updated, deleted;
    for (ManagedObject* o : touched) {
        const quint8 bits = pendingBits(o, turnShift);
        o->m_pending = static_cast<quint8>(pendingBits(o, mergeShift) << mergeShift);
        if (o->m_pending) {
            // The merge under way changed it too (a scene it adds lines to): told now, the
            // observers would read it half merged.
            o->m_pending |= static_cast<quint8>(bits << mergeShift);
            continue;
        }
        if ((bits & Private::PendingInserted) && (bits & Private::PendingDeleted))
            continue; // came and went within the turn
        if (bits & Private::PendingInserted)
            inserted.push_back(o);
        else if (bits & Private::PendingDeleted)
            deleted.push_back(o);
        else if (bits & Private::PendingUpdated)
            updated.push_back(o);
    }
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
    const double perObject = std::max<double>(1.0, double(took.count())) / double(touched.size());
    announceBatch = std::clamp<std::size_t>(static_cast<std::size_t>(double(kAnnounceSlice.count()) / perObject), 512,
                                            kLastAnnounceBatch);
}

ObjectChanges ObjectChanges::from(const Notification& notification)
{
    const QVariantMap& info = notification.userInfo;
    return {info.value(QLatin1String(kInsertedObjectsKey)).value<ObjectList>(),
            info.value(QLatin1String(kUpdatedObjectsKey)).value<ObjectList>(),
            info.value(QLatin1String(kDeletedObjectsKey)).value<ObjectList>()};
}

bool ObjectContext::hasChanges() const
{
    return m_d->unsavedChanges || !m_d->merges.empty();
}

void ObjectContext::treatChangesAsSaved()
{
    m_d->assertOwningThread();
    m_d->unsavedChanges = false;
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
    auto reopened = open(m_d->storePath, m_d->model, error);
    if (!reopened)
        return false;
    reset();
    // Take over the freshly read objects; the old ones stay, deleted, until we go.
    Private& other = reopened->d();
    for (auto& o : other.owned) {
        o->m_context = this;
        m_d->owned.push_back(std::move(o));
    }
    other.owned.clear();
    m_d->byId = std::move(other.byId);
    m_d->byIdPending = other.byIdPending;
    m_d->byEntity = std::move(other.byEntity);
    m_d->storeUUID = other.storeUUID;
    m_d->nextId->store(other.nextId->load());
    m_d->lazyFile = other.lazyFile;
    other.byEntity.assign(m_d->byEntity.size(), {});
    return true;
}

quint64 ObjectContext::addObserver(ManagedObject* object, const QString& key, KeyObserver observer)
{
    m_d->assertOwningThread();
    // Only the object's own context tells of its changes, and counts its observers.
    Q_ASSERT_X(!object || object->context() == this, "ObjectContext::addObserver",
               "an object of another context is never heard through this one");
    const quint64 token = m_d->nextObserverToken++;
    m_d->observations.push_back({token, object, key, std::move(observer)});
    if (object && object->m_observations < std::numeric_limits<quint16>::max())
        ++object->m_observations;
    return token;
}

void ObjectContext::removeObserver(quint64 token)
{
    m_d->assertOwningThread();
    std::erase_if(m_d->observations, [token](const Private::KeyObservation& o) {
        if (o.token != token)
            return false;
        // The object lives as long as its context, and the context's observations with it.
        if (o.object && o.object->m_observations > 0 && o.object->m_observations < std::numeric_limits<quint16>::max())
            --o.object->m_observations;
        return true;
    });
}

void ObjectContext::setUndoManager(std::shared_ptr<UndoManager> undoManager)
{
    m_d->assertOwningThread();
    m_d->dropUndoActions();
    m_d->undo = std::move(undoManager);
}

UndoManager* ObjectContext::undoManager() const
{
    return m_d->undo.get();
}

// ---------------------------------------------------------------- stores

std::optional<StoreFormat> ObjectContext::sniffFormat(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = f.read(512);
    if (head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return StoreFormat::SQLite;
    if (head.startsWith(QByteArrayLiteral("\x89ZNGRAPH")))
        return StoreFormat::Binary;
    QByteArray text = head;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    text = text.trimmed();
    if (text.startsWith("<?xml") || text.startsWith("<zarnel-object-graph"))
        return StoreFormat::XML;
    return std::nullopt;
}

std::unique_ptr<ObjectContext> ObjectContext::open(const QString& path, std::shared_ptr<const ObjectModel> model,
                                                   ZNError* error)
{
    if (!QFileInfo(path).isFile()) {
        fail(error, detail::storeError(ObjectGraphError::FileNotFound, path));
        return nullptr;
    }
    const auto format = sniffFormat(path);
    if (!format) {
        fail(error, detail::storeError(ObjectGraphError::NotOurs, path));
        return nullptr;
    }
    auto context = std::make_unique<ObjectContext>(std::move(model));
    detail::GraphBuilder builder(*context, path);
    ZNError readError;
    bool ok = false;
    switch (*format) {
    case StoreFormat::SQLite: ok = detail::readSqliteStore(builder, &readError); break;
    case StoreFormat::Binary: ok = detail::readBinaryStore(builder, &readError); break;
    case StoreFormat::XML: ok = detail::readXmlStore(builder, &readError); break;
    }
    if (!ok || !builder.finish(&readError)) {
        fail(error, std::move(readError));
        return nullptr;
    }
    detail::removeStaleTemporaries(detail::resolvedStorePath(path));
    context->m_d->storePath = path;
    context->m_d->storeFormat = *format;
    return context;
}

std::function<bool(const QString&, QString*)> ObjectContext::Private::storeWriter(StoreFormat format)
{
    return [this, format](const QString& file, QString* cause) {
        switch (format) {
        case StoreFormat::SQLite: return detail::writeSqliteStore(*q, file, cause);
        case StoreFormat::Binary: return detail::writeBinaryStore(*q, file, cause);
        case StoreFormat::XML: return detail::writeXmlStore(*q, file, cause);
        }
        return false;
    };
}

bool ObjectContext::Private::writeStore(const QString& path, StoreFormat format, ZNError* error)
{
    if (format != StoreFormat::SQLite && !detail::materializeLazyValues(*q, error))
        return false;
    if (!detail::replaceFileAtomically(path, storeWriter(format), beforeReplace, error))
        return false;
    if (format == StoreFormat::SQLite && lazyFile)
        lazyFile->moveTo(path); // the new file holds every lazy value under the same ids
    return true;
}

bool ObjectContext::save(ZNError* error)
{
    m_d->assertOwningThread();
    if (m_d->isChild) {
        m_d->ensureAwake();
        std::weak_ptr<ObjectContext*> parent = m_d->parent;
        MergeReport report;
        if (QThread::currentThread() == m_d->parentThread) {
            auto p = parent.lock();
            // Closed, even from inside a merge's slice: no later save would be taken in either.
            if (!p || (*p)->d().refusesChildSaves) {
                m_d->lastReport = {};
                return fail(error, ZNError(static_cast<int>(ObjectGraphError::ParentGone),
                                           QStringLiteral("The project was closed before the task could save.")));
            }
            // Applied before this returns. Inside a merge's slice they could only be queued
            // behind it: refused, and they stay here for a later save.
            if (!(*p)->finishMerging(error)) {
                m_d->lastReport = {};
                return false;
            }
            detail::ChangeSet changes = m_d->collectChanges();
            report = (*p)->d().applyChanges(changes);
        } else {
            detail::ChangeSet changes = m_d->collectChanges();
            // Hand the changes to the parent's thread and wait there; if the queued call is
            // dropped (the application quits), its guard still wakes us.
            // Standard mutexes rather than Qt's, so thread checkers see the hand-over.
            struct Handoff {
                std::mutex mutex; // guards all below
                std::condition_variable cv;
                detail::ChangeSet changes;
                MergeReport report;
                bool done = false;
            };
            struct Waker {
                explicit Waker(std::shared_ptr<Handoff> handoff) : h(std::move(handoff)) {}
                Waker(const Waker&) = delete;
                ~Waker()
                {
                    {
                        std::lock_guard lock(h->mutex);
                        h->done = true;
                    }
                    h->cv.notify_one();
                }
                std::shared_ptr<Handoff> h;
            };
            auto handoff = std::make_shared<Handoff>();
            {
                std::lock_guard lock(handoff->mutex);
                handoff->changes = std::move(changes);
            }
            auto waker = std::make_shared<Waker>(handoff);
            mainQueue().post([parent, waker] {
                auto p = parent.lock();
                if (!p)
                    return;
                detail::ChangeSet taken;
                {
                    std::lock_guard lock(waker->h->mutex);
                    taken = std::move(waker->h->changes);
                }
                // The waker goes with the merge: applied or dropped with the context, we wake.
                (*p)->d().startMerge(std::move(taken), [waker](const MergeReport& r) {
                    std::lock_guard lock(waker->h->mutex);
                    waker->h->report = r;
                });
            });
            waker.reset();
            std::unique_lock lock(handoff->mutex);
            handoff->cv.wait(lock, [&] { return handoff->done; });
            report = handoff->report;
        }
        m_d->lastReport = report;
        if (!report.applied)
            return fail(error, ZNError(static_cast<int>(ObjectGraphError::ParentGone),
                                       QStringLiteral("The project was closed before the task could save.")));
        m_d->changeLog.clear();
        for (ManagedObject* o : m_d->insertedHere)
            o->m_insertedInChild = false;
        m_d->insertedHere.clear();
        m_d->unsavedChanges = false;
        return true;
    }
    if (m_d->storePath.isEmpty() || !m_d->storeFormat)
        return fail(error, ZNError(static_cast<int>(ObjectGraphError::WriteFailed),
                                   QStringLiteral("The project has no file to be saved to yet.")));
    return saveAs(m_d->storePath, *m_d->storeFormat, error);
}

bool ObjectContext::saveAs(const QString& path, StoreFormat format, ZNError* error)
{
    m_d->assertOwningThread();
    Q_ASSERT_X(!m_d->isChild, "ObjectContext::saveAs", "a child saves into its parent");
    // A task's changes still being merged are saved with the rest: the file never holds half.
    if (!finishMerging(error))
        return false;
    if (m_d->onMainThread)
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kObjectContextWillSaveNotification), this);
    processPendingChanges();
    // Every missing value is named at once, so that one alert tells all that must be mended.
    QStringList missing;
    qsizetype missingCount = 0;
    constexpr qsizetype kNamedAtMost = 20;
    for (const EntityDescription* e : m_d->model->entities()) {
        for (const AttributeDescription& a : e->attributes()) {
            if (a.options.optional)
                continue;
            for (ManagedObject* o : m_d->byEntity[static_cast<std::size_t>(e->index())]) {
                if (o->m_values[static_cast<std::size_t>(a.index)].isValid())
                    continue;
                if (++missingCount <= kNamedAtMost)
                    missing << QStringLiteral("A %1 has no “%2”.").arg(e->name(), a.name);
            }
        }
    }
    if (missingCount == 1)
        return fail(error, ZNError(static_cast<int>(ObjectGraphError::MissingValue),
                                   QStringLiteral("The project was not saved: ") + missing.front().replace(0, 1, u'a')));
    if (missingCount > 1) {
        QString text = QStringLiteral("There are %1 validation errors:-").arg(missingCount);
        for (const QString& description : std::as_const(missing))
            text += description + u'\n';
        if (missingCount > kNamedAtMost)
            text += QStringLiteral("…\n");
        return fail(error, ZNError(static_cast<int>(ObjectGraphError::MissingValue), text));
    }
    if (!m_d->writeStore(path, format, error))
        return false;
    m_d->storePath = path;
    m_d->storeFormat = format;
    m_d->unsavedChanges = false;
    for (auto& list : m_d->byEntity)
        for (ManagedObject* o : list)
            o->m_inserted = false;
    if (m_d->onMainThread)
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kObjectContextDidSaveNotification), this);
    return true;
}

bool ObjectContext::writeCopy(const QString& path, StoreFormat format, ZNError* error)
{
    Q_ASSERT_X(!m_d->isChild, "ObjectContext::writeCopy", "a child saves into its parent");
    if (!m_d->storePath.isEmpty() && QFileInfo(path).absoluteFilePath() == QFileInfo(m_d->storePath).absoluteFilePath())
        return fail(error, ZNError(static_cast<int>(ObjectGraphError::WriteFailed),
                                   QStringLiteral("A copy cannot replace the project's own file.")));
    if (!finishMerging(error))
        return false;
    processPendingChanges();
    if (format != StoreFormat::SQLite && !detail::materializeLazyValues(*this, error))
        return false;
    // Unlike a save, the lazy values stay with the store file they came from.
    return detail::replaceFileAtomically(path, m_d->storeWriter(format), {}, error);
}

QString ObjectContext::storePath() const
{
    return m_d->storePath;
}

std::optional<StoreFormat> ObjectContext::storeFormat() const
{
    return m_d->storeFormat;
}

void ObjectContext::setBeforeReplaceHook(std::function<bool(const QString&)> hook)
{
    m_d->beforeReplace = std::move(hook);
}

// ---------------------------------------------------------------- child contexts

// Copies a parent's graph into a new child, on the calling (main) thread, which reads the parent
// only. One thread on purpose: helper threads made for the copy allocate from heaps of their
// own, which start empty, so every copy took fresh pages from the system, and faulting those in
// cost several times the copy itself. Same order per entity, so a parent object's registry
// index finds its copy.
class ObjectContext::Private::GraphCopy {
public:
    GraphCopy(const Private& parent, ObjectContext& child) : m_parent(parent), m_child(child), m_copy(child.d()) {}

    void run()
    {
        const auto& entities = m_parent.model->entities();
        std::size_t total = 0;
        for (const auto& objects : m_parent.byEntity)
            total += objects.size();
        m_copy.owned.reserve(total);
        for (const EntityDescription* entity : entities)
            copyObjects(*entity);
        m_copy.byIdPending = true;
        for (const EntityDescription* entity : entities)
            copyRelations(*entity);
        // Here, where the originals cannot change under the hooks; what they leave is readied
        // on the task's thread.
        for (const EntityDescription* entity : entities) {
            const std::size_t kind = static_cast<std::size_t>(entity->index());
            const auto& originals = m_parent.byEntity[kind];
            const auto& copies = m_copy.byEntity[kind];
            for (std::size_t i = 0; i < originals.size(); ++i)
                copies[i]->m_awake = copies[i]->awakeFromCopy(*originals[i]);
        }
    }

private:
    void copyObjects(const EntityDescription& entity)
    {
        const std::size_t kind = static_cast<std::size_t>(entity.index());
        const auto& originals = m_parent.byEntity[kind];
        auto& copies = m_copy.byEntity[kind];
        copies.reserve(originals.size());
        for (std::size_t i = 0; i < originals.size(); ++i) {
            const ManagedObject* original = originals[i];
            std::unique_ptr<ManagedObject> copy = entity.instantiate();
            copy->m_entity = &entity;
            copy->m_context = &m_child;
            copy->m_id = original->m_id;
            copy->m_values = original->m_values; // shared until either side changes a value
            copy->m_relations.resize(original->m_relations.size());
            copy->m_registryIndex = static_cast<quint32>(i);
            copy->m_inserted = original->m_inserted;
            copies.push_back(copy.get());
            m_copy.owned.push_back(std::move(copy));
        }
    }

    ManagedObject* copyOf(const ManagedObject* original) const
    {
        return m_copy.byEntity[static_cast<std::size_t>(original->m_entity->index())][original->m_registryIndex];
    }

    void copyRelations(const EntityDescription& entity)
    {
        const std::size_t kind = static_cast<std::size_t>(entity.index());
        const auto& originals = m_parent.byEntity[kind];
        const auto& copies = m_copy.byEntity[kind];
        for (std::size_t i = 0; i < originals.size(); ++i) {
            const ManagedObject* original = originals[i];
            ManagedObject* copy = copies[i];
            for (std::size_t slot = 0; slot < original->m_relations.size(); ++slot) {
                const auto& from = original->m_relations[slot];
                auto& to = copy->m_relations[slot];
                if (from.one)
                    to.one = copyOf(from.one);
                if (from.many && !from.many->items.empty()) {
                    // The same members in the same order: no membership test per member.
                    std::vector<ManagedObject*> members;
                    members.reserve(from.many->items.size());
                    for (ManagedObject* member : from.many->items)
                        members.push_back(copyOf(member));
                    to.many = std::make_unique<detail::ObjectSet>();
                    to.many->assignDistinct(std::move(members));
                }
            }
        }
    }

    const Private& m_parent;
    ObjectContext& m_child;
    Private& m_copy;
};

std::unique_ptr<ObjectContext> ObjectContext::createChildContext()
{
    Q_ASSERT_X(!m_d->isChild, "ObjectContext::createChildContext", "children are made from the main context");
    m_d->assertOwningThread();
    // A task starts from the whole of the last one's changes.
    if (ZNError error; !finishMerging(&error)) {
        qCWarning(lcObjectGraph) << error.message;
        return nullptr;
    }
    m_d->ensureAwake();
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
    Private::GraphCopy(*m_d, *child).run();
    return child;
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
    auto byId = [](const auto& a, const auto& b) { return a.first->m_id < b.first->m_id; };
    changeLog.forEach([&](const detail::ObjectChangeLog& log) { entries.emplace_back(log.object, &log); });
    std::sort(entries.begin(), entries.end(), byId);
    // Objects made here are listed as they were made, so already in the order of their ids.
    const auto made = entries.size();
    for (ManagedObject* o : insertedHere)
        entries.emplace_back(o, nullptr);
    if (std::is_sorted(entries.begin() + static_cast<std::ptrdiff_t>(made), entries.end(), byId))
        std::inplace_merge(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(made), entries.end(), byId);
    else
        std::sort(entries.begin(), entries.end(), byId);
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
            log->toOne.forEach(
                [&](int slot) { out.toOne.emplace_back(slot, idOf(o->m_relations[static_cast<std::size_t>(slot)].one)); });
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
        const RelationshipDescription& r = cs.objects[link.from].entity->relationships()[static_cast<std::size_t>(link.slot)];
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
                ManagedObject* const back = earlier ? earlier
                    : joined                        ? replaced->joinedDisplaced
                                                    : replaced->leftDisplaced;
                if (back && !back->isDeleted() && !target->isDeleted()
                    && !target->m_relations[static_cast<std::size_t>(farSlot)].one)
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
