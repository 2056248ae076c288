#pragma once

#include <functional>

namespace ui {
class ViewController;
}

// The imprint of the current content locale, as every screen with an imprint button opens it: fetched from the
// server when online (a server without one gives the fixed German notice, any other failure the offline alert),
// the stored one when offline (or the offline alert when none is stored), shown in the kit's browser as a page
// sheet over `presenter`. `busy(true)` and `busy(false)` bracket the wait.
namespace imprintopener {

void openImprint(ui::ViewController* presenter, std::function<void(bool busy)> busy);
// Shows the stored imprint of the current locale at once.
void showImprint(ui::ViewController* presenter);

}  // namespace imprintopener
