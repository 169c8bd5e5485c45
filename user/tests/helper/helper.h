// The helper program of the ring-3 tests: one image on the test disk
// (/tests/helper) whose behaviour is chosen by the process name it is
// spawned with. The terminal roles live in terminal.cpp.
#pragma once

#include "common/check.h"

namespace helper {

// Terminal roles; each returns false if `name` is not one of them.
bool run_terminal_role(const char* name);

// Path of this program on the test disk.
constexpr const char* PATH = "/tests/helper";

}  // namespace helper
