// Design note. The store keeps one SQLite file in WAL mode. Every context has its own connection, so
// readers never wait for each other; writers take one in-process mutex and write their whole change
// in one short transaction. Record keys are handed out by the store when a record is created (a
// counter per entity, started from the largest key in the file), so an ObjectID is final from the
// start and relations between new records need no fix-up at save time.
//
// Opening is careful with the file it is given: a file that is not a database, or one written by a
// newer layout, is reported and left untouched; an older layout is brought up to date by adding
// tables, columns and indexes in one transaction, so a failed migration leaves the file as it was.
#include "platform/store/Store.h"

#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"
#include "platform/store/Context.h"
#include "platform/store/StoreImpl.h"
#include "platform/store/TextFolding.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace store {

namespace {

// The length of the log, in pages, at which SQLite's own automatic checkpoint would run.
constexpr int kCheckpointFrames = 1000;

std::unique_ptr<Store>& defaultStoreSlot() {
    static std::unique_ptr<Store> store;
    return store;
}

// SQLite creates a database file with mode 0644 and gives the -wal and -shm files beside it the database file's
// mode. Creating the database file owner-only before SQLite sees it makes all three owner-only, whatever the umask.
// A store file that others can read (written before the files were made private) loses that access, and so do a
// -wal and a -shm left beside it; a link or anything but a plain file is left as it is.
void makeFilesOwnerOnly(const QString& path) {
    constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
    const QByteArray name = QFile::encodeName(path);
    const int created = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
    if (created >= 0) {
        ::fchmod(created, kOwnerOnly);  // the umask could only have taken bits away, but an odd one takes the owner's
        ::close(created);
        return;
    }
    if (errno != EEXIST) {
        return;  // SQLite's own open reports what is wrong with the place
    }
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QByteArray file = name + suffix;
        const int fd = ::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0 &&
            ::fchmod(fd, info.st_mode & S_IRWXU) != 0) {
            LOG_WARN(QStringLiteral("Cannot make %1 private: %2").arg(QFile::decodeName(file), qt_error_string(errno)));
        }
        ::close(fd);
    }
}

Error storeError(int code, const QString& description) {
    return Error(QString::fromLatin1(Store::kErrorDomain), code, description);
}

RowLayout makeLayout(const Model& model, const EntityDescription& entity) {
    RowLayout layout;
    QStringList select{QStringLiteral("t0.\"Z_PK\"")};
    QStringList insertColumns{QStringLiteral("\"Z_PK\"")};
    for (size_t a = 0; a < entity.attributes.size(); ++a) {
        const Attribute& attribute = entity.attributes[a];
        select << QStringLiteral("t0.") + quoted(attribute.name);
        insertColumns << quoted(attribute.name);
        layout.columnSlots.push_back(int(a));
        layout.assignments.push_back(quoted(attribute.name) + QStringLiteral(" = ?"));
        layout.relations.push_back(-1);
        if (attribute.localizedSortKey) {
            layout.sortKeySlots.push_back(int(a));
            layout.sortKeyAssignments.push_back(quoted(sortKeyColumnName(attribute)) + QStringLiteral(" = ?"));
        }
    }
    for (size_t r = 0; r < entity.relations.size(); ++r) {
        const Relation& relation = entity.relations[r];
        if (relation.storage == RelationStorage::Column) {
            select << QStringLiteral("t0.") + quoted(relation.column);
            insertColumns << quoted(relation.column);
            layout.columnSlots.push_back(relation.slot);
            layout.assignments.push_back(quoted(relation.column) + QStringLiteral(" = ?"));
            layout.relations.push_back(int(r));
        }
    }
    for (int slot : layout.sortKeySlots) {
        insertColumns << quoted(sortKeyColumnName(entity.attributes[size_t(slot)]));
    }
    // The non-owning side of a one-to-one has its partner's key in the partner's table: read in the same statement,
    // so that a fetch of thousands of rows costs no query per row for it.
    for (const Relation& relation : entity.relations) {
        if (!relation.toMany && relation.storage == RelationStorage::InverseColumn) {
            select << QStringLiteral("(SELECT p.\"Z_PK\" FROM %1 AS p WHERE p.%2 = t0.\"Z_PK\" LIMIT 1)")
                          .arg(quoted(model.entity(relation.destinationEntity).table), quoted(relation.column));
            layout.partnerSlots.push_back(relation.slot);
        }
    }
    layout.selectColumns = select.join(u", ");
    QStringList placeholders;
    for (qsizetype i = 0; i < insertColumns.size(); ++i) {
        placeholders << QStringLiteral("?");
    }
    layout.insertSql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                           .arg(quoted(entity.table), insertColumns.join(u", "), placeholders.join(u", "));
    return layout;
}

