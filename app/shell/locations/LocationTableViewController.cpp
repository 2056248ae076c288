/*
 * Shows the places in range as a table and keeps it current while the screen is shown. A repeating
 * timer calls refreshDataSource, which updates the visible cells in place when the same places
 * come back in the same order; otherwise it reloads the table, restores the scroll position and
 * re-marks the chosen row. The chosen place is kept as a Location in m_selected and found again by
 * samePlace, not by its row index. The scan button presents a scanner, and a scanned text is
 * looked up among the stored codes. The delegate hears about a chosen place, and about a scanned
 * code once the server has been asked for that code's files.
 */
#include "app/shell/locations/LocationTableViewController.h"

#include "app/backend/InterfaceManager.h"
#include "app/foundation/entities/Beacon.h"
#include "app/foundation/entities/CustomerLocation.h"
#include "app/foundation/entities/QRCode.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/shell/library/LibraryStyle.h"
#include "app/shell/locations/BeaconCell.h"
#include "app/shell/locations/BeaconManager.h"
#include "app/shell/start/CustomNavigationController.h"
#include "platform/core/Timer.h"
#include "platform/device/QrDecoder.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"

namespace {

using lang::text;

// How much of a scanned text the log keeps: enough to tell codes apart. The log itself keeps it on one line.
constexpr qsizetype kLoggedTextLength = 120;

}  // namespace

LocationTableViewController::LocationTableViewController(dispatch::Clock& clock, QObject* parent)
    : ui::ViewController(parent), m_clock(clock) {
    setObjectName(QStringLiteral("LocationTableViewController"));
    // Set here as well as in setTexts, so the title exists before the view is ever loaded.
    setTitle(text("LOCATIONS", "Locations"));
}

LocationTableViewController::~LocationTableViewController() = default;

ui::TableView* LocationTableViewController::tableView() {
    // Loads the view first, so tests get the table even before the screen has been shown.
    loadViewIfNeeded();
    return m_table;
}

ui::BarButtonItem* LocationTableViewController::scanItem() {
    loadViewIfNeeded();
    return m_scanItem;
}

bool LocationTableViewController::isRefreshing() const {
    return m_refreshTimer && m_refreshTimer->isValid();
}

void LocationTableViewController::loadView() {
    auto* view = new LibraryListView(this);
    m_table = view->tableView();
    m_table->setRowHeight(BeaconCell::kRowHeight);
    // The table makes rows on demand, and cellForRowAt fills each reused cell.
    m_table->registerCell(BeaconCell::kIdentifier, [] { return new BeaconCell; });
    m_table->setDataSource(this);
    m_table->setDelegate(this);
    // Only one of m_scanItem and m_dismissItem is ever created, which is why setTexts checks each
    // one for null.
    if (ui::Device::isPad()) {
        navigationItem()->setLeftBarButtonItem(librarystyle::makeLogoItem());
        m_scanItem = new ui::BarButtonItem(text("SCAN", "Scan"));
        m_scanItem->setAction([this] { touchScanButton(); });
        navigationItem()->setRightBarButtonItem(m_scanItem);
    } else {
        // A phone shows the list presented over the app: its button takes it away again.
        m_dismissItem = new ui::BarButtonItem(text("DISMISS", "Dismiss"));
        m_dismissItem->setAction([this] { hideModalView(); });
        m_dismissItem->setClosesScreen(true);
        navigationItem()->setRightBarButtonItem(m_dismissItem);
    }
    setView(view);
    setTexts();
}

void LocationTableViewController::setTexts() {
    setTitle(text("LOCATIONS", "Locations"));
    navigationItem()->setTitle(title());
    // The cast holds because loadView is the only place in this class that sets the view, and it
    // always sets a LibraryListView.
    static_cast<LibraryListView*>(view())->emptyLabel()->setText(text("LOCATIONS_NONE_IN_RANGE", "No place in range"));
    if (m_scanItem) {
        m_scanItem->setTitle(text("SCAN", "Scan"));
    }
    if (m_dismissItem) {
        m_dismissItem->setTitle(text("DISMISS", "Dismiss"));
    }
}

void LocationTableViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The tab outlives language switches: its texts are set again each time it shows.
    setTexts();
    static_cast<LibraryListView*>(view())->relayout();
    // Read at once, so the list is current before the timer's first tick three seconds later.
    refreshDataSource();
    // Each appearance makes a new repeating timer, and assigning it destroys any earlier one.
    m_refreshTimer =
        std::make_unique<dispatch::Timer>(m_clock, kRefreshInterval, true, [this] { refreshDataSource(); });
    m_refreshTimer->start();
}

void LocationTableViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    // Invalidated before it is dropped, so no tick runs refreshDataSource after the screen has
    // gone.
    if (m_refreshTimer) {
        m_refreshTimer->invalidate();
    }
    m_refreshTimer.reset();
}

