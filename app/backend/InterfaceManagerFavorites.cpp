// The user's own writes to the server: favourite folders and the documents in them, read confirmations, and the
// share links of sent documents with their read state.
//
// A request may answer long after it was made, and the record it was made for may have gone meanwhile (an import
// mirrored it away, the user deleted it). So a request keeps the record's id and context, not the record, and
// looks the record up again when the answer arrives; a record that is gone is left alone.
#include "app/backend/AnswerReaders.h"
#include "app/backend/DataImporter.h"
#include "app/backend/HTTPSessionFactory.h"
#include "app/backend/InterfaceManager.h"
#include "app/backend/JsonReply.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/FavoriteFolderRelation.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/ShareLink.h"
#include "app/foundation/locale/ContentScope.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/services/FavoriteRelationRemote.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/values/DateString.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"
#include "platform/net/HttpClient.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"

#include <QPointer>

namespace {

using nlohmann::json;
using Query = QList<QPair<QString, QString>>;

constexpr int kRequestFailedCode = 100;

Error favoriteFolderError() {
    return Error(QStringLiteral("FavFolder"), kRequestFailedCode, QStringLiteral("Creating favorite folder failed"));
}

Error relationError(const QString& description) {
    return Error(QStringLiteral("FavoriteRelation"), kRequestFailedCode, description);
}

Error readConfirmationError() {
    return Error(QStringLiteral("ReadConfirmation"), kRequestFailedCode,
                 QStringLiteral("Sending read confirmation failed"));
}

Error shareLinkError() {
    return Error(QStringLiteral("LinkReadConfirmation"), kRequestFailedCode, QStringLiteral("Creating link failed"));
}

// Error blocks run on the main queue and never inside the call that was refused, so a caller's own state is
// settled before it hears of the refusal.
void failLater(const InterfaceManager::ErrorBlock& failure, const Error& error) {
    if (failure) {
        dispatch::mainQueue().async([failure, error] { failure(error); });
    }
}

void complete(const InterfaceManager::VoidBlock& completion) {
    if (completion) {
        completion();
    }
}

void logError(const Error& error) {
    LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(error.code).arg(error.description));
}

// A request refused before it was sent: logged, and reported later like any failure.
void refuse(const InterfaceManager::ErrorBlock& failure, const Error& error) {
    logError(error);
    failLater(failure, error);
}

// The error block of a sent request: the optional line first, then the error, then the caller's block.
InterfaceManager::ErrorBlock loggedFailure(InterfaceManager::ErrorBlock failure, QString line = {}) {
    return [failure = std::move(failure), line = std::move(line)](const Error& error) {
        if (!line.isEmpty()) {
            LOG_ERROR(line);
        }
        logError(error);
        if (failure) {
            failure(error);
        }
    };
}

Error unknownFolderError() {
    return Error(QStringLiteral("FavFolder"), kRequestFailedCode,
                 QStringLiteral("The folder is not known to the server"));
}

// The folder's server id; without one the request is refused, since there is nothing to rename or delete on the
// server (the next sync creates the folder).
std::optional<qint64> knownFolderID(const FavoriteFolder* folder, const InterfaceManager::ErrorBlock& failure) {
    const std::optional<qint64> id = folder ? folder->cmsID() : std::nullopt;
    if (!id) {
        refuse(failure, unknownFolderError());
    }
    return id;
}

// The guards every favourite request passes first: the deployment's switch, then offline mode. The switch comes
// first so that a deployment without favourite sync never says "unreachable".
std::optional<Error> favoriteGuard() {
    if (!AppSettings::enableFavoriteSync()) {
        return Error(QStringLiteral("FavoriteSync"), kRequestFailedCode, QStringLiteral("Favorite sync is disabled"));
    }
    if (!InterfaceManager::isReachable()) {
        return Error(QStringLiteral("Unreachable"), kRequestFailedCode, QStringLiteral("Server is unreachable"));
    }
    return std::nullopt;
}

std::optional<Error> reachabilityGuard() {
    if (!InterfaceManager::isReachable()) {
        return Error(QStringLiteral("Unreachable"), kRequestFailedCode, QStringLiteral("Server is unreachable"));
    }
    return std::nullopt;
}

