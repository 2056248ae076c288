#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Office and text documents written from scratch: the packaged formats (OOXML and ODF) are zip files of a few XML
// parts, written with minizip; RTF, CSV and plain text are text. Each holds only what a reader needs to show it:
// no styles beyond the defaults, no pictures. Used by the content generator and by the tests and benchmarks that
// need real documents of each kind.
namespace officefactory {

struct PriceRow {
    QString article;
    QString product;
    QString unit;
    double price = 0;
};

struct Slide {
    QString title;
    QStringList bullets;
};

// The rows of a price list: `count` articles, the same for the same count.
std::vector<PriceRow> priceRows(int count);
// `count` slides of a product presentation: a title slide, then one per topic.
std::vector<Slide> presentationSlides(int count);

// Spreadsheets: a header row ("Article", "Product", "Unit", "Price") and one row per article.
QByteArray priceListXlsx(const QString& title, const std::vector<PriceRow>& rows);
QByteArray priceListOds(const QString& title, const std::vector<PriceRow>& rows);
QByteArray priceListCsv(const std::vector<PriceRow>& rows);

// Presentations: one page per slide, the title on top and the bullets below.
QByteArray presentationOdp(const std::vector<Slide>& slides);
QByteArray presentationPptx(const std::vector<Slide>& slides);

// Text documents: one paragraph per entry.
QByteArray letterDocx(const QStringList& paragraphs);
QByteArray letterOdt(const QStringList& paragraphs);
QByteArray noteRtf(const QStringList& paragraphs);
QByteArray plainText(const QStringList& paragraphs);

// A zip package of the parts (name, bytes) in order; the ODF "mimetype" part, when first, is stored uncompressed
// as that format asks. Empty on failure.
QByteArray zipPackage(const std::vector<std::pair<QString, QByteArray>>& parts);

}  // namespace officefactory
