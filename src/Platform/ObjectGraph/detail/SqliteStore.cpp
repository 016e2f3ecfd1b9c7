// The ".znproj" store: one SQLite table per concrete entity ("zn_id" plus a column per
// attribute and to-one relationship), one table per stored to-many relationship, and
// "zn_metadata". Table and column names come from the model, never from data; every value is
// bound as a parameter.

#include "Platform/ObjectGraph/detail/GraphIO.h"
#include "Platform/ObjectGraph/detail/SqliteStorePrivate.h"

#include <sqlite3.h>

#include <mutex>
#include <optional>
#include <utility>

namespace zn::detail {

using namespace sqlitestore;

namespace {

// Stored values nearly always have their attribute's own type: read those in place, without
// QVariant's conversion machinery.
template <typename T> const T* exactly(const QVariant& v)
{
    return v.metaType() == QMetaType::fromType<T>() ? static_cast<const T*>(v.constData()) : nullptr;
}

qint64 integerOf(const QVariant& v)
{
    if (const auto* n = exactly<qint64>(v))
        return *n;
    if (const auto* n = exactly<qint32>(v))
        return *n;
    if (const auto* b = exactly<bool>(v))
        return *b;
    return v.toLongLong();
}

double realOf(const QVariant& v)
{
    if (const auto* x = exactly<double>(v))
        return *x;
    if (const auto* x = exactly<float>(v))
        return double(*x);
    return v.toDouble();
}

bool bindValue(sqlite3_stmt* s, int column, const QVariant& v, AttributeType type, QString* cause)
{
    if (type == AttributeType::Binary && isLazy(v)) { // only large binary values stay in a file
        const auto bytes = lazyRef(v)->load();
        if (!bytes) {
            if (cause)
                *cause = QStringLiteral("a large value could not be read back from the original file");
            return false;
        }
        // The bytes stay cached in the reference the value holds, so SQLite need not copy them.
        return sqlite3_bind_blob64(s, column, bytes->constData(), static_cast<sqlite3_uint64>(bytes->size()),
                                   SQLITE_STATIC) == SQLITE_OK;
    }
    if (!v.isValid())
        return sqlite3_bind_null(s, column) == SQLITE_OK;
    switch (type) {
    case AttributeType::Boolean:
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        return sqlite3_bind_int64(s, column, integerOf(v)) == SQLITE_OK;
    case AttributeType::Float:
    case AttributeType::Double:
        return sqlite3_bind_double(s, column, realOf(v)) == SQLITE_OK;
    case AttributeType::String: {
        // The value's own text, which outlives the statement's step, needs no copy; a value of
        // another type converts into one that does.
        const bool own = v.typeId() == QMetaType::QString;
        const QString converted = own ? QString() : v.toString();
        const QString& text = own ? *static_cast<const QString*>(v.constData()) : converted;
        const auto lifetime = own ? SQLITE_STATIC : SQLITE_TRANSIENT;
        // SQLite may rewrite ill-formed UTF-16 (a lone surrogate): such a text is kept as its
        // raw code units in a BLOB.
        if (!QStringView(text).isValidUtf16())
            return sqlite3_bind_blob64(s, column, text.constData(), static_cast<sqlite3_uint64>(text.size() * 2),
                                       lifetime) == SQLITE_OK;
        return sqlite3_bind_text16(s, column, text.constData(), static_cast<int>(text.size() * 2), lifetime) ==
               SQLITE_OK;
    }
    case AttributeType::Date:
        return sqlite3_bind_int64(s, column, v.toDateTime().toMSecsSinceEpoch()) == SQLITE_OK;
    case AttributeType::Binary: {
        const QByteArray bytes = v.toByteArray();
        // A non-null pointer keeps an empty value from turning into NULL (absent).
        static const char empty = 0;
        return sqlite3_bind_blob64(s, column, bytes.isEmpty() ? &empty : bytes.constData(),
                                   static_cast<sqlite3_uint64>(bytes.size()), SQLITE_STATIC) == SQLITE_OK;
    }
    case AttributeType::Dictionary: {
        const QByteArray bytes = dictionaryToCbor(v.toMap());
        return sqlite3_bind_blob64(s, column, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()),
                                   SQLITE_TRANSIENT) == SQLITE_OK;
    }
    }
    return false;
}

} // namespace

