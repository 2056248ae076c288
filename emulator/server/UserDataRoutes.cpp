#include "emulator/server/EmulatorServer.h"

#include <httplib.h>

namespace emulator {

void registerUserDataRoutes(httplib::Server&, ServerContext&) {}

}  // namespace emulator
