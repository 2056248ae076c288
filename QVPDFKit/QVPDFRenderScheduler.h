#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <list>

class QVPDFImageView;

// Orders the kit's page renders on the GUI thread. The engine draws one page at a time for the whole process, so
// starting every render at once would let them take the engine in any order; instead renders wait here and only a
// couple run at a time, the lowest rank first: the pages on screen, then their neighbours by distance, thumbnails
// last. A render that waits can be re-ranked when the user pages on, and a newer request for the same image view
// replaces it, so work for pages left behind never reaches the engine.
class QVPDFRenderScheduler : public QObject {
    Q_OBJECT

public:
    // Ranks below kNeighbourRank render at high pool priority, ranks from kThumbnailRank at low.
    static constexpr int kVisibleRank = 0;
    static constexpr int kNeighbourRank = 1;
    static constexpr int kThumbnailRank = 1000;
    static constexpr int kDefaultRunning = 2;

    static QVPDFRenderScheduler& shared();

    // `start` begins the render of `view` and must end in the view's renderFinished. A render of the same view that
    // still waits is dropped for this one: its page is no longer wanted, or the newer request covers it.
    void submit(QVPDFImageView* view, int rank, std::function<void()> start);
    // A new rank for the view's waiting render; nothing when none waits.
    void rerank(QVPDFImageView* view, int rank);
    void cancel(QVPDFImageView* view);
    bool isWaiting(const QVPDFImageView* view) const;

    // While held, submissions only queue, so that a batch of them starts in rank order rather than in the order
    // they were made. Holds nest.
    void hold() { ++m_holds; }
    void release();
    // Holds the scheduler for a scope.
    class Batch {
    public:
        Batch() { shared().hold(); }
        ~Batch() { shared().release(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
    };

    int waitingCount() const { return static_cast<int>(m_waiting.size()); }
    int runningCount() const { return m_running; }
    int maxRunning() const { return m_maxRunning; }
    void setMaxRunning(int count);

private:
    struct Job {
        QPointer<QVPDFImageView> view;
        int rank = 0;
        quint64 order = 0;
        std::function<void()> start;
    };

    void pump();
    void finished();

    std::list<Job> m_waiting;
    int m_running = 0;
    int m_holds = 0;
    int m_maxRunning = kDefaultRunning;
    quint64 m_nextOrder = 0;
};
