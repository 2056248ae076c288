// The lead form's pictures: the capture menu, the business-card and document strips, the menus of a picture, the
// full-screen viewer, and the reading of business cards by the cloud OCR service.
#include "app/backend/InterfaceManager.h"
#include "app/foundation/alerts/AlertView.h"
#include "app/foundation/entities/Businesscard.h"
#include "app/foundation/entities/Photo.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/leads/FormViewController.h"
#include "app/leads/LeadStyle.h"
#include "app/leads/capture/ImageViewController.h"
#include "app/leads/capture/PictureCapture.h"
#include "app/leads/capture/PictureStrip.h"
#include "app/leads/ocr/BusinessCardResult.h"
#include "platform/device/ImageInput.h"
#include "platform/log/Log.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Device.h"
#include "platform/ui/Presentation.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

using lang::text;

// The strips keep a business card's proportion (85 × 55 mm), so that a card shows whole; a document page is cropped
// to it and shows whole when enlarged.
constexpr double kCardAspectRatio = 85.0 / 55.0;

// Word wrap lets a long translated title break onto more lines instead of widening the strip's
// column.
QLabel* pictureCaption(const QString& title, int pixels, bool bold) {
    auto* label = new QLabel(title);
    label->setFont(leadstyle::font(pixels, bold));
    label->setWordWrap(true);
    return label;
}

// An empty array (what the data getters return for a page outside the pictures) gives no image
// without reaching the decoder, so enlarge and the re-read simply do nothing.
std::optional<QImage> decodedPicture(const QByteArray& jpeg) {
    if (jpeg.isEmpty()) {
        return std::nullopt;
    }
    return device::decodeImage(jpeg);
}

}  // namespace

// Builds the widgets into the QPointer members that the rest of this file checks before use; the
// QWidget returned holds the whole section and is placed by the caller.
QWidget* FormViewController::buildPictures() {
    m_pictures = new QWidget;
    m_pictures->setObjectName(QStringLiteral("picturesArea"));
    auto* layout = new QVBoxLayout(m_pictures);
    layout->setContentsMargins(0, leadstyle::kGap, 0, 0);
    layout->setSpacing(leadstyle::kGap);

    // The header row gives the caption a stretch of 1, so the "Add picture" button keeps its own
    // width at the right edge.
    auto* header = new QHBoxLayout;
    header->addWidget(pictureCaption(text("PICTURES", "Pictures"), 17, true), 1);
    m_takePhoto = new QPushButton(text("ADD_PICTURE", "Add picture"));
    m_takePhoto->setObjectName(QStringLiteral("b_takephoto"));
    leadstyle::styleButton(m_takePhoto);
    connect(m_takePhoto, &QPushButton::clicked, this, &FormViewController::touchButtonTakePhoto);
    header->addWidget(m_takePhoto);
    layout->addLayout(header);

    m_cardStrip = new PictureStrip;
    m_cardStrip->setObjectName(QStringLiteral("bcScrollView"));
    m_cardStrip->setPlaceholderText(text("NO_BUSINESSCARDS", "No business cards yet"));
    m_documentStrip = new PictureStrip;
    m_documentStrip->setObjectName(QStringLiteral("dcScrollView"));
    m_documentStrip->setPlaceholderText(text("NO_DOCUMENTS", "No documents yet"));
    m_cardStrip->setPageAspectRatio(kCardAspectRatio);
    m_documentStrip->setPageAspectRatio(kCardAspectRatio);
    // A tap on either strip opens the menu for that strip's current page, not for the page that
    // was tapped.
    connect(m_cardStrip, &PictureStrip::pictureTapped, this, &FormViewController::touchButtonOCR);
    connect(m_documentStrip, &PictureStrip::pictureTapped, this, &FormViewController::touchButtonDocument);

    // The status line starts hidden; showCardStatus shows it only while it has text.
    m_cardStatus = pictureCaption(QString(), 15, false);
    m_cardStatus->setObjectName(QStringLiteral("l_businesscardstatus"));
    m_cardStatus->hide();

    // Side by side on a tablet, one above the other on a phone.
    auto* strips = new QGridLayout;
    strips->setHorizontalSpacing(leadstyle::kMargin);
    strips->setVerticalSpacing(leadstyle::kGap);
    const bool twoColumns = ui::Device::isPad();
    auto* cards = new QVBoxLayout;
    cards->setSpacing(leadstyle::kGap);
    cards->addWidget(pictureCaption(text("BUSINESSCARDS", "Business cards"), 15, false));
    cards->addWidget(m_cardStrip);
    cards->addWidget(m_cardStatus);
    cards->addStretch(1);
    auto* documents = new QVBoxLayout;
    documents->setSpacing(leadstyle::kGap);
    documents->addWidget(pictureCaption(text("DOCUMENTS", "Documents"), 15, false));
    documents->addWidget(m_documentStrip);
    documents->addStretch(1);
    strips->addLayout(cards, 0, 0);
    // Tablet: cards at row 0 column 0, documents at row 0 column 1, with equal column stretch so
    // each takes half the width. Phone: documents at row 1 column 0, under the cards.
    strips->addLayout(documents, twoColumns ? 0 : 1, twoColumns ? 1 : 0);
    if (twoColumns) {
        strips->setColumnStretch(0, 1);
        strips->setColumnStretch(1, 1);
    }
    layout->addLayout(strips);

    // Every picture the capture hands over goes through storePicture, which decides between card
    // and document and whether a reading starts.
    m_capture = new PictureCapture(*this, this);
    m_capture->setPictureHandler([this](const CapturedPicture& picture) { storePicture(picture); });
    return m_pictures;
}

