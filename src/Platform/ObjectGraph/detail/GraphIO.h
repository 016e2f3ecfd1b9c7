#pragma once

// What the three stores share: which properties are stored, how a graph is walked for
// writing, and the builder that turns what a reader found into a context.

#include "Platform/ObjectGraph/detail/ContextPrivate.h"

#include <new>

namespace zn::detail {

inline constexpr const char* kGraphFormatName = "zarnel-object-graph";

// The error a reader gives, naming the file.
ZNError storeError(ObjectGraphError code, const QString& path, const QString& detail = {});

// To-many relationships whose members a store lists. A to-many whose inverse is to-one is
// rebuilt from that side; of a many-to-many pair, one side is stored.
bool isStoredToMany(const RelationshipDescription& r);

struct StoreMeta {
    int schemaVersion = 0;
    QString storeUUID;
    qint64 nextId = 1;
};

// Live objects of one concrete entity, by ascending id.
std::vector<ManagedObject*> objectsToWrite(const ObjectContext& context, const EntityDescription& entity);
StoreMeta metaOf(const ObjectContext& context);
// Reads every lazy value that is still in a file (before writing a format that cannot refer
// to it). False when one cannot be read.
bool materializeLazyValues(ObjectContext& context, ZNError* error);
const QVariant& storedValue(const ManagedObject& o, int slot); // lazy references stay as they are
const std::vector<ManagedObject*>& storedMembers(const ManagedObject& o, int slot);
ManagedObject* storedTarget(const ManagedObject& o, int slot);

QByteArray dictionaryToCbor(const QVariantMap& map);
std::optional<QVariantMap> dictionaryFromCbor(const QByteArray& bytes);

// Puts a value into a slot read into: one still empty, as a new object's are, takes it in
// place (QVariant's own constructors are out of line and copy); any other is replaced.
template <typename T> void putValue(QVariant& slot, T&& value)
{
    using V = std::decay_t<T>;
    static_assert(QVariant::Private::CanUseInternalSpace<V>);
    QVariant::Private& d = slot.data_ptr();
    if (d.is_shared || d.packedType != 0) {
        slot = QVariant::fromValue<V>(std::forward<T>(value));
        return;
    }
    d = QVariant::Private(QMetaType::fromType<V>());
    new (&d.data.data) V(std::forward<T>(value));
}

// Fills a fresh context from a store; finish() links, checks, migrates and awakes. A failure
// leaves the context to be thrown away, so nothing half-read escapes.
class GraphBuilder {
public:
    GraphBuilder(ObjectContext& context, QString path);
    ObjectContext& context() { return m_context; }
    const QString& path() const { return m_path; }
    // Refuses stores that are newer than the model.
    bool begin(const StoreMeta& meta, ZNError* error);
    // Room for about this many objects, so the registry grows once: the header's next number
    // bounds the count, and so does the file's size.
    void expect(qint64 nextId, qint64 fileSize);
    ManagedObject* create(const EntityDescription& entity, qint64 id, ZNError* error);
    // False, with the error create() gives, when no new object may take this number.
    bool acceptsId(const EntityDescription& entity, qint64 id, ZNError* error) const;
    // Registers an object another thread made and prepared (see ObjectContext::Private::prepare)
    // as create() would have: the same checks, in the same order.
    ManagedObject* adopt(std::unique_ptr<ManagedObject> o, ZNError* error);
    // An object read so far, of any entity.
    ManagedObject* find(qint64 id) const;
    void setAttribute(ManagedObject* o, int slot, QVariant v);
    // The value of a new object, to be read into.
    QVariant& valueOf(ManagedObject* o, int slot) { return valuesOf(o)[slot]; }
    // All values of a new object, by slot, to be read into.
    static QVariant* valuesOf(ManagedObject* o);
    void linkOne(ManagedObject* o, int slot, qint64 target) { m_toOne.push_back(oneLink(o, slot, target)); }
    // A to-one link kept until every object exists. The slot's place is taken while the object
    // is at hand, so that linking can fetch it ahead.
    struct OneLink {
        ManagedObject* object;
        const RelationshipDescription* relationship;
        RelationSlot* place;
        qint64 target;
    };
    // Touches only o: a reading thread may make links and hand them over with addLinks().
    static OneLink oneLink(ManagedObject* o, int slot, qint64 target);
    void addLinks(const std::vector<OneLink>& links) { m_toOne.insert(m_toOne.end(), links.begin(), links.end()); }
    void linkMany(ManagedObject* o, int slot, qint64 member) { m_toMany.push_back({o, slot, member}); }
    bool finish(ZNError* error);

private:
    // Owners (the to-one side of a cascading relationship, such as a script node's parent)
    // form trees: a file in which an object owns itself, directly or not, would send every walk
    // up the tree round for ever. The depth limit keeps the walks down a tree, which recurse,
    // within the stack: a chain of owners holds at most this many objects.
    static constexpr std::size_t kMaxOwnerDepth = 1000;
    bool checkOwners(ZNError* error) const;