// A beacon matches only a beacon, and a customer site only a site: either the same record, or
// records whose cmsID is present and equal. Two different Beacon records with cmsID 7 match, a
// beacon never matches a site, and two empty places never match, not even one place compared with
// itself.
bool LocationTableViewController::samePlace(const Location& a, const Location& b) {
    if (a.beacon() || b.beacon()) {
        return a.beacon() && b.beacon() &&
               (a.beacon() == b.beacon() || (a.beacon()->cmsID() && a.beacon()->cmsID() == b.beacon()->cmsID()));
    }
    if (a.customer() || b.customer()) {
        return a.customer() && b.customer() &&
               (a.customer() == b.customer() ||
                (a.customer()->cmsID() && a.customer()->cmsID() == b.customer()->cmsID()));
    }
    return false;
}

void LocationTableViewController::refreshDataSource() {
    loadViewIfNeeded();
    // A places source set for tests replaces the beacon manager.
    std::vector<Location> next = m_placesSource ? m_placesSource() : BeaconManager::sharedManager().locationsInRange();
    // m_reloads > 0 makes the very first refresh a full reload, because the table has no rows yet.
    // Example: with the old list [A, B], a new [A, B] with new distances updates cells in place,
    // while [B, A] or [A] reloads.
    const bool samePlaces = m_reloads > 0 && next.size() == m_locations.size() &&
                            std::equal(next.begin(), next.end(), m_locations.begin(),
                                       [](const Location& a, const Location& b) { return samePlace(a, b); });
    m_locations = std::move(next);
    static_cast<LibraryListView*>(view())->emptyLabel()->setVisible(m_locations.empty());
    if (samePlaces) {
        // The same places in the same order: only their distances (or names) change, in the rows shown.
        ++m_inPlaceUpdates;
        for (int row = 0; row < int(m_locations.size()); ++row) {
            // Only rows on screen have a cell; cellForRowAt fills the others when they scroll into
            // view.
            if (auto* cell = qobject_cast<BeaconCell*>(m_table->cellForRowAt(ui::IndexPath::forRow(row, 0)))) {
                const Location& place = m_locations[std::size_t(row)];
                cell->setPlace(place.name(), place.distance());
            }
        }
        return;
    }
    // The offset is saved before the reload and put back after it, so the list does not jump.
    const QPoint offset = m_table->contentOffset();
    m_table->reloadData();
    ++m_reloads;
    m_table->setContentOffset(offset);
    // Re-marks the chosen place at whatever row it now occupies.
    showSelection();
}

void LocationTableViewController::setSelectedLocation(const std::optional<Location>& location) {
    m_selected = location;
    // Before the view loads there is no table, so the selection is shown later by the first
    // refresh, which is always a reload.
    if (isViewLoaded()) {
        showSelection();
    }
}

void LocationTableViewController::showSelection() {
    // The rows follow the list, which may have moved the chosen place to another row or dropped it.
    for (const ui::IndexPath& selected : m_table->indexPathsForSelectedRows()) {
        m_table->deselectRow(selected);
    }
    if (!m_selected) {
        return;
    }
    for (int row = 0; row < int(m_locations.size()); ++row) {
        // The first matching row is selected; if the place has left the list, no row stays
        // selected.
        if (samePlace(m_locations[std::size_t(row)], *m_selected)) {
            m_table->selectRow(ui::IndexPath::forRow(row, 0));
            return;
        }
    }
}

int LocationTableViewController::numberOfRowsInSection(ui::TableView&, int) {
    return int(m_locations.size());
}

int LocationTableViewController::heightForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) {
    const int width = table.viewport()->width();
    // Before layout the width is 0, and a row outside the list has no name, so both cases get the
    // fixed height.
    if (width <= 0 || indexPath.item < 0 || indexPath.item >= int(m_locations.size())) {
        return BeaconCell::kRowHeight;
    }
    return BeaconCell::heightForPlace(m_locations[std::size_t(indexPath.item)].name(), width);
}

ui::TableViewCell* LocationTableViewController::cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) {
    auto* cell = static_cast<BeaconCell*>(table.dequeueReusableCell(BeaconCell::kIdentifier, indexPath));
    if (indexPath.item >= 0 && indexPath.item < int(m_locations.size())) {
        const Location& place = m_locations[std::size_t(indexPath.item)];
        cell->setPlace(place.name(), place.distance());
    }
    // The theme is applied each time a cell is filled, and again just before it is displayed.
    cell->applyTheme();
    return cell;
}

void LocationTableViewController::willDisplayCell(ui::TableView&, ui::TableViewCell* cell, const ui::IndexPath&) {
    if (auto* row = qobject_cast<BeaconCell*>(cell)) {
        row->applyTheme();
    }
}

