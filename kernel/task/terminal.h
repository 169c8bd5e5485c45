// Terminal attachment and the standard streams (calls 1, 2, 44, 45, 46, 50):
// a process may attach itself as a terminal; the programs it starts inherit
// it; their output collects in the terminal's 8 KiB output ring and the
// terminal feeds each of them through a 512-byte input ring. A process
// without a terminal writes into the kernel log. All rings live in the
// processes' UserProcessSpace records and no operation waits.
#pragma once

namespace kernel {

// Buffers are user memory already validated by the call layer.

// Makes the caller a terminal attached to itself; 0, or -22 without a space.
int user_mode_terminal_attach();
// Takes up to `length` bytes of the caller's output ring; -9 if the caller is
// not a terminal (or has no space).
int user_mode_terminal_read(char* buffer, unsigned long length);
// Sends input to a program of the calling terminal; `length` (all or
// nothing), 0 = end of input; -13, -32, -11.
int user_mode_terminal_send(unsigned long process_id, const char* buffer, unsigned long length);
// Ends a program of the calling terminal and its descendants on the same
// terminal; 0, -2 (no space), -13 (not allowed).
int user_mode_terminal_interrupt(unsigned long process_id);
// Standard output: to the terminal's output ring or, without a terminal, to
// the kernel log; bytes accepted, -9, -32, -11.
int user_mode_stream_write(const char* buffer, unsigned long length);
// Standard input from the terminal; bytes read, 0 at end of input, -11 when
// empty but open, -9 without a space.
int user_mode_stream_read(char* buffer, unsigned long length);
// The caller has a space attached to a terminal.
bool user_mode_has_terminal();
// The terminal process of `process_id`, or 0 if it has none (or it is gone).
unsigned long user_mode_terminal_owner(unsigned long process_id);

}  // namespace kernel
