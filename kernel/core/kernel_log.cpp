// The kernel log: a ring of the newest KERNEL_LOG_CAPACITY bytes, with a
// running sequence number so that readers can follow it incrementally.
// Every operation runs with interrupts off on the calling processor.
#include "core/kernel_log.h"

#include "arch/i386/cpu.h"

namespace lib {
namespace {

constexpr unsigned long LOG_MASK = KERNEL_LOG_CAPACITY - 1;
static_assert((KERNEL_LOG_CAPACITY & LOG_MASK) == 0, "the log capacity must be a power of two");

// Held bytes, oldest first: log_buffer[(log_start + i) & LOG_MASK], i < log_size.
char log_buffer[KERNEL_LOG_CAPACITY];
unsigned long log_start = 0;
unsigned long log_size = 0;
unsigned long log_sequence = 0;  // bytes ever written, modulo 2^32

// Returns the flags as they were and disables interrupts.
unsigned long disable_interrupts_and_save_flags() {
    const unsigned long flags = read_eflags();
    disable_interrupt();
    return flags;
}

// Enables interrupts again only if they were on in `flags`.
void restore_interrupts(unsigned long flags) {
    if (flags & EFLAGS_IF) enable_interrupt();
}

// Copies `count` held bytes starting at ring position `position` into buffer.
void copy_out(char* buffer, unsigned long position, unsigned long count) {
    for (unsigned long i = 0; i < count; ++i) buffer[i] = log_buffer[(position + i) & LOG_MASK];
}

}  // namespace

// Appends one byte; when the ring is full the oldest byte is overwritten.
void kernel_log_write_char(char c) {
    const unsigned long flags = disable_interrupts_and_save_flags();
    if (log_size < KERNEL_LOG_CAPACITY) {
        log_buffer[(log_start + log_size) & LOG_MASK] = c;
        ++log_size;
    } else {
        log_buffer[log_start] = c;
        log_start = (log_start + 1) & LOG_MASK;
    }
    ++log_sequence;
    restore_interrupts(flags);
}

// Copies up to `capacity` bytes from sequence number *cursor on and moves the
// cursor past them. If the cursor points at bytes already overwritten (or
// anywhere not held, e.g. ahead of the log), reading starts at the oldest
// held byte. Returns the number of bytes copied; nothing for null arguments
// or a zero capacity, and the cursor is then left alone.
unsigned long kernel_log_read(char* buffer, unsigned long capacity, unsigned long* cursor) {
    if (buffer == nullptr || cursor == nullptr || capacity == 0) return 0;
    const unsigned long flags = disable_interrupts_and_save_flags();
    unsigned long pending = log_sequence - *cursor;
    if (pending > log_size) pending = log_size;
    const unsigned long count = pending < capacity ? pending : capacity;
    copy_out(buffer, log_start + log_size - pending, count);
    *cursor = log_sequence - pending + count;
    restore_interrupts(flags);
    return count;
}

// Copies the newest min(held, capacity - 1) bytes followed by a NUL; returns
// the number of bytes copied (without the NUL).
unsigned long kernel_log_snapshot(char* buffer, unsigned long capacity) {
    if (buffer == nullptr || capacity == 0) return 0;
    const unsigned long flags = disable_interrupts_and_save_flags();
    const unsigned long count = log_size < capacity - 1 ? log_size : capacity - 1;
    copy_out(buffer, log_start + log_size - count, count);
    buffer[count] = '\0';
    restore_interrupts(flags);
    return count;
}

}  // namespace lib
