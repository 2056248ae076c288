#pragma once

#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QString>

namespace ui {
class Label;
}

// Stands in a tab for a screen that the app does not have yet: the screen's title, centred on the theme's
// background. It carries the class name of the screen it stands for (screenName(), also its objectName()), so
// that code which finds a tab by the class of its screen finds the placeholder today and the screen later.
class PlaceholderViewController final : public ui::ViewController {
    Q_OBJECT

public:
    // The title is looked up by `titleKey` with `titleDefault` each time the screen appears, so it follows the
    // UI language.
    PlaceholderViewController(const QString& screenName, const QString& titleKey, const QString& titleDefault,
                              QObject* parent = nullptr);

    QString screenName() const { return objectName(); }
    // What the screen shows; loads the view.
    QString displayedTitle();

    static constexpr int kBodyFontPixels = 17;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    void applyTitle();

    QString m_titleKey;
    QString m_titleDefault;
    QPointer<ui::Label> m_label;
};
