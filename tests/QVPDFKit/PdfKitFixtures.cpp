#include "tests/QVPDFKit/PdfKitFixtures.h"

#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>

namespace pdfkittest {

QString fixturePath(const char* name) {
    static QMutex mutex;
    static QTemporaryDir folder;
    QMutexLocker locker(&mutex);
    const QString path = QDir(folder.path()).filePath(QString::fromLatin1(name));
    if (QFileInfo::exists(path)) {
        return path;
    }
    QString error;
    if (!folder.isValid() || !pdffixtures::writeFixture(folder.path(), QString::fromLatin1(name), &error)) {
        qWarning("Cannot write the fixture %s: %s", name, qPrintable(error));
        return {};
    }
    return path;
}

QUrl fixtureUrl(const char* name) {
    return QUrl::fromLocalFile(fixturePath(name));
}

}  // namespace pdfkittest
