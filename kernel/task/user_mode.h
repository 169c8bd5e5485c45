// User mode: running programs in ring 3 and handling what they raise.
#pragma once

#include "interrupts/isr.h"

namespace kernel {
// A processor exception (vector 0..31) raised by ring-3 code. Ends the
// faulting thread or process; with no user task running it is a kernel
// panic ("Unexpected exception from Ring 3").
void user_mode_handle_exception(Registers* frame);
}  // namespace kernel
