/*
 * Builds a mail attachment's file name, MIME type and on-device path from a File or a ShareFile,
 * reading the bytes only when attachmentData is called. Both constructors go through
 * createMailAttachment, which always sets the name and type but sets the path only when the file
 * exists in the container and opens; hasData then tells whether there is anything to attach.
 */
#include "app/sharing/MailAttachment.h"

#include "app/foundation/entities/File.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/files/Path.h"
#include "platform/log/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Counted in UTF-16 units, before the extension is appended.
constexpr qsizetype kMaxBaseNameLength = 120;
const QString kFallbackMimeType = QStringLiteral("application/octet-stream");

QString mimeTypeOrFallback(const QString& mimeType) {
    // The type comes from the server and goes into the mail's headers: only a plain "type/subtype" is passed on.
    static const QRegularExpression plain(
        QStringLiteral("^[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]*/[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]*$"));
    const QString trimmed = mimeType.trimmed();
    // " Text/PDF " becomes "text/pdf"; "text/html; charset=utf-8" holds a ';' and a blank, so
    // application/octet-stream is used instead.
    return plain.match(trimmed).hasMatch() ? trimmed.toLower() : kFallbackMimeType;
}

}  // namespace

MailAttachment::MailAttachment(const File* file) {
    // A null file leaves every field empty, and hasData is false.
    if (file) {
        createMailAttachment(file->title(), file->fileURL(), file->mimeType(), file->filePath());
    }
}

MailAttachment::MailAttachment(const ShareFile* shareFile) {
    const File* file = shareFile ? shareFile->file() : nullptr;
    if (!file) {
        return;
    }
    // The item's exported local copy wins over the downloaded document; the name comes from the
    // item's custom title.
    const QString stored = !shareFile->localPath().isEmpty() ? shareFile->localPath() : file->filePath();
    createMailAttachment(shareFile->customTitle(), file->fileURL(), file->mimeType(), stored);
}

void MailAttachment::createMailAttachment(const QString& title, const QString& fileURL, const QString& mimeType,
                                          const QString& storedPath) {
    m_fileName = attachmentFileName(title, fileURL);
    m_mimeType = mimeTypeOrFallback(mimeType);
    const QString path = storedPath.isEmpty() ? QString() : Path::getContainedPath(storedPath);
    // An empty resolved path, a folder or a missing file leaves m_path empty, so the attachment
    // has no data.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        return;
    }
    QFile file(path);
    // Opened only to check that it can be read; the handle closes when file goes out of scope, and
    // the bytes are read later.
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR(QStringLiteral("The attachment %1 cannot be read: %2").arg(m_fileName, file.errorString()));
        return;
    }
    m_path = path;
}

QByteArray MailAttachment::attachmentData() const {
    if (!hasData()) {
        return {};
    }
    // Read again at call time: a file removed since construction gives empty data and a log line.
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR(QStringLiteral("The attachment %1 cannot be read: %2").arg(m_fileName, file.errorString()));
        return {};
    }
    return file.readAll();
}

QString MailAttachment::attachmentFileName(const QString& title, const QString& fileURL) {
    QString base = Path::getFilename(title);
    QString cleaned;
    for (const QChar c : base) {
        // Bidirectional overrides and zero-width characters are format characters and are dropped
        // along with control characters and line or paragraph separators.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            continue;
        }
        cleaned.append(c);
    }
    cleaned = cleaned.trimmed();
    // Leading dots are stripped: ".report" becomes "report", and "..." becomes empty and then
    // "Document".
    while (cleaned.startsWith(QLatin1Char('.'))) {
        cleaned.remove(0, 1);
    }
    // Trimmed again after cutting, since the cut can leave a blank at the end.
    cleaned = cleaned.left(kMaxBaseNameLength).trimmed();
    if (cleaned.isEmpty()) {
        cleaned = QStringLiteral("Document");
    }
    // The extension of the address's path, letters and digits only.
    const QString path = QUrl(fileURL).path();
    // Only the last suffix counts: a path ending in "a.tar.GZ" gives "gz", while "x.backup_old"
    // fails the pattern and the name gets no extension.
    const QString suffix = QFileInfo(path).suffix().toLower();
    static const QRegularExpression plainSuffix(QStringLiteral("^[a-z0-9]{1,10}$"));
    if (!plainSuffix.match(suffix).hasMatch()) {
        return cleaned;
    }
    return cleaned + QLatin1Char('.') + suffix;
}
