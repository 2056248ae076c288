/*
 * A link basket row for either a shared file (setShareFile) or a sent link (setShareLink, which
 * reuses setShareFile and then rewrites three of the fields). It shows a cover, a title, four
 * caption/value pairs, a checkmark for read links and a notice when the file is not on the device.
 * applyAvailability stores that notice in m_reason, and an empty m_reason is what lets the cover
 * and open-in actions run. Title editing starts from the edit button, a click on the title label
 * or focus on the field, and ends in finishTitleEditing, which writes the trimmed title and saves
 * the store context. layoutSubviews sets every geometry from the row size and the current texts,
 * so it runs after each resize and each content change.
 */
#include "app/shell/basket/LinkBasketViewCell.h"

#include "app/foundation/alerts/AlertView.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/ShareLink.h"
#include "app/foundation/files/FileSize.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/Theme.h"
#include "app/foundation/theme/ThemeImageBuilder.h"
#include "app/sharing/DocumentHandOver.h"
#include "app/sharing/MailComposer.h"
#include "app/shell/library/CoverView.h"
#include "app/shell/library/LibraryStyle.h"
#include "platform/log/Log.h"
#include "platform/store/Context.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QValidator>

#include <algorithm>

namespace {

using lang::text;

// Also the left inset of the separator line and the outer margin on tablets.
constexpr int kRowMargin = 16;
constexpr int kBasketRowGap = 8;
constexpr int kRowButtonSide = 44;

// Refuses an edit that would make the title longer than a row can hold.
class TitleLengthValidator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        // The length counts QString code units; any edit or paste that would go past
        // kMaxTitleLength is refused as a whole.
        return input.size() <= LinkBasketViewCell::kMaxTitleLength ? Acceptable : Invalid;
    }
};

// The row's own background in the theme's colours, under every other part of the row: the table's light background,
// tinted with the highlight colour while the row is selected, and a separator line.
class BasketRowBackground final : public QWidget {
public:
    BasketRowBackground(ui::TableViewCell* cell, QWidget* parent) : QWidget(parent), m_cell(cell) {
        // Clicks go through to the row and its controls rather than stopping at the background.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent, Theme::activeTheme().backgroundColorLight().alpha() == 255);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const Theme& theme = Theme::activeTheme();
        const QColor background = theme.backgroundColorLight();
        // A row that covers its place whole spares the table the fill under it, every frame of a scroll.
        setAttribute(Qt::WA_OpaquePaintEvent, background.alpha() == 255);
        painter.fillRect(rect(), background);
        // m_cell is a QPointer, so once the cell is gone the row paints as not selected.
        if (m_cell && m_cell->isSelected()) {
            QColor tint = theme.highlightColor();
            // An alpha of 48 out of 255 tints the background lightly instead of covering it.
            tint.setAlpha(48);
            painter.fillRect(rect(), tint);
        }
        // The text colour at low alpha, so the separator matches any theme.
        QColor line = theme.textColor();
        line.setAlpha(40);
        // The separator as a one-pixel band: a drawn line is laid down pixel by pixel, and a long one is handed to
        // worker threads that the window then waits for.
        painter.fillRect(QRect(kRowMargin, height() - 1, std::max(0, width() - kRowMargin), 1), line);
    }

private:
    QPointer<ui::TableViewCell> m_cell;
};

QString basketDateText(const QDateTime& date) {
    // An invalid date shows as "-".
    return date.isValid() ? date.toLocalTime().toString(QString::fromLatin1(LinkBasketViewCell::kDateFormat))
                          : QStringLiteral("-");
}

// Answers -1 for an empty path, for a path that resolves to nothing, and for anything that is not
// a regular file; an empty file still answers 0.
qint64 storedFileSize(const QString& storedPath) {
    if (storedPath.isEmpty()) {
        return -1;
    }
    const QString path = Path::getContainedPath(storedPath);
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() ? info.size() : -1;
}

QFont basketFont(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal) {
    // Starts from a copy of the base font so that only size and weight change.
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

}  // namespace

