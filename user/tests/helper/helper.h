// The helper program of the ring-3 tests: one image on the test disk
// (/tests/helper) whose behaviour is chosen by the process name it is
// spawned with. The terminal roles live in terminal.cpp, the roles of
// arguments and ending in arguments.cpp.
#pragma once

#include "common/check.h"

namespace helper {

// Terminal roles; each returns false if `name` is not one of them.
bool run_terminal_role(const char* name);
// The roles of arguments.cpp ("args", "args255", "ender"); false if `name`
// is not one of them.
bool run_argument_role(const char* name);

// The argument string the role "args" is started with (call 57), and the
// words it must find in it.
constexpr const char* ARGUMENTS_TEXT = "  bir \"iki  uc\" \"\" dort";
constexpr uint32_t ARGUMENT_WORD_COUNT = 4;
constexpr const char* ARGUMENT_WORDS[ARGUMENT_WORD_COUNT] = {"bir", "iki  uc", "", "dort"};

// Path of this program on the test disk.
constexpr const char* PATH = "/tests/helper";

}  // namespace helper
