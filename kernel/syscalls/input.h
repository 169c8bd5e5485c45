// The input group of system calls (call 9, input_poll) and the standard-input
// read that shares its focus rule. The keyboard and mouse queues are global;
// only the process with the input focus consumes them, except that a
// Control+C typed while the focused process is attached to a terminal goes
// to that terminal process, and that a new left press over another process's
// window moves the focus there and hands the click to the new owner.
#pragma once

#include "interrupts/isr.h"

namespace kernel::syscalls {

// Mark added to the buttons of a mouse event that is a new left press on the
// receiver's own window, or that moved the focus to the receiver.
constexpr unsigned long INPUT_CLICK_MARK = 0x100;

// Call 9: waits for one input event for the calling process and writes it
// as a 16-byte abi::InputEvent at `record`. `timeout_ticks` bounds the wait
// in timer ticks (0 = no limit). Checks, in this order, every round: a focus
// change since the call began (type 3), a click owed to the caller (type 2
// with the mark), a Control+C for the focused process's terminal (type 1,
// character 3, taken only by the terminal), a key (focused caller only), a
// mouse event (focused caller only; a new left press over another process's
// window passes focus and click to that process), then the wait. Result 1
// with the record written (type 3 also for a time-out), or -14 when the
// record is not 16 writable bytes of user memory (checked again after every
// wait, before anything is taken from a queue).
long input_poll(unsigned long record, unsigned long timeout_ticks);

// Standard input (descriptor 0 of the read call) for the calling process:
// -22 above 4096 bytes, -14 for a buffer that is not writable user memory;
// with a terminal, what the terminal sent (user_mode_stream_read); without
// one, -11 (0 for length 0) unless the caller has the input focus, else the
// keyboard characters queued so far, without waiting.
long read_input(unsigned long buffer, unsigned long length);

}  // namespace kernel::syscalls
