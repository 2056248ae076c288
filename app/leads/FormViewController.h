#pragma once

#include "app/leads/ProductCell.h"
#include "platform/ui/ViewController.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include <deque>
#include <vector>

class Businesscard;
class Photo;
class Product;
class RadioButton;

// The lead form: one contact report written, changed or looked at. Contact fields, the representation, the date
// (picked on a calendar), the urgency mark, a comment, the product lines with their marks and notes, and the
// pictures of the report.
//
// Nothing reaches the store before "send form": the product lines and new pictures are plain values of the form,
// so cancelling leaves no rows behind. The date is kept as a date, never read back from the button's title.
//
// Pictures: addBusinesscard() / addDocument() take a captured JPEG; picturesArea() is the place below the products
// where the capture menu and the picture strips belong.
class FormViewController final : public ui::ViewController {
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
    const std::vector<ProductCell*>& productCells() const { return m_productCells; }
    ProductCell* productCellFor(qint32 productID) const;

    QDate date() const { return m_date; }
    void setDate(const QDate& date);

    // A captured picture (JPEG), kept by the form until it saves.
    void addBusinesscard(const QByteArray& jpeg);
    void addDocument(const QByteArray& jpeg);
    int businesscardCount() const;
    int documentCount() const;

    void touchButtonSave();
    void touchButtonCancel();
    // Opens the calendar, or closes it when it is open.
    void touchButtonDate();
    void openNote(ProductCell* cell);

protected:
    void loadView() override;

private:
    void buildProducts(QWidget* parent, class QVBoxLayout* layout);
    void fillFormWithId(qint32 id);
    void disableFields();
    void updatePictureSummary();
    void keepFocusVisible(QWidget* now);

    qint32 m_objID;
    bool m_disableEditing;
    QDate m_date;
    QPointer<QScrollArea> m_scroll;
    QLineEdit* m_fields[8] = {};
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
    QPointer<QLabel> m_pictureSummary;
    std::vector<qint32> m_representationIds;
    // One line per offered product; a deque keeps the cells' pointers into it valid.
    std::deque<ProductRow> m_productRows;
    std::vector<ProductCell*> m_productCells;
    std::vector<Businesscard*> m_storedCards;
    std::vector<Photo*> m_storedPhotos;
    std::vector<QByteArray> m_newCards;
    std::vector<QByteArray> m_newDocuments;
};
