// The platform's location pieces without radios: the iBeacon frame reader, the distance and coordinate checks, the
// location script reader and the scripted source played on a manual clock.
#include "platform/core/Clock.h"
#include "platform/device/GeoGrid.h"
#include "platform/device/IBeaconAdvertisement.h"
#include "platform/device/LocationSource.h"
#include "platform/device/LocationSources.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Built from the same text as kUuidText, so a test can check both the parsed QUuid and its printed
// form against one source.
const QUuid kUuid = QUuid::fromString(QStringLiteral("E2C56DB5-DFFB-48D2-B060-D0F5A71096E0"));
const char* kUuidText = "E2C56DB5-DFFB-48D2-B060-D0F5A71096E0";
// A second proximity UUID, so that ranging tests can tell two regions and their beacons apart.
const char* kOtherUuidText = "F7826DA6-4FA2-4E98-8024-BC5B71E0893E";

// An iBeacon frame as it comes after the company identifier.
QByteArray frame(const QUuid& uuid, quint16 major, quint16 minor, qint8 power) {
    // The frame is two header bytes, 0x02 and then 0x15 (21, the count of bytes that follow: 16 of
    // UUID, 2 of major, 2 of minor, 1 of power), so a whole frame is 23 bytes long.
    QByteArray bytes;
    // toRfc4122 gives the 16 UUID bytes in big-endian order.
    bytes.append(char(0x02)).append(char(0x15)).append(uuid.toRfc4122());
    // Major and minor go high byte first, so 0x1234 becomes 0x12 then 0x34.
    bytes.append(char(major >> 8)).append(char(major & 0xFF)).append(char(minor >> 8)).append(char(minor & 0xFF));
    // The cast keeps the two's-complement byte of the signed power, so -59 is stored as 0xC5.
    bytes.append(char(power));
    return bytes;
}

// The frame carries -59 as its measured power, and -59 is also the RSSI passed in, so the distance
// estimate must come out at exactly one metre.
TEST(IBeaconAdvertisementTest, ReadsTheFieldsOfAFrame) {
    const std::optional<device::RangedBeacon> beacon =
        device::parseIBeaconAdvertisement(frame(kUuid, 0x1234, 0xFFFE, -59), -59);
    ASSERT_TRUE(beacon.has_value());
    EXPECT_EQ(beacon->proximityUuid, kUuid);
    EXPECT_EQ(beacon->uuidString(), QString::fromLatin1(kUuidText));
    EXPECT_EQ(beacon->major, 0x1234);
    EXPECT_EQ(beacon->minor, 0xFFFE);
    EXPECT_EQ(beacon->measuredPower, -59);
    EXPECT_EQ(beacon->rssi, -59);
    EXPECT_DOUBLE_EQ(beacon->accuracy, 1.0);
}

// Each variant differs from the 23-byte good frame in one way, and any of these differences must
// make the parse fail.
TEST(IBeaconAdvertisementTest, AnythingButAnExactFrameIsNoBeacon) {
    const QByteArray good = frame(kUuid, 1, 2, -59);
    QByteArray wrongType = good;
    wrongType[0] = 0x03;
    QByteArray wrongLength = good;
    wrongLength[1] = 0x16;
    // In order: no bytes at all, one byte short (22), one trailing byte too many (24), a type byte
    // of 0x03, and a declared length of 0x16 while only 21 bytes follow.
    for (const QByteArray& bytes : {QByteArray(), good.left(22), good + QByteArray(1, '\0'), wrongType, wrongLength}) {
        // The failing input is printed in hex, so the report shows which variant was accepted.
        EXPECT_FALSE(device::parseIBeaconAdvertisement(bytes, -60).has_value()) << bytes.toHex().toStdString();
    }
}

