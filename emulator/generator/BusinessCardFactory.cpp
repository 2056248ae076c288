/*
 * Draws the one fixture business card into an image and writes the same fields as the OCR
 * service's business-card XML, so a test can compare what it painted with what the service
 * answers. fixtureBusinessCard() supplies the data, and businessCardImage() and businessCardXml()
 * each only read it and share no state.
 */
#include "emulator/generator/BusinessCardFactory.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QXmlStreamWriter>

namespace emulator {

// A function-local static, built once on the first call and then returned by reference, so every
// caller sees the same object.
const BusinessCardFixture& fixtureBusinessCard() {
    static const BusinessCardFixture card{
        QStringLiteral("Marlene Vogtberg"),
        QStringLiteral("Leiterin Einkauf"),
        QStringLiteral("Kestrel Hydraulik GmbH"),
        QStringLiteral("+49 171 5550134"),
        QStringLiteral("+49 40 5550127"),
        QStringLiteral("m.vogtberg@kestrel-hydraulik.example"),
        QStringLiteral("www.kestrel-hydraulik.example"),
        {QStringLiteral("Ankerweg 14"), QStringLiteral("22761 Hamburg"), QStringLiteral("Deutschland")},
    };
    return card;
}

QImage businessCardImage(const BusinessCardFixture& card, int width) {
    if (width < 100) {
        return {};
    }
    // Integer arithmetic on the 85:55 card proportion: the default width 1700 gives a height of
    // 1100, and `unit` below becomes 20 pixels.
    const int height = width * 55 / 85;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double unit = width / 85.0;  // one millimetre of the printed card
    // A coloured band along the top edge, like a company's card.
    painter.fillRect(QRectF(0, 0, width, 6 * unit), QColor(0x1f, 0x4e, 0x79));
    painter.setPen(QColor(0x20, 0x20, 0x20));
    QFont font(QStringLiteral("sans-serif"));
    font.setPixelSize(int(5 * unit));
    font.setBold(true);
    painter.setFont(font);
    // All left-column text starts 6 mm from the left edge; the y values are text baselines, so
    // company, name and job sit at 16, 25 and 29.5 mm.
    painter.drawText(QPointF(6 * unit, 16 * unit), card.company);
    font.setPixelSize(int(4.2 * unit));
    painter.setFont(font);
    painter.drawText(QPointF(6 * unit, 25 * unit), card.name);
    font.setBold(false);
    font.setPixelSize(int(3 * unit));
    painter.setFont(font);
    painter.drawText(QPointF(6 * unit, 29.5 * unit), card.job);
    // Address lines step down 3.8 mm each from 37 mm; the contact column restarts at the same
    // height so both columns line up.
    double y = 37 * unit;
    for (const QString& line : card.addressLines) {
        painter.drawText(QPointF(6 * unit, y), line);
        y += 3.8 * unit;
    }
    // The contact column gets the largest size at which its longest line still fits on the card.
    const QStringList contact{QStringLiteral("Mobil ") + card.mobile, QStringLiteral("Tel. ") + card.phone, card.email,
                              card.web};
    const double left = 38 * unit;
    const double room = width - left - 4 * unit;
    // Tries sizes from 3 mm downward one pixel at a time; at width 1700 that starts at 60 px with
    // 860 px of room (1700 - 760 - 80). If no size fits, the loop ends with the font left at 7 px.
    for (int size = int(3 * unit); size > 6; --size) {
        font.setPixelSize(size);
        const QFontMetricsF metrics(font);
        double widest = 0;
        for (const QString& line : contact) {
            widest = std::max(widest, metrics.horizontalAdvance(line));
        }
        if (widest <= room) {
            break;
        }
    }
    painter.setFont(font);
    y = 37 * unit;
    for (const QString& line : contact) {
        painter.drawText(QPointF(left, y), line);
        y += 3.8 * unit;
    }
    return image;
}

QByteArray businessCardXml(const BusinessCardFixture& card) {
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("document"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("businessCard"));
    writer.writeAttribute(QStringLiteral("imageRotation"), QStringLiteral("noRotation"));
    // Each field becomes a field element with a type attribute and a value child; the writer
    // escapes the text.
    const auto field = [&writer](const char* type, const QString& value) {
        writer.writeStartElement(QStringLiteral("field"));
        writer.writeAttribute(QStringLiteral("type"), QString::fromLatin1(type));
        writer.writeTextElement(QStringLiteral("value"), value);
        writer.writeEndElement();
    };
    field("Name", card.name);
    field("Job", card.job);
    field("Company", card.company);
    field("Mobile", card.mobile);
    field("Phone", card.phone);
    field("Email", card.email);
    field("Web", card.web);
    field("Address", card.addressLines.join(QStringLiteral("\r\n")));
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

}  // namespace emulator
