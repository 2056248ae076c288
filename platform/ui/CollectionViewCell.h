#pragma once

#include "platform/ui/IndexPath.h"

#include <QString>
#include <QWidget>

namespace ui {

// A view the collection view places and recycles: cells and decoration views. It paints with the screen's Window and
// WindowText colours (not the scroll area's Base and Text), so a themed palette reaches every cell.
class CollectionReusableView : public QWidget {
    Q_OBJECT
public:
    explicit CollectionReusableView(QWidget* parent = nullptr);

    QString reuseIdentifier() const { return m_reuseIdentifier; }
    void setReuseIdentifier(const QString& identifier) { m_reuseIdentifier = identifier; }

    // Called when the view is taken from the reuse pool, before it is configured again: subclasses
    // drop the state of the element they showed last, so nothing of it leaks into the next one.
    virtual void prepareForReuse() {}

private:
    QString m_reuseIdentifier;
};

class CollectionViewCell : public CollectionReusableView {
    Q_OBJECT
public:
    explicit CollectionViewCell(QWidget* parent = nullptr);

    IndexPath indexPath() const { return m_indexPath; }
    void setIndexPath(const IndexPath& indexPath) { m_indexPath = indexPath; }

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);

    void prepareForReuse() override;

private:
    IndexPath m_indexPath;
    bool m_selected = false;
};

}  // namespace ui