QString answerText(const json& answer) {
    return QString::fromStdString(answer.dump());
}

// A record as a request keeps it while it waits for the answer.
template <typename T>
class RecordRef {
public:
    RecordRef() = default;
    explicit RecordRef(T* record)
        : m_context(record ? record->managedObjectContext() : nullptr),
          m_id(record ? record->objectID() : store::ObjectID{}) {}

    // Runs `change` with the record inside its context, saves that context to the store and answers whether the
    // record was still there and the save succeeded.
    bool change(const std::function<void(T&)>& change) const {
        if (!m_context) {
            return false;
        }
        bool changed = false;
        store::Context* context = m_context;
        context->performAndWait([&] {
            T* record = context->existing<T>(m_id);
            if (!record) {
                LOG_WARN(QStringLiteral("The record of the answer is gone; the answer is not recorded"));
                return;
            }
            change(*record);
            if (const std::optional<Error> error = context->save()) {
                logError(*error);
                return;
            }
            changed = true;
        });
        return changed;
    }

private:
    QPointer<store::Context> m_context;
    store::ObjectID m_id;
};

// The request form of the direct sends: JSON both ways.
net::Request jsonRequest(net::Method method, const QString& path, Query query = {},
                         std::optional<json> body = std::nullopt) {
    net::Request request;
    request.method = method;
    request.path = path;
    request.query = std::move(query);
    // The app's version goes with every request the app sends, as in the plain request form.
    request.headers = HTTPSessionFactory::plainRequestHeaders() +
                      net::HeaderList{{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    request.options.acceptedContentTypes = {kJsonContentType};
    if (body) {
        request.body = net::Body::fromBytes(QByteArray::fromStdString(body->dump()), "application/json");
    }
    return request;
}

// A direct send of a request that changes or reads the user's data. The server answers a token it no longer
// accepts with an empty 2xx body; taken as success, a rename or deletion would be recorded as done although the
// server did nothing, and the user's change would be lost. So an empty answer is a failure here, and the record
// stays marked for the next sync.
void sendUserData(net::Request request, std::function<void(const json&)> onAnswer,
                  std::function<void(const Error&)> onFailure) {
    InterfaceManager::sharedInstance().sendForUser(
        std::move(request),
        [onAnswer = std::move(onAnswer), onFailure = std::move(onFailure)](const net::Result& result) {
            json answer;
            if (std::optional<Error> error = parseJsonReply(result, &answer)) {
                onFailure(*error);
                return;
            }
            if (result.response.emptyBody) {
                onFailure(Error(QStringLiteral("QV"), InterfaceManager::kTokenRefreshFailedCode,
                                QStringLiteral("The server did not accept the token"), result.response.status));
                return;
            }
            onAnswer(answer);
        });
}

// The server ids that a relation request names: the folder's (0 for a favourite in no folder) and the document's.
struct RelationIds {
    qint64 folder = 0;
    qint64 file = 0;
};

std::optional<RelationIds> relationIds(FavoriteFolderRelation* relation, const InterfaceManager::ErrorBlock& failure) {
    if (!relation) {
        refuse(failure, relationError(QStringLiteral("Relation cannot be nil")));
        return std::nullopt;
    }
    FavoriteFolder* folder = relation->folder();
    const std::optional<qint64> folderID = folder ? folder->cmsID() : std::optional<qint64>(0);
    const FileState* state = relation->fileState();
    const File* file = state ? state->file() : nullptr;
    const std::optional<qint64> fileID = file ? file->cmsID() : std::nullopt;
    if (!folderID || !fileID) {
        const auto text = [](const std::optional<qint64>& id) {
            return id ? QString::number(*id) : QStringLiteral("(null)");
        };
        LOG_ERROR(QStringLiteral("folder.cmsID: %1").arg(text(folderID)));
        LOG_ERROR(QStringLiteral("filestate.file.cmsID: %1").arg(text(fileID)));
        refuse(failure, relationError(QStringLiteral("cmsID cannot be nil")));
        return std::nullopt;
    }
    return RelationIds{*folderID, *fileID};
}

// Reads one of the two favourite lists into the store. A list of one locale's folders (`scope`: the content scope it
// is asked in) is dropped when the user switched the locale while it came: read as the new locale's, it would delete
// that locale's folders with the favourites in them.
void importFavoriteList(const QString& path, Query query, bool (*import)(const json&),
                        std::optional<std::uint64_t> scope, InterfaceManager::VoidBlock completion,
                        InterfaceManager::ErrorBlock failure) {
    sendUserData(
        jsonRequest(net::Method::Get, path, std::move(query)),
        [import, scope, completion, failure](const json& answer) {
            if (scope && InterfaceManager::answerOfLocaleLeft(*scope)) {
                if (failure) {
                    failure(InterfaceManager::localeSwitchedError());
                }
                return;
            }
            if (!answer.is_object() || !answer.contains("items") || !answer["items"].is_array()) {
                const Error error(QStringLiteral("FavFolder"), -1, QStringLiteral("No favorite folders found."));
                logError(error);
                if (failure) {
                    failure(error);
                }
                return;
            }
            // The import logs what it could not take; the list as a whole was read.
            import(answer);
            complete(completion);
        },
        loggedFailure(failure));
}

// Creates a folder or a relation on the server and records the server's id on it, marking it synced. A "success"
// without an id is a failure: a record marked synced without its server id would be created again by every sync.
// Both kinds log the same lines, naming the folder's title.
template <typename Record>
void createOnServer(InterfaceManager& client, const QString& path, const json& body, Record* record,
                    const QString& title, InterfaceManager::VoidBlock completion,
                    InterfaceManager::ErrorBlock failure) {
    const QString failedLine = QStringLiteral("Creating favorite folder failed for folder: %1").arg(title);
    client._sendRequest(
        path,
        [stored = RecordRef<Record>(record), failedLine, completion, failure](const json& answer) {
            const std::optional<qint64> id = readCreatedFavoriteID(answer);
            if (!id) {
                LOG_ERROR(failedLine);
                LOG_ERROR(QStringLiteral("Got response: %1").arg(answerText(answer)));
                if (failure) {
                    failure(favoriteFolderError());
                }
                return;
            }
            stored.change([&](Record& changed) {
                changed.setCmsID(id);
                changed.setSynced(true);
            });
            complete(completion);
        },
        loggedFailure(failure, failedLine), body);
}

class RestFavoriteRelationRemote final : public FavoriteRelationRemote {
public:
    void deleteFavoriteRelation(FavoriteFolderRelation* relation, std::function<void()> completion,
                                std::function<void(const Error&)> failure) override {
        InterfaceManager::sharedInstance().deleteFavoriteRelation(relation, std::move(completion), std::move(failure));
    }
};

}  // namespace

std::shared_ptr<FavoriteRelationRemote> InterfaceManager::favoriteRelationRemote() {
    return std::make_shared<RestFavoriteRelationRemote>();
}

void InterfaceManager::createFavoriteFolderWithFolder(FavoriteFolder* folder, VoidBlock completion,
                                                      ErrorBlock failure) {
    if (const std::optional<Error> refused = favoriteGuard()) {
        failLater(failure, *refused);
        return;
    }
    const QString title = folder ? folder->title() : QString();
    if (!folder) {
        LOG_ERROR(QStringLiteral("Creating favorite folder failed for folder: %1").arg(title));
        failLater(failure, favoriteFolderError());
        return;
    }
    const json body = {{"name", title.toStdString()}, {"locale_id", LocaleManager::getCurrentLocaleID().toStdString()}};
    createOnServer(*this, _pathForRestMethod(QStringLiteral("folders"), QStringLiteral("favorite")), body, folder,
                   title, std::move(completion), std::move(failure));
}

void InterfaceManager::getFavoriteFoldersWithCompletion(VoidBlock completion, ErrorBlock failure) {
    if (const std::optional<Error> refused = favoriteGuard()) {
        failLater(failure, *refused);
        return;
    }
    importFavoriteList(_pathForRestMethod(QStringLiteral("folders"), QStringLiteral("favorite")),
                       {{QStringLiteral("locale"), LocaleManager::getCurrentLocaleID()}},
                       &DataImporter::importFavoriteFoldersWithJSON, ContentScope::generation(), std::move(completion),
                       std::move(failure));
}

void InterfaceManager::updateFavoriteFolder(FavoriteFolder* folder, VoidBlock completion, ErrorBlock failure) {
    if (const std::optional<Error> refused = favoriteGuard()) {
        failLater(failure, *refused);
        return;
    }
    const std::optional<qint64> id = knownFolderID(folder, failure);
    if (!id) {
        return;
    }
    const json body = {{"id", *id}, {"name", folder->title().toStdString()}};
    sendUserData(
        jsonRequest(net::Method::Put, _pathForRestMethod(QStringLiteral("folders"), QStringLiteral("favorite")), {},
                    body),
        [record = RecordRef<FavoriteFolder>(folder), completion](const json&) {
            record.change([](FavoriteFolder& stored) { stored.setSynced(true); });
            complete(completion);
        },
        loggedFailure(failure));
}

void InterfaceManager::deleteFavoriteFolder(FavoriteFolder* folder, VoidBlock completion, ErrorBlock failure) {
    if (const std::optional<Error> refused = favoriteGuard()) {
        failLater(failure, *refused);
        return;
    }
    const std::optional<qint64> id = knownFolderID(folder, failure);
    if (!id) {
        return;
    }
    sendUserData(
        jsonRequest(net::Method::Delete, _pathForRestMethod(QStringLiteral("folders"), QStringLiteral("favorite")),
                    {{QStringLiteral("id"), QString::number(*id)}}),
        [completion](const json&) { complete(completion); }, loggedFailure(failure));
}

void InterfaceManager::createFavoriteRelation(FavoriteFolderRelation* relation, VoidBlock completion,
                                              ErrorBlock failure) {
    if (const std::optional<Error> refused = favoriteGuard()) {
        failLater(failure, *refused);
        return;
    }
    const std::optional<RelationIds> ids = relationIds(relation, failure);
    if (!ids) {
        return;
    }
    const QString title = relation->folder() ? relation->folder()->title() : QString();
    const json body = {{"folder_id", ids->folder}, {"file_id", ids->file}};
    createOnServer(*this, _pathForRestMethod(QStringLiteral("files"), QStringLiteral("favorite")), body, relation,
                   title, std::move(completion), std::move(failure));
}

void InterfaceManager::importFavoriteRelationsWithCompletionBlock(VoidBlock completion, ErrorBlock failure) {
    if (const std::optional<Error> refused = favoriteGuard()) {
        failLater(failure, *refused);
        return;
    }
    importFavoriteList(_pathForRestMethod(QStringLiteral("files"), QStringLiteral("favorite")), {},
                       &DataImporter::importFavoriteFoldersFileRelationsWithJSON, std::nullopt, std::move(completion),
                       std::move(failure));
}

void InterfaceManager::deleteFavoriteRelation(FavoriteFolderRelation* relation, VoidBlock completion,
                                              ErrorBlock failure) {
    if (const std::optional<Error> refused = favoriteGuard()) {
        failLater(failure, *refused);
        return;
    }
    const std::optional<RelationIds> ids = relationIds(relation, failure);
    if (!ids) {
        return;
    }
    sendUserData(
        jsonRequest(net::Method::Delete, _pathForRestMethod(QStringLiteral("files"), QStringLiteral("favorite")),
                    {{QStringLiteral("folder_id"), QString::number(ids->folder)},
                     {QStringLiteral("file_id"), QString::number(ids->file)}}),
        [record = RecordRef<FavoriteFolderRelation>(relation), completion](const json&) {
            record.change([](FavoriteFolderRelation& stored) {
                if (store::Context* context = stored.managedObjectContext()) {
                    context->deleteObject(&stored);
                }
            });
            complete(completion);
        },
        loggedFailure(failure));
}

void InterfaceManager::sendReadConfirmationForFile(File* file, VoidBlock completion, ErrorBlock failure) {
    if (isInOfflineMode()) {
        // The confirmation stays pending and goes out when the server is back.
        if (completion) {
            dispatch::mainQueue().async(completion);
        }
        return;
    }
    const std::optional<qint64> id = file ? file->cmsID() : std::nullopt;
    const QString title = file ? file->title() : QString();
    if (!id) {
        LOG_ERROR(QStringLiteral("Sending read confirmation failed for file: %1").arg(title));
        failLater(failure, readConfirmationError());
        return;
    }
    const json body = {{"confirm_date", DateString::UTCString(file->confirmationDate()).toStdString()}};
    _sendRequest(
        _pathForRestMethod(QStringLiteral("confirm"), QStringLiteral("read"), {QString::number(*id)}),
        [record = RecordRef<File>(file), title, completion, failure](const json& answer) {
            if (!readSucceeded(answer)) {
                LOG_ERROR(QStringLiteral("Sending read confirmation failed for file: %1").arg(title));
                LOG_ERROR(QStringLiteral("Got response: %1").arg(answerText(answer)));
                if (failure) {
                    failure(readConfirmationError());
                }
                return;
            }
            record.change([](File& stored) { stored.setDidSendReadConfirmation(true); });
            complete(completion);
        },
        [title, failure](const Error& error) {
            LOG_ERROR(QStringLiteral("Sending read confirmation failed for file: %1").arg(title));
            LOG_ERROR(QStringLiteral("Got response: %1").arg(QString::fromUtf8(error.body)));
            if (failure) {
                failure(readConfirmationError());
            }
        },
        body);
}

void InterfaceManager::getReadStatusForShareLink(ShareLink* link, VoidBlock completion, ErrorBlock failure) {
    if (const std::optional<Error> refused = reachabilityGuard()) {
        failLater(failure, *refused);
        return;
    }
    if (!link) {
        refuse(failure, shareLinkError());
        return;
    }
    sendUserData(
        jsonRequest(net::Method::Get, _pathForRestMethod(QStringLiteral("readstate"), QStringLiteral("share")),
                    {{QStringLiteral("share_uuid"), link->uuid()}}),
        [record = RecordRef<ShareLink>(link), completion](const json& answer) {
            const bool read = readShareLinkReadState(answer);
            record.change([read](ShareLink& stored) { stored.setRead(read); });
            complete(completion);
        },
        loggedFailure(failure));
}

void InterfaceManager::createShareLink(ShareLink* link, VoidBlock completion, ErrorBlock failure) {
    if (const std::optional<Error> refused = reachabilityGuard()) {
        failLater(failure, *refused);
        return;
    }
    const QString uuid = link ? link->uuid() : QString();
    const ShareFile* shareFile = link ? link->shareFile() : nullptr;
    const File* file = shareFile ? shareFile->file() : nullptr;
    const std::optional<qint64> fileID = file ? file->cmsID() : std::nullopt;
    if (!fileID) {
        LOG_ERROR(QStringLiteral("Creating link failed for uuid: %1").arg(uuid));
        failLater(failure, shareLinkError());
        return;
    }
    const json body = {{"file_id", *fileID}, {"share_uuid", uuid.toStdString()}};
    _sendRequest(
        _pathForRestMethod(QStringLiteral("readstate"), QStringLiteral("share")),
        [record = RecordRef<ShareLink>(link), uuid, completion, failure](const json& answer) {
            const std::optional<QString> cmsID = readCreatedShareLinkID(answer);
            if (!cmsID) {
                LOG_ERROR(QStringLiteral("Creating link failed for uuid: %1").arg(uuid));
                LOG_ERROR(QStringLiteral("Got response: %1").arg(answerText(answer)));
                if (failure) {
                    failure(shareLinkError());
                }
                return;
            }
            record.change([&cmsID](ShareLink& stored) {
                stored.setCmsID(*cmsID);
                stored.setSynced(true);
            });
            complete(completion);
        },
        loggedFailure(failure, QStringLiteral("Creating link for uuid: %1").arg(uuid)), body);
}
