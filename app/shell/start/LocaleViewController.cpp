/*
 * Chooses the content locale for the current user in a full-screen chooser that dismisses itself.
 * viewWillAppear puts it in a waiting state. viewDidAppear calls getLocales, which either settles
 * a locale at once, reports a missing fixed locale through an alert, or shows the list, whose
 * buttons call choose. Every way out goes through dismissRunningCompletion or the alert's handler,
 * both guarded by m_dismissing so the chooser dismisses once, and only settle runs the chained
 * completion. layoutScreen places the prompt, list and Cancel as one centred column.
 */
#include "app/shell/start/LocaleViewController.h"

#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/theme/GradientButton.h"
#include "app/foundation/theme/Theme.h"
#include "app/foundation/theme/ThemeImageBuilder.h"
#include "app/shell/start/LocaleViewCell.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ContainerSupport.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <QPixmap>
#include <QResizeEvent>

#include <algorithm>

namespace {

// Margins and sizes of the centred column laid out by layoutScreen.
constexpr int kLocaleMargin = 16;
constexpr int kPromptHeight = 32;
constexpr int kGap = 16;
constexpr int kCancelHeight = 44;
constexpr int kCancelWidth = 200;

}  // namespace

LocaleViewController::LocaleViewController(std::function<void()> completion, QObject* parent)
    : ui::ViewController(parent), m_completion(std::move(completion)) {
    setObjectName(QStringLiteral("LocaleViewController"));
}

LocaleViewController::~LocaleViewController() = default;

// Each accessor builds the view first, so the widget exists when it is returned.
ui::TableView* LocaleViewController::tableView() {
    loadViewIfNeeded();
    return m_table;
}

ui::Label* LocaleViewController::promptLabel() {
    loadViewIfNeeded();
    return m_prompt;
}

ui::ActivityIndicator* LocaleViewController::activityIndicator() {
    loadViewIfNeeded();
    return m_indicator;
}

GradientButton* LocaleViewController::cancelButton() {
    loadViewIfNeeded();
    return m_cancel;
}

// Cancel shows only while the list does, that is while the prompt is visible, and never once the
// fixed country is reported gone. Before the view loads, the flag is only kept, and getLocales
// applies it later.
void LocaleViewController::setCancellable(bool cancellable) {
    m_cancellable = cancellable;
    if (isViewLoaded()) {
        m_cancel->setVisible(cancellable && m_prompt->isVisible() && !m_unavailable);
        layoutScreen();
    }
}

// Returns false without closing when the chooser has no way out. Otherwise it dismisses without
// running the completion.
bool LocaleViewController::cancelByEscape() {
    if (!m_cancellable || m_unavailable) {
        return false;
    }
    dismissRunningCompletion(false);
    return true;
}

ui::ImageView* LocaleViewController::backgroundView() {
    loadViewIfNeeded();
    return m_background;
}

Qt::ScreenOrientations LocaleViewController::supportedInterfaceOrientations() const {
    if (ui::Device::idiom() == ui::Idiom::Tablet) {
        return Qt::PortraitOrientation | Qt::LandscapeOrientation | Qt::InvertedPortraitOrientation |
               Qt::InvertedLandscapeOrientation;
    }
    return Qt::PortraitOrientation;
}

void LocaleViewController::loadView() {
    auto* view = new ui::detail::LayoutWidget;
    // The view calls back into layoutScreen whenever it lays itself out, so a resize recentres the
    // column.
    view->setLayoutFunction([this] { layoutScreen(); });
    m_background = new ui::ImageView(view);
    m_background->setContentMode(ui::ContentMode::ScaleToFill);

    m_prompt = new ui::Label(view);
    QFont title = m_prompt->font();
    title.setPixelSize(20);
    title.setWeight(QFont::DemiBold);
    m_prompt->setFont(title);
    m_prompt->setAlignment(Qt::AlignCenter);
    m_prompt->setAdjustsFontSizeToFitWidth(true);
    m_prompt->setMinimumScaleFactor(0.6);

    m_table = new ui::TableView(view);
    m_table->setFrameShape(QFrame::NoFrame);
    // Clear rows over the login background: neither the list nor its rows paint a background of their own.
    m_table->viewport()->setAutoFillBackground(false);
    m_table->setAutoFillBackground(false);
    m_table->setAllowsSelection(false);
    m_table->setRowHeight(LocaleViewCell::kRowHeight);
    m_table->registerCell(LocaleViewCell::kIdentifier, [] { return new LocaleViewCell; });
    m_table->setDataSource(this);
    m_table->setDelegate(this);

    m_cancel = new GradientButton(view);
    m_cancel->setObjectName(QStringLiteral("localeCancelButton"));
    QFont body = m_cancel->font();
    body.setPixelSize(17);
    m_cancel->setFont(body);
    m_cancel->setFocusPolicy(Qt::StrongFocus);
    m_cancel->hide();
    // The Cancel button takes the same path as Escape.
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { cancelByEscape(); });

    m_indicator = new ui::ActivityIndicator(view);
    m_indicator->setStyle(ui::ActivityIndicator::Style::Large);
    setView(view);
}

