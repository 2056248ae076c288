#pragma once

#include <QString>

class Beacon;
class CustomerLocation;

// A place in range: a stored beacon or a customer's site, with how far away it is. Records of the main context; they
// stay valid (if deleted, as deleted) for the life of that context.
class Location {
public:
    static Location initWithBeacon(Beacon* beacon);
    static Location initWithCustomer(CustomerLocation* customer);

    Beacon* beacon() const { return m_beacon; }
    CustomerLocation* customer() const { return m_customer; }
    // The beacon's name, else the customer's, else "unknown".
    QString name() const;
    // Metres; negative when a beacon's distance has no estimate.
    double distance() const { return m_distance; }
    void setDistance(double distance) { m_distance = distance; }

private:
    Beacon* m_beacon = nullptr;
    CustomerLocation* m_customer = nullptr;
    double m_distance = 0;
};
