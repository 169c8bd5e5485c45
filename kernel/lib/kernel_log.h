// The kernel log: a ring of the newest 4096 bytes written by the kernel.
#pragma once

namespace lib {
constexpr unsigned long KERNEL_LOG_CAPACITY = 4096;

// Appends one byte (interrupts off for its duration on this processor).
void kernel_log_write_char(char c);
// Copies bytes from the caller's sequence cursor onward; advances the cursor.
// Bytes overwritten before the reader got to them are skipped. Not NUL-terminated.
unsigned long kernel_log_read(char* buffer, unsigned long capacity, unsigned long* cursor);
// Starts mirroring the log to the second serial port (COM2, 0x2F8): checks
// that a UART answers there, programs it (115200 baud, 8N1, interrupts off),
// sends the bytes held so far and from then on every byte written. Returns
// whether COM2 was found; without it nothing is sent. Needs no memory
// management (called first thing at bring-up).
bool kernel_log_mirror_start();
// Copies the newest min(held, capacity - 1) bytes and a NUL.
unsigned long kernel_log_snapshot(char* buffer, unsigned long capacity);
}  // namespace lib
