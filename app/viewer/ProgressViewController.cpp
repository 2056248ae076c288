/*
 * Builds a full-screen dimming view with a centred, rounded panel that holds a progress bar and a
 * percentage label, and updates both as a fraction comes in. loadView makes the widgets and keeps
 * the bar and label in guarded pointers. setProgress loads the view first when needed, so it may
 * be called before the screen is shown. Colours come from the active theme, with the text colour
 * chosen to read well on the panel's dark background.
 */
#include "app/viewer/ProgressViewController.h"

#include "app/foundation/theme/Theme.h"
#include "app/viewer/OverlayViewController.h"
#include "platform/log/Log.h"
#include "platform/ui/Contrast.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// Fixed panel width in pixels; the panel's height comes from its layout.
constexpr int kPanelWidth = 300;

// Dims what lies under it and takes its taps, so the document is left alone while it is downloaded again.
class DimmedView final : public QWidget {
protected:
    // Translucent black over the whole widget is the dimming.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 110));
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

// The bar and its percentage on a panel in the theme's dark background, like the file-detail overlay's.
class ProgressPanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset keeps the antialiased edge of the 12-radius corners inside the
        // widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(path, Theme::activeTheme().backgroundColorDark());
    }
};

}  // namespace

ProgressViewController::ProgressViewController(QObject* parent) : ui::ViewController(parent) {
    setObjectName(QStringLiteral("ProgressViewController"));
}

void ProgressViewController::loadView() {
    auto* view = new DimmedView;
    view->setObjectName(QStringLiteral("progressView"));
    auto* outer = new QVBoxLayout(view);
    // Equal stretches above and below centre the panel vertically, and AlignHCenter centres it
    // across.
    outer->addStretch(1);
    auto* panel = new ProgressPanel(view);
    panel->setObjectName(QStringLiteral("progressPanel"));
    panel->setFixedWidth(kPanelWidth);
    outer->addWidget(panel, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    const Theme& theme = Theme::activeTheme();
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(10);
    m_progressBar = new ui::ProgressView(panel);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    // One colour serves both the label and the track: the theme's text colour, or whatever
    // readableTextColor picks against the dark panel.
    const QColor text = ui::contrast::readableTextColor(theme.textColor(), {theme.backgroundColorDark()});
    m_progressBar->setProgressTintColor(theme.highlightColor());
    // The track in the text's colour, faint: visible on a light panel as on a dark one.
    QColor track = text;
    // Alpha 60 out of 255.
    track.setAlpha(60);
    m_progressBar->setTrackTintColor(track);
    m_progressLabel = new ui::Label(panel);
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    m_progressLabel->setAlignment(Qt::AlignHCenter);
    m_progressLabel->setTextColor(text);
    column->addWidget(m_progressBar);
    column->addWidget(m_progressLabel);
    setView(view);
    // Starts at zero, so the label shows a value before the first update.
    m_progressBar->setProgress(0);
    m_progressLabel->setText(OverlayViewController::progressText(0));
}

void ProgressViewController::setProgress(double fraction) {
    // Logs the fraction to two decimals.
    LOG_DEBUG(QStringLiteral("progress changed: %1").arg(fraction, 0, 'f', 2));
    // Builds the view on the first call, so the bar and label exist even when progress arrives
    // before the screen is shown.
    loadViewIfNeeded();
    m_progressBar->setProgress(fraction);
    m_progressLabel->setText(OverlayViewController::progressText(fraction));
}
