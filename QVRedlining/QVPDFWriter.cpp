#include "QVRedlining/QVPDFWriter.h"

#include "QVPDFKit/QVPDFEngines.h"
#include "QVPDFKit/QVPDFPage.h"
#include "QVPDFKit/QVPDFPageCopy.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"

#include <QBuffer>
#include <QFileInfo>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTransform>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <utility>

namespace {

// Resource names of the two form XObjects on each output page.
constexpr char kPageFormName[] = "/FolioroPage";
constexpr char kDrawingFormName[] = "/FolioroDrawing";

// A rectangle in PDF space (x, y the lower left corner) as a PDF array.
QPDFObjectHandle pdfRect(const QRectF& box) {
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(box.left(), box.top(), box.right(), box.bottom()));
}

std::string pdfMatrix(const QTransform& t) {
    return QPDFMatrix(t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()).unparse();
}

// How a source page goes onto an output page `target` (PDF space): the page's effective box turned clockwise by
// its rotation, as a reader shows it, then fitted into the target with its aspect ratio kept and centred.
struct Placement {
    QTransform transform;  // source user space to output PDF space
    QRectF shown;          // where the page as shown lies, relative to the target's top left, y downwards
};

Placement placementOfPage(const QRectF& effectiveBox, int rotation, const QRectF& target) {
    QTransform turn;
    turn.rotate(-rotation);  // PDF space has y upwards: a clockwise turn is a negative angle here
    const QRectF turned = turn.mapRect(effectiveBox);
    const double scale = std::min(target.width() / turned.width(), target.height() / turned.height());
    // Centring leaves the same margin above as below, so the offsets hold with y downwards too.
    const QSizeF size = turned.size() * scale;
    const double marginX = (target.width() - size.width()) / 2.0;
    const double marginY = (target.height() - size.height()) / 2.0;
    const double dx = target.left() + marginX - turned.left() * scale;
    const double dy = target.top() + marginY - turned.top() * scale;
    return {turn * QTransform::fromScale(scale, scale) * QTransform::fromTranslate(dx, dy),
            QRectF(QPointF(marginX, marginY), size)};
}

void setText(QString* text, const QString& value) {
    if (text != nullptr) {
        *text = value;
    }
}

}  // namespace

std::shared_ptr<QPDF> QVPDFWriter::openPDFDocument(const QString& path, QString* errorText) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        setText(errorText, QStringLiteral("there is no file at '%1'").arg(path));
        return nullptr;
    }
    return QVPDFEngines::openQpdf(path, errorText);
}

std::unique_ptr<QVPDFWriter> QVPDFWriter::initWithPDFDocument(std::shared_ptr<QPDF> document, const QString& savePath) {
    if (!document) {
        return nullptr;
    }
    std::vector<QPDFPageObjectHelper> pages;
    try {
        pages = QPDFPageDocumentHelper(*document).getAllPages();
    } catch (const std::exception& exception) {
        LOG_ERROR(
            QStringLiteral("The pages of the PDF cannot be read: %1").arg(QString::fromLocal8Bit(exception.what())));
        return nullptr;
    }
    if (pages.empty() || pages.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        return nullptr;
    }
    return std::unique_ptr<QVPDFWriter>(new QVPDFWriter(std::move(document), std::move(pages), savePath));
}

