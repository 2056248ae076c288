/*
 * Keeps waiting render jobs in a list and starts them from pump while nothing holds the scheduler
 * and fewer than the maximum are running. Each pick takes the lowest rank among jobs whose view
 * still exists, with ties going to the earlier submission. It sets the view's pool priority from
 * that rank and counts the job as running. A guard object per job frees the slot once, on
 * renderFinished or on the view's destruction, and finished queues the next pump.
 */
#include "QVPDFKit/QVPDFRenderScheduler.h"

#include "QVPDFKit/QVPDFImageView.h"
#include "platform/core/Dispatch.h"

#include <algorithm>
#include <memory>

// Created on first use and never deleted.
QVPDFRenderScheduler& QVPDFRenderScheduler::shared() {
    static auto* const scheduler = new QVPDFRenderScheduler();
    return *scheduler;
}

void QVPDFRenderScheduler::setMaxRunning(int count) {
    m_maxRunning = std::max(1, count);
    pump();
}

void QVPDFRenderScheduler::submit(QVPDFImageView* view, int rank, std::function<void()> start) {
    cancel(view);
    m_waiting.push_back(Job{view, rank, m_nextOrder++, std::move(start)});
    pump();
}

void QVPDFRenderScheduler::rerank(QVPDFImageView* view, int rank) {
    for (Job& job : m_waiting) {
        if (job.view == view) {
            job.rank = rank;
        }
    }
}

void QVPDFRenderScheduler::cancel(QVPDFImageView* view) {
    // Jobs whose view was destroyed are swept along with any cancel or resubmission.
    m_waiting.remove_if([view](const Job& job) { return job.view == view || !job.view; });
}

bool QVPDFRenderScheduler::isWaiting(const QVPDFImageView* view) const {
    return std::any_of(m_waiting.begin(), m_waiting.end(), [view](const Job& job) { return job.view == view; });
}

void QVPDFRenderScheduler::release() {
    // A release with no hold does nothing, and only the outermost release pumps.
    if (m_holds > 0 && --m_holds == 0) {
        pump();
    }
}

void QVPDFRenderScheduler::pump() {
    while (m_holds == 0 && m_running < m_maxRunning && !m_waiting.empty()) {
        auto best = m_waiting.end();
        for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
            if (!it->view) {
                continue;
            }
            // Example: rank 3 with order 5 against rank 3 with order 2 picks order 2.
            if (best == m_waiting.end() || it->rank < best->rank ||
                (it->rank == best->rank && it->order < best->order)) {
                best = it;
            }
        }
        // Only jobs with destroyed views are left, so none can start.
        if (best == m_waiting.end()) {
            m_waiting.clear();
            return;
        }
        Job job = std::move(*best);
        m_waiting.erase(best);
        QVPDFImageView* view = job.view;
        // Rank 0 maps to High, ranks 1 to 999 to Default, and 1000 and above to Low.
        view->setRenderPriority(job.rank < kNeighbourRank   ? dispatch::Priority::High
                                : job.rank < kThumbnailRank ? dispatch::Priority::Default
                                                            : dispatch::Priority::Low);
        ++m_running;
        // Exactly one of the two ends the slot: the render's end, or the view going away before it.
        auto* guard = new QObject(this);
        // Shared by both connections, so the second of the two signals finds it set and frees
        // nothing.
        auto done = std::make_shared<bool>(false);
        const auto release = [this, guard, done] {
            if (*done) {
                return;
            }
            *done = true;
            guard->deleteLater();
            finished();
        };
        connect(view, &QVPDFImageView::renderFinished, guard, release, Qt::SingleShotConnection);
        connect(view, &QObject::destroyed, guard, release, Qt::SingleShotConnection);
        // Connected before starting, so a renderFinished emitted inside start still frees the
        // slot.
        job.start();
    }
}

void QVPDFRenderScheduler::finished() {
    --m_running;
    // The next start runs from the event loop, not from inside the render's delivery.
    dispatch::mainQueue().async([this] { pump(); });
}
