#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

class File;

// The cover image of a document; one cover may serve several documents.
class Thumbnail final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute { kCmsID, kFileURL, kFilePath, kSmallFilePath, kSize, kModified, kDownloaded };
    enum Relation { kFiles };

    // The largest cover the app downloads. Covers come scaled to the shelves' width, a few tens of kilobytes; a
    // picture kept on another host may come unscaled, and a photograph of a few megabytes still fits.
    static constexpr qint64 kMaxDownloadBytes = 16 * 1024 * 1024;

    static QString entityName();
    // Its factory makes Thumbnail objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    std::optional<qint64> cmsID() const;
    void setCmsID(std::optional<qint64> value);
    QString fileURL() const;
    void setFileURL(const QString& value);

    // Both paths are relative to the app container.
    QString filePath() const;
    void setFilePath(const QString& value);

    QString smallFilePath() const;
    void setSmallFilePath(const QString& value);

    // Bytes.
    qint64 size() const;
    void setSize(qint64 value);

    QDateTime modified() const;
    void setModified(const QDateTime& value);
    bool downloaded() const;
    void setDownloaded(bool value);

    std::vector<File*> files() const;
    void addFilesObject(File* value);
    void removeFilesObject(File* value);

    // ---- Server JSON (FileImport.cpp); not saved. ----

    // Copies a cover of a file list. A new location makes the stored cover file stale: it is removed (a failure
    // ignored) and filePath cleared, so that the new cover is downloaded.
    void setProperties(const nlohmann::json& properties);

    // ---- Deletion (AssetDeletion.cpp); not saved. ----

    void prepareForDeletion() override;
    // Removes the stored cover and its small version and clears both paths; downloaded stays as it is.
    void deleteFile();

    // ---- Queries (ThumbnailQueries.cpp). ----

    // The server path of the same cover at `width` pixels; "" (and an error logged) when fileURL has no "/".
    QString thumbnailURLForWidth(int width) const;
};
