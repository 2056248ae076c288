#include "emulator/server/EmulatorServer.h"

#include <httplib.h>

namespace emulator {

void registerContentRoutes(httplib::Server&, ServerContext&) {}

}  // namespace emulator
