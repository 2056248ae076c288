/*
 * Finds or creates the File record for a server id and links it to a locale, and finds or makes a
 * user's FileState for a document. The three fileWithId overloads check the id, pick a locale and
 * context, and hand over to findOrCreate, which runs the fetch and insert under an
 * ImportBatch::LookupGuard. The locale is resolved before the guard is taken. addFileStateForUser
 * saves at once only when no ImportBatch covers the context.
 */
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/ImportBatch.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/RecordLookup.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LocaleManager.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"

namespace {

File* findOrCreate(qint64 id, Locale* givenLocale, store::Context& context) {
    Locale* locale = lookup::inContext(givenLocale, context);
    if (!locale) {
        // A locale made in another context and not saved yet cannot be linked here; the current one stands in.
        locale = LocaleManager::getCurrentLocaleInContext(&context);
    }
    // With neither locale nothing is looked up or created.
    if (!locale) {
        LOG_WARN(QStringLiteral("Cannot get file without locale."));
        return nullptr;
    }

    // No lookup that may wait for the main thread (current user, current locale) runs under the import lock, so a
    // worker holding it never waits on a main thread that is waiting for the lock in turn.
    ImportBatch::LookupGuard guard(context);
    // Found by server id; when none matches, a new record gets the id, so later calls for the same
    // id reuse it.
    File* file = context.fetchFirst<File>(File::fetchRequest().where(store::Predicate::equal("cmsID", id)));
    if (!file) {
        file = context.insert<File>();
        file->setCmsID(id);
    }
    // The locale is added whether the record was found or made, so a document fetched for a second
    // locale belongs to both.
    file->addLocalesObject(locale);
    guard.saveUnlessBatched();
    return file;
}

}  // namespace

File* File::fileWithId(std::optional<qint64> id) {
    if (!id) {
        LOG_WARN(QStringLiteral("Cannot get file without id."));
        return nullptr;
    }
    // Uses the current locale and, through the next overload, the default context.
    return fileWithId(id, LocaleManager::getCurrentLocale());
}

File* File::fileWithId(std::optional<qint64> id, Locale* locale) {
    if (!id) {
        LOG_WARN(QStringLiteral("Cannot get file without id."));
        return nullptr;
    }
    // A null locale falls back to the current one; the call fails only when that is missing too.
    if (!locale) {
        locale = LocaleManager::getCurrentLocale();
    }
    if (!locale) {
        LOG_WARN(QStringLiteral("Cannot get file without locale."));
        return nullptr;
    }
    return findOrCreate(*id, locale, store::records::defaultContext());
}

File* File::fileWithId(std::optional<qint64> id, Locale* locale, store::Context* context) {
    if (!id) {
        LOG_WARN(QStringLiteral("Cannot get file without id."));
        return nullptr;
    }
    // Unlike the other overloads a null locale is refused here, while a null context only warns
    // and falls back to the default context.
    if (!locale) {
        LOG_WARN(QStringLiteral("Cannot get file without locale."));
        return nullptr;
    }
    if (!context) {
        LOG_WARN(QStringLiteral("Cannot get file without context. Will use default context."));
    }
    return findOrCreate(*id, locale, store::records::orDefault(context));
}

FileState* File::addFileStateForUser(User* user, store::Context* context) {
    store::Context& target = store::records::orDefault(context);
    // The given user is used as this context's copy; when it has none there, the context's current
    // user owns the state.
    User* owner = lookup::inContext(user, target);
    if (!owner) {
        owner = AccountManager::currentUserInContext(&target);
    }
    if (!owner) {
        LOG_ERROR(QStringLiteral("Cannot add a file state without a user"));
        return nullptr;
    }
    File* file = lookup::inContext(this, target);
    if (!file) {
        LOG_ERROR(QStringLiteral("Cannot add a file state: the file is not in the given context"));
        return nullptr;
    }
    // An existing state of the owner is returned as it is, compared as records of `target`, so
    // repeated calls make no second state.
    for (FileState* state : file->fileStates()) {
        if (state->user() == owner) {
            return state;
        }
    }
    FileState* state = target.insert<FileState>();
    state->setUser(owner);
    file->addFileStatesObject(state);
    // Saved at once only when no import batch covers the context.
    if (!ImportBatch::covers(target)) {
        lookup::saveLogged(target);
    }
    return state;
}
