/*
 * Shows one document on the sync screen and drives its single button through the states Download,
 * Waiting, Cancel, Delete, Error and Update. setFile fills the row from a file. observeFile then
 * listens to download progress and errors for m_cmsID and to the record's stored flags, and each
 * event resets the button through setButtonState. stopObserving undoes all of this before every
 * new file, on reuse and on destruction. touchButton turns a press into a screen call or an alert
 * according to the state. On a phone the progress bar replaces the labels only while a download
 * runs; on a tablet it always sits between text and button.
 */
#include "app/shell/sync/SyncViewCell.h"

#include "app/backend/FileDownloadOperation.h"
#include "app/backend/SyncManager.h"
#include "app/foundation/alerts/ErrorWords.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/files/FileSize.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/GradientButton.h"
#include "app/foundation/theme/Theme.h"
#include "app/foundation/theme/ThemeImageBuilder.h"
#include "app/shell/library/CoverView.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"

#include <QLabel>
#include <QMetaObject>
#include <QPainter>

#include <algorithm>

using lang::text;

namespace {

constexpr int kSyncRowMargin = 8;
constexpr int kSyncCoverWidth = 40;
constexpr int kSyncCoverHeight = 52;
constexpr int kSyncRowButtonWidth = 104;
constexpr int kSyncRowButtonHeight = 32;
// The tablet bar's fixed width; the text takes what is left between the cover and the bar.
constexpr int kSyncTabletBarWidth = 180;
// The delete state's bar: a calm green that says "on the device".
const QColor kStoredTint = QColor::fromRgbF(0.3f, 0.61f, 0.37f);

bool syncRowOnTablet() {
    // Asked on each call; the layout and the visibility of the bar depend on it.
    return ui::Device::idiom() == ui::Idiom::Tablet;
}

}  // namespace

void SyncRowBackground::setColor(const QColor& color) {
    // Repaints only when the colour really changes.
    if (m_color != color) {
        m_color = color;
        update();
    }
}

void SyncRowBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_color);
    QColor line = Theme::activeTheme().textColor();
    line.setAlphaF(0.15f);
    // The bottom line is the theme's text colour at 15% opacity, filled after the ground so it
    // stays on top.
    painter.fillRect(QRect(0, height() - 1, width(), 1), line);
}

SyncViewCell::SyncViewCell(QWidget* parent)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, parent),
      m_background(new SyncRowBackground(contentView())),
      m_cover(new CoverView(contentView())),
      m_fileLabel(new ui::Label(contentView())),
      m_sizeLabel(new ui::Label(contentView())),
      m_progress(new ui::ProgressView(contentView())),
      m_button(new GradientButton(contentView())) {
    // Lowered so the ground paints under the cover, labels, bar and button.
    m_background->lower();
    textLabel()->hide();
    m_cover->setAddShadow(true);
    m_cover->setShowsBadges(false);
    QFont title = m_fileLabel->font();
    title.setPixelSize(15);
    title.setBold(true);
    m_fileLabel->setFont(title);
    QFont size = m_sizeLabel->font();
    size.setPixelSize(13);
    m_sizeLabel->setFont(size);
    for (ui::Label* label : {m_fileLabel, m_sizeLabel}) {
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setShadowOffset(QPointF(0, 1));
    }
    // A long title (German compounds on the phone) gets a little smaller, then takes a second line, and only then
    // loses whole words at its end, so that no word is cut and two documents' rows never read the same.
    m_fileLabel->setNumberOfLines(2);
    m_fileLabel->setAdjustsFontSizeToFitWidth(true);
    m_fileLabel->setMinimumScaleFactor(kSmallestTitleScale);
    QFont button = m_button->font();
    button.setPixelSize(12);
    button.setBold(true);
    m_button->setFont(button);
    connect(m_button, &QAbstractButton::clicked, this, [this] { touchButton(); });
    // On a phone the bar starts hidden and the labels shown; on a tablet all three stay visible.
    if (!syncRowOnTablet()) {
        showProgressBar(false);
    }
    applyTheme();
    // The row reads Download until setFile decides the real state.
    setButtonState(ButtonState::Download);
}

