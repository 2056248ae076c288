#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>

namespace testsupport {

// Keeps a loopback port bound without listening on it, so that connections to it are refused and no other test's
// server, asking the system for a free port, is given it. A test that stops its server and expects the app to find
// nobody there holds the port from the moment the server let it go.
class ClosedPort {
public:
    ClosedPort() = default;
    // Binds 127.0.0.1:port; bound() is false when another socket already listens there.
    explicit ClosedPort(int port);
    ~ClosedPort();
    ClosedPort(ClosedPort&& other) noexcept;
    ClosedPort& operator=(ClosedPort&& other) noexcept;
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    bool bound() const { return m_socket >= 0; }

private:
    int m_socket = -1;
};

// A small file system of its own (a memory-backed one of `bytes`) mounted on an existing, empty folder, for tests of
// a disk that fills up: what is written there past its size fails with the system's "no space left on device", as on
// a full disk. Mounting needs the privilege to mount (root, as in CI); mounted() is false where it is not granted, and
// the test then skips. Unmounted, with what was written there, when it goes.
class SmallDisk {
public:
    SmallDisk(const QString& folder, qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    // Why mounting failed, for the skip message.
    const QString& failure() const { return m_failure; }

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_failure;
};

// Runs the GUI thread's event loop until `done` answers true or `timeout` passes; answers `done()`.
// For waiting on work that other threads post to the main queue, never for waiting on time itself. The deadline
// is generous: it only ends a wait that fails, and a loaded machine (parallel test runs beside a build) can take
// many times longer than an idle one for the same work.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Processes the events already queued on the GUI thread, including those they post in turn.
void drainMainQueue();

// Reads a whole file as UTF-8 text; empty when it cannot be read.
QString readTextFile(const QString& path);

// Reads a whole file; empty when it cannot be read.
QByteArray readBytes(const QString& path);

// Writes `bytes` to `path` (its folder must exist); false when that fails.
bool writeBytes(const QString& path, const QByteArray& bytes);

// Writes `bytes` to `path`, making the missing folders; false when that fails.
bool writeFile(const QString& path, const std::string& bytes);

// Whether the plistutil tool reads the binary property list at `path`; its XML form of the file goes to `xml`.
// Only binary files are checked: plistutil 2.2 copies XML input as it is and exits with 0 even when it fails.
bool plistutilAccepts(const QString& path, QByteArray* xml = nullptr);

// What is wrong with `lines` as the wrapping of `text`: each line must hold the next whole words of the text, and
// only a line ending in "…" may end with the start of a word (a word too long for a line) or leave words out. Empty
// when the wrapping is sound.
QString wrappingFaults(const QString& text, const QStringList& lines);

}  // namespace testsupport
