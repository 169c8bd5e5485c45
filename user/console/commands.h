// Running a console command line: history, the echoed prompt, the built-in
// commands with their texts, the file commands and starting a program
// attached to the console. Works on a Shell whose lock the caller holds.
#pragma once

#include <stdint.h>

#include "console/shell.h"

namespace console {

// Bytes of the prompt text: "dided:" + cwd + "> " + NUL.
constexpr uint32_t PROMPT_CAPACITY = 6 + PATH_CAPACITY + 2;

// Writes "dided:" + cwd + "> " into `prompt` (PROMPT_CAPACITY bytes) and
// returns its length.
uint32_t make_prompt(const Shell& shell, char* prompt);

// Runs the input line (Enter without an attached program): adds it to the
// history, ends browsing and scrolling, prints the prompt with the line,
// runs the first command that matches the whole line ignoring letter case
// and empties the input. "exit" ends the program with status 0.
void run_command_line(Shell& shell);

}  // namespace console