// The distance is tenfold for every 20 dB by which the RSSI falls below the measured power: -79
// against -59 gives 10 m and -39 gives 0.1 m. An RSSI of 0, -200 or +25, a power of 0 or -128 all
// give -1, meaning no estimate.
TEST(IBeaconAdvertisementTest, EstimatesTheDistanceFromTheSignal) {
    struct Case {
        int rssi;
        int power;
        double metres;
    };
    for (const Case& c : {Case{-59, -59, 1.0}, Case{-79, -59, 10.0}, Case{-39, -59, 0.1}, Case{0, -59, -1},
                          Case{-60, 0, -1}, Case{-200, -59, -1}, Case{-60, -128, -1}, Case{25, -59, -1}}) {
        // The estimate is computed through powers, so it is compared within 1e-9 rather than
        // exactly.
        EXPECT_NEAR(device::estimateBeaconAccuracy(c.rssi, c.power), c.metres, 1e-9) << c.rssi << " " << c.power;
    }
}

// Hyphenated text is read in upper case, in lower case and wrapped in braces.
TEST(ProximityUuidTest, ReadsTheUsualFormsOnly) {
    EXPECT_EQ(device::proximityUuidFromText(QString::fromLatin1(kUuidText)), kUuid);
    EXPECT_EQ(device::proximityUuidFromText(QString::fromLatin1(kUuidText).toLower()), kUuid);
    EXPECT_EQ(device::proximityUuidFromText(QStringLiteral("{%1}").arg(QString::fromLatin1(kUuidText))), kUuid);
    EXPECT_EQ(device::proximityUuidFromText(QStringLiteral("00000000-0000-0000-0000-000000000000")), QUuid());
    // Refused: the empty string, words, the same 32 digits without hyphens, a non-hex digit, and a
    // trailing suffix.
    for (const char* text : {"", "not a uuid", "E2C56DB5DFFB48D2B060D0F5A71096E0",
                             "E2C56DB5-DFFB-48D2-B060-D0F5A71096EG", "E2C56DB5-DFFB-48D2-B060-D0F5A71096E0-1"}) {
        EXPECT_FALSE(device::proximityUuidFromText(QString::fromLatin1(text)).has_value()) << text;
    }
}

// The two points share a longitude and differ by one degree of latitude, so the expected value is
// the circumference divided by 360.
TEST(PositioningTest, MeasuresDistancesOnTheEarth) {
    // One degree along a meridian is a 360th of the earth's circumference.
    EXPECT_NEAR(device::distanceInMetres(48.0, 11.0, 49.0, 11.0), 2 * M_PI * device::kEarthRadiusMetres / 360, 1e-6);
    // The same point twice must give exactly zero, not a rounding residue.
    EXPECT_DOUBLE_EQ(device::distanceInMetres(48.1371, 11.5754, 48.1371, 11.5754), 0.0);
    // Across the date line the short way.
    EXPECT_NEAR(device::distanceInMetres(0, 179.9995, 0, -179.9995), 111.19, 0.01);
}

// The bounds are inclusive: ±90 and ±180 are accepted, anything just past them is refused, and so
// are NaN and infinity.
TEST(PositioningTest, TellsCoordinatesOnTheEarthFromTheRest) {
    struct Case {
        double latitude;
        double longitude;
        bool valid;
    };
    for (const Case& c : {Case{0, 0, true}, Case{90, 180, true}, Case{-90, -180, true}, Case{90.0001, 0, false},
                          Case{0, -180.0001, false}, Case{NAN, 0, false}, Case{0, INFINITY, false}}) {
        EXPECT_EQ(device::isValidCoordinate(c.latitude, c.longitude), c.valid) << c.latitude << "," << c.longitude;
    }
}

// When the JSON does not read as a script, the EXPECT fails the test without stopping it, and an
// empty default script is returned so the caller's own checks can still run.
device::LocationScript readScript(const json& script) {
    // The JSON is serialised to bytes first, so the same byte reader that serves files is
    // exercised.
    auto read = device::LocationScript::read(QByteArray::fromStdString(script.dump()));
    EXPECT_TRUE(std::holds_alternative<device::LocationScript>(read));
    return std::holds_alternative<device::LocationScript>(read) ? std::get<device::LocationScript>(read)
                                                                : device::LocationScript();
}

