/*
 * Describes the QRCode entity of the content module, which has a server id, a name and the code's
 * text, and gives typed access to these values. It has a to-many link to File, whose inverse is
 * the File's qrcodes. Each accessor finds its value by a position from QRCode.h's enums, and those
 * positions follow the order of the lists in entityDescription().
 */
#include "app/foundation/entities/QRCode.h"

#include "app/foundation/entities/EntitySchema.h"
#include "app/foundation/entities/File.h"

#include <memory>

QString QRCode::entityName() {
    return QStringLiteral("QRCode");
}

store::EntityDescription QRCode::entityDescription() {
    store::EntityDescription entity;
    entity.name = entityName();
    entity.module = QString::fromLatin1(schema::kContentModule);
    entity.attributes = {
        schema::serverID(),
        schema::text("name"),
        schema::text("text"),
    };
    entity.relations = {
        schema::toMany("files", "File", "qrcodes"),
    };
    entity.factory = [] { return std::make_unique<QRCode>(); };
    return entity;
}

store::FetchRequest QRCode::fetchRequest() {
    return store::FetchRequest(entityName());
}

// Builds a debug text of the form <QRCode Name: …, id: …, text: …>. Each value passes through a
// schema::described helper, and describedNumber takes the optional cmsID as it is.
QString QRCode::description() const {
    return QStringLiteral("<QRCode Name: %1, id: %2, text: %3>")
        .arg(schema::describedText(name()), schema::describedNumber(cmsID()), schema::describedText(text()));
}

std::optional<qint64> QRCode::cmsID() const {
    return optionalInteger(kCmsID);
}
void QRCode::setCmsID(std::optional<qint64> value) {
    setOptionalInteger(kCmsID, value);
}

QString QRCode::name() const {
    return textValue(kName);
}
void QRCode::setName(const QString& value) {
    setValue(kName, value);
}

QString QRCode::text() const {
    return textValue(kText);
}
void QRCode::setText(const QString& value) {
    setValue(kText, value);
}

std::vector<File*> QRCode::files() const {
    return toManyAs<File>(kFiles);
}
// Adds one File to the codes' files relation; removeFilesObject below takes one out again.
void QRCode::addFilesObject(File* value) {
    addToMany(kFiles, value);
}
void QRCode::removeFilesObject(File* value) {
    removeToMany(kFiles, value);
}
