#include "tools/qvpdf/OpenFailure.h"

#include "QVPDFKit/QVPDFEngines.h"

#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>

#include <exception>

namespace qvpdf {

namespace {

// Readers accept the header anywhere in the first kilobyte, after junk that some producers put before it.
constexpr qint64 kHeaderWindow = 1024;

QString damaged(const QString& detail) {
    return detail.isEmpty() ? QStringLiteral("damaged PDF file") : QStringLiteral("damaged PDF file (%1)").arg(detail);
}

}  // namespace

QString openFailureReason(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return QStringLiteral("no such file");
    }
    if (info.isDir()) {
        return QStringLiteral("a folder, not a file");
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("cannot be read (%1)").arg(file.errorString());
    }
    if (!file.read(kHeaderWindow).contains("%PDF-")) {
        return QStringLiteral("not a PDF file");
    }
    file.close();
    if (const QString refused = QVPDFEngines::refusedUnread(path); !refused.isEmpty()) {
        return damaged(QStringLiteral("no object in it"));
    }

    try {
        QPDF qpdf;
        qpdf.setSuppressWarnings(true);
        // The kit recovered the file already, if it could: its table is not rebuilt a second time only to word the
        // failure (on a hostile file that takes as long as the kit's reading). A damaged table is reason enough.
        qpdf.setAttemptRecovery(false);
        qpdf.processFile(QFile::encodeName(path).constData());
        // A page tree the kit refuses to list is never listed here either, nor handed to the pixel engine below,
        // which may never answer on it: the kit's reason is the answer.
        if (const QString unsafe = QVPDFEngines::unsafePageTree(qpdf); !unsafe.isEmpty()) {
            return unsafe.left(1).toLower() + unsafe.mid(1);
        }
        if (qpdf.getAllPages().empty()) {
            // The kit found none either, also with the cross-reference table rebuilt.
            return QStringLiteral("no page to show");
        }
    } catch (const QPDFExc& exception) {
        if (exception.getErrorCode() == qpdf_e_password) {
            return QStringLiteral("password required");
        }
        return damaged(QString::fromStdString(exception.getMessageDetail()));
    } catch (const std::exception& exception) {
        return damaged(QString::fromLocal8Bit(exception.what()));
    }

    QPdfDocument pixels;
    switch (pixels.load(path)) {
        case QPdfDocument::Error::None:
            break;
        case QPdfDocument::Error::IncorrectPassword:
            return QStringLiteral("password required");
        case QPdfDocument::Error::UnsupportedSecurityScheme:
            return QStringLiteral("encrypted in a way that is not supported");
        default:
            return damaged(QStringLiteral("the page renderer cannot read it"));
    }
    // Both engines read it; what is left is a page tree they do not agree on.
    return damaged(QString());
}

}  // namespace qvpdf
