// The console's screen text: the 128 lines of at most 119 printable
// characters and the three ways text gets in (whole lines, a block of log
// text, streamed bytes). These work on a Shell whose lock the caller
// already holds; the public routines of shell.h wrap them with the lock.
#pragma once

#include <stdint.h>

#include "console/shell.h"

namespace console {

// print_line without the lock: ends a streamed line and adds `text` (null
// counts as empty) as one or more lines; sets `changed`.
void output_line(Shell& shell, const char* text);
// print_text without the lock.
void output_text(Shell& shell, const char* bytes, uint32_t length);
// stream_output without the lock.
void output_stream(Shell& shell, const char* bytes, uint32_t length);
// Empties the screen: no lines, no partial line, not scrolled back.
void output_clear(Shell& shell);

}  // namespace console
