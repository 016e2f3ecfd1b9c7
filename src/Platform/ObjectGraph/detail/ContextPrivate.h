#pragma once

// Internals shared by the object-graph sources; nothing outside src/Platform/ObjectGraph
// includes this.

#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"

#include <QSet>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <bit>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

struct sqlite3;

namespace zn::detail {

// A hash map with open addressing and linear probing, for keys that are object pointers or
// object ids; Key() (null, id 0) marks a free slot and is never stored. A project's registry and
// large to-many relationships take hundreds of thousands of inserts in an import, where a
// node-based map allocates for each, and a task's copy of the graph copies the registry whole.
template <typename Key, typename Value> class FlatIndex {
public:
    bool empty() const { return m_size == 0; }
    std::size_t size() const { return m_size; }
    void clear()
    {
        m_slots.clear();
        m_size = 0;
    }
    void reserve(std::size_t count)
    {
        std::size_t capacity = 16;
        while (capacity - capacity / 8 < count)
            capacity *= 2;
        if (capacity > m_slots.size())
            rehash(capacity);
    }
    Value* find(Key key) { return const_cast<Value*>(std::as_const(*this).find(key)); }
    const Value* find(Key key) const
    {
        if (m_slots.empty())
            return nullptr;
        for (std::size_t i = home(key);; i = (i + 1) & (m_slots.size() - 1)) {
            if (m_slots[i].key == key)
                return &m_slots[i].value;
            if (m_slots[i].key == Key())
                return nullptr;
        }
    }
    // Inserts, or replaces the value of a key already there.
    void set(Key key, Value value)
    {
        reserve(m_size + 1);
        std::size_t i = home(key);
        while (m_slots[i].key != Key() && m_slots[i].key != key)
            i = (i + 1) & (m_slots.size() - 1);
        if (m_slots[i].key == Key())
            ++m_size;
        m_slots[i] = Slot{key, std::move(value)};
    }
    bool erase(Key key)
    {
        if (m_slots.empty())
            return false;
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = home(key);
        while (m_slots[i].key != key) {
            if (m_slots[i].key == Key())
                return false;
            i = (i + 1) & mask;
        }
        // Shift later entries of the run back so that no lookup stops early at the hole.
        for (std::size_t j = (i + 1) & mask; m_slots[j].key != Key(); j = (j + 1) & mask) {
            const std::size_t k = home(m_slots[j].key);
            const bool movable = i <= j ? (k <= i || k > j) : (k <= i && k > j);
            if (movable) {
                m_slots[i] = std::move(m_slots[j]);
                i = j;
            }
        }
        m_slots[i] = Slot{};
        --m_size;
        return true;
    }
    template <typename F> void forEach(F&& f)
    {
        for (Slot& slot : m_slots)
            if (slot.key != Key())
                f(slot.key, slot.value);
    }

private:
    struct Slot {
        Key key = Key();
        Value value = Value();
    };
    std::size_t home(Key key) const
    {
        // Pointers share their low bits (alignment) and high bits (the heap), ids their high
        // bits: mix them all.
        std::uint64_t x;
        if constexpr (std::is_pointer_v<Key>)
            x = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        else
            x = static_cast<std::uint64_t>(key);
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        return static_cast<std::size_t>(x) & (m_slots.size() - 1);
    }
    void rehash(std::size_t capacity)
    {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(capacity, Slot{});
        for (Slot& slot : old) {
            if (slot.key == Key())
                continue;
            std::size_t i = home(slot.key);
            while (m_slots[i].key != Key())
                i = (i + 1) & (capacity - 1);
            m_slots[i] = std::move(slot);
        }
    }
    std::vector<Slot> m_slots; // capacity a power of two, at most 7/8 full
    std::size_t m_size = 0;
};

using PointerIndex = FlatIndex<const ManagedObject*, std::uint32_t>;

// Members of a to-many relationship: unordered, O(1) membership once it grows.
struct ObjectSet {
    std::vector<ManagedObject*> items;
    // Kept once items outgrow a scan, from the first look-up on: a task's copy of a set that is
    // only read pays for none.
    mutable PointerIndex index;

