#include "platform/device/IBeaconAdvertisement.h"

#include <QUuid>

#include "fuzz/FuzzTarget.h"

// The manufacturer-specific data of an advertisement as any device in radio reach may send it. The first byte stands
// for the heard signal strength, the rest is the data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const int rssi = -int(data[0]);
    const std::optional<device::RangedBeacon> beacon =
        device::parseIBeaconAdvertisement(fuzz::bytes(data + 1, size - 1), rssi);
    if (beacon) {
        // What the ranging reads of a beacon.
        volatile qsizetype text = beacon->uuidString().size();
        (void)text;
    }
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    const QUuid uuid = QUuid::fromString(QStringLiteral("E2C56DB5-DFFB-48D2-B060-D0F5A71096E0"));
    QByteArray frame;
    frame.append(char(65)).append(char(0x02)).append(char(0x15)).append(uuid.toRfc4122());
    frame.append(char(0x00)).append(char(0x01)).append(char(0x00)).append(char(0x07)).append(char(-59));
    QByteArray shortFrame = frame.left(10);
    QByteArray otherType = frame;
    otherType[1] = 0x10;
    return {frame, shortFrame, otherType, QByteArray(1, char(0))};
}
