// The PDF screen's drawing toolbar and its closing question. The toolbar stands on the right edge in portrait and
// along the bottom in landscape; it is rebuilt when the screen turns and keeps whether it is shown.
#include "QVRedlining/QVRedliningGradientButton.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "QVRedlining/QVRedliningStateManager.h"
#include "QVRedlining/RedliningLanguageSwitcher.h"
#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/foundation/theme/Theme.h"
#include "app/foundation/tracking/TrackEvent.h"
#include "app/shell/common/ToastMessage.h"
#include "app/viewer/PDFExportPopover.h"
#include "app/viewer/PDFViewController.h"
#include "platform/log/Log.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"

namespace {

using lang::text;

// Relays a question's answer, by button index (the cancel button is 0), to a block.
class AlertAnswer final : public AlertViewDelegate {
public:
    explicit AlertAnswer(std::function<void(int)> answer) : m_answer(std::move(answer)) {}
    void alertViewDidDismissWithButtonIndex(ui::AlertController&, int buttonIndex) override {
        if (m_answer) {
            m_answer(buttonIndex);
        }
    }

private:
    std::function<void(int)> m_answer;
};

}  // namespace

void PDFViewController::buttonRedliningTouched() {
    m_redliningMenuVisible = !m_redliningMenuVisible;
    if (m_redliningMenuVC) {
        m_redliningMenuVC->view()->setVisible(m_redliningMenuVisible);
        m_redliningMenuVC->setHelpMode(false);
    } else {
        m_redliningMenuVisible = true;
        _initMenu();
    }
    hideThumbScrollView(false);
    showNavBar(true, false);
    showRedliningToastMessage(m_redliningMenuVisible);
    if (!m_redliningMenuVisible) {
        QVRedliningStateManager& state = QVRedliningStateManager::getInstance();
        state.setPaintMode(false);
        state.setUserInteraction(true);
        if (m_redliningMenuVC) {
            m_redliningMenuVC->setUserInteractionButtonActive();
        }
        // Back to reading: the document pages, zooms and follows its links again.
        if (m_pdfViewController) {
            m_pdfViewController->setScrollEnabled(true);
            m_pdfViewController->setZoomEnabled(true);
            m_pdfViewController->setAnnotationsEnabled(true);
        }
    }
    setGestureRecognizersEnabled(!m_redliningMenuVisible);
}

void PDFViewController::_initMenu() {
    if (!isViewLoaded()) {
        return;
    }
    RedliningLanguageSwitcher::setLanguage(LanguageSwitcher::interfaceLanguage());
    if (m_redliningMenuVC) {
        m_redliningMenuVC->view()->hide();
        m_redliningMenuVC->removeFromParent();
        m_redliningMenuVC->deleteLater();
        m_redliningMenuVC = nullptr;
    }
    m_menuPortrait = view()->height() > view()->width();
    auto* menu = new QVRedliningMenuViewController(
        QString::fromLatin1(m_menuPortrait ? QVRedliningMenuViewController::kLayoutPortrait
                                           : QVRedliningMenuViewController::kLayoutLandscape),
        this);
    menu->setDelegate(this);
    QString drawingId;
    if (m_currentShareFile || !m_currentFile) {
        drawingId = m_currentShareFile ? m_currentShareFile->getUserRedliningId() : QString();
        QVRedliningObjectManager::getInstance().setPDFID(drawingId);
    } else {
        drawingId = m_currentFile->getUserRedliningId();
    }
    menu->setPdfID(drawingId);
    addChild(menu);
    menu->view()->setParent(view());
    m_redliningMenuVC = menu;
    placeRedliningMenu();
    menu->view()->setVisible(m_redliningMenuVisible);
    menu->setButtonActiveBorderColor(Theme::activeTheme().highlightColor());
    // Only a document the company lets its staff pass on may be mailed.
    if (QVRedliningGradientButton* mail = menu->mailButton()) {
        mail->setVisible(m_currentFile && m_currentFile->shareable());
    }
}