// The steps are listed out of time order on purpose. The reader sorts them by "at", which is given
// in seconds and kept as milliseconds: 4.5 becomes 4500 ms.
TEST(LocationScriptTest, ReadsAWalkInTimeOrder) {
    const device::LocationScript script = readScript(
        {{"bluetooth", false},
         {"steps",
          {{{"at", 4.5},
            {"beacons", {{{"uuid", kUuidText}, {"major", 1}, {"minor", 7}, {"rssi", -79}, {"measuredPower", -59}}}}},
           {{"at", 0}, {"position", {{"latitude", 48.1371}, {"longitude", 11.5754}, {"accuracy", 10}}}},
           {{"at", 9}, {"beacons", json::array()}, {"bluetooth", true}},
           {{"at", 4.5},
            {"beacons", {{{"uuid", kOtherUuidText}, {"major", 0}, {"minor", 65535}, {"accuracy", -3}}}}}}}});
    // The top-level "bluetooth" value sets the starting state.
    EXPECT_FALSE(script.bluetoothPoweredOn);
    EXPECT_EQ(script.skipped, 0);
    ASSERT_EQ(script.steps.size(), 4u);
    EXPECT_EQ(script.steps[0].at, 0ms);
    ASSERT_TRUE(script.steps[0].position.has_value());
    EXPECT_DOUBLE_EQ(script.steps[0].position->latitude, 48.1371);
    // A position's "accuracy" key becomes horizontalAccuracy.
    EXPECT_DOUBLE_EQ(script.steps[0].position->horizontalAccuracy, 10);
    // Steps of the same time keep their file order.
    EXPECT_EQ(script.steps[1].at, 4500ms);
    ASSERT_EQ(script.steps[1].beacons->size(), 1u);
    EXPECT_EQ(script.steps[1].beacons->at(0).minor, 7);
    // This beacon has an RSSI and a measured power but no accuracy. Its accuracy is therefore
    // estimated: 20 dB below -59 gives 10 m.
    EXPECT_NEAR(script.steps[1].beacons->at(0).accuracy, 10.0, 1e-9);
    EXPECT_EQ(script.steps[2].beacons->at(0).uuidString(), QString::fromLatin1(kOtherUuidText));
    // A given accuracy of -3 is stored as -1, the same "unknown" value the estimate uses.
    EXPECT_DOUBLE_EQ(script.steps[2].beacons->at(0).accuracy, -1);
    EXPECT_TRUE(script.steps[3].beacons->empty());
    // The step at 9 s turns Bluetooth on for that step only.
    EXPECT_EQ(script.steps[3].bluetoothPoweredOn, true);
}

// Every entry below is refused on its own, so the skipped counter must rise once for each of them.
TEST(LocationScriptTest, LeavesOutWhatHasTheWrongTypeOrIsOutOfRange) {
    const json goodBeacon = {{"uuid", kUuidText}, {"major", 1}, {"minor", 2}};
    // Copies the valid beacon and overrides a single key, so that only one thing is wrong in each
    // bad beacon.
    auto beaconWith = [&](const char* key, const json& value) {
        json beacon = goodBeacon;
        beacon[key] = value;
        return beacon;
    };
    // Bad steps: negative, textual, too large or missing time; a non-boolean Bluetooth state;
    // latitude or longitude out of range; a textual latitude; a missing longitude; a negative
    // accuracy; beacons that are not an array; and a step that is not an object. That makes 12.
    const json badSteps = json::array({
        {{"at", -1}, {"bluetooth", true}},
        {{"at", "3"}, {"bluetooth", true}},
        {{"at", 1e12}, {"bluetooth", true}},
        {{"bluetooth", true}},
        {{"at", 1}, {"bluetooth", "on"}},
        {{"at", 1}, {"position", {{"latitude", 90.5}, {"longitude", 0}}}},
        {{"at", 1}, {"position", {{"latitude", 0}, {"longitude", -181}}}},
        {{"at", 1}, {"position", {{"latitude", "48.1"}, {"longitude", 11.5}}}},
        {{"at", 1}, {"position", {{"latitude", 48.1}}}},
        {{"at", 1}, {"position", {{"latitude", 48.1}, {"longitude", 11.5}, {"accuracy", -1}}}},
        {{"at", 1}, {"beacons", "all"}},
        "a step",
    });
    // Bad beacons: a bad or non-text UUID; major or minor out of range, fractional or textual; an
    // RSSI of +21; a measured power of 0; a textual accuracy; the largest unsigned 64-bit value;
    // and an array in place of an object. The final goodBeacon is the only one kept.
    const json badBeacons = json::array({
        beaconWith("uuid", "no uuid"),
        beaconWith("uuid", 5),
        beaconWith("major", 65536),
        beaconWith("minor", -1),
        beaconWith("major", 1.5),
        beaconWith("minor", "2"),
        beaconWith("rssi", 21),
        beaconWith("measuredPower", 0),
        beaconWith("accuracy", "near"),
        beaconWith("major", 18446744073709551615ull),
        json::array(),
        goodBeacon,
    });
    json steps = badSteps;
    // The step holding the beacons is itself valid, so it survives with just its one good beacon.
    steps.push_back({{"at", 2}, {"beacons", badBeacons}});
    // "bluetooth" is given as the number 1, not a boolean, so it is refused and counted like any
    // other bad entry.
    const device::LocationScript script = readScript({{"bluetooth", 1}, {"steps", steps}});
    // Every bad step and beacon, and the Bluetooth state that is no boolean.
    EXPECT_EQ(script.skipped, int(badSteps.size() + badBeacons.size() - 1 + 1));
    // The refused value leaves the state at its default, which is powered on.
    EXPECT_TRUE(script.bluetoothPoweredOn);
    ASSERT_EQ(script.steps.size(), 1u);
    ASSERT_EQ(script.steps[0].beacons->size(), 1u);
    EXPECT_EQ(script.steps[0].beacons->at(0).minor, 2);
}

