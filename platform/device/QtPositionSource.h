#pragma once

#include "platform/device/Positioning.h"

#include <QObject>
#include <QString>

class QFile;
class QGeoPositionInfo;
class QGeoPositionInfoSource;

namespace device {

// The device position through Qt Positioning: the system's default source (on Linux the desktop's location
// service) or, given a file, Qt's replay of recorded NMEA sentences at their recorded pace, for the demo on
// machines without a receiver. Without any source, starting the updates reports a failure, once.
class QtPositionSource final : public QObject, public PositionSource {
    Q_OBJECT

public:
    // `nmeaReplayFile` empty: the system's source.
    explicit QtPositionSource(const QString& nmeaReplayFile = {}, QObject* parent = nullptr);
    ~QtPositionSource() override;

    void startUpdatingLocation() override;
    void stopUpdatingLocation() override;
    bool isUpdatingLocation() const override { return m_updating; }

    // Whether a source exists on this machine (or the replay file could be opened).
    bool hasSource() const { return m_source != nullptr; }

private:
    void positionUpdated(const QGeoPositionInfo& info);
    void sourceFailed();

    // A child of this object, or nullptr when there is no source.
    QGeoPositionInfoSource* m_source = nullptr;
    QFile* m_replay = nullptr;
    QString m_failure;
    bool m_updating = false;
};

}  // namespace device