bool writeSqliteStore(ObjectContext& context, const QString& path, QString* cause)
{
    Db db;
    auto failed = [&](const QString& what) {
        if (cause && cause->isEmpty())
            *cause = what + QStringLiteral(": ") + db.message();
        return false;
    };
    // The file is the empty one made for this save; SQLite takes an empty file as a new database.
    if (db.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) != SQLITE_OK)
        return failed(QStringLiteral("cannot create the file"));
    // The file is new and replaces the old one only when complete, so SQLite's own journal
    // would buy nothing here.
    if (!db.exec(
            QStringLiteral("PRAGMA encoding = 'UTF-16le'; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;")) ||
        !db.exec(QStringLiteral("BEGIN")))
        return failed(QStringLiteral("cannot start writing"));
    if (!db.exec(QStringLiteral("CREATE TABLE zn_metadata (key TEXT PRIMARY KEY, value)")))
        return failed(QStringLiteral("cannot create the metadata"));
    sqlite3_stmt* meta = db.prepare(QStringLiteral("INSERT INTO zn_metadata (key, value) VALUES (?1, ?2)"));
    if (!meta)
        return failed(QStringLiteral("cannot write the metadata"));
    const StoreMeta m = metaOf(context);
    const std::pair<const char*, QVariant> rows[] = {
        {"format", QString::fromLatin1(kGraphFormatName)},
        {"schemaVersion", m.schemaVersion},
        {"storeUUID", m.storeUUID},
        {"nextObjectNumber", m.nextId},
    };
    for (const auto& [key, value] : rows) {
        sqlite3_bind_text(meta, 1, key, -1, SQLITE_STATIC);
        if (value.typeId() == QMetaType::QString)
            bindValue(meta, 2, value, AttributeType::String, cause);
        else
            sqlite3_bind_int64(meta, 2, value.toLongLong());
        if (sqlite3_step(meta) != SQLITE_DONE)
            return failed(QStringLiteral("cannot write the metadata"));
        sqlite3_reset(meta);
    }
    for (const EntityDescription* e : context.model().entities()) {
        if (e->isAbstract())
            continue;
        QStringList columns{QString::fromLatin1(kIdColumn)};
        std::vector<const AttributeDescription*> attributes;
        std::vector<const AttributeDescription*> large;
        std::vector<const RelationshipDescription*> toOnes;
        for (const auto& a : e->attributes()) {
            if (a.options.loadsLazily) {
                large.push_back(&a);
                continue;
            }
            columns << quoted(a.name);
            attributes.push_back(&a);
        }
        for (const auto& r : e->relationships()) {
            if (!r.toMany) {
                columns << quoted(r.name);
                toOnes.push_back(&r);
            }
        }
        // Large values go last in the row: SQLite reaches a column only past the ones before
        // it, so a value stored in front would be walked through on every read of the row.
        for (const AttributeDescription* a : large)
            columns << quoted(a->name);
        // Columns without a declared type keep exactly the storage class each value was bound with.
        QStringList definitions = columns;
        definitions[0] += QStringLiteral(" INTEGER PRIMARY KEY");
        if (!db.exec(
                QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(e->name()), definitions.join(QStringLiteral(", ")))))
            return failed(QStringLiteral("cannot create a table"));
        QStringList params;
        for (int i = 1; i <= columns.size(); ++i)
            params << QStringLiteral("?%1").arg(i);
        sqlite3_stmt* insert = db.prepare(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(quoted(e->name()), columns.join(QStringLiteral(", ")), params.join(QStringLiteral(", "))));
        if (!insert)
            return failed(QStringLiteral("cannot prepare a table"));
        std::vector<std::pair<const RelationshipDescription*, sqlite3_stmt*>> joins;
        for (const auto& r : e->relationships()) {
            if (!isStoredToMany(r))
                continue;
            const QString table = quoted(joinTable(*e, r));
            if (!db.exec(
                    QStringLiteral("CREATE TABLE %1 (zn_id INTEGER NOT NULL, member INTEGER NOT NULL)").arg(table)))
                return failed(QStringLiteral("cannot create a table"));
            sqlite3_stmt* s = db.prepare(QStringLiteral("INSERT INTO %1 (zn_id, member) VALUES (?1, ?2)").arg(table));
            if (!s)
                return failed(QStringLiteral("cannot prepare a table"));
            joins.emplace_back(&r, s);
        }
        const std::vector<ManagedObject*> objects = objectsToWrite(context, *e);
        for (ManagedObject* o : objects) {
            sqlite3_bind_int64(insert, 1, o->idNumber());
            int column = 2;
            for (const AttributeDescription* a : attributes)
                if (!bindValue(insert, column++, storedValue(*o, a->index), a->type, cause))
                    return failed(QStringLiteral("cannot store a value"));
            for (const RelationshipDescription* r : toOnes) {
                ManagedObject* t = storedTarget(*o, r->index);
                if (t)
                    sqlite3_bind_int64(insert, column++, t->idNumber());
                else
                    sqlite3_bind_null(insert, column++);
            }
            // Bound like any other value. Written into a zeroed place after the insert instead,
            // a large value cost more: its zeroed pages left the page cache before they were
            // filled, so they were written twice and read back once.
            for (const AttributeDescription* a : large)
                if (!bindValue(insert, column++, storedValue(*o, a->index), a->type, cause))
                    return failed(QStringLiteral("cannot store a value"));
            // Every column is bound again for the next row: no clearing needed.
            if (sqlite3_step(insert) != SQLITE_DONE)
                return failed(QStringLiteral("cannot store an object"));
            sqlite3_reset(insert);
        }
        // One table after the other: rows appended to two tables in turn spread each one's
        // pages over the cache.
        for (const auto& [r, s] : joins) {
            for (ManagedObject* o : objects) {
                for (ManagedObject* member : storedMembers(*o, r->index)) {
                    sqlite3_bind_int64(s, 1, o->idNumber());
                    sqlite3_bind_int64(s, 2, member->idNumber());
                    if (sqlite3_step(s) != SQLITE_DONE)
                        return failed(QStringLiteral("cannot store a relationship"));
                    sqlite3_reset(s);
                }
            }
        }
    }
    if (!db.exec(QStringLiteral("COMMIT")) || !db.exec(QStringLiteral("PRAGMA journal_mode = DELETE")))
        return failed(QStringLiteral("cannot finish writing"));
    return true;
}