QHash<QString, QStringList> existingColumns(Connection& connection) {
    QHash<QString, QStringList> tables;
    Statement list = connection.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    QStringList names;
    while (list.step()) {
        names << list.text(0);
    }
    for (const QString& name : names) {
        Statement info = connection.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
        info.bind(1, name);
        QStringList columns;
        while (info.step()) {
            columns << info.text(0);
        }
        tables.insert(name, columns);
    }
    return tables;
}

// Sort keys depend on the locale's collation; a store opened under another locale gets them anew.
bool refreshSortKeys(Connection& connection, const Model& model, const QString& locale) {
    for (int e = 0; e < model.entityCount(); ++e) {
        const EntityDescription& entity = model.entity(e);
        for (const Attribute& attribute : entity.attributes) {
            if (!attribute.localizedSortKey) {
                continue;
            }
            Statement read = connection.prepare(QStringLiteral("SELECT \"Z_PK\", %1 FROM %2 WHERE %1 IS NOT NULL")
                                                    .arg(quoted(attribute.name), quoted(entity.table)));
            Statement write = connection.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE \"Z_PK\" = ?")
                                                     .arg(quoted(entity.table), quoted(sortKeyColumnName(attribute))));
            while (read.step()) {
                write.bind(1, localizedSortKey(read.text(1)));
                write.bind(2, read.integer(0));
                if (!write.run()) {
                    return false;
                }
            }
        }
    }
    Statement remember = connection.prepare(
        QStringLiteral("INSERT OR REPLACE INTO \"Z_METADATA\" (\"key\", \"value\") VALUES ('sortKeyLocale', ?)"));
    remember.bind(1, locale);
    return remember.run();
}

}  // namespace

void Store::Impl::registerContext(Context* context) {
    std::lock_guard lock(contextsMutex);
    contexts.push_back(context);
}

void Store::Impl::unregisterContext(Context* context) {
    // Told under the lock: a store that waits for this context may go as soon as it sees the context gone.
    std::lock_guard lock(contextsMutex);
    std::erase(contexts, context);
    contextGone.notify_all();
}

void Store::Impl::waitForContextsOfOtherThreads() {
    const Qt::HANDLE self = QThread::currentThreadId();
    const auto othersGone = [this, self] {
        return std::none_of(contexts.begin(), contexts.end(),
                            [self](const Context* context) { return context->d->owner != self; });
    };
    const bool onMainQueue = dispatch::MainQueue::isCurrent();
    std::unique_lock lock(contextsMutex);
    while (!othersGone()) {
        if (!onMainQueue) {
            contextGone.wait(lock, othersGone);
            break;
        }
        // The main queue's work arrives as events; a context that goes wakes the wait at once.
        lock.unlock();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        lock.lock();
        contextGone.wait_for(lock, std::chrono::milliseconds(5), othersGone);
    }
}

std::unique_ptr<Connection> Store::Impl::takeConnection(Error* error) {
    {
        std::lock_guard lock(idleMutex);
        if (!idleConnections.empty()) {
            std::unique_ptr<Connection> connection = std::move(idleConnections.back());
            idleConnections.pop_back();
            return connection;
        }
    }
    std::unique_ptr<Connection> connection = Connection::open(path, error);
    if (connection) {
        watchLog(*connection);
    }
    return connection;
}

void Store::Impl::watchLog(Connection& connection) {
    // In place of SQLite's automatic checkpoint at the same length of the log, which runs inside the commit.
    sqlite3_wal_hook(
        connection.handle(),
        [](void* owner, sqlite3*, const char*, int frames) {
            if (frames >= kCheckpointFrames) {
                static_cast<Impl*>(owner)->checkpointInBackground();
            }
            return SQLITE_OK;
        },
        this);
}

void Store::Impl::keepConnection(std::unique_ptr<Connection> connection) {
    // A connection that still reads would pin an old snapshot, hiding later commits from its next user and
    // keeping checkpoints from emptying the log; one inside a transaction is closed, which rolls it back.
    if (!connection || !connection->release()) {
        return;
    }
    constexpr std::size_t kMaxIdleConnections = 8;
    std::lock_guard lock(idleMutex);
    if (idleConnections.size() < kMaxIdleConnections) {
        idleConnections.push_back(std::move(connection));
    }
}

void Store::Impl::broadcast(const std::shared_ptr<const ChangeSet>& changes, Context* source) {
    Context* main = nullptr;
    {
        std::lock_guard lock(contextsMutex);
        for (Context* context : contexts) {
            if (context == source) {
                continue;
            }
            std::lock_guard inboxLock(context->d->inboxMutex);
            context->d->inbox.push_back(changes);
            if (context->isMainContext()) {
                main = context;
            }
        }
    }
    if (!main) {
        return;
    }
    // Merged outside the lock: observers run during the merge and may open contexts of their own.
    // Posted now, so anything the saver posts to the main queue after this returns runs after the
    // merge; on the GUI thread itself the merge happens at once.
    if (dispatch::MainQueue::isCurrent()) {
        main->d->processInbox();
    } else {
        QPointer<Context> guard(main);
        dispatch::mainQueue().async([guard] {
            if (guard) {
                guard->d->processInbox();
            }
        });
    }
}

