// The input group of system calls and the standard-input read that shares
// its focus rule: keyboard input goes only to the process with the input
// focus, and a process attached to a terminal reads the terminal instead.
#pragma once

namespace kernel::syscalls {

// Standard input (descriptor 0 of the read call) for the calling process:
// -22 above 4096 bytes, -14 for a buffer that is not writable user memory;
// with a terminal, what the terminal sent (user_mode_stream_read); without
// one, -11 (0 for length 0) unless the caller has the input focus, else the
// keyboard characters queued so far, without waiting.
long read_input(unsigned long buffer, unsigned long length);

}  // namespace kernel::syscalls