    bool contains(ManagedObject* o) const;
    bool insert(ManagedObject* o);
    bool erase(ManagedObject* o);
    // Replaces the members with ones known to hold no duplicate.
    void assignDistinct(std::vector<ManagedObject*> members);

private:
    void indexIfLarge() const;
};

// Tells one version of a file from another without reading it: each save renames a new file
// into place (another inode), an edit in place changes its time or its size.
struct FileStamp {
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
// None when nothing is at path. Follows symbolic links, as a save does.
std::optional<FileStamp> fileStamp(const QString& path);

// The SQLite file lazily loaded values are read from, held open: they stay readable when the
// file is renamed, moved or deleted. A save in SQLite form moves it to the new file.
class LazyFile {
public:
    explicit LazyFile(sqlite3* db) : m_db(db) { }
    ~LazyFile();
    LazyFile(const LazyFile&) = delete;
    LazyFile& operator=(const LazyFile&) = delete;

    void adopt(sqlite3* db); // an open connection to the file
    // Nothing when the file cannot give it.
    std::optional<QByteArray> read(const QString& table, const QString& column, qint64 id);
    // The file at path holds the same values under the same ids (it was just saved there).
    void moveTo(const QString& path);

private:
    std::mutex m_mutex; // guards m_db
    sqlite3* m_db;
};

// A binary value still in the store file. Shared by the contexts copied from one graph.
struct LazyBlob {
    std::shared_ptr<LazyFile> file;
    QString table;
    QString column;
    qint64 id = 0;
    std::mutex mutex; // guards bytes
    std::optional<QByteArray> bytes;

    std::optional<QByteArray> load(); // nothing when the file cannot give it
};
using LazyBlobRef = std::shared_ptr<LazyBlob>;
bool isLazy(const QVariant& v);
LazyBlobRef lazyRef(const QVariant& v);

// Slots of one object, as bits: a task's passes set values of every line, and noting a slot
// must cost no allocation.
class SlotSet {
public:
    void insert(int slot)
    {
        const auto at = static_cast<std::size_t>(slot);
        if (at < 64) {
            m_low |= std::uint64_t(1) << at;
            return;
        }
        const std::size_t word = at / 64 - 1;
        if (m_high.size() <= word)
            m_high.resize(word + 1, 0);
        m_high[word] |= std::uint64_t(1) << (at % 64);
    }
    // In ascending order.
    template <typename F> void forEach(F&& f) const
    {
        auto walk = [&](std::uint64_t bits, int base) {
            for (; bits; bits &= bits - 1)
                f(base + std::countr_zero(bits));
        };
        walk(m_low, 0);
        for (std::size_t i = 0; i < m_high.size(); ++i)
            walk(m_high[i], static_cast<int>((i + 1) * 64));
    }

private:
    std::uint64_t m_low = 0;
    std::vector<std::uint64_t> m_high; // slots from 64 on
};

// What a child context changed of one object it copied, since the copy (or its last save).
struct ObjectChangeLog {
    ManagedObject* object = nullptr; // null once the entry is dropped
    bool inserted = false;
    bool deleted = false;
    SlotSet attributes;
    SlotSet toOne;
    std::map<int, std::pair<QSet<ManagedObject*>, QSet<ManagedObject*>>> toMany; // slot -> (added, removed)
};

// The change logs of a child context, in the order objects were first changed. Each object
// keeps its own place here: a pass that sets values of thousands of objects finds each log
// without a lookup. An object belongs to one context, so it has at most one place.
class ChangeLogs {
public:
    ChangeLogs() = default;
    ChangeLogs(const ChangeLogs&) = delete;
    ChangeLogs& operator=(const ChangeLogs&) = delete;

