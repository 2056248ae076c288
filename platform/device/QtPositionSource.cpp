/*
 * Adapts Qt Positioning to PositionSource. The constructor uses an NMEA replay file when one is
 * named and the system's default source otherwise, and keeps a message when neither can be had.
 * While updates run, each valid fix with a coordinate on earth becomes a GeoPosition handed to the
 * delegate in a one-element list. Source errors become Location-domain Errors.
 */
#include "platform/device/QtPositionSource.h"

#include "platform/log/Log.h"

#include <QFile>
#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>

#include <cmath>

namespace device {

namespace {

// The nearest ten metres is all a place needs; a finer fix costs battery for nothing.
constexpr int kUpdateIntervalMs = 1000;

}  // namespace

QtPositionSource::QtPositionSource(const QString& nmeaReplayFile, QObject* parent) : QObject(parent) {
    if (!nmeaReplayFile.isEmpty()) {
        // Parented to this so it lives as long as the NMEA source reading it; deleted at once when
        // it cannot be opened.
        auto* file = new QFile(nmeaReplayFile, this);
        if (!file->open(QIODevice::ReadOnly)) {
            m_failure = QStringLiteral("The position replay %1 cannot be read.").arg(nmeaReplayFile);
            delete file;
        } else {
            // Qt reads the sentences line by line and drops what it cannot parse.
            auto* nmea = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, this);
            nmea->setDevice(file);
            m_replay = file;
            m_source = nmea;
        }
    } else {
        // Null when the platform offers no position plugin; the message is then reported on start.
        m_source = QGeoPositionInfoSource::createDefaultSource(this);
        if (!m_source) {
            m_failure = QStringLiteral("This device has no position source.");
        }
    }
    if (m_source) {
        m_source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
        // One fix per second, the pace behind the nearest ten metres.
        m_source->setUpdateInterval(kUpdateIntervalMs);
        connect(m_source, &QGeoPositionInfoSource::positionUpdated, this, &QtPositionSource::positionUpdated);
        connect(m_source, &QGeoPositionInfoSource::errorOccurred, this, &QtPositionSource::sourceFailed);
    }
}

QtPositionSource::~QtPositionSource() = default;

void QtPositionSource::startUpdatingLocation() {
    if (m_updating) {
        return;
    }
    // Set even without a source, so repeated starts report the failure only once until stop.
    m_updating = true;
    if (!m_source) {
        if (positionDelegate()) {
            // The stored message goes out with code 0.
            positionDelegate()->positionSourceDidFail(Error(QString::fromLatin1(kLocationErrorDomain), 0, m_failure));
        }
        return;
    }
    m_source->startUpdates();
}

void QtPositionSource::stopUpdatingLocation() {
    m_updating = false;
    if (m_source) {
        m_source->stopUpdates();
    }
}

void QtPositionSource::positionUpdated(const QGeoPositionInfo& info) {
    // Fixes after stop, with no delegate, or without a valid coordinate are dropped.
    if (!m_updating || !positionDelegate() || !info.isValid()) {
        return;
    }
    const QGeoCoordinate coordinate = info.coordinate();
    if (!isValidCoordinate(coordinate.latitude(), coordinate.longitude())) {
        return;
    }
    GeoPosition position;
    position.latitude = coordinate.latitude();
    position.longitude = coordinate.longitude();
    if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)) {
        const double accuracy = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
        // A negative, NaN or infinite accuracy is stored as -1, the same as none.
        position.horizontalAccuracy = std::isfinite(accuracy) && accuracy >= 0 ? accuracy : -1;
    }
    // A fix without a valid timestamp is dated now.
    position.timestamp =
        info.timestamp().isValid()
            ? std::chrono::system_clock::time_point(std::chrono::milliseconds(info.timestamp().toMSecsSinceEpoch()))
            : std::chrono::system_clock::now();
    positionDelegate()->positionSourceDidUpdatePositions({position});
}

void QtPositionSource::sourceFailed() {
    if (!m_source || !positionDelegate()) {
        return;
    }
    // A refused access gets its own wording; any other error code is put into the message.
    const int code = int(m_source->error());
    const QString description = code == QGeoPositionInfoSource::AccessError
                                    ? QStringLiteral("Access to the position was refused.")
                                    : QStringLiteral("The position source failed (%1).").arg(code);
    positionDelegate()->positionSourceDidFail(Error(QString::fromLatin1(kLocationErrorDomain), code, description));
}

}  // namespace device
