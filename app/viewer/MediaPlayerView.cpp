/*
 * Builds a black player widget: either a graphics view showing the player's picture item or a
 * centred title label, above a bar with play/pause, a position slider, a time label and a leave
 * button. One constructor makes and owns a player for a source and stops it on destruction. The
 * other attaches to a given player and only follows it through a QPointer. updateControls
 * refreshes the icon, tooltip, slider range and value and the time text. It runs at construction,
 * on the player's state and loaded signals and on a 250 ms timer. A slider drag sets m_dragging so
 * those refreshes leave the knob alone, and the seek happens on release.
 */
#include "app/viewer/MediaPlayerView.h"

#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/Theme.h"
#include "platform/ui/Label.h"

#include <QEvent>
#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString clockText(qint64 milliseconds) {
    // Whole seconds, minutes not padded and not wrapped at an hour: 125000 ms gives "2:05", and
    // 3725000 ms gives "62:05".
    const qint64 seconds = milliseconds / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// White play and pause marks that stand out on the dark bar.
QIcon controlIcon(bool playing) {
    // Drawn on a 56-pixel canvas, twice the 28-pixel icon size the buttons set, and shown scaled
    // down.
    QPixmap pixmap(56, 56);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    if (playing) {
        painter.drawRoundedRect(QRectF(14, 10, 10, 36), 2, 2);
        painter.drawRoundedRect(QRectF(32, 10, 10, 36), 2, 2);
    } else {
        painter.drawPolygon(QPolygonF({QPointF(16, 8), QPointF(48, 28), QPointF(16, 48)}));
    }
    painter.end();
    return QIcon(pixmap);
}

