#pragma once

#include <QString>

// The texts of the sharing screens and services: looked up by key in the app's language tables, with the English
// default when a table has none.
namespace sharingtext {

QString text(const char* key, const char* fallback);

}  // namespace sharingtext