SyncViewCell::~SyncViewCell() {
    // Removes the download and store observers, whose callbacks capture this, before the row goes.
    stopObserving();
}

void SyncViewCell::setSyncViewController(SyncRowActions* screen) {
    m_screen = screen;
    // The QPointer turns null when that owner is destroyed, and screen() then returns nullptr.
    m_screenOwner = screen ? screen->actionsOwner() : nullptr;
}

SyncRowActions* SyncViewCell::screen() const {
    return m_screenOwner ? m_screen : nullptr;
}

SyncManager& SyncViewCell::syncManager() const {
    if (SyncRowActions* owner = screen()) {
        return owner->rowSyncManager();
    }
    // Without a live screen, the shared manager answers instead.
    return *SyncManager::sharedInstance();
}

File* SyncViewCell::getFile() const {
    if (m_fileID.isNull()) {
        return nullptr;
    }
    File* file = store::records::defaultContext().existing<File>(m_fileID);
    return file && !file->isDeleted() ? file : nullptr;
}

void SyncViewCell::applyTheme() {
    const Theme& theme = Theme::activeTheme();
    m_background->setColor(theme.backgroundColorLight());
    // The text colour is chosen to read on the light background; an invalid QColor removes the
    // shadow when the theme shows none.
    const QColor textColor = theme.readableTextColor({theme.backgroundColorLight()});
    for (ui::Label* label : {m_fileLabel, m_sizeLabel}) {
        label->setTextColor(textColor);
        if (theme.showTextShadow()) {
            label->setShadowColor(theme.textShadowColorFor(textColor));
        } else {
            label->setShadowColor(QColor());
        }
    }
}

void SyncViewCell::setFile(File* file) {
    // Must run before m_cmsID changes, because the download observers are removed under the old
    // ID.
    stopObserving();
    m_error.reset();
    m_fileID = file ? file->objectID() : store::ObjectID();
    m_cmsID = file ? file->cmsID() : std::nullopt;
    applyTheme();
    if (!file) {
        m_fileLabel->setText(QString());
        m_sizeLabel->setText(QString());
        m_cover->setFileState(nullptr);
        setButtonState(ButtonState::Download);
        return;
    }
    m_fileLabel->setText(file->title());
    m_sizeLabel->setText(FileSize::stringForCompleteFilesize(file));
    observeFile(file);
    if (m_cmsID) {
        // An error stored earlier is picked up, so a row that setupButton puts in Error has its
        // message for the alert.
        m_error = syncManager().storedErrorForFile(*m_cmsID);
    }
    setupButton();
    m_cover->setFileState(file->fileStateForCurrentUser());
}

void SyncViewCell::observeFile(File* file) {
    if (m_cmsID) {
        // Progress and error observers exist only when the file has an ID; m_observingDownloads
        // records this for stopObserving.
        const qint64 id = *m_cmsID;
        FileDownloadOperation::addMainThreadObserverForProgressOfFileWithID(
            id, this, [this](double progress) { progressChanged(progress); });
        // Error reports may come on any thread; the row changes only on the main thread.
        FileDownloadOperation::addObserverForErrorsForFileWithID(
            id, this, [this](const core::Notification& notification) {
                const Error error =
                    notification.userInfo.value(QString::fromLatin1(FileDownloadOperation::kErrorKey)).value<Error>();
                QMetaObject::invokeMethod(
                    this, [this, error] { errorReported(error); }, Qt::QueuedConnection);
            });
        m_observingDownloads = true;
    }
    // The stored flags decide the state: a download that completed, a removal or a new version elsewhere turn
    // the row at once.
    if (store::Context* context = file->managedObjectContext()) {
        // While the row shows Error, store changes leave it as it is; the user clears the error
        // through the alert.
        auto changed = [this](const QVariant& oldValue, const QVariant& newValue) {
            if (oldValue != newValue && m_state != ButtonState::Error) {
                setupButton();
            }
        };
        for (const char* key : {"downloaded", "updateAvailable"}) {
            m_storeObservations.push_back(context->observe(file, QString::fromLatin1(key), this, changed));
        }
        // The per-user state is observed as well, since its pretendDeletion flag takes a row out
        // of Delete.
        if (FileState* state = file->fileStateForCurrentUser()) {
            m_storeObservations.push_back(context->observe(state, QStringLiteral("pretendDeletion"), this, changed));
        }
    }
}

