#pragma once

// The object graph: our own layer for the project model.
//
// Declaring an entity (header): typed keys name the properties once; accessors are one-liners.
//
//     class ZNScene : public ZNScriptNode {
//     public:
//         static inline const Attribute<double> Start{"start"};
//         static inline const Attribute<qint64> ReelNumber{"reelNumber"};
//         static inline const ToMany<ZNSceneCharacterOption> CharacterOption{"characterOption"};
//
//         std::optional<double> start() const { return get(Start); }
//         void setStart(std::optional<double> v) { set(Start, v); }
//         std::vector<ZNSceneCharacterOption*> characterOption() const { return get(CharacterOption); }
//
//     protected:
//         void awakeFromInsert() override { ZNScriptNode::awakeFromInsert(); /* defaults */ }
//         void awakeFromFetch() override { ZNScriptNode::awakeFromFetch(); /* load repairs */ }
//     };
//
// Declaring the model (once, in a .cpp, at run time: not from a static initialiser, since the
// keys above get their slots when static initialisation is done): a table per entity. Parents
// come before children; an inverse is named on both sides. Mistakes in the table stop the
// program at finalize().
//
//     auto model = std::make_shared<ObjectModel>(/*schemaVersion*/ 1);
//     model->entity<ZNScriptNode>("ZNScriptNode").abstract()
//         .attribute(ZNScriptNode::Name)
//         .attribute(ZNScriptNode::Show, {.defaultValue = true})
//         .toOne(ZNScriptNode::Parent, "ZNScriptNode", "child")
//         .toMany(ZNScriptNode::Child, "ZNScriptNode", "parent", DeleteRule::Cascade);
//     model->entity<ZNScene>("ZNScene", "ZNScriptNode")
//         .attribute(ZNScene::Start)
//         .toMany(ZNScene::CharacterOption, "ZNSceneCharacterOption", "scene", DeleteRule::Cascade)
//         .computed("startTimeCode", [](const ManagedObject& o) {
//             return QVariant(static_cast<const ZNScene&>(o).startTimeCode()); });
//     model->finalize();
//
// Using it (main thread):
//
//     ObjectContext context(model);
//     context.setUndoManager(std::make_shared<ZNUndoManager>());
//     auto* scene = context.insert<ZNScene>();
//     scene->setStart(12.5);                       // announced, undoable, marks the scene updated
//     scene->setValue("start", 13.0);              // the same by name (settings, reports)
//     auto scenes = context.fetch<ZNScene>([](const ZNScene& s) { return s.start() > 10; },
//                                          {SortDescriptor::by(ZNScene::Start)});
//     context.saveAs(path, StoreFormat::SQLite, &error);
//
// Attributes are optional: get() answers std::nullopt for an absent value, distinct from 0 and
// from the empty string. Reading a deleted object is fine; its relationships are empty.

#include "Platform/ZNError.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ManagedObject.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zn {

class UndoManager;

inline constexpr const char* kObjectsDidChangeNotification = "ObjectContextObjectsDidChangeNotification";
inline constexpr const char* kObjectContextWillSaveNotification = "ObjectContextWillSaveNotification";
inline constexpr const char* kObjectContextDidSaveNotification = "ObjectContextDidSaveNotification";
// userInfo keys of the objects-did-change notification; values are ObjectList.
inline constexpr const char* kInsertedObjectsKey = "inserted";
inline constexpr const char* kUpdatedObjectsKey = "updated";
inline constexpr const char* kDeletedObjectsKey = "deleted";

// Codes of the ZNErrors the stores and saves give (domain kZNErrorDomain).
enum class ObjectGraphError {
    FileNotFound = 5101,
    Truncated = 5102,
    Corrupt = 5103,
    NewerSchema = 5104,
    NotOurs = 5105,
    WriteFailed = 5106,
    MissingValue = 5107, // a non-optional attribute is absent
    DeleteDenied = 5108,
    ParentGone = 5109, // a child context saved after its parent closed
    MergeUnderWay = 5110, // asked from inside a slice of a task's merge (see finishMerging)
    PartialCopy = 5111, // a save of a child made without some entities' objects
    SaveRefused = 5112, // a child's save its own check refused (see setSaveCheck)
    ChangedOnDisk = 5113, // the store file is no longer the one last read or written here
    GoneFromDisk = 5114, // the store file last read or written here is no longer at its path
};