// Each input must give an error in the "Location" domain: an array at the top level, cut-off JSON,
// no bytes at all, and one byte past kMaxBytes.
TEST(LocationScriptTest, RefusesWhatIsTooLargeOrNoObject) {
    for (const QByteArray& bytes : {QByteArray("[1, 2]"), QByteArray("{\"steps\": "), QByteArray(),
                                    QByteArray(device::LocationScript::kMaxBytes + 1, ' ')}) {
        auto read = device::LocationScript::read(bytes);
        ASSERT_TRUE(std::holds_alternative<Error>(read)) << bytes.left(20).toStdString();
        EXPECT_EQ(std::get<Error>(read).domain, QStringLiteral("Location"));
    }
    // A path that cannot be opened also gives an error and not an empty script.
    auto missing = device::LocationScript::readFile(QStringLiteral("/nonexistent/walk.json"));
    EXPECT_TRUE(std::holds_alternative<Error>(missing));
}

// All steps share time 0, so sorting cannot change which ones are kept. Only the first kMaxSteps
// survive, and the 5 past the limit are counted as skipped.
TEST(LocationScriptTest, KeepsAtMostTheStepLimit) {
    json steps = json::array();
    for (std::size_t i = 0; i < device::LocationScript::kMaxSteps + 5; ++i) {
        steps.push_back({{"at", 0}, {"bluetooth", true}});
    }
    const device::LocationScript script = readScript({{"steps", steps}});
    EXPECT_EQ(script.steps.size(), device::LocationScript::kMaxSteps);
    EXPECT_EQ(script.skipped, 5);
}

// Records what the scripted source reports.
class Recorder final : public device::PositionSourceDelegate, public device::BeaconRangingDelegate {
public:
    // Appends each batch instead of replacing it, so tests can count every fix reported across all
    // calls.
    void positionSourceDidUpdatePositions(const std::vector<device::GeoPosition>& fixes) override {
        positions.insert(positions.end(), fixes.begin(), fixes.end());
    }
    void positionSourceDidFail(const Error& error) override { errors.push_back(error); }
    void didRangeBeacons(const std::vector<device::RangedBeacon>& beacons,
                         const device::BeaconRegion& region) override {
        // The region's identifier is kept with each pass, so a test can tell which region heard
        // which beacons.
        passes.push_back({region.identifier, beacons});
    }
    void rangingDidFail(const device::BeaconRegion&, const Error& error) override { errors.push_back(error); }
    void bluetoothStateChanged(bool poweredOn) override { bluetooth.push_back(poweredOn); }

