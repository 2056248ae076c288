#include "platform/keychain/SecretServiceBackend.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <condition_variable>
#include <mutex>

namespace keychain {

namespace {

enum class JobKind { Read, Write, Remove };

// What a finished job told; filled on the worker thread, read by the waiting caller.
struct Outcome {
    QKeychain::Error code = QKeychain::NoError;
    QString message;
    QByteArray data;
};

struct PendingJob {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    Outcome outcome;
};

Error errorFor(const Outcome& outcome) {
    switch (outcome.code) {
        case QKeychain::AccessDeniedByUser:
        case QKeychain::AccessDenied:
            return {kErrorDomain, kErrorAccessDenied, outcome.message};
        case QKeychain::NoBackendAvailable:
            return {kErrorDomain, kErrorNoBackend, outcome.message};
        case QKeychain::NotImplemented:
            return {kErrorDomain, kErrorNotSupported, outcome.message};
        default:
            return {kErrorDomain, kErrorFailed, outcome.message};
    }
}

}  // namespace

// The one thread of the process on which qtkeychain runs. It is shared by every backend instance and
// never replaced, because qtkeychain's internal job queue binds itself to the thread of the first job and
// would wait forever for jobs finished on any other thread.
struct SecretServiceBackend::Worker {
    QThread thread;
    QObject* context = nullptr;  // lives on `thread`; jobs are its children
    QMutex mutex;
    bool stopped = false;

    static Worker* shared() {
        static Worker* worker = [] {
            auto* made = new Worker;  // lives until the process ends; stopped with the application object
            made->thread.setObjectName(QStringLiteral("keychain"));
            made->context = new QObject;
            made->context->moveToThread(&made->thread);
            QObject::connect(&made->thread, &QThread::finished, made->context, &QObject::deleteLater);
            made->thread.start();
            // The thread must be gone before the application object is: a QThread still running at process
            // exit aborts, and qtkeychain's D-Bus calls need the application object to exist.
            qAddPostRoutine([] { shared()->stop(); });
            return made;
        }();
        return worker;
    }

    void stop() {
        {
            QMutexLocker lock(&mutex);
            stopped = true;
        }
        thread.quit();
        thread.wait();
    }

    // Starts the job on the worker and waits for its answer; std::nullopt when it did not answer in time.
    std::optional<Outcome> run(JobKind kind, const ItemKey& item, const QByteArray& secret,
                               std::chrono::milliseconds timeout) {
        if (QThread::currentThread() == &thread) {
            // Waiting here would block the very loop the job needs; nothing on the worker calls back in.
            return Outcome{QKeychain::OtherError, QStringLiteral("Keychain called from its own worker thread"), {}};
        }
        auto pending = std::make_shared<PendingJob>();
        {
            QMutexLocker lock(&mutex);
            if (stopped) {
                return Outcome{QKeychain::NoBackendAvailable, QStringLiteral("The keychain worker has stopped"), {}};
            }
            QObject* owner = context;
            QMetaObject::invokeMethod(
                owner,
                [owner, kind, item, secret, pending] {
                    QKeychain::Job* job = nullptr;
                    switch (kind) {
                        case JobKind::Read:
                            job = new QKeychain::ReadPasswordJob(item.service, owner);
                            break;
                        case JobKind::Write: {
                            auto* write = new QKeychain::WritePasswordJob(item.service, owner);
                            write->setBinaryData(secret);
                            job = write;
                            break;
                        }
                        case JobKind::Remove:
                            job = new QKeychain::DeletePasswordJob(item.service, owner);
                            break;
                    }
                    job->setKey(item.key);
                    job->setAutoDelete(true);
                    // Never let qtkeychain keep the secret in a settings file when the service is missing.
                    job->setInsecureFallback(false);
                    QObject::connect(job, &QKeychain::Job::finished, owner, [pending](QKeychain::Job* done) {
                        Outcome outcome{done->error(), done->errorString(), {}};
                        if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(done)) {
                            outcome.data = reader->binaryData();
                        }
                        {
                            std::lock_guard guard(pending->mutex);
                            pending->outcome = std::move(outcome);
                            pending->done = true;
                        }
                        pending->finished.notify_all();
                    });
                    job->start();
                },
                Qt::QueuedConnection);
        }
        std::unique_lock lock(pending->mutex);
        if (!pending->finished.wait_for(lock, timeout, [&] { return pending->done; })) {
            return std::nullopt;
        }
        return std::move(pending->outcome);
    }
};

namespace {

Error timedOut() {
    return {kErrorDomain, kErrorTimedOut, QStringLiteral("The Secret Service did not answer in time")};
}

}  // namespace

std::optional<Error> SecretServiceBackend::probe(std::chrono::milliseconds timeout) {
    if (!QCoreApplication::instance()) {
        return Error{kErrorDomain, kErrorNoBackend, QStringLiteral("The keychain needs the application object")};
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return Error{kErrorDomain, kErrorNoBackend,
                     QStringLiteral("No D-Bus session bus: %1").arg(bus.lastError().message())};
    }
    // Reading a property of the service both starts it by bus activation when it is installed but not running
    // and proves that it answers; merely asking whether the name is owned would do neither.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.Secret.Service") << QStringLiteral("Collections");
    // Block (not BlockWithGui): waiting must not run the caller's event loop.
    const QDBusMessage reply = bus.call(call, QDBus::Block, int(timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return Error{kErrorDomain, kErrorNoBackend,
                     QStringLiteral("No Secret Service on the session bus: %1").arg(reply.errorMessage())};
    }
    return std::nullopt;
}

std::unique_ptr<SecretServiceBackend> SecretServiceBackend::open(Error* error, std::chrono::milliseconds timeout) {
    if (auto failure = probe(timeout)) {
        if (error) {
            *error = *failure;
        }
        return nullptr;
    }
    return std::unique_ptr<SecretServiceBackend>(new SecretServiceBackend(timeout));
}

SecretServiceBackend::SecretServiceBackend(std::chrono::milliseconds timeout)
    : m_timeout(timeout), m_worker(Worker::shared()) {}

SecretServiceBackend::~SecretServiceBackend() = default;

ReadResult SecretServiceBackend::read(const ItemKey& item) {
    auto outcome = m_worker->run(JobKind::Read, item, {}, m_timeout);
    if (!outcome) {
        return {std::nullopt, timedOut()};
    }
    switch (outcome->code) {
        case QKeychain::NoError:
            return {std::move(outcome->data), std::nullopt};
        case QKeychain::EntryNotFound:
            return {};
        default:
            return {std::nullopt, errorFor(*outcome)};
    }
}

std::optional<Error> SecretServiceBackend::write(const ItemKey& item, const QByteArray& secret) {
    auto outcome = m_worker->run(JobKind::Write, item, secret, m_timeout);
    if (!outcome) {
        return timedOut();
    }
    if (outcome->code != QKeychain::NoError) {
        return errorFor(*outcome);
    }
    return std::nullopt;
}

std::optional<Error> SecretServiceBackend::remove(const ItemKey& item) {
    auto outcome = m_worker->run(JobKind::Remove, item, {}, m_timeout);
    if (!outcome) {
        return timedOut();
    }
    if (outcome->code != QKeychain::NoError && outcome->code != QKeychain::EntryNotFound) {
        return errorFor(*outcome);
    }
    return std::nullopt;
}

}  // namespace keychain