LinkBasketViewCell::LinkBasketViewCell(QWidget* parent) : ui::TableViewCell(ui::TableViewCellStyle::Default, parent) {
    QWidget* content = contentView();
    // Created first and as a child of the content view; layoutSubviews lowers it below everything
    // anyway.
    new BasketRowBackground(this, content);
    // The row draws its own labels, so the cell's built-in text label stays hidden.
    textLabel()->hide();

    m_cover = new CoverView(content);
    m_cover->setShowsBadges(false);
    m_cover->setAddShadow(true);
    m_coverButton = new ui::Button(content);
    m_coverButton->setObjectName(QStringLiteral("coverButton"));
    m_coverButton->setCursor(Qt::PointingHandCursor);
    connect(m_coverButton, &QAbstractButton::clicked, this, [this] {
        // Opens only a file that is set and stored on this device.
        if (m_shareFile && m_reason.isEmpty()) {
            emit openRequested(m_shareFile);
        }
    });

    m_titleCaption = new ui::Label(content);
    m_titleField = new QLineEdit(content);
    m_titleField->setObjectName(QStringLiteral("pdfTitleTextField"));
    m_titleField->setValidator(new TitleLengthValidator(m_titleField));
    m_titleField->installEventFilter(this);
    // A line edit cuts a long title anywhere; while nobody edits it the title shows in a label that ends with "…".
    m_titleLabel = new ui::Label(content);
    m_titleLabel->setObjectName(QStringLiteral("pdfTitleLabel"));
    // Two lines in the height of one: cut after the last whole word that fits, with "…".
    m_titleLabel->setNumberOfLines(2);
    // A long word makes the title a little smaller rather than being cut.
    m_titleLabel->setAdjustsFontSizeToFitWidth(true);
    m_titleLabel->setMinimumScaleFactor(0.7);
    m_titleLabel->installEventFilter(this);
    // The label mirrors every change to the field, including a restored or trimmed title, so it
    // shows the same text once editing ends.
    connect(m_titleField, &QLineEdit::textChanged, m_titleLabel, &ui::Label::setText);
    // The flag check means a second editingFinished, such as one caused by the focus change inside
    // finishTitleEditing, does not finish twice.
    connect(m_titleField, &QLineEdit::editingFinished, this, [this] {
        if (m_isChangingTitle) {
            finishTitleEditing();
        }
    });
    // Pair 0 is the file type, pair 1 the pages or the recipients, pair 2 the size or the send
    // date, and pair 3 the export date, which link rows hide.
    for (int i = 0; i < 4; ++i) {
        m_captions[i] = new ui::Label(content);
        m_values[i] = new ui::Label(content);
        m_values[i]->setNumberOfLines(1);
        // Top-aligned, so that a value of two lines starts on its caption's line.
        m_captions[i]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_values[i]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    m_reasonLabel = new ui::Label(content);
    m_reasonLabel->setObjectName(QStringLiteral("reasonLabel"));
    m_reasonLabel->setNumberOfLines(1);
    m_reasonLabel->hide();

    m_editButton = new ui::Button(content);
    m_editButton->setObjectName(QStringLiteral("editButton"));
    connect(m_editButton, &QAbstractButton::clicked, this, [this] { editButtonTouched(); });
    m_openInButton = new ui::Button(content);
    m_openInButton->setObjectName(QStringLiteral("openInButton"));
    connect(m_openInButton, &QAbstractButton::clicked, this, [this] { openInButtonTouched(); });
    m_checkmark = new ui::ImageView(content);
    m_checkmark->setContentMode(ui::ContentMode::AspectFit);
    m_checkmark->hide();
    m_redliningIcon = new ui::ImageView(content);
    m_redliningIcon->setContentMode(ui::ContentMode::AspectFit);
    m_redliningIcon->hide();
    applyTheme();
    // Rows start in display mode: label shown, field hidden and without a frame.
    setFieldEditingLook(false);
}

LinkBasketViewCell::~LinkBasketViewCell() = default;

void LinkBasketViewCell::applyTheme() {
    const Theme& theme = Theme::activeTheme();
    const QColor background = theme.backgroundColorLight();
    const QColor textColor = theme.readableTextColor({background});
    // When the readable colour is the theme's own text colour, buttons use the theme's button
    // colour; otherwise they take the same colour as the text.
    const QColor buttonColor =
        theme.readableTextColor({background}) == theme.textColor() ? theme.textButtonColor() : textColor;
    // An invalid colour means no shadow, and the loop below then leaves the labels' shadows alone.
    const QColor shadow = theme.showTextShadow() ? theme.textShadowColorFor(textColor) : QColor();
    const bool phone = ui::Device::idiom() == ui::Idiom::Phone;
    const QFont base = font();
    // Captions use 13 pixels on phones and 15 on tablets; values use the same sizes in demi-bold.
    const QFont caption = basketFont(base, phone ? 13 : 15);
    const QFont value = basketFont(base, phone ? 13 : 15, QFont::DemiBold);
    m_titleCaption->setFont(caption);
    m_titleField->setFont(basketFont(base, phone ? 15 : 17, QFont::DemiBold));
    // The label takes the field's font, so switching between them does not change the title's
    // size.
    m_titleLabel->setFont(m_titleField->font());
    for (int i = 0; i < 4; ++i) {
        m_captions[i]->setFont(caption);
        m_values[i]->setFont(value);
    }
    m_reasonLabel->setFont(basketFont(base, 13));
    for (ui::Label* label : {m_titleLabel, m_titleCaption, m_captions[0], m_captions[1], m_captions[2], m_captions[3],
                             m_values[0], m_values[1], m_values[2], m_values[3], m_reasonLabel}) {
        label->setTextColor(textColor);
        if (shadow.isValid()) {
            label->setShadowColor(shadow);
            label->setShadowOffset(QPointF(0, 1));
        }
    }
    QPalette palette = m_titleField->palette();
    // The field is not a ui::Label, so its text colour goes through its palette.
    palette.setColor(QPalette::Text, textColor);
    m_titleField->setPalette(palette);
    m_editButton->setImage(
        QPixmap::fromImage(librarystyle::tintedIcon(QStringLiteral("btn_redlining"), QSize(22, 22), buttonColor)));
    m_editButton->setImageIsTemplate(true);
    m_editButton->setTintColor(buttonColor);
    m_openInButton->setImage(
        QPixmap::fromImage(librarystyle::tintedIcon(QStringLiteral("btn_open_in"), QSize(26, 26), buttonColor)));
    m_openInButton->setImageIsTemplate(true);
    m_openInButton->setTintColor(buttonColor);
    m_checkmark->setImage(QPixmap::fromImage(
        librarystyle::tintedIcon(QStringLiteral("checkmark"), QSize(30, 30), theme.highlightColor())));
}

// Read confirmation and select mode are combined in each of these setters, so either one alone
// makes the title untouchable and hides the edit button.
void LinkBasketViewCell::setIsReadConfirmation(bool isReadConfirmation) {
    m_isReadConfirmation = isReadConfirmation;
    m_titleField->setReadOnly(isReadConfirmation);
    m_titleField->setFocusPolicy(isReadConfirmation ? Qt::NoFocus : Qt::ClickFocus);
    m_titleField->setAttribute(Qt::WA_TransparentForMouseEvents, isReadConfirmation || m_selectMode);
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents, isReadConfirmation || m_selectMode);
    m_editButton->setVisible(!isReadConfirmation && !m_selectMode);
}

