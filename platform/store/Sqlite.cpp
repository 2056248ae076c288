#include "platform/store/Sqlite.h"

#include "platform/store/ObjectID.h"
#include "platform/store/TextFolding.h"

#include <QDateTime>
#include <QFile>

#include <sqlite3.h>

namespace store {

namespace {

constexpr int kBusyTimeoutMs = 10'000;
// How often a transaction's begin is tried when the file is busy or the connection's snapshot was stale.
constexpr int kBeginAttempts = 3;

void foldFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    const QByteArray folded = foldText(QString::fromUtf8(text, bytes)).toUtf8();
    sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

}  // namespace

Statement::Statement(Statement&& other) noexcept
    : m_connection(other.m_connection), m_statement(other.m_statement), m_failed(other.m_failed) {
    other.m_statement = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_connection = other.m_connection;
        m_statement = other.m_statement;
        m_failed = other.m_failed;
        other.m_statement = nullptr;
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(m_statement);
}

void Statement::bind(int index, const QVariant& value) {
    if (!m_statement) {
        return;
    }
    if (!value.isValid() || value.isNull()) {
        sqlite3_bind_null(m_statement, index);
        return;
    }
    switch (value.typeId()) {
        case QMetaType::Bool:
            sqlite3_bind_int64(m_statement, index, value.toBool() ? 1 : 0);
            return;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            sqlite3_bind_int64(m_statement, index, value.toLongLong());
            return;
        case QMetaType::Double:
        case QMetaType::Float:
            sqlite3_bind_double(m_statement, index, value.toDouble());
            return;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            sqlite3_bind_blob64(m_statement, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
            return;
        }
        case QMetaType::QDateTime: {
            const QDateTime date = value.toDateTime();
            if (date.isValid()) {
                sqlite3_bind_int64(m_statement, index, date.toMSecsSinceEpoch());
            } else {
                sqlite3_bind_null(m_statement, index);
            }
            return;
        }
        default:
            break;
    }
    if (value.typeId() == qMetaTypeId<ObjectID>()) {
        const auto id = value.value<ObjectID>();
        if (id.isNull()) {
            sqlite3_bind_null(m_statement, index);
        } else {
            sqlite3_bind_int64(m_statement, index, id.key);
        }
        return;
    }
    const QByteArray text = value.toString().toUtf8();
    sqlite3_bind_text64(m_statement, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
}

void Statement::bindAll(const QVariantList& values) {
    for (qsizetype i = 0; i < values.size(); ++i) {
        bind(int(i + 1), values[i]);
    }
}

bool Statement::step() {
    if (!m_statement) {
        m_failed = true;
        return false;
    }
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW) {
        return true;
    }
    m_failed = result != SQLITE_DONE;
    return false;
}

bool Statement::run() {
    if (!m_statement) {
        m_failed = true;
        return false;
    }
    const int result = sqlite3_step(m_statement);
    m_failed = result != SQLITE_DONE && result != SQLITE_ROW;
    sqlite3_reset(m_statement);
    return !m_failed;
}

void Statement::reset() {
    if (!m_statement) {
        return;
    }
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    m_failed = false;
}

int Statement::columnCount() const {
    return sqlite3_column_count(m_statement);
}
bool Statement::isNull(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}
qint64 Statement::integer(int column) const {
    return sqlite3_column_int64(m_statement, column);
}
double Statement::real(int column) const {
    return sqlite3_column_double(m_statement, column);
}

QString Statement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    if (data == nullptr) {
        return {};
    }
    return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
}

