// Reading the ".znproj" store into a graph, its tables in pieces on threads of their own.

#include "Platform/ObjectGraph/detail/GraphIO.h"
#include "Platform/ObjectGraph/detail/SqliteStorePrivate.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace zn::detail {

using namespace sqlitestore;

namespace {

// The value of one column as the attribute's type, into out (left as it is for NULL); false
// when the file holds something else there.
bool readValue(sqlite3_stmt* s, int column, AttributeType type, QVariant& out)
{
    const int storage = sqlite3_column_type(s, column);
    if (storage == SQLITE_NULL)
        return true;
    switch (type) {
    case AttributeType::Boolean:
        if (storage != SQLITE_INTEGER)
            return false;
        putValue(out, sqlite3_column_int64(s, column) != 0);
        return true;
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64: {
        if (storage != SQLITE_INTEGER)
            return false;
        const qint64 n = sqlite3_column_int64(s, column);
        if (type == AttributeType::Integer16) {
            if (n < INT16_MIN || n > INT16_MAX)
                return false;
            putValue(out, static_cast<qint16>(n));
            return true;
        }
        if (type == AttributeType::Integer32) {
            if (n < INT32_MIN || n > INT32_MAX)
                return false;
            putValue(out, static_cast<qint32>(n));
            return true;
        }
        putValue(out, n);
        return true;
    }
    case AttributeType::Float:
    case AttributeType::Double: {
        if (storage != SQLITE_FLOAT && storage != SQLITE_INTEGER)
            return false;
        const double x = sqlite3_column_double(s, column);
        if (type == AttributeType::Float)
            putValue(out, static_cast<float>(x));
        else
            putValue(out, x);
        return true;
    }
    case AttributeType::String:
        if (storage == SQLITE_BLOB) {
            const QByteArray units = blobAt(s, column);
            if (units.size() % 2)
                return false;
            putValue(out, QString(reinterpret_cast<const QChar*>(units.constData()), units.size() / 2));
            return true;
        }
        if (storage != SQLITE_TEXT)
            return false;
        putValue(out, textAt(s, column));
        return true;
    case AttributeType::Date:
        if (storage != SQLITE_INTEGER)
            return false;
        out = QVariant(QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(s, column), Qt::UTC));
        return true;
    case AttributeType::Binary:
        if (storage != SQLITE_BLOB)
            return false;
        putValue(out, blobAt(s, column));
        return true;
    case AttributeType::Dictionary: {
        if (storage != SQLITE_BLOB)
            return false;
        const auto map = dictionaryFromCbor(blobAt(s, column));
        if (!map)
            return false;
        out = QVariant(*map);
        return true;
    }
    }
    return false;
}

quint32 be32(const unsigned char* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// A SQLite file shorter than its header says has lost its end.
bool looksTruncated(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = f.read(100);
    if (header.size() < 100)
        return true;
    const auto* h = reinterpret_cast<const unsigned char*>(header.constData());
    quint32 pageSize = (quint32(h[16]) << 8) | h[17];
    if (pageSize == 1)
        pageSize = 65536;
    const quint32 pages = be32(h + 28);
    const bool countValid = be32(h + 24) == be32(h + 92);
    return countValid && pages > 0 && static_cast<quint64>(f.size()) < quint64(pageSize) * pages;
}

// Threads that stay: each keeps its allocator's memory warm from one read to the next, where a
// fresh thread would fault every page of it in again. Threads of their own rather than a pool's,
// whose tasks may be waiting for the thread that opens the file; standard locks, which thread
// checkers see through. One read at a time has them.
class ReaderThreads {
public:
    static ReaderThreads& instance()
    {
        static ReaderThreads threads;
        return threads;
    }
    ~ReaderThreads()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    // Runs job on up to count of the threads; answers on how many (none while another read has
    // them). When some, wait() then returns once each is done, and lets the threads go.
    int start(int count, std::function<void()> job)
    {
        if (count <= 0)
            return 0;
        std::lock_guard lock(m_mutex);
        if (m_taken)
            return 0;
        while (static_cast<int>(m_threads.size()) < count) {
            try {
                m_threads.emplace_back([this] { serve(); });
            } catch (const std::system_error&) {
                break; // no more threads to be had: those there are do the rest
            }
        }
        m_toTake = m_running = std::min(count, static_cast<int>(m_threads.size()));
        if (m_running == 0)
            return 0;
        m_taken = true;
        m_job = std::move(job);
        m_wake.notify_all();
        return m_running;
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_running == 0; });
        m_job = {};
        m_taken = false;
    }