// Each appearance starts in the waiting state, with the prompt hidden and the spinner running,
// until getLocales decides what to show.
void LocaleViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    const Theme& theme = Theme::activeTheme();
    m_background->setImage(QPixmap::fromImage(ThemeImageBuilder::activeImageBuilder().loginBackgroundImage()));
    // The prompt and the spinner lie on the login gradient, however dark the theme makes it.
    const QColor text = theme.readableTextColor(theme.loginBackgroundColors());
    m_prompt->setTextColor(text);
    m_prompt->hide();
    m_indicator->setColor(text);
    m_indicator->startAnimating();
    switchUILanguage();
    layoutScreen();
}

void LocaleViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    getLocales();
    // When getLocales has just settled the fixed locale, m_dismissing is already set, so this call
    // returns at once and the completion is not dropped.
    if (m_locales.empty()) {
        // Nothing was granted: there is nothing to choose and nothing to complete.
        dismissRunningCompletion(false);
    }
}

void LocaleViewController::switchUILanguage() {
    loadViewIfNeeded();
    m_prompt->setText(
        LanguageSwitcher::get(QStringLiteral("CHOOSE_COUNTRY"), QStringLiteral("Please choose your country")));
    m_cancel->setTitle(LanguageSwitcher::get(QStringLiteral("CANCEL"), QStringLiteral("Cancel")));
}

void LocaleViewController::getLocales() {
    loadViewIfNeeded();
    m_locales.clear();
    // Without a current user the list stays empty. The predicate keeps the locales whose users
    // relation contains this user's object.
    if (User* user = AccountManager::currentUser()) {
        m_locales = store::records::findAllSorted<Locale>(
            QStringLiteral("title"), true, store::Predicate::contains(QStringLiteral("users"), user->objectID()));
    }

    // The decisions run in order. Exactly one locale settles the choice. Otherwise a non-zero
    // static id applies when per-user rights do not, even if that locale is not in the user's
    // list. Only after both is the list shown.
    if (m_locales.size() == 1) {
        settle(m_locales.front());
        return;
    }
    const qint64 staticLocaleId = AppSettings::staticLocaleId();
    if (!AppSettings::perUserRightsApply() && staticLocaleId != 0) {
        if (Locale* fixed = store::records::findFirstByAttribute<Locale>(QStringLiteral("cmsID"), staticLocaleId)) {
            settle(fixed);
        } else {
            // The deployment names a locale the server no longer has, and there is nothing the user could pick that
            // the deployment would accept: waiting cannot help, so the user learns why and goes back to the login.
            LOG_ERROR(QStringLiteral("Given static locale id didn't exists anymore!"));
            showUnavailableLocale();
        }
        return;
    }
    // This is the list stage. The relayout afterwards is needed because the height of the Cancel
    // band depends on whether Cancel is now visible.
    m_indicator->stopAnimating();
    m_prompt->show();
    m_cancel->setVisible(m_cancellable);
    m_table->reloadData();
    layoutScreen();
}

int LocaleViewController::numberOfRowsInSection(ui::TableView&, int) {
    return static_cast<int>(m_locales.size());
}

int LocaleViewController::heightForRowAt(ui::TableView&, const ui::IndexPath&) {
    return LocaleViewCell::kRowHeight;
}

ui::TableViewCell* LocaleViewController::cellForRowAt(ui::TableView& table, const ui::IndexPath& indexPath) {
    // The cell registered under kIdentifier is a LocaleViewCell, which is what makes the cast
    // hold.
    auto* cell = static_cast<LocaleViewCell*>(table.dequeueReusableCell(LocaleViewCell::kIdentifier, indexPath));
    const int row = indexPath.item;
    cell->button()->setTitle(m_locales.at(static_cast<std::size_t>(row))->title());
    // The row travels as the button's tag property and is read at click time, so choose gets the
    // row the cell shows when it is tapped.
    cell->button()->setProperty("tag", row);
    GradientButton* button = cell->button();
    // The cell is the context: a recycled cell drops this connection before it shows another row.
    connect(button, &QAbstractButton::clicked, cell, [this, button] { choose(button->property("tag").toInt()); });
    return cell;
}

