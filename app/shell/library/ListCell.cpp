/*
 * Builds and fills a list row of the shelves: the cover on the left, and beside it a title of up
 * to two lines over a four-row grid of captions and values (created, modified, size, file type).
 * displayFileState first clears the row through reset, then fills the values, subscribes to the
 * download progress of files that have a cmsID and to language switches, and lays the row out
 * again. Progress updates swap the property grid for a progress bar until progress reaches 1.
 * reset drops both subscriptions and the cover's image request, so it runs before each new state,
 * on reuse and in the destructor.
 */
#include "app/shell/library/ListCell.h"

#include "app/backend/FileDownloadOperation.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/files/FileSize.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/theme/Theme.h"
#include "app/foundation/values/DateString.h"
#include "app/shell/library/CoverView.h"
#include "app/shell/library/GrabberView.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMetaObject>

#include <algorithm>

namespace {

// The rows of the properties view: caption and value side by side.
constexpr int kRows = 4;
// The outer margin of the row; the gap between the cover and the text column is twice this, as is
// the text column's right margin.
constexpr int kCellMargin = 8;

// An invalid date shows as an empty value rather than a placeholder; a valid one is converted to
// local time before its calendar date is taken, so the day shown is the user's day.
QString formatDate(const QDateTime& date) {
    return date.isValid() ? DateString::displayDate(date.toLocalTime().date()) : QString();
}

}  // namespace

ListCell::ListCell(QWidget* parent) : ui::CollectionViewCell(parent) {
    const Theme& theme = Theme::activeTheme();
    m_cover = new CoverView(this);
    m_cover->setAddShadow(true);
    m_title = new ui::Label(this);
    m_title->setNumberOfLines(2);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A list row's texts lie on the whole height of its shelf strip.
    const QList<QColor> strip = theme.shelfStripColors(0.0);
    theme.styleShelfCell(m_title, strip);
    QFont titleFont = m_title->font();
    // 17 pixels on tablets, 15 on phones; m_titleFont is stored only after this, so every later
    // fitting starts from the device's size.
    titleFont.setPixelSize(ui::Device::isPad() ? 17 : 15);
    m_title->setFont(titleFont);
    m_titleFont = titleFont;

    m_properties = new QWidget(this);
    QFont caption = QGuiApplication::font();
    caption.setPixelSize(13);
    QFont value = caption;
    value.setBold(true);
    // Pointers to the members let one loop create all eight labels. Their parent is m_properties,
    // so hiding that one widget hides the whole grid while the progress bar shows.
    ui::Label** pairs[kRows][2] = {{&m_createdDesc, &m_created},
                                   {&m_modifiedDesc, &m_modified},
                                   {&m_sizeDesc, &m_size},
                                   {&m_fileTypeDesc, &m_fileType}};
    for (auto& pair : pairs) {
        *pair[0] = new ui::Label(m_properties);
        *pair[1] = new ui::Label(m_properties);
        (*pair[0])->setFont(caption);
        (*pair[1])->setFont(value);
    }
    const QColor text = theme.readableTextColor(strip);
    for (ui::Label* label : {m_title, m_createdDesc, m_created, m_modifiedDesc, m_modified, m_sizeDesc, m_size,
                             m_fileTypeDesc, m_fileType}) {
        label->setTextColor(text);
        label->setShadowColor(theme.textShadowColorFor(text));
        label->setShadowOffset(QPointF(0, 1));
    }
    // Captions are secondary: the text colour, dimmed where it stays readable, so that the values stand out. What
    // the eye sees of a translucent text is the text mixed into its background.
    constexpr double kDimmedAlpha = 0.75;
    // The captions are dimmed only if the blended colour passes the minimum contrast on every
    // strip colour. If any colour fails, they keep the full text colour. An empty strip list
    // counts as readable.
    const bool dimmedReadable = std::all_of(strip.cbegin(), strip.cend(), [&text](const QColor& background) {
        const QColor seen = ui::contrast::gradientColorAt(background, text, kDimmedAlpha);
        return ui::contrast::contrastRatio(seen, background) >= ui::contrast::kMinimumTextContrast;
    });
    QColor captionColor = text;
    if (dimmedReadable) {
        captionColor.setAlphaF(float(kDimmedAlpha));
    }
    for (ui::Label* label : {m_createdDesc, m_modifiedDesc, m_sizeDesc, m_fileTypeDesc}) {
        label->setTextColor(captionColor);
    }
    m_progress = new ui::ProgressView(this);
    m_progress->hide();
    m_grabber = new GrabberView(this);
    m_grabber->setObjectName(QStringLiteral("grabber"));
    m_grabber->hide();
    // The row may still have no size here, in which case the layout inside switchUILanguage
    // returns early, and the first resize lays it out.
    switchUILanguage();
}

