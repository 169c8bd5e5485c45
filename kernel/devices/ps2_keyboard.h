// The PS/2 keyboard on the 8042's first port: interrupt request line 1,
// scan code set 1. Key presses become single-byte characters (see
// devices/keymap.h) in a ring queue of at most 127 characters that the input
// calls consume. Shift, both Control keys, both Alt keys and Caps Lock are
// tracked: Control with a letter gives the letter's control code (1 to 26,
// abi/keys.h); Control or Alt with any other printable key gives nothing, so
// no combination types text; Caps Lock inverts the case of letters (its
// light is left alone). The driver never sends commands to the keyboard.
//
// The interrupt handler is the only producer; readers run in system calls.
// Both sides run under the kernel lock.
#pragma once

#include "abi/keys.h"
#include "devices/keymap.h"

namespace device {

// Registers the handler for vector 33 (line 1), discards up to 32 bytes left
// in the controller's output buffer, then unmasks line 1 at the primary
// interrupt controller. Called once during bring-up.
void keyboard_initialize();

// The oldest queued character (0 to 255) without removing it; -1 when the
// queue is empty.
int keyboard_peek_char();

// Removes and returns the oldest queued character (0 to 255); -1 when the
// queue is empty.
int keyboard_read_char();

}  // namespace device