    std::vector<device::GeoPosition> positions;
    std::vector<std::pair<QString, std::vector<device::RangedBeacon>>> passes;
    std::vector<Error> errors;
    std::vector<bool> bluetooth;
};

// The identifier is the UUID text itself. Major and minor are left unset, so every beacon with
// that UUID belongs to the region.
device::BeaconRegion region(const char* uuid) {
    return device::BeaconRegion{*device::proximityUuidFromText(QString::fromLatin1(uuid)), std::nullopt, std::nullopt,
                                QString::fromLatin1(uuid)};
}

// Only the fields these tests compare are set; the rest keep RangedBeacon's defaults.
device::RangedBeacon beacon(const char* uuid, quint16 major, quint16 minor, double accuracy) {
    device::RangedBeacon ranged;
    ranged.proximityUuid = *device::proximityUuidFromText(QString::fromLatin1(uuid));
    ranged.major = major;
    ranged.minor = minor;
    ranged.accuracy = accuracy;
    return ranged;
}

// The script's steps fall at 1, 2, 3, 4 and 5 seconds on the manual clock, so each advance below
// decides exactly which steps have run.
TEST(LocationSourceTest, PlaysAScriptOnItsClockAndReportsOnlyWhileAsked) {
    dispatch::ManualClock clock;
    device::LocationSource source(clock);
    Recorder recorder;
    source.setPositionDelegate(&recorder);
    source.setRangingDelegate(&recorder);
    source.play(readScript({{"steps",
                             {{{"at", 1}, {"position", {{"latitude", 48.0}, {"longitude", 11.0}}}},
                              {{"at", 2}, {"position", {{"latitude", 48.001}, {"longitude", 11.0}}}},
                              {{"at", 3},
                               {"beacons",
                                {{{"uuid", kUuidText}, {"major", 1}, {"minor", 2}, {"accuracy", 1.5}},
                                 {{"uuid", kOtherUuidText}, {"major", 3}, {"minor", 4}, {"accuracy", 0.5}}}}},
                              {{"at", 4}, {"bluetooth", false}},
                              {{"at", 5}, {"beacons", json::array()}}}}}));
    // Nothing has run yet, because the clock has not moved.
    EXPECT_EQ(source.pendingSteps(), 5u);

    // Not updating: the first position is kept but not told.
    clock.advance(1s);
    EXPECT_TRUE(recorder.positions.empty());
    // Starting the updates does not report at once. The current position is told on the clock's
    // next turn, which is what advance(0ms) provides.
    source.startUpdatingLocation();
    clock.advance(0ms);
    ASSERT_EQ(recorder.positions.size(), 1u);
    EXPECT_DOUBLE_EQ(recorder.positions[0].latitude, 48.0);
    // At 2 s the second step runs, and it is reported straight away because updating is now on.
    clock.advance(1s);
    ASSERT_EQ(recorder.positions.size(), 2u);
    EXPECT_DOUBLE_EQ(recorder.positions[1].latitude, 48.001);

    // Each region hears only its own beacons.
    source.startRanging(region(kUuidText));
    // The region is started at 2 s, before any beacon step, so its first pass comes back empty.
    clock.advance(0ms);
    ASSERT_EQ(recorder.passes.size(), 1u);
    EXPECT_TRUE(recorder.passes[0].second.empty());
    source.startRanging(region(kOtherUuidText));
    // Advancing to 3 s gives two more passes. passes[1] is the second region's empty first pass;
    // then the beacon step brings one pass per region, in the order the regions were started.
    clock.advance(1s);
    ASSERT_EQ(recorder.passes.size(), 4u);
    EXPECT_EQ(recorder.passes[2].first, QString::fromLatin1(kUuidText));
    ASSERT_EQ(recorder.passes[2].second.size(), 1u);
    EXPECT_EQ(recorder.passes[2].second[0].minor, 2);
    EXPECT_EQ(recorder.passes[3].first, QString::fromLatin1(kOtherUuidText));
    ASSERT_EQ(recorder.passes[3].second.size(), 1u);
    EXPECT_EQ(recorder.passes[3].second[0].minor, 4);

    // Bluetooth off: the state is told and ranging falls silent.
    clock.advance(2s);
    EXPECT_EQ(recorder.bluetooth, std::vector<bool>{false});
    EXPECT_EQ(recorder.passes.size(), 4u);
    EXPECT_EQ(source.pendingSteps(), 0u);
    EXPECT_TRUE(source.visibleBeacons().empty());

    source.stopUpdatingLocation();
    // With updating stopped, a position set by hand is stored but not told. The -1 is the
    // unknown-accuracy value.
    source.setPosition({47.0, 11.0, -1, {}});
    EXPECT_EQ(recorder.positions.size(), 2u);
    // No error is reported anywhere in the whole run.
    EXPECT_TRUE(recorder.errors.empty());
}

