#pragma once

#include "platform/core/Error.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <utility>
#include <vector>

namespace device {

// What the device-management agent tells the app it manages. Every callback runs on the main thread.
class EmmSdkDelegate {
public:
    virtual ~EmmSdkDelegate() = default;
    virtual void emmSdkDidBecomeReady() = 0;
    virtual void emmSdkAuthorizationStateChanged(int state, const QString& message) = 0;
    virtual void emmSdkPasteboardPolicyChanged(int policy) = 0;
    virtual void emmSdkOpenInPolicyChanged(int policy, const QStringList& allowedApps) = 0;
    virtual void emmSdkConfigurationChanged(const QVariantMap& configuration) = 0;
};

// The changes an app acknowledges once it has applied them.
enum class EmmChange { AuthorizationState, PasteboardPolicy, OpenInPolicy, Configuration };

// The device-management agent of this platform. There is no management service on a Linux desktop, so the agent's
// state lives in a local JSON file that the deployment names: an administrator (or a test, or the demo) edits it
// and the agent reports the difference to its delegate, as a managed device would when its policy changes:
//
//   { "ready": true, "authorizationState": 1, "message": "...", "configuration": { "userid": "..." },
//     "pasteboardPolicy": 0, "openInPolicy": 0, "openInAllowedApps": [ "..." ] }
//
// The file is outside input: unknown keys are ignored, a value of the wrong type is logged and ignored (the
// previous value stays), an unreadable or malformed file changes nothing. Without a file the agent never becomes
// ready.
class EmmSdk : public QObject {
    Q_OBJECT

public:
    static constexpr int kUnauthorized = 0;
    static constexpr int kAuthorized = 1;
    static constexpr int kRetired = 2;
    static constexpr int kApplied = 1;

    static EmmSdk& shared();

    // Once per process; a later call keeps the first delegate. The delegate must outlive the agent's use.
    void initialise(EmmSdkDelegate* delegate);
    // Follows the state file from now on; the first read runs later on the main queue, so callbacks never come
    // from inside this call. An empty path: the agent stays unready.
    void start(const QString& stateFile);
    // Reads the file again at once (the file watcher does the same when the file changes).
    void reload();
    // Takes `bytes` as the state file's contents: what reload() does once it has read the file, with the same
    // checks (size, JSON, the type of every key) and the same reports to the delegate. Main thread only.
    void applyState(const QByteArray& bytes);

    bool isReady() const { return m_ready; }
    int authorizationState() const { return m_state; }
    QString message() const { return m_message; }
    QVariantMap configuration() const { return m_configuration; }
    int pasteboardPolicy() const { return m_pasteboardPolicy; }
    int openInPolicy() const { return m_openInPolicy; }
    QStringList openInAllowedApps() const { return m_openInAllowedApps; }
    // The agent's own name, as its alerts show it.
    static QString productName();

    // The app's answer to a change: `result` kApplied when applied.
    void acknowledge(EmmChange change, int result, const QString& message = {});
    // Every acknowledgement so far, oldest first (what a management console would see).
    std::vector<std::pair<EmmChange, int>> acknowledgements() const { return m_acknowledgements; }

    // Back to the state before initialise() and start(): no delegate, no file, unready.
    void _reset();

private:
    EmmSdk() = default;
    void followFile();
    void stateFileMayHaveChanged();
    void dropWatcher();

    bool m_initialised = false;
    EmmSdkDelegate* m_delegate = nullptr;
    QString m_file;
    QObject* m_watcher = nullptr;
    bool m_ready = false;
    int m_state = kUnauthorized;
    QString m_message;
    QVariantMap m_configuration;
    int m_pasteboardPolicy = 0;
    int m_openInPolicy = 0;
    QStringList m_openInAllowedApps;
    std::vector<std::pair<EmmChange, int>> m_acknowledgements;
};

}  // namespace device