void LinkBasketViewCell::setSelectMode(bool selecting) {
    m_selectMode = selecting;
    if (selecting) {
        // An edit in progress is finished, and its title saved, before the title stops taking
        // clicks.
        endTitleEditing();
    }
    m_titleField->setAttribute(Qt::WA_TransparentForMouseEvents, selecting || m_isReadConfirmation);
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents, selecting || m_isReadConfirmation);
    m_titleField->setFocusPolicy(selecting || m_isReadConfirmation ? Qt::NoFocus : Qt::ClickFocus);
    // The edit button also stays hidden while a title is being edited.
    m_editButton->setVisible(!selecting && !m_isReadConfirmation && !m_isChangingTitle);
    // In select mode a click anywhere on the row selects it.
    m_coverButton->setAttribute(Qt::WA_TransparentForMouseEvents, selecting);
    // With the buttons transparent, a click on them reaches the row and selects it instead.
    m_openInButton->setAttribute(Qt::WA_TransparentForMouseEvents, selecting);
}

// Fills every field from `item`; with a null item most values show "-" and the size and date stay
// empty.
void LinkBasketViewCell::setShareFile(ShareFile* item) {
    m_shareFile = item;
    File* file = item ? item->file() : nullptr;
    m_titleField->setText(item ? item->customTitle() : QString());
    // Cursor at 0 shows the start of a long title.
    m_titleField->setCursorPosition(0);
    m_titleCaption->setText(QStringLiteral("%1:").arg(text("TITLE", "Title")));
    m_captions[0]->setText(text("FILE_TYPE_DESC", "Filetype:"));
    m_values[0]->setText(file ? file->getFileTypeString() : QStringLiteral("-"));
    m_captions[1]->setText(text("CONTAINS_PAGES", "Contains pages:"));
    // Pages show only for a PDF; an empty export list reads as "all".
    m_values[1]->setText(file && file->isPDFFile() && item ? stringFromPagesArray(item->exportPages())
                                                           : QStringLiteral("-"));
    m_captions[2]->setText(text("FILESIZE", "File size:"));
    QString size;
    if (item) {
        // Size order: the exported copy if it exists; otherwise, when files are always sent, the
        // downloaded file but only if the item has no copy of its own; otherwise "shared via link"
        // when there is no copy, and "-" when the copy is missing.
        const qint64 copy = storedFileSize(item->localPath());
        if (copy >= 0) {
            size = FileSize::stringFromFileSize(quint64(copy));
        } else if (MailComposer::alwaysSendAsFile()) {
            const qint64 stored = item->localPath().isEmpty() && file ? storedFileSize(file->filePath()) : -1;
            size = stored >= 0 ? FileSize::stringFromFileSize(quint64(stored)) : QStringLiteral("-");
        } else {
            size = item->localPath().isEmpty() ? text("SHARED_VIA_LINK", "shared via link") : QStringLiteral("-");
        }
    }
    m_values[2]->setText(size);
    m_captions[3]->setText(text("EXPORTED_ON", "Exported on:"));
    m_values[3]->setText(item ? basketDateText(item->date()) : QString());

    // The cover comes from the shared cover cache, or is read (or fetched) off the main thread.
    FileState* state = file ? file->fileStateForCurrentUser() : nullptr;
    m_cover->setFileState(state, true);
    // Without a file state the cover is taken from the file directly.
    if (!state) {
        m_cover->showCoverForFile(file);
    }
    // Badge and availability follow the new item before the layout below places them.
    showRedliningIcon();
    applyAvailability();
    m_editButton->setVisible(!m_isReadConfirmation && !m_selectMode && !m_isChangingTitle);
    // New texts change the caption widths, so the layout is redone.
    layoutSubviews();
}

