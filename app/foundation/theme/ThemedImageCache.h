#pragma once

#include <memory>

// The themed-image cache of the theme layer, seen from the foundation: images that carry localised text must be
// drawn again after the UI language changed. Start-up wires the theme's image builder in with setShared.
class ThemedImageCache {
public:
    virtual ~ThemedImageCache() = default;

    virtual void invalidateCache() = 0;

    // The wired implementation; until one is wired, a stand-in that holds no images and so has nothing to empty.
    static std::shared_ptr<ThemedImageCache> shared();
    // nullptr returns to the stand-in.
    static void setShared(std::shared_ptr<ThemedImageCache> cache);
};