QByteArray Statement::blob(int column) const {
    const void* data = sqlite3_column_blob(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    // An empty blob reads back as a null pointer; it is still a value, not nil.
    return data == nullptr ? QByteArray("") : QByteArray(static_cast<const char*>(data), size);
}

QVariant Statement::value(int column) const {
    switch (sqlite3_column_type(m_statement, column)) {
        case SQLITE_INTEGER:
            return QVariant::fromValue(integer(column));
        case SQLITE_FLOAT:
            return real(column);
        case SQLITE_TEXT:
            return text(column);
        case SQLITE_BLOB:
            return blob(column);
        default:
            return {};
    }
}

std::unique_ptr<Connection> Connection::open(const QString& path, Error* error) {
    sqlite3* db = nullptr;
    const int result = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (result != SQLITE_OK) {
        if (error) {
            *error = Error(QStringLiteral("Store"), 1,
                           QStringLiteral("Cannot open %1: %2").arg(path, QString::fromUtf8(sqlite3_errstr(result))));
        }
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<Connection> connection(new Connection(db));
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    // Per connection, not per file: every connection of the store commits without waiting for the disk. In WAL
    // mode a crash of the app loses nothing and the file stays consistent after a power loss; what must survive
    // a power loss before something else happens is made durable with syncWriteAheadLog.
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, foldFunction, nullptr,
                               nullptr, nullptr);
    return connection;
}

Connection::~Connection() {
    m_queries.clear();
    m_cache.clear();
    sqlite3_close_v2(m_db);
}

Statement Connection::prepare(const QString& sql) {
    sqlite3_stmt* statement = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    return Statement(this, statement);
}

Statement* Connection::cached(const QString& sql) {
    auto it = m_cache.find(sql);
    if (it == m_cache.end()) {
        // A statement that failed to prepare is kept too: it fails every step, which callers check.
        it = m_cache.insert(sql, std::make_shared<Statement>(prepare(sql)));
    }
    it.value()->reset();
    return it.value().get();
}

bool Connection::execute(const QString& sql) {
    return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool Connection::release() {
    for (const std::shared_ptr<Statement>& statement : std::as_const(m_cache)) {
        statement->reset();
    }
    // Statements prepared outside the cache (a context's queries) hold a snapshot just the same while they step.
    for (sqlite3_stmt* statement = sqlite3_next_stmt(m_db, nullptr); statement;
         statement = sqlite3_next_stmt(m_db, statement)) {
        if (sqlite3_stmt_busy(statement)) {
            sqlite3_reset(statement);
        }
    }
    return sqlite3_get_autocommit(m_db) != 0;
}

bool Connection::begin(bool immediate) {
    const QString sql = immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN");
    for (int attempt = 1;; ++attempt) {
        // A write on top of a read that is still open starts from that read's snapshot, which fails with
        // SQLITE_BUSY_SNAPSHOT once another connection has committed since; nothing may read across the begin.
        release();
        if (execute(sql)) {
            return true;
        }
        // The busy timeout has waited for other writers already; a stale snapshot is not waited for at all.
        // Both may pass on a fresh try, anything else would fail the same way again.
        if ((extendedResultCode() & 0xff) != SQLITE_BUSY || attempt == kBeginAttempts) {
            return false;
        }
    }
}

bool Connection::syncWriteAheadLog() {
    // A read opens the log on this connection, when the file has one.
    if (!execute(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        return false;
    }
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK) {
        return false;
    }
    if (!log || !log->pMethods) {
        // No log: the commits went to the database file, which a commit syncs itself outside WAL mode.
        return true;
    }
    // Every commit wrote its frames to the log before it returned; one sync of the file covers all of them.
    // Frames already copied into the database file were synced there by the checkpoint that copied them.
    return log->pMethods->xSync(log, SQLITE_SYNC_NORMAL) == SQLITE_OK;
}

int Connection::lastResultCode() const {
    return sqlite3_errcode(m_db);
}
int Connection::extendedResultCode() const {
    return sqlite3_extended_errcode(m_db);
}

Error Connection::lastError(int code, const QString& context) const {
    return Error(QStringLiteral("Store"), code,
                 QStringLiteral("%1: %2 (%3)")
                     .arg(context, QString::fromUtf8(sqlite3_errmsg(m_db)))
                     .arg(sqlite3_extended_errcode(m_db)));
}

Transaction::Transaction(Connection& connection, bool immediate) : m_connection(connection) {
    m_open = m_connection.begin(immediate);
}

Transaction::~Transaction() {
    if (m_open) {
        m_connection.execute(QStringLiteral("ROLLBACK"));
    }
}

bool Transaction::commit() {
    if (!m_open) {
        return false;
    }
    if (!m_connection.execute(QStringLiteral("COMMIT"))) {
        return false;
    }
    m_open = false;
    return true;
}

}  // namespace store
