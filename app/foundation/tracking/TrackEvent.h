#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// One usage event: what happened (the type), what it is about (the label), an optional amount and the screen that
// reports it. A plain value; copies may cross threads.
class TrackEvent {
public:
    enum Type : std::int32_t {
        kLogin = 1,
        kLogout = 2,
        kDocOpen = 3,
        kDocDownload = 4,
        kDocFavorite = 5,
        kDocShare = 6,
    };

    // A new event. The category of document events is the title of the content locale current when the event is
    // made (read here, so that an event sent later still names the locale it happened in).
    static TrackEvent eventWithType(std::int32_t type, const QString& label, std::optional<double> value,
                                    const QString& screenName);

    // Hands the event to the tracking manager, which sends it to every tracker while tracking is on.
    void track() const;

    std::int32_t trackEventType() const { return m_type; }
    const QString& label() const { return m_label; }
    std::optional<double> value() const { return m_value; }
    const QString& screenName() const { return m_screenName; }
    void setScreenName(const QString& screenName) { m_screenName = screenName; }

    // "login", "logout", "docOpen", "docDownload", "docFavorite", "docShare"; "unknown" for any other type.
    QString eventTypeString() const;
    // "Login", "Logout", the content locale's title for document events; "unknown" for any other type.
    QString category() const;
    // "screen: <screen>, type: <type text>, label: <label>, value: <value>": what the log says of an event.
    QString description() const;

    // The label of a document event: "ID - <server id>, Title - <title>".
    static QString documentLabel(std::optional<qint64> cmsID, const QString& title);

private:
    std::int32_t m_type = 0;
    QString m_label;
    std::optional<double> m_value;
    QString m_screenName;
    QString m_localeTitle;
};
