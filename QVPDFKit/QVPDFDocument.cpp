#include "QVPDFKit/QVPDFDocument.h"

#include "QVPDFKit/QVPDFAnnotationManager.h"
#include "QVPDFKit/QVPDFSelectionManager.h"
#include "platform/core/NotificationCenter.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <qpdf/QPDF.hh>

#include <cmath>
#include <utility>

namespace {

std::atomic<bool> g_instanceExists = false;

Error documentError(const QString& message) {
    return Error(QString::fromLatin1(QVPDFDocument::kErrorDomain), -1, message);
}

}  // namespace

QVPDFDocument& QVPDFDocument::getInstance() {
    static QVPDFDocument instance;
    return instance;
}

QVPDFDocument::QVPDFDocument() {
    if (g_instanceExists.exchange(true)) {
        qFatal("Duplication initialization of PDFDocument");
    }
}

QVPDFDocument::~QVPDFDocument() {
    g_instanceExists = false;
}

void QVPDFDocument::openDocument(const QUrl& url, const std::function<void()>& completion,
                                 const std::function<void(const Error&)>& error) {
    if (isOpen()) {
        closeDocument();
    }
    if (url.isEmpty()) {
        if (error) {
            error(documentError(QStringLiteral("PDF url is nil")));
        }
        return;
    }
    const QString addressText = url.toString(QUrl::FullyEncoded);
    if (!addressText.contains(QLatin1String("file://"))) {
        throw PDFOpenException("Please download the PDF first and then try to open it");
    }

    m_fileName = url.fileName();
    m_filePath = QString(addressText).remove(QStringLiteral("file://localhost"));

    QString failure;
    // An address of another scheme that merely mentions "file://" has no local file and fails here. A
    // "localhost" host means this machine; Qt would read it as a network share.
    QUrl localUrl = url;
    if (localUrl.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        localUrl.setHost(QString());
    }
    const QString localPath = localUrl.isLocalFile() ? localUrl.toLocalFile() : QString();
    std::shared_ptr<QVPDFEngines> engines;
    if (const std::shared_ptr<const Prepared> prepared = std::exchange(m_prepared, nullptr);
        prepared && !localPath.isEmpty() && prepared->localFilePath == localPath) {
        engines = prepared->engines;
        failure = prepared->failure;
    } else if (!localPath.isEmpty()) {
        engines = QVPDFEngines::open(localPath, &failure);
    }
    if (!engines) {
        LOG_ERROR(QStringLiteral("Cannot open the PDF %1: %2").arg(m_fileName, failure));
        if (error) {
            error(documentError(QStringLiteral("PDFDocumentRef is nil")));
        }
        return;
    }
    setEngines(std::move(engines));
    if (completion) {
        completion();
    }
}

std::shared_ptr<const QVPDFDocument::Prepared> QVPDFDocument::prepareDocument(const QString& localFilePath) {
    auto prepared = std::make_shared<Prepared>();
    prepared->localFilePath = localFilePath;
    QCoreApplication* app = QCoreApplication::instance();
    prepared->engines = QVPDFEngines::open(localFilePath, &prepared->failure, app ? app->thread() : nullptr);
    // The viewer draws at once: a file none of whose pages can be drawn (not even from a copy) is refused here, where
    // it costs the main thread nothing, rather than shown as blank pages.
    if (prepared->engines && !prepared->engines->pdfDocument()) {
        prepared->engines.reset();
        prepared->failure = QStringLiteral("No page of the file can be drawn");
    }
    return prepared;
}

void QVPDFDocument::closeDocument() {
    annotationManager().removeAllAnnotations();
    // The pages take their marks down before the manager goes; a search screen still open hears the close next.
    selectionManager().removeAllPDFSelections();
    m_selectionManager.reset();
    core::NotificationCenter::defaultCenter().post(QString::fromLatin1(kClosedNotification));
    setEngines(nullptr);
}

QVPDFAnnotationManager& QVPDFDocument::annotationManager() {
    if (!m_annotationManager) {
        m_annotationManager = std::make_unique<QVPDFAnnotationManager>();
    }
    return *m_annotationManager;
}

void QVPDFDocument::setAnnotationManager(std::unique_ptr<QVPDFAnnotationManager> manager) {
    m_annotationManager = std::move(manager);
}

QVPDFSelectionManager& QVPDFDocument::selectionManager() {
    if (!m_selectionManager) {
        m_selectionManager = std::make_unique<QVPDFSelectionManager>();
    }
    return *m_selectionManager;
}

void QVPDFDocument::setSelectionManager(std::unique_ptr<QVPDFSelectionManager> manager) {
    m_selectionManager = std::move(manager);
}

std::shared_ptr<const QVPDFEngines> QVPDFDocument::getDocument() const {
    std::lock_guard lock(m_enginesMutex);
    return m_engines;
}

void QVPDFDocument::setEngines(std::shared_ptr<const QVPDFEngines> engines) {
    std::shared_ptr<const QVPDFEngines> previous;
    {
        std::lock_guard lock(m_enginesMutex);
        previous = std::exchange(m_engines, std::move(engines));
    }
    // The old engines may go here; never while holding the lock that render queues take.
}

QPDFObjectHandle QVPDFDocument::getCatalog() const {
    const std::shared_ptr<const QVPDFEngines> engines = getDocument();
    if (!engines) {
        return {};
    }
    return engines->withQpdf([](QPDF& qpdf) { return qpdf.getRoot(); });
}

QVPDFPageRef QVPDFDocument::getPage(int pageNumber) const {
    const std::shared_ptr<const QVPDFEngines> engines = getDocument();
    return engines ? engines->page(pageNumber) : nullptr;
}

int QVPDFDocument::getNumberOfPages() const {
    const std::shared_ptr<const QVPDFEngines> engines = getDocument();
    return engines ? engines->pageCount() : 0;
}

QRectF QVPDFDocument::getRectForPage(const QVPDFPageRef& page, const QRectF& target) {
    return page ? getRectForPage(*page, target) : QRectF();
}

QRectF QVPDFDocument::getRectForPage(const QVPDFPage& page, const QRectF& target) {
    const QRectF box = page.effectiveBox();
    double width = box.width();
    double height = box.height();
    const int angle = QVPDFPage::wrapDegrees(page.rotationAngle());
    if (angle == 90 || angle == 270) {
        height = static_cast<float>(box.width());
        width = box.height();
    }
    if (target.isEmpty()) {
        return {box.x(), box.y(), width, height};
    }
    // Single precision on purpose: a double product such as 612 * (768/612) may land a hair above the whole
    // number and ceil would then give one point too many.
    const double scale = std::min(target.height() / height, target.width() / width);
    const float fittedWidth = std::ceil(static_cast<float>(width) * static_cast<float>(scale));
    const float fittedHeight = std::ceil(static_cast<float>(height) * static_cast<float>(scale));
    return {(target.width() - fittedWidth) / 2, (target.height() - fittedHeight) / 2, fittedWidth, fittedHeight};
}