    ObjectChangeLog& operator[](ManagedObject* o)
    {
        if (o->m_changeLogPlace == 0) {
            m_logs.emplace_back().object = o;
            o->m_changeLogPlace = static_cast<std::uint32_t>(m_logs.size());
            ++m_count;
        }
        Q_ASSERT_X(o->m_changeLogPlace <= m_logs.size() && m_logs[o->m_changeLogPlace - 1].object == o, "ChangeLogs",
                   "object logged elsewhere, or its place kept after the log let it go");
        return m_logs[o->m_changeLogPlace - 1];
    }
    void erase(ManagedObject* o)
    {
        if (o->m_changeLogPlace == 0)
            return;
        m_logs[o->m_changeLogPlace - 1] = ObjectChangeLog{};
        o->m_changeLogPlace = 0;
        --m_count;
    }
    std::size_t size() const { return m_count; }
    // The objects must still be there (they live as long as their context).
    void clear()
    {
        for (const ObjectChangeLog& log : m_logs)
            if (log.object)
                log.object->m_changeLogPlace = 0;
        m_logs.clear();
        m_count = 0;
    }
    template <typename F> void forEach(F&& f) const
    {
        for (const ObjectChangeLog& log : m_logs)
            if (log.object)
                f(log);
    }

private:
    std::vector<ObjectChangeLog> m_logs;
    std::size_t m_count = 0; // entries not dropped
};

// A child's changes as plain values, safe to hand to another thread.
struct ChangeSet {
    struct Object {
        const EntityDescription* entity = nullptr;
        qint64 id = 0;
        bool inserted = false;
        // Inserted: the parent's new object, made on the child's thread and sharing the child
        // object's values, so the parent's thread only registers and links it.
        std::unique_ptr<ManagedObject> made;
        std::vector<std::pair<int, QVariant>> attributes; // changed ones; none when inserted
        std::vector<std::pair<int, qint64>> toOne; // 0: none
        std::vector<std::tuple<int, qint64, bool>> toMany; // slot, member, added
    };
    std::vector<Object> objects;
    std::vector<qint64> deleted;
    // Worked out on the child's thread, where the objects are warm: the places of the inserted
    // objects in objects, and the order they wake in (places in made).
    std::vector<std::uint32_t> made;
    std::vector<std::uint32_t> wakeOrder;
    // For a bulk import into a smaller graph: room for the parent's index by id, taken fresh
    // from the system here rather than on the parent's thread.
    std::optional<FlatIndex<qint64, ManagedObject*>> idRoom;
    QString undoActionName; // the child's, for the parent's undo step
};

// A child's changes handed to its parent's thread by a save made on the child's own, and the
// answer that save waits for. Standard mutexes rather than Qt's, so thread checkers see it.
struct ChildSaveHandoff {
    std::mutex mutex; // guards all below
    std::condition_variable cv;
    ChangeSet changes;
    MergeReport report;
    bool refusedByCheck = false;
    bool done = false;
    // Any thread: the save waiting wakes with the report given so far (none: refused).
    void answer()
    {
        {
            std::lock_guard lock(mutex);
            changes = {};
            done = true;
        }
        cv.notify_one();
    }
};

// The saves a context's children make from their own threads, waiting for its thread. Once it
// refuses them (closed or gone) those waiting are answered at once and later ones need no hop:
// its thread may never turn again (the application ending waits for the tasks that make them).
struct ChildSaveGate {
    std::mutex mutex; // guards all below
    bool refusing = false;
    std::vector<std::weak_ptr<ChildSaveHandoff>> waiting;
    // Any thread. False, with nothing kept, once refusing.
    bool admit(const std::shared_ptr<ChildSaveHandoff>& handoff)
    {
        std::lock_guard lock(mutex);
        if (refusing)
            return false;
        std::erase_if(waiting, [](const std::weak_ptr<ChildSaveHandoff>& w) { return w.expired(); });
        waiting.push_back(handoff);
        return true;
    }
    void refuse()
    {
        std::vector<std::weak_ptr<ChildSaveHandoff>> woken;
        {
            std::lock_guard lock(mutex);
            refusing = true;
            woken.swap(waiting);
        }
        for (const auto& weak : woken)
            if (const auto handoff = weak.lock())
                handoff->answer();
    }
};

// A link between two objects a merge made together, as both ends' slots hold it.
struct MergedLink {
    ManagedObject* from;
    int slot;
    ManagedObject* to;
};

// What a value or link the user set between a merge's slices replaced: its undo brings this
// back. A merge that gets to the slot while the set stands leaves the user's value and puts its
// own here instead, so that undoing the set gives what the merge brought.
struct ReplacedByUser {
    QVariant value;
    ManagedObject* target = nullptr;
    // A one-to-one link's set is the user's at the far ends too, the one it left and the one it
    // joined: its undo gives those back as well, whatever it finds there.
    ManagedObject* left = nullptr;
    ManagedObject* joined = nullptr;
    int farSlot = -1;
    // A merge that gives a far end to another owner while the set stands keeps that link under
    // it: the owner, linked to that end when the set is undone.
    ManagedObject* leftTakenBy = nullptr;
    ManagedObject* joinedTakenBy = nullptr;
    // Who held such an end when the undo gave it to its taker: that removal is the undo's, not
    // the merge's, so undoing the merge then gives the end back to it.
    ManagedObject* leftDisplaced = nullptr;
    ManagedObject* joinedDisplaced = nullptr;
};

struct ContextAccess;

// A task's copy of the graph taken now and made later, on the task's thread: the parent's
// registry as it was, and the state of each object the parent changes meanwhile, kept just
// before its first change. The copy reads the kept state where there is one and the object
// itself otherwise, so it sees the graph as it was when it was taken.
struct LazyCopySource {
    struct Kept {
        AttributeValues values;
        quint32 registryIndex = 0;
        bool inserted = false;
        std::vector<std::pair<ManagedObject*, std::vector<ManagedObject*>>> relations; // one, members
    };
    std::vector<std::vector<ManagedObject*>> byEntity; // the parent's live objects; written once

