#pragma once

#include "emulator/generate/ContentTables.h"

// Server themes no demo should ship but a customer's server may send: text colours that fail on the backgrounds
// they are drawn on. The contrast tests of every layer run their screens with these beside the demo's themes.
namespace contrastthemes {

inline constexpr emulator::tables::ThemeColors kDarkTextOnDark{"#C8102E", "#F4F4F4", "#2B2B2B", "#1E1E1E", "#FFFFFF",
                                                               "#FFFFFF", "#C8102E", "#3A3A3A", "#101010", "#000000"};
inline constexpr emulator::tables::ThemeColors kLightTextOnLight{"#FFD400", "#FFFFFF", "#E0E0E0", "#F2F2F2", "#FFFFFF",
                                                                 "#FFFFFF", "#FFE680", "#FFFFFF", "#DDDDDD", "#FFFFFF"};

}  // namespace contrastthemes