private:
    ReaderThreads() = default;
    void serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || m_toTake > 0; });
            if (m_stopping)
                return;
            --m_toTake;
            lock.unlock();
            // Not copied: the job stays until every thread running it is done.
            try {
                m_job();
            } catch (...) {
                // The job keeps its own errors; this thread must still count itself done.
            }
            lock.lock();
            if (--m_running == 0)
                m_done.notify_all();
        }
    }
    std::mutex m_mutex; // guards everything below
    std::condition_variable m_wake, m_done;
    std::vector<std::thread> m_threads;
    std::function<void()> m_job;
    int m_toTake = 0; // threads still to take the job
    int m_running = 0; // threads that have the job and are not done
    bool m_taken = false; // by a read, until its wait() returns
    bool m_stopping = false;
};

// The columns of one entity's table that a read takes, as the file has them.
struct Column {
    const AttributeDescription* attribute = nullptr;
    const RelationshipDescription* toOne = nullptr;
};

struct TablePlan {
    const EntityDescription* entity = nullptr;
    std::vector<Column> columns;
    QString select; // every row, by number
    QString range; // the rows numbered ?1 to ?2, by number
    // Numbered by the row id (the table as a save makes it): its numbers are all integers, so
    // ranges of them take every row, and the first and last are found without a scan.
    bool rowidKeyed = false;
};

// What the read of one table, or of a range of its numbers, found: its objects in file order,
// made and filled but not yet registered, and where it stopped if it did.
struct TablePiece {
    const TablePlan* plan = nullptr;
    std::optional<std::pair<qint64, qint64>> range;
    qint64 estimate = 0; // rows, about
    std::vector<std::unique_ptr<ManagedObject>> objects;
    std::vector<GraphBuilder::OneLink> links;
    bool madeLazy = false;
    std::optional<ZNError> error;
    std::optional<qint64> failedId; // the number of the row it stopped at, when it had one
    void clear()
    {
        objects.clear();
        links.clear();
        madeLazy = false;
        error.reset();
        failedId.reset();
    }
};

// Reads pieces of tables into objects. Touches nothing but the pieces and the objects it
// makes, so that each thread may run one with a connection of its own.
class PieceReader {
public:
    PieceReader(ObjectContext::Private& context, const QString& path, std::shared_ptr<LazyFile> lazyFile)
        : m_context(context), m_path(path), m_lazyFile(std::move(lazyFile))
    {
    }

    // False when the piece stopped at an error, kept in it.
    bool read(Db& db, TablePiece& piece)
    {
        const TablePlan& plan = *piece.plan;
        sqlite3_stmt* rows = db.prepare(piece.range ? plan.range : plan.select);
        if (!rows)
            return stop(piece, db.message());
        if (piece.range) {
            sqlite3_bind_int64(rows, 1, piece.range->first);
            sqlite3_bind_int64(rows, 2, piece.range->second);
        }
        // Numbers far apart make a large estimate for few rows: beyond a bound, the list grows.
        piece.objects.reserve(static_cast<std::size_t>(std::clamp<qint64>(piece.estimate, 0, qint64(1) << 16)));
        ObjectCarver carver(*plan.entity);
        int rc;
        while ((rc = sqlite3_step(rows)) == SQLITE_ROW)
            if (!readRow(piece, carver, rows))
                return false;
        if (rc != SQLITE_DONE)
            return stop(piece, db.message());
        db.finalize(rows);
        return true;
    }

private:
    bool stop(TablePiece& piece, const QString& what, std::optional<qint64> id = std::nullopt)
    {
        piece.error = storeError(ObjectGraphError::Corrupt, m_path, what);
        piece.failedId = id;
        return false;
    }
    // Stops at a column of the row just made: its object goes, with the links read from it, so
    // that its number is checked as the row's (an invalid or repeated number is reported first)
    // and the column's error after.
    bool stopInRow(TablePiece& piece, std::size_t linksBeforeRow, const QString& what, qint64 id)
    {
        piece.links.resize(linksBeforeRow);
        piece.objects.pop_back();
        return stop(piece, what, id);
    }

