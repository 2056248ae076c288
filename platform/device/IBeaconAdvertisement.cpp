#include "platform/device/IBeaconAdvertisement.h"

#include <array>
#include <cmath>

namespace device {

namespace {

constexpr char kFrameType = 0x02;
constexpr char kFrameLength = 0x15;
constexpr int kFrameSize = 2 + 16 + 2 + 2 + 1;
// Free space; indoors the exponent is larger, which only makes near beacons look a little nearer.
constexpr double kPathLossExponent = 2.0;

quint16 bigEndian16(const QByteArray& bytes, int at) {
    return quint16((quint8(bytes[at]) << 8) | quint8(bytes[at + 1]));
}

}  // namespace

std::optional<RangedBeacon> parseIBeaconAdvertisement(const QByteArray& manufacturerData, int rssi) {
    if (manufacturerData.size() != kFrameSize || manufacturerData[0] != kFrameType ||
        manufacturerData[1] != kFrameLength) {
        return std::nullopt;
    }
    std::array<quint8, 16> uuidBytes{};
    for (int i = 0; i < 16; ++i) {
        uuidBytes[size_t(i)] = quint8(manufacturerData[2 + i]);
    }
    RangedBeacon beacon;
    beacon.proximityUuid = QUuid::fromRfc4122(
        QByteArray::fromRawData(reinterpret_cast<const char*>(uuidBytes.data()), qsizetype(uuidBytes.size())));
    beacon.major = bigEndian16(manufacturerData, 18);
    beacon.minor = bigEndian16(manufacturerData, 20);
    beacon.measuredPower = qint8(manufacturerData[22]);
    beacon.rssi = rssi;
    beacon.accuracy = estimateBeaconAccuracy(rssi, beacon.measuredPower);
    return beacon;
}

double estimateBeaconAccuracy(int rssi, int measuredPower) {
    // Radios report between about -127 and +20 dBm; 0 means nothing was heard. A beacon's power at one metre is
    // always below zero.
    if (rssi == 0 || rssi < -127 || rssi > 20 || measuredPower >= 0 || measuredPower < -127) {
        return -1;
    }
    return std::pow(10.0, double(measuredPower - rssi) / (10.0 * kPathLossExponent));
}

}  // namespace device
