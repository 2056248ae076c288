#include "app/viewer/ProgressViewController.h"

#include "app/foundation/theme/Theme.h"
#include "app/viewer/OverlayViewController.h"
#include "platform/log/Log.h"
#include "platform/ui/Contrast.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

// Dims what lies under it, so the document cannot be touched while it is being replaced.
class DimmedView final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor dim = Theme::activeTheme().backgroundColorDark();
        dim.setAlpha(200);
        painter.fillRect(rect(), dim);
    }
};

}  // namespace

ProgressViewController::ProgressViewController(QObject* parent) : ui::ViewController(parent) {
    setObjectName(QStringLiteral("ProgressViewController"));
}

void ProgressViewController::loadView() {
    auto* view = new DimmedView;
    view->setObjectName(QStringLiteral("progressView"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(40, 0, 40, 0);
    column->addStretch(1);
    m_progressBar = new ui::ProgressView(view);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    const Theme& theme = Theme::activeTheme();
    m_progressBar->setProgressTintColor(theme.highlightColor());
    m_progressLabel = new ui::Label(view);
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    m_progressLabel->setAlignment(Qt::AlignHCenter);
    m_progressLabel->setTextColor(ui::contrast::readableTextColor(theme.textColor(), {theme.backgroundColorDark()}));
    column->addWidget(m_progressBar);
    column->addWidget(m_progressLabel);
    column->addStretch(1);
    setView(view);
    m_progressBar->setProgress(0);
    m_progressLabel->setText(OverlayViewController::progressText(0));
}

void ProgressViewController::setProgress(double fraction) {
    LOG_DEBUG(QStringLiteral("progress changed: %1").arg(fraction, 0, 'f', 2));
    loadViewIfNeeded();
    m_progressBar->setProgress(fraction);
    m_progressLabel->setText(OverlayViewController::progressText(fraction));
}
