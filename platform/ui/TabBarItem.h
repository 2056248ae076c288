#pragma once

#include <QImage>
#include <QObject>
#include <QString>

namespace ui {

// What a tab bar shows for one controller: icon over title, and a badge when the badge text is not empty.
class TabBarItem : public QObject {
    Q_OBJECT

public:
    explicit TabBarItem(QObject* parent = nullptr) : QObject(parent) {}
    TabBarItem(const QString& title, const QImage& image, int tag, QObject* parent = nullptr)
        : QObject(parent), m_title(title), m_image(image), m_tag(tag) {}

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    // Painted as a template: its alpha in the tab's tint.
    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    QString badgeValue() const { return m_badge; }
    void setBadgeValue(const QString& badge);

signals:
    void changed();

private:
    QString m_title;
    QImage m_image;
    int m_tag = 0;
    QString m_badge;
};

}  // namespace ui
