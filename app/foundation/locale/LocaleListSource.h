#pragma once

#include "platform/core/Error.h"

#include <functional>
#include <memory>

// The REST client's locale list, seen from the foundation: fetch the server's content locales and import them
// into the store. Start-up wires the REST client in with setShared.
class LocaleListSource {
public:
    // Reported by the stand-in (domain "QV").
    static constexpr int kNotAvailable = -1001;

    virtual ~LocaleListSource() = default;

    // Exactly one of the two runs, on the main queue, after the call has returned; either may be empty.
    virtual void getAllLocales(std::function<void()> completion, std::function<void(const Error&)> failure) = 0;

    // The wired implementation; until one is wired, a stand-in that fails every request with kNotAvailable.
    static std::shared_ptr<LocaleListSource> shared();
    // nullptr returns to the stand-in.
    static void setShared(std::shared_ptr<LocaleListSource> source);
};