enum class StoreFormat {
    SQLite, // ".znproj"
    Binary, // ".znprojb"
    XML, // the recovery copy
};

struct SortDescriptor {
    QString keyPath;
    bool ascending = true;
    // Three-way comparison of two values; the default orders absent first, then numbers,
    // dates and texts (literal comparison) by value.
    std::function<int(const QVariant&, const QVariant&)> compare;

    static SortDescriptor by(const PropertyKey& key, bool ascending = true) { return {key.name(), ascending, {}}; }
};

struct FetchRequest {
    QString entityName;
    std::function<bool(const ManagedObject&)> predicate; // empty: every object
    std::vector<SortDescriptor> sortDescriptors; // empty: no particular order
    std::size_t fetchLimit = 0; // 0: no limit
    bool includesSubentities = true;
};

// The sets carried by one objects-did-change notification.
struct ObjectChanges {
    ObjectList inserted;
    ObjectList updated;
    ObjectList deleted;
    static ObjectChanges from(const Notification& notification);
};

enum class ChangePhase { Will, Did };
using KeyObserver = std::function<void(ManagedObject& object, const QString& key, ChangePhase phase)>;

// What applying a child context's changes found.
struct MergeReport {
    bool applied = false;
    // Objects the child changed or linked to that the parent had deleted meanwhile; their
    // changes were dropped.
    std::vector<ObjectId> deletedInParent;
};

// Holds one graph in memory. A root context made on the main thread (the document's) lives
// there, reads and writes its store file and posts its notifications (objects-did-change once
// per turn, will/did-save) through NotificationCenter with itself as sender. A root context made
// on a worker (a second project read for a merge) posts nothing: it belongs to that thread. A
// child context is a copy made on the main thread for one worker, used only on that worker's
// thread; its save hands the changes to its parent and waits until they are applied.
class ObjectContext {
public:
    explicit ObjectContext(std::shared_ptr<const ObjectModel> model);
    ~ObjectContext();
    ObjectContext(const ObjectContext&) = delete;
    ObjectContext& operator=(const ObjectContext&) = delete;

    const ObjectModel& model() const;
    std::shared_ptr<const ObjectModel> sharedModel() const;
    QString storeUUID() const;
    // Expires when the context is destroyed: work queued for later checks it before it touches
    // the context's objects.
    std::weak_ptr<void> lifetime() const;

    // --- objects
    template <typename T> T* insert()
    {
        const EntityDescription* e = model().template entityFor<T>();
        Q_ASSERT_X(e, "ObjectContext::insert", "class not declared in the model");
        return static_cast<T*>(insertObject(*e));
    }
    ManagedObject* insertObject(const QString& entityName); // null for an unknown or abstract entity
    ManagedObject* insertObject(const EntityDescription& entity);
    // Runs the delete rules. Refused (nothing changes) when a deny rule holds anywhere in the
    // cascade.
    [[nodiscard]] bool deleteObject(ManagedObject* object, ZNError* error);

    std::vector<ManagedObject*> fetch(const FetchRequest& request);
    template <typename T>
    std::vector<T*> fetch(std::function<bool(const T&)> predicate = {}, std::vector<SortDescriptor> sorts = {},
                          std::size_t limit = 0)
    {
        FetchRequest r;
        r.entityName = model().template entityFor<T>()->name();
        if (predicate)
            r.predicate = [p = std::move(predicate)](const ManagedObject& o) { return p(static_cast<const T&>(o)); };
        r.sortDescriptors = std::move(sorts);
        r.fetchLimit = limit;
        std::vector<T*> out;
        for (ManagedObject* o : fetch(r))
            out.push_back(static_cast<T*>(o));
        return out;
    }
    std::size_t count(const FetchRequest& request);
    template <typename T> std::size_t count(std::function<bool(const T&)> predicate = {})
    {
        FetchRequest r;
        r.entityName = model().template entityFor<T>()->name();
        if (predicate)
            r.predicate = [p = std::move(predicate)](const ManagedObject& o) { return p(static_cast<const T&>(o)); };
        return count(r);
    }
    // A live (not deleted) object, or null.
    ManagedObject* objectWithId(const ObjectId& id);
    ManagedObject* objectForURI(const QString& uri);