// A form destroyed without going through closeForm still tells each reading it holds to stop.
FormViewController::~FormViewController() {
    for (const std::shared_ptr<Client>& reading : m_readings) {
        reading->cancel();
    }
}

void FormViewController::closeForm() {
    // A reading that ends after this would write into fields nobody saves, or show an alert over another screen.
    m_closed = true;
    for (const std::shared_ptr<Client>& reading : m_readings) {
        reading->cancel();
    }
    // Clearing drops the form's references to the cancelled clients, so runningReadings reports 0
    // after closing.
    m_readings.clear();
    dismiss(true);
}

void FormViewController::addBusinesscard(const QByteArray& jpeg) {
    // New pictures go after the stored ones in both the value list and the strip, which keeps the
    // strip's page numbers in step with businesscardData.
    m_newCards.push_back(jpeg);
    if (m_cardStrip) {
        // The new card is the one shown, so that the user sees what was taken.
        m_cardStrip->setCurrentPage(m_cardStrip->addPicture(jpeg));
    }
}

void FormViewController::addDocument(const QByteArray& jpeg) {
    m_newDocuments.push_back(jpeg);
    if (m_documentStrip) {
        m_documentStrip->setCurrentPage(m_documentStrip->addPicture(jpeg));
    }
}

int FormViewController::businesscardCount() const {
    // Page numbering across both lists: with 2 stored cards and 1 new one the count is 3; pages 0
    // and 1 are stored, page 2 is new.
    return int(m_storedCards.size() + m_newCards.size());
}

int FormViewController::documentCount() const {
    return int(m_storedPhotos.size() + m_newDocuments.size());
}

QByteArray FormViewController::businesscardData(int page) const {
    if (page < 0 || page >= businesscardCount()) {
        return {};
    }
    // Same example: page 2 is not below stored (2), so it reads m_newCards[2 - 2], the first new
    // card; page 3 failed the range check above and gave an empty array.
    const auto stored = int(m_storedCards.size());
    return page < stored ? m_storedCards[page]->data() : m_newCards[page - stored];
}

