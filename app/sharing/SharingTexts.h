#pragma once

#include "app/foundation/locale/LanguageSwitcher.h"

// The texts of the sharing screens and services: looked up by key in the app's language tables, with the English
// default when a table has none.
namespace sharingtext {

using lang::text;

}  // namespace sharingtext