    // --- changes
    // Posts the objects-did-change notification for what changed since the last one. A root
    // context does this by itself once per turn of the main event loop.
    void processPendingChanges();
    // True while a large change is announced over several turns; processPendingChanges
    // would announce the rest at once.
    bool isAnnouncingChanges() const;
    // Changes not yet saved (to the store, or to the parent for a child), a task's changes
    // still to be merged included. Changes an undo step records count until undoing or redoing
    // leads back to the state last saved; any other change counts until the next save.
    bool hasChanges() const;
    // What changed so far no longer makes hasChanges true (a merge to come still does); it is
    // written with the next save all the same. For view state and repairs that need no save.
    void treatChangesAsSaved();
    // Between the two, changes never make hasChanges true, nor leave it false: bookkeeping that
    // follows the user's edits and their undoing (the cloud's change marks). Saved with the next
    // save all the same. Counted; see also BookkeepingChanges.
    void beginBookkeeping();
    void endBookkeeping();
    // Lets go of every object (they turn deleted) and of this context's undo actions.
    void reset();
    // Back to the last saved state: the store file read again, or empty when never saved.
    [[nodiscard]] bool rollback(ZNError* error);

    // Per object and key; an empty key observes every key of the object.
    quint64 addObserver(ManagedObject* object, const QString& key, KeyObserver observer);
    void removeObserver(quint64 token);

    void setUndoManager(std::shared_ptr<UndoManager> undoManager);
    UndoManager* undoManager() const;
    // Child: the name of the undo step its saves make in the parent ("Undo Conform"); none
    // leaves the step unnamed.
    void setUndoActionName(const QString& name);
    // Child: runs on the parent's thread just before each save's changes are taken in there, with
    // the parent; false refuses them (the save fails with SaveRefused) and leaves them here for
    // another save. For what only the parent's thread can tell, as it stands at that moment.
    void setSaveCheck(std::function<bool(ObjectContext& parent)> check);

    // --- stores
    // Reads a whole store (the format is sniffed from the content) into a new root context;
    // null when it cannot.
    static std::unique_ptr<ObjectContext> open(const QString& path, std::shared_ptr<const ObjectModel> model,
                                               ZNError* error);
    static std::optional<StoreFormat> sniffFormat(const QString& path);
    // The id of the project a store file holds, read from its header alone; empty when the
    // file is no store or cannot be read. Copies of one project (Save As) share it.
    static QString storeUUIDOf(const QString& path);
    // Root: writes the whole graph into the store file (atomically) and clears hasChanges.
    // Child: hands the changes to the parent (see lastMergeReport); on the parent's thread,
    // refused with MergeUnderWay from inside a merge's slice (ParentGone once the document
    // closed, SaveRefused by the save check). Posts will/did-save.
    [[nodiscard]] bool save(ZNError* error);
    // Writes to a new file and format, which become this context's store (Save As).
    [[nodiscard]] bool saveAs(const QString& path, StoreFormat format, ZNError* error);
    QString storePath() const;
    std::optional<StoreFormat> storeFormat() const;
    // The store file is no longer the one this context last read or wrote: another program (a
    // second copy of the application, on this machine or another) saved over it. A save to it
    // is then refused with ChangedOnDisk, before anything is prepared for it.
    bool storeChangedOnDisk() const;
    // Nothing is at the store's path any more: the file was moved, renamed or deleted since it
    // was last read or written here. A save to it is then refused with GoneFromDisk, so that a
    // stale copy is not written where the project no longer is without the user knowing.
    bool storeGoneFromDisk() const;
    // The store file as it is now (or its absence) may be replaced: the user chose to save over
    // the other version, or where the project was.
    void acceptStoreOnDisk();
    // The store file was moved or renamed to path: saves go there, and the file found there is
    // compared with the one last read or written here as before.
    void followStoreTo(const QString& path);
    // Writes the whole graph into another file (atomically) without making it this context's
    // store: copies saved elsewhere, duplicates. Refused for the store's own file.
    [[nodiscard]] bool writeCopy(const QString& path, StoreFormat format, ZNError* error);
    // Test seam: called after the new file is complete and before it replaces the old one;
    // answering false stops the save there, as a crash would.
    void setBeforeReplaceHook(std::function<bool(const QString& tempPath)> hook);

