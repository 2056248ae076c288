#pragma once

#include "platform/ui/TableViewCell.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

class CoverView;
class QLineEdit;
class ShareFile;
class ShareLink;

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

// A row of the link basket: the item's cover beside its title (editable in place), file type, pages, size and export
// date, with buttons to open the item and to hand its file to another program. The sent-links screen shows its
// links in the same row in link mode: recipients and sending time take the place of pages and size, the title is
// not editable and a check mark shows a link that its recipient has opened.
//
// An item can be opened and handed over only when its file is on the device (the exported copy, or the downloaded
// document); otherwise both are disabled and the row says why.
class LinkBasketViewCell final : public ui::TableViewCell {
    Q_OBJECT

public:
    inline static constexpr char kIdentifier[] = "LinkBasketCell";
    inline static constexpr char kDateFormat[] = "dd.MM.yyyy HH:mm";
    static constexpr int kRowHeight = 145;
    static constexpr int kMaxTitleLength = 45;

    explicit LinkBasketViewCell(QWidget* parent = nullptr);
    ~LinkBasketViewCell() override;

    // Basket mode: shows `item`.
    void setShareFile(ShareFile* item);
    // Link mode: shows `link` and the item it shares.
    void setShareLink(ShareLink* link);
    void setIsReadConfirmation(bool isReadConfirmation);
    bool isReadConfirmation() const { return m_isReadConfirmation; }

    ShareFile* shareFile() const { return m_shareFile; }
    ShareLink* shareLink() const { return m_shareLink; }

    // While the table selects rows the title does not react to clicks.
    void setSelectMode(bool selecting);
    // Puts the cursor into the title (the edit button).
    void editButtonTouched();
    // Ends a title edit in progress, keeping what was typed.
    void endTitleEditing();
    bool isChangingTitle() const { return m_isChangingTitle; }

    // "all" without pages; otherwise runs of consecutive pages, "3 - 5, 9, 11 - 12".
    static QString stringFromPagesArray(const QList<qint64>& pages);
    // Runs of consecutive pages in list order, as (first, last).
    static QList<QPair<qint64, qint64>> _createRangeArrayFromPagesArray(const QList<qint64>& pages);
    // The stored file that `item` hands over: its exported copy, else its downloaded document; empty when neither
    // is on the device.
    static QString storedPathForShareFile(const ShareFile* item);
    // The title a share copy of the item's file is named after: its own title, else its document's.
    static QString handOverTitleForShareFile(const ShareFile* item);

    // Why the item cannot be opened or handed over; empty when it can.
    QString unavailableReason() const { return m_reason; }

    ui::Label* pdfTitleCaptionLabel() const { return m_titleCaption; }
    QLineEdit* pdfTitleTextField() const { return m_titleField; }
    // The title as shown while it is not edited: cut at a word with "…" when it is too long for the row.
    ui::Label* pdfTitleLabel() const { return m_titleLabel; }
    ui::Label* fileTypeCaptionLabel() const { return m_captions[0]; }
    ui::Label* fileTypeLabel() const { return m_values[0]; }
    ui::Label* pageRangeCaptionLabel() const { return m_captions[1]; }
    ui::Label* pageRangeLabel() const { return m_values[1]; }
    ui::Label* fileSizeCaptionLabel() const { return m_captions[2]; }
    ui::Label* fileSizeLabel() const { return m_values[2]; }
    ui::Label* dateCaptionLabel() const { return m_captions[3]; }
    ui::Label* dateLabel() const { return m_values[3]; }
    ui::Label* reasonLabel() const { return m_reasonLabel; }
    CoverView* coverView() const { return m_cover; }
    ui::Button* coverButton() const { return m_coverButton; }
    ui::Button* editButton() const { return m_editButton; }
    ui::Button* openInButton() const { return m_openInButton; }
    ui::ImageView* checkmarkIcon() const { return m_checkmark; }
    ui::ImageView* redliningIcon() const { return m_redliningIcon; }

    void prepareForReuse() override;

signals:
    // The user began editing the title.
    void titleEditingBegan(LinkBasketViewCell* cell);
    // The cover was clicked: open the item in the document viewer.
    void openRequested(ShareFile* item);
    // A new title could not be stored; the error's text.
    void titleSaveFailed(const QString& reason);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutSubviews();
    void applyTheme();
    void applyAvailability();
    void beginTitleEditing();
    void finishTitleEditing();
    void setFieldEditingLook(bool editing);
    void showRedliningIcon();
    void openInButtonTouched();

    ShareFile* m_shareFile = nullptr;
    ShareLink* m_shareLink = nullptr;
    bool m_isReadConfirmation = false;
    bool m_isChangingTitle = false;
    bool m_selectMode = false;
    QString m_reason;
    ui::Label* m_titleCaption = nullptr;
    QLineEdit* m_titleField = nullptr;
    ui::Label* m_titleLabel = nullptr;
    ui::Label* m_captions[4] = {};
    ui::Label* m_values[4] = {};
    ui::Label* m_reasonLabel = nullptr;
    CoverView* m_cover = nullptr;
    ui::Button* m_coverButton = nullptr;
    ui::Button* m_editButton = nullptr;
    ui::Button* m_openInButton = nullptr;
    ui::ImageView* m_checkmark = nullptr;
    ui::ImageView* m_redliningIcon = nullptr;
};
