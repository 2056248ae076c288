#pragma once

#include "app/shell/LaunchOptions.h"
#include "platform/core/Error.h"

#include <QObject>

#include <memory>
#include <optional>

class CustWindow;

namespace logging {
class RollingFileSink;
}

// Owns the app's start-up and its window.
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(LaunchOptions options, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Runs the start-up steps in order; an error means the app cannot run.
    std::optional<Error> applicationDidFinishLaunching();

    CustWindow* window() const { return m_window.get(); }
    const LaunchOptions& launchOptions() const { return m_options; }
    // The rolling log file sink; the log export reads its files.
    std::shared_ptr<logging::RollingFileSink> fileLogger() const { return m_fileLogger; }

private:
    void setUpLogging();
    // The object store of the app's records, in the container's Library folder.
    std::optional<Error> openStore();

    LaunchOptions m_options;
    std::shared_ptr<logging::RollingFileSink> m_fileLogger;
    std::unique_ptr<CustWindow> m_window;
};
