#include "app/shell/library/ShelfCell.h"

#include "app/backend/FileDownloadOperation.h"
#include "app/backend/SyncManager.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/theme/Theme.h"
#include "app/shell/library/CoverView.h"
#include "app/shell/library/GrabberView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"

#include <QFontMetrics>
#include <QMetaObject>

#include <algorithm>

ShelfCell::ShelfCell(QWidget* parent) : ui::CollectionViewCell(parent) {
    m_cover = new CoverView(this);
    m_cover->setAddShadow(true);
    m_title = new ui::Label(this);
    m_title->setNumberOfLines(2);
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Theme::activeTheme().styleShelfCell(m_title);
    m_styledTitleFont = m_title->font();
    m_progress = new ui::ProgressView(this);
    m_progress->hide();
    m_grabber = new GrabberView(this);
    m_grabber->setObjectName(QStringLiteral("grabber"));
    m_grabber->hide();
}

void ShelfCell::setShowsGrabber(bool shows) {
    m_grabber->setVisible(shows);
}

ShelfCell::~ShelfCell() {
    reset();
}

void ShelfCell::displayFileState(FileState* state) {
    reset();
    // A theme that arrived after the cell was made restyles it here: colour and shadow for the strip behind it.
    Theme::activeTheme().styleShelfCell(m_title);
    m_styledTitleFont = m_title->font();
    m_state = state;
    File* file = state ? state->file() : nullptr;
    m_fullTitle = file ? file->title() : QString();
    m_title->setToolTip(m_fullTitle);
    layoutSubviews();
    m_cover->setFileState(state);
    if (!file || !file->cmsID()) {
        return;
    }
    m_observedID = *file->cmsID();
    m_observing = true;
    FileDownloadOperation::addMainThreadObserverForProgressOfFileWithID(
        m_observedID, this, [this](double progress) { progressChanged(progress); });
    std::shared_ptr<SyncManager> sync = SyncManager::sharedInstance();
    showProgress(sync && sync->isInDownloadQueueWithFileID(m_observedID));
}

bool ShelfCell::isShowingProgress() const {
    return !m_progress->isHidden();
}

void ShelfCell::progressChanged(double progress) {
    if (!m_state) {
        return;
    }
    if (progress >= 1.0) {
        showProgress(false);
        return;
    }
    // A download that started after the cell was shown brings the bar up as well, so its progress is seen.
    showProgress(true);
    m_progress->setProgress(progress, true);
}

void ShelfCell::showProgress(bool show) {
    m_title->setVisible(!show);
    m_progress->setVisible(show);
}

void ShelfCell::prepareForReuse() {
    ui::CollectionViewCell::prepareForReuse();
    reset();
}

void ShelfCell::reset() {
    if (m_observing) {
        FileDownloadOperation::removeObserverForProgressChangeForFileWithID(m_observedID, this);
        m_observing = false;
    }
    m_cover->cancelImageRequestOperation();
    m_cover->setFileState(nullptr);
    m_state = nullptr;
    m_fullTitle.clear();
    m_title->setText(QString());
    m_title->setToolTip(QString());
    m_progress->setProgress(0.0);
    showProgress(false);
}

void ShelfCell::resizeEvent(QResizeEvent* event) {
    ui::CollectionViewCell::resizeEvent(event);
    layoutSubviews();
}

void ShelfCell::layoutSubviews() {
    // Two lines of the title at its styled size: the font the last fitting left (smaller, at a narrower width) would
    // leave room for less, and a title fitted anew at a larger size would lose its second line.
    const int lines = QFontMetrics(m_styledTitleFont).lineSpacing() * 2 + 2;
    const int titleHeight = std::min(lines, height() / 3);
    const int coverHeight = height() - titleHeight;
    m_cover->setGeometry(0, 0, width(), coverHeight);
    m_title->setGeometry(2, coverHeight, width() - 4, titleHeight);
    // A word longer than the narrow cell (German compounds) makes the title a little smaller rather than being cut.
    // Two lines where the title's box holds two at the size that keeps the words whole; else one line, fitted for one
    // line, so that the label leaves out whole words rather than cutting the first one for want of a second line.
    for (const int lineCount : {2, 1}) {
        const QFont font =
            ui::fontFittingWords(m_fullTitle, m_styledTitleFont, m_title->width(), kSmallestTitleFraction, lineCount);
        const QFontMetrics metrics(font);
        const int held = 1 + std::max(0, titleHeight - metrics.height()) / std::max(1, metrics.lineSpacing());
        if (held >= lineCount) {
            m_title->setFont(font);
            m_title->setText(ui::wrapText(m_fullTitle, font, m_title->width(), lineCount).joined());
            break;
        }
    }
    const int barHeight = 4;
    m_progress->setGeometry(8, coverHeight + (titleHeight - barHeight) / 2, width() - 16, barHeight);
    m_grabber->setGeometry(0, height() - GrabberView::kSize.height(), GrabberView::kSize.width(),
                           GrabberView::kSize.height());
    m_grabber->raise();
}
