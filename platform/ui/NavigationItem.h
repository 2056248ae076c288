#pragma once

#include "platform/ui/BarButtonItem.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace ui {

// What a navigation bar shows while its controller is on top. Items without a QObject parent become
// the navigation item's.
class NavigationItem : public QObject {
    Q_OBJECT

public:
    explicit NavigationItem(QObject* parent = nullptr) : QObject(parent) {}

    QString title() const { return m_title; }
    void setTitle(const QString& title);

    QList<BarButtonItem*> leftBarButtonItems() const { return live(m_left); }
    QList<BarButtonItem*> rightBarButtonItems() const { return live(m_right); }
    BarButtonItem* leftBarButtonItem() const;
    BarButtonItem* rightBarButtonItem() const;
    void setLeftBarButtonItem(BarButtonItem* item);
    void setRightBarButtonItem(BarButtonItem* item);
    void setLeftBarButtonItems(const QList<BarButtonItem*>& items);
    // Listed from the right edge leftwards.
    void setRightBarButtonItems(const QList<BarButtonItem*>& items);

    bool hidesBackButton() const { return m_hidesBackButton; }
    void setHidesBackButton(bool hides);
    // The title of the back button that leads back to this item's controller; empty means its title.
    QString backButtonTitle() const { return m_backTitle; }
    void setBackButtonTitle(const QString& title);

signals:
    void changed();

private:
    static QList<BarButtonItem*> live(const QList<QPointer<BarButtonItem>>& items);
    QList<QPointer<BarButtonItem>> adopt(const QList<BarButtonItem*>& items);

    QString m_title;
    QString m_backTitle;
    QList<QPointer<BarButtonItem>> m_left;
    QList<QPointer<BarButtonItem>> m_right;
    bool m_hidesBackButton = false;
};

}  // namespace ui