void Store::Impl::checkpointInBackground() {
    {
        std::lock_guard lock(checkpointMutex);
        // A commit during a checkpoint may have added what that checkpoint no longer copies: it runs once more.
        checkpointAgain = checkpointRunning;
        if (checkpointRunning) {
            return;
        }
        checkpointRunning = true;
    }
    dispatch::globalQueue(dispatch::Priority::Background).async([this] {
        Error error;
        std::unique_ptr<Connection> connection = takeConnection(&error);
        if (!connection) {
            LOG_WARN(error.logText());
        }
        std::unique_lock lock(checkpointMutex);
        do {
            lock.unlock();
            if (connection) {
                checkpoint(*connection);
            }
            lock.lock();
        } while (std::exchange(checkpointAgain, false));
        // Ended under the same lock that a later commit's request takes, so that no request falls between.
        keepConnection(std::move(connection));
        checkpointRunning = false;
        checkpointEnded.notify_all();
    });
}

void Store::Impl::checkpoint(Connection& connection) {
    // Passive: it copies what no reader still needs and never waits for a lock. What it leaves, the next long commit
    // asks for again, as SQLite's own automatic checkpoint would.
    int logFrames = 0;
    int copiedFrames = 0;
    const int result = sqlite3_wal_checkpoint_v2(connection.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames,
                                                 &copiedFrames);
    if (result != SQLITE_OK && result != SQLITE_BUSY) {
        LOG_WARN(connection.lastError(kSaveFailed, QStringLiteral("Checkpoint of %1").arg(path)).logText());
        return;
    }
    if (result == SQLITE_OK && logFrames > 0 && copiedFrames == logFrames) {
        // All of the log is in the database file now, so the next commit starts the log over, and first flushes the
        // log's new header to the disk. A small commit here does that, instead of the GUI thread's next save. It
        // must change a page (SQLite skips writing a row rewritten unchanged), so it counts the restarts.
        std::lock_guard writer(writerMutex);
        connection.execute(
            QStringLiteral("INSERT INTO \"Z_METADATA\" (\"key\", \"value\") VALUES ('logRestarts', 1) "
                           "ON CONFLICT (\"key\") DO UPDATE SET \"value\" = \"value\" + 1"));
    }
}

void Store::Impl::waitForCheckpoint() {
    std::unique_lock lock(checkpointMutex);
    checkpointEnded.wait(lock, [this] { return !checkpointRunning; });
}

Store::Store() : d(std::make_unique<Impl>()) {}

Store::~Store() {
    d->waitForContextsOfOtherThreads();
    // The main context's last commit may have asked for a checkpoint; it uses this store's connections.
    d->mainContext.reset();
    d->waitForCheckpoint();
    d->idleConnections.clear();
}