void LinkBasketViewCell::setShareLink(ShareLink* link) {
    m_shareLink = link;
    // Read confirmation is set first so that setShareFile's edit-button check already sees it.
    setIsReadConfirmation(true);
    setShareFile(link ? link->shareFile() : nullptr);
    m_checkmark->setVisible(link && link->read());
    // Raised above the cover and labels, which are created earlier.
    m_checkmark->raise();
    m_checkmark->setToolTip(text("LINK_READ", "Opened by the recipient"));
    // Pairs 1 to 3 overwrite what setShareFile wrote; pair 3 is emptied and hidden in link mode.
    m_captions[1]->setText(QStringLiteral("%1:").arg(text("RECIPIENT", "Recipient")));
    m_values[1]->setText(link ? link->recipients() : QString());
    m_captions[2]->setText(text("SENT_ON", "Sent on:"));
    m_values[2]->setText(link ? basketDateText(link->date()) : QString());
    m_captions[3]->setText(QString());
    m_values[3]->setText(QString());
    // The recipients' width decides, in the layout, whether they need a second line.
    layoutSubviews();
}

void LinkBasketViewCell::applyAvailability() {
    // m_reason is rebuilt from scratch; empty means available.
    m_reason.clear();
    const File* file = m_shareFile ? m_shareFile->file() : nullptr;
    // A share file with no existing stored file gets the "not on this device" reason.
    if (m_shareFile && storedPathForShareFile(m_shareFile).isEmpty()) {
        m_reason = text("BASKET_NOT_ON_DEVICE", "Not on this device: download it first.");
    }
    // No share file also counts as not stored, though m_reason stays empty then.
    const bool stored = m_shareFile && m_reason.isEmpty();
    m_coverButton->setEnabled(stored);
    const bool shareable = file && file->shareable();
    m_openInButton->setEnabled(stored && shareable);
    const QString openInTitle = text("OPEN_IN", "Open in…");
    // Each disabled button gets a tooltip that says why.
    if (!stored) {
        m_openInButton->setToolTip(QStringLiteral("%1 (%2)").arg(openInTitle, m_reason));
        m_coverButton->setToolTip(m_reason);
    } else if (!shareable) {
        m_openInButton->setToolTip(
            QStringLiteral("%1 (%2)").arg(openInTitle, text("NOT_SHAREABLE", "This document may not be passed on.")));
        m_coverButton->setToolTip(text("OPEN", "Open"));
    } else {
        m_openInButton->setToolTip(openInTitle);
        m_coverButton->setToolTip(text("OPEN", "Open"));
    }
    m_editButton->setToolTip(text("EDIT_TITLE", "Rename"));
    m_reasonLabel->setText(m_reason);
    // The notice shows only when there is a reason.
    m_reasonLabel->setVisible(!m_reason.isEmpty());
}

