/*
 * Wraps a SQLite connection so that its statements and handle are cleaned up together, and turns
 * columns into Qt values. A caller opens a Db, applies distrustSchema() before any SQL, then
 * prepares and steps statements. The Db remembers each prepared statement until finalize(),
 * release() or destruction ends it, so an early return leaks nothing. The naming helpers build the
 * SQL identifiers of tables and columns.
 */
#pragma once

// What the writing and the reading of the ".znproj" store share.

#include "Platform/ObjectGraph/detail/GraphIO.h"

#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace zn::detail::sqlitestore {

inline const char* const kIdColumn = "zn_id";

inline QString quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"'); // model names are plain identifiers
}

// An entity "Track" with a relationship "clips" gives Track__clips.
inline QString joinTable(const EntityDescription& e, const RelationshipDescription& r)
{
    return e.name() + QStringLiteral("__") + r.name;
}

class Db {
public:
    ~Db()
    {
        finalizeStatements();
        if (m_db)
            sqlite3_close_v2(m_db);
    }
    int open(const QString& path, int flags)
    {
        // NOMUTEX drops SQLite's lock on the connection, so only one thread at a time may use a
        // Db; parallel reads open one each. A failed open usually still leaves a handle, which
        // message() reads and the destructor closes.
        return sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    }
    // A file is data, not code: no schema object may run anything, and a crafted schema
    // cannot ask for more than our own files need.
    void distrustSchema()
    {
        const int off[] = {SQLITE_DBCONFIG_TRUSTED_SCHEMA, SQLITE_DBCONFIG_ENABLE_TRIGGER, SQLITE_DBCONFIG_ENABLE_VIEW,
                           SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION};
        for (int option : off)
            sqlite3_db_config(m_db, option, 0, nullptr);
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        // Zero attached databases makes ATTACH fail; 1 << 20 caps SQL text at 1,048,576 bytes.
        const std::pair<int, int> limits[] = {
            {SQLITE_LIMIT_SQL_LENGTH, 1 << 20},     {SQLITE_LIMIT_EXPR_DEPTH, 64},
            {SQLITE_LIMIT_COMPOUND_SELECT, 4},      {SQLITE_LIMIT_VDBE_OP, 1 << 20},
            {SQLITE_LIMIT_FUNCTION_ARG, 8},         {SQLITE_LIMIT_ATTACHED, 0},
            {SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 64}, {SQLITE_LIMIT_VARIABLE_NUMBER, 16},
            {SQLITE_LIMIT_TRIGGER_DEPTH, 1},
        };
        for (const auto& [limit, value] : limits)
            sqlite3_limit(m_db, limit, value);
    }
    sqlite3* handle() const { return m_db; }
    // Hands the connection over; statements made so far are finalized.
    sqlite3* release()
    {
        finalizeStatements();
        // With m_db null the destructor closes nothing: the receiver must close the connection.
        return std::exchange(m_db, nullptr);
    }
    // SQLite's message, and the system's reason behind a failed read or write.
    QString message() const
    {
        if (!m_db)
            return QStringLiteral("no database");
        QString text = QString::fromUtf8(sqlite3_errmsg(m_db));
        int code = 0;
        // Falls back to the connection's own system error when the file reports none; zero from
        // both adds no suffix.
        if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_LAST_ERRNO, &code) != SQLITE_OK || code == 0)
            code = sqlite3_system_errno(m_db);
        if (code)
            text += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(code)));
        return text;
    }
    int code() const { return m_db ? sqlite3_errcode(m_db) : SQLITE_ERROR; }
    bool exec(const QString& sql)
    {
        return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_stmt* prepare(const QString& sql)
    {
        sqlite3_stmt* s = nullptr;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, text.constData(), static_cast<int>(text.size()), &s, nullptr) != SQLITE_OK)
            return nullptr;
        m_statements.push_back(s);
        return s;
    }
    void finalize(sqlite3_stmt* s)
    {
        // s must come from this Db's prepare() and not be finalized yet, since erasing end() is
        // undefined.
        m_statements.erase(std::find(m_statements.begin(), m_statements.end(), s));
        sqlite3_finalize(s);
    }

private:
    void finalizeStatements()
    {
        for (sqlite3_stmt* s : m_statements)
            sqlite3_finalize(s);
        m_statements.clear();
    }
    sqlite3* m_db = nullptr;
    std::vector<sqlite3_stmt*> m_statements;
};

inline QString textAt(sqlite3_stmt* s, int column)
{
    const auto* data = static_cast<const char16_t*>(sqlite3_column_text16(s, column));
    // Asked after the text call, which may convert to UTF-16 first; the count is in bytes, so "ab"
    // gives 4 and two units.
    const int bytes = sqlite3_column_bytes16(s, column);
    return QString::fromUtf16(data, bytes / 2);
}

inline QByteArray blobAt(sqlite3_stmt* s, int column)
{
    const void* data = sqlite3_column_blob(s, column);
    const int bytes = sqlite3_column_bytes(s, column);
    // NULL and a zero-length blob both give an empty, non-null array; callers that must tell them
    // apart check the column type first.
    return bytes > 0 ? QByteArray(static_cast<const char*>(data), bytes) : QByteArray("");
}

} // namespace zn::detail::sqlitestore
