#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QString>

#include <optional>
#include <vector>

class FavoriteFolder;
class File;
class FileCategory;
class FileState;
class Locale;
class ShareFile;

// A person who has logged in on the device, or the shared default user.
class User final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute { kCmsID, kUsername, kPasswordHash, kSecret };
    enum Relation { kCategories, kFiles, kLocales, kFileStates, kFavoriteFolders, kShareFiles };

    static QString entityName();
    // Its factory makes User objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    std::optional<qint64> cmsID() const;
    void setCmsID(std::optional<qint64> value);
    QString username() const;
    void setUsername(const QString& value);

    // Hexadecimal SHA-1 of the password, for logging in offline.
    QString passwordHash() const;
    void setPasswordHash(const QString& value);

    // Given at login; signs the user's share links.
    QString secret() const;
    void setSecret(const QString& value);

    std::vector<FileCategory*> categories() const;
    void addCategoriesObject(FileCategory* value);
    void removeCategoriesObject(FileCategory* value);
    std::vector<File*> files() const;
    void addFilesObject(File* value);
    void removeFilesObject(File* value);
    std::vector<Locale*> locales() const;
    void addLocalesObject(Locale* value);
    void removeLocalesObject(Locale* value);
    std::vector<FileState*> fileStates() const;
    void addFileStatesObject(FileState* value);
    void removeFileStatesObject(FileState* value);
    std::vector<FavoriteFolder*> favoriteFolders() const;
    void addFavoriteFoldersObject(FavoriteFolder* value);
    void removeFavoriteFoldersObject(FavoriteFolder* value);
    std::vector<ShareFile*> shareFiles() const;
    void addShareFilesObject(ShareFile* value);
    void removeShareFilesObject(ShareFile* value);

    // Record operations (UserLookup.cpp). A missing context means the main context.

    // The user named `username`, else the one with cmsID `id` that has no name yet, else a new one; either way it
    // gets both values and is saved. A record with that id under another name is never renamed: the clash is
    // logged and a record of its own is made. Runs on the context's own thread and waits for it. nullptr when neither
    // value is given.
    static User* userWithID(std::optional<qint64> id, const QString& username, store::Context* context = nullptr);
};