void LinkBasketViewCell::showRedliningIcon() {
    const bool show = m_shareFile && m_shareFile->hasRedlining();
    // The badge image is built only when it is shown; a hidden badge keeps its old image.
    if (show) {
        QImage badge = ThemeImageBuilder::activeImageBuilder().imageForRedlinedPage();
        m_redliningIcon->setImage(QPixmap::fromImage(badge));
    }
    m_redliningIcon->setVisible(show);
    m_redliningIcon->raise();
}

QString LinkBasketViewCell::stringFromPagesArray(const QList<qint64>& pages) {
    // An empty list stands for the whole document. Example: 1, 2, 3, 7 gives "1 - 3, 7".
    if (pages.isEmpty()) {
        return text("ALL_PAGES", "all");
    }
    QStringList runs;
    for (const QPair<qint64, qint64>& run : _createRangeArrayFromPagesArray(pages)) {
        runs.append(run.first == run.second ? QString::number(run.first)
                                            : QStringLiteral("%1 - %2").arg(run.first).arg(run.second));
    }
    return runs.join(QStringLiteral(", "));
}

QList<QPair<qint64, qint64>> LinkBasketViewCell::_createRangeArrayFromPagesArray(const QList<qint64>& pages) {
    QList<QPair<qint64, qint64>> runs;
    for (const qint64 page : pages) {
        // A page extends the last run only when it is exactly one past the run's end, so the order
        // of the input is kept: 5, 1, 2 gives 5 and 1 - 2.
        if (!runs.isEmpty() && runs.last().second + 1 == page) {
            runs.last().second = page;
        } else {
            runs.append({page, page});
        }
    }
    return runs;
}

