#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <type_traits>
#include <vector>

namespace zn {

class ManagedObject;
class ObjectContext;

enum class AttributeType {
    Boolean,
    Integer16,
    Integer32,
    Integer64,
    Float,
    Double,
    String,
    Date,
    Binary,
    Dictionary, // transformable: a JSON-like QVariantMap
};

enum class DeleteRule {
    Nullify, // the other side forgets the deleted object
    Cascade, // the objects on the other side are deleted too
    Deny, // deleting is refused while the relationship is not empty
};

namespace detail {
template <typename T> constexpr AttributeType attributeTypeOf()
{
    if constexpr (std::is_same_v<T, bool>)
        return AttributeType::Boolean;
    else if constexpr (std::is_same_v<T, qint16>)
        return AttributeType::Integer16;
    else if constexpr (std::is_same_v<T, qint32>)
        return AttributeType::Integer32;
    else if constexpr (std::is_same_v<T, qint64>)
        return AttributeType::Integer64;
    else if constexpr (std::is_same_v<T, float>)
        return AttributeType::Float;
    else if constexpr (std::is_same_v<T, double>)
        return AttributeType::Double;
    else if constexpr (std::is_same_v<T, QString>)
        return AttributeType::String;
    else if constexpr (std::is_same_v<T, QDateTime>)
        return AttributeType::Date;
    else if constexpr (std::is_same_v<T, QByteArray>)
        return AttributeType::Binary;
    else {
        static_assert(std::is_same_v<T, QVariantMap>, "unsupported attribute type");
        return AttributeType::Dictionary;
    }
}
int nextKeySerial();
} // namespace detail

// A property name known to the code. Every key object gets a process-wide serial, so an
// entity finds the slot of a key by indexing, without hashing its name.
class PropertyKey {
public:
    explicit PropertyKey(const char* name) : m_name(QString::fromLatin1(name)), m_serial(detail::nextKeySerial()) { }
    PropertyKey(const PropertyKey&) = delete;
    PropertyKey& operator=(const PropertyKey&) = delete;
    const QString& name() const { return m_name; }
    int serial() const { return m_serial; }

private:
    QString m_name;
    int m_serial;
};

template <typename T> class Attribute : public PropertyKey {
public:
    using ValueType = T;
    static constexpr AttributeType type = detail::attributeTypeOf<T>();
    using PropertyKey::PropertyKey;
};

template <typename T> class ToOne : public PropertyKey {
public:
    using Target = T;
    using PropertyKey::PropertyKey;
};

template <typename T> class ToMany : public PropertyKey {
public:
    using Target = T;
    using PropertyKey::PropertyKey;
};

struct AttributeOptions {
    QVariant defaultValue; // given to new objects at insertion; absent when invalid
    bool optional = true; // a non-optional attribute must have a value when the graph is saved
    bool loadsLazily = false; // large binary data read from the store on first access
    int addedInVersion = 1; // schema version that introduced it (older stores lack it)
};

struct AttributeDescription {
    QString name;
    AttributeType type = AttributeType::String;
    AttributeOptions options;
    int index = -1; // slot in ManagedObject's values; stable down the entity hierarchy
};

struct RelationshipDescription {
    QString name;
    QString destinationName;
    QString inverseName;
    bool toMany = false;
    DeleteRule deleteRule = DeleteRule::Nullify;
    int index = -1; // slot in ManagedObject's relationships; stable down the hierarchy
    // Resolved by ObjectModel::finalize:
    const class EntityDescription* destination = nullptr;
    const RelationshipDescription* inverse = nullptr;
};

// A computed property reachable by key (value/setValue) without being stored.
struct ComputedProperty {
    QString name;
    std::function<QVariant(const ManagedObject&)> get;
    std::function<bool(ManagedObject&, const QVariant&)> set; // may be empty: read-only
};

class EntityDescription {
public:
    const QString& name() const { return m_name; }
    const EntityDescription* parent() const { return m_parent; }
    bool isAbstract() const { return m_abstract; }
    bool isKindOf(const EntityDescription& other) const;

    const std::vector<AttributeDescription>& attributes() const { return m_attributes; }
    const std::vector<RelationshipDescription>& relationships() const { return m_relationships; }
    const std::vector<const EntityDescription*>& subentities() const { return m_subentities; }

    const AttributeDescription* attribute(const QString& name) const;
    const RelationshipDescription* relationship(const QString& name) const;
    const ComputedProperty* computed(const QString& name) const;
    // Slot of a typed key, or -1 when this entity has no such property.
    int slotOf(const PropertyKey& key) const
    {
        const auto s = static_cast<std::size_t>(key.serial());
        return s < m_slotBySerial.size() ? m_slotBySerial[s] : -1;
    }