void SyncViewCell::stopObserving() {
    // Nothing to remove when no ID was observed.
    if (m_observingDownloads && m_cmsID) {
        FileDownloadOperation::removeObserverForProgressChangeForFileWithID(*m_cmsID, this);
        FileDownloadOperation::removeObserverForErrorsForFileWithID(*m_cmsID, this);
    }
    m_observingDownloads = false;
    // The store observations are removed through the default context.
    store::Context& context = store::records::defaultContext();
    for (const quint64 observation : m_storeObservations) {
        context.removeObservation(observation);
    }
    m_storeObservations.clear();
}

// The checks run in this order: stored and current, then update, then queue, then error. A
// downloaded file with updateAvailable gives Update, and a downloaded file with pretendDeletion
// that is queued gives Waiting. Cancel is never returned here; only progressChanged sets it.
SyncViewCell::ButtonState SyncViewCell::stateForFile(File* file, const SyncManager& manager) {
    if (!file) {
        return ButtonState::Download;
    }
    const FileState* state = file->fileStateForCurrentUser();
    const bool removed = state != nullptr && state->pretendDeletion();
    if (file->downloaded() && !file->updateAvailable() && !removed) {
        return ButtonState::Delete;
    }
    if (file->updateAvailable()) {
        return ButtonState::Update;
    }
    const std::optional<qint64> id = file->cmsID();
    if (id && manager.isInDownloadQueueWithFileID(*id)) {
        return ButtonState::Waiting;
    }
    if (id && manager.errorForFile(*id)) {
        return ButtonState::Error;
    }
    return ButtonState::Download;
}

void SyncViewCell::setupButton() {
    setButtonState(stateForFile(getFile(), syncManager()));
}

QString SyncViewCell::titleForState(ButtonState state) {
    switch (state) {
        case ButtonState::Download:
            return text("DOWNLOAD", "Download");
        case ButtonState::Waiting:
            return text("WAITING", "Waiting");
        case ButtonState::Cancel:
            return text("CANCEL", "Cancel");
        case ButtonState::Delete:
            return text("DELETE", "Delete");
        case ButtonState::Error:
            return text("ERROR", "Error");
        case ButtonState::Update:
            return text("UPDATE", "Update");
    }
    // Reached only for a value outside the enum, which gives an empty title.
    return {};
}

void SyncViewCell::setButtonState(ButtonState state) {
    // The previous state is kept for the Update case below.
    const ButtonState previous = m_state;
    m_state = state;
    const ThemeImageBuilder& builder = ThemeImageBuilder::activeImageBuilder();
    m_button->setText(titleForState(state));
    m_button->setToolTip(m_button->text());
    switch (state) {
        case ButtonState::Download:
        case ButtonState::Waiting:
        case ButtonState::Cancel:
            m_button->setBackgroundImage(QImage());
            m_button->setTitleColor(QColor());
            break;
        case ButtonState::Delete:
        case ButtonState::Error:
            m_button->setBackgroundImage(builder.deleteButtonBackgroundImage());
            m_button->setTitleColor(Qt::white);
            break;
        case ButtonState::Update:
            m_button->setBackgroundImage(builder.updateButtonBackgroundImage());
            m_button->setTitleColor(Qt::white);
            break;
    }
    // Only Waiting disables the button, so every other state leads to an action in touchButton.
    m_button->setEnabled(state != ButtonState::Waiting);
    switch (state) {
        case ButtonState::Download:
        case ButtonState::Waiting:
            // Download and Waiting empty the bar; Cancel leaves the progress so far as it is, so
            // setting Cancel again does not move the bar back.
            m_progress->setProgressTintColor(QColor());
            m_progress->setProgress(0);
            break;
        case ButtonState::Cancel:
            m_progress->setProgressTintColor(QColor());
            break;
        case ButtonState::Delete:
            m_progress->setProgressTintColor(kStoredTint);
            m_progress->setProgress(1.0);
            break;
        case ButtonState::Error:
            m_progress->setProgressTintColor(QColor(Qt::red));
            m_progress->setProgress(1.0);
            break;
        case ButtonState::Update:
            m_progress->setProgressTintColor(QColor());
            // A full bar that meant "stored" or "failed" would read as a finished update.
            if (previous == ButtonState::Delete || previous == ButtonState::Error) {
                m_progress->setProgress(0);
            }
            break;
    }
    if (!syncRowOnTablet()) {
        // On a phone the bar shows, in place of the two labels, only while the state is Cancel.
        showProgressBar(state == ButtonState::Cancel);
    }
}

