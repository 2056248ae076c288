#pragma once

#include "app/video/YouTubeProxyManager.h"

#include <functional>
#include <memory>
#include <optional>

// The paging of one video list: the kept record (the first page, with every later page's items appended and its
// token taken over), at most one page request in flight, and answers to superseded requests dropped. A reload (pull
// to refresh, a new search) supersedes whatever is under way, so a late answer to an old search never replaces the
// new results; a next page is asked for only while none is under way and the kept page names a token, so a second
// drag near the end sends nothing more. Failures keep the record and are reported for the list's inline error.
// GUI thread only.
template <typename Record>
class YouTubePageLoader {
public:
    // Sends the request for a page (the first one without a token) and answers its id, or 0 when nothing can be
    // asked for (neither a channel id nor a user name).
    using Fetch =
        std::function<quint64(const std::optional<QString>& pageToken, YouTubeProxyManager::Success<Record> success,
                              YouTubeProxyManager::Failure failure)>;

    void setFetch(Fetch fetch) { m_fetch = std::move(fetch); }
    // Called after every accepted answer (the record changed) and every failure.
    void setOnChanged(std::function<void()> changed) { m_changed = std::move(changed); }
    void setOnFailed(std::function<void(const Error&)> failed) { m_failed = std::move(failed); }

    const std::optional<Record>& record() const { return m_record; }
    bool isLoading() const { return m_inFlight; }
    int requestsSent() const { return m_sent; }

    // Drops the kept record (a new search shows nothing of the old one).
    void clear() {
        ++m_generation;
        m_inFlight = false;
        m_record.reset();
    }

    // Loads the first page again; the kept record stays visible until the answer replaces it.
    bool reload() {
        ++m_generation;
        m_inFlight = false;
        return send(std::nullopt, true);
    }

    // The next page, when the kept page names one and no request is under way.
    bool loadNextPage() {
        if (m_inFlight || !m_record || !m_record->nextPageToken) {
            return false;
        }
        return send(m_record->nextPageToken, false);
    }

private:
    bool send(const std::optional<QString>& token, bool first) {
        if (!m_fetch) {
            return false;
        }
        const quint64 generation = m_generation;
        // The proxy client may outlive this loader (the screens own both); an answer after it is gone is dropped.
        const std::weak_ptr<int> alive = m_alive;
        m_inFlight = true;
        const quint64 id = m_fetch(
            token,
            [this, alive, generation, first](const Record& page) {
                if (alive.expired() || generation != m_generation) {
                    return;
                }
                m_inFlight = false;
                if (first || !m_record) {
                    m_record = page;
                } else {
                    m_record->items.insert(m_record->items.end(), page.items.begin(), page.items.end());
                    m_record->nextPageToken = page.nextPageToken;
                }
                if (m_changed) {
                    m_changed();
                }
            },
            [this, alive, generation](const Error& error) {
                if (alive.expired() || generation != m_generation) {
                    return;
                }
                m_inFlight = false;
                if (m_failed) {
                    m_failed(error);
                }
            });
        if (id == 0) {
            m_inFlight = false;
            return false;
        }
        ++m_sent;
        return true;
    }

    Fetch m_fetch;
    std::function<void()> m_changed;
    std::function<void(const Error&)> m_failed;
    std::optional<Record> m_record;
    quint64 m_generation = 0;
    bool m_inFlight = false;
    int m_sent = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
