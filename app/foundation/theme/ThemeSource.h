#pragma once

#include "platform/core/Error.h"

#include <QImage>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

// The REST client's theme requests, seen from the foundation: the theme answer and the logo pictures. The
// theme lives below the REST client, so start-up wires the client in with setShared.
class ThemeSource {
public:
    // Reported by the stand-in (domain "QV").
    static constexpr int kNotAvailable = -1002;

    virtual ~ThemeSource() = default;

    // The parsed answer of the theme request, whatever JSON value it is. Exactly one block runs, on the main
    // queue, after the call has returned.
    virtual void getThemeWithCompletionBlock(std::function<void(const nlohmann::json&)> completion,
                                             std::function<void(const Error&)> failure) = 0;
    // A logo below the server's API root. The completion gets a null image when nothing was fetched (offline
    // mode). Exactly one block runs, on the main queue, after the call has returned.
    virtual void getLogoFromPath(const QString& path, std::function<void(const QImage&)> completion,
                                 std::function<void(const Error&)> failure) = 0;

    // The wired implementation; until one is wired, a stand-in that fails every request with kNotAvailable.
    static std::shared_ptr<ThemeSource> shared();
    // nullptr returns to the stand-in.
    static void setShared(std::shared_ptr<ThemeSource> source);
};
