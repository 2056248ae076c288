#include "emulator/server/EmulatorServer.h"

#include <httplib.h>

namespace emulator {

void registerConfigRoutes(httplib::Server&, ServerContext&) {}

}  // namespace emulator
