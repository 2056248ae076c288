#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace ui {

// A search field with an optional cancel button. Editing begins when the field takes the focus and
// ends when it loses it or when endEditing() is called; Return reports the search button. The field does not take
// the focus a window hands out as it opens: it waits for a click, Tab or beginEditing().
class SearchBar : public QWidget {
    Q_OBJECT
public:
    explicit SearchBar(QWidget* parent = nullptr);

    QString text() const;
    // Emits textChanged like typing does, as the owner usually reacts the same way to both.
    void setText(const QString& text);
    QString placeholder() const;
    void setPlaceholder(const QString& placeholder);

    bool showsCancelButton() const { return m_showsCancel; }
    void setShowsCancelButton(bool shows);

    bool isEditing() const { return m_editing; }
    void beginEditing();
    void endEditing();

    QLineEdit* textField() const { return m_field; }
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    void textDidBeginEditing();
    void textChanged(const QString& text);
    void searchButtonClicked();
    void cancelButtonClicked();
    void textDidEndEditing();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_field;
    QPushButton* m_cancel;
    bool m_showsCancel = false;
    bool m_editing = false;
    // The field had the focus by a click, a key or beginEditing(); from then on it may have it back when its window
    // comes to the front again.
    bool m_focusWanted = false;
};

}  // namespace ui
