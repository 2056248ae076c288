#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace emulator {

// The business card the demo and the tests photograph: one person's fields, painted onto a card by
// businessCardImage() and answered by the emulator's OCR service as what it read from any uploaded picture.
struct BusinessCardFixture {
    QString name;
    QString job;
    QString company;
    QString mobile;
    QString phone;
    QString email;
    QString web;
    QStringList addressLines;
};

// The one fixture card. Its mobile number comes before its phone number and its address has three lines, so that a
// reader sees which number wins and which address lines are kept.
const BusinessCardFixture& fixtureBusinessCard();

// The card painted at `width` pixels (a card's 85:55 proportion), white with dark text; a null image for a width
// below 100. Deterministic; needs a QGuiApplication for the font.
QImage businessCardImage(const BusinessCardFixture& card, int width = 1700);

// The recognition result of `card` in the OCR service's business-card XML. The address lines are separated by
// "\r\n", as the service writes them.
QByteArray businessCardXml(const BusinessCardFixture& card);

}  // namespace emulator