QByteArray FormViewController::documentData(int page) const {
    if (page < 0 || page >= documentCount()) {
        return {};
    }
    const auto stored = int(m_storedPhotos.size());
    return page < stored ? m_storedPhotos[page]->data() : m_newDocuments[page - stored];
}

void FormViewController::storePicture(const CapturedPicture& picture) {
    // Pictures arriving after the form closed, or on a read-only report, are dropped without
    // adding a page.
    if (m_closed || m_disableEditing) {
        return;
    }
    if (picture.storedJpeg.isEmpty()) {
        LOG_WARN(QStringLiteral("A captured picture could not be encoded; it is not kept"));
        return;
    }
    // Documents are only kept; they are never sent for reading.
    if (picture.kind == CaptureKind::Document) {
        addDocument(picture.storedJpeg);
        return;
    }
    addBusinesscard(picture.storedJpeg);
    // Right after capture the service gets the full-size picture, which reads better than the stored half.
    startReading(picture.image);
}

void FormViewController::touchButtonTakePhoto() {
    if (m_disableEditing || !m_capture) {
        return;
    }
    m_capture->showMenu(m_takePhoto);
}

void FormViewController::touchButtonOCR() {
    // Without a strip the page is taken as 0, so the menu opens only if there is at least one
    // card.
    const int page = m_cardStrip ? m_cardStrip->currentPage() : 0;
    if (page >= businesscardCount()) {
        return;
    }
    if (m_disableEditing) {
        // A complete report is shown as it was sent: its picture buttons do not react.
        return;
    }
    AlertView::initWithTitle(text("BUSINESSCARD", "Business card"), text("WHAT_TO_DO", "What do you want to do?"),
                             text("CLOSE", "Close"), text("SCAN", "Scan"), text("ENLARGE", "Enlarge"),
                             [self = QPointer<FormViewController>(this), page](int index) {
                                 // The menu can answer after the form was closed or destroyed;
                                 // QPointer turns null on destruction, and m_closed covers a form
                                 // closed but still alive.
                                 if (!self || self->m_closed) {
                                     return;
                                 }
                                 // Index 0 is "Close" and falls through both branches without
                                 // effect.
                                 const QByteArray jpeg = self->businesscardData(page);
                                 if (index == 1) {
                                     // Read again: the stored (reduced) card.
                                     if (const std::optional<QImage> image = decodedPicture(jpeg)) {
                                         self->startReading(*image);
                                     }
                                 } else if (index == 2) {
                                     self->enlarge(jpeg);
                                 }
                             })
        ->show();
}

void FormViewController::touchButtonDocument() {
    const int page = m_documentStrip ? m_documentStrip->currentPage() : 0;
    if (page >= documentCount()) {
        return;
    }
    if (m_disableEditing) {
        return;
    }
    AlertView::initWithTitle(text("DOCUMENT", "Document"), text("WHAT_TO_DO", "What do you want to do?"),
                             text("CLOSE", "Close"), text("ENLARGE", "Enlarge"),
                             [self = QPointer<FormViewController>(this), page](int index) {
                                 // Index 1 is "Enlarge", the only action for a document.
                                 if (self && !self->m_closed && index == 1) {
                                     self->enlarge(self->documentData(page));
                                 }
                             })
        ->show();
}

void FormViewController::enlarge(const QByteArray& jpeg) {
    // A picture that does not decode opens no viewer and gives the user no message.
    const std::optional<QImage> image = decodedPicture(jpeg);
    if (!image) {
        return;
    }
    auto* viewer = new ImageViewController;
    viewer->setImage(*image);
    present(viewer, ui::PresentationStyle::FullScreen, true);
}

void FormViewController::startReading(const QImage& image) {
    // A test clock set with setReadingClock replaces the system clock for this reading's polls.
    CardReadingStart start = startCardReading(image, this, InterfaceManager::isReachable(),
                                              m_readingClock ? *m_readingClock : dispatch::Clock::system());
    // A start without a client (for example when the server is unreachable) keeps nothing, but its
    // status text is still shown.
    if (start.client) {
        m_readings.push_back(std::move(start.client));
    }
    showCardStatus(start.statusText);
}

