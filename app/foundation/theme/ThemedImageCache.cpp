/*
 * Keeps the process-wide ThemedImageCache in a ServiceSlot, which starts out holding
 * ThemedImageCacheStandIn, whose invalidateCache does nothing, until setShared installs another
 * cache.
 */
#include "app/foundation/theme/ThemedImageCache.h"

#include "app/foundation/services/ServiceSlot.h"

namespace {

class ThemedImageCacheStandIn final : public ThemedImageCache {
public:
    void invalidateCache() override {}
};

ServiceSlot<ThemedImageCache>& imageCacheSlot() {
    static ServiceSlot<ThemedImageCache> instance(std::make_shared<ThemedImageCacheStandIn>());
    return instance;
}

}  // namespace

std::shared_ptr<ThemedImageCache> ThemedImageCache::shared() {
    return imageCacheSlot().get();
}

void ThemedImageCache::setShared(std::shared_ptr<ThemedImageCache> cache) {
    imageCacheSlot().set(std::move(cache));
}