QString LinkBasketViewCell::storedPathForShareFile(const ShareFile* item) {
    if (!item) {
        return {};
    }
    // An exported selection is its copy; only a whole document falls back to the download.
    const QString stored = !item->localPath().isEmpty() ? item->localPath()
                           : item->file()               ? item->file()->filePath()
                                                        : QString();
    // No copy and no file, or a file without a path, means nothing stored.
    if (stored.isEmpty()) {
        return {};
    }
    const QString path = Path::getContainedPath(stored);
    // Only an existing regular file counts; applyAvailability treats an empty answer as "not on
    // this device".
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

QString LinkBasketViewCell::handOverTitleForShareFile(const ShareFile* item) {
    if (!item) {
        return {};
    }
    const QString title = item->customTitle().trimmed();
    // A blank or whitespace-only custom title falls back to the file's title.
    return title.isEmpty() && item->file() ? item->file()->title() : title;
}

void LinkBasketViewCell::openInButtonTouched() {
    // The same rule as the cover button: nothing happens without a stored file.
    if (!m_shareFile || !m_reason.isEmpty()) {
        return;
    }
    // Other programs get a share copy named after the item's title, never the stored file's own path.
    DocumentHandOver::presentShareSheet(storedPathForShareFile(m_shareFile), handOverTitleForShareFile(m_shareFile),
                                        m_openInButton, m_openInButton->rect());
}

void LinkBasketViewCell::editButtonTouched() {
    if (m_isReadConfirmation || m_selectMode) {
        return;
    }
    // Editing may already be under way, for example when the field got focus on its own.
    if (!m_isChangingTitle) {
        beginTitleEditing();
    }
    // The FocusIn this causes finds m_isChangingTitle already set, so editing does not begin a
    // second time.
    m_titleField->setFocus(Qt::OtherFocusReason);
    // Puts the cursor after the last character without selecting.
    m_titleField->end(false);
}

void LinkBasketViewCell::endTitleEditing() {
    if (m_isChangingTitle) {
        finishTitleEditing();
    }
}

bool LinkBasketViewCell::eventFilter(QObject* watched, QEvent* event) {
    // A click on the shown title starts editing, just as the edit button does, and the click is
    // consumed.
    if (watched == m_titleLabel && event->type() == QEvent::MouseButtonRelease && !m_isReadConfirmation &&
        !m_selectMode) {
        editButtonTouched();
        return true;
    }
    if (watched == m_titleField) {
        if (event->type() == QEvent::FocusIn && !m_isChangingTitle && !m_isReadConfirmation && !m_selectMode) {
            beginTitleEditing();
        } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
                   m_isChangingTitle) {
            // Escape gives up the edit: the stored title comes back.
            m_titleField->setText(m_shareFile ? m_shareFile->customTitle() : QString());
            // The key is consumed so the field does not handle Escape itself.
            m_titleField->clearFocus();
            return true;
        }
    }
    return ui::TableViewCell::eventFilter(watched, event);
}

void LinkBasketViewCell::beginTitleEditing() {
    m_isChangingTitle = true;
    setFieldEditingLook(true);
    m_editButton->hide();
    // Listeners get the cell that started editing.
    emit titleEditingBegan(this);
}

void LinkBasketViewCell::finishTitleEditing() {
    // The flag is cleared before focus is dropped, so an editingFinished caused by that focus
    // change is ignored.
    m_isChangingTitle = false;
    setFieldEditingLook(false);
    m_editButton->setVisible(!m_isReadConfirmation && !m_selectMode);
    if (m_titleField->hasFocus()) {
        m_titleField->clearFocus();
    }
    if (!m_shareFile) {
        return;
    }
    const QString typed = m_titleField->text().trimmed();
    // An empty title is refused: the previous title (custom, or the file's own) comes back, an
    // alert explains why, and nothing is stored.
    if (typed.isEmpty()) {
        QString previous = m_shareFile->customTitle();
        if (previous.isEmpty() && m_shareFile->file()) {
            previous = m_shareFile->file()->title();
        }
        m_titleField->setText(previous);
        AlertView::initWithTitle(text("TITLE", "Title"), text("TITLE_EMPTY", "The title cannot be empty."), QString(),
                                 text("Ok", "Ok"), {})
            ->show();
        return;
    }
    m_titleField->setText(typed);
    m_titleField->setCursorPosition(0);
    // An unchanged title neither marks the entity changed nor saves.
    if (typed == m_shareFile->customTitle()) {
        return;
    }
    m_shareFile->setCustomTitle(typed);
    // Without a context the title stays set on the entity but unsaved.
    store::Context* context = m_shareFile->managedObjectContext();
    if (!context) {
        return;
    }
    // The save finishes later; the QPointer keeps the failure signal from going to a deleted cell.
    QPointer<LinkBasketViewCell> self(this);
    context->saveWithCompletion([self](bool success, std::optional<Error> error) {
        if (success) {
            return;
        }
        // A failure with no error object reports an empty reason.
        const QString reason = error ? error->description : QString();
        if (error) {
            LOG_ERROR(error->logText());
        }
        if (self) {
            emit self->titleSaveFailed(reason);
        }
    });
}

