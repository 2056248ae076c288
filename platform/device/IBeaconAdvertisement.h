#pragma once

#include "platform/device/BeaconRanging.h"

#include <QByteArray>

#include <optional>

namespace device {

// The Bluetooth company identifier under which iBeacon frames travel in the manufacturer-specific data.
inline constexpr quint16 kIBeaconCompanyId = 0x004C;

// Reads an iBeacon frame from the manufacturer-specific data of an advertisement (the bytes after the company
// identifier): type 0x02, length 0x15, the 16-byte proximity UUID, major and minor (big-endian) and the signed
// measured power at one metre. The data comes over the air from any device in reach: anything that is not exactly
// such a frame is no beacon. `rssi` is what the radio heard; the accuracy is estimated from it.
std::optional<RangedBeacon> parseIBeaconAdvertisement(const QByteArray& manufacturerData, int rssi);

// Distance in metres from the heard signal and the beacon's power at one metre, by the log-distance path-loss model
// with the free-space exponent. Negative (no estimate) when either number cannot be a real reading.
double estimateBeaconAccuracy(int rssi, int measuredPower);

}  // namespace device
