#include "emulator/generator/PdfPagePainter.h"

#include "emulator/generator/AnnotationUris.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPolygonF>
#include <QUrl>

#include <algorithm>

namespace emulator {

namespace {

// A steady hue per document and page, so that neighbouring pages look different in thumbnails and a renderer
// that shows the wrong page is caught by eye.
int pageHue(const PdfSpec& spec, int pageIndex) {
    uint hash = 0;
    for (QChar c : spec.title) {
        hash = hash * 31u + c.unicode();
    }
    return static_cast<int>((hash + static_cast<uint>(pageIndex) * 47u) % 360u);
}

QFont makeFont(qreal pointSize, bool bold) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    // Hinting and kerning depend on the rasteriser's settings; the PDF must not.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    // Latin text needs no shaping; without it no ligature glyphs are written, so text extraction and search
    // see "fi" as two letters rather than one ligature character.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// PDF rectangles count from the bottom; the painter counts from the top.
QRectF toPainterRect(const QRectF& pdfRect, qreal pageHeight) {
    const QRectF r = pdfRect.normalized();
    return {r.x(), pageHeight - r.y() - r.height(), r.width(), r.height()};
}

QString linkLabel(const PdfLink& link) {
    switch (link.kind) {
        case PdfLink::InternalPage:
            return QStringLiteral("Go to page %1").arg(link.targetPage);
        case PdfLink::NamedDestination:
            return QStringLiteral("Go to %1").arg(link.target);
        case PdfLink::ExternalUri:
            break;
    }
    const QUrl url(link.target);
    return url.host().isEmpty() ? link.target : url.host();
}

void drawDecoration(QPainter& painter, const QSizeF& size, int hue, int pageIndex) {
    const qreal w = size.width();
    const qreal h = size.height();

    // Colour band across the top.
    painter.fillRect(QRectF(0, 0, w, h * 0.09), QColor::fromHsv(hue, 170, 200));

    // A few shapes in the lower right quarter, varied by page so that pages differ beyond their colour.
    painter.setPen(QPen(QColor::fromHsv((hue + 180) % 360, 200, 140), 2.0));
    painter.setBrush(QColor::fromHsv((hue + 120) % 360, 90, 240));
    const qreal unit = std::min(w, h) * 0.12;
    const QPointF corner(w - unit * 2.6, h - unit * 2.4);
    painter.drawEllipse(QRectF(corner, QSizeF(unit, unit)));
    QPolygonF triangle;
    triangle << QPointF(corner.x() + unit * 1.2, corner.y() + unit)
             << QPointF(corner.x() + unit * 2.2, corner.y() + unit)
             << QPointF(corner.x() + unit * 1.7, corner.y() + unit * (0.1 + 0.1 * (pageIndex % 4)));
    painter.drawPolygon(triangle);
    painter.setBrush(QColor::fromHsv(hue, 60, 250));
    painter.drawRect(QRectF(corner.x(), corner.y() + unit * 1.2, unit * 2.2, unit * 0.6));
    painter.setBrush(Qt::NoBrush);
}

void drawLinkBox(QPainter& painter, const PdfLink& link, qreal pageHeight, bool media) {
    const QRectF box = toPainterRect(link.rect, pageHeight);
    if (media) {
        painter.setPen(QPen(QColor(60, 60, 60), 1.5));
        painter.setBrush(QColor(225, 225, 225));
        painter.drawRect(box);
        const bool video = isVideoUri(link.target);
        if (video) {
            // A play symbol, so that the area reads as a video even where the viewer draws nothing over it.
            const qreal r = std::min(box.width(), box.height()) * 0.2;
            const QPointF c = box.center();
            painter.setBrush(QColor(90, 90, 90));
            painter.drawPolygon(QPolygonF{QPointF(c.x() - r * 0.6, c.y() - r), QPointF(c.x() - r * 0.6, c.y() + r),
                                          QPointF(c.x() + r, c.y())});
        }
        painter.setFont(makeFont(9, true));
        painter.drawText(box.adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignTop,
                         video ? QStringLiteral("Video") : QStringLiteral("Slideshow"));
    } else {
        painter.setPen(QPen(QColor(30, 90, 200), 1.0));
        painter.setBrush(QColor(220, 232, 252));
        painter.drawRect(box);
        painter.setFont(makeFont(9, false));
        painter.drawText(box.adjusted(3, 1, -3, -1), Qt::AlignCenter | Qt::TextWordWrap, linkLabel(link));
    }
    painter.setBrush(Qt::NoBrush);
}

void drawPage(QPainter& painter, const PdfSpec& spec, int pageIndex) {
    const QSizeF size = spec.pageSize;
    const int hue = pageHue(spec, pageIndex);
    drawDecoration(painter, size, hue, pageIndex);

    for (const PdfLink& link : spec.links) {
        if (link.page == pageIndex + 1) {
            drawLinkBox(painter, link, size.height(), false);
        }
    }
    for (const PdfLink& link : spec.mediaLinks) {
        if (link.page == pageIndex + 1) {
            drawLinkBox(painter, link, size.height(), true);
        }
    }

    const qreal margin = std::min(size.width(), size.height()) * 0.08;
    const qreal textWidth = size.width() - 2 * margin;
    painter.setPen(Qt::black);
    painter.setFont(makeFont(20, true));
    const QRectF headingRect(margin, size.height() * 0.09 + margin * 0.5, textWidth, 60);
    QRectF used;
    painter.drawText(headingRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     QStringLiteral("%1 - Page %2").arg(spec.title).arg(pageIndex + 1), &used);

    if (static_cast<size_t>(pageIndex) < spec.pageTexts.size()) {
        painter.setFont(makeFont(11, false));
        const QRectF paragraph(margin, used.bottom() + 14, textWidth, size.height() * 0.45);
        painter.drawText(paragraph, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         spec.pageTexts[static_cast<size_t>(pageIndex)]);
    }

    painter.setPen(QColor(110, 110, 110));
    painter.setFont(makeFont(8, false));
    painter.drawText(QRectF(margin, size.height() - margin * 0.8, textWidth, margin * 0.5), Qt::AlignHCenter,
                     QStringLiteral("Page %1 of %2").arg(pageIndex + 1).arg(spec.pageCount));
}

}  // namespace

QByteArray paintPdfPages(const PdfSpec& spec, QString* error) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);  // one painter unit per PDF point, so the PdfSpec rectangles apply unchanged
        // An exact match keeps landscape sizes as given instead of snapping them to a portrait paper name.
        const QPageSize pageSize(spec.pageSize, QPageSize::Point, QString(), QPageSize::ExactMatch);
        writer.setPageLayout(QPageLayout(pageSize, QPageLayout::Portrait, QMarginsF()));
        writer.setTitle(spec.title);
        writer.setCreator(QStringLiteral("Folioro emulator"));

        QPainter painter;
        if (!painter.begin(&writer)) {
            if (error) {
                *error = QStringLiteral("cannot start painting the PDF pages");
            }
            return {};
        }
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < spec.pageCount; ++i) {
            if (i > 0) {
                writer.newPage();
            }
            drawPage(painter, spec, i);
        }
        painter.end();
    }
    return bytes;
}

}  // namespace emulator
