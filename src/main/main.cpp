// Process entry: the start-up sequence, then the event loop.

#include <span>

#include "main/real_startup.h"
#include "main/startup.h"

int main(int argc, char** argv) {
  auto host = zr::app::make_real_startup_host(argc, argv);
  return zr::app::run_startup(std::span<const char* const>(argv, static_cast<std::size_t>(argc)), *host);
}
