#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

class File;

// A media asset that the pages of a document link to.
class Resource final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute { kCmsID, kUrl, kPath, kSize, kType, kPosition, kPdfPage, kTitle, kDownloaded };
    enum Relation { kFile };

    static QString entityName();
    // Its factory makes Resource objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    std::optional<qint64> cmsID() const;
    void setCmsID(std::optional<qint64> value);
    QString url() const;
    void setUrl(const QString& value);

    // Relative to the app container.
    QString path() const;
    void setPath(const QString& value);

    // Bytes.
    qint64 size() const;
    void setSize(qint64 value);

    // The server's asset type.
    qint64 type() const;
    void setType(qint64 value);

    // The server's annotation position.
    qint64 position() const;
    void setPosition(qint64 value);

    // The page whose annotation uses the asset; 0 when none does.
    qint64 pdfPage() const;
    void setPdfPage(qint64 value);

    QString title() const;
    void setTitle(const QString& value);
    bool downloaded() const;
    void setDownloaded(bool value);

    File* file() const;
    void setFile(File* value);

    // ---- Server JSON (FileImport.cpp); not saved. ----

    // Copies a media asset of a file list; its title is the capitalised last path component of its url, its
    // pdfPage the page of the first annotation that lists its cmsID (0 when none does).
    void setProperties(const nlohmann::json& properties);

    // ---- Deletion (AssetDeletion.cpp); not saved. ----

    void prepareForDeletion() override;
    // Removes the asset's stored file; path and downloaded stay as they are.
    void deleteFile();
};
