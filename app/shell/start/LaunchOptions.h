#pragma once

#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <variant>

namespace keychain {
class KeychainBackend;
}
namespace dispatch {
class Clock;
}

enum class Idiom { Tablet, Phone };

// What the app is started with: the device idiom it plays and where its private container lives.
struct LaunchOptions {
    Idiom idiom = Idiom::Tablet;
    QString dataDir;
    QString deploymentPath;  // empty: the deployment configuration installed with the app
    // Not from the command line: what tests put in place of the desktop's keychain and the real clock.
    std::shared_ptr<keychain::KeychainBackend> keychain;  // null: the system keychain
    dispatch::Clock* clock = nullptr;                     // null: the real clock
    // How long a download may go without a byte of its answer; zero: the app's own limit. A test walks a slow line in
    // seconds with a short one.
    std::chrono::milliseconds downloadIdleLimit{0};

    // The screen the idiom stands for: a landscape tablet or a portrait phone, in points.
    QSize screenSize() const;

    // Reads "--idiom tablet|phone", "--data-dir DIR" and "--deployment FILE"; without the last two
    // the environment's FOLIORO_DATA_DIR and FOLIORO_DEPLOYMENT, and without those the default
    // container and the installed deployment. Gives a message for bad arguments.
    static std::variant<LaunchOptions, QString> parse(const QStringList& arguments,
                                                      const QProcessEnvironment& environment);
};
