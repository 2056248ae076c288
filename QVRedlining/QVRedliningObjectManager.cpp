#include "QVRedlining/QVRedliningObjectManager.h"

#include "platform/core/Container.h"
#include "platform/core/Error.h"
#include "platform/core/PropertyList.h"
#include "platform/log/Log.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace {

const QString kFolderName = QStringLiteral("redlining");
const QString kFileSuffix = QStringLiteral(".redlining.plist");

bool keptAsIs(char c, bool first) {
    if (c == '.') {
        return !first;
    }
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

QString fileNameForPdfId(const QString& pdfId) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray bytes = pdfId.toUtf8();
    QByteArray name;
    name.reserve(bytes.size() + kFileSuffix.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (keptAsIs(c, i == 0)) {
            name.append(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            name.append('%');
            name.append(kHex[byte >> 4]);
            name.append(kHex[byte & 0x0F]);
        }
    }
    return QString::fromLatin1(name) + kFileSuffix;
}

}  // namespace

QVRedliningObjectManager& QVRedliningObjectManager::getInstance() {
    static QVRedliningObjectManager instance;
    return instance;
}

QString QVRedliningObjectManager::redliningSaveBasePath() const {
    const QString documents = core::Container::documentsPath();
    if (documents.isEmpty()) {
        return {};
    }
    return QDir(documents).filePath(kFolderName);
}

QString QVRedliningObjectManager::redliningSavePathForPdfId(const QString& pdfId) const {
    const QString base = redliningSaveBasePath();
    if (base.isEmpty()) {
        LOG_ERROR(QStringLiteral("No drawing folder: the app's container is not set up"));
        return {};
    }
    if (pdfId.isEmpty()) {
        LOG_WARN(QStringLiteral("No drawing file for an empty drawing id"));
        return {};
    }
    if (!QFileInfo(base).isDir()) {
        if (const std::optional<Error> error = core::Container::makePrivateDirectory(base)) {
            LOG_ERROR(error->logText());
        }
    }
    const QString path = QDir(base).filePath(fileNameForPdfId(pdfId));
    // The name cannot hold "/" or start with ".", so this only guards against a change of the encoding above.
    if (QFileInfo(path).absolutePath() != QFileInfo(base).absoluteFilePath()) {
        LOG_ERROR(QStringLiteral("Drawing file outside its folder refused: %1").arg(path));
        return {};
    }
    return path;
}

bool QVRedliningObjectManager::pdfHasRedlining(const QString& pdfId) {
    const QString path = getInstance().redliningSavePathForPdfId(pdfId);
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        return false;
    }
    Error error;
    const std::optional<QVariant> archive = propertylist::readFile(path, &error);
    if (!archive) {
        LOG_ERROR(QStringLiteral("Unreadable drawing file %1: %2").arg(path, error.logText()));
        return false;
    }
    switch (archive->typeId()) {
        case QMetaType::QVariantMap:
            return !archive->toMap().isEmpty();
        case QMetaType::QVariantList:
            return !archive->toList().isEmpty();
        default:
            return false;
    }
}