    // Held by whoever makes the copy, for all of it: the task's thread, or the parent's when it
    // cannot wait (see settleLazyCopies).
    std::mutex copyMutex;
    ObjectContext::Private* child = nullptr; // guarded by copyMutex; null once made or dropped

    // Held by the copy a batch of objects at a time, and by the parent as it keeps an object.
    std::mutex mutex;
    bool done = false; // guarded by mutex: nothing more to keep
    std::vector<Kept> kept; // guarded by mutex
    PointerIndex keptAt; // guarded by mutex

    const Kept* keptOf(const ManagedObject* o) const
    {
        if (kept.empty())
            return nullptr;
        const std::uint32_t* at = keptAt.find(o);
        return at ? &kept[*at] : nullptr;
    }
};

} // namespace zn::detail

namespace zn {

struct ObjectContext::Private {
    // Out of line, where a merge is a complete type.
    Private();
    ~Private();
    ObjectContext* q = nullptr;
    std::shared_ptr<const ObjectModel> model;
    QString storeUUID;
    std::shared_ptr<std::atomic<qint64>> nextId; // shared with child contexts: ids stay unique

    std::vector<std::unique_ptr<ManagedObject>> owned; // every object, deleted ones included
    detail::FlatIndex<qint64, ManagedObject*> byId; // live objects; see liveIds()
    // A task's copy builds its index by id when first asked, on the task's thread: most tasks
    // never look an object up by id, and the parent's thread should not pay for it.
    bool byIdPending = false;
    std::vector<std::vector<ManagedObject*>> byEntity; // live objects by concrete entity index

