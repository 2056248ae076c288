#pragma once

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

#include <QString>

#include <optional>
#include <vector>

class File;

// A QR code whose content selects documents.
class QRCode final : public store::ManagedObject {
public:
    // Positions in entityDescription(): the typed accessors and predicates address values by them.
    enum Attribute { kCmsID, kName, kText };
    enum Relation { kFiles };

    static QString entityName();
    // Its factory makes QRCode objects, so a context hands out records of this class.
    static store::EntityDescription entityDescription();
    static store::FetchRequest fetchRequest();

    QString description() const override;

    std::optional<qint64> cmsID() const;
    void setCmsID(std::optional<qint64> value);
    QString name() const;
    void setName(const QString& value);

    // The content of the code.
    QString text() const;
    void setText(const QString& value);

    std::vector<File*> files() const;
    void addFilesObject(File* value);
    void removeFilesObject(File* value);

    // Record operations (QRCodeLookup.cpp). A missing context means the main context.

    // The first code whose text equals `text`, or nullptr.
    static QRCode* findCodeWithText(const QString& text, store::Context* context = nullptr);
};
