/*
 * The lead-capture tab's controller builds its screen (title, "New" and "Sync All" buttons, a
 * two-section table, an empty-list note) and serves the table from two fetched lists of reports.
 * Section 0 reads the list of reports with `sync` false or `all_attachment_synced` false, section
 * 1 the list with `all_attachment_synced` true, both sorted by id. A change in either list reloads
 * the table. Row buttons start an upload through ReportManager with callbacks that report back
 * here. Upload state and error text live in two maps keyed by report id, so rows rebuilt by a
 * reload or moved to the other section still show them.
 */
#include "app/leads/ReportViewController.h"

#include "app/foundation/alerts/AlertView.h"
#include "app/foundation/alerts/ErrorWords.h"
#include "app/foundation/entities/Contact.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/leads/FormViewController.h"
#include "app/leads/LeadStyle.h"
#include "app/leads/ReportCell.h"
#include "app/leads/ReportManager.h"
#include "app/leads/ReportSectionHeader.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/store/Predicate.h"
#include "platform/ui/ContainerSupport.h"
#include "platform/ui/Presentation.h"

#include <QLabel>
#include <QPushButton>

namespace {

using lang::text;
using store::Predicate;

// A function-local static lets the static setFormFactory replace the factory before any screen
// exists, and every screen shares it. By default it makes the lead form.
ReportViewController::FormFactory& formFactory() {
    static ReportViewController::FormFactory factory = [](qint32 objID, bool readOnly) -> ui::ViewController* {
        return new FormViewController(objID, readOnly);
    };
    return factory;
}

// The row's error line, in the interface language: the report's own failures by their kind, a request's failure by
// what a salesperson can do about it (no connection, refused, a problem on the server). The transport's own account
// goes to the log only.
QString uploadErrorText(const std::optional<Error>& error) {
    if (error) {
        LOG_ERROR(QStringLiteral("The report was not sent: %1").arg(error->logText()));
    }
    // Only the manager's own codes get their own words; kErrorReportGone and unknown codes fall
    // through to the request wording below. A missing error (nullopt) always ends in the generic
    // text.
    if (error && error->domain == QLatin1String(ReportManager::kErrorDomain)) {
        switch (error->code) {
            case ReportManager::kErrorReportChanged:
                return text("REPORT_CHANGED_DURING_UPLOAD",
                            "The report changed while it was being sent. Please sync it again.");
            case ReportManager::kErrorInvalidServerID:
                return text("INVALID_REPORT_ID", "The server did not answer with a valid report id.");
            default:
                break;
        }
    }
    if (error) {
        // For example, a kErrorReportGone error for which ErrorWords has no words reaches the
        // generic "upload failed" line.
        if (const std::optional<QString> words = ErrorWords::forExchange(*error)) {
            return *words;
        }
    }
    return text("UPLOAD_FAILED", "The upload failed. Please try again.");
}

// Lists read the default context ordered by ascending id, so a row's place follows its id and not
// when it was edited.
std::unique_ptr<store::FetchedResultsController> makeList(const Predicate& predicate) {
    store::FetchRequest request = Contact::fetchRequest();
    request.where(predicate).sortedBy(QStringLiteral("id"), true);
    auto list = std::make_unique<store::FetchedResultsController>(store::records::defaultContext(), request);
    if (const std::optional<Error> error = list->performFetch()) {
        // An unreadable store leaves an empty list; the rest of the app stays usable.
        LOG_ERROR(QStringLiteral("Unresolved error %1").arg(error->description));
    }
    return list;
}

}  // namespace

ReportViewController::ReportViewController(QObject* parent) : ui::ViewController(parent) {
    setObjectName(QStringLiteral("ReportViewController"));
    setTitle(text("REPORT", "Report"));
}

ReportViewController::~ReportViewController() = default;

void ReportViewController::setFormFactory(FormFactory factory) {
    // After this the factory is never empty, because an empty argument puts back the default
    // lambda.
    formFactory() = factory ? std::move(factory) : [](qint32 objID, bool readOnly) -> ui::ViewController* {
        return new FormViewController(objID, readOnly);
    };
}

store::FetchedResultsController* ReportViewController::unsyncedCtrl() {
    // The list is made on first use, so the data-source methods work whether or not loadView has
    // run.
    if (!m_unsynced) {
        // A report that is registered but still lacks pictures stays in this section until
        // everything has arrived.
        m_unsynced = makeList(Predicate::equal(QStringLiteral("sync"), false) ||
                              Predicate::equal(QStringLiteral("all_attachment_synced"), false));
        // Each content change reloads the table and updates the empty note through contentChanged.
        connect(m_unsynced.get(), &store::FetchedResultsController::didChangeContent, this,
                &ReportViewController::contentChanged);
    }
    return m_unsynced.get();
}