    bool readRow(TablePiece& piece, ObjectCarver& carver, sqlite3_stmt* rows)
    {
        const EntityDescription& e = *piece.plan->entity;
        if (sqlite3_column_type(rows, 0) != SQLITE_INTEGER)
            return stop(piece, QStringLiteral("an object of %1 has no number").arg(e.name()));
        const qint64 id = sqlite3_column_int64(rows, 0);
        std::unique_ptr<ManagedObject> made = carver.make();
        ManagedObject* o = made.get();
        m_context.prepare(*o, e, id);
        piece.objects.push_back(std::move(made));
        const std::size_t linksBeforeRow = piece.links.size();
        QVariant* values = GraphBuilder::valuesOf(o);
        const std::vector<Column>& columns = piece.plan->columns;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const int column = static_cast<int>(i) + 1;
            const Column& c = columns[i];
            if (c.toOne) {
                const int t = sqlite3_column_type(rows, column);
                if (t == SQLITE_INTEGER)
                    piece.links.push_back(GraphBuilder::oneLink(o, c.toOne->index, sqlite3_column_int64(rows, column)));
                else if (t != SQLITE_NULL)
                    return stopInRow(piece, linksBeforeRow,
                                     QStringLiteral("“%1” of object %2 is not a link").arg(c.toOne->name).arg(id), id);
                continue;
            }
            if (c.attribute->options.loadsLazily) {
                if (sqlite3_column_int64(rows, column)) {
                    values[c.attribute->index] = lazyValue(e, *c.attribute, id);
                    piece.madeLazy = true;
                }
                continue;
            }
            // Straight into the new object's value: no variant is moved on the way.
            if (!readValue(rows, column, c.attribute->type, values[c.attribute->index]))
                return stopInRow(
                    piece, linksBeforeRow,
                    QStringLiteral("“%1” of object %2 has a value of the wrong kind").arg(c.attribute->name).arg(id),
                    id);
        }
        return true;
    }

    QVariant lazyValue(const EntityDescription& e, const AttributeDescription& a, qint64 id)
    {
        auto blob = std::make_shared<LazyBlob>();
        blob->file = m_lazyFile;
        blob->table = e.name();
        blob->column = a.name;
        blob->id = id;
        return QVariant::fromValue(LazyBlobRef(blob));
    }

    ObjectContext::Private& m_context;
    const QString& m_path;
    std::shared_ptr<LazyFile> m_lazyFile;
};

// Reads a ".znproj" into a GraphBuilder, step by step; each step answers false with the error
// set.
class SqliteReader {
public:
    SqliteReader(GraphBuilder& builder, ZNError* error)
        : m_builder(builder), m_context(builder.context()), m_path(builder.path()), m_error(error)
    {
    }

    bool read()
    {
        return openFile() && checkSchema() && readMeta() && readObjects() && readMemberTables() &&
               keepFileForLazyValues();
    }

private:
    bool corrupt(const QString& what) { return fail(m_error, storeError(ObjectGraphError::Corrupt, m_path, what)); }
    bool notOurs() { return fail(m_error, storeError(ObjectGraphError::NotOurs, m_path)); }

    bool openFile()
    {
        if (looksTruncated(m_path))
            return fail(m_error, storeError(ObjectGraphError::Truncated, m_path));
        if (m_db.open(m_path, SQLITE_OPEN_READONLY) != SQLITE_OK)
            return corrupt(m_db.message());
        m_db.distrustSchema();
        // One read transaction for the whole read: its lock keeps writers off the file, so
        // every table, whichever connection reads it, is of the same version.
        if (!m_db.exec(QStringLiteral("BEGIN")))
            return corrupt(m_db.message());
        // No whole-file check first: it read the file once more than the open itself (more than
        // all the rows take), and each page an open reads is checked as it is read; a large
        // value left in the file is checked when it is read, and reads as absent when damaged.
        sqlite3_stmt* probe = m_db.prepare(QStringLiteral("SELECT count(*) FROM sqlite_schema"));
        if (!probe || sqlite3_step(probe) != SQLITE_ROW)
            return m_db.code() == SQLITE_NOTADB ? notOurs() : corrupt(m_db.message());
        return true;
    }

