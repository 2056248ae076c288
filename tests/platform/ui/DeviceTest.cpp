/*
 * Checks that ui::Device reports the idiom and screen size from the most recent call to set.
 */
#include "platform/ui/Device.h"

#include <gtest/gtest.h>

TEST(Device, KeepsTheIdiomAndScreenItWasGiven) {
    ui::Device::set(ui::Idiom::Phone, QSize(375, 667));
    EXPECT_FALSE(ui::Device::isPad());
    EXPECT_EQ(ui::Device::screenSize(), QSize(375, 667));
    // A later set replaces the earlier one, so isPad follows the new idiom.
    ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
    EXPECT_TRUE(ui::Device::isPad());
}
