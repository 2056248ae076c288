/*
 * Builds and drives the file-detail overlay: a dimmed layer over the whole shelf holding a centred
 * panel. The panel shows the cover, title, dates, size and type, a download progress area, a row
 * of five buttons and an offline reason. The panel is arranged differently on a tablet and on a
 * phone, and the layer sizes it from its own width on every resize. showFileState keeps only an
 * object ID. fill looks the state up again each time, sets the texts and decides which buttons are
 * enabled from the file, the download queue and reachability. Favourite changes, download
 * progress, dequeues and language switches call back into fill or a narrower update, and close
 * cancels a pending open before deleting the view and the controller.
 */
#include "app/viewer/OverlayViewController.h"

#include "app/backend/FileDownloadOperation.h"
#include "app/backend/InterfaceManager.h"
#include "app/backend/SyncManager.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/files/FileSize.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/theme/Theme.h"
#include "app/foundation/tracking/TrackEvent.h"
#include "app/foundation/values/DateString.h"
#include "app/shell/library/CoverView.h"
#include "app/shell/library/LibraryStyle.h"
#include "app/shell/library/ShelfViewController.h"
#include "app/viewer/FileOpener.h"
#include "app/viewer/OverlayButton.h"
#include "platform/core/NotificationCenter.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TabBarController.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using lang::text;

constexpr int kTabletPanelWidth = 600;
constexpr int kPhoneMaxPanelWidth = 420;
constexpr QSize kTabletCover(180, 240);
constexpr QSize kPhoneCover(96, 128);
constexpr int kShowIconSide = 64;
// Room for the ring (25 points in from the edge, 20 wide) with "100.00 %" inside it.
constexpr int kDownloadCircleSide = 180;

QString dateText(const QDateTime& date) {
    // Shown as the local calendar date, so the day follows the user's time zone; an invalid date
    // shows a dash.
    return date.isValid() ? DateString::displayDate(date.toLocalTime().date()) : QStringLiteral("–");
}

// The dimmed layer over the whole shelf. Only a tap whose hit widget is the layer itself closes the overlay: a tap
// on the panel, a label or a button lands on a child and never does.
class OverlayLayer final : public QWidget {
public:
    explicit OverlayLayer(std::function<void()> close) : m_close(std::move(close)) {
        setObjectName(QStringLiteral("OverlayViewController"));
        // Escape closes the overlay like a tap beside the panel, so it takes the focus when it shows.
        setFocusPolicy(Qt::StrongFocus);
    }
    // Both are set by loadView; until then resizeEvent places nothing.
    QWidget* panel = nullptr;
    std::function<QSize(int width)> panelSize;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // A black wash at alpha 110 dims the shelf while letting it show through.
        painter.fillRect(rect(), QColor(0, 0, 0, 110));
    }
    // Accepting the press makes the layer the mouse grabber, so the matching release comes back
    // here to be judged.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && m_close) {
            m_close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QPoint at = event->position().toPoint();
        // childAt is null only on the layer's own area, and the rect check drops releases dragged
        // outside the layer, so only a tap beside the panel closes.
        if (rect().contains(at) && childAt(at) == nullptr && m_close) {
            m_close();
        }
    }
    void showEvent(QShowEvent*) override { setFocus(Qt::OtherFocusReason); }
    void resizeEvent(QResizeEvent*) override {
        if (panel && panelSize) {
            const QSize size = panelSize(width());
            // The panel is centred on both axes, with its width and height recomputed from the
            // layer's current width each time.
            panel->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
        }
    }

private:
    std::function<void()> m_close;
};

