#pragma once

#include "app/foundation/locale/LanguageSwitcher.h"
#include "platform/ui/Device.h"

#include <QString>

// Small helpers shared by the shelf's source files.
namespace shelfsupport {

// A text of the UI language by key, with its English default.
using lang::text;

inline bool isTablet() {
    return ui::Device::idiom() == ui::Idiom::Tablet;
}

}  // namespace shelfsupport
