#include "emulator/server/EmulatorServer.h"

#include <httplib.h>

namespace emulator {

void registerLeadRoutes(httplib::Server&, ServerContext&) {}

}  // namespace emulator
