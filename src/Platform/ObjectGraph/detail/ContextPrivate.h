#pragma once

// Internals shared by the object-graph sources; nothing outside src/Platform/ObjectGraph
// includes this.

#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"

#include <QSet>
#include <QThread>

#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>

namespace zn::detail {

// Positions of objects in a list, by object: open addressing with linear probing. A project's
// large to-many relationships (all spoken lines of a project) take hundreds of thousands of
// inserts in an import; a node-based map allocates for each.
class PointerIndex {
public:
    bool empty() const { return m_size == 0; }
    void clear();
    void reserve(std::size_t count);
    const std::uint32_t* find(const ManagedObject* key) const;
    void set(ManagedObject* key, std::uint32_t position); // inserts or replaces
    bool erase(const ManagedObject* key);

private:
    struct Slot {
        ManagedObject* key = nullptr;
        std::uint32_t position = 0;
    };
    std::size_t home(const ManagedObject* key) const;
    void rehash(std::size_t capacity);
    std::vector<Slot> m_slots; // capacity a power of two, at most 7/8 full
    std::size_t m_size = 0;
};

// Members of a to-many relationship: unordered, O(1) membership once it grows.
struct ObjectSet {
    std::vector<ManagedObject*> items;
    PointerIndex index; // kept once items outgrow a scan

    bool contains(ManagedObject* o) const;
    bool insert(ManagedObject* o);
    bool erase(ManagedObject* o);
    // Replaces the members with ones known to hold no duplicate.
    void assignDistinct(std::vector<ManagedObject*> members);
};

// The file a lazily loaded value is read from; a save in SQLite form moves it to the new file.
struct LazyFile {
    std::mutex mutex; // guards path
    QString path;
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

// What a child context changed since it was copied (or last saved), by object.
struct ObjectChangeLog {
    bool inserted = false;
    bool deleted = false;
    QSet<int> attributes;
    QSet<int> toOne;
    std::map<int, std::pair<QSet<ManagedObject*>, QSet<ManagedObject*>>> toMany; // slot -> (added, removed)
};

// A child's changes as plain values, safe to hand to another thread.
struct ChangeSet {
    struct Object {
        const EntityDescription* entity = nullptr;
        qint64 id = 0;
        bool inserted = false;
        std::vector<std::pair<int, QVariant>> attributes;
        std::vector<std::pair<int, qint64>> toOne; // 0: none
        std::vector<std::tuple<int, qint64, bool>> toMany; // slot, member, added
    };
    std::vector<Object> objects;
    std::vector<qint64> deleted;
};

struct ContextAccess;

} // namespace zn::detail

namespace zn {

struct ObjectContext::Private {
    ObjectContext* q = nullptr;
    std::shared_ptr<const ObjectModel> model;
    QString storeUUID;
    std::shared_ptr<std::atomic<qint64>> nextId; // shared with child contexts: ids stay unique

    std::vector<std::unique_ptr<ManagedObject>> owned; // every object, deleted ones included
    std::unordered_map<qint64, ManagedObject*> byId;    // live objects
    std::vector<std::vector<ManagedObject*>> byEntity;  // live objects by concrete entity index

    // Changes of this turn, in the order objects were first touched.
    std::vector<ManagedObject*> pending;
    bool turnScheduled = false;
    bool unsavedChanges = false;
    int untracked = 0; // loading and awake hooks change values without tracking them

    std::shared_ptr<UndoManager> undo;

    struct KeyObservation {
        quint64 token;
        ManagedObject* object;
        QString key;
        KeyObserver fn;
    };
    std::vector<KeyObservation> observations;
    quint64 nextObserverToken = 1;

    QString storePath;
    std::optional<StoreFormat> storeFormat;
    std::function<bool(const QString&)> beforeReplace;
    std::shared_ptr<detail::LazyFile> lazyFile; // the SQLite file lazy values come from

    bool isChild = false;
    // A root context made on the main thread posts its notifications and closes its turn
    // there; one made on a worker (a project read for a merge) leaves that to its user.
    bool onMainThread = false;
    QThread* parentThread = nullptr;
    std::weak_ptr<ObjectContext*> parent; // the parent's self handle: gone once it is destroyed
    bool needsAwake = false;
    // Objects that came from the parent, by what changed; objects made here are listed apart.
    std::unordered_map<ManagedObject*, detail::ObjectChangeLog> changeLog;
    std::vector<ManagedObject*> insertedHere;
    MergeReport lastReport;

    std::shared_ptr<ObjectContext*> self; // weak handles of queued work and children

    enum Pending : quint8 { PendingInserted = 1, PendingUpdated = 2, PendingDeleted = 4 };

    // Registry.
    void registerObject(ManagedObject* o);
    void unregisterObject(ManagedObject* o);
    ManagedObject* adopt(std::unique_ptr<ManagedObject> o, const EntityDescription& e, qint64 id);
    qint64 takeId();

    // Change tracking, called by ManagedObject.
    bool tracking() const { return untracked == 0; }
    void markPending(ManagedObject* o, quint8 bit);
    void noteAttribute(ManagedObject* o, int slot, bool primitive);
    void noteToOne(ManagedObject* o, int slot);
    void noteToMany(ManagedObject* o, int slot, ManagedObject* member, bool added);
    void registerUndo(std::function<void()> fn);
    void notifyObservers(ManagedObject* o, const QString& key, ChangePhase phase);
    void scheduleTurnEnd();

    void deleteRaw(ManagedObject* o);
    void undeleteRaw(ManagedObject* o);
    void awakeAll();
    void ensureAwake();
    void dropAllObjects();

    detail::ChangeSet collectChanges() const;
    MergeReport applyChanges(const detail::ChangeSet& changes);
    bool writeStore(const QString& path, StoreFormat format, ZNError* error);
};

} // namespace zn

Q_DECLARE_METATYPE(zn::detail::LazyBlobRef)
