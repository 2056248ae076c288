/*
 * Keeps one process-wide DocumentViewerServices that can be replaced at run time, with a plain
 * viewer in place until another is set. The plain viewer opens nothing: it counts and logs open
 * requests and offers no file view controllers. Its overlay is a details sheet: a dimmed layer
 * with a centred card listing a document's title, type, size and dates. The sheet removes itself
 * and its view when its Close button or a click beside the card calls close().
 */
#include "app/shell/DocumentViewerServices.h"

#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/files/FileSize.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/Theme.h"
#include "platform/log/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// A function-local static, so it is created on first use. Both shared() and setShared() go through
// it, and setShared() never stores null, so shared() can always dereference it.
std::shared_ptr<DocumentViewerServices>& sharedSlot() {
    static std::shared_ptr<DocumentViewerServices> services = std::make_shared<PlainDocumentViewer>();
    return services;
}

using lang::text;

// An invalid date shows as a dash; a valid one as a zero-padded day.month.year with four year
// digits.
QString dateText(const QDateTime& date) {
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QStringLiteral("–");
}

// The dimmed layer over the shelf with the details card in its middle; a click beside the card closes it.
class DetailsLayer final : public QWidget {
public:
    // The callback runs on a click outside `card`, which the owner must set after construction.
    explicit DetailsLayer(std::function<void()> close) : m_close(std::move(close)) {}
    QWidget* card = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 110));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release over the card reaches the layer only when the card ignores it. The geometry
        // check then keeps such a click from closing the sheet.
        if (card && !card->geometry().contains(event->position().toPoint()) && m_close) {
            m_close();
        }
    }
    void resizeEvent(QResizeEvent*) override {
        if (card) {
            // The card's width is at least 340, or the layer width less 32 when that is smaller.
            // For example, a 300-wide layer gives a width of at least 268, and an 800-wide layer
            // gives 340, placed at x = (800 - 340) / 2 = 230.
            const QSize size = card->sizeHint().expandedTo(QSize(qMin(340, width() - 32), 0));
            card->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
        }
    }

private:
    std::function<void()> m_close;
};

class DetailsCard final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the one-pixel outline on pixel centres, so the edges of the
        // widget do not clip it.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(path, Theme::activeTheme().backgroundColorLight());
        painter.setPen(Theme::activeTheme().highlightColor());
        painter.drawPath(path);
    }
};

// The plain sheet that stands for the file-detail overlay: title, type, size and dates of one document.
class FileDetailsSheet final : public ui::ViewController {
public:
    explicit FileDetailsSheet(FileState* state) : m_state(state) { setObjectName(QStringLiteral("FileDetailsSheet")); }

protected:
    void loadView() override {
        // The callback holds a guard rather than `this`, so a click that arrives after the sheet
        // is gone does nothing.
        QPointer<FileDetailsSheet> self(this);
        auto* layer = new DetailsLayer([self] {
            if (self) {
                self->close();
            }
        });
        auto* card = new DetailsCard(layer);
        layer->card = card;
        const Theme& theme = Theme::activeTheme();
        // A null state or file still builds the sheet, with the title and every value left empty.
        File* file = m_state ? m_state->file() : nullptr;

        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        auto* title = new ui::Label(file ? file->title() : QString(), card);
        QFont titleFont = title->font();
        titleFont.setPixelSize(20);
        titleFont.setWeight(QFont::DemiBold);
        title->setFont(titleFont);
        title->setNumberOfLines(2);
        title->setTextColor(theme.textColor());
        title->setObjectName(QStringLiteral("detailsTitle"));
        column->addWidget(title);

        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(4);
        const QList<std::pair<QString, QString>> rows = {
            {text("FILE_TYPE_DESC", "Filetype:"), file ? file->getFileTypeString() : QString()},
            {text("SIZE_OVER_DESC", "Size:"), file ? FileSize::stringForCompleteFilesize(file) : QString()},
            {text("CREATED_OVER_DESC", "Created on:"), file ? dateText(file->created()) : QString()},
            {text("MOD_OVER_DESC", "Modified on:"), file ? dateText(file->modified()) : QString()},
        };
        // Starting from the title font keeps the same family, reset to a smaller size and normal
        // weight.
        QFont body = title->font();
        body.setPixelSize(15);
        body.setWeight(QFont::Normal);
        for (int row = 0; row < rows.size(); ++row) {
            auto* caption = new ui::Label(rows[row].first, card);
            auto* value = new ui::Label(rows[row].second, card);
            for (ui::Label* label : {caption, value}) {
                label->setFont(body);
                label->setTextColor(theme.textColor());
                // German captions are long; a caption is never cut short.
                label->setMinimumWidth(QFontMetrics(body).horizontalAdvance(label->text()) + 2);
            }
            grid->addWidget(caption, row, 0);
            grid->addWidget(value, row, 1);
        }
        // Only the value column takes the spare width, so captions keep their measured width.
        grid->setColumnStretch(1, 1);
        column->addLayout(grid);

        auto* close = new ui::Button(text("DISMISS", "Close"), card);
        close->setObjectName(QStringLiteral("detailsClose"));
        close->setTintColor(theme.highlightColor());
        close->setMinimumHeight(44);
        QObject::connect(close, &QAbstractButton::clicked, this, [this] { this->close(); });
        column->addWidget(close);
        setView(layer);
    }

private:
    // Hides the view and schedules its deletion only if it was built, detaches from the parent,
    // then schedules the sheet's own deletion. Deferring the deletion lets the click handler that
    // called close() finish first.
    void close() {
        if (isViewLoaded()) {
            view()->hide();
            view()->deleteLater();
        }
        removeFromParent();
        deleteLater();
    }

    FileState* m_state;
};

}  // namespace

// A null file is never PDF.
bool DocumentViewerServices::isPDF(File* file) const {
    return file != nullptr && file->isPDFFile();
}

DocumentViewerServices& DocumentViewerServices::shared() {
    return *sharedSlot();
}

void DocumentViewerServices::setShared(std::shared_ptr<DocumentViewerServices> services) {
    // A null argument brings back a fresh plain viewer rather than an empty slot.
    sharedSlot() = services ? std::move(services) : std::make_shared<PlainDocumentViewer>();
}

// Counts the request in m_openRequests and logs the file's cmsID, or "(none)" when the file or its
// ID is missing. Neither callback is called.
void PlainDocumentViewer::openFile(File* file, ui::ProgressView*, Completion, ErrorBlock) {
    ++m_openRequests;
    LOG_INFO(QStringLiteral("Opening documents is not available in this build; not opened: %1")
                 .arg(file && file->cmsID() ? QString::number(*file->cmsID()) : QStringLiteral("(none)")));
}

ui::ViewController* PlainDocumentViewer::fileViewControllerForFile(File*) {
    return nullptr;
}

// By default, link-basket items only get a log line and no controller.
ui::ViewController* DocumentViewerServices::fileViewControllerForShareFile(ShareFile*) {
    LOG_INFO(QStringLiteral("Opening link-basket items is not available in this build"));
    return nullptr;
}

// Builds a new details sheet for the state each time; the shelf is not used.
ui::ViewController* PlainDocumentViewer::overlayForFileState(FileState* state, ShelfViewController*) {
    return new FileDetailsSheet(state);
}