    struct Link {
        ManagedObject* object;
        int slot;
        qint64 target;
    };
    ZNError corrupt(const QString& detail) const;
    ManagedObject*& place(qint64 id);
    ObjectContext& m_context;
    QString m_path;
    StoreMeta m_meta;
    qint64 m_maxId = 0;
    std::vector<OneLink> m_toOne;
    std::vector<Link> m_toMany;
    // Objects by number while the file is read: numbers are dense from 1, so an array does for
    // those up to a bound the file's size sets, without hashing; any further ones are hashed.
    // The context's own index is built when it is first asked.
    std::vector<ManagedObject*> m_dense;
    FlatIndex<qint64, ManagedObject*> m_sparse;
    std::vector<std::unique_ptr<ObjectCarver>> m_carvers; // by entity index, made on first use
};

// Writers fill the file at path (an empty file made for them) and, on failure, say why in
// cause; the error itself names the project, not the file being written.
bool writeSqliteStore(ObjectContext& context, const QString& path, QString* cause);
bool readSqliteStore(GraphBuilder& builder, ZNError* error);
// When a SQLite read spreads its tables over threads: from about minRows rows on, with up to
// maxThreads threads (0: a few, never on one or two cores). Tests lower the bar so that a small
// file takes that path.
struct ParallelReadTuning {
    qint64 minRows = 20000;
    int maxThreads = 0;
};
ParallelReadTuning& parallelReadTuning();
bool writeBinaryStore(ObjectContext& context, const QString& path, QString* cause);
// The container header that goes before a ".znprojb" body (also lets fuzzers reach the body
// past the checksum).
QByteArray binaryStoreHeader(QByteArrayView body);
bool readBinaryStore(GraphBuilder& builder, ZNError* error);
bool writeXmlStore(ObjectContext& context, const QString& path, QString* cause);
bool readXmlStore(GraphBuilder& builder, ZNError* error);
// The id in a store file's header, read without the rest; empty when there is none to read.
QString sqliteStoreUUID(const QString& path);
QString binaryStoreUUID(const QString& path);
QString xmlStoreUUID(const QString& path);

// Writes parts one after the other into the file at path; on failure cause names the system's
// reason (a full disk says so).
bool writeFileContents(const QString& path, std::initializer_list<QByteArrayView> parts, QString* cause);

// The file a save to path writes: the end of the chain when path is a symbolic link, so the
// link stays a link and its target gets the new content.
QString resolvedStorePath(const QString& path);

// Writes through a temporary file in the destination's folder: write(tempPath) fills it, then
// it is flushed to disk and renamed over the destination, so the old file stays whole until the
// new one is complete. The new file keeps the old one's permissions; a read-only destination is
// refused. Temporaries left by earlier saves that were cut short go first.
// expected, when given, is the file the write may replace: another one found there, before the
// write and again just before the rename, refuses it with ChangedOnDisk (no file there is
// fine). written, when given, receives the stamp of the new file.
bool replaceFileAtomically(const QString& destination, const std::function<bool(const QString&, QString*)>& write,
                           const std::function<bool(const QString&)>& beforeReplace, ZNError* error,
                           const std::optional<FileStamp>& expected = std::nullopt, FileStamp* written = nullptr);

// Removes the hidden temporaries of the project at path that no save is writing any more (a
// save killed before its rename leaves one behind).
void removeStaleTemporaries(const QString& path);

} // namespace zn::detail