std::unique_ptr<Store> Store::open(const QString& path, const Model& model, Error* error) {
    auto fail = [error](Error failure) -> std::unique_ptr<Store> {
        LOG_ERROR(failure.logText());
        if (error) {
            *error = std::move(failure);
        }
        return nullptr;
    };
    Q_ASSERT(model.isFinished());

    makeFilesOwnerOnly(path);
    Error openError;
    auto connection = Connection::open(path, &openError);
    if (!connection) {
        return fail(openError);
    }
    // Reading the schema first tells a foreign file apart before anything could write to it.
    {
        Statement probe = connection->prepare(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        if (!probe.isValid() || !probe.step()) {
            const int code = connection->lastResultCode();
            return fail(storeError(code == SQLITE_NOTADB ? kNotADatabase : kOpenFailed,
                                   QStringLiteral("%1 is not a usable store: %2")
                                       .arg(path, QString::fromUtf8(sqlite3_errmsg(connection->handle())))));
        }
    }
    int fileVersion = 0;
    {
        Statement version = connection->prepare(QStringLiteral("PRAGMA user_version"));
        if (version.step()) {
            fileVersion = int(version.integer(0));
        }
    }
    if (fileVersion > model.version()) {
        return fail(storeError(kNewerVersion, QStringLiteral("%1 was written by a newer version (%2 > %3)")
                                                  .arg(path)
                                                  .arg(fileVersion)
                                                  .arg(model.version())));
    }
    connection->execute(QStringLiteral("PRAGMA journal_mode=WAL"));

    {
        Transaction transaction(*connection);
        if (!transaction.isOpen()) {
            return fail(connection->lastError(kOpenFailed, QStringLiteral("Cannot lock %1").arg(path)));
        }
        const QHash<QString, QStringList> existing = existingColumns(*connection);
        QStringList statements = existing.isEmpty() ? model.createStatements() : model.migrationStatements(existing);
        statements << QStringLiteral(
            "CREATE TABLE IF NOT EXISTS \"Z_METADATA\" (\"key\" TEXT PRIMARY KEY, \"value\" TEXT)");
        for (const QString& statement : statements) {
            if (!connection->execute(statement)) {
                return fail(
                    connection->lastError(kMigrationFailed, QStringLiteral("Migration of %1 failed").arg(path)));
            }
        }
        QString storedLocale;
        {
            Statement locale = connection->prepare(
                QStringLiteral("SELECT \"value\" FROM \"Z_METADATA\" WHERE \"key\" = 'sortKeyLocale'"));
            if (locale.step()) {
                storedLocale = locale.text(0);
            }
        }
        if (storedLocale != sortKeyLocaleName() && !refreshSortKeys(*connection, model, sortKeyLocaleName())) {
            return fail(connection->lastError(kMigrationFailed, QStringLiteral("Sort keys of %1 failed").arg(path)));
        }
        if (!connection->execute(QStringLiteral("PRAGMA user_version = %1").arg(model.version())) ||
            !transaction.commit()) {
            return fail(connection->lastError(kMigrationFailed, QStringLiteral("Migration of %1 failed").arg(path)));
        }
        if (fileVersion != model.version()) {
            LOG_INFO(QStringLiteral("Store %1 set up at version %2 (was %3)")
                         .arg(QFileInfo(path).fileName())
                         .arg(model.version())
                         .arg(fileVersion));
        }
    }

    std::unique_ptr<Store> store(new Store());
    Impl& impl = *store->d;
    impl.model = model;
    impl.path = path;
    impl.nextKeys = std::make_unique<std::atomic<qint64>[]>(size_t(model.entityCount()));
    for (int e = 0; e < model.entityCount(); ++e) {
        const EntityDescription& entity = model.entity(e);
        impl.layouts.push_back(makeLayout(model, entity));
        Statement maxKey =
            connection->prepare(QStringLiteral("SELECT coalesce(max(\"Z_PK\"), 0) FROM %1").arg(quoted(entity.table)));
        impl.nextKeys[size_t(e)] = (maxKey.step() ? maxKey.integer(0) : 0) + 1;
    }
    impl.mainContext.reset(new Context(*store, true));
    impl.mainContext->d->connection = std::move(connection);
    // The GUI thread's lists read the same tables again after every change. SQLite's default page cache (2 MiB)
    // holds less than a library of thousands of documents, so each run read most pages from the file anew. The
    // budget is an upper bound: the cache grows only with the pages that are read.
    impl.mainContext->d->connection->execute(QStringLiteral("PRAGMA cache_size = -16384"));
    impl.watchLog(*impl.mainContext->d->connection);
    return store;
}

const Model& Store::model() const {
    return d->model;
}
const QString& Store::path() const {
    return d->path;
}
Context& Store::mainContext() {
    return *d->mainContext;
}

std::unique_ptr<Context> Store::newPrivateContext() {
    std::unique_ptr<Context> context(new Context(*this, false));
    Error error;
    context->d->connection = d->takeConnection(&error);
    if (!context->d->connection) {
        LOG_ERROR(error.logText());
    }
    return context;
}

std::optional<Error> Store::saveWithBlockAndWait(const std::function<void(Context&)>& block) {
    auto context = newPrivateContext();
    block(*context);
    return context->save();
}

std::optional<Error> Store::synchronize() {
    // A connection of its own, so that any thread may call it without borrowing a context's.
    Error error;
    std::unique_ptr<Connection> connection = d->takeConnection(&error);
    if (!connection) {
        LOG_ERROR(error.logText());
        return error;
    }
    std::optional<Error> outcome;
    if (!connection->syncWriteAheadLog()) {
        outcome = connection->lastError(kSaveFailed, QStringLiteral("Cannot sync %1 to the disk").arg(d->path));
        LOG_ERROR(outcome->logText());
    }
    d->keepConnection(std::move(connection));
    return outcome;
}

Store* Store::defaultStore() {
    return defaultStoreSlot().get();
}

void Store::setDefaultStore(std::unique_ptr<Store> store) {
    std::unique_ptr<Store>& slot = defaultStoreSlot();
    // The work of the workers ends on the store it began on, which stays the default until then: an import's
    // last step on the main thread looks for the default store.
    if (slot) {
        slot->d->waitForContextsOfOtherThreads();
    }
    slot = std::move(store);
}

void Store::cleanUp() {
    setDefaultStore(nullptr);
}

}  // namespace store
