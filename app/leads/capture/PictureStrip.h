#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

// A paged strip of pictures (the lead form's business cards or documents): one picture per page, filling the page
// while keeping its proportions (cropped at the edges), with page dots below that count the pictures and mark the
// one shown. A horizontal swipe (or the arrow keys) turns the page, a dot goes to its page, and a tap on the picture
// (or Enter or Space while the strip has the keyboard focus) reports it. It takes the focus by Tab and by a click,
// and shows a ring while the keyboard's user works in it. Without pictures the strip shows its placeholder text.
class PictureStrip final : public QWidget {
    Q_OBJECT

public:
    // The band below the pictures that holds the dots.
    static constexpr int kDotsHeight = 24;

    explicit PictureStrip(QWidget* parent = nullptr);

    // Adds a page at the end for the picture in `jpeg` (a stored record's data; a picture that cannot be read gets a
    // neutral page of its own, so that pages and records keep the same order). Answers the new page.
    int addPicture(const QByteArray& jpeg);
    int addImage(const QImage& image);
    void clear();

    int count() const { return int(m_pages.size()); }
    int currentPage() const { return m_current; }
    void setCurrentPage(int page);
    QImage picture(int page) const;

    void setPlaceholderText(const QString& text);
    QString placeholderText() const { return m_placeholder; }

    // Where the picture area and the dot of `page` are, for the tests and the painting.
    QRect pictureRect() const;
    QRect dotRect(int page) const;

    // The pages' proportion (width / height): with one set, the strip is as tall as its width asks for, so that a
    // picture of that proportion shows whole. 0 (the default) leaves the height to the layout.
    void setPageAspectRatio(double ratio);
    bool hasHeightForWidth() const override { return m_aspectRatio > 0; }
    int heightForWidth(int width) const override;

    QSize sizeHint() const override;

signals:
    void currentPageChanged(int page);
    void pictureTapped(int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QList<QImage> m_pages;
    int m_current = 0;
    QString m_placeholder;
    QPoint m_pressAt;
    bool m_pressed = false;
    double m_aspectRatio = 0;
    bool m_focusRing = false;
};
