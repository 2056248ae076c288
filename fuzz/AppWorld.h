#pragma once

#include "platform/net/HttpTypes.h"

#include <QByteArray>
#include <QList>
#include <QVariantMap>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>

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

// The input of a target whose answers belong to one of several requests: the first byte picks the request (written to
// `selector`), the rest goes through the JSON reply reader as a 200 answer (written to `answer`). False when the input
// is empty or the reader refuses the reply.
bool readSelectedAnswer(const uint8_t* data, size_t size, uint8_t* selector, nlohmann::json* answer);

// Saves the default store context as the client does after recording an answer; a failing save ends the process with
// a message naming `target`.
void saveOrAbort(const char* target);

}  // namespace fuzz
