#pragma once

#include "platform/core/Error.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

class Connection;

// A prepared statement. Values bind as: null QVariant -> NULL, bool and integers -> INTEGER,
// double -> REAL, QString -> TEXT, QByteArray -> BLOB, QDateTime -> INTEGER milliseconds since the
// epoch (NULL when invalid), ObjectID -> its key.
class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    ~Statement();

    bool isValid() const { return m_statement != nullptr; }
    void bind(int index, const QVariant& value);  // 1-based
    void bindAll(const QVariantList& values);
    // Advances to the next row; false at the end or on failure (see lastError of the connection).
    bool step();
    // Runs a statement that returns no rows; false on failure.
    bool run();
    void reset();

    int columnCount() const;
    bool isNull(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;
    // The column's value as stored: qint64, double, QString, QByteArray or null.
    QVariant value(int column) const;

private:
    friend class Connection;
    Statement(Connection* connection, sqlite3_stmt* statement) : m_connection(connection), m_statement(statement) {}

    Connection* m_connection = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    bool m_failed = false;
};

// One SQLite connection, used by one thread at a time. Registers the store's text functions:
// fold(text) for case- and diacritic-insensitive matching.
class Connection {
public:
    static std::unique_ptr<Connection> open(const QString& path, Error* error);
    ~Connection();

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Statement prepare(const QString& sql);
    // A statement kept for the connection's life, reset and unbound for each use; never null.
    Statement* cached(const QString& sql);
    bool execute(const QString& sql);
    // Ends whatever the connection still reads: resets every statement still stepping, so that none holds a snapshot
    // of the file. False when a transaction is open, which only its owner may end.
    bool release();
    // Begins a transaction on a fresh snapshot: ends every read first and tries again, a few times, when the file
    // is busy or the snapshot went stale on the way. False when it could not begin (see lastError).
    bool begin(bool immediate = true);
    // Makes every transaction committed so far, by any connection to the file, survive a power loss (commits
    // themselves do not wait for the disk). False when the sync failed.
    bool syncWriteAheadLog();

    Error lastError(int code, const QString& context) const;
    int lastResultCode() const;
    int extendedResultCode() const;
    sqlite3* handle() const { return m_db; }

    // The prepared statements of a context's queries, by their text (see Context::Impl::queryStatement). They stay
    // with the connection when its context goes, so that the next context on it (a sync makes one per list) finds
    // its queries prepared instead of compiling each again.
    using QueryStatements = std::unordered_map<QString, std::shared_ptr<Statement>>;
    QueryStatements& queryStatements() { return m_queries; }

private:
    explicit Connection(sqlite3* db) : m_db(db) {}

    sqlite3* m_db = nullptr;
    QHash<QString, std::shared_ptr<Statement>> m_cache;
    QueryStatements m_queries;
};

// Runs a transaction on `connection`; rolls back unless commit() was called.
class Transaction {
public:
    explicit Transaction(Connection& connection, bool immediate = true);
    ~Transaction();
    bool isOpen() const { return m_open; }
    bool commit();

private:
    Connection& m_connection;
    bool m_open = false;
};

}  // namespace store