void FormViewController::readingEnded(Client& client) {
    // The reading is found by the client's address, so only the client that reported is removed.
    std::erase_if(m_readings, [&](const std::shared_ptr<Client>& reading) { return reading.get() == &client; });
    showCardStatus(QString());
}

void FormViewController::showCardStatus(const QString& status) {
    if (!m_cardStatus) {
        return;
    }
    // Taken before setText changes anything: hidden and given "Processing image..." means it
    // appears and scrolls; already visible with new text means no scroll.
    const bool appears = m_cardStatus->isHidden() && !status.isEmpty();
    m_cardStatus->setText(status);
    m_cardStatus->setVisible(!status.isEmpty());
    if (appears && m_scroll) {
        // The line sits below the card's strip, often just under the fold after a picture was added: bring it into
        // view once the form's content has grown to hold it.
        QMetaObject::invokeMethod(
            m_scroll,
            [scroll = m_scroll, line = m_cardStatus] {
                // The line may have been hidden again before the queued call runs; then the scroll
                // position is left as it is.
                if (line && line->isVisible()) {
                    scroll->ensureWidgetVisible(line, 0, leadstyle::kMargin);
                }
            },
            Qt::QueuedConnection);
    }
}

// The upload is done, so the status changes from the start text to processing.
void FormViewController::clientDidFinishUpload(Client&) {
    showCardStatus(text("Processing image...", "Processing image..."));
}

// Processing needs no status change; the processing text stays until the download or an error ends
// the reading.
void FormViewController::clientDidFinishProcessing(Client&) {}

void FormViewController::clientDidFinishDownloadData(Client& client, const QByteArray& data) {
    // Ending the reading first hides the status line before the recognised fields are filled in.
    readingEnded(client);
    applyCardResult(data);
}

void FormViewController::clientDidFailWithError(Client& client, const Error& error) {
    readingEnded(client);
    // The card stays; its menu can read it again.
    // The client logged the technical account of the failure; the user reads what it means for the card.
    auto alert = ui::AlertController::create(text("ERROR", "Error"), Client::messageForUser(error));
    alert->addButton(text("CANCEL", "Cancel"), ui::AlertButtonStyle::Cancel);
    alert->show();
}

void FormViewController::applyCardResult(const QByteArray& xml) {
    const std::optional<BusinessCardResult> result = readBusinessCardResult(xml);
    if (!result) {
        LOG_WARN(QStringLiteral("The business card's reading is not readable; no field changes"));
        return;
    }
    // The targets' order matches the CardFields initialiser below and the values array, from
    // lastname through company; all three must change together.
    QLineEdit* const targets[] = {t_lastname(), t_department(), t_street(),   t_place(),
                                  t_phone(),    t_mail(),       t_homepage(), t_company()};
    CardFields fields{targets[0]->text(), targets[1]->text(), targets[2]->text(), targets[3]->text(),
                      targets[4]->text(), targets[5]->text(), targets[6]->text(), targets[7]->text()};
    // A false return from applyBusinessCardResult leaves every field as it was.
    if (!applyBusinessCardResult(*result, fields)) {
        return;
    }
    const QString values[] = {fields.lastname, fields.department, fields.street,   fields.place,
                              fields.phone,    fields.mail,       fields.homepage, fields.company};
    // Only fields whose text actually changed are set, so untouched fields keep their cursor and
    // edit state.
    for (int i = 0; i < 8; ++i) {
        if (targets[i]->text() != values[i]) {
            // Shown from its beginning: a long address or mail read from the card is recognised by its start.
            targets[i]->setText(values[i]);
            targets[i]->setCursorPosition(0);
        }
    }
}
