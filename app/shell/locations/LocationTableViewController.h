#pragma once

#include "app/shell/common/WeakDelegate.h"
#include "app/shell/locations/Location.h"
#include "app/shell/locations/QRScannerViewController.h"
#include "platform/core/Clock.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LocationTableViewController;
class QRCode;

namespace dispatch {
class Timer;
}

namespace ui {
class BarButtonItem;
}  // namespace ui

// Hears what the user picks in the locations list. Both operations are optional.
class LocationTableViewControllerDelegate {
public:
    virtual ~LocationTableViewControllerDelegate() = default;
    // A place was chosen in the list.
    virtual void locationTableViewController(LocationTableViewController*, const Location&) {}
    // A code was scanned: the stored code it names, or nullptr when it names none of ours.
    virtual void locationTableViewController(LocationTableViewController*, QRCode*) {}
};

// The places in range (beacons and customer sites near the device) with their distances, beside the location shelf
// on the locations tab, and a "Scan" button that reads a QR code. While it is shown it reads the places again every
// three seconds: rows whose place stays are updated where they are, so the chosen row stays chosen and the list
// does not jump. A scanned text is only ever compared, exactly, with the stored codes' texts: a text that is none of
// them sends nothing to the server and says so; it is never opened as an address.
class LocationTableViewController final : public ui::ViewController,
                                          public ui::TableViewDataSource,
                                          public ui::TableViewDelegate,
                                          public QRScannerViewControllerDelegate {
    Q_OBJECT

public:
    static constexpr dispatch::Clock::Duration kRefreshInterval{3000};

    using ScannerFactory = std::function<QRScannerViewController*()>;

    explicit LocationTableViewController(dispatch::Clock& clock = dispatch::Clock::system(), QObject* parent = nullptr);
    ~LocationTableViewController() override;

    LocationTableViewControllerDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(LocationTableViewControllerDelegate* delegate) { m_delegate.set(delegate); }

    // The place chosen last, by the user here or by the shelf when a place came in range.
    const std::optional<Location>& selectedLocation() const { return m_selected; }
    void setSelectedLocation(const std::optional<Location>& location);

    // The places the list shows: the beacon manager's places in range (or what `setPlacesSource` gives).
    void refreshDataSource();
    const std::vector<Location>& locations() const { return m_locations; }
    void setPlacesSource(std::function<std::vector<Location>()> source) { m_placesSource = std::move(source); }

    // Opens the QR-code scanner (made by the factory; by default the app's camera).
    void touchScanButton();
    void setScannerFactory(ScannerFactory factory) { m_scannerFactory = std::move(factory); }
    QRScannerViewController* scanner() const { return m_scanner; }
    // Phones: the list was presented and goes again.
    void hideModalView();

    // Matches a scanned text with the stored codes and tells the delegate (after fetching the code's documents
    // when it is one of ours).
    void lookUpScannedText(const QString& text);

    // Parts of the screen, for tests.
    ui::TableView* tableView();
    ui::BarButtonItem* scanItem();
    bool isRefreshing() const;
    // Rows rebuilt from scratch (the places changed) and rows updated in place, since construction.
    int reloads() const { return m_reloads; }
    int inPlaceUpdates() const { return m_inPlaceUpdates; }

    // Data source and delegate of the list.
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    int heightForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void willDisplayCell(ui::TableView& table, ui::TableViewCell* cell, const ui::IndexPath& indexPath) override;
    void didSelectRowAt(ui::TableView& table, const ui::IndexPath& indexPath) override;

    // Scanner callbacks.
    void qrScannerViewControllerDidScanResult(QRScannerViewController& scanner, const QString& result) override;
    void qrScannerViewControllerDidCancel(QRScannerViewController& scanner) override;

    // The stored code whose text is exactly `text`; nullptr for any other text (a text too long to be a code
    // included).
    static QRCode* storedCodeForScannedText(const QString& text);

    // Whether two places are the same beacon or the same customer site.
    static bool samePlace(const Location& a, const Location& b);

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    // The title, the bar items and the empty list's sentence in the current language.
    void setTexts();
    void showSelection();
    void tellScannedCode(qint64 codeId);
    void showUnknownCode();

    dispatch::Clock& m_clock;
    WeakDelegate<LocationTableViewControllerDelegate> m_delegate;
    std::vector<Location> m_locations;
    std::optional<Location> m_selected;
    std::function<std::vector<Location>()> m_placesSource;
    ScannerFactory m_scannerFactory;
    std::unique_ptr<dispatch::Timer> m_refreshTimer;
    QPointer<ui::TableView> m_table;
    QPointer<ui::BarButtonItem> m_scanItem;
    QPointer<ui::BarButtonItem> m_dismissItem;
    QPointer<QRScannerViewController> m_scanner;
    int m_reloads = 0;
    int m_inPlaceUpdates = 0;
};
