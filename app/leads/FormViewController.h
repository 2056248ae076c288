#pragma once

#include "app/leads/ProductCell.h"
#include "app/leads/capture/PictureCapture.h"
#include "app/leads/capture/PictureStrip.h"
#include "app/leads/ocr/Client.h"
#include "platform/ui/ViewController.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include <deque>
#include <memory>
#include <vector>

class Businesscard;
class Photo;
class Product;
class RadioButton;
namespace dispatch {
class Clock;
}

// The lead form: one contact report written, changed or looked at. Contact fields, the representation, the date
// (picked on a calendar), the urgency mark, a comment, the product lines with their marks and notes, and the
// pictures of the report.
//
// Nothing reaches the store before "send form": the product lines and new pictures are plain values of the form,
// so cancelling leaves no rows behind. The date is kept as a date, never read back from the button's title.
//
// Pictures: two paged strips below the products, business cards and documents, filled by the capture menu (a picture
// file or the camera). A new business card is read at once by the cloud OCR service when the server is reachable,
// and what it recognises goes into the contact fields that are still empty. Readings run independently; closing the
// form cancels them, so none reports to a closed form.
class FormViewController final : public ui::ViewController, public ClientDelegate {
    Q_OBJECT
public:
    // `objID` -1 for a new report; `disableEditing` for a complete one, shown read-only.
    explicit FormViewController(qint32 objID = -1, bool disableEditing = false, QObject* parent = nullptr);

    qint32 objID() const { return m_objID; }
    bool disableEditing() const { return m_disableEditing; }

    QLineEdit* t_company() const { return m_fields[0]; }
    QLineEdit* t_lastname() const { return m_fields[1]; }
    QLineEdit* t_department() const { return m_fields[2]; }
    QLineEdit* t_street() const { return m_fields[3]; }
    QLineEdit* t_place() const { return m_fields[4]; }
    QLineEdit* t_phone() const { return m_fields[5]; }
    QLineEdit* t_mail() const { return m_fields[6]; }
    QLineEdit* t_homepage() const { return m_fields[7]; }
    QLineEdit* t_contact() const { return m_contact; }
    QLineEdit* t_leader() const { return m_leader; }
    QPlainTextEdit* t_comment() const { return m_comment; }
    RadioButton* b_urgent() const { return m_urgent; }
    QPushButton* b_date() const { return m_dateButton; }
    QCalendarWidget* datePicker() const { return m_datePicker; }
    QComboBox* representationPicker() const { return m_representation; }
    QPushButton* b_save() const { return m_save; }
    QPushButton* b_cancel() const { return m_cancel; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* picturesArea() const { return m_pictures; }
    PictureStrip* bcScrollView() const { return m_cardStrip; }
    PictureStrip* dcScrollView() const { return m_documentStrip; }
    QLabel* l_businesscardstatus() const { return m_cardStatus; }
    QPushButton* b_takephoto() const { return m_takePhoto; }
    // The capture behind the menu; tests give it the fixture camera.
    PictureCapture* pictureCapture() const { return m_capture; }
    const std::vector<ProductCell*>& productCells() const { return m_productCells; }
    ProductCell* productCellFor(qint32 productID) const;

    QDate date() const { return m_date; }
    void setDate(const QDate& date);

    // A captured picture (its stored JPEG), kept by the form as a plain value until it saves; it gets its page at
    // the end of its strip. No reading is started.
    void addBusinesscard(const QByteArray& jpeg);
    void addDocument(const QByteArray& jpeg);
    int businesscardCount() const;
    int documentCount() const;
    // The stored JPEG of the card or document at `page` (stored pictures of the report first, then new ones).
    QByteArray businesscardData(int page) const;
    QByteArray documentData(int page) const;

    // What the capture hands over: the picture joins its strip, and a business card is read.
    void storePicture(const CapturedPicture& picture);

    // The capture menu (a picture file or the camera, for a card or a document).
    void touchButtonTakePhoto();
    // The menu of the card on the current page ("Scannen", "Vergrößern"); nothing without a card there.
    void touchButtonOCR();
    // The menu of the document on the current page ("Vergrößern"); nothing without a document there.
    void touchButtonDocument();
    // Shows a stored picture full screen.
    void enlarge(const QByteArray& jpeg);

    // The clock of the OCR service's polls (the system clock unless a test sets one; it must outlive the form).
    void setReadingClock(dispatch::Clock& clock) { m_readingClock = &clock; }
    int runningReadings() const { return int(m_readings.size()); }

    void touchButtonSave();
    void touchButtonCancel();
    // Escape is the "cancel form" button: the same question about what would be lost.
    bool cancelByEscape() override;
    ~FormViewController() override;
    // Opens the calendar, or closes it when it is open.
    void touchButtonDate();
    void openNote(ProductCell* cell);

    // The contact fields' form: titles beside the fields, or above them on a narrow screen.
    QFormLayout* contactFields() const { return m_contactFields; }

protected:
    void loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void clientDidFinishUpload(Client& client) override;
    void clientDidFinishProcessing(Client& client) override;
    void clientDidFinishDownloadData(Client& client, const QByteArray& data) override;
    void clientDidFailWithError(Client& client, const Error& error) override;

private:
    void buildProducts(QWidget* parent, class QVBoxLayout* layout);
    QWidget* buildPictures();
    void fillFormWithId(qint32 id);
    void disableFields();
    void layoutContactFields(int width);
    void startReading(const QImage& image);
    void readingEnded(Client& client);
    void showCardStatus(const QString& text);
    void applyCardResult(const QByteArray& xml);
    // Save and cancel both end here: running readings are cancelled before the form goes.
    void closeForm();

    qint32 m_objID;
    bool m_disableEditing;
    QDate m_date;
    QPointer<QScrollArea> m_scroll;
    QLineEdit* m_fields[8] = {};
    QPointer<QFormLayout> m_contactFields;
    std::vector<QLabel*> m_fieldTitles;
    QPointer<QLineEdit> m_contact;
    QPointer<QLineEdit> m_leader;
    QPointer<QPlainTextEdit> m_comment;
    QPointer<RadioButton> m_urgent;
    QPointer<QPushButton> m_dateButton;
    QPointer<QCalendarWidget> m_datePicker;
    QPointer<QComboBox> m_representation;
    QPointer<QPushButton> m_save;
    QPointer<QPushButton> m_cancel;
    QPointer<QWidget> m_pictures;
    QPointer<PictureStrip> m_cardStrip;
    QPointer<PictureStrip> m_documentStrip;
    QPointer<QLabel> m_cardStatus;
    QPointer<QPushButton> m_takePhoto;
    QPointer<PictureCapture> m_capture;
    std::vector<qint32> m_representationIds;
    // One line per offered product; a deque keeps the cells' pointers into it valid.
    std::deque<ProductRow> m_productRows;
    std::vector<ProductCell*> m_productCells;
    std::vector<Businesscard*> m_storedCards;
    std::vector<Photo*> m_storedPhotos;
    std::vector<QByteArray> m_newCards;
    std::vector<QByteArray> m_newDocuments;
    std::vector<std::shared_ptr<Client>> m_readings;
    dispatch::Clock* m_readingClock = nullptr;
    bool m_closed = false;
};
