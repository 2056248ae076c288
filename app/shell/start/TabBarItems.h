#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <array>

namespace ui {
class TabBarItem;
}

// The nine items of the logged-in tab bar, made once and kept for the life of the process, so that a change of
// the UI language re-titles them whether or not their tab exists on this device (phones show seven).
class TabBarItems final : public QObject {
    Q_OBJECT

public:
    enum Tag {
        Highlights = 0,
        Categories = 1,
        Favorites = 2,
        Sync = 3,
        Settings = 4,
        LinkBasket = 5,
        Video = 6,
        Locations = 7,
        Report = 8
    };
    static constexpr int kCount = 9;
    // The side of a tab bar icon in points: the tab bar paints its icons in a box of this size.
    static constexpr int kIconSide = 26;

    explicit TabBarItems(QObject* parent = nullptr);
    ~TabBarItems() override;

    ui::TabBarItem* item(Tag tag) const { return m_items.at(tag); }

    // Gives every item the title it has after a language switch ("Categories" where it read "Category" at first).
    void retitleForLanguageSwitch();

    // The template icon "images/<name>.svg" among the shipped resources, drawn at kIconSide points for the
    // screen's pixel ratio, so the tab bar paints it without scaling; null when the file is missing or unreadable.
    static QImage tabIcon(const QString& name);

private:
    std::array<ui::TabBarItem*, kCount> m_items{};
};
