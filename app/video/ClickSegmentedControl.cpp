#include "app/video/ClickSegmentedControl.h"

#include "app/foundation/theme/Theme.h"
#include "app/video/YouTubeScreen.h"

#include <QHBoxLayout>
#include <QPushButton>

ClickSegmentedControl::ClickSegmentedControl(const QStringList& segments, QWidget* parent)
    : QWidget(parent), m_tint(Theme::activeTheme().highlightColor()) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < segments.size(); ++i) {
        auto* button = new QPushButton(segments.at(i), this);
        button->setFlat(true);
        button->setObjectName(QStringLiteral("segment%1").arg(i));
        connect(button, &QPushButton::clicked, this, [this, i] {
            m_selected = i;
            restyle();
            // Also when `i` was selected already.
            emit valueChanged(i);
        });
        row->addWidget(button);
        m_buttons.append(button);
    }
    restyle();
}

void ClickSegmentedControl::setSelectedSegmentIndex(int index) {
    m_selected = index;
    restyle();
}

void ClickSegmentedControl::setTintColor(const QColor& color) {
    m_tint = color;
    restyle();
}

void ClickSegmentedControl::restyle() {
    const Theme& theme = Theme::activeTheme();
    const QColor selectedText = theme.readableTextColor({m_tint});
    // The unselected segments' titles stand on the bar, in the light background colour.
    const QColor text = youtubescreen::readableTint(m_tint);
    for (int i = 0; i < m_buttons.size(); ++i) {
        const bool selected = i == m_selected;
        m_buttons.at(i)->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid %1; padding: 3px 12px; background: %2; color: %3; }")
                .arg(m_tint.name(), selected ? m_tint.name() : QStringLiteral("transparent"),
                     selected ? selectedText.name() : text.name()));
    }
    // A bar places a custom view at the width it has; one never shown would still have the default width of a
    // new widget, far wider than its segments.
    adjustSize();
}