TEST(LocationSourceTest, RangesTheSameRegionOnceAndForgetsStoppedOnes) {
    dispatch::ManualClock clock;
    device::LocationSource source(clock);
    Recorder recorder;
    source.setRangingDelegate(&recorder);
    source.setVisibleBeacons({beacon(kUuidText, 1, 2, 2.0)});
    // Starting the same region twice keeps a single entry in rangedRegions, while rangingStarts
    // still counts both calls.
    source.startRanging(region(kUuidText));
    source.startRanging(region(kUuidText));
    EXPECT_EQ(source.rangedRegions().size(), 1u);
    EXPECT_EQ(source.rangingStarts(), 2);
    source.stopRanging(region(kUuidText));
    EXPECT_TRUE(source.rangedRegions().empty());
    // A visible beacon matches the region, yet the pass that was due is not delivered, because the
    // region was stopped before the clock turned.
    clock.advance(0ms);
    EXPECT_TRUE(recorder.passes.empty());
}

// The clock outlives the source, so calls scheduled by the source are still queued on it when the
// source is destroyed.
TEST(LocationSourceTest, ACallDueAfterTheSourceWentDoesNothing) {
    dispatch::ManualClock clock;
    Recorder recorder;
    {
        device::LocationSource source(clock);
        source.setPositionDelegate(&recorder);
        source.setPosition({48.0, 11.0, -1, {}});
        source.startUpdatingLocation();
        source.startRanging(region(kUuidText));
        // Updating, ranging and a script step are all pending when the block ends and the source
        // is destroyed.
        source.play(readScript({{"steps", {{{"at", 1}, {"position", {{"latitude", 1}, {"longitude", 2}}}}}}}));
    }
    // The advance reaches every one of those calls, and none of them may report to the recorder.
    clock.advance(5s);
    EXPECT_TRUE(recorder.positions.empty());
}

// The script path travels in FOLIORO_LOCATION_SCRIPT, so makeLocationSources plays that script
// instead of using real sensors.
TEST(LocationSourcesTest, AScriptInTheEnvironmentPlaysOnTheScriptedSource) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("walk.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(
        json{{"steps", {{{"at", 1}, {"position", {{"latitude", 52.0}, {"longitude", 13.0}}}}}}}.dump()));
    file.close();
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("FOLIORO_LOCATION_SCRIPT"), path);
    dispatch::ManualClock clock;
    const device::LocationSources sources = device::makeLocationSources(environment, clock);
    ASSERT_NE(sources.positions, nullptr);
    // Positions and beacons must be one LocationSource object. Both sides are compared as void*
    // because the two members have different interface types.
    EXPECT_EQ(static_cast<void*>(dynamic_cast<device::LocationSource*>(sources.positions.get())),
              static_cast<void*>(dynamic_cast<device::LocationSource*>(sources.beacons.get())));
    Recorder recorder;
    sources.positions->setPositionDelegate(&recorder);
    sources.positions->startUpdatingLocation();
    // The script step at 1 s runs on the ManualClock handed to makeLocationSources.
    clock.advance(1s);
    ASSERT_EQ(recorder.positions.size(), 1u);
    EXPECT_DOUBLE_EQ(recorder.positions[0].latitude, 52.0);
}

}  // namespace