void LinkBasketViewCell::setFieldEditingLook(bool editing) {
    const Theme& theme = Theme::activeTheme();
    // The label takes the field's current text before the two swap visibility.
    m_titleLabel->setText(m_titleField->text());
    m_titleLabel->setVisible(!editing);
    m_titleField->setVisible(editing);
    m_titleField->setFrame(editing);
    m_titleField->setClearButtonEnabled(editing);
    QPalette palette = m_titleField->palette();
    if (editing) {
        // A white field while typing, as every text field; its text is readable on white whatever the theme.
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, theme.readableTextColor({QColor(Qt::white)}));
    } else {
        // Out of editing the field is transparent, so the row background shows through.
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, theme.readableTextColor({theme.backgroundColorLight()}));
    }
    m_titleField->setPalette(palette);
    // The field fills its background only while editing, when the base is white.
    m_titleField->setAutoFillBackground(editing);
}

void LinkBasketViewCell::prepareForReuse() {
    ui::TableViewCell::prepareForReuse();
    // Editing ends while m_shareFile still points to the old item, so a typed title is saved for
    // that item before the pointers are cleared.
    endTitleEditing();
    m_shareFile = nullptr;
    m_shareLink = nullptr;
    m_checkmark->hide();
    m_redliningIcon->hide();
    // Clearing the cover keeps the old item's image from showing on the reused row.
    m_cover->setFileState(nullptr, true);
    setEnabled(true);
    show();
}

void LinkBasketViewCell::resizeEvent(QResizeEvent* event) {
    ui::TableViewCell::resizeEvent(event);
    layoutSubviews();
}

