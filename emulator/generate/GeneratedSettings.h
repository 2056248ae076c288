#pragma once

#include "emulator/generate/ContentTables.h"

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace emulator::settings {

// The parts of a generated content folder that are not categories and documents: users, places,
// deployment values, theme and configuration answers. Each draws from its own seeded stream.

using json = nlohmann::ordered_json;

inline constexpr const char* kDemoUserId = "42";
inline constexpr const char* kLimitedUserId = "57";
inline constexpr const char* kDefaultUserId = "90";
inline constexpr const char* kManagedUserId = "61";
// The managed user of the EMM-managed login, as the device-management configuration names it ("userid"), and
// the app's pseudo domain after it; the app logs in as "<userid>@<domain>".
inline constexpr const char* kManagedUserName = "mobil";
inline constexpr const char* kManagedLoginDomain = "emm.folioro.invalid";

// The full login name of the managed user.
std::string managedLoginName();
// The managed login's password in the content: the "password" of the user named managedLoginName(), empty when
// the content has none. The deployment file of the demo carries it, so it is generated, never built in.
std::string managedLoginPassword(const nlohmann::json& content);

// The demo user (all locales), a user with fewer rights (the first locale and `limitedCategories` only), the
// shared default user, and the managed user of the EMM-managed login (all locales) with a generated password of
// the managed form (seven characters: a digit, five lower-case letters, an upper-case letter).
json users(quint32 seed, const std::vector<const tables::LocaleRow*>& locales,
           const std::vector<std::string>& limitedCategories);

// Beacons, customers, customer groups and QR codes, each bound to a few of content["documents"]: the place
// lists them under "_documents", and each document lists the place, which is what the app binds by.
void addPlaces(json& content, quint32 seed);

// The demo's walk for the app's scripted location source (the JSON timeline it reads from FOLIORO_LOCATION_SCRIPT),
// over the places addPlaces made: it starts far from every place, walks to within the app's 50 m of one customer
// site, stays there a while and hears one beacon, then walks away again. About three and a half minutes; the first
// 40 s stand still, so that the walk is seen after the login and the choice of a country.
json demoWalk(const json& content);

// The theme answer with its logo files; `suffix` tells the alternate theme's logos apart.
json theme(const tables::ThemeColors& colors, const std::string& suffix, bool textShadow);

// App secret, the credentials of the web content that slideshows and videos load ("htaccess": user and
// password), `minimumVersion`, default user, imprints (none for the last of several locales), both themes,
// tracking and video channel configuration, products and representations, and the empty lists of the
// app's own writes. `serverAddress` is where the tracking service is played.
void addConfiguration(json& content, quint32 seed, const std::vector<const tables::LocaleRow*>& locales,
                      const std::string& serverAddress, const std::string& minimumVersion);

}  // namespace emulator::settings