void LocaleViewController::showUnavailableLocale() {
    // From here on Cancel and Escape stay unavailable, and the user leaves only through the alert.
    m_unavailable = true;
    m_indicator->stopAnimating();
    const QString title =
        LanguageSwitcher::get(QStringLiteral("LOCALE_UNAVAILABLE_TITLE"), QStringLiteral("Country not available"));
    const QString message = LanguageSwitcher::get(
        QStringLiteral("LOCALE_UNAVAILABLE_TEXT"),
        QStringLiteral("The country this app is set up for no longer exists on the server. Please contact your "
                       "administrator."));
    // The prompt says it too, so that the screen behind the alert does not look as if it still waited.
    m_prompt->setText(title);
    m_prompt->show();
    layoutScreen();
    auto alert = ui::AlertController::create(title, message);
    alert->addButton(LanguageSwitcher::get(QStringLiteral("BACK_TO_LOGIN"), QStringLiteral("Back to login")));
    // The alert may finish after the chooser is gone; the guarded pointer turns that into a no-op,
    // and m_dismissing keeps a second press from dismissing twice. The handler is copied out
    // before the unanimated dismissal, so the dismissal lambda never reads the controller.
    QPointer<LocaleViewController> self(this);
    alert->setCompletion([self](int, const QStringList&) {
        if (!self || self->m_dismissing) {
            return;
        }
        self->m_dismissing = true;
        std::function<void()> handler = self->m_returnToLogin;
        self->dismiss(false, [handler] {
            if (handler) {
                handler();
            }
        });
    });
    alert->show();
}

void LocaleViewController::addCompletion(std::function<void()> completion) {
    if (!completion) {
        return;
    }
    // Chains the completions: the new one runs after the existing one, which may be empty. For
    // example, constructed with A and then given addCompletion(B), the choice runs A and then B.
    m_completion = [first = std::move(m_completion), then = std::move(completion)] {
        if (first) {
            first();
        }
        then();
    };
}

void LocaleViewController::choose(int row) {
    // Rows outside the current list are ignored.
    if (row < 0 || row >= static_cast<int>(m_locales.size())) {
        return;
    }
    settle(m_locales.at(static_cast<std::size_t>(row)));
}

void LocaleViewController::settle(Locale* locale) {
    if (m_dismissing) {
        // A second tap while the chooser fades out changes nothing.
        return;
    }
    // The locale is made current before the dismissal starts, so the completion already sees it.
    LocaleManager::setCurrentLocale(locale);
    dismissRunningCompletion(true);
}

void LocaleViewController::dismissRunningCompletion(bool runCompletion) {
    if (m_dismissing) {
        return;
    }
    m_dismissing = true;
    // std::exchange empties m_completion, so a completion taken here can never run a second time.
    // With false, nothing runs after the dismissal.
    std::function<void()> completion = runCompletion ? std::exchange(m_completion, {}) : std::function<void()>();
    dismiss(true, [completion] {
        if (completion) {
            completion();
        }
    });
}

void LocaleViewController::layoutScreen() {
    // Does nothing until the view exists, because setCancellable may call it earlier.
    if (!isViewLoaded()) {
        return;
    }
    const QRect all = view()->rect();
    m_background->setGeometry(all);
    const QSize indicator = m_indicator->sizeHint();
    m_indicator->setGeometry(QRect(all.center() - QPoint(indicator.width() / 2, indicator.height() / 2), indicator));

    // One centred column: the prompt over the list (and the way out under it, where there is one), the group in the
    // middle of the screen while it fits and scrolling inside the list once it does not.
    const int width = std::min(kMaxListWidth, all.width() - 2 * kLocaleMargin);
    // Example on a 1024×768 view with 5 locales and no Cancel: width min(480, 992) = 480, left
    // 272, rows 300, available 768 − 64 − 32 − 16 = 656, list 300, group 348, top 210. On 390×844
    // with 20 locales and Cancel: width 358, rows 1200, available 672, so the list is 672 high and
    // scrolls, and top is 32.
    const int left = (all.width() - width) / 2;
    const int rows = static_cast<int>(m_locales.size()) * LocaleViewCell::kRowHeight;
    // isVisibleTo checks against the view, so the band counts even before the window itself is
    // shown.
    const int cancelBand = m_cancel->isVisibleTo(view()) ? kGap + kCancelHeight : 0;
    const int available = all.height() - 4 * kLocaleMargin - kPromptHeight - kGap - cancelBand;
    const int listHeight = std::max(0, std::min(rows, available));
    const int group = kPromptHeight + kGap + listHeight + cancelBand;
    const int top = std::max(2 * kLocaleMargin, (all.height() - group) / 2);
    m_prompt->setGeometry(left, top, width, kPromptHeight);
    m_table->setGeometry(left, top + kPromptHeight + kGap, width, listHeight);
    // Cancel is placed even while hidden, kGap under the list and at most 200 wide.
    const int cancelWidth = std::min(width, kCancelWidth);
    const int cancelTop = top + kPromptHeight + kGap + listHeight + kGap;
    m_cancel->setGeometry(left + (width - cancelWidth) / 2, cancelTop, cancelWidth, kCancelHeight);
}
