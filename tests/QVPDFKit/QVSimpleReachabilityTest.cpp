/*
 * Checks QVSimpleReachability::isNetworkAvailableForDomain: loopback names answer true, an empty
 * name and a name under the reserved .invalid domain answer false, and a call given a 100 ms bound
 * returns within a second.
 */
#include "QVPDFKit/QVSimpleReachability.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(HostReachability, ThisMachineIsReachable) {
    EXPECT_TRUE(QVSimpleReachability::isNetworkAvailableForDomain(QStringLiteral("localhost")));
    EXPECT_TRUE(QVSimpleReachability::isNetworkAvailableForDomain(QStringLiteral("127.0.0.1")));
}

TEST(HostReachability, NamesThatCannotResolveAreUnreachable) {
    EXPECT_FALSE(QVSimpleReachability::isNetworkAvailableForDomain(QString()));
    // Names under .invalid are reserved never to resolve.
    EXPECT_FALSE(QVSimpleReachability::isNetworkAvailableForDomain(QStringLiteral("no-such-host.invalid")));
}

TEST(HostReachability, AnswersWithinItsBound) {
    QElapsedTimer timer;
    timer.start();
    // Whatever the name server does with this name, the caller has its answer shortly after the bound.
    QVSimpleReachability::isNetworkAvailableForDomain(QStringLiteral("bound-check.invalid"),
                                                      std::chrono::milliseconds(100));
    EXPECT_LT(timer.elapsed(), 1000);
}

}  // namespace