namespace gridtest {

using device::GeoGrid;

// Every point the grid hands over for a query, checked against measuring all of them.
TEST(GeoGridTest, HandsOverEveryPointWithinTheRadius) {
    // The query results below are checked against measuring every point directly, so the point set
    // mixes several layouts.
    std::vector<GeoGrid::Point> points;
    // A dense patch, a sparse spread over the globe, and points at the date line and near the poles.
    for (int i = 0; i < 400; ++i) {
        // A 20 by 20 patch with steps of 0.0003° of latitude (about 33 m) and 0.0004° of
        // longitude.
        points.push_back({48.0 + (i % 20) * 0.0003, 11.0 + (i / 20) * 0.0004});
    }
    for (int i = 0; i < 400; ++i) {
        // The multipliers spread the points over latitudes -85 to 84 and longitudes -180 to 179.
        points.push_back({-85.0 + (i * 37 % 170), -180.0 + (i * 53 % 360)});
    }
    // Edge points: both sides of the date line, just short of the north pole at two longitudes,
    // and the south pole itself.
    for (const GeoGrid::Point& edge : {GeoGrid::Point{0, 180}, GeoGrid::Point{0, -179.9999}, GeoGrid::Point{89.9999, 0},
                                       GeoGrid::Point{89.9999, 179}, GeoGrid::Point{-90, 0}}) {
        points.push_back(edge);
    }
    GeoGrid grid;
    grid.build(points);
    struct Query {
        double latitude;
        double longitude;
        double radius;
    };
    // Queries: two radii inside the patch; both sides of the date line; near each pole; a 5,000 km
    // radius covering much of the globe; and a radius of 0.
    for (const Query& q :
         {Query{48.003, 11.004, 50}, Query{48.003, 11.004, 300}, Query{0, 179.99995, 50}, Query{0, -180, 50},
          Query{89.9995, 90, 200}, Query{-89.9999, 0, 50}, Query{10, 10, 5'000'000}, Query{60, 30, 0}}) {
        SCOPED_TRACE(std::to_string(q.latitude) + "," + std::to_string(q.longitude) + " r=" + std::to_string(q.radius));
        std::vector<std::size_t> handed;
        const std::size_t count =
            grid.near(q.latitude, q.longitude, q.radius, [&](std::size_t i) { handed.push_back(i); });
        EXPECT_EQ(count, handed.size());
        // Indices must come in ascending order and without duplicates, which is also what makes
        // the binary search below valid.
        EXPECT_TRUE(std::is_sorted(handed.begin(), handed.end()));
        EXPECT_EQ(std::adjacent_find(handed.begin(), handed.end()), handed.end());
        // Only completeness is checked: every point truly within the radius must be handed over.
        // Points beyond the radius may be handed over as well.
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (device::distanceInMetres(points[i].latitude, points[i].longitude, q.latitude, q.longitude) <=
                q.radius) {
                EXPECT_TRUE(std::binary_search(handed.begin(), handed.end(), i)) << "point " << i;
            }
        }
    }
}

TEST(GeoGridTest, AShortRadiusLooksAtTheNearCellsOnly) {
    std::vector<GeoGrid::Point> points;
    // 100 rows by 100 columns, 0.02° of latitude and 0.03° of longitude apart, which is about 2.2
    // km each way at these latitudes.
    for (int i = 0; i < 10'000; ++i) {
        points.push_back({47.0 + (i / 100) * 0.02, 6.0 + (i % 100) * 0.03});
    }
    GeoGrid grid;
    grid.build(points);
    // Row 50 and column 50 lie at 48.0, 7.5, so at least one point is within 50 m. Seeing at most
    // 4 shows that only the cells near the query were visited.
    const std::size_t looked = grid.near(48.0, 7.5, 50, [](std::size_t) {});
    EXPECT_GE(looked, 1u);
    EXPECT_LE(looked, 4u);
    // A negative radius hands over nothing, and so does a grid that was never built.
    EXPECT_EQ(grid.near(48.0, 7.5, -1, [](std::size_t) {}), 0u);
    EXPECT_EQ(GeoGrid().near(48.0, 7.5, 50, [](std::size_t) {}), 0u);
}

}  // namespace gridtest
