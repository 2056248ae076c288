#include "emulator/server/EmulatorServer.h"

#include <httplib.h>

namespace emulator {

void registerAuthRoutes(httplib::Server&, ServerContext&) {}

}  // namespace emulator