    // Only plain tables and the indexes of their keys: a view, a trigger, a virtual table or
    // a computed column could make reading a table run for ever or grow without end.
    bool checkSchema()
    {
        sqlite3_stmt* objects = m_db.prepare(QStringLiteral("SELECT type, name, sql FROM sqlite_schema"));
        if (!objects)
            return corrupt(m_db.message());
        int rc;
        while ((rc = sqlite3_step(objects)) == SQLITE_ROW) {
            const QString type = textAt(objects, 0);
            const QString name = textAt(objects, 1);
            const QString sql = textAt(objects, 2).simplified();
            const bool plainTable =
                type == QLatin1String("table") && !sql.startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive);
            const bool keyIndex = type == QLatin1String("index") && sqlite3_column_type(objects, 2) == SQLITE_NULL;
            if (!plainTable && !keyIndex)
                return corrupt(QStringLiteral("it holds the %1 “%2”, which a project never has").arg(type, name));
            if (plainTable)
                m_tableSql.insert(name, sql);
        }
        return rc == SQLITE_DONE || corrupt(m_db.message());
    }

    bool readMeta()
    {
        sqlite3_stmt* meta = m_db.prepare(QStringLiteral("SELECT key, value FROM zn_metadata"));
        if (!meta)
            return notOurs();
        StoreMeta m;
        QString format;
        int rc;
        while ((rc = sqlite3_step(meta)) == SQLITE_ROW) {
            const QString key = textAt(meta, 0);
            if (key == QLatin1String("format"))
                format = textAt(meta, 1);
            else if (key == QLatin1String("schemaVersion"))
                m.schemaVersion =
                    static_cast<int>(std::clamp<sqlite3_int64>(sqlite3_column_int64(meta, 1), 0, INT_MAX));
            else if (key == QLatin1String("storeUUID"))
                m.storeUUID = textAt(meta, 1);
            else if (key == QLatin1String("nextObjectNumber"))
                m.nextId = sqlite3_column_int64(meta, 1);
        }
        if (rc != SQLITE_DONE)
            return corrupt(m_db.message());
        if (format != QLatin1String(kGraphFormatName))
            return notOurs();
        if (!m_builder.begin(m, m_error))
            return false;
        m_builder.expect(m.nextId, QFileInfo(m_path).size());
        return true;
    }

    // The columns the file has of each stored property; attributes added to the model since
    // read as absent. Empty when the file's version did not have the entity.
    std::optional<QSet<QString>> columnsOf(const EntityDescription& e, ZNError* error)
    {
        QSet<QString> present;
        sqlite3_stmt* info = m_db.prepare(QStringLiteral("PRAGMA table_xinfo(%1)").arg(quoted(e.name())));
        if (!info) {
            fail(error, storeError(ObjectGraphError::Corrupt, m_path, m_db.message()));
            return std::nullopt;
        }
        while (sqlite3_step(info) == SQLITE_ROW) {
            if (sqlite3_column_int(info, 6) != 0) { // hidden: computed, not stored
                fail(error, storeError(ObjectGraphError::Corrupt, m_path,
                                       QStringLiteral("table %1 has a computed column").arg(e.name())));
                return std::nullopt;
            }
            present.insert(textAt(info, 1));
        }
        return present;
    }

    bool readObjects()
    {
        std::vector<TablePlan> plans;
        plans.reserve(m_context.model().entities().size()); // pieces point into it
        // A table the file cannot give the columns of ends the read there: tables before it
        // are read first, as their errors come first.
        std::optional<ZNError> planError;
        for (const EntityDescription* e : m_context.model().entities()) {
            if (e->isAbstract())
                continue;
            ZNError error;
            const auto present = columnsOf(*e, &error);
            if (!present) {
                planError = error;
                break;
            }
            if (present->isEmpty())
                continue; // an entity the file's version did not have
            if (!present->contains(QString::fromLatin1(kIdColumn))) {
                planError = storeError(ObjectGraphError::Corrupt, m_path,
                                       QStringLiteral("table %1 has no object numbers").arg(e->name()));
                break;
            }
            plans.push_back(planOf(*e, *present));
        }
        std::vector<TablePiece> pieces = piecesOf(plans);
        m_lazyFile = std::make_shared<LazyFile>(nullptr); // gets the connection at the end
        PieceReader reader(m_context.d(), m_path, m_lazyFile);
        if (!readInParallel(reader, pieces)) {
            for (TablePiece& piece : pieces) {
                piece.clear();
                if (!reader.read(m_db, piece))
                    break; // the rest would not be taken
            }
        }
        bool madeLazy = false;
        for (TablePiece& piece : pieces) {
            for (std::unique_ptr<ManagedObject>& o : piece.objects)
                if (!m_builder.adopt(std::move(o), m_error))
                    return false;
            if (piece.error) {
                if (piece.failedId && !m_builder.acceptsId(*piece.plan->entity, *piece.failedId, m_error))
                    return false;
                return fail(m_error, *piece.error);
            }
            m_builder.addLinks(piece.links);
            madeLazy = madeLazy || piece.madeLazy;
        }
        if (!madeLazy)
            m_lazyFile.reset();
        return !planError || fail(m_error, *planError);
    }

    TablePlan planOf(const EntityDescription& e, const QSet<QString>& present) const
    {
        TablePlan plan;
        plan.entity = &e;
        QStringList select{QString::fromLatin1(kIdColumn)};
        for (const auto& a : e.attributes()) {
            if (!present.contains(a.name))
                continue;
            // A large value is left in the file: only whether it is there is read now. SQLite
            // answers typeof() from the row's header; "IS NOT NULL" would read the whole value.
            select << (a.options.loadsLazily ? QStringLiteral("typeof(%1) <> 'null'").arg(quoted(a.name))
                                             : quoted(a.name));
            plan.columns.push_back({&a, nullptr});
        }
        for (const auto& r : e.relationships()) {
            if (r.toMany || !present.contains(r.name))
                continue;
            select << quoted(r.name);
            plan.columns.push_back({nullptr, &r});
        }
        const QString columns = select.join(QStringLiteral(", "));
        const QString table = quoted(e.name());
        const QString id = QString::fromLatin1(kIdColumn);
        plan.select = QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(columns, table, id);
        plan.range = QStringLiteral("SELECT %1 FROM %2 WHERE %3 BETWEEN ?1 AND ?2 ORDER BY %3").arg(columns, table, id);
        // Exactly as a save declares it; anything else (WITHOUT ROWID, a descending key, another
        // type) may hold numbers that are not integers, which ranges would miss.
        const QString prefix = QStringLiteral("CREATE TABLE %1 (%2 INTEGER PRIMARY KEY, ").arg(table, id);
        const QString sql = m_tableSql.value(e.name());
        plan.rowidKeyed = sql.startsWith(prefix) && sql.endsWith(QLatin1Char(')')) &&
                          !sql.contains(QLatin1String("WITHOUT"), Qt::CaseInsensitive) &&
                          !sql.contains(QLatin1String("--")) && !sql.contains(QLatin1String("/*"));
        return plan;
    }

    // One piece per table, in file order; a large table, when the read will be spread over
    // threads, in ranges of numbers so that no one table holds the others up.
    std::vector<TablePiece> piecesOf(const std::vector<TablePlan>& plans)
    {
        std::vector<TablePiece> pieces;
        std::vector<std::pair<qint64, qint64>> bounds(plans.size(), {1, 0});
        // No row takes less than a byte of the file: a table numbered over more numbers than that
        // is mostly gaps, which ranges would split into pieces with next to nothing in them.
        const quint64 most = static_cast<quint64>(std::max<qint64>(QFileInfo(m_path).size(), 0));
        // The numbers from first to last; unsigned, as the two may be as far apart as numbers go.
        const auto spanOf = [](std::pair<qint64, qint64> b) {
            return static_cast<quint64>(b.second) - static_cast<quint64>(b.first);
        };
        const auto rowsIn = [&](quint64 span) { return static_cast<qint64>(std::min(span, most)) + 1; };
        qint64 total = 0;
        for (std::size_t i = 0; i < plans.size(); ++i) {
            if (!plans[i].rowidKeyed)
                continue;
            // Apart, each is one step down the tree; together they would scan the table.
            sqlite3_stmt* s = m_db.prepare(QStringLiteral("SELECT (SELECT min(%1) FROM %2), (SELECT max(%1) FROM %2)")
                                               .arg(QString::fromLatin1(kIdColumn), quoted(plans[i].entity->name())));
            if (s && sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) == SQLITE_INTEGER) {
                bounds[i] = {sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1)};
                // Numbers of deleted objects are gaps: this may count more rows than there are.
                if (bounds[i].first <= bounds[i].second)
                    total += rowsIn(spanOf(bounds[i]));
            }
            if (s)
                m_db.finalize(s);
        }
        m_threads = threadsFor(total);
        const qint64 pieceRows = std::max<qint64>(total / std::max(1, 3 * m_threads), 1024);
        for (std::size_t i = 0; i < plans.size(); ++i) {
            const auto [first, last] = bounds[i];
            const quint64 span = first <= last ? spanOf(bounds[i]) : 0;
            const qint64 rows = first <= last ? rowsIn(span) : 0;
            if (m_threads < 2 || rows <= pieceRows || span >= most) {
                pieces.push_back({&plans[i], std::nullopt, rows});
                continue;
            }
            // Here span < most, so no number below overflows.
            const qint64 count = std::min<qint64>((rows + pieceRows - 1) / pieceRows, 3 * m_threads);
            const quint64 step = span / static_cast<quint64>(count) + 1; // count steps reach last
            for (quint64 offset = 0; offset <= span; offset += step) {
                const qint64 from = first + static_cast<qint64>(offset);
                const qint64 to = span - offset < step ? last : from + static_cast<qint64>(step) - 1;
                pieces.push_back({&plans[i], std::pair{from, to}, to - from + 1});
                if (to == last)
                    break;
            }
        }
        return pieces;
    }

    static constexpr int kReadThreads = 4;
    // How many threads read a file of about this many rows: one when a serial read does.
    int threadsFor(qint64 rows)
    {
        const ParallelReadTuning& tuning = parallelReadTuning();
        const int ideal = QThread::idealThreadCount();
        if (rows < tuning.minRows || !sqlite3_threadsafe())
            return 1;
        // Beyond a few threads the read is bound by memory, and the other threads only take
        // cores the rest of the application (playback) may want.
        const int threads = tuning.maxThreads > 0 ? tuning.maxThreads : (ideal > 2 ? std::min(ideal, kReadThreads) : 1);
        if (threads < 2)
            return 1;
        // In WAL mode a read lock does not hold writers off: the threads could see different
        // versions of the file.
        sqlite3_stmt* mode = m_db.prepare(QStringLiteral("PRAGMA journal_mode"));
        const bool wal = !mode || sqlite3_step(mode) != SQLITE_ROW ||
                         textAt(mode, 0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
        if (mode)
            m_db.finalize(mode);
        return wal ? 1 : threads;
    }

    // Reads the pieces with a connection per thread, the largest first; false when the read
    // must be made serially instead (one thread, or the file moved meanwhile).
    bool readInParallel(PieceReader& reader, std::vector<TablePiece>& pieces)
    {
        if (m_threads < 2)
            return false;
        std::vector<TablePiece*> order;
        for (TablePiece& piece : pieces)
            order.push_back(&piece);
        std::stable_sort(order.begin(), order.end(),
                         [](const TablePiece* a, const TablePiece* b) { return a->estimate > b->estimate; });
        std::atomic<std::size_t> next{0};
        std::mutex failedMutex;
        std::exception_ptr failed; // the first thread's that ran out of memory, say
        std::atomic<bool> pieceFailed{false};
        // With no connection given, a connection of its own.
        auto work = [&](Db* db) {
            try {
                std::optional<Db> own;
                if (!db) {
                    if (next.load(std::memory_order_relaxed) >= order.size())
                        return;
                    own.emplace();
                    if (own->open(m_path, SQLITE_OPEN_READONLY) != SQLITE_OK)
                        return; // the others take its share
                    own->distrustSchema();
                    db = &*own;
                }
                for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < order.size();)
                    if (!reader.read(*db, *order[i])) {
                        pieceFailed.store(true, std::memory_order_relaxed);
                        next.store(order.size()); // read again serially: the rest would be lost work
                    }
            } catch (...) {
                next.store(order.size());
                std::lock_guard lock(failedMutex);
                if (!failed)
                    failed = std::current_exception();
            }
        };
        // A helper that comes late finds nothing left to do.
        ReaderThreads& helpers = ReaderThreads::instance();
        const bool helped =
            helpers.start(std::min<int>(m_threads - 1, static_cast<int>(order.size()) - 1), [&] { work(nullptr); }) > 0;
        work(&m_db);
        if (helped)
            helpers.wait();
        if (failed)
            std::rethrow_exception(failed);
        // A piece may have failed on a connection of its own (busy behind a writer waiting for the
        // file, out of memory) where the main connection reads it: the serial read tells which,
        // with the errors in the order it finds them.
        if (pieceFailed.load(std::memory_order_relaxed))
            return false;
        // The main connection's read lock has kept the file as it was; a file put in its place
        // meanwhile is another file, which the other connections may have read.
        int moved = 1;
        return sqlite3_file_control(m_db.handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && !moved;
    }

    // Relationship tables, once every object exists.
    bool readMemberTables()
    {
        for (const EntityDescription* e : m_context.model().entities()) {
            if (e->isAbstract())
                continue;
            for (const auto& r : e->relationships()) {
                if (!isStoredToMany(r))
                    continue;
                sqlite3_stmt* rows =
                    m_db.prepare(QStringLiteral("SELECT zn_id, member FROM %1").arg(quoted(joinTable(*e, r))));
                if (!rows)
                    continue; // not in a file of an older version
                int rc;
                while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
                    ManagedObject* o = m_builder.find(sqlite3_column_int64(rows, 0));
                    if (!o || &o->entity() != e)
                        return corrupt(QStringLiteral("“%1” lists a missing object").arg(r.name));
                    m_builder.linkMany(o, r.index, sqlite3_column_int64(rows, 1));
                }
                if (rc != SQLITE_DONE)
                    return corrupt(m_db.message());
            }
        }
        return true;
    }

    // The open connection stays with the graph while large values are still in the file.
    bool keepFileForLazyValues()
    {
        if (m_lazyFile) {
            sqlite3* db = m_db.release();
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); // lets writers in again
            m_lazyFile->adopt(db);
            m_context.d().lazyFile = m_lazyFile;
        }
        return true;
    }

    GraphBuilder& m_builder;
    ObjectContext& m_context;
    const QString& m_path;
    ZNError* m_error;
    Db m_db;
    QHash<QString, QString> m_tableSql; // each table's CREATE statement, by name
    int m_threads = 1;
    std::shared_ptr<LazyFile> m_lazyFile;
};

} // namespace

ParallelReadTuning& parallelReadTuning()
{
    static ParallelReadTuning tuning;
    return tuning;
}

bool readSqliteStore(GraphBuilder& builder, ZNError* error)
{
    return SqliteReader(builder, error).read();
}

QString sqliteStoreUUID(const QString& path)
{
    sqlitestore::Db db;
    if (db.open(path, SQLITE_OPEN_READONLY) != SQLITE_OK)
        return {};
    db.distrustSchema();
    sqlite3_stmt* meta = db.prepare(QStringLiteral("SELECT value FROM zn_metadata WHERE key = 'storeUUID'"));
    return meta && sqlite3_step(meta) == SQLITE_ROW ? textAt(meta, 0) : QString();
}

} // namespace zn::detail
