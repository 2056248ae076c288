#include "app/foundation/services/FavoriteRelationRemote.h"

#include "app/foundation/services/ServiceSlot.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"

namespace {

class FavoriteRelationRemoteStandIn final : public FavoriteRelationRemote {
public:
    void deleteFavoriteRelation(FavoriteFolderRelation* relation, std::function<void()> completion,
                                std::function<void(const Error&)> failure) override {
        Q_UNUSED(relation);
        Q_UNUSED(completion);
        const Error error(QStringLiteral("FavoriteRelation"), kNotAvailable,
                          QStringLiteral("The favourite relation cannot be deleted on the server: no server client "
                                         "is set up"));
        LOG_WARN(error.logText());
        if (failure) {
            // The failure block is queued on the main queue and so runs after this call returns;
            // the completion block is never invoked here.
            dispatch::mainQueue().async([failure = std::move(failure), error] { failure(error); });
        }
    }
};

ServiceSlot<FavoriteRelationRemote>& remoteSlot() {
    static ServiceSlot<FavoriteRelationRemote> instance(std::make_shared<FavoriteRelationRemoteStandIn>());
    return instance;
}

}  // namespace

std::shared_ptr<FavoriteRelationRemote> FavoriteRelationRemote::shared() {
    return remoteSlot().get();
}

void FavoriteRelationRemote::setShared(std::shared_ptr<FavoriteRelationRemote> remote) {
    remoteSlot().set(std::move(remote));
}
