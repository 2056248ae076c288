#pragma once

#include <QAbstractButton>

// The square toggle of the lead form: white when off; filled with the highlight colour and a mark when on. A note
// toggle (type 1) shows lines of text as its mark, every other a check mark.
class RadioButton final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kNoteType = 1;

    explicit RadioButton(int buttonType = 0, QWidget* parent = nullptr);

    int button_type() const { return m_type; }
    void setButton_type(int type);

    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_type = 0;
};