void ListCell::setShowsGrabber(bool shows) {
    m_grabber->setVisible(shows);
}

// Both observers capture this, so they must be removed before the cell is destroyed.
ListCell::~ListCell() {
    reset();
}

void ListCell::switchUILanguage() {
    // Only the captions depend on the language; the values come from the file and are left as they
    // are.
    m_createdDesc->setText(LanguageSwitcher::get(QStringLiteral("CREATED_OVER_DESC"), QStringLiteral("Created on:")));
    m_modifiedDesc->setText(LanguageSwitcher::get(QStringLiteral("MOD_OVER_DESC"), QStringLiteral("Modified on:")));
    m_sizeDesc->setText(LanguageSwitcher::get(QStringLiteral("SIZE_OVER_DESC"), QStringLiteral("Size:")));
    m_fileTypeDesc->setText(LanguageSwitcher::get(QStringLiteral("FILE_TYPE_DESC"), QStringLiteral("Filetype:")));
    // Translated captions differ in length, and the caption column takes the width of the widest
    // one.
    layoutSubviews();
}

void ListCell::displayFileState(FileState* state) {
    // Clearing first removes the previous file's observers before new ones are added; with a null
    // state the row stays empty.
    reset();
    m_state = state;
    File* file = state ? state->file() : nullptr;
    if (file) {
        m_fullTitle = file->title();
        m_title->setToolTip(m_fullTitle);
        m_created->setText(formatDate(file->created()));
        m_modified->setText(formatDate(file->modified()));
        m_size->setText(FileSize::stringForCompleteFilesize(file));
        m_fileType->setText(file->getFileTypeString());
    }
    // Only files with a cmsID are observed; m_observing records this, so reset removes exactly
    // that one observer.
    if (file && file->cmsID()) {
        m_observedID = *file->cmsID();
        m_observing = true;
        FileDownloadOperation::addMainThreadObserverForProgressOfFileWithID(
            m_observedID, this, [this](double progress) { progressChanged(progress); });
    }
    if (state) {
        // This is added for any non-null state, even one without a file. The switch is queued to
        // the cell's event loop, so the captions change after the notification handler has
        // returned.
        core::NotificationCenter::defaultCenter().addObserver(
            this, LocaleManager::languageSwitchNotification(), [this](const core::Notification&) {
                QMetaObject::invokeMethod(
                    this, [this] { switchUILanguage(); }, Qt::QueuedConnection);
            });
    }
    m_cover->setFileState(state);
    // The file type text may be longer in one language than another: the value column follows.
    layoutSubviews();
}

bool ListCell::isShowingProgress() const {
    return !m_progress->isHidden();
}

// Updates that arrive after reset find no state and are ignored. The bar appears only with the
// first update below 1, because this row does not check the download queue when it is filled.
void ListCell::progressChanged(double progress) {
    if (!m_state) {
        return;
    }
    // A finished download puts the property grid back in place of the bar.
    if (progress >= 1.0) {
        m_properties->show();
        m_progress->hide();
        return;
    }
    m_properties->hide();
    m_progress->show();
    m_progress->setProgress(progress, true);
}

void ListCell::prepareForReuse() {
    ui::CollectionViewCell::prepareForReuse();
    reset();
}

void ListCell::reset() {
    if (m_observing) {
        FileDownloadOperation::removeObserverForProgressChangeForFileWithID(m_observedID, this);
        m_observing = false;
    }
    // Removes every notification this cell observes, and is harmless when none was added.
    core::NotificationCenter::defaultCenter().removeObservers(this);
    m_cover->cancelImageRequestOperation();
    m_cover->setFileState(nullptr);
    m_state = nullptr;
    m_fullTitle.clear();
    m_title->setToolTip(QString());
    // The captions are kept; they depend on the language, not on the file.
    for (ui::Label* label : {m_title, m_created, m_modified, m_size, m_fileType}) {
        label->setText(QString());
    }
    // The bar starts from 0 for the next file and the grid is visible again.
    m_progress->setProgress(0.0);
    m_progress->hide();
    m_properties->show();
}