void PDFViewController::placeRedliningMenu() {
    if (!m_redliningMenuVC || !isViewLoaded()) {
        return;
    }
    const bool portrait = view()->height() > view()->width();
    if (portrait != m_menuPortrait) {
        // The screen turned: the toolbar is built again for the new edge and keeps whether it was shown; a hidden
        // one leaves the document to paging and reading.
        _initMenu();
        if (!m_redliningMenuVisible) {
            QVRedliningStateManager::getInstance().setPaintMode(false);
            QVRedliningStateManager::getInstance().setUserInteraction(true);
            m_redliningMenuVC->setUserInteractionButtonActive();
        }
        setGestureRecognizersEnabled(!m_redliningMenuVisible);
        return;
    }
    const QSize bar = m_redliningMenuVC->preferredBarSize();
    QWidget* root = view();
    int top = 0;
    if (ui::NavigationController* navigation = navigationController(); navigation && navigation->navigationBar()) {
        top = navigation->navigationBar()->height();
    }
    const QRect frame = portrait ? QRect(root->width() - bar.width(), top, bar.width(), root->height() - top)
                                 : QRect(0, root->height() - bar.height(), root->width(), bar.height());
    m_redliningMenuVC->view()->setGeometry(frame);
    m_redliningMenuVC->view()->raise();
}

void PDFViewController::showRedliningToastMessage(bool started) {
    if (!isViewLoaded()) {
        return;
    }
    showToastMessage(
        view(),
        started ? text("REDLINING_STARTED", "Redlining started") : text("REDLINING_FINISHED", "Redlining closed"),
        m_clock);
}

void PDFViewController::didTouchButton(QVRedliningGradientButton* button, int buttonType) {
    LOG_INFO(
        QStringLiteral("touched button type: %1").arg(QVRedliningMenuViewController::stringFromButtonType(buttonType)));
    // While the toolbar is up the screen's own taps are off. The toolbar also switches itself to the navigate tool
    // each time it is about to be shown, a hidden one included (as the screen comes back from a screen that covered
    // it): that is no touch of the user, and a screen without its toolbar keeps its taps.
    setGestureRecognizersEnabled(!m_redliningMenuVisible);
    if (!m_pdfViewController) {
        return;
    }
    if (buttonType == QVRedliningMenuViewController::kRLMenuButtonMail) {
        sendRedliningMail(button);
        return;
    }
    // The navigate tool gives the document back its paging, zooming and links; every drawing tool takes them.
    const bool navigate = buttonType == QVRedliningMenuViewController::kRLMenuButtonUserInteraction;
    m_pdfViewController->setScrollEnabled(navigate);
    m_pdfViewController->setZoomEnabled(navigate);
    m_pdfViewController->setAnnotationsEnabled(navigate);
}

void PDFViewController::askForRedliningSave() {
    QVRedliningObjectManager& drawings = QVRedliningObjectManager::getInstance();
    if (!drawings.redliningHasUnsavedChanges()) {
        closeScreen();
        return;
    }
    if (SettingsManager::sharedInstance().boolSettingInGroup(QString(settingkeys::kRedliningGroup),
                                                             QString(settingkeys::kAutoSaveRedlining))) {
        saveDrawingsAndClose();
        return;
    }
    const QPointer<PDFViewController> self(this);
    // Answers: Cancel (0), Yes (1), No (2).
    auto question = std::make_shared<AlertAnswer>([self](int answer) {
        if (!self) {
            return;
        }
        if (answer == 0) {
            // Cancel: the screen stays with its drawings unsaved.
            self->closingStopped();
            return;
        }
        if (answer == 1) {
            self->saveDrawingsAndClose();
            return;
        }
        self->m_discardDrawings = true;
        self->closeScreen();
    });
    AlertManager::sharedInstance().forceShowAlertWithTitle(
        text("REDLINING", "Redlining"),
        text("REDLINING_UNSAVED_ALERT",
             "The Document contains unsaved annotations.\nDo you want to save them?\n\nTip:\nYou can enable automatic "
             "saving in settings."),
        question, text("CANCEL", "Cancel"), {text("YES", "Yes"), text("NO", "No")});
}

