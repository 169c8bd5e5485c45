// The console's command history: the last 16 command lines, oldest first,
// and browsing through them with the saved line being typed. Works on a
// Shell whose lock the caller holds.
#pragma once

#include "abi/keys.h"
#include "console/shell.h"

namespace console {

// Adds the command line being run: nothing for an empty one or one equal,
// ignoring case, to the newest entry; otherwise the oldest entry is dropped
// when 16 are held. Browsing ends (history_pos = history_count).
void history_add(Shell& shell, const char* line);
// abi::KEY_UP: the previous entry replaces the input (the input is saved first
// when browsing starts). Nothing at the oldest entry or without entries.
void history_previous(Shell& shell);
// abi::KEY_DOWN: the next entry, or the saved input past the newest one.
// Nothing when not browsing.
void history_next(Shell& shell);
// Ends browsing and forgets the saved input.
void history_stop(Shell& shell);

// Letter case is ignored for ASCII letters only.
char lower(char c);
// True when `a` equals `b` ignoring letter case.
bool equal_ignoring_case(const char* a, const char* b);
// True when `text` starts with `prefix` ignoring letter case.
bool starts_ignoring_case(const char* text, const char* prefix);

}  // namespace console