    std::unique_ptr<ManagedObject> instantiate() const;
    // The same object made in memory given: objectSize() bytes, aligned for any scalar.
    std::size_t objectSize() const { return m_objectSize; }
    ManagedObject* construct(void* at) const { return m_construct(at); }
    int index() const { return m_index; } // position in ObjectModel::entities()

private:
    friend class ObjectModel;
    friend class EntityBuilder;
    QString m_name;
    QString m_parentName;
    const EntityDescription* m_parent = nullptr;
    bool m_abstract = false;
    int m_index = -1;
    std::size_t m_objectSize = 0;
    ManagedObject* (*m_construct)(void*) = nullptr;
    std::type_index m_class = typeid(void);
    std::vector<AttributeDescription> m_attributes; // inherited first
    std::vector<RelationshipDescription> m_relationships; // inherited first
    std::vector<ComputedProperty> m_computed;
    std::vector<const EntityDescription*> m_subentities; // direct and indirect
    QHash<QString, int> m_attributeByName;
    QHash<QString, int> m_relationshipByName;
    std::vector<int> m_slotBySerial;
    // Keys of own properties, kept until finalize maps them to slots.
    std::vector<std::pair<int, int>> m_ownAttributeSerials; // (serial, own index)
    std::vector<std::pair<int, int>> m_ownRelationshipSerials; // (serial, own index)
};

// Declares one entity in ObjectModel::entity<T>(); each call returns the builder for chaining.
class EntityBuilder {
public:
    template <typename T> EntityBuilder& attribute(const Attribute<T>& key, AttributeOptions options = {})
    {
        return addAttribute(key, Attribute<T>::type, std::move(options));
    }
    template <typename T>
    EntityBuilder& toOne(const ToOne<T>& key, const QString& destination, const QString& inverse = {},
                         DeleteRule rule = DeleteRule::Nullify)
    {
        return addRelationship(key, destination, inverse, false, rule);
    }
    template <typename T>
    EntityBuilder& toMany(const ToMany<T>& key, const QString& destination, const QString& inverse = {},
                          DeleteRule rule = DeleteRule::Nullify)
    {
        return addRelationship(key, destination, inverse, true, rule);
    }
    EntityBuilder& computed(const QString& name, std::function<QVariant(const ManagedObject&)> get,
                            std::function<bool(ManagedObject&, const QVariant&)> set = {});
    EntityBuilder& abstract();

private:
    friend class ObjectModel;
    explicit EntityBuilder(EntityDescription* e) : m_entity(e) { }
    EntityBuilder& addAttribute(const PropertyKey& key, AttributeType type, AttributeOptions options);
    EntityBuilder& addRelationship(const PropertyKey& key, const QString& destination, const QString& inverse,
                                   bool toMany, DeleteRule rule);
    EntityDescription* m_entity;
};

// Called when a store of an older schema version has been read, before the awake hooks, with
// undo registration off: fill in attributes added since.
using MigrationHook = std::function<void(ObjectContext& context, int storedVersion)>;

// The set of entities of one graph. Declare every entity, then finalize(); a finalized model is
// immutable and may be shared by contexts on several threads.
class ObjectModel {
public:
    explicit ObjectModel(int schemaVersion = 1);
    ~ObjectModel();
    ObjectModel(const ObjectModel&) = delete;
    ObjectModel& operator=(const ObjectModel&) = delete;

    // T derives from ManagedObject (or is ManagedObject itself for a plain entity). The parent
    // entity, when given, must have been declared before.
    template <typename T> EntityBuilder entity(const QString& name, const QString& parentName = {})
    {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        EntityBuilder b = declare(name, parentName, typeid(T));
        b.m_entity->m_objectSize = sizeof(T);
        b.m_entity->m_construct = [](void* at) -> ManagedObject* { return ::new (at) T(); };
        return b;
    }
    void setMigrationHook(MigrationHook hook) { m_migration = std::move(hook); }
    // Resolves destinations and inverses; asserts that the declarations are consistent.
    void finalize();

    int schemaVersion() const { return m_schemaVersion; }
    const MigrationHook& migrationHook() const { return m_migration; }
    const std::vector<const EntityDescription*>& entities() const { return m_entityList; }
    const EntityDescription* entity(const QString& name) const;
    const EntityDescription* entityForClass(std::type_index cls) const;
    template <typename T> const EntityDescription* entityFor() const { return entityForClass(typeid(T)); }

private:
    EntityBuilder declare(const QString& name, const QString& parentName, std::type_index cls);
    int m_schemaVersion;
    bool m_finalized = false;
    std::vector<std::unique_ptr<EntityDescription>> m_entities;
    std::vector<const EntityDescription*> m_entityList;
    QHash<QString, const EntityDescription*> m_byName;
    std::unordered_map<std::type_index, const EntityDescription*> m_byClass;
    MigrationHook m_migration;
};

} // namespace zn