    // Changes of this turn, in the order objects were first touched; those before the head
    // went out in an earlier batch (taken off the front only once all have gone).
    std::vector<ManagedObject*> pending;
    std::size_t pendingHead = 0;
    std::size_t pendingCount() const { return pending.size() - pendingHead; }
    // What the slices of the merge under way changed, kept apart from the turn's: the user's
    // own edits between slices are announced as usual, the merge's only once it is whole. An
    // object both changed goes out with the merge.
    std::vector<ManagedObject*> mergePending;
    bool turnScheduled = false;
    // A turn announces at most this many objects; what is left goes on the next turn, so that
    // a large merge never holds the main thread for the observers of one notification. Set
    // from the time the last partial announcement took, within the first and last sizes.
    std::size_t announceBatch = kFirstAnnounceBatch;
    static constexpr std::size_t kFirstAnnounceBatch = 8192;
    static constexpr std::size_t kLastAnnounceBatch = 16384;
    // A merge of up to this many changes is announced in one notification, as an edit is.
    static constexpr std::size_t kMergeAnnouncedWhole = 32768;
    static constexpr std::chrono::microseconds kAnnounceSlice{4000};
    bool announcing = false; // a partial announcement goes on next turn
    // Posts objects-did-change for the pending changes: all of them, or a batch when bounded.
    void announcePending(bool bounded);
    // Changes since the last save that no undo step records; those it records count through
    // the undo manager, which knows when undoing or redoing them leads back to the saved state.
    bool unsavedChanges = false;
    int untracked = 0; // loading and awake hooks change values without tracking them
    int bookkeeping = 0; // see ObjectContext::BookkeepingChanges
    bool mergeRecorded = false; // while a merge runs: its undo step was registered
    // What a tracked change does to the edited state; recordable: an undo action will be
    // registered for it when registration is on.
    void noteEdit(bool recordable)
    {
        if (bookkeeping > 0)
            return;
        const bool recorded = recordable && undo && undo->isUndoRegistrationEnabled() && (!mergeUndo || mergeRecorded);
        if (!recorded)
            unsavedChanges = true;
    }
    // The state as it stands is the saved one.
    void markSaved()
    {
        unsavedChanges = false;
        if (undo)
            undo->markSavedState();
    }

    std::shared_ptr<UndoManager> undo;
    QString undoActionName; // a child's saves name their step in the parent with it

    struct KeyObservation {
        quint64 token;
        ManagedObject* object; // null once removed
        QString key;
        KeyObserver fn;
    };
    // In token order. A removed one stays as a gap until gaps are half the list, so that
    // removing many one by one does not move the rest each time.
    std::vector<KeyObservation> observations;
    std::size_t removedObservations = 0;
    quint64 nextObserverToken = 1;

    QString storePath;
    std::optional<StoreFormat> storeFormat;
    std::function<bool(const QString&)> beforeReplace;
    std::function<void()> beforeChildCopy;
    std::shared_ptr<detail::LazyFile> lazyFile; // the SQLite file lazy values come from
    // The store file as this context last read or wrote it; none before either.
    std::optional<detail::FileStamp> storeStamp;
    bool isOwnStoreFile(const QString& path) const;

    // The thread that may change the graph: the one a root context was made on; for a child,
    // the first other than its parent's that changes it (it is made, and may be prepared, on
    // the main thread for a worker).
    std::atomic<QThread*> owningThread{nullptr};
    // Debug builds stop at a change made on any other thread.
    void assertOwningThread()
    {
#ifndef QT_NO_DEBUG
        QThread* expected = nullptr;
        QThread* const current = QThread::currentThread();
        if (isChild && current == parentThread && owningThread.load() == nullptr)
            return; // still being prepared, or used where it was made
        if (!owningThread.compare_exchange_strong(expected, current))
            Q_ASSERT_X(expected == current, "ObjectContext", "changed on a thread other than its own");
#endif
    }