QVPDFWriter::QVPDFWriter(std::shared_ptr<QPDF> document, std::vector<QPDFPageObjectHelper> pages,
                         const QString& savePath)
    : m_docRef(std::move(document)),
      m_sourcePages(std::move(pages)),
      m_savePath(savePath),
      m_overlayBuffer(std::make_unique<QBuffer>()),
      m_context(std::make_unique<QPainter>()) {
    // The overlay is made on the export's own thread and only painted on elsewhere, so it goes away where it was
    // made. Whole points per device unit, no margins: the painter's coordinates are the page's points.
    m_overlayBuffer->open(QIODevice::WriteOnly);
    m_overlayWriter = std::make_unique<QPdfWriter>(m_overlayBuffer.get());
    m_overlayWriter->setResolution(72);
    m_overlayWriter->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

QVPDFWriter::~QVPDFWriter() {
    endDrawing();
}

void QVPDFWriter::endDrawing() {
    if (m_context->isActive()) {
        dispatch::mainQueue().sync([this] { m_context->end(); });
    }
}

void QVPDFWriter::beginPageWithPage(int pageNumber) {
    Q_ASSERT_X(pageNumber >= 1 && pageNumber <= numberOfPages(), "QVPDFWriter",
               "you can't create a new page: the input document has too few pages.");
    if (m_pageOpen) {
        endPage();
    }
    if (pageNumber < 1 || pageNumber > numberOfPages() || m_finished) {
        // Without assertions the page is left out rather than made up.
        LOG_ERROR(QStringLiteral("you can't create a new page: the input document has too few pages."));
        m_failure =
            QStringLiteral("The page '%1' is not a page of the source (1 to %2)").arg(pageNumber).arg(numberOfPages());
        return;
    }
    std::optional<QVPDFPage> geometry;
    try {
        geometry = QVPDFEngines::pageGeometry(m_sourcePages.at(static_cast<size_t>(pageNumber - 1)), pageNumber);
    } catch (const std::exception& exception) {
        m_failure = QString::fromLocal8Bit(exception.what());
        return;
    }
    const QRectF mediaBox = geometry->mediaBox();
    const QRectF effectiveBox = geometry->effectiveBox();
    const int rotation = geometry->rotationAngle();
    m_currentPageRotation = rotation;
    m_currentMediaBox = mediaBox;
    if (rotation == 90 || rotation == 270) {
        m_currentMediaBox.setSize(mediaBox.size().transposed());
    }
    m_currentDrawingBox = placementOfPage(effectiveBox, rotation, m_currentMediaBox).shown;
    OutputPage output;
    output.sourcePage = pageNumber;
    output.mediaBox = m_currentMediaBox;
    output.effectiveBox = effectiveBox;
    output.rotation = rotation;
    m_outputPages.append(output);
    m_pageOpen = true;
}

void QVPDFWriter::beginPage() {
    m_currentPageNumber += 1;
    beginPageWithPage(m_currentPageNumber);
}

QPainter& QVPDFWriter::getContext() {
    if (!m_pageOpen) {
        return m_idleContext;
    }
    OutputPage& output = m_outputPages.last();
    if (output.overlayPage >= 0) {
        return *m_context;
    }
    // The overlay page is started on first use only, so that pages nobody draws on carry no overlay. Its size is
    // whole points (the PDF writer's page sizes are), at least the output page's; it is placed by its top left.
    const QSizeF size(std::ceil(m_currentMediaBox.width()), std::ceil(m_currentMediaBox.height()));
    const bool landscape = size.width() > size.height();
    const QPageSize pageSize(landscape ? size.transposed() : size, QPageSize::Point, QString(), QPageSize::ExactMatch);
    const QPageLayout layout(pageSize, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                             QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    bool started = false;
    dispatch::mainQueue().sync([this, &layout, &started] {
        m_overlayWriter->setPageLayout(layout);
        if (!m_context->isActive()) {
            started = m_context->begin(m_overlayWriter.get());
        } else {
            started = m_overlayWriter->newPage();
        }
        // The painter's own coordinates already have their origin at the page's top left with y downwards, in
        // points: the coordinates of a page view the size of the page as it is shown, rotated or not. Only a crop
        // box of another shape than the page moves the origin, to where the shown page lies.
        if (started) {
            m_context->save();
            m_context->translate(m_currentDrawingBox.topLeft());
        }
    });
    if (!started) {
        m_failure = QStringLiteral("The drawings cannot be written");
        return m_idleContext;
    }
    output.overlayPage = m_overlayPageCount++;
    return *m_context;
}

void QVPDFWriter::endPage() {
    if (!m_pageOpen) {
        return;
    }
    if (m_outputPages.last().overlayPage >= 0) {
        dispatch::mainQueue().sync([this] { m_context->restore(); });
    }
    m_pageOpen = false;
}

bool QVPDFWriter::finish(QString* errorText) {
    if (m_finished) {
        setText(errorText, QStringLiteral("The writer has finished already"));
        return false;
    }
    endPage();
    m_finished = true;
    endDrawing();
    if (!m_failure.isEmpty()) {
        setText(errorText, m_failure);
        return false;
    }
    return writeOutput(errorText);
}

namespace {

// A page of `output`, outside its page tree, holding what the form of `source` (a page of another instance) is made
// from: its contents and group, and its resources and boxes, inherited ones included. The form made from the source
// page itself would be a new object in the source's instance, and the first new object there has qpdf read every
// object the file's table lists, reached by a page or not.
QPDFObjectHandle standInPage(QPDF& output, QPDFPageObjectHelper& source) {
    QPDFObjectHandle page = source.getObjectHandle();
    QPDFObjectHandle standIn = QPDFObjectHandle::newDictionary();
    standIn.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    for (const char* key : {"/Contents", "/Group", "/TrimBox"}) {
        if (page.hasKey(key)) {
            standIn.replaceKey(key, qvpdf::pagecopy::copiedInto(output, page.getKey(key)));
        }
    }
    for (const char* key : {"/Resources", "/MediaBox", "/CropBox"}) {
        if (QPDFObjectHandle inherited = source.getAttribute(key, false); !inherited.isNull()) {
            standIn.replaceKey(key, qvpdf::pagecopy::copiedInto(output, inherited));
        }
    }
    return output.makeIndirectObject(standIn);
}

}  // namespace

bool QVPDFWriter::writeOutput(QString* errorText) {
    std::shared_ptr<Buffer> bytes;
    try {
        std::unique_ptr<QPDF> overlay;
        std::vector<QPDFPageObjectHelper> overlayPages;
        const QByteArray& overlayData = m_overlayBuffer->data();
        if (m_overlayPageCount > 0) {
            overlay = std::make_unique<QPDF>();
            overlay->setSuppressWarnings(true);
            overlay->processMemoryFile("drawings", overlayData.constData(), static_cast<size_t>(overlayData.size()));
            overlayPages = QPDFPageDocumentHelper(*overlay).getAllPages();
            if (static_cast<int>(overlayPages.size()) != m_overlayPageCount) {
                setText(errorText, QStringLiteral("The drawings came out with %1 pages instead of %2")
                                       .arg(overlayPages.size())
                                       .arg(m_overlayPageCount));
                return false;
            }
        }

        QPDF output;
        output.emptyPDF();
        QPDFPageDocumentHelper outputPages(output);
        // A page listed more than once is carried over once and shown by each of its output pages.
        std::map<int, QPDFObjectHandle> sourceForms;
        for (const OutputPage& page : std::as_const(m_outputPages)) {
            auto form = sourceForms.find(page.sourcePage);
            if (form == sourceForms.end()) {
                QPDFPageObjectHelper standIn(
                    standInPage(output, m_sourcePages.at(static_cast<size_t>(page.sourcePage - 1))));
                QPDFObjectHandle made = standIn.getFormXObjectForPage(false);
                // What the page shows is its crop box (clipped to the media box), not its trim box.
                made.getDict().replaceKey("/BBox", pdfRect(page.effectiveBox));
                form = sourceForms.emplace(page.sourcePage, made).first;
            }
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            xobjects.replaceKey(kPageFormName, form->second);
            std::string content =
                "q " + pdfMatrix(placementOfPage(page.effectiveBox, page.rotation, page.mediaBox).transform) + " cm " +
                kPageFormName + " Do Q\n";
            if (page.overlayPage >= 0) {
                QPDFPageObjectHelper overlayPage = overlayPages.at(static_cast<size_t>(page.overlayPage));
                const QRectF overlayBox = QVPDFEngines::boxFromArray(overlayPage.getAttribute("/MediaBox", false))
                                              .value_or(QRectF(QPointF(0, 0), page.mediaBox.size()));
                xobjects.replaceKey(kDrawingFormName,
                                    output.copyForeignObject(overlayPage.getFormXObjectForPage(false)));
                // Top left onto top left: the drawings' origin is the page's top left corner.
                const QTransform move = QTransform::fromTranslate(page.mediaBox.left() - overlayBox.left(),
                                                                  page.mediaBox.bottom() - overlayBox.bottom());
                content += "q " + pdfMatrix(move) + " cm " + kDrawingFormName + " Do Q\n";
            }
            QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", xobjects);
            QPDFObjectHandle dictionary = QPDFObjectHandle::newDictionary();
            dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
            dictionary.replaceKey("/MediaBox", pdfRect(page.mediaBox));
            dictionary.replaceKey("/Resources", resources);
            dictionary.replaceKey("/Contents", QPDFObjectHandle::newStream(&output, content));
            outputPages.addPage(QPDFPageObjectHelper(output.makeIndirectObject(dictionary)), false);
        }

        QPDFWriter writer(output);
        writer.setOutputMemory();
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.write();
        bytes = writer.getBufferSharedPointer();
    } catch (const std::exception& exception) {
        setText(errorText, QString::fromLocal8Bit(exception.what()));
        return false;
    }

    // Complete or not at all: a reader of the save path never sees a half-written file.
    QSaveFile file(m_savePath);
    const auto size = static_cast<qint64>(bytes->getSize());
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(reinterpret_cast<const char*>(bytes->getBuffer()), size) != size || !file.commit()) {
        setText(errorText, QStringLiteral("%1: %2").arg(m_savePath, file.errorString()));
        return false;
    }
    return true;
}