store::FetchedResultsController* ReportViewController::syncedCtrl() {
    if (!m_synced) {
        m_synced = makeList(Predicate::equal(QStringLiteral("all_attachment_synced"), true));
        connect(m_synced.get(), &store::FetchedResultsController::didChangeContent, this,
                &ReportViewController::contentChanged);
    }
    return m_synced.get();
}

ui::TableView* ReportViewController::tableView() {
    loadViewIfNeeded();
    return m_table;
}

void ReportViewController::loadView() {
    // The screen's view lays its parts out itself when its size changes.
    auto* view = new ui::detail::LayoutWidget;
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, leadstyle::background());
    view->setPalette(palette);

    m_title = new QLabel(view);
    m_title->setFont(leadstyle::font(20, true));
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, leadstyle::text());
    m_title->setPalette(titlePalette);
    m_new = new QPushButton(view);
    m_new->setObjectName(QStringLiteral("buttonNew"));
    leadstyle::styleButton(m_new, true);
    m_syncAll = new QPushButton(view);
    m_syncAll->setObjectName(QStringLiteral("buttonSyncAll"));
    leadstyle::styleButton(m_syncAll);
    connect(m_new, &QPushButton::clicked, this, &ReportViewController::touchButtonNew);
    connect(m_syncAll, &QPushButton::clicked, this, &ReportViewController::touchButtonSyncAll);

    m_table = new ui::TableView(view);
    m_table->setObjectName(QStringLiteral("reportTable"));
    m_table->setRowHeight(ReportCell::kRowHeight);
    m_table->setSectionHeaderHeight(ReportSectionHeader::kHeight);
    m_table->registerHeaderView([] { return new ReportSectionHeader; });
    // Cells and the layout function can outlive the controller, so their lambdas hold a guarded
    // pointer and do nothing once it is gone. The cell is the connection's context, so the
    // connection ends with the cell.
    QPointer<ReportViewController> self(this);
    m_table->registerCell(QString::fromLatin1(ReportCell::kIdentifier), [self] {
        auto* cell = new ReportCell;
        QObject::connect(cell, &ReportCell::syncTouched, cell, [self](qint32 id, bool synced) {
            if (self) {
                self->touchButtonSync(id, synced);
            }
        });
        QObject::connect(cell, &ReportCell::editTouched, cell, [self](qint32 id, bool synced) {
            if (self) {
                self->touchButtonEdit(id, synced);
            }
        });
        QObject::connect(cell, &ReportCell::deleteTouched, cell, [self](qint32 id) {
            if (self) {
                self->touchButtonDelete(id);
            }
        });
        return cell;
    });
    m_table->setDataSource(this);
    m_table->setDelegate(this);

    m_emptyLabel = new QLabel(view);
    m_emptyLabel->setFont(leadstyle::font(17));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);
    QPalette emptyPalette = m_emptyLabel->palette();
    emptyPalette.setColor(QPalette::WindowText, leadstyle::dimmedText());
    m_emptyLabel->setPalette(emptyPalette);

    view->setLayoutFunction([self] {
        if (self) {
            self->layoutScreen();
        }
    });
    // The view, table and labels must exist before contentChanged and retranslate run, since both
    // reload the table and one sets the empty note.
    setView(view);
    unsyncedCtrl();
    syncedCtrl();
    retranslate();
    contentChanged();
}

void ReportViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    retranslate();
    layoutScreen();
}

void ReportViewController::retranslate() {
    m_title->setText(text("fair report", "Fair report"));
    m_new->setText(text("NEW_REPORT", "New"));
    m_syncAll->setText(text("SYNC_ALL", "Sync All"));
    m_emptyLabel->setText(text("NO_REPORTS", "No reports yet. Tap “New” to record a contact."));
    // The section headers ("Unsynced", "Synced") are made once: they take their titles again.
    if (m_table) {
        m_table->reloadData();
    }
}