    // --- child contexts
    // Main thread. The copy shares binary data read-only; hand it to one worker thread. Null
    // when asked from inside a merge's slice (see finishMerging).
    std::unique_ptr<ObjectContext> createChildContext();
    // The same without the objects of the entities named (and of their subentities), for a task
    // that only reads and never reaches them: a copy of a project without its words is a tenth
    // of the work. Links to them read empty, fetches of them find nothing, and a save is refused
    // (PartialCopy). An unknown name stops the program, as a mistake in the model does.
    std::unique_ptr<ObjectContext> createChildContext(const QStringList& leftOutEntities);
    // Runs on the main thread as a copy is taken, before anything is copied: a value the model
    // works out lazily, in memory the copy does not carry, is written into the graph there, since
    // the copy is made later on the task's thread. One hook; an empty one clears it.
    void setBeforeChildCopyHook(std::function<void()> hook);
    // A child's changes are merged into its parent in slices over several turns of the main
    // thread. Whatever needs the whole graph applies the rest at once first: saves, copies,
    // a task's start, closing. Refused with MergeUnderWay from inside a slice (an observer the
    // merge itself set off), where the graph is half merged and cannot be finished from.
    [[nodiscard]] bool finishMerging(ZNError* error);
    // Test seam: how long a slice of a merge runs before the main thread gets a turn (4 ms).
    // A slice takes in at least a few items, however short.
    void setMergeSlice(std::chrono::microseconds length);
    // The document closed: the context may live on for the rest of the turn, for whoever still
    // holds its objects, but takes in no more of its children's changes; their saves fail with
    // ParentGone. A merge under way stops at its next item (asked from inside its slice: at its
    // next check); one stopped while taking in the task's new objects takes in the rest of them
    // first. What it applied stays and can be undone, but is not announced, and its new objects
    // are not woken. Those waiting behind it are refused the same way.
    void refuseChildSaves();
    bool isChild() const;
    const MergeReport& lastMergeReport() const;

    struct Private;
    Private& d() const { return *m_d; }

private:
    std::unique_ptr<Private> m_d;
};

// Changes made while it lives leave the context's edited mark as it was: view state (the play
// head, the zoom), settings set to what they held, repairs on load. They are announced before it
// goes and saved with the next save.
class BookkeepingChanges {
public:
    explicit BookkeepingChanges(ObjectContext& context) : m_context(context) { m_context.beginBookkeeping(); }
    ~BookkeepingChanges() { m_context.endBookkeeping(); }
    BookkeepingChanges(const BookkeepingChanges&) = delete;
    BookkeepingChanges& operator=(const BookkeepingChanges&) = delete;

private:
    ObjectContext& m_context;
};

class UnmarkedChanges {
public:
    explicit UnmarkedChanges(ObjectContext* context) : m_context(context), m_wasEdited(context && context->hasChanges())
    {
    }
    ~UnmarkedChanges()
    {
        if (!m_context)
            return;
        m_context->processPendingChanges();
        if (!m_wasEdited)
            m_context->treatChangesAsSaved();
    }
    UnmarkedChanges(const UnmarkedChanges&) = delete;
    UnmarkedChanges& operator=(const UnmarkedChanges&) = delete;

private:
    ObjectContext* m_context;
    bool m_wasEdited;
};

} // namespace zn