void LinkBasketViewCell::layoutSubviews() {
    // Every geometry here comes from the content view's size and from the current texts and
    // visibility.
    QWidget* content = contentView();
    const int width = content->width();
    const int height = content->height();
    for (QObject* child : content->children()) {
        // The background is found by its type among the children, since no member holds it; it is
        // stretched over the row and kept at the bottom.
        if (auto* background = dynamic_cast<BasketRowBackground*>(child)) {
            background->setGeometry(content->rect());
            background->lower();
        }
    }
    const bool phone = ui::Device::idiom() == ui::Idiom::Phone;
    const QSize coverSize = phone ? QSize(72, 96) : QSize(100, 125);
    const int margin = phone ? kBasketRowGap : kRowMargin;
    // The cover is centred vertically: a tablet row 140 high with a 125-high cover gets top 7.
    const QRect cover(margin, (height - coverSize.height()) / 2, coverSize.width(), coverSize.height());
    m_cover->setGeometry(cover);
    m_coverButton->setGeometry(cover);
    m_coverButton->raise();
    const int badge = phone ? 22 : 30;
    // The badge is centred on the point 10 pixels in from the cover's top-left corner; on a phone
    // 10 - 11 puts it one pixel outside the cover.
    m_redliningIcon->setGeometry(cover.left() + 10 - badge / 2, cover.top() + 10 - badge / 2, badge, badge);
    m_redliningIcon->raise();

    const int right = width - margin;
    // The 44-pixel open-in button sits against the right margin, centred vertically.
    m_openInButton->setGeometry(right - kRowButtonSide, (height - kRowButtonSide) / 2, kRowButtonSide, kRowButtonSide);
    int infoRight = m_openInButton->x() - kBasketRowGap;
    if (m_checkmark->isVisibleTo(this)) {
        const int side = 30;
        if (phone) {
            // A narrow row keeps its width for the texts: the mark sits above the open-in button.
            m_checkmark->setGeometry(m_openInButton->x() + (kRowButtonSide - side) / 2, m_openInButton->y() - side - 4,
                                     side, side);
        } else {
            m_checkmark->setGeometry(infoRight - side, (height - side) / 2, side, side);
            // On tablets the checkmark takes room from the texts, so their right edge moves left
            // of it.
            infoRight = m_checkmark->x() - kBasketRowGap;
        }
    }

    // QRect::right is one pixel short of the edge, hence the +1; a tablet gives 16 + 100 + 16 =
    // 132.
    const int left = cover.right() + 1 + (phone ? kBasketRowGap : kRowMargin);
    // Phones have no room for a caption beside the title: the title takes the whole first line.
    m_titleCaption->setVisible(!phone);
    int captionWidth = 0;
    for (ui::Label* caption : {m_titleCaption, m_captions[0], m_captions[1], m_captions[2], m_captions[3]}) {
        if (phone && caption == m_titleCaption) {
            continue;
        }
        // The widest caption sets the column, with 2 pixels to spare; the hidden title caption is
        // skipped on phones.
        captionWidth = std::max(captionWidth, QFontMetrics(caption->font()).horizontalAdvance(caption->text()) + 2);
    }
    // The column is capped at half the text area but never below 60: a 400-wide area caps it at
    // 200, and a 100-wide area still allows 60.
    captionWidth = std::min(captionWidth, std::max(60, (infoRight - left) / 2));
    const int valueLeft = left + captionWidth + kBasketRowGap;
    const int valueWidth = std::max(0, infoRight - valueLeft);
    const int titleHeight = phone ? 26 : 30;
    const int rowHeight = phone ? 18 : 20;
    int top = phone ? 6 : 10;
    const int titleLeft = phone ? left : valueLeft;
    const int titleWidth = infoRight - titleLeft;
    m_titleCaption->setGeometry(left, top, captionWidth, titleHeight);
    // While the edit button shows, the title label leaves 34 pixels for it; the field itself runs
    // the full width and hides the button.
    const int editWidth = m_editButton->isVisibleTo(this) ? 34 : 0;
    m_titleField->setGeometry(titleLeft - 2, top, std::max(0, titleWidth + 2), titleHeight);
    m_titleLabel->setGeometry(titleLeft, top, std::max(0, titleWidth - editWidth), titleHeight);
    m_editButton->setGeometry(titleLeft + titleWidth - 30, top, 30, titleHeight);
    top += titleHeight + 4;
    // A link's recipients may be many: they take a second line when they do not fit one (where a basket row shows its
    // size and date), and the date follows right below them.
    const bool linkMode = m_isReadConfirmation && m_shareLink;
    const bool twoLineRecipients =
        linkMode && QFontMetrics(m_values[1]->font()).horizontalAdvance(m_values[1]->text()) > valueWidth;
    // With two-line recipients, pair 1 spans rows 1 and 2 and the date (pair 2) moves to row 3,
    // which pair 3 leaves free because link rows hide it.
    const int rowOf[4] = {0, 1, twoLineRecipients ? 3 : 2, 3};
    m_values[1]->setNumberOfLines(twoLineRecipients ? 2 : 1);
    for (int i = 0; i < 4; ++i) {
        const int lines = twoLineRecipients && i == 1 ? 2 : 1;
        m_captions[i]->setGeometry(left, top + rowOf[i] * rowHeight, captionWidth, rowHeight);
        m_values[i]->setGeometry(valueLeft, top + rowOf[i] * rowHeight, valueWidth, lines * rowHeight);
    }
    m_captions[3]->setVisible(!linkMode);
    m_values[3]->setVisible(!linkMode);
    // The reason wraps at words on a narrow row.
    const int reasonTop = top + 4 * rowHeight + 2;
    m_reasonLabel->setNumberOfLines(2);
    m_reasonLabel->setGeometry(left, reasonTop, std::max(0, infoRight - left), std::max(0, height - reasonTop - 2));
}
