/*
 * Stores the attributes and relationships of managed objects and keeps both ends of a link in
 * step. Values live in counted blocks, shared until a holder writes, and links in slots, to-one as
 * a pointer and to-many as a set. In a context, an ordinary set tells observers, writes, notes the
 * change, registers its undo and tells observers again; the context's keepForCopies has to run
 * before the write. Access by name converts and checks a value, then goes through the same
 * setters. ObjectCarver lays objects, values and slots side by side in chunks, each freed with its
 * last user.
 */
#include "Platform/ObjectGraph/ManagedObject.h"

#include "Platform/ObjectGraph/detail/ContextPrivate.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <memory>
#include <new>

namespace zn {

namespace {
// Both are returned by reference, so they must outlive any call.
const QVariant kAbsent;
const std::vector<ManagedObject*> kNoMembers;

// Makes the set on first use, so even a membership test through here may write to the slot. Plain
// readers use membersAt, which makes nothing.
detail::ObjectSet& setAt(detail::RelationSlots& relations, int slot)
{
    auto& s = relations[static_cast<std::size_t>(slot)];
    if (!s.many)
        s.many = std::make_unique<detail::ObjectSet>();
    return *s.many;
}

// The stored form of a value given by name: the attribute's own type, or nothing when it
// does not convert. An invalid date counts as absent.
std::optional<QVariant> coerce(const QVariant& v, AttributeType type)
{
    // An empty variant is a valid result meaning absent; std::nullopt means the value is refused.
    if (!v.isValid())
        return QVariant();
    QMetaType target;
    switch (type) {
    case AttributeType::Boolean:
        target = QMetaType::fromType<bool>();
        break;
    case AttributeType::Integer16:
        target = QMetaType::fromType<qint16>();
        break;
    case AttributeType::Integer32:
        target = QMetaType::fromType<qint32>();
        break;
    case AttributeType::Integer64:
        target = QMetaType::fromType<qint64>();
        break;
    case AttributeType::Float:
        target = QMetaType::fromType<float>();
        break;
    case AttributeType::Double:
        target = QMetaType::fromType<double>();
        break;
    case AttributeType::String:
        target = QMetaType::fromType<QString>();
        break;
    case AttributeType::Date:
        target = QMetaType::fromType<QDateTime>();
        break;
    case AttributeType::Binary:
        target = QMetaType::fromType<QByteArray>();
        break;
    case AttributeType::Dictionary:
        target = QMetaType::fromType<QVariantMap>();
        break;
    }
    // An invalid date that already has the date type is stored as absent, while a text that
    // converts to no valid date is refused below.
    if (v.metaType() == target)
        return (type == AttributeType::Date && !v.toDateTime().isValid()) ? QVariant() : v;
    if (!QMetaType::canConvert(v.metaType(), target))
        return std::nullopt;
    QVariant out = v;
    // canConvert looks at the types alone; the value can still fail. For Integer32 the text "12"
    // becomes 12, but "abc" passes the check above and is refused here.
    if (!out.convert(target))
        return std::nullopt;
    if (type == AttributeType::Date && !out.toDateTime().isValid())
        return std::nullopt;
    return out;
}
} // namespace

namespace detail {

namespace {
// Most values are numbers, flags or texts held in the variant itself: those go without the
// variant's out-of-line destructor.
void destroyValues(QVariant* values, std::size_t count) noexcept
{
    const QtPrivate::QMetaTypeInterface* const text = QMetaType::fromType<QString>().iface();
    for (QVariant* v = values; v != values + count; ++v) {
        QVariant::Private& d = v->data_ptr();
        // A shared value lives outside the variant and needs the full destructor to drop its hold.
        if (!d.is_shared) {
            const QtPrivate::QMetaTypeInterface* type = d.typeInterface();
            // No type means an empty variant, and a type without a destructor, such as int or
            // bool, leaves nothing to do.
            if (!type || !type->dtor)
                continue;
            if (type == text) {
                // Only the text inside is destroyed; running the variant's destructor as well
                // would destroy it twice.
                reinterpret_cast<QString*>(&d.data.data)->~QString();
                continue;
            }
        }
        v->~QVariant();
    }
}
} // namespace

// Header and values share one piece of memory, and the count starts at 1 for the caller. A null
// chunk tells release() to free the block by itself. Without a source, all values start absent.
AttributeValues::Block* AttributeValues::allocate(std::size_t count, const QVariant* from)
{
    void* memory = ::operator new(blockSize(count));
    auto* block = new (memory) Block{{1}, static_cast<std::uint32_t>(count), nullptr};
    // The library calls destroy what they had built before they threw, so only the raw memory is
    // left to free.
    try {
        if (from)
            std::uninitialized_copy_n(from, count, block->values());
        else
            std::uninitialized_value_construct_n(block->values(), count);
    } catch (...) {
        ::operator delete(memory);
        throw;
    }
    return block;
}

void AttributeValues::release() noexcept
{
    // The last holder frees; the acquire makes every other holder's reads come before that. A
    // sole holder (as nearly every object is) needs no read-modify-write: nobody else can take
    // a hold of the block through it meanwhile.
    if (m_block && (m_block->refs.load(std::memory_order_acquire) == 1 ||
                    m_block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)) {
        destroyValues(m_block->values(), m_block->count);
        // Read before the block is destroyed, because the pointer is stored in the block, which
        // itself lies in that chunk.
        ObjectChunk* const chunk = m_block->chunk;
        m_block->~Block();
        if (chunk)
            chunk->release();
        else
            ::operator delete(m_block);
    }
    m_block = nullptr;
}

// Shares the other's block instead of copying values; the copy is put off until one holder calls
// writableValues.
AttributeValues& AttributeValues::operator=(const AttributeValues& other) noexcept
{
    if (other.m_block)
        other.m_block->refs.fetch_add(1, std::memory_order_relaxed);
    release();
    m_block = other.m_block;
    return *this;
}

void AttributeValues::reset(std::size_t count)
{
    // Allocated before the old block is let go, so a failed allocation leaves the present values
    // in place.
    Block* fresh = allocate(count, nullptr);
    release();
    m_block = fresh;
}

QVariant* AttributeValues::writableValues()
{
    if (!m_block)
        return nullptr;
    // Acquire: when another holder has just let go, its reads come before this write.
    if (m_block->refs.load(std::memory_order_acquire) != 1) {
        // With two holders, this one copies the values and drops the old count to 1 for the other.
        // The copy has its own memory even if the old block lay in a chunk. References taken
        // earlier still point into the old block, so they must not be used after this.
        Block* own = allocate(m_block->count, m_block->values());
        release();
        m_block = own;
    }
    return m_block->values();
}

// Users are the carver, each object and each value block carved with it; whichever lets go last
// frees the memory for all of them.
void ObjectChunk::release() noexcept
{
    if (users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        this->~ObjectChunk();
        ::operator delete(this);
    }
}

void RelationSlots::resize(std::size_t count)
{
    if (count == m_size)
        return;
    auto* fresh = static_cast<RelationSlot*>(::operator new(count * sizeof(RelationSlot)));
    std::uninitialized_value_construct_n(fresh, count);
    // Going from 3 slots to 5 moves three and leaves two empty; from 5 to 3 the last two are
    // dropped.
    for (std::size_t i = 0; i < std::min<std::size_t>(count, m_size); ++i)
        fresh[i] = std::move(m_slots[i]);
    // Only after the moves, since this destroys the old slots.
    clear();
    m_slots = fresh;
    m_size = static_cast<std::uint32_t>(count);
    m_own = true;
}

void RelationSlots::clear() noexcept
{
    std::destroy_n(m_slots, m_size);
    // Carved slots are part of a chunk and go with it; only memory taken by resize is freed here.
    if (m_own)
        ::operator delete(m_slots);
    m_slots = nullptr;
    m_size = 0;
    m_own = false;
}

namespace {
constexpr std::size_t roundUp(std::size_t n, std::size_t to)
{
    // With a step of 16, 20 becomes 32 and 32 stays 32.
    return (n + to - 1) / to * to;
}
constexpr std::size_t kChunkHeader = roundUp(sizeof(ObjectChunk), alignof(std::max_align_t));
} // namespace

ObjectCarver::ObjectCarver(const EntityDescription& entity, Values values)
    : m_entity(entity), m_ownValues(values == Values::Own)
{
    constexpr std::size_t align = alignof(std::max_align_t);
    // A room holds the object, then its values if wanted, then its relation slots. Take alignments
    // of 16 and 8: an object of 40 bytes puts the values at 48, a block of 56 puts the slots at
    // 104, and 32 bytes of slots end at 136, which makes a room of 144. Rounding the whole room
    // keeps the next object aligned too.
    m_valuesAt = roundUp(entity.objectSize(), align);
    m_relationsAt =
        m_valuesAt +
        (m_ownValues ? roundUp(AttributeValues::blockSize(entity.attributes().size()), alignof(RelationSlot)) : 0);
    m_room = roundUp(m_relationsAt + entity.relationships().size() * sizeof(RelationSlot), align);
}

ObjectCarver::~ObjectCarver()
{
    if (m_chunk)
        m_chunk->release();
}

void ObjectCarver::nextChunk()
{
    // The carver gives up only its own hold; objects made in the full chunk keep it alive.
    if (m_chunk)
        m_chunk->release();
    // Cleared before the allocation below, which may throw; otherwise the destructor would release
    // the old chunk a second time.
    m_chunk = nullptr;
    // Small at first, so that an entity with a few objects takes little. Powers of two: the
    // allocator rounds other large sizes up to its next size class.
    m_chunkBytes = m_chunkBytes ? std::max(m_chunkBytes, std::min(2 * m_chunkBytes, kChunkBytes))
                                : std::bit_ceil(kChunkHeader + 4 * m_room);
    // With a header of 16 and rooms of 144, four rooms need 592 bytes, so the first chunk has 1024
    // and holds 7 objects. Later chunks double up to kChunkBytes, but a first chunk already larger
    // than that keeps its size.
    const std::size_t count = (m_chunkBytes - kChunkHeader) / m_room;
    void* memory = ::operator new(m_chunkBytes);
    // The first user is the carver itself, so the chunk stays while it is being filled, even if
    // all objects in it die.
    m_chunk = new (memory) ObjectChunk{{1}};
    m_next = static_cast<std::byte*>(memory) + kChunkHeader;
    m_left = count;
}

std::unique_ptr<ManagedObject> ObjectCarver::make()
{
    if (m_left == 0)
        nextChunk();
    std::byte* const room = m_next;
    // The position advances only after construction, so a constructor that throws leaves the room
    // free for the next call.
    std::unique_ptr<ManagedObject> o(m_entity.construct(room));
    m_next += m_room;
    --m_left;
    // The object and its value block each hold the chunk.
    m_chunk->users.fetch_add(m_ownValues ? 2 : 1, std::memory_order_relaxed);
    // From here on, deleting the object gives up a hold on the chunk instead of freeing memory.
    o->m_chunk = m_chunk;
    if (m_ownValues) {
        const std::size_t count = m_entity.attributes().size();
        auto* block = new (room + m_valuesAt) AttributeValues::Block{{1}, static_cast<std::uint32_t>(count), m_chunk};
        std::uninitialized_value_construct_n(block->values(), count);
        // Drops any block the constructor made, before the carved one takes its place.
        o->m_values.release();
        o->m_values.m_block = block;
    }
    auto* relations = reinterpret_cast<RelationSlot*>(room + m_relationsAt);
    std::uninitialized_value_construct_n(relations, m_entity.relationships().size());
    // This also leaves m_own false, which keeps the slots from being freed apart from the chunk.
    o->m_relations.clear();
    o->m_relations.m_slots = relations;
    o->m_relations.m_size = static_cast<std::uint32_t>(m_entity.relationships().size());
    return o;
}

} // namespace detail

ManagedObject::ManagedObject() = default;
ManagedObject::~ManagedObject() = default;

void ManagedObject::operator delete(ManagedObject* object, std::destroying_delete_t) noexcept
{
    // A destroying delete must run the destructor itself, in both branches. The chunk is read
    // first because the object's fields are gone afterwards.
    if (detail::ObjectChunk* const chunk = object->m_chunk) {
        object->~ManagedObject();
        chunk->release();
        return;
    }
    // Must come before the destructor, as the cast needs the object's dynamic type.
    void* const whole = dynamic_cast<void*>(object); // where new put it
    object->~ManagedObject();
    ::operator delete(whole);
}

ObjectId ManagedObject::objectId() const
{
    return ObjectId{m_context ? m_context->storeUUID() : QString(), m_entity->name(), m_id};
}

// Writes although const: the fetched bytes replace the reference in the slot, so later reads need
// no load. The value itself has not changed, so no observer is told and nothing is noted or
// registered for undo.
const QVariant& ManagedObject::lazyAttributeAt(int slot) const
{
    const QVariant& v = m_values[static_cast<std::size_t>(slot)];
    if (detail::isLazy(v)) {
        // First read of a large value: fetch it now. When the file cannot give it, it reads
        // as absent but stays a reference, so a save does not lose it silently.
        auto bytes = detail::lazyRef(v)->load();
        if (!bytes)
            return kAbsent;
        if (m_context)
            m_context->d().keepForCopies(this);
        // Taking the writable slot may move the values to a new block, after which v no longer
        // refers to this object's value.
        QVariant& own = m_values.writable(static_cast<std::size_t>(slot));
        own = QVariant::fromValue(*bytes);
        return own;
    }
    return v;
}

void ManagedObject::assertOwningThread() const
{
    if (m_context)
        m_context->d().assertOwningThread();
}

void ManagedObject::setAttributeAt(int slot, QVariant v, bool primitive)
{
    assertOwningThread();
    const auto at = static_cast<std::size_t>(slot);
    const QVariant& current = m_values[at];
    // A value not yet loaded cannot be compared without fetching it, so such a set always goes
    // through.
    const bool lazy = m_entity->attributes()[at].options.loadsLazily && detail::isLazy(current);
    // Validity is compared separately, so that absent and present never pass as equal.
    if (!lazy && current.isValid() == v.isValid() && current == v)
        return;
    if (m_context)
        m_context->d().keepForCopies(this);
    // Without a context there is nobody to tell and no undo, so the write is all.
    if (!m_context) {
        m_values.writable(at) = std::move(v);
        return;
    }
    auto& d = m_context->d();
    // Primitive sets, and all sets while the context is not tracking, are noted but skip observers
    // and undo.
    if (primitive || !d.tracking()) {
        m_values.writable(at) = std::move(v);
        d.noteAttribute(this, slot, primitive);
        return;
    }
    // Read and cleared before observers run, so that a set they make is not taken for part of this
    // one.
    const bool takenBack = std::exchange(d.takingBackEdit, false);
    const QString& key = m_entity->attributes()[at].name;
    willChangeValue(key);
    // Observers told above may have changed values of this object: take its own block now.
    QVariant old = std::exchange(m_values.writable(at), std::move(v));
    // The user's set between a merge's slices: undone, it gives back what the merge brought
    // meanwhile, if anything.
    std::shared_ptr<detail::ReplacedByUser> replaced;
    // The note and the undo step share this record: undo reads its value when it runs, not when it
    // is registered.
    if (!takenBack && d.betweenSlices() && d.mayRegisterUndo())
        replaced = std::make_shared<detail::ReplacedByUser>(detail::ReplacedByUser{old, nullptr});
    // Noted before observers hear of the change. The undo step registered next is itself a call of
    // this setter, so undoing also tells observers and notes a change.
    d.noteAttribute(this, slot, false, takenBack, replaced);
    // A task's context keeps no undo: its passes set values by the thousand.
    if (replaced)
        d.registerUndo([this, slot, replaced] {
            m_context->d().takeBack(this, slot, false, *replaced,
                                    [&] { setAttributeAt(slot, replaced->value, false); });
        });
    else if (d.mayRegisterUndo())
        d.registerUndo([this, slot, old = std::move(old)] { setAttributeAt(slot, old, false); });
    didChangeValue(key);
}

// All changes to a link with a to-one side come through here, including those begun from a to-many
// side. Up to three objects change: this one, the old target and the new one.
void ManagedObject::setToOneAt(int slot, ManagedObject* target)
{
    assertOwningThread();
    const auto& rel = m_entity->relationships()[static_cast<std::size_t>(slot)];
    Q_ASSERT_X(!rel.toMany, "ManagedObject", "to-many relationship set as to-one");
    ManagedObject* old = m_relations[static_cast<std::size_t>(slot)].one;
    if (old == target)
        return;
    // For this set alone, not for those it sets off.
    const bool takenBack = m_context && std::exchange(m_context->d().takingBackEdit, false);
    Q_ASSERT_X(!target || target->entity().isKindOf(*rel.destination), "ManagedObject", "wrong destination entity");
    Q_ASSERT_X(!target || target->m_context == m_context, "ManagedObject", "objects of two contexts linked");
    const RelationshipDescription* inv = rel.inverse;
    // If P holds T and this object now takes T, P is first set to null with an undo step of its
    // own. T's slot is then empty before the new link is made.
    if (inv && !inv->toMany && target) {
        // One-to-one: the target leaves its previous owner first (an undoable change of its own).
        ManagedObject* previousOwner = target->m_relations[static_cast<std::size_t>(inv->index)].one;
        if (previousOwner && previousOwner != this) {
            // Part of this set: taken back with it, or it would stand as a new edit of the user's.
            if (takenBack)
                m_context->d().takingBackEdit = true;
            // Relies on slot meaning the same relationship in the previous owner's entity.
            previousOwner->setToOneAt(slot, nullptr);
        }
    }
    // All objects concerned hear this before any slot is written, so their observers still see the
    // old links.
    willChangeValue(rel.name);
    if (inv) {
        if (old)
            old->willChangeValue(inv->name);
        if (target)
            target->willChangeValue(inv->name);
    }
    if (m_context) {
        auto& d = m_context->d();
        d.keepForCopies(this);
        // Without an inverse the targets store nothing of this link, so they need not be kept.
        if (inv && old)
            d.keepForCopies(old);
        if (inv && target)
            d.keepForCopies(target);
    }
    // Moving a child from A to B sets the child's slot to B, takes the child out of A's set and
    // puts it into B's. With a one-to-one inverse, A's slot becomes null and B's points here.
    m_relations[static_cast<std::size_t>(slot)].one = target;
    if (inv) {
        if (old) {
            if (inv->toMany)
                setAt(old->m_relations, inv->index).erase(this);
            else
                old->m_relations[static_cast<std::size_t>(inv->index)].one = nullptr;
        }
        if (target) {
            if (inv->toMany)
                setAt(target->m_relations, inv->index).insert(this);
            else
                target->m_relations[static_cast<std::size_t>(inv->index)].one = this;
        }
    }
    if (m_context) {
        auto& d = m_context->d();
        std::shared_ptr<detail::ReplacedByUser> replaced;
        if (!takenBack && d.betweenSlices() && d.mayRegisterUndo())
            replaced = std::make_shared<detail::ReplacedByUser>(detail::ReplacedByUser{{}, old});
        // In a one-to-one link the far ends hold single pointers as well, so the record also names
        // both objects and their slot.
        if (replaced && inv && !inv->toMany) {
            replaced->left = old;
            replaced->joined = target;
            replaced->farSlot = inv->index;
        }
        d.noteToOne(this, slot, takenBack, replaced);
        if (inv) {
            for (ManagedObject* other : {old, target}) {
                if (!other)
                    continue;
                // A to-many far side is only marked as updated, since the link itself was noted on
                // this side. A one-to-one far side gets a note for its own slot.
                if (inv->toMany)
                    d.markPending(other, ObjectContext::Private::PendingUpdated);
                else
                    d.noteToOne(other, inv->index, takenBack, replaced);
            }
        }
        // One step covers every side, because setting this slot back also restores the inverses.
        if (replaced)
            d.registerUndo([this, slot, replaced] {
                m_context->d().takeBack(this, slot, true, *replaced, [&] { setToOneAt(slot, replaced->target); });
            });
        else
            d.registerUndo([this, slot, old] { setToOneAt(slot, old); });
    }
    if (inv) {
        if (target)
            target->didChangeValue(inv->name);
        if (old)
            old->didChangeValue(inv->name);
    }
    didChangeValue(rel.name);
}

void ManagedObject::addToManyAt(int slot, ManagedObject* member)
{
    assertOwningThread();
    if (!member)
        return;
    const auto& rel = m_entity->relationships()[static_cast<std::size_t>(slot)];
    Q_ASSERT_X(rel.toMany, "ManagedObject", "to-one relationship used as to-many");
    const RelationshipDescription* inv = rel.inverse;
    if (inv && !inv->toMany) {
        // The to-one side holds the link; going through it keeps undo exact.
        member->setToOneAt(inv->index, this);
        return;
    }
    Q_ASSERT_X(member->entity().isKindOf(*rel.destination), "ManagedObject", "wrong destination entity");
    Q_ASSERT_X(member->m_context == m_context, "ManagedObject", "objects of two contexts linked");
    if (m_context)
        m_context->d().keepForCopies(this); // the set may be made here
    // Already a member: no observer is told and no undo step is registered.
    if (setAt(m_relations, slot).contains(member))
        return;
    changeManyToMany(rel, slot, member, true);
}

void ManagedObject::removeFromManyAt(int slot, ManagedObject* member)
{
    assertOwningThread();
    if (!member)
        return;
    const auto& rel = m_entity->relationships()[static_cast<std::size_t>(slot)];
    Q_ASSERT_X(rel.toMany, "ManagedObject", "to-one relationship used as to-many");
    const RelationshipDescription* inv = rel.inverse;
    if (inv && !inv->toMany) {
        // A member that belongs to another object is left alone; without this test its link there
        // would be cut.
        if (member->m_relations[static_cast<std::size_t>(inv->index)].one == this)
            member->setToOneAt(inv->index, nullptr);
        return;
    }
    if (m_context)
        m_context->d().keepForCopies(this); // the set may be made here
    if (!setAt(m_relations, slot).contains(member))
        return;
    changeManyToMany(rel, slot, member, false);
}

// Callers have checked that the membership really changes. Both sets are written before anything
// is noted, so the two sides agree by the time observers hear Did.
void ManagedObject::changeManyToMany(const RelationshipDescription& rel, int slot, ManagedObject* member, bool insert)
{
    const RelationshipDescription* inv = rel.inverse;
    willChangeValue(rel.name);
    if (inv)
        member->willChangeValue(inv->name);
    if (m_context) {
        m_context->d().keepForCopies(this);
        if (inv)
            m_context->d().keepForCopies(member);
    }
    if (insert) {
        setAt(m_relations, slot).insert(member);
        if (inv)
            setAt(member->m_relations, inv->index).insert(this);
    } else {
        setAt(m_relations, slot).erase(member);
        if (inv)
            setAt(member->m_relations, inv->index).erase(this);
    }
    if (m_context) {
        auto& d = m_context->d();
        d.noteToMany(this, slot, member, insert);
        if (inv)
            d.noteToMany(member, inv->index, this, insert);
        // One step serves both sides. It goes through the checking methods, so it does nothing if
        // the link is already as wanted.
        d.registerUndo([this, slot, member, insert] {
            if (insert)
                removeFromManyAt(slot, member);
            else
                addToManyAt(slot, member);
        });
    }
    if (inv)
        member->didChangeValue(inv->name);
    didChangeValue(rel.name);
}

const std::vector<ManagedObject*>& ManagedObject::membersAt(int slot) const
{
    const auto& s = m_relations[static_cast<std::size_t>(slot)];
    // This is the live list, not a copy, so copy it before changing the relationship in a loop. An
    // object whose set was never made gives the shared empty list.
    return s.many ? s.many->items : kNoMembers;
}

void ManagedObject::willChangeValue(const QString& key)
{
    // Objects that nobody observes skip the call into the context.
    if (m_context && m_observations)
        m_context->d().notifyObservers(this, key, ChangePhase::Will);
}

void ManagedObject::didChangeValue(const QString& key)
{
    if (m_context && m_observations)
        m_context->d().notifyObservers(this, key, ChangePhase::Did);
}

QVariant ManagedObject::valueForUndefinedKey(const QString&) const
{
    return {};
}

// Attributes come first, then relationships, then computed properties, so a stored name hides a
// computed one.
QVariant ManagedObject::valueForKey(const QString& key) const
{
    if (const AttributeDescription* a = m_entity->attribute(key))
        return attributeAt(a->index);
    if (const RelationshipDescription* r = m_entity->relationship(key)) {
        if (!r->toMany) {
            ManagedObject* o = m_relations[static_cast<std::size_t>(r->index)].one;
            // A missing target gives an empty variant rather than one holding a null pointer, so
            // isValid() tells whether there is a link.
            return o ? QVariant::fromValue(o) : QVariant();
        }
        const auto& members = membersAt(r->index);
        return QVariant::fromValue(ObjectList(members.begin(), members.end()));
    }
    if (const ComputedProperty* c = m_entity->computed(key))
        return c->get(*this);
    return valueForUndefinedKey(key);
}

// Each step before the last must be a to-one relationship, while the last key may be of any kind.
// For "a.b.c" the loop follows slots a and b, then reads c by name from the object reached. An
// unknown or to-many step, or a missing target, gives an empty value.
QVariant ManagedObject::value(const QString& keyPath) const
{
    const ManagedObject* o = this;
    qsizetype start = 0;
    for (;;) {
        const qsizetype dot = keyPath.indexOf(QLatin1Char('.'), start);
        if (dot < 0)
            return o->valueForKey(keyPath.mid(start));
        const RelationshipDescription* r = o->m_entity->relationship(keyPath.mid(start, dot - start));
        if (!r || r->toMany)
            return {};
        o = o->m_relations[static_cast<std::size_t>(r->index)].one;
        if (!o)
            return {};
        start = dot + 1;
    }
}

// Returns false when the key is unknown or the value does not fit. Ordinary and primitive sets by
// name both come here.
bool ManagedObject::setValueForKey(const QString& key, const QVariant& v, bool primitive)
{
    if (const AttributeDescription* a = m_entity->attribute(key)) {
        const auto stored = coerce(v, a->type);
        if (!stored)
            return false;
        setAttributeAt(a->index, *stored, primitive);
        return true;
    }
    if (const RelationshipDescription* r = m_entity->relationship(key)) {
        // A to-many relationship cannot be replaced by name, and a primitive set does not reach
        // relationships.
        if (r->toMany || primitive)
            return false;
        ManagedObject* target = v.isValid() ? v.value<ManagedObject*>() : nullptr;
        // An empty variant clears the link; a variant that holds something else, or a null
        // pointer, is refused.
        if (v.isValid() && !target)
            return false;
        // Checked here because setToOneAt only asserts it, and assertions can be compiled out.
        if (target && (!target->entity().isKindOf(*r->destination) || target->m_context != m_context))
            return false;
        setToOneAt(r->index, target);
        return true;
    }
    // A computed property without a setter is read-only and gives false.
    if (const ComputedProperty* c = m_entity->computed(key))
        return c->set && c->set(*this, v);
    return false;
}

bool ManagedObject::setValue(const QString& keyPath, const QVariant& v)
{
    // Splits at the last dot: for "a.b.name", the object at "a.b" is read first and its "name" is
    // set.
    const qsizetype dot = keyPath.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return setValueForKey(keyPath, v, false);
    const QVariant owner = value(keyPath.left(dot));
    auto* o = owner.value<ManagedObject*>();
    // The pointer is null if the path leads nowhere or ends in something other than one object.
    return o && o->setValueForKey(keyPath.mid(dot + 1), v, false);
}

// Reads attributes only; any other key gives an empty value.
QVariant ManagedObject::primitiveValue(const QString& key) const
{
    if (const AttributeDescription* a = m_entity->attribute(key))
        return attributeAt(a->index);
    return {};
}

bool ManagedObject::setPrimitiveValue(const QString& key, const QVariant& v)
{
    // The value is converted as usual, but an attribute is written without telling observers or
    // registering undo.
    return setValueForKey(key, v, true);
}

} // namespace zn
