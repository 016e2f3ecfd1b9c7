#pragma once

#include "Platform/ObjectGraph/ObjectId.h"
#include "Platform/ObjectGraph/ObjectModel.h"

#include <QList>
#include <QMetaType>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

namespace zn {

class ObjectContext;
namespace detail {
struct ObjectSet;
struct ContextAccess;
class ChangeLogs;
struct RelationSlot {
    ManagedObject* one = nullptr;
    std::unique_ptr<ObjectSet> many; // made on first use
};

// Memory that objects of one read are made in, many to an allocation, each with its values
// and relation slots beside it. It goes once no object or value block in it is left: a value
// block held elsewhere (a task's copy) keeps it.
struct ObjectChunk {
    std::atomic<std::size_t> users;
    void release() noexcept;
};

// An object's relation slots: an allocation of their own, or beside the object in a chunk.
class RelationSlots {
public:
    RelationSlots() = default;
    RelationSlots(const RelationSlots&) = delete;
    RelationSlots& operator=(const RelationSlots&) = delete;
    ~RelationSlots() { clear(); }

    // count empty slots, keeping the first ones there were.
    void resize(std::size_t count);
    std::size_t size() const { return m_size; }
    RelationSlot& operator[](std::size_t i) { return m_slots[i]; }
    const RelationSlot& operator[](std::size_t i) const { return m_slots[i]; }
    RelationSlot* begin() { return m_slots; }
    RelationSlot* end() { return m_slots + m_size; }
    const RelationSlot* begin() const { return m_slots; }
    const RelationSlot* end() const { return m_slots + m_size; }

private:
    friend class ObjectCarver;
    void clear() noexcept;
    RelationSlot* m_slots = nullptr;
    std::uint32_t m_size = 0;
    bool m_own = false; // false: in a chunk, which frees them
};

// An object's attribute values. A task's copy of the graph shares them with the original until
// either side changes one: that side then takes values of its own first. So the copy costs a
// count per object, and a block that more than one object holds is never written, whichever
// threads read it.
class AttributeValues {
public:
    AttributeValues() = default;
    AttributeValues(const AttributeValues& other) noexcept : m_block(other.m_block)
    {
        if (m_block)
            m_block->refs.fetch_add(1, std::memory_order_relaxed);
    }
    AttributeValues& operator=(const AttributeValues& other) noexcept;
    ~AttributeValues() { release(); }

    // count absent values, in a block of this object's own.
    void reset(std::size_t count);
    std::size_t size() const { return m_block ? m_block->count : 0; }
    const QVariant& operator[](std::size_t i) const { return m_block->values()[i]; }
    // The value to change in place; the block is this object's own from here on.
    QVariant& writable(std::size_t i) { return writableValues()[i]; }
    // All values, to change in place (null when there are none).
    QVariant* writableValues();
    bool isSameBlock(const AttributeValues& other) const { return m_block == other.m_block; }

    // The room a block of count values takes in a chunk.
    static constexpr std::size_t blockSize(std::size_t count) { return sizeof(Block) + count * sizeof(QVariant); }

private:
    friend class ObjectCarver;
    struct Block {
        std::atomic<int> refs;
        std::uint32_t count;
        ObjectChunk* chunk; // null: an allocation of its own
        QVariant* values() { return reinterpret_cast<QVariant*>(this + 1); }
    };
    static_assert(sizeof(Block) % alignof(QVariant) == 0);
    // A block of count values, copies of from[0..count) when given.
    static Block* allocate(std::size_t count, const QVariant* from);
    void release() noexcept;

    Block* m_block = nullptr;
};
// Makes the objects of one entity that a read finds, many to a chunk.
class ObjectCarver {
public:
    // Shared: objects made without values of their own, for a copy that holds the original's.
    enum class Values { Own, Shared };
    explicit ObjectCarver(const EntityDescription& entity, Values values = Values::Own);
    ~ObjectCarver();
    ObjectCarver(const ObjectCarver&) = delete;
    ObjectCarver& operator=(const ObjectCarver&) = delete;
    // A new object of the entity, with its relation slots and (Own) its values, all empty.
    std::unique_ptr<ManagedObject> make();

private:
    void nextChunk();
    const EntityDescription& m_entity;
    bool m_ownValues;
    std::size_t m_valuesAt; // offsets in an object's room
    std::size_t m_relationsAt;
    std::size_t m_room;
    std::size_t m_chunkBytes = 0; // a power of two, growing to kChunkBytes
    static constexpr std::size_t kChunkBytes = 64 * 1024;
    ObjectChunk* m_chunk = nullptr; // held while objects are made in it
    std::byte* m_next = nullptr;
    std::size_t m_left = 0;
};
} // namespace detail

// One object of the graph. Entity classes derive from it and wrap the typed get/set helpers
// in one-line accessors; see ObjectContext.h for a complete example. Objects belong to their
// context: a deleted object stays valid (isDeleted()) as long as its context lives.
class ManagedObject {
public:
    ManagedObject();
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;
    // An object made in a chunk gives its room back to the chunk.
    static void operator delete(ManagedObject* object, std::destroying_delete_t) noexcept;
    // For a constructor that throws in a new-expression (the memory is not yet an object).
    static void operator delete(void* memory) noexcept { ::operator delete(memory); }

