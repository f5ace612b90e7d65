#pragma once
// The start-up host of the real process: the operating system, GTK and the
// web views behind each step of the sequence.

#include <memory>

#include "main/startup.h"

namespace zr::app {

std::unique_ptr<StartupHost> make_real_startup_host(int argc, char** argv);

}  // namespace zr::app
