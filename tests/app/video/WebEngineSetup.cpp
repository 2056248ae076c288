// Qt WebEngine reads its settings when the first application object is made, before any test runs, so this binary
// prepares it while static objects are constructed, as the app does at the top of main().
#include "platform/device/LocalFileWebView.h"

namespace {

const bool kWebEnginePrepared = [] {
    device::prepareWebEngine();
    return true;
}();

}  // namespace