    const EntityDescription& entity() const { return *m_entity; }
    ObjectContext* context() const { return m_context; }
    ObjectId objectId() const;
    qint64 idNumber() const { return m_id; }
    bool isDeleted() const { return m_deleted; }
    // Inserted since the context was loaded or last saved.
    bool isInserted() const { return m_inserted; }

    // By name. A key path ("project.setting.name") follows to-one relationships; an absent
    // link on the way answers absent. Relationships answer ManagedObject* (to-one) or
    // ObjectList (to-many). An unknown key answers valueForUndefinedKey().
    QVariant value(const QString& keyPath) const;
    // Converts v to the attribute's type; an invalid QVariant makes the attribute absent.
    // Answers false, changing nothing, when the key is unknown or v does not convert.
    bool setValue(const QString& keyPath, const QVariant& v);
    // Without announcement, undo registration or change notification.
    QVariant primitiveValue(const QString& key) const;
    bool setPrimitiveValue(const QString& key, const QVariant& v);

    template <typename T> std::optional<T> get(const Attribute<T>& key) const
    {
        const QVariant& v = attributeAt(slotOf(key));
        // Stored values have the attribute's own type: read them in place, without the
        // conversion machinery (kept out of line, so that this part inlines).
        if (v.data_ptr().typeInterface() == QMetaType::fromType<T>().iface())
            return *static_cast<const T*>(v.constData());
        return converted<T>(v);
    }
    // The stored value in place, without a copy: for reads in bulk. Null when the attribute is
    // absent or stored as another type (get() converts those).
    template <typename T> const T* storedValue(const Attribute<T>& key) const
    {
        const QVariant& v = attributeAt(slotOf(key));
        if (v.data_ptr().typeInterface() == QMetaType::fromType<T>().iface())
            return static_cast<const T*>(v.constData());
        return nullptr;
    }
    // The attribute values as they are now, held without a copy, for caches read in bulk. Held
    // values are never written: the object takes values of its own at its next change, so
    // stillHasValues() is false once any value changed since.
    detail::AttributeValues holdValues() const { return m_values; }
    bool stillHasValues(const detail::AttributeValues& held) const { return m_values.isSameBlock(held); }
    template <typename T> void set(const Attribute<T>& key, const std::optional<T>& v)
    {
        setAttributeAt(slotOf(key), v ? QVariant::fromValue<T>(*v) : QVariant(), false);
    }
    template <typename T> void setPrimitive(const Attribute<T>& key, const std::optional<T>& v)
    {
        setAttributeAt(slotOf(key), v ? QVariant::fromValue<T>(*v) : QVariant(), true);
    }
    template <typename T> T* get(const ToOne<T>& key) const
    {
        return static_cast<T*>(m_relations[static_cast<std::size_t>(slotOf(key))].one);
    }
    // The target's type is taken from the key, so a subclass pointer converts.
    template <typename T> void set(const ToOne<T>& key, std::type_identity_t<T>* target)
    {
        setToOneAt(slotOf(key), target);
    }
    template <typename T> std::vector<T*> get(const ToMany<T>& key) const
    {
        const auto& all = membersAt(slotOf(key));
        std::vector<T*> out;
        out.reserve(all.size());
        for (ManagedObject* o : all)
            out.push_back(static_cast<T*>(o));
        return out;
    }
    // Members without a copy, in no particular order.
    template <typename T> const std::vector<ManagedObject*>& members(const ToMany<T>& key) const
    {
        return membersAt(slotOf(key));
    }
    template <typename T> void add(const ToMany<T>& key, std::type_identity_t<T>* member)
    {
        addToManyAt(slotOf(key), member);
    }
    template <typename T> void remove(const ToMany<T>& key, std::type_identity_t<T>* member)
    {
        removeFromManyAt(slotOf(key), member);
    }
    template <typename T> std::size_t count(const ToMany<T>& key) const { return membersAt(slotOf(key)).size(); }
    // False in a task's copy made without the objects key leads to (see
    // ObjectContext::createChildContext(const QStringList&)): an empty relationship there says
    // nothing of the project, and must not be repaired.
    template <typename T> bool holdsDestination(const ToMany<T>& key) const { return holdsDestinationAt(slotOf(key)); }