// Four corners pointing inwards: the picture leaves the whole screen.
QIcon leaveFullScreenIcon() {
    QPixmap pixmap(56, 56);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::white, 5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // Each polyline is an L whose corner lies at 22 or 34 on each axis, with its arms running out
    // towards the nearer edges at 10 or 46.
    const int near = 22;
    const int far = 34;
    painter.drawPolyline(QPolygon({QPoint(10, near), QPoint(near, near), QPoint(near, 10)}));
    painter.drawPolyline(QPolygon({QPoint(far, 10), QPoint(far, near), QPoint(46, near)}));
    painter.drawPolyline(QPolygon({QPoint(10, far), QPoint(near, far), QPoint(near, 46)}));
    painter.drawPolyline(QPolygon({QPoint(far, 46), QPoint(far, far), QPoint(46, far)}));
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

MediaPlayerView::MediaPlayerView(const QUrl& source, const QString& title, bool hasPicture, QWidget* parent)
    : QWidget(parent), m_ownPlayer(std::make_unique<device::MediaPlayer>()), m_player(m_ownPlayer.get()) {
    build(title, hasPicture);
    // The source is set after build, so the stateChanged and loaded connections exist before
    // loading can report anything.
    m_player->setSource(source);
    updateControls();
}

MediaPlayerView::MediaPlayerView(device::MediaPlayer* player, bool hasPicture, QWidget* parent)
    : QWidget(parent), m_player(player) {
    // With a given player there is no title, so a view without a picture shows an empty label.
    build(QString(), hasPicture);
    updateControls();
}

void MediaPlayerView::build(const QString& title, bool hasPicture) {
    setObjectName(QStringLiteral("MediaPlayerView"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (hasPicture) {
        // The picture is drawn through a scene like the films on pages, so it shows wherever widgets are drawn.
        auto* scene = new QGraphicsScene(this);
        m_video = new QGraphicsView(scene, this);
        m_video->setObjectName(QStringLiteral("mediaPicture"));
        m_video->setFrameShape(QFrame::NoFrame);
        m_video->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_video->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_video->setBackgroundBrush(Qt::black);
        m_videoItem = m_player->createGraphicsItem();
        device::MediaPlayer::setPictureAspectRatio(m_videoItem, Qt::KeepAspectRatio);
        scene->addItem(m_videoItem);
        // The viewport is watched for resizes so the picture item follows the view's size; see
        // eventFilter and fitPicture.
        m_video->viewport()->installEventFilter(this);
        column->addWidget(m_video, 1);
    } else {
        // A plain label's word wrap would clip a word longer than the line; this one shrinks a little first and
        // leaves out whole words when the lines run out.
        m_titleLabel = new ui::Label(title, this);
        m_titleLabel->setObjectName(QStringLiteral("mediaTitle"));
        m_titleLabel->setTextColor(palette.color(QPalette::WindowText));
        m_titleLabel->setAlignment(Qt::AlignCenter);
        m_titleLabel->setNumberOfLines(0);
        m_titleLabel->setAdjustsFontSizeToFitWidth(true);
        // The title may shrink to 70 % of its 22-pixel size before words are left out.
        m_titleLabel->setMinimumScaleFactor(0.7);
        m_titleLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        QFont font = m_titleLabel->font();
        font.setPixelSize(22);
        m_titleLabel->setFont(font);
        column->addWidget(m_titleLabel, 1);
    }

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("mediaControls"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    m_playButton = new QToolButton(bar);
    m_playButton->setObjectName(QStringLiteral("playPause"));
    m_playButton->setAutoRaise(true);
    m_playButton->setIconSize(QSize(28, 28));
    m_playButton->setMinimumSize(44, 44);
    m_slider = new QSlider(Qt::Horizontal, bar);
    m_slider->setObjectName(QStringLiteral("mediaPosition"));
    m_timeLabel = new QLabel(bar);
    m_timeLabel->setObjectName(QStringLiteral("mediaTime"));
    // Sized for the text "00:00 / 00:00" plus 4 pixels, so the bar does not shift as the minutes
    // and seconds change within that width.
    m_timeLabel->setMinimumWidth(m_timeLabel->fontMetrics().horizontalAdvance(QStringLiteral("00:00 / 00:00")) + 4);
    m_leaveButton = new QToolButton(bar);
    m_leaveButton->setObjectName(QStringLiteral("leaveFullScreen"));
    m_leaveButton->setAutoRaise(true);
    m_leaveButton->setIconSize(QSize(28, 28));
    m_leaveButton->setMinimumSize(44, 44);
    m_leaveButton->setIcon(leaveFullScreenIcon());
    m_leaveButton->setToolTip(lang::text("EXIT_FULL_SCREEN", "Exit Full Screen"));
    // Hidden until setLeaveFullScreenAction gives it something to do.
    m_leaveButton->hide();
    row->addWidget(m_playButton);
    row->addWidget(m_slider, 1);
    row->addWidget(m_timeLabel);
    row->addWidget(m_leaveButton);
    column->addWidget(bar);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::WindowText, Qt::white);
    bar->setPalette(barPalette);

    connect(m_playButton, &QToolButton::clicked, this, [this] {
        // m_player is a QPointer, so a given player destroyed elsewhere turns the button into a
        // no-op.
        if (!m_player) {
            return;
        }
        if (m_player->isPlaying()) {
            m_player->pause();
        } else {
            m_player->play();
        }
    });
    connect(m_leaveButton, &QToolButton::clicked, this, [this] {
        if (m_leaveAction) {
            m_leaveAction();
        }
    });
    // While the knob is held, updateControls stops writing the slider's value.
    connect(m_slider, &QSlider::sliderPressed, this, [this] { m_dragging = true; });
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        m_dragging = false;
        if (m_player) {
            // The seek happens only on release, with the slider value in milliseconds because its
            // range is set from the duration.
            m_player->seek(m_slider->value());
        }
    });
    connect(m_player, &device::MediaPlayer::stateChanged, this, [this] { updateControls(); });
    connect(m_player, &device::MediaPlayer::loaded, this, [this] { updateControls(); });
    // The position is read while playing; the player reports no steps of its own.
    m_ticker = new QTimer(this);
    m_ticker->setInterval(250);
    connect(m_ticker, &QTimer::timeout, this, [this] { updateControls(); });
    m_ticker->start();
}

MediaPlayerView::~MediaPlayerView() {
    // Only an owned player is stopped; a given one goes on playing for its owner.
    if (m_ownPlayer) {
        m_ownPlayer->stop();
    }
}

void MediaPlayerView::setLeaveFullScreenAction(std::function<void()> action) {
    m_leaveAction = std::move(action);
    // Visibility follows whether the action is non-empty, so passing an empty function hides the
    // button again.
    m_leaveButton->setVisible(bool(m_leaveAction));
}

bool MediaPlayerView::eventFilter(QObject* watched, QEvent* event) {
    // m_video is checked because the filter is installed only for a picture, and m_video is null
    // for a sound.
    if (m_video && watched == m_video->viewport() && event->type() == QEvent::Resize) {
        fitPicture();
    }
    return QWidget::eventFilter(watched, event);
}

void MediaPlayerView::fitPicture() {
    if (!m_video || !m_videoItem) {
        return;
    }
    const QSizeF size(m_video->viewport()->size());
    // The item, the scene rect and the view's centre all take the viewport's size, so the
    // aspect-kept picture is centred with no scrolling.
    device::MediaPlayer::setPictureSize(m_videoItem, size);
    m_video->scene()->setSceneRect(QRectF(QPointF(0, 0), size));
    m_video->centerOn(m_videoItem);
}

void MediaPlayerView::updateControls() {
    if (!m_player) {
        return;
    }
    const bool playing = m_player->isPlaying();
    m_playButton->setIcon(controlIcon(playing));
    m_playButton->setToolTip(playing ? lang::text("PAUSE", "Pause") : lang::text("PLAY", "Play"));
    const qint64 duration = m_player->duration();
    // The range is reset on every refresh, so a duration that becomes known only after loading is
    // picked up by the next tick.
    m_slider->setRange(0, static_cast<int>(duration));
    // The knob is left where the user holds it until release.
    if (!m_dragging) {
        m_slider->setValue(static_cast<int>(m_player->position()));
    }
    m_timeLabel->setText(clockText(m_player->position()) + QStringLiteral(" / ") + clockText(duration));
}