void SyncViewCell::progressChanged(double progress) {
    // The first progress report turns the row into a running download; later reports only move the
    // bar.
    if (m_state != ButtonState::Cancel) {
        setButtonState(ButtonState::Cancel);
    }
    // Reports outside 0…1 are clamped, so 1.2 shows as a full bar and −0.1 as an empty one.
    m_progress->setProgress(std::clamp(progress, 0.0, 1.0), true);
    // Stored is decided by the document's downloaded flag (observed above), not by this report.
}

void SyncViewCell::errorReported(const Error& error) {
    m_error = error;
    // A repeated error keeps the Error state and replaces only the stored error.
    if (m_state != ButtonState::Error) {
        setButtonState(ButtonState::Error);
    }
}

void SyncViewCell::touchButton() {
    // The alerts do not block, so the cell may be destroyed before their completion runs; the
    // QPointer is null then.
    QPointer<SyncViewCell> self(this);
    // Error with no stored error skips the alert and falls through to a new download start below.
    if (m_state == ButtonState::Error && m_error) {
        auto alert = ui::AlertController::create(text("ERROR", "Error"), ErrorWords::forAlert(*m_error));
        alert->addButton(text("OK", "Ok"), ui::AlertButtonStyle::Cancel);
        // Any button of the error alert clears the error, both in the manager and on the row.
        alert->setCompletion([self](int, const QStringList&) {
            if (!self) {
                return;
            }
            if (self->m_cmsID) {
                self->syncManager().removeErrorForFileWithID(*self->m_cmsID);
            }
            self->m_error.reset();
            self->setButtonState(ButtonState::Download);
        });
        alert->show();
        return;
    }
    if (m_state == ButtonState::Delete) {
        // Only the stored copy goes: the question says that the user's own work stays.
        auto alert = ui::AlertController::create(
            text("DELETE", "Delete"), text("DELETE_FROM_DEVICE_QUEST",
                                           "Do you really want to delete this file from the device? Your drawings and "
                                           "link basket items stay and come back when you download it again."));
        const int yes = alert->addButton(text("YES", "Yes"));
        alert->addButton(text("NO", "No"), ui::AlertButtonStyle::Cancel);
        alert->setCompletion([self, yes](int button, const QStringList&) {
            if (!self || button != yes) {
                return;
            }
            File* file = self->getFile();
            if (!file) {
                return;
            }
            // The copy goes once the change is saved; a refused save keeps it, and the user hears of it.
            file->deleteFile();
            if (store::Context* context = file->managedObjectContext()) {
                if (const std::optional<Error> error = context->save()) {
                    LOG_ERROR(error->logText());
                    showDeletionNotSaved();
                }
            }
            // With a screen, every visible row is reloaded; without one, only this row works out
            // its state again.
            if (SyncRowActions* owner = self->screen()) {
                owner->reloadVisibleRows();
            } else {
                self->setupButton();
            }
        });
        alert->show();
        return;
    }
    SyncRowActions* owner = screen();
    if (m_state == ButtonState::Cancel) {
        if (owner) {
            owner->cancelDownloadWithSyncCell(this);
        }
        // The screen's cancel may destroy this cell, so the pointer is checked before the cell is
        // touched.
        if (self) {
            setButtonState(ButtonState::Download);
        }
        return;
    }
    // Download, Update, and Error without a stored error all start a download through the screen;
    // with no screen the press does nothing.
    if (owner) {
        owner->startDownloadWithSyncCell(this);
    }
}

