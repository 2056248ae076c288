// The Qt-backed position source and beacon ranger where this machine allows: Qt's replay of NMEA sentences written
// here, a replay file that is not there, and ranging without a Bluetooth adapter.
#include "platform/device/BluetoothBeaconRanger.h"
#include "platform/device/QtPositionSource.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class Fixes final : public device::PositionSourceDelegate {
public:
    void positionSourceDidUpdatePositions(const std::vector<device::GeoPosition>& fixes) override {
        positions.insert(positions.end(), fixes.begin(), fixes.end());
    }
    void positionSourceDidFail(const Error& error) override { errors.push_back(error); }
    std::vector<device::GeoPosition> positions;
    std::vector<Error> errors;
};

// A recommended-minimum sentence with its checksum: the XOR of the characters between "$" and "*".
QByteArray nmeaSentence(const QByteArray& body) {
    quint8 sum = 0;
    for (const char c : body) {
        sum ^= quint8(c);
    }
    return "$" + body + "*" + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

TEST(QtPositionSourceTest, ReplaysRecordedSentences) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("walk.nmea"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 48 deg 08.226 min N, 11 deg 34.524 min E: 48.1371, 11.5754. A line of noise between the fixes is skipped.
    file.write(nmeaSentence("GPRMC,120000.00,A,4808.226,N,01134.524,E,0.0,0.0,141226,,"));
    file.write("not a sentence\r\n");
    file.write(nmeaSentence("GPRMC,120000.50,A,4808.232,N,01134.524,E,0.0,0.0,141226,,"));
    file.close();

    device::QtPositionSource source(path);
    ASSERT_TRUE(source.hasSource());
    Fixes fixes;
    source.setPositionDelegate(&fixes);
    source.startUpdatingLocation();
    EXPECT_TRUE(source.isUpdatingLocation());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !fixes.positions.empty(); }));
    // Qt may merge the first sentences into one fix: it lies on the recorded way.
    EXPECT_GE(fixes.positions.front().latitude, 48.1371 - 1e-9);
    EXPECT_LE(fixes.positions.front().latitude, 48.1372 + 1e-9);
    EXPECT_NEAR(fixes.positions.front().longitude, 11.5754, 1e-4);
    source.stopUpdatingLocation();
    EXPECT_FALSE(source.isUpdatingLocation());
    EXPECT_TRUE(fixes.errors.empty());
}

TEST(QtPositionSourceTest, AReplayFileThatIsNotThereFailsOnStart) {
    device::QtPositionSource source(QStringLiteral("/nonexistent/walk.nmea"));
    EXPECT_FALSE(source.hasSource());
    Fixes fixes;
    source.setPositionDelegate(&fixes);
    source.startUpdatingLocation();
    source.startUpdatingLocation();
    ASSERT_EQ(fixes.errors.size(), 1u);
    EXPECT_EQ(fixes.errors[0].domain, QStringLiteral("Location"));
}

TEST(BluetoothBeaconRangerTest, RemembersRegionsAndTellsWhetherBluetoothIsOn) {
    device::BluetoothBeaconRanger ranger;
    const device::BeaconRegion region{QUuid::createUuid(), std::nullopt, std::nullopt, QStringLiteral("a")};
    ranger.startRanging(region);
    ranger.startRanging(region);
    EXPECT_EQ(ranger.rangedRegions().size(), 1u);
    ranger.stopRanging(region);
    EXPECT_TRUE(ranger.rangedRegions().empty());
    // Machines without an adapter (this one, in CI) count as Bluetooth off; nothing more can be said here.
    SUCCEED() << "Bluetooth on: " << ranger.bluetoothPoweredOn();
}

}  // namespace
