#include "platform/device/UserNotifications.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QVariantMap>

#include "fuzz/FuzzTarget.h"

namespace {

// Does with a payload what the app's delegate does: it takes the alert text and nothing else.
class ReadingDelegate final : public device::RemoteNotificationDelegate {
public:
    void didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray&) override {}
    void didFailToRegisterForRemoteNotificationsWithError(const Error&) override {}
    void didReceiveRemoteNotification(const QVariantMap& payload) override {
        const QString text = device::RemoteNotifications::alertText(payload);
        m_shown += text.isNull() ? 0 : 1;
    }

private:
    int m_shown = 0;
};

}  // namespace

// A push payload as it reaches the app: the JSON the push service carries, turned into a dictionary, delivered
// on the main queue to the app's handler.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ReadingDelegate delegate;
    device::RemoteNotifications::setDelegate(&delegate);
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytes(data, size));
    if (!document.isObject()) {
        return 0;
    }
    device::RemoteNotifications::deliver(document.toVariant().toMap());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    return {
        QByteArrayLiteral(R"({"aps":{"alert":"Neue Dokumente sind da","badge":3,"sound":"default"}})"),
        QByteArrayLiteral(R"({"aps":{"alert":{"title":"Katalog","body":"Der Katalog 2026 ist da"}},"id":"42"})"),
        QByteArrayLiteral(R"({"aps":{"alert":{"body":17}},"extra":[1,2,{"x":null}]})"),
        QByteArrayLiteral(R"({"aps":"alert"})"),
        QByteArrayLiteral(R"({"aps":{"content-available":1}})"),
        QByteArrayLiteral(R"({"aps":{"alert":"\u0000\ud83d\ude00 <b>fett</b>"}})"),
    };
}
