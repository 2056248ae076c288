#pragma once

#include "app/shell/sync/SyncRowActions.h"
#include "platform/store/ObjectID.h"
#include "platform/ui/TableViewCell.h"

#include <QPointer>
#include <QString>

class FileCategory;
class GradientButton;

namespace ui {
class ImageView;
class Label;
}  // namespace ui

// The row of one category on the sync screen: a disclosure arrow that turns with the row's expansion, the name,
// and a button that downloads everything below the category. Each level of the tree indents the row by 20 points
// and darkens its ground a little more, so the depth reads at a glance.
class CategorySyncTableViewCell final : public ui::TableViewCell {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 40;
    static inline const QString kReuseIdentifier = QStringLiteral("CategorySyncTableViewCell");

    explicit CategorySyncTableViewCell(QWidget* parent = nullptr);

    void setSyncViewController(SyncRowActions* screen);
    void setTitle(const QString& title);
    QString title() const;
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    int level() const { return m_level; }
    // Indents by 8 + 20 x level points and darkens the ground by (level + 1) x 0.02.
    void setLevel(int level);
    int indentation() const;
    void setCategory(FileCategory* category);
    FileCategory* category() const;
    // The button's action: the screen downloads the category.
    void downloadButtonTouched();

    GradientButton* downloadButton() const { return m_downloadButton; }
    ui::ImageView* expandIndicatorImageView() const { return m_indicator; }
    ui::Label* titleLabel() const { return m_titleLabel; }
    QColor groundColor() const;

    void prepareForReuse() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutRow();
    void updateIndicator();
    void setButtonTitle();

    QPointer<QObject> m_screenOwner;
    SyncRowActions* m_screen = nullptr;
    store::ObjectID m_categoryID;
    bool m_expanded = false;
    int m_level = 0;
    SyncRowBackground* m_background;
    ui::ImageView* m_indicator;
    ui::Label* m_titleLabel;
    GradientButton* m_downloadButton;
};
