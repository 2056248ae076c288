#include "app/leads/FormViewController.h"

#include "app/foundation/entities/Businesscard.h"
#include "app/foundation/entities/Contact.h"
#include "app/foundation/entities/Contact_Product.h"
#include "app/foundation/entities/Photo.h"
#include "app/foundation/entities/Product.h"
#include "app/foundation/entities/Representation.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/values/DateString.h"
#include "app/leads/LeadStyle.h"
#include "app/leads/NoteViewController.h"
#include "app/leads/RadioButton.h"
#include "app/leads/ReportManager.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/FocusInView.h"
#include "platform/ui/Presentation.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

using lang::text;

// A field filled by the form rather than typed shows the beginning of its text (a line edit puts its cursor, and
// with it the visible part, at the end).
void fillField(QLineEdit* field, const QString& value) {
    field->setText(value);
    field->setCursorPosition(0);
}

// The representation's list box. Its arrow is drawn here, as a chevron in the form's colours: the style's own
// arrow comes with a frame of its own that does not follow the rounded field.
class ListBox final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // The wheel scrolls the form: a form scrolled with a mouse wheel or touchpad would otherwise change the
    // representation silently whenever the list box passes under the pointer. A click or the keys choose.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }

    void paintEvent(QPaintEvent* event) override {
        QComboBox::paintEvent(event);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QRectF arrow = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
        const QPointF centre = arrow.center();
        constexpr double kHalf = 5.0;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(isEnabled() ? leadstyle::highlight() : leadstyle::dimmedText(), 2.0, Qt::SolidLine,
                            Qt::RoundCap, Qt::RoundJoin));
        const QPointF points[] = {centre + QPointF(-kHalf, -kHalf / 2), centre + QPointF(0, kHalf / 2),
                                  centre + QPointF(kHalf, -kHalf / 2)};
        painter.drawPolyline(points, 3);
    }
};

QLabel* sectionTitle(const QString& title) {
    auto* label = new QLabel(title);
    label->setFont(leadstyle::font(17, true));
    return label;
}

QString fieldStyle() {
    return QStringLiteral(
               "QLineEdit, QPlainTextEdit, QComboBox { background: %1; color: %2; border: 1px solid %3;"
               " border-radius: %4px; padding: 6px 8px; min-height: 30px; }"
               "QLineEdit:disabled, QComboBox:disabled { color: %2; }"
               // The list's arrow sits inside the rounded frame, drawn by the list box itself; the style's own
               // frame around it would show as a stray piece of border.
               "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 28px;"
               " border: none; background: transparent; }")
        .arg(leadstyle::surface().name(), leadstyle::text().name(), leadstyle::dimmedText().name())
        .arg(leadstyle::kCornerRadius);
}

}  // namespace

FormViewController::FormViewController(qint32 objID, bool disableEditing, QObject* parent)
    : ui::ViewController(parent), m_objID(objID), m_disableEditing(disableEditing), m_date(QDate::currentDate()) {
    setObjectName(QStringLiteral("FormViewController"));
    setTitle(text("fair report", "Fair report"));
}