void ReportViewController::layoutScreen() {
    QWidget* root = m_table ? m_table->parentWidget() : nullptr;
    if (!root) {
        return;
    }
    const QRect area = root->rect().adjusted(leadstyle::kMargin, leadstyle::kMargin, -leadstyle::kMargin, 0);
    // Below kStackedBelowWidth rows get the stacked height, the buttons drop one button height
    // below the title, and the title takes the full width.
    const bool narrow = area.width() < ReportCell::kStackedBelowWidth;
    m_table->setRowHeight(narrow ? ReportCell::kStackedRowHeight : ReportCell::kRowHeight);
    // On a narrow screen the title has a line of its own above the buttons.
    const int buttonTop = narrow ? area.top() + leadstyle::kButtonHeight : area.top();
    // The minimum widths keep the buttons from shrinking below 110 and 90 when a translation is
    // short.
    const int syncWidth = std::max(110, m_syncAll->sizeHint().width());
    const int newWidth = std::max(90, m_new->sizeHint().width());
    // Buttons are placed from the right: with area.right() 343 and a width of 110, "Sync All"
    // starts at x 234, and "New" ends kGap to its left.
    m_syncAll->setGeometry(area.right() + 1 - syncWidth, buttonTop, syncWidth, leadstyle::kButtonHeight);
    m_new->setGeometry(m_syncAll->x() - leadstyle::kGap - newWidth, buttonTop, newWidth, leadstyle::kButtonHeight);
    m_title->setGeometry(area.left(), area.top(),
                         narrow ? area.width() : std::max(0, m_new->x() - leadstyle::kGap - area.left()),
                         leadstyle::kButtonHeight);
    // The table spans the root's full width, not the inset area, and takes everything below the
    // button row.
    const int tableTop = buttonTop + leadstyle::kButtonHeight + leadstyle::kGap;
    m_table->setGeometry(0, tableTop, root->width(), root->height() - tableTop);
    // The empty note floats 80 below the table's top, over the empty table, rather than in its own
    // space.
    m_emptyLabel->setGeometry(area.left(), tableTop + 80, area.width(), 80);
}

Contact* ReportViewController::contactAt(const ui::IndexPath& indexPath) {
    // Any section other than 0 reads the synced list. A row outside the list answers null rather
    // than failing.
    store::FetchedResultsController* list = indexPath.section == 0 ? unsyncedCtrl() : syncedCtrl();
    const auto& objects = list->fetchedObjects();
    return indexPath.row() >= 0 && indexPath.row() < int(objects.size())
               ? static_cast<Contact*>(objects[indexPath.row()])
               : nullptr;
}

ReportCell* ReportViewController::cellForContact(qint32 contactID) {
    if (!m_table) {
        return nullptr;
    }
    // Both lists are scanned by id, because an upload that ends moves its row and shifts the rows
    // after it.
    for (int section = 0; section < 2; ++section) {
        const auto& objects = (section == 0 ? unsyncedCtrl() : syncedCtrl())->fetchedObjects();
        for (int row = 0; row < int(objects.size()); ++row) {
            if (static_cast<Contact*>(objects[row])->id() == contactID) {
                return static_cast<ReportCell*>(m_table->cellForRowAt(ui::IndexPath{section, row}));
            }
        }
    }
    return nullptr;
}

int ReportViewController::numberOfSections(ui::TableView&) {
    return 2;
}

int ReportViewController::numberOfRowsInSection(ui::TableView&, int section) {
    return int((section == 0 ? unsyncedCtrl() : syncedCtrl())->fetchedObjects().size());
}

QString ReportViewController::titleForHeaderInSection(ui::TableView&, int section) {
    return section == 0 ? text("UNSYNCED", "Unsynced") : text("SYNCED", "Synced");
}

ui::TableViewCell* ReportViewController::cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) {
    auto* cell =
        static_cast<ReportCell*>(table.dequeueReusableCell(QString::fromLatin1(ReportCell::kIdentifier), indexPath));
    if (Contact* contact = contactAt(indexPath)) {
        const qint32 id = qint32(contact->id());
        // Section 1 marks the row as complete. That flag comes back through the row's signals as
        // `alreadySynced`, which opens the form read-only and asks before resending.
        cell->configure(id, indexPath.section == 1, contact->company(), contact->lastname());
        // Loading and error come from the maps on every configuration, so a reused cell never
        // keeps the state of the report it showed before.
        cell->setLoading(m_uploading.contains(id));
        cell->setErrorText(m_errors.value(id));
    }
    return cell;
}

void ReportViewController::didSelectRowAt(ui::TableView& table, const ui::IndexPath& indexPath) {
    table.deselectRow(indexPath);
}

void ReportViewController::contentChanged() {
    if (m_table) {
        m_table->reloadData();
    }
    const bool empty = unsyncedCtrl()->fetchedObjects().empty() && syncedCtrl()->fetchedObjects().empty();
    if (m_emptyLabel) {
        m_emptyLabel->setVisible(empty);
    }
}