void SyncViewCell::setLevel(int level) {
    // Negative levels are taken as 0; the new indent takes effect at once.
    m_level = std::max(0, level);
    layoutRow();
}

void SyncViewCell::showProgressBar(bool shown) {
    // The bar and the labels share the same place, so one or the other is visible.
    m_progress->setVisible(shown);
    m_fileLabel->setVisible(!shown);
    m_sizeLabel->setVisible(!shown);
}

void SyncViewCell::prepareForReuse() {
    ui::TableViewCell::prepareForReuse();
    // The observers go first, so no callback for the old file reaches the reused row. m_state is
    // left as it is, since setFile sets it again in both of its branches.
    stopObserving();
    m_cover->cancelImageRequestOperation();
    m_cover->setFileState(nullptr);
    m_fileLabel->setText(QString());
    m_sizeLabel->setText(QString());
    m_progress->setProgress(0);
    m_progress->setProgressTintColor(QColor());
    m_fileID = store::ObjectID();
    m_cmsID.reset();
    m_error.reset();
    // Restores each device's default: on a tablet all three are visible, on a phone only the
    // labels.
    if (syncRowOnTablet()) {
        m_progress->show();
        m_fileLabel->show();
        m_sizeLabel->show();
    } else {
        showProgressBar(false);
    }
}

void SyncViewCell::resizeEvent(QResizeEvent* event) {
    ui::TableViewCell::resizeEvent(event);
    layoutRow();
}

void SyncViewCell::layoutRow() {
    const QRect area = contentView()->rect();
    m_background->setGeometry(area);
    // kIndentPerLevel points per level of the tree, after the fixed margin.
    const int indent = kSyncRowMargin + kIndentPerLevel * m_level;
    const int h = area.height();
    m_cover->setGeometry(indent, (h - kSyncCoverHeight) / 2, kSyncCoverWidth, kSyncCoverHeight);
    // Example: a row 600 by 64 points at level 0 puts the button at x = 480 and y = 16, and the
    // text from x = 8 + 40 + 12 = 60.
    const int buttonX = area.width() - 16 - kSyncRowButtonWidth;
    m_button->setGeometry(buttonX, (h - kSyncRowButtonHeight) / 2, kSyncRowButtonWidth, kSyncRowButtonHeight);
    const int textX = indent + kSyncCoverWidth + 12;
    if (syncRowOnTablet()) {
        // On a tablet the bar ends 16 points before the button, at x = 480 − 16 − 180 = 284, and
        // the text gets 284 − 16 − 60 = 208 points.
        const int barX = buttonX - 16 - kSyncTabletBarWidth;
        m_progress->setGeometry(barX, h / 2 - 3, kSyncTabletBarWidth, 6);
        const int textWidth = std::max(0, barX - 16 - textX);
        m_fileLabel->setGeometry(textX, h / 2 - 24, textWidth, 28);
        m_sizeLabel->setGeometry(textX, h / 2 + 2, textWidth, 20);
    } else {
        // On a phone the text reaches to 12 points before the button, 480 − 12 − 60 = 408 points;
        // at h = 64 the title box runs from y 8 to 36 and the size from 34 to 54.
        const int textWidth = std::max(0, buttonX - 12 - textX);
        // Room for two lines of the shrunk title above the size; one line stays where it was, centred in it.
        m_fileLabel->setGeometry(textX, h / 2 - 24, textWidth, 28);
        m_sizeLabel->setGeometry(textX, h / 2 + 2, textWidth, 20);
        // The bar takes the labels' width across the middle of the row; showProgressBar decides
        // which of them is visible.
        m_progress->setGeometry(textX, h / 2 - 3, textWidth, 6);
    }
}