LazyFile::~LazyFile()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

void LazyFile::adopt(sqlite3* db)
{
    std::lock_guard lock(m_mutex);
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = db;
}

std::optional<QByteArray> LazyFile::read(const QString& table, const QString& column, qint64 id)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return std::nullopt;
    sqlite3_stmt* s = nullptr;
    const QByteArray sql =
        QStringLiteral("SELECT %1 FROM %2 WHERE zn_id = ?1").arg(quoted(column), quoted(table)).toUtf8();
    if (sqlite3_prepare_v2(m_db, sql.constData(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK)
        return std::nullopt;
    std::optional<QByteArray> bytes;
    sqlite3_bind_int64(s, 1, id);
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) == SQLITE_BLOB)
        bytes = blobAt(s, 0);
    sqlite3_finalize(s);
    return bytes;
}

void LazyFile::moveTo(const QString& path)
{
    Db db;
    if (db.open(path, SQLITE_OPEN_READONLY) != SQLITE_OK)
        return; // the old file, held open, still gives the same values
    db.distrustSchema();
    adopt(db.release());
}

std::optional<QByteArray> LazyBlob::load()
{
    std::lock_guard lock(mutex);
    if (!bytes)
        bytes = file->read(table, column, id);
    return bytes;
}

} // namespace zn::detail