    // Tells observers of key that it is about to change / has changed. Setters do this
    // themselves; call announce() for derived properties. Overrides must call the base.
    virtual void willChangeValue(const QString& key);
    virtual void didChangeValue(const QString& key);
    void announce(const QString& key)
    {
        willChangeValue(key);
        didChangeValue(key);
    }

protected:
    // Hooks, run by the context:
    // - awakeFromInsert: once, right after insertion (changes register undo as usual);
    // - awakeFromFetch: once per object after a store or a parent graph was read, entities in
    //   model order, objects by ascending id, with undo registration off and changes untracked;
    // - awakeFromCopy: for an object of a task's copy of the graph, on the thread making the
    //   copy, which owns the original: take over what the original has worked out (caches),
    //   changing no value. True when the copy is then ready without awakeFromFetch, which
    //   otherwise runs on the task's thread;
    // - prepareForDeletion: before the delete rules run;
    // - awakeFromUndelete: when undo or redo brings a deleted object back, changing no value;
    // - willTurnIntoFault: when the context lets go of the object (reset, destruction).
    virtual void awakeFromInsert() { }
    virtual void awakeFromFetch() { }
    virtual bool awakeFromCopy(const ManagedObject& original)
    {
        Q_UNUSED(original)
        return false;
    }
    virtual void prepareForDeletion() { }
    virtual void awakeFromUndelete() { }
    virtual void willTurnIntoFault() { }
    // Reading a key the entity does not have answers nothing unless a subclass knows it.
    virtual QVariant valueForUndefinedKey(const QString& key) const;

    const std::vector<ManagedObject*>& membersAt(int slot) const;

private:
    template <typename T> [[gnu::noinline]] static std::optional<T> converted(const QVariant& v)
    {
        if (!v.isValid())
            return std::nullopt;
        return v.value<T>();
    }

    friend class ObjectContext;
    friend struct detail::ContextAccess;
    friend class detail::ChangeLogs;
    friend class detail::ObjectCarver;

    int slotOf(const PropertyKey& key) const
    {
        const int slot = m_entity->slotOf(key);
        Q_ASSERT_X(slot >= 0, "ManagedObject", "key not declared for this entity");
        return slot;
    }
    const QVariant& attributeAt(int slot) const
    {
        const auto at = static_cast<std::size_t>(slot);
        // Only a lazily loaded attribute can hold a reference to bytes still in the file.
        if (m_entity->attributes()[at].options.loadsLazily)
            return lazyAttributeAt(slot);
        return m_values[at];
    }
    const QVariant& lazyAttributeAt(int slot) const;
    bool holdsDestinationAt(int slot) const;
    void assertOwningThread() const;
    void setAttributeAt(int slot, QVariant v, bool primitive);
    void setToOneAt(int slot, ManagedObject* target);
    void addToManyAt(int slot, ManagedObject* member);
    void removeFromManyAt(int slot, ManagedObject* member);
    // Links or unlinks a member of a to-many relationship whose inverse (if any) is to-many too,
    // with announcements, change notes and undo.
    void changeManyToMany(const RelationshipDescription& rel, int slot, ManagedObject* member, bool insert);
    QVariant valueForKey(const QString& key) const;
    bool setValueForKey(const QString& key, const QVariant& v, bool primitive);

    const EntityDescription* m_entity = nullptr;
    ObjectContext* m_context = nullptr;
    qint64 m_id = 0;
    mutable detail::AttributeValues m_values; // a lazy blob is replaced by its bytes on first read
    detail::RelationSlots m_relations;
    detail::ObjectChunk* m_chunk = nullptr; // the chunk the object was made in, if any
    quint32 m_registryIndex = 0; // position in the context's per-entity list
    bool m_deleted = false;
    bool m_inserted = false;
    bool m_awake = false;
    quint8 m_pending = 0; // what changed this turn (ObjectContext::Private::Pending)
    bool m_insertedInChild = false; // made in a child context since its last save: handed over whole
    // Observations of this object, so that announcing on one nobody watches looks at none of
    // them; stuck at the maximum once it gets there.
    quint16 m_observations = 0;
    quint32 m_changeLogPlace = 0; // 1 + index of its entry in its child context's change log, 0 for none
};

using ObjectList = QList<ManagedObject*>;

} // namespace zn

Q_DECLARE_METATYPE(zn::ManagedObject*)
Q_DECLARE_METATYPE(zn::ObjectList)
