// The merge of a child's changes into its parent, in slices of the main thread.
#include "Platform/ObjectGraph/ObjectContext.h"

#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/ObjectGraphLog.h"
#include "Platform/ObjectGraph/detail/ContextPrivate.h"

#include <chrono>
#include <tuple>
#include <unordered_set>

namespace zn {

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
            const IntoStep into(*this);
            registerRetract();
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
        const IntoStep into(*this);
        return runSteps(deadline);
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

    // While it lives, undo actions go into the merge's step, and its changes count as recorded
    // when that step was registered.
    class IntoStep {
    public:
        explicit IntoStep(Merge& merge)
            : m_d(merge.m_d), m_outer(std::exchange(m_d.mergeUndo, merge.m_undo.get())),
              m_outerRecorded(std::exchange(m_d.mergeRecorded, merge.m_registered))
        {
        }
        ~IntoStep()
        {
            m_d.mergeUndo = m_outer;
            m_d.mergeRecorded = m_outerRecorded;
        }
        IntoStep(const IntoStep&) = delete;
        IntoStep& operator=(const IntoStep&) = delete;

    private:
        Private& m_d;
        std::vector<std::function<void()>>* m_outer;
        bool m_outerRecorded;
    };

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
    m_d->childSaves->refuse();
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