void LocationTableViewController::didSelectRowAt(ui::TableView&, const ui::IndexPath& indexPath) {
    if (indexPath.item < 0 || indexPath.item >= int(m_locations.size())) {
        return;
    }
    // A copy, so what the delegate receives does not depend on m_locations after this point.
    const Location place = m_locations[std::size_t(indexPath.item)];
    if (!ui::Device::isPad()) {
        hideModalView();
    }
    // Remembered so that the next reload selects this place again.
    m_selected = place;
    if (LocationTableViewControllerDelegate* delegate = m_delegate.get()) {
        delegate->locationTableViewController(this, place);
    }
}

void LocationTableViewController::hideModalView() {
    // Dismisses only when this screen or its navigation controller was presented; otherwise it
    // does nothing.
    if (presentingViewController() || (navigationController() && navigationController()->presentingViewController())) {
        dismiss(true);
    }
}

void LocationTableViewController::touchScanButton() {
    // One scanner at a time: m_scanner is cleared in the dismissal completions below, or when the
    // scanner is destroyed.
    if (m_scanner) {
        return;
    }
    QRScannerViewController* scanner = m_scannerFactory ? m_scannerFactory() : new QRScannerViewController;
    scanner->setDelegate(this);
    m_scanner = scanner;
    auto* navigation = new CustomNavigationController(scanner);
    present(navigation, ui::Device::isPad() ? ui::PresentationStyle::FormSheet : ui::PresentationStyle::FullScreen,
            true);
}

void LocationTableViewController::qrScannerViewControllerDidScanResult(QRScannerViewController& scanner,
                                                                       const QString& result) {
    LOG_INFO(QStringLiteral("scan result: %1").arg(result.left(kLoggedTextLength)));
    // Stopped before dismissing, so no further frame is decoded during the animation.
    scanner.stopScanning();
    // The completion runs after the dismissal, when this controller may already be gone, hence the
    // guarded pointer.
    QPointer<LocationTableViewController> self(this);
    scanner.dismiss(true, [self, result] {
        if (self) {
            self->m_scanner = nullptr;
            // The lookup waits for the dismissal, so it runs with no scanner on screen.
            self->lookUpScannedText(result);
        }
    });
}

void LocationTableViewController::qrScannerViewControllerDidCancel(QRScannerViewController& scanner) {
    QPointer<LocationTableViewController> self(this);
    scanner.dismiss(true, [self] {
        if (self) {
            self->m_scanner = nullptr;
        }
    });
}

void LocationTableViewController::lookUpScannedText(const QString& text) {
    // Without a delegate there is nobody to tell, so nothing is looked up and no alert is shown.
    if (!m_delegate.get()) {
        return;
    }
    QRCode* code = storedCodeForScannedText(text);
    if (!code || !code->cmsID()) {
        // Nothing of ours to ask the server for.
        showUnknownCode();
        if (LocationTableViewControllerDelegate* delegate = m_delegate.get()) {
            delegate->locationTableViewController(this, static_cast<QRCode*>(nullptr));
        }
        return;
    }
    // The callbacks capture the id, not the record, and tellScannedCode fetches the record again
    // by that id.
    const qint64 codeId = *code->cmsID();
    QPointer<LocationTableViewController> self(this);
    // Told either way: on a failure the shelf shows what the device holds for the code.
    InterfaceManager::sharedInstance().getFilesForQRCode(
        code,
        [self, codeId] {
            if (self) {
                self->tellScannedCode(codeId);
            }
        },
        [self, codeId](const Error&) {
            if (self) {
                self->tellScannedCode(codeId);
            }
        });
}

QRCode* LocationTableViewController::storedCodeForScannedText(const QString& text) {
    // Compared as it stands with the stored codes' texts (a bound value, so no character has a meaning of its own);
    // a text too long to be a code is none of ours.
    if (text.isEmpty() || text.size() > device::kMaxQrTextBytes || text.toUtf8().size() > device::kMaxQrTextBytes) {
        return nullptr;
    }
    // Reached only for a non-empty text within the limit in both UTF-16 units and UTF-8 bytes. For
    // example, N characters like é count as N units but 2N bytes, so the byte test can refuse a
    // text that the unit test let through.
    return QRCode::findCodeWithText(text);
}

void LocationTableViewController::tellScannedCode(qint64 codeId) {
    // Looked up again: the import that replaced the code's documents may have changed the store meanwhile.
    QRCode* code = store::records::findFirstByAttribute<QRCode>(QStringLiteral("cmsID"), codeId);
    // Called on success and failure alike; code is nullptr when no record with that cmsID remains.
    if (LocationTableViewControllerDelegate* delegate = m_delegate.get()) {
        delegate->locationTableViewController(this, code);
    }
}

void LocationTableViewController::showUnknownCode() {
    auto alert = ui::AlertController::create(text("QR_UNKNOWN_CODE_TITLE", "Unknown code"),
                                             text("QR_UNKNOWN_CODE", "This code does not belong to any documents."));
    alert->addButton(text("OK", "Ok"));
    alert->show();
}