void ListCell::resizeEvent(QResizeEvent* event) {
    ui::CollectionViewCell::resizeEvent(event);
    layoutSubviews();
}

void ListCell::layoutSubviews() {
    // A zero size, for example during construction, would give negative geometry; the first real
    // resize lays the row out.
    if (width() <= 0 || height() <= 0) {
        return;
    }
    // The cover takes a portrait box the height of the row; the text column the rest.
    const int coverHeight = height() - 2 * kCellMargin;
    // A 3:4 portrait box plus 8, capped at a third of the row. For a 146-high row 400 wide:
    // coverHeight 130, 130*3/4+8 = 105 (cap 133), textLeft 8+105+16 = 129, and textWidth
    // 400-129-16 = 255.
    const int coverWidth = std::min(coverHeight * 3 / 4 + 8, width() / 3);
    m_cover->setGeometry(kCellMargin, kCellMargin, coverWidth, coverHeight);
    const int textLeft = kCellMargin + coverWidth + kCellMargin * 2;
    const int textWidth = std::max(0, width() - textLeft - kCellMargin * 2);
    // A word longer than the column makes the title a little smaller rather than being cut.
    m_title->setFont(ui::fontFittingWords(m_fullTitle, m_titleFont, textWidth, kSmallestTitleFraction, 2));
    // Wraps at the fitted font into at most two lines joined by newlines; the line count below is
    // taken from those newlines.
    const QString title = ui::wrapText(m_fullTitle, m_title->font(), textWidth, 2).joined();
    m_title->setText(title);
    // One line or two: the properties follow right under the title.
    const int titleLines = title.isEmpty() ? 1 : int(title.count(QLatin1Char('\n'))) + 1;
    // For example, a line spacing of 18 gives 2*18+6 = 42 for two lines and 24 for one.
    const int titleHeight = QFontMetrics(m_title->font()).lineSpacing() * titleLines + 6;
    m_title->setGeometry(textLeft, kCellMargin + 2, textWidth, titleHeight);

    const int rowHeight = QFontMetrics(m_created->font()).lineSpacing() + 2;
    const int propertiesTop = kCellMargin + 2 + titleHeight + 2;
    // Four rows of line spacing plus 2, but never lower than the row's bottom margin; clamped to 0
    // below.
    const int propertiesHeight = std::min(rowHeight * kRows, height() - propertiesTop - kCellMargin);
    m_properties->setGeometry(textLeft, propertiesTop, textWidth, std::max(0, propertiesHeight));
    int captionWidth = 0;
    for (ui::Label* caption : {m_createdDesc, m_modifiedDesc, m_sizeDesc, m_fileTypeDesc}) {
        captionWidth = std::max(captionWidth, QFontMetrics(caption->font()).horizontalAdvance(caption->text()));
    }
    // The widest caption plus a margin, capped at half the column, so the values always keep at
    // least half the width.
    captionWidth = std::min(captionWidth + kCellMargin, textWidth / 2);
    ui::Label* const rows[kRows][2] = {
        {m_createdDesc, m_created}, {m_modifiedDesc, m_modified}, {m_sizeDesc, m_size}, {m_fileTypeDesc, m_fileType}};
    for (int row = 0; row < kRows; ++row) {
        // These coordinates are relative to m_properties, not to the cell.
        rows[row][0]->setGeometry(0, row * rowHeight, captionWidth, rowHeight);
        rows[row][1]->setGeometry(captionWidth, row * rowHeight, std::max(0, textWidth - captionWidth), rowHeight);
    }
    const int barHeight = 4;
    // The 4-pixel bar is centred on the line between the second and third property rows, about
    // halfway down the grid it replaces.
    m_progress->setGeometry(textLeft, propertiesTop + rowHeight * 2 - barHeight / 2, textWidth, barHeight);
    m_grabber->setGeometry(0, height() - GrabberView::kSize.height(), GrabberView::kSize.width(),
                           GrabberView::kSize.height());
    // Raised so the handle stays above the cover where the two overlap.
    m_grabber->raise();
}