void PDFViewController::saveDrawingsAndClose() {
    if (QVRedliningObjectManager::getInstance().saveRedliningToFile()) {
        closeScreen();
        return;
    }
    // Closing now would drop the drawings without a word. The user hears it and the screen stays with them; leaving
    // without them is a choice of its own, since a file that cannot be written may stay so.
    LOG_ERROR(QStringLiteral("The drawings could not be saved; the document stays open"));
    const QPointer<PDFViewController> self(this);
    // Answers: OK (0, the cancel button, stays), Discard (1).
    auto answer = std::make_shared<AlertAnswer>([self](int button) {
        if (!self) {
            return;
        }
        if (button != 1) {
            self->closingStopped();
            return;
        }
        self->m_discardDrawings = true;
        self->closeScreen();
    });
    AlertManager::sharedInstance().forceShowAlertWithTitle(
        text("ERROR", "Error"),
        text("REDLINING_SAVE_ERROR",
             "The annotations could not be saved. The document stays open so that they are not lost."),
        answer, text("OK", "Ok"), {text("DISCARD", "Discard")});
}

void PDFViewController::sendRedliningMail(QVRedliningGradientButton* button) {
    if (m_pdfViewController) {
        m_pdfViewController->setAllowDealloc(false);
    }
    m_isPresentingViewController = true;
    if (m_exportPopover) {
        m_exportPopover->deleteLater();
    }
    QWidget* toolbar = m_redliningMenuVC ? m_redliningMenuVC->view() : view();
    QRect anchor = button ? button->geometry() : QRect();
    if (button && button->parentWidget() && button->parentWidget() != toolbar) {
        anchor.moveTopLeft(button->parentWidget()->mapTo(toolbar, anchor.topLeft()));
    }
    m_exportPopover = m_currentShareFile
                          ? new PDFExportPopover(this, toolbar, tabBarController(), m_currentShareFile, anchor, this)
                          : new PDFExportPopover(this, toolbar, tabBarController(), m_currentFile, anchor, this);
    m_exportPopover->setClock(m_clock);
    const QPointer<PDFViewController> self(this);
    m_exportPopover->setCleanBlock([self] {
        if (!self) {
            return;
        }
        if (self->m_pdfViewController) {
            self->m_pdfViewController->setAllowDealloc(true);
        }
        self->m_isPresentingViewController = false;
    });
    // A share counts once it is made (mail sent, basket filled), not when the menu opens.
    m_exportPopover->setSharedBlock([self] {
        if (!self) {
            return;
        }
        const File* shared = self->m_currentFile
                                 ? self->m_currentFile
                                 : (self->m_currentShareFile ? self->m_currentShareFile->file() : nullptr);
        if (shared) {
            TrackEvent::eventWithType(TrackEvent::kDocShare,
                                      TrackEvent::documentLabel(shared->cmsID(), shared->title()), std::nullopt,
                                      QStringLiteral("PDFView"))
                .track();
        }
    });
    m_exportPopover->present();
}

void PDFViewController::checkForRedlinedShareFile() {
    if (!QVRedliningObjectManager::getInstance().redliningHasUnsavedChanges()) {
        closeScreen();
        return;
    }
    const QPointer<PDFViewController> self(this);
    // Answers: No (0, the cancel button), Yes (1).
    auto question = std::make_shared<AlertAnswer>([self](int answer) {
        if (!self) {
            return;
        }
        if (answer == 1) {
            self->exportToLinkBasket();
        } else {
            self->askForRedliningSave();
        }
    });
    AlertManager::sharedInstance().forceShowAlertWithTitle(
        text("EXPORT", "Export"),
        text("EXPORT_ALERT", "The document contains annotations. Do you want to export them?"), question,
        text("NO", "No"), {text("YES", "Yes")});
}

void PDFViewController::exportToLinkBasket() {
    if (!m_currentShareFile) {
        askForRedliningSave();
        return;
    }
    if (m_pdfViewController) {
        m_pdfViewController->setAllowDealloc(false);
    }
    // The export screen covers this one, which comes back from it as it was: with its bars, as the user left it.
    m_isPresentingViewController = true;
    File* file = m_currentShareFile->file();
    const QPointer<PDFViewController> self(this);
    PDFExportPopover::presentExportView(
        this, nullptr, m_currentShareFile, false,
        [self, file](const QList<int>& pages, const QString& savePath, bool drawingsBurnedIn) {
            PDFExportPopover::addExportToLinkBasket(file, pages, savePath, drawingsBurnedIn);
            if (!self) {
                return;
            }
            if (self->m_pdfViewController) {
                self->m_pdfViewController->setAllowDealloc(true);
            }
            self->askForRedliningSave();
        },
        m_clock,
        // The export screen could not be shown, or was left without a result: the screen stays.
        [self] {
            if (self) {
                self->closingStopped();
            }
        });
}
