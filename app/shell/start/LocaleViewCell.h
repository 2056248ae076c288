#pragma once

#include "platform/ui/TableViewCell.h"

class GradientButton;

// A row of the locale chooser: one themed button, the width of the row, that shows the locale's title. The row
// itself paints nothing, so the chooser's background shows between the buttons.
class LocaleViewCell final : public ui::TableViewCell {
    Q_OBJECT

public:
    static inline const QString kIdentifier = QStringLiteral("LocaleViewCell");
    static constexpr int kRowHeight = 60;
    // Space above and below the button inside its row; the button keeps a 44-point touch target.
    static constexpr int kButtonInset = 8;

    explicit LocaleViewCell(QWidget* parent = nullptr);

    GradientButton* button() const { return m_button; }

    void prepareForReuse() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    GradientButton* m_button;
};