void FormViewController::loadView() {
    auto* root = new QWidget;
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, leadstyle::background());
    palette.setColor(QPalette::WindowText, leadstyle::text());
    palette.setColor(QPalette::Text, leadstyle::text());
    palette.setColor(QPalette::PlaceholderText, leadstyle::dimmedText());
    root->setPalette(palette);
    root->setStyleSheet(fieldStyle());
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);

    // The bar: the title, and under it cancel and send (German titles are too long to share a phone's line).
    auto* bar = new QWidget;
    auto* barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(leadstyle::kMargin, leadstyle::kGap, leadstyle::kMargin, leadstyle::kGap);
    barLayout->setSpacing(leadstyle::kGap);
    m_cancel = new QPushButton(m_disableEditing ? text("CANCEL", "Cancel") : text("cancel form", "Cancel form"));
    m_cancel->setObjectName(QStringLiteral("b_cancel"));
    m_save = new QPushButton(text("send form", "Send form"));
    m_save->setObjectName(QStringLiteral("b_save"));
    leadstyle::styleButton(m_cancel);
    leadstyle::styleButton(m_save, true);
    auto* title = new QLabel(text("fair report", "Fair report"));
    title->setFont(leadstyle::font(20, true));
    title->setAlignment(Qt::AlignCenter);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    barLayout->addWidget(title);
    barLayout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &FormViewController::touchButtonCancel);
    connect(m_save, &QPushButton::clicked, this, &FormViewController::touchButtonSave);
    rootLayout->addWidget(bar);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("formScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    content->setPalette(palette);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(leadstyle::kMargin, leadstyle::kGap, leadstyle::kMargin, leadstyle::kMargin);
    layout->setSpacing(leadstyle::kGap);

    // Contact fields: two columns on a tablet, one on a phone (the form follows its width).
    auto* fields = new QFormLayout;
    m_contactFields = fields;
    fields->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const char* keys[] = {"company", "lastname", "department", "street", "place", "phone", "mail", "website"};
    const char* names[] = {"t_company", "t_lastname", "t_department", "t_street",
                           "t_place",   "t_phone",    "t_mail",       "t_homepage"};
    for (int i = 0; i < 8; ++i) {
        m_fields[i] = new QLineEdit;
        m_fields[i]->setObjectName(QString::fromLatin1(names[i]));
        m_fields[i]->setFont(leadstyle::font(17));
        auto* label = new QLabel(text(keys[i], keys[i]));
        label->setFont(leadstyle::font(15));
        m_fieldTitles.push_back(label);
        fields->addRow(label, m_fields[i]);
    }
    layout->addLayout(fields);

    m_contact = new QLineEdit;
    m_contact->setObjectName(QStringLiteral("t_contact"));
    m_contact->setPlaceholderText(text("contact person", "Contact person"));
    m_leader = new QLineEdit;
    m_leader->setObjectName(QStringLiteral("t_leader"));
    m_leader->setPlaceholderText(text("leader of conversation", "Leader of conversation"));
    for (QLineEdit* edit : {m_contact.data(), m_leader.data()}) {
        edit->setFont(leadstyle::font(17));
        layout->addWidget(edit);
    }

    // Representation, date, urgency.
    auto* details = new QFormLayout;
    details->setRowWrapPolicy(QFormLayout::WrapLongRows);
    m_representation = new ListBox;
    m_representation->setObjectName(QStringLiteral("representationPicker"));
    m_representation->setFont(leadstyle::font(17));
    for (Representation* representation : ReportManager::instance().getAllRepresentations()) {
        m_representation->addItem(representation->name());
        m_representationIds.push_back(qint32(representation->id()));
    }
    auto* representationLabel = new QLabel(text("REPRESENTATION", "Representation") + QLatin1Char(':'));
    representationLabel->setFont(leadstyle::font(15));
    representationLabel->setMinimumHeight(leadstyle::kButtonHeight);
    details->addRow(representationLabel, m_representation);
    m_dateButton = new QPushButton;
    m_dateButton->setObjectName(QStringLiteral("b_date"));
    leadstyle::styleButton(m_dateButton);
    connect(m_dateButton, &QPushButton::clicked, this, &FormViewController::touchButtonDate);
    auto* dateLabel = new QLabel(text("date", "Date"));
    dateLabel->setFont(leadstyle::font(15));
    dateLabel->setMinimumHeight(leadstyle::kButtonHeight);
    details->addRow(dateLabel, m_dateButton);
    m_datePicker = new QCalendarWidget;
    m_datePicker->setObjectName(QStringLiteral("datePicker"));
    // Month and day names in the interface's language, as the date button beside it.
    m_datePicker->setLocale(LanguageSwitcher::locale());
    m_datePicker->setGridVisible(false);
    m_datePicker->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_datePicker->hide();
    connect(m_datePicker, &QCalendarWidget::clicked, this, [this](const QDate& picked) {
        setDate(picked);
        m_datePicker->hide();
    });
    details->addRow(m_datePicker);
    auto* urgentRow = new QHBoxLayout;
    m_urgent = new RadioButton;
    m_urgent->setObjectName(QStringLiteral("b_urgent"));
    auto* urgentLabel = new QLabel(text("urgent", "Urgent"));
    urgentLabel->setFont(leadstyle::font(17));
    urgentRow->addWidget(m_urgent);
    urgentRow->addWidget(urgentLabel, 1);
    details->addRow(urgentRow);
    layout->addLayout(details);

    m_comment = new QPlainTextEdit;
    m_comment->setObjectName(QStringLiteral("t_comment"));
    m_comment->setFont(leadstyle::font(17));
    m_comment->setPlaceholderText(text("add a comment", "Enter comment..."));
    m_comment->setFixedHeight(120);
    m_comment->setTabChangesFocus(true);
    layout->addWidget(m_comment);

    layout->addWidget(sectionTitle(text("PRODUCTS", "Products")));
    buildProducts(content, layout);

    layout->addWidget(buildPictures());
    layout->addStretch();

    for (QLabel* label : content->findChildren<QLabel*>()) {
        QPalette labelPalette = label->palette();
        labelPalette.setColor(QPalette::WindowText,
                              label == m_cardStatus ? leadstyle::dimmedText() : leadstyle::text());
        label->setPalette(labelPalette);
    }
    m_scroll->setWidget(content);
    layoutContactFields(content->width());
    content->installEventFilter(this);
    rootLayout->addWidget(m_scroll, 1);
    setView(root);

    // The keyboard (or the calendar) must not hide the field being typed in; a click leaves the form where it is.
    new ui::FocusInView(m_scroll);

    setDate(m_date);
    if (m_objID != -1) {
        fillFormWithId(m_objID);
    }
    if (m_disableEditing) {
        disableFields();
    }
}

