#pragma once

#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFRenderScheduler.h"
#include "platform/ui/Animation.h"

#include <QWidget>

#include <algorithm>

namespace backendtest {

// Whether what `window` shows has come to rest: no fade or transition runs, and no page of a PDF in it waits to be
// drawn or is being drawn. A picture of a screen, or a look at what it shows, waits for this rather than for a while,
// which a loaded machine can take many times longer to fill.
inline bool screensAtRest(const QWidget* window) {
    const QVPDFRenderScheduler& scheduler = QVPDFRenderScheduler::shared();
    if (ui::Animation::runningCount() != 0 || scheduler.waitingCount() != 0 || scheduler.runningCount() != 0) {
        return false;
    }
    const QList<QVPDFImageView*> pages = window ? window->findChildren<QVPDFImageView*>() : QList<QVPDFImageView*>();
    return std::all_of(pages.begin(), pages.end(),
                       [](const QVPDFImageView* page) { return page->pendingRenderCount() == 0; });
}

}  // namespace backendtest
