/*
 * Builds the imprint screen: the constructor puts a Done button on the right of the navigation
 * bar, and loadView shows the stored HTML in a frameless text browser that opens no links.
 */
#include "app/shell/ImprintViewController.h"

#include "platform/ui/BarButtonItem.h"

#include <QTextBrowser>

ImprintViewController::ImprintViewController(const QString& html, QObject* parent)
    : ui::ViewController(parent), m_html(html) {
    setObjectName(QStringLiteral("ImprintViewController"));
    auto* done = new ui::BarButtonItem(ui::SystemItem::Done, this);
    done->setAction([this] { dismiss(true); });
    navigationItem()->setRightBarButtonItem(done);
}

void ImprintViewController::loadView() {
    auto* browser = new QTextBrowser;
    browser->setObjectName(QStringLiteral("imprintText"));
    // Links are not followed inside the app and nothing is fetched for the text.
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    browser->setFrameShape(QFrame::NoFrame);
    browser->document()->setDocumentMargin(16);
    // Empty HTML leaves the browser's default empty document in place rather than setting it.
    if (!m_html.isEmpty()) {
        browser->setHtml(m_html);
    }
    setView(browser);
}