bool FormViewController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && m_scroll && watched == m_scroll->widget()) {
        layoutContactFields(static_cast<QResizeEvent*>(event)->size().width());
    }
    return ui::ViewController::eventFilter(watched, event);
}

void FormViewController::layoutContactFields(int width) {
    // On a phone a title column as wide as "Postcode and town" would leave the fields too narrow to show a mail
    // address: there the titles go above their fields, which then take the whole width.
    const bool narrow = ProductSectionHeader::isNarrow(width);
    const auto policy = narrow ? QFormLayout::WrapAllRows : QFormLayout::DontWrapRows;
    if (m_contactFields->rowWrapPolicy() == policy && !m_fieldTitles.empty() &&
        m_fieldTitles.front()->minimumHeight() == (narrow ? 0 : leadstyle::kButtonHeight)) {
        return;
    }
    m_contactFields->setRowWrapPolicy(policy);
    for (QLabel* title : m_fieldTitles) {
        // Beside its field, as high as the field, so that the title sits level with the text. (Changing the
        // margins also makes the label measure itself again; it keeps its old size otherwise.)
        title->setMinimumHeight(narrow ? 0 : leadstyle::kButtonHeight);
        title->setContentsMargins(0, narrow ? 6 : 0, 0, 0);
    }
}

void FormViewController::buildProducts(QWidget*, QVBoxLayout* layout) {
    auto* table = new QWidget;
    table->setObjectName(QStringLiteral("tv_products"));
    table->setStyleSheet(QString());
    auto* tableLayout = new QVBoxLayout(table);
    tableLayout->setContentsMargins(1, 1, 1, 1);
    tableLayout->setSpacing(0);
    auto* header = new ProductSectionHeader;
    tableLayout->addWidget(header);
    std::map<qint64, Contact_Product*> stored;
    if (m_objID > 0) {
        for (Contact_Product* row : ReportManager::instance().getAllProductsForContact(m_objID)) {
            stored.emplace(row->product_id(), row);
        }
    }
    for (Product* product : ReportManager::instance().getAllProducts()) {
        ProductRow row;
        row.product_id = qint32(product->id());
        if (auto found = stored.find(product->id()); found != stored.end()) {
            const Contact_Product* saved = found->second;
            row.get = saved->get();
            row.send = saved->send();
            row.info = saved->info();
            row.create = saved->create();
            row.date = saved->date();
            row.notice = saved->notice();
        }
        m_productRows.push_back(row);
        auto* cell = new ProductCell(product->name(), &m_productRows.back());
        cell->setDisableEditing(m_disableEditing);
        connect(cell, &ProductCell::noteTouched, this, &FormViewController::openNote);
        m_productCells.push_back(cell);
        tableLayout->addWidget(cell);
    }
    if (m_productCells.empty()) {
        // Column titles over no columns would only puzzle; the sentence says why the table is empty.
        header->hide();
        auto* none = new QLabel(text("NO_PRODUCTS", "No products are offered."));
        none->setFont(leadstyle::font(15));
        none->setContentsMargins(8, 8, 8, 8);
        tableLayout->addWidget(none);
    }
    // The table follows the form's width: on a phone its lines put the name above the marks, so nothing scrolls
    // sideways.
    layout->addWidget(table);
}

ProductCell* FormViewController::productCellFor(qint32 productID) const {
    for (ProductCell* cell : m_productCells) {
        if (cell->content()->product_id == productID) {
            return cell;
        }
    }
    return nullptr;
}