// The panel that holds the details, in the theme's dark background colour with a soft shadow.
class OverlayPanel final : public QWidget {
public:
    using QWidget::QWidget;
    // Kept in the panel's middle over its content, outside the layout (the download circle).
    QPointer<QWidget> centred;

protected:
    // The panel takes its own presses, so they never reach the layer and a tap on the panel never
    // closes the overlay.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (centred) {
            const QSize size = centred->size();
            // Raised each time, so the circle stays above the panel's laid-out children.
            centred->move((width() - size.width()) / 2, (height() - size.height()) / 2);
            centred->raise();
        }
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the 1-pixel outline on pixel centres, so it is drawn crisply
        // and fully inside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(path, Theme::activeTheme().backgroundColorDark());
        painter.setPen(QColor(0, 0, 0, 60));
        painter.drawPath(path);
    }
};

// The icon over the cover that says "tap show to open", drawn at 60 % so the cover shows through.
class ShowIconView final : public QWidget {
public:
    ShowIconView(const CoverView* cover, QWidget* parent) : QWidget(parent), m_cover(cover) {
        // Mouse-transparent, so taps go through to the cover beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_icon = librarystyle::tintedIcon(QStringLiteral("overlay_show"), QSize(kShowIconSide, kShowIconSide),
                                          QColor(Qt::white));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_icon.isNull()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(0.6);
        // The cover's state badges stand in a column at its left edge; the disc keeps to the room beside them, so
        // that on a phone's small cover it does not hide them. It keeps to the cover's size, so the cover shows
        // through.
        int left = 0;
        if (m_cover) {
            for (const auto badge : {CoverView::Badge::Favorite, CoverView::Badge::Saved,
                                     CoverView::Badge::UpdateAvailable, CoverView::Badge::Drawings}) {
                const QRect frame = m_cover->badgeFrame(badge);
                if (!frame.isEmpty()) {
                    // QRect's right() is inclusive, so the room starts one pixel past the widest
                    // badge.
                    left = std::max(left, frame.right() + 1);
                }
            }
        }
        const qreal roomWidth = width() - left;
        // On a 180×240 tablet cover with no badges, the disc is min(80, 144, 144) = 80. On a
        // 96×128 phone cover with badges ending at 20, the room is 76 and the disc is min(80,
        // 60.8, 76.8) = 60.8.
        const qreal discSide = std::min<qreal>({80.0, roomWidth * 0.8, height() * 0.6});
        const QPointF centre(left + roomWidth / 2, height() / 2.0);
        const QRectF disc(centre - QPointF(discSide / 2, discSide / 2), QSizeF(discSide, discSide));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 140));
        painter.drawEllipse(disc);
        // The icon fills 70 % of the disc, keeping its aspect ratio.
        const QSizeF side =
            m_icon.deviceIndependentSize().scaled(QSizeF(discSide, discSide) * 0.7, Qt::KeepAspectRatio);
        painter.drawImage(QRectF(centre - QPointF(side.width() / 2, side.height() / 2), side), m_icon);
    }

private:
    QPointer<const CoverView> m_cover;
    QImage m_icon;
};

// Whether the download button has something to do: a document not on the device, one with a newer version on the
// server, or one the user removed from the device whose file is still there (then only its mark is lifted).
bool needsDownloading(const FileState& state) {
    const File* file = state.file();
    // A state with no file never needs downloading.
    return file && (!file->downloaded() || file->updateAvailable() || state.pretendDeletion());
}

QFont pixelFont(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

}  // namespace

OverlayViewController::OverlayViewController(QObject* parent) : ui::ViewController(parent) {
    setObjectName(QStringLiteral("OverlayViewController"));
}

OverlayViewController::~OverlayViewController() {
    // Drops the language observer added in viewDidLoad, so no notification calls back into a
    // deleted controller.
    core::NotificationCenter::defaultCenter().removeObservers(this);
}

void OverlayViewController::setShelf(ShelfViewController* shelf) {
    m_shelf = shelf;
}

FileState* OverlayViewController::fileState() const {
    // Looked up afresh from the ID on every call, so a record deleted meanwhile yields null
    // instead of a stale pointer.
    return m_state ? store::records::defaultContext().existing<FileState>(*m_state) : nullptr;
}