    bool isChild = false;
    // A child without some entities' objects, by entity index (empty: a whole copy): never saved.
    std::vector<bool> leftOut;
    // A root context made on the main thread posts its notifications and closes its turn
    // there; one made on a worker (a project read for a merge) leaves that to its user.
    bool onMainThread = false;
    QThread* parentThread = nullptr;
    std::weak_ptr<ObjectContext*> parent; // the parent's self handle: gone once it is destroyed
    bool needsAwake = false;
    // Objects that came from the parent, by what changed; objects made here are listed apart.
    detail::ChangeLogs changeLog;
    std::vector<ManagedObject*> insertedHere;
    MergeReport lastReport;

    std::shared_ptr<ObjectContext*> self; // weak handles of queued work and children

    enum Pending : quint8 { PendingInserted = 1, PendingUpdated = 2, PendingDeleted = 4 };
    // An object's m_pending holds the turn's three bits and the merge's three, at these
    // shifts. The two trade places when a merge completes with nothing of the turn's waiting:
    // its objects then join the turn's without each being touched.
    int turnShift = 0;
    int mergeShift = 3;
    quint8 pendingBits(const ManagedObject* o, int shift) const
    {
        return static_cast<quint8>((o->m_pending >> shift) & 7);
    }

    // Registry.
    detail::FlatIndex<qint64, ManagedObject*>& liveIds();
    void registerObject(ManagedObject* o);
    void unregisterObject(ManagedObject* o);
    ManagedObject* adopt(std::unique_ptr<ManagedObject> o, const EntityDescription& e, qint64 id);
    // adopt() in two halves: prepare touches only the object (a reading thread may call it),
    // adoptPrepared registers it on the context's thread.
    void prepare(ManagedObject& o, const EntityDescription& e, qint64 id) const;
    ManagedObject* adoptPrepared(std::unique_ptr<ManagedObject> o);
    qint64 takeId();

    // Change tracking, called by ManagedObject.
    bool tracking() const
    {
        return untracked == 0;
    }
    void markPending(ManagedObject* o, quint8 bit);
    // takenBack: the set undoes one the user made between a merge's slices, no edit of the
    // user's (takeBack tells the merges). replaced: given for such a set of the user's, whose
    // undo brings it back.
    void noteAttribute(ManagedObject* o, int slot, bool primitive, bool takenBack = false,
                       const std::shared_ptr<detail::ReplacedByUser>& replaced = {});
    void noteToOne(ManagedObject* o, int slot, bool takenBack = false,
                   const std::shared_ptr<detail::ReplacedByUser>& replaced = {});
    void noteToMany(ManagedObject* o, int slot, ManagedObject* member, bool added);
    void registerUndo(std::function<void()> fn);
    // False when registerUndo would drop what it is given: no closure need be made.
    bool mayRegisterUndo() const
    {
        return undo && tracking();
    }
    void notifyObservers(ManagedObject* o, const QString& key, ChangePhase phase);
    void scheduleTurnEnd();

    void deleteRaw(ManagedObject* o);
    void undeleteRaw(ManagedObject* o);
    void awakeAll();
    void ensureAwake();
    // Lets go of every object; destroying (the context's end) frees them too.
    void dropAllObjects(bool destroying = false);