void FormViewController::fillFormWithId(qint32 id) {
    Contact* contact = ReportManager::instance().contactWithId(id);
    if (!contact) {
        // Nothing to show; a save stores a new report.
        m_objID = -1;
        return;
    }
    const QString values[] = {contact->company(), contact->lastname(), contact->department(), contact->street(),
                              contact->place(),   contact->phone(),    contact->mail(),       contact->website()};
    for (int i = 0; i < 8; ++i) {
        fillField(m_fields[i], values[i]);
    }
    m_urgent->setChecked(contact->urgent());
    fillField(m_contact, contact->contactperson());
    fillField(m_leader, contact->leaderperson());
    m_comment->setPlainText(contact->comment());
    if (const QDate stored = ReportManager::dateOfContact(contact); stored.isValid()) {
        setDate(stored);
    }
    m_storedCards = contact->businesscards();
    m_storedPhotos = contact->photos();
    for (const Businesscard* card : m_storedCards) {
        m_cardStrip->addPicture(card->data());
    }
    for (const Photo* photo : m_storedPhotos) {
        m_documentStrip->addPicture(photo->data());
    }
    const auto found =
        std::find(m_representationIds.begin(), m_representationIds.end(), qint32(contact->representation_id()));
    if (found != m_representationIds.end()) {
        m_representation->setCurrentIndex(int(found - m_representationIds.begin()));
    } else if (contact->representation_id() != -1) {
        // No longer offered: shown as such and kept, rather than silently replaced by the first one.
        m_representationIds.push_back(qint32(contact->representation_id()));
        Representation* old = store::records::findFirstByAttribute<Representation>(
            QStringLiteral("id"), QVariant::fromValue(contact->representation_id()));
        m_representation->addItem((old ? old->name() : QString::number(contact->representation_id())) +
                                  QStringLiteral(" (") + text("INACTIVE", "inactive") + QLatin1Char(')'));
        m_representation->setCurrentIndex(m_representation->count() - 1);
    }
}

void FormViewController::disableFields() {
    // Read-only: nothing takes input, but texts stay readable (read-only rather than greyed-out fields) and the
    // note buttons still open their notes.
    QWidget* content = m_scroll->widget();
    for (QLineEdit* edit : content->findChildren<QLineEdit*>()) {
        edit->setReadOnly(true);
    }
    m_comment->setReadOnly(true);
    m_comment->setPlaceholderText(QString());
    m_representation->setEnabled(false);
    m_dateButton->setEnabled(false);
    m_urgent->setEnabled(false);
    m_takePhoto->hide();
    m_save->hide();
}

void FormViewController::setDate(const QDate& date) {
    m_date = date;
    // Written as every other day on the screens, whatever the system's locale.
    m_dateButton->setText(DateString::displayDate(date));
    m_datePicker->setSelectedDate(date);
}

void FormViewController::touchButtonDate() {
    if (m_datePicker->isVisible()) {
        m_datePicker->hide();
        return;
    }
    m_datePicker->setSelectedDate(m_date);
    m_datePicker->show();
    m_datePicker->setFocus();
}

void FormViewController::touchButtonSave() {
    if (m_disableEditing) {
        return;
    }
    ContactFields fields;
    fields.company = t_company()->text();
    fields.lastname = t_lastname()->text();
    fields.department = t_department()->text();
    fields.street = t_street()->text();
    fields.place = t_place()->text();
    fields.phone = t_phone()->text();
    fields.mail = t_mail()->text();
    fields.website = t_homepage()->text();
    fields.comment = m_comment->toPlainText();
    fields.urgent = m_urgent->isChecked();
    fields.contactperson = m_contact->text();
    fields.leaderperson = m_leader->text();
    fields.date = m_date;
    const int selected = m_representation->currentIndex();
    fields.representationID =
        selected >= 0 && selected < int(m_representationIds.size()) ? m_representationIds[selected] : -1;
    // The captured pictures become records only now, so that a cancelled form leaves none behind.
    std::vector<Businesscard*> cards = m_storedCards;
    for (const QByteArray& jpeg : m_newCards) {
        auto* card = store::records::create<Businesscard>();
        card->setData(jpeg);
        card->setSynced(false);
        cards.push_back(card);
    }
    std::vector<Photo*> photos = m_storedPhotos;
    for (const QByteArray& jpeg : m_newDocuments) {
        auto* photo = store::records::create<Photo>();
        photo->setData(jpeg);
        photo->setSynced(false);
        photos.push_back(photo);
    }
    m_newCards.clear();
    m_newDocuments.clear();
    ReportManager& manager = ReportManager::instance();
    m_objID = manager.insertOrUpdateContactWithCompany(fields, cards, m_objID, photos);
    for (const ProductRow& row : m_productRows) {
        manager.insertOrUpdateContactProductWithContactID(m_objID, row.product_id, row.get, row.send, row.info,
                                                          row.create, row.notice, row.date);
    }
    closeForm();
}

void FormViewController::touchButtonCancel() {
    closeForm();
}

bool FormViewController::cancelByEscape() {
    if (!m_cancel) {
        return false;
    }
    // A click, so that a disabled button stays as unpressable by key as by mouse.
    m_cancel->click();
    return true;
}

void FormViewController::openNote(ProductCell* cell) {
    auto* note = new NoteViewController(cell, m_disableEditing);
    present(note, ui::PresentationStyle::FormSheet, true);
}
