#include "emulator/server/EmulatorServer.h"

#include <httplib.h>

namespace emulator {

void registerDownloadRoutes(httplib::Server&, ServerContext&) {}

}  // namespace emulator