void ReportViewController::touchButtonNew() {
    if (formFactory()) {
        // Id -1 asks for a new, editable report.
        present(formFactory()(-1, false), ui::PresentationStyle::FullScreen, true);
    }
}

void ReportViewController::touchButtonEdit(qint32 contactID, bool alreadSynced) {
    if (formFactory()) {
        present(formFactory()(contactID, alreadSynced), ui::PresentationStyle::FullScreen, true);
    }
}

void ReportViewController::touchButtonDelete(qint32 contactID) {
    Contact* contact = ReportManager::instance().contactWithId(contactID);
    if (!contact) {
        return;
    }
    QPointer<ReportViewController> self(this);
    AlertView::initWithTitle(
        text("DELETE", "Delete"),
        LanguageSwitcher::fillIn(text("DELETE_REPORT_QUESTION", "Do you really want to delete \"%@\"?"),
                                 {contact->lastname()}),
        text("NO", "No"), text("YES", "Yes"),
        [self, contactID](int index) {
            if (index == 1) {
                // The deletion runs even when the screen has closed meanwhile. Only the remembered
                // error needs the screen.
                ReportManager::instance().deleteContactWithId(contactID);
                if (self) {
                    self->m_errors.remove(contactID);
                }
            }
        })
        ->show();
}

void ReportViewController::touchButtonSync(qint32 contactID, bool alreadSynced) {
    // An incomplete report is uploaded at once. A complete one is resent only after the question.
    if (!alreadSynced) {
        startUpload(contactID);
        return;
    }
    QPointer<ReportViewController> self(this);
    // In this question "Yes" comes first (index 0), the reverse of the delete question.
    AlertView::initWithTitle(QString(), text("SYNC_AGAIN_ALERT", "Do you want to synchronize the entry again?"),
                             text("YES", "Yes"), text("NO", "No"),
                             [self, contactID](int index) {
                                 // "Yes" sends the report once more: the question offers nothing else.
                                 if (self && index == 0) {
                                     self->startUpload(contactID, true);
                                 }
                             })
        ->show();
}

void ReportViewController::touchButtonSyncAll() {
    // The ids are copied first, so the loop does not walk the fetched list while startUpload calls
    // into the manager.
    std::vector<qint32> ids;
    for (store::ManagedObject* object : unsyncedCtrl()->fetchedObjects()) {
        ids.push_back(qint32(static_cast<Contact*>(object)->id()));
    }
    for (qint32 id : ids) {
        startUpload(id);
    }
}

void ReportViewController::startUpload(qint32 contactID, bool again) {
    // A second tap on a report this screen is already uploading is ignored, so the same callbacks
    // are not added twice.
    if (m_uploading.contains(contactID)) {
        return;
    }
    Contact* contact = ReportManager::instance().contactWithId(contactID);
    if (!contact) {
        return;
    }
    // The report is marked as uploading before the manager is called. If the manager answered at
    // once, uploadEnded would otherwise run first and the mark would stay forever.
    m_uploading.insert(contactID, true);
    // The old error is dropped at the start, so a row never shows the last failure next to a
    // running spinner.
    m_errors.remove(contactID);
    if (ReportCell* cell = cellForContact(contactID)) {
        cell->setLoading(true);
        cell->setErrorText(QString());
    }
    updateSyncAllButton();
    QPointer<ReportViewController> self(this);
    // An upload that ends after the screen has gone changes nothing here.
    ReportManager::Success success = [self, contactID] {
        if (self) {
            self->uploadEnded(contactID, QString());
        }
    };
    ReportManager::Failure failure = [self, contactID](const std::optional<Error>& error) {
        if (self) {
            self->uploadEnded(contactID, uploadErrorText(error));
        }
    };
    if (again) {
        ReportManager::instance().syncEntryAgain(contact, std::move(success), std::move(failure));
    } else {
        ReportManager::instance().syncEntry(contact, std::move(success), std::move(failure));
    }
}

void ReportViewController::uploadEnded(qint32 contactID, const QString& error) {
    m_uploading.remove(contactID);
    // An empty error means success. Only a failure is remembered, so later reloads show it on the
    // row.
    if (!error.isEmpty()) {
        m_errors.insert(contactID, error);
    }
    // The visible cell is updated directly because this path does not reload the table.
    if (ReportCell* cell = cellForContact(contactID)) {
        cell->setLoading(false);
        cell->setErrorText(error);
    }
    updateSyncAllButton();
}

void ReportViewController::updateSyncAllButton() {
    // Back only once the last upload ended: a second "Sync All" meanwhile would only join the running ones.
    if (m_syncAll) {
        m_syncAll->setEnabled(m_uploading.isEmpty());
    }
}
