#pragma once

#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "platform/store/Context.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class File;

namespace importtest {

using nlohmann::json;

inline constexpr qint64 kLocaleID = 1;
inline constexpr qint64 kHighlights = -1;
inline constexpr const char* kFirstModified = "2024-03-04 09:15:00";
inline constexpr const char* kLaterModified = "2024-05-06 17:45:30";

// One document as the server lists it: every key of a file item, its cover and one media asset named by id.
json documentItem(qint64 id, const std::string& modified = kFirstModified, const std::string& title = {});
json thumbnailFor(qint64 id, const std::string& location = {});
json assetFor(qint64 id);
// A file-list answer over `items`, with the covers and assets they name; `extra` keys are added as they are.
json fileList(const std::vector<json>& items, const json& extra = json::object());

// A fresh store per test with one user logged in, one content locale chosen and the REST client's stamps
// emptied. The store, user defaults and keychain live in a temporary folder.
class ImportTestWorld : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    store::Context& mainContext();
    User* logIn(const QString& name, qint64 id);
    // Logs `name` in with the test locale as the current one.
    User* becomeUser(const QString& name, qint64 id);
    // The category `id` of the current locale, seen by the current user; saved.
    FileCategory* category(qint64 id);
    // The stamp the request sent for the list of `categoryID` ("0": none).
    void setStamp(qint64 categoryID, const QString& stamp);

    // The document as the main context sees it after the imports; nullptr when it is gone.
    File* file(qint64 id);
    std::vector<qint64> fileIDs(const std::vector<File*>& files) const;
    std::vector<qint64> categoryFileIDs(qint64 categoryID);
    std::vector<qint64> highlightIDs();

    // Runs `work` on a thread of its own while the main thread's event loop keeps going, as the sync runs imports.
    bool onWorker(const std::function<bool()>& work);

    QTemporaryDir m_folder;
    User* m_user = nullptr;
    Locale* m_locale = nullptr;
};

}  // namespace importtest
