#pragma once

#include "platform/net/HttpTypes.h"

#include <QByteArray>
#include <QList>
#include <QVariantMap>

class User;

namespace fuzz {

// The world the REST client's answers meet once a user has logged in: a scratch store file as the default store,
// user defaults and the deployment (`deployment`'s keys) in files of their own, an in-memory keychain holding the
// user's name, and that user current. Made once per process, in memory where the system offers it; failing to make
// it ends the process with a message naming `target`.
User* setUpLoggedInWorld(const char* target, const QVariantMap& deployment);

// An answer as the HTTP client hands it on for a request that accepts the statuses 200..299 and `accepted`: a status
// it does not accept is a failure that carries the status and the body, an accepted one without a body an empty
// answer.
net::Result replyWithStatus(int status, const QByteArray& body, const QList<int>& accepted = {});

}  // namespace fuzz
