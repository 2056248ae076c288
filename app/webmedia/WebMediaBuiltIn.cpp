// Linked into the programs that carry the web and media implementations themselves (the tests and benchmarks): they
// hand the module's object in while static objects are made, so nothing of theirs looks for the module's file.
#include "app/webmedia/WebMediaPlugin.h"
#include "platform/device/WebMediaModule.h"

namespace {

const bool kBuiltIn = [] {
    device::webmedia::setBuiltIn([]() -> QObject* { return new WebMediaPlugin; });
    return true;
}();

}  // namespace