    class GraphCopy; // a child's copy of the graph
    // Child: what it is still to copy from its parent, on first use (see letGoOfLazySource).
    std::shared_ptr<detail::LazyCopySource> lazySource;
    // Parent: copies taken and maybe not yet made; each object is kept for them before it
    // changes. Emptied as they are found made.
    std::vector<std::shared_ptr<detail::LazyCopySource>> lazyCopies;
    void keepForCopies(const ManagedObject* o)
    {
        if (!lazyCopies.empty())
            keepForCopiesNow(o);
    }
    void keepForCopiesNow(const ManagedObject* o);
    // Before changes that do not keep each object (merges, dropping every object): copies
    // still waiting for their task are made here, and those under way are waited for.
    void settleLazyCopies();
    // Child: lets go of its source, the copy made first on this thread (unless made already)
    // when asked.
    void letGoOfLazySource(bool makeCopy);
    detail::ChangeSet collectChanges() const;
    // Applies a child's changes at once, after any merge still pending.
    MergeReport applyChanges(detail::ChangeSet& changes);
    class Merge;
    // Merges waiting, the first one under way; done is called once it is applied.
    std::deque<std::unique_ptr<Merge>> merges;
    bool mergeRunning = false; // inside a slice: the graph is half merged
    std::vector<std::function<void()>>* mergeUndo = nullptr; // while a merge runs: its undo step
    // The undo steps merges registered when they started (see Merge); they name their merge's
    // actions, so they go with the objects, or with the undo manager when it is replaced.
    std::vector<std::weak_ptr<std::vector<std::function<void()>>>> mergeUndoSteps;
    void dropUndoActions();
    std::chrono::microseconds mergeSlice{4000};
    void startMerge(detail::ChangeSet changes, std::function<void(const MergeReport&)> done);
    // A value or link set now is the user's, over what the merges under way bring for it.
    bool betweenSlices() const
    {
        return !merges.empty() && !mergeRunning;
    }
    // A value or link set between slices, by the user rather than by a merge, or such a set
    // undone (takenBack): the slot is the merges' again once no set of the user's stands there.
    void noteEditDuringMerge(ManagedObject* o, int slot, bool link, bool takenBack,
                             const std::shared_ptr<detail::ReplacedByUser>& replaced);
    // Runs the undo of a set the user made between slices. The slots that set made the user's
    // are the merges' again even when the undo finds its value there already (a merge put it).
    bool takingBackEdit = false; // for the next set alone
    template <typename Set>
    void takeBack(ManagedObject* o, int slot, bool link, detail::ReplacedByUser& replaced, Set&& set)
    {
        takingBackEdit = true;
        set();
        takingBackEdit = false; // left when the set had nothing to change
        const std::tuple<ManagedObject*, ManagedObject*, ManagedObject**> farEnds[] = {
            {replaced.left, replaced.leftTakenBy, &replaced.leftDisplaced},
            {replaced.joined, replaced.joinedTakenBy, &replaced.joinedDisplaced}};
        for (const auto& [far, owner, displaced] : farEnds) {
            if (!far || !owner || far->isDeleted() || owner->isDeleted())
                continue;
            ManagedObject* holder = far->m_relations[static_cast<std::size_t>(replaced.farSlot)].one;
            if (holder == owner)
                continue; // held by it already: nobody to give it back to
            *displaced = holder;
            takingBackEdit = true;
            far->setToOneAt(replaced.farSlot, owner);
            takingBackEdit = false;
        }
        if (!betweenSlices())
            return;
        noteEditDuringMerge(o, slot, link, true, {});
        for (ManagedObject* far : {replaced.left, replaced.joined})
            if (far)
                noteEditDuringMerge(far, replaced.farSlot, true, true, {});
    }
    bool refusesChildSaves = false; // see ObjectContext::refuseChildSaves
    std::shared_ptr<detail::ChildSaveGate> childSaves = std::make_shared<detail::ChildSaveGate>();
    std::shared_ptr<detail::ChildSaveGate> parentSaves; // child: its parent's childSaves
    std::function<bool(ObjectContext&)> saveCheck; // child: see ObjectContext::setSaveCheck
    void scheduleMergeSlice();
    // Runs pending merges until the deadline, or to the end without one.
    void runMerges(std::optional<std::chrono::steady_clock::time_point> deadline);
    void finishMerges()
    {
        runMerges(std::nullopt);
    }
    void retractMerged(const std::shared_ptr<const std::vector<ManagedObject*>>& created);
    std::function<bool(const QString&, QString*)> storeWriter(StoreFormat format);
    bool writeStore(const QString& path, StoreFormat format, ZNError* error);
};

} // namespace zn

Q_DECLARE_METATYPE(zn::detail::LazyBlobRef)
