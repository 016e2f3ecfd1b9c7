/*
 * Builds and answers questions about the schema of an object graph. declare() registers an entity
 * and returns a builder that adds the entity's own properties; finalize() then puts inherited
 * properties in front, fills the lookup tables and links relationships to their destinations and
 * inverses. Lookups of attributes and relationships, and walks up the parents, depend on that
 * step. A mistake that is caught ends the process through qFatal. The model owns its entities, and
 * the pointers it hands out last only as long as it does.
 */
#include "Platform/ObjectGraph/ObjectModel.h"

#include "Platform/ObjectGraph/ManagedObject.h"

#include <QRegularExpression>

#include <atomic>

namespace zn {

namespace detail {
int nextKeySerial()
{
    // Atomic, so that keys created on different threads still get different numbers. finalize()
    // uses the numbers as table positions, which is why they start at 0 and have no gaps.
    static std::atomic_int serial{0};
    return serial++;
}
} // namespace detail

namespace {
// Names become SQLite identifiers and XML attribute values: keep them plain.
bool isPlainName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

// A model is declared in code and checked once at start-up; a mistake in it is fatal in every
// build, because a graph built on a wrong model would corrupt stores.
void require(bool condition, const char* what, const QString& name)
{
    if (!condition)
        qFatal("object model: %s (%s)", what, qPrintable(name));
}
} // namespace

bool EntityDescription::isKindOf(const EntityDescription& other) const
{
    // An entity counts as a kind of itself, since the walk starts there. The parent links are set
    // by finalize().
    for (const EntityDescription* e = this; e; e = e->m_parent)
        if (e == &other)
            return true;
    return false;
}

const AttributeDescription* EntityDescription::attribute(const QString& name) const
{
    // The table maps the name to a position in m_attributes, inherited ones included, so no walk
    // up the parents is needed. An unknown name gives null.
    const auto it = m_attributeByName.constFind(name);
    return it == m_attributeByName.cend() ? nullptr : &m_attributes[static_cast<std::size_t>(*it)];
}

const RelationshipDescription* EntityDescription::relationship(const QString& name) const
{
    const auto it = m_relationshipByName.constFind(name);
    return it == m_relationshipByName.cend() ? nullptr : &m_relationships[static_cast<std::size_t>(*it)];
}

const ComputedProperty* EntityDescription::computed(const QString& name) const
{
    // Unlike attributes, computed properties are not copied down by finalize(), so the parents are
    // searched here. The nearest entity wins, which lets a subentity replace a parent's property
    // of the same name.
    for (const EntityDescription* e = this; e; e = e->m_parent)
        for (const ComputedProperty& c : e->m_computed)
            if (c.name == name)
                return &c;
    return nullptr;
}

std::unique_ptr<ManagedObject> EntityDescription::instantiate() const
{
    // Where a new-expression would put it: the object's delete gives it back the same way.
    void* memory = ::operator new(m_objectSize);
    // If the constructor throws, no unique_ptr owns the memory yet, so it has to be given back by
    // hand before the exception goes on.
    try {
        return std::unique_ptr<ManagedObject>(m_construct(memory));
    } catch (...) {
        ::operator delete(memory);
        throw;
    }
}

EntityBuilder& EntityBuilder::addAttribute(const PropertyKey& key, AttributeType type, AttributeOptions options)
{
    AttributeDescription a;
    a.name = key.name();
    a.type = type;
    a.options = std::move(options);
    // The position recorded is the one among the entity's own attributes, so it must be taken
    // before the push_back. finalize() shifts it by the number of inherited ones.
    m_entity->m_ownAttributeSerials.emplace_back(key.serial(), static_cast<int>(m_entity->m_attributes.size()));
    m_entity->m_attributes.push_back(std::move(a));
    return *this;
}

EntityBuilder& EntityBuilder::addRelationship(const PropertyKey& key, const QString& destination,
                                              const QString& inverse, bool toMany, DeleteRule rule)
{
    RelationshipDescription r;
    r.name = key.name();
    r.destinationName = destination;
    r.inverseName = inverse;
    r.toMany = toMany;
    r.deleteRule = rule;
    m_entity->m_ownRelationshipSerials.emplace_back(key.serial(), static_cast<int>(m_entity->m_relationships.size()));
    m_entity->m_relationships.push_back(std::move(r));
    return *this;
}

EntityBuilder& EntityBuilder::computed(const QString& name, std::function<QVariant(const ManagedObject&)> get,
                                       std::function<bool(ManagedObject&, const QVariant&)> set)
{
    m_entity->m_computed.push_back({name, std::move(get), std::move(set)});
    return *this;
}

EntityBuilder& EntityBuilder::abstract()
{
    m_entity->m_abstract = true;
    return *this;
}

ObjectModel::ObjectModel(int schemaVersion) : m_schemaVersion(schemaVersion)
{
}

ObjectModel::~ObjectModel() = default;

EntityBuilder ObjectModel::declare(const QString& name, const QString& parentName, std::type_index cls)
{
    require(!m_finalized, "entity declared after finalize", name);
    require(!m_byName.contains(name), "entity declared twice", name);
    require(isPlainName(name), "entity names are plain identifiers", name);
    auto e = std::make_unique<EntityDescription>();
    e->m_name = name;
    e->m_parentName = parentName;
    e->m_class = cls;
    // The index is the position in declaration order. finalize() relies on it to order parents
    // before children, and contexts use it to find an entity's objects.
    e->m_index = static_cast<int>(m_entities.size());
    // The maps and lists keep this bare pointer. It stays valid while m_entities grows, because
    // the vector moves the owning pointers and not the entities.
    EntityDescription* raw = e.get();
    m_byName.insert(name, raw);
    // A class stands for one entity; several entities may share the base class in tests.
    m_byClass.emplace(cls, raw);
    m_entities.push_back(std::move(e));
    m_entityList.push_back(raw);
    return EntityBuilder(raw);
}

void ObjectModel::finalize()
{
    require(!m_finalized, "finalize called twice", QString());
    // Taking a serial here gives an upper bound: keys numbered earlier all lie below it. After
    // keys 0 to 11 it is 12, and each table gets the positions 0 to 11.
    int maxSerial = detail::nextKeySerial();
    // Inheritance: a child's slots start with its parent's, so a slot index found on a parent
    // is valid for every subentity.
    for (auto& e : m_entities) {
        // The entity's own properties are set aside so that the lists can be started again with
        // the parent's.
        std::vector<AttributeDescription> ownAttributes = std::move(e->m_attributes);
        std::vector<RelationshipDescription> ownRelationships = std::move(e->m_relationships);
        e->m_attributes.clear();
        e->m_relationships.clear();
        // -1 marks a key that has no slot in this entity.
        e->m_slotBySerial.assign(static_cast<std::size_t>(maxSerial), -1);
        if (!e->m_parentName.isEmpty()) {
            const EntityDescription* parent = m_byName.value(e->m_parentName);
            // The loop runs in declaration order, so a parent with a smaller index already has its
            // complete lists and tables to copy. The same test rules out an entity that is its own
            // ancestor.
            require(parent && parent->m_index < e->m_index, "parent entity must be declared first", e->m_name);
            e->m_parent = parent;
            e->m_attributes = parent->m_attributes;
            e->m_relationships = parent->m_relationships;
            e->m_slotBySerial = parent->m_slotBySerial;
        }
        const int attributeBase = static_cast<int>(e->m_attributes.size());
        const int relationshipBase = static_cast<int>(e->m_relationships.size());
        for (auto& a : ownAttributes)
            e->m_attributes.push_back(std::move(a));
        for (auto& r : ownRelationships)
            e->m_relationships.push_back(std::move(r));
        // With 3 inherited attributes, the entity's first own one (position 0) gets slot 3.
        // Attributes and relationships are numbered separately, so the same slot number can occur
        // in both.
        for (auto [serial, own] : e->m_ownAttributeSerials)
            e->m_slotBySerial[static_cast<std::size_t>(serial)] = attributeBase + own;
        for (auto [serial, own] : e->m_ownRelationshipSerials)
            e->m_slotBySerial[static_cast<std::size_t>(serial)] = relationshipBase + own;
        for (std::size_t i = 0; i < e->m_attributes.size(); ++i) {
            auto& a = e->m_attributes[i];
            a.index = static_cast<int>(i);
            require(isPlainName(a.name), "attribute names are plain identifiers", a.name);
            require(!a.options.loadsLazily || a.type == AttributeType::Binary, "only binary attributes load lazily",
                    a.name);
            // The list checked includes inherited attributes, so declaring a parent's attribute
            // again in a subentity is fatal too.
            require(!e->m_attributeByName.contains(a.name), "property declared twice", a.name);
            e->m_attributeByName.insert(a.name, a.index);
        }
        for (std::size_t i = 0; i < e->m_relationships.size(); ++i) {
            auto& r = e->m_relationships[i];
            r.index = static_cast<int>(i);
            require(isPlainName(r.name), "relationship names are plain identifiers", r.name);
            require(!e->m_attributeByName.contains(r.name), "property declared twice", r.name);
            e->m_relationshipByName.insert(r.name, r.index);
        }
        // The entity is added to every ancestor, not just its direct parent, so m_subentities
        // lists descendants at any depth.
        for (const EntityDescription* p = e->m_parent; p; p = p->m_parent)
            const_cast<EntityDescription*>(p)->m_subentities.push_back(e.get());
    }
    // A second pass, because a destination may be declared later than the entity that names it.
    // The inverse pointers also lead into other entities' relationship lists, which must have
    // stopped growing by now. Inherited relationships are linked again for each entity, as they
    // were copied before being resolved.
    for (auto& e : m_entities) {
        for (auto& r : e->m_relationships) {
            r.destination = m_byName.value(r.destinationName);
            require(r.destination, "unknown destination entity", r.destinationName);
            if (!r.inverseName.isEmpty()) {
                r.inverse = r.destination->relationship(r.inverseName);
                require(r.inverse, "unknown inverse relationship", r.inverseName);
                // If one side names the other as its inverse, the other must name it back; a pair
                // declared on one side only stops here.
                require(r.inverse->inverseName == r.name, "inverses must name each other", r.name);
            }
        }
    }
    // Set last; from now on declare() refuses new entities and a second finalize() is fatal.
    m_finalized = true;
}

const EntityDescription* ObjectModel::entity(const QString& name) const
{
    // An unknown name gives null, the default value for a pointer.
    return m_byName.value(name);
}

const EntityDescription* ObjectModel::entityForClass(std::type_index cls) const
{
    const auto it = m_byClass.find(cls);
    return it == m_byClass.end() ? nullptr : it->second;
}

} // namespace zn