QString OverlayViewController::progressText(double fraction) {
    // For example, 0.5 gives "50.00%".
    return QString::asprintf("%.2f%%", fraction * 100.0);
}

void OverlayViewController::loadView() {
    QPointer<OverlayViewController> self(this);
    // The close callback holds a QPointer, so a tap after this controller is gone does nothing.
    auto* layer = new OverlayLayer([self] {
        if (self) {
            self->close();
        }
    });
    auto* panel = new OverlayPanel(layer);
    panel->setObjectName(QStringLiteral("backgroundView"));
    layer->panel = panel;
    m_backgroundView = panel;
    const bool tablet = ui::Device::isPad();

    const Theme& theme = Theme::activeTheme();
    const QColor panelColor = theme.backgroundColorDark();
    // The theme's text colour is adjusted to read against the dark panel, and every label created
    // below uses it.
    const QColor textColor = ui::contrast::readableTextColor(theme.textColor(), {panelColor});
    const QColor shadow =
        theme.showTextShadow() ? ui::contrast::textShadowColor(textColor, theme.textShadowColor()) : QColor();
    const QFont base = panel->font();
    // Captures by reference the locals above; it is called only within loadView.
    auto makeLabel = [&](const char* name, int pixels, QFont::Weight weight = QFont::Normal) {
        auto* label = new ui::Label(panel);
        label->setObjectName(QString::fromLatin1(name));
        label->setFont(pixelFont(base, pixels, weight));
        label->setTextColor(textColor);
        if (shadow.isValid()) {
            label->setShadowColor(shadow);
            label->setShadowOffset(QPointF(0, 1));
        }
        return label;
    };

    m_titleLabel = makeLabel("titleLabel", 20, QFont::DemiBold);
    m_titleLabel->setNumberOfLines(3);
    // A long compound word in a narrow panel shrinks a little rather than being cut in the middle.
    m_titleLabel->setAdjustsFontSizeToFitWidth(true);
    m_titleLabel->setMinimumScaleFactor(0.7);
    m_createdDateDescLabel = makeLabel("createdDateDescLabel", 15);
    m_createdDateLabel = makeLabel("createdDateLabel", 15);
    m_modifiedDateDescLabel = makeLabel("modifiedDateDescLabel", 15);
    m_modifiedDateLabel = makeLabel("modifiedDateLabel", 15);
    m_sizeDescLabel = makeLabel("sizeDescLabel", 15);
    m_sizeLabel = makeLabel("sizeLabel", 15);
    m_fileTypeDescLabel = makeLabel("fileTypeDescLabel", 15);
    m_fileTypeLabel = makeLabel("fileTypeLabel", 15);
    m_downloadReasonLabel = makeLabel("downloadReasonLabel", 13);
    m_downloadReasonLabel->setNumberOfLines(3);
    m_downloadReasonLabel->hide();

    m_progressArea = new QWidget(panel);
    m_progressArea->setObjectName(QStringLiteral("progressView"));
    auto* progressColumn = new QVBoxLayout(m_progressArea);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    progressColumn->setSpacing(8);
    m_progressBar = new ui::ProgressView(m_progressArea);
    m_progressBar->setProgressTintColor(
        ui::contrast::readableTextColor(theme.highlightColor(), {panelColor}, 3.0, 3.0));
    QColor track = textColor;
    track.setAlpha(60);
    m_progressBar->setTrackTintColor(track);
    m_progressBar->setFixedHeight(6);
    m_progressLabel = makeLabel("progressLabel", 17, QFont::DemiBold);
    // Reparented so the label sits in the progress column under the bar.
    m_progressLabel->setParent(m_progressArea);
    m_progressLabel->setText(progressText(0));
    progressColumn->addWidget(m_progressBar);
    progressColumn->addWidget(m_progressLabel);
    m_progressArea->hide();

    // The circle that shows a document coming for one of the buttons: over the middle of the panel, on a card of
    // its own so that it reads over whatever lies beneath. The file opener fades it in while the document comes and
    // out when it is there; until then it is transparent and lets every click through.
    m_downloadCircle = new CustProgressView(panel);
    m_downloadCircle->setObjectName(QStringLiteral("downloadProgressView"));
    // Transparent to mouse events, so the circle never blocks the buttons it covers.
    m_downloadCircle->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_downloadCircle->resize(kDownloadCircleSide, kDownloadCircleSide);
    const QColor card = panelColor.lighter(125);
    m_downloadCircle->setBackdropColor(card);
    m_downloadCircle->setTextColor(ui::contrast::readableTextColor(theme.textColor(), {card}));
    auto* fade = new QGraphicsOpacityEffect(m_downloadCircle);
    fade->setOpacity(0.0);
    m_downloadCircle->setGraphicsEffect(fade);
    // The panel's resizeEvent keeps this widget in its middle.
    panel->centred = m_downloadCircle;

    auto* coverBox = new QWidget(panel);
    coverBox->setFixedSize(tablet ? kTabletCover : kPhoneCover);
    m_coverView = new CoverView(coverBox);
    m_coverView->setObjectName(QStringLiteral("coverView"));
    m_coverView->setGeometry(coverBox->rect());
    m_showIconView = new ShowIconView(m_coverView, coverBox);
    m_showIconView->setObjectName(QStringLiteral("showIconImageView"));
    m_showIconView->setGeometry(coverBox->rect());

    m_showButton = new OverlayButton(QStringLiteral("overlay_show"), QString(), panel);
    m_favoriteButton = new OverlayButton(QStringLiteral("favorites"), QString(), panel);
    m_downloadButton = new OverlayButton(QStringLiteral("btn_overlay_download"), QString(), panel);
    m_mailButton = new OverlayButton(QStringLiteral("overlay_mail"), QString(), panel);
    m_actionButton = new OverlayButton(QStringLiteral("navbtn_action"), QString(), panel);
    // Each button is paired with its slot, so that one loop tints, connects and lays out all five.
    const std::pair<OverlayButton*, void (OverlayViewController::*)()> buttons[] = {
        {m_showButton, &OverlayViewController::showButtonTouched},
        {m_favoriteButton, &OverlayViewController::favoriteButtonTouched},
        {m_downloadButton, &OverlayViewController::downloadButtonTouched},
        {m_mailButton, &OverlayViewController::mailButtonTouched},
        {m_actionButton, &OverlayViewController::actionButtonTouched},
    };
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(8);
    for (const auto& [button, touched] : buttons) {
        // Each button is given the panel colour, so its enabled tint is chosen against the real
        // background.
        button->setPanelColor(panelColor);
        QObject::connect(button, &QAbstractButton::clicked, this, touched);
        buttonRow->addWidget(button);
    }
    buttonRow->addStretch(1);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    const std::pair<ui::Label*, ui::Label*> rows[] = {
        {m_createdDateDescLabel, m_createdDateLabel},
        {m_modifiedDateDescLabel, m_modifiedDateLabel},
        {m_sizeDescLabel, m_sizeLabel},
        {m_fileTypeDescLabel, m_fileTypeLabel},
    };
    int row = 0;
    for (const auto& [caption, value] : rows) {
        // The value fills its column, so the whole width is there for it to be read.
        grid->addWidget(caption, row, 0, Qt::AlignTop);
        grid->addWidget(value, row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(m_titleLabel);
    heading->addWidget(m_progressArea);

    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(coverBox, 0, Qt::AlignTop);
    auto* details = new QVBoxLayout;
    details->setSpacing(12);
    details->addLayout(heading);
    // On a tablet the grid, buttons and reason sit beside the cover; on a phone only the heading
    // does, and the rest runs full width below.
    if (tablet) {
        details->addLayout(grid);
        details->addStretch(1);
        details->addLayout(buttonRow);
        details->addWidget(m_downloadReasonLabel);
        top->addLayout(details, 1);
        column->addLayout(top);
    } else {
        details->addStretch(1);
        top->addLayout(details, 1);
        column->addLayout(top);
        column->addLayout(grid);
        column->addLayout(buttonRow);
        column->addWidget(m_downloadReasonLabel);
    }

    QPointer<QWidget> panelGuard(panel);
    // The panel is held through a QPointer, so a resize after it is gone yields an empty size.
    layer->panelSize = [panelGuard, tablet](int width) {
        if (!panelGuard) {
            return QSize();
        }
        const int panelWidth =
            tablet ? std::min(kTabletPanelWidth, width - 32) : std::min(kPhoneMaxPanelWidth, width - 32);
        QLayout* layout = panelGuard->layout();
        // A layout that wraps reports its height for the chosen width; either way the result is
        // never below the layout's minimum height.
        const int height =
            layout->hasHeightForWidth() ? layout->totalHeightForWidth(panelWidth) : layout->totalSizeHint().height();
        return QSize(panelWidth, std::max(height, layout->totalMinimumSize().height()));
    };
    setView(layer);
}

void OverlayViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Captions and titles are filled before the first fill, then refilled on each language switch.
    switchUILanguage();
    core::NotificationCenter::defaultCenter().addObserver(this, LocaleManager::languageSwitchNotification(),
                                                          [this](const core::Notification&) { switchUILanguage(); });
    // The download button comes back when the document leaves the queue (its download ended, failed or was
    // stopped), whoever queued it; a progress of 1.0 is not the end, the file is stored only after it.
    QPointer<OverlayViewController> self(this);
    // The ID is compared with the observed file's, so only this overlay's document triggers a
    // refill, whoever queued it.
    SyncManager::sharedInstance()->addDequeueObserver(this, [self](qint64 id) {
        if (self && self->m_observedFileID == id) {
            self->fill();
        }
    });
    fill();
}

void OverlayViewController::switchUILanguage() {
    if (!isViewLoaded()) {
        return;
    }
    m_createdDateDescLabel->setText(text("CREATED_OVER_DESC", "Created on:"));
    m_modifiedDateDescLabel->setText(text("MOD_OVER_DESC", "Modified on:"));
    m_sizeDescLabel->setText(text("SIZE_OVER_DESC", "Size:"));
    m_fileTypeDescLabel->setText(text("FILE_TYPE_DESC", "Filetype:"));
    // German captions are long; a caption is never cut short.
    for (ui::Label* caption : {m_createdDateDescLabel.data(), m_modifiedDateDescLabel.data(), m_sizeDescLabel.data(),
                               m_fileTypeDescLabel.data()}) {
        // Each caption's minimum width is its text's width plus 2 pixels, recomputed for each
        // language.
        caption->setMinimumWidth(QFontMetrics(caption->font()).horizontalAdvance(caption->text()) + 2);
    }
    m_showButton->setTitleText(text("OVERLAY_SHOW", "Show"));
    m_downloadButton->setTitleText(text("DOWNLOAD", "Download"));
    m_mailButton->setTitleText(text("SHARE", "Share"));
    m_actionButton->setTitleText(text("ACTIONS", "Actions"));
    updateFavoriteButton();
    updateDownloadReason();
    // A synthetic resize makes the layer recompute the panel size for the new caption widths; a
    // hidden view is sized when it shows.
    if (view()->isVisible()) {
        QResizeEvent resize(view()->size(), view()->size());
        QCoreApplication::sendEvent(view(), &resize);
    }
}

void OverlayViewController::showFileState(FileState* state) {
    // Only the ID is kept; fileState resolves it when needed.
    m_state = state ? std::optional<store::ObjectID>(state->objectID()) : std::nullopt;
    if (isViewLoaded()) {
        fill();
    }
}

bool OverlayViewController::isQueued() const {
    // False when no file has been observed yet.
    return m_observedFileID && SyncManager::sharedInstance()->isInDownloadQueueWithFileID(*m_observedFileID);
}

bool OverlayViewController::isShowingProgress() const {
    return m_progressArea && !m_progressArea->isHidden();
}

bool OverlayViewController::isShowingDownloadCircle() const {
    // The circle stays at opacity 0 until the file opener fades it in, so being visible alone does
    // not mean it is showing.
    return m_downloadCircle && m_downloadCircle->isVisible() && ui::Animator::opacityOf(m_downloadCircle) > 0.0;
}

void OverlayViewController::fill() {
    FileState* state = fileState();
    File* file = state ? state->file() : nullptr;
    // Passing null when there is no file drops any favourite observation still held.
    observeFavorite(file ? state : nullptr);
    updateFavoriteButton();
    // With no file, every button is disabled and the labels keep whatever text they last had.
    if (!file) {
        for (OverlayButton* button : {m_showButton.data(), m_favoriteButton.data(), m_downloadButton.data(),
                                      m_mailButton.data(), m_actionButton.data()}) {
            button->setEnabled(false);
        }
        return;
    }
    // The progress observer is switched to this file before isQueued reads m_observedFileID below.
    observeProgress(file->cmsID());
    const bool shareable = file->shareable();
    m_mailButton->setEnabled(shareable);
    m_actionButton->setEnabled(shareable);
    m_favoriteButton->setEnabled(true);

    m_titleLabel->setText(file->title());
    m_createdDateLabel->setText(dateText(file->created()));
    m_modifiedDateLabel->setText(dateText(file->modified()));
    m_sizeLabel->setText(FileSize::stringForCompleteFilesize(file));
    m_fileTypeLabel->setText(file->getFileTypeString());

    // While queued, the progress area replaces the title and neither show nor download can be
    // pressed.
    if (isQueued()) {
        m_showButton->setEnabled(false);
        m_downloadButton->setEnabled(false);
        setProgressShown(true);
    } else {
        m_showButton->setEnabled(true);
        setProgressShown(false);
        const bool needsDownload = needsDownloading(*state);
        // Download is enabled only when there is something to fetch and the server is reachable.
        m_downloadButton->setEnabled(needsDownload && InterfaceManager::isReachable());
    }
    updateDownloadReason();
    m_coverView->setFileState(state, false);
}

void OverlayViewController::observeFavorite(FileState* state) {
    const std::optional<store::ObjectID> id = state ? std::optional<store::ObjectID>(state->objectID()) : std::nullopt;
    // The same state, or null again, keeps the current observation.
    if (id == m_favoriteObservedState) {
        return;
    }
    if (m_favoriteObservation) {
        // The old observation is removed from the default context before a new one is registered.
        store::records::defaultContext().removeObservation(*m_favoriteObservation);
        m_favoriteObservation.reset();
    }
    m_favoriteObservedState = id;
    store::Context* context = state ? state->managedObjectContext() : nullptr;
    if (!context) {
        return;
    }
    m_favoriteObservation = context->observe(state, QStringLiteral("favorite"), this,
                                             [this](const QVariant& oldValue, const QVariant& newValue) {
                                                 // The button is updated only when the value really
                                                 // changes.
                                                 if (oldValue != newValue) {
                                                     updateFavoriteButton();
                                                 }
                                             });
}

void OverlayViewController::updateFavoriteButton() {
    FileState* state = fileState();
    const bool favourite = state && state->favorite();
    m_favoriteButton->setIconName(favourite ? QStringLiteral("favorites_filled") : QStringLiteral("favorites"));
    m_favoriteButton->setTitleText(favourite ? text("FAV_REMOVE", "Remove from favorites")
                                             : text("FAV_ADD", "Add to favorites"));
}

void OverlayViewController::updateDownloadReason() {
    FileState* state = fileState();
    File* file = state ? state->file() : nullptr;
    // For example, an offline device with a file not downloaded and not queued shows the reason;
    // the same file while queued does not.
    const bool blockedOffline = file && !InterfaceManager::isReachable() && !isQueued() && needsDownloading(*state);
    const QString reason = blockedOffline
                               ? text("DOWNLOAD_OFFLINE_REASON", "Offline mode is on: downloading needs the server.")
                               : QString();
    m_downloadReasonLabel->setText(reason);
    m_downloadReasonLabel->setVisible(blockedOffline);
    // The reason also goes into the disabled button's tooltip and accessible name.
    m_downloadButton->setTitleText(blockedOffline ? text("DOWNLOAD", "Download") + QStringLiteral(" – ") + reason
                                                  : text("DOWNLOAD", "Download"));
}

void OverlayViewController::setProgressShown(bool shown) {
    // The title and the progress area take turns in the heading, and the show icon is hidden while
    // progress shows.
    m_titleLabel->setVisible(!shown);
    m_progressArea->setVisible(shown);
    m_showIconView->setVisible(!shown);
}

void OverlayViewController::observeProgress(std::optional<qint64> fileID) {
    // The same ID keeps the current registration; a different one replaces it.
    if (m_observedFileID == fileID) {
        return;
    }
    if (m_observedFileID) {
        FileDownloadOperation::removeObserverForProgressChangeForFileWithID(*m_observedFileID, this);
    }
    m_observedFileID = fileID;
    if (fileID) {
        QPointer<OverlayViewController> self(this);
        FileDownloadOperation::addMainThreadObserverForProgressOfFileWithID(*fileID, this, [self](double fraction) {
            if (self) {
                self->progressChanged(fraction);
            }
        });
    }
}

void OverlayViewController::progressChanged(double fraction) {
    if (!isViewLoaded()) {
        return;
    }
    // Not re-enabled at the end of the transfer: the document is stored and leaves the queue only afterwards.
    m_downloadButton->setEnabled(false);
    // At 1.0 show is enabled again and the title returns, even though the document leaves the
    // queue only later.
    if (fraction >= 1.0) {
        m_showButton->setEnabled(true);
        setProgressShown(false);
    } else {
        m_showButton->setEnabled(false);
        setProgressShown(true);
    }
    // Clamped for both bar and text, so a fraction of 1.2 shows as "100.00%".
    m_progressBar->setProgress(std::clamp(fraction, 0.0, 1.0));
    m_progressLabel->setText(progressText(std::clamp(fraction, 0.0, 1.0)));
}

void OverlayViewController::track(std::int32_t type) const {
    // Shelf types 1 to 4 pick their entry, for example 2 gives "Categories". No shelf, 0 and any
    // other value fall back to index 0.
    static const char* const kScreenNames[] = {"OverlayView", "Highlights", "Categories", "Favorites", "OverlayView"};
    const int shelfType = m_shelf ? m_shelf->shelfType() : 0;
    const char* screen = kScreenNames[(shelfType >= 1 && shelfType <= 4) ? shelfType : 0];
    const File* file = fileState() ? fileState()->file() : nullptr;
    // Nothing is tracked without a file.
    if (!file) {
        return;
    }
    TrackEvent::eventWithType(type, TrackEvent::documentLabel(file->cmsID(), file->title()), std::nullopt,
                              QString::fromLatin1(screen))
        .track();
}

ui::ViewController* OverlayViewController::presenter() {
    // The tab bar controller is preferred, then the shelf, and the overlay itself is the last
    // resort.
    if (ui::ViewController* tabs = tabBarController()) {
        return tabs;
    }
    return m_shelf ? static_cast<ui::ViewController*>(m_shelf) : this;
}

void OverlayViewController::close() {
    if (m_opening) {
        // A document still being fetched for one of the buttons is not wanted any more.
        FileOpener::sharedInstance().cancel();
    }
    if (isViewLoaded()) {
        // Hidden at once; deleted later so events still queued for it are delivered first.
        view()->hide();
        view()->deleteLater();
    }
    removeFromParent();
    // The controller is detached from its parent before it is deleted later.
    deleteLater();
}
