// The kernel log: a ring of the newest KERNEL_LOG_CAPACITY bytes, with a
// running sequence number so that readers can follow it incrementally.
// Every operation runs with interrupts off on the calling processor. Once
// kernel_log_mirror_start() has found the second serial port (COM2), every
// byte is also sent there, so that a machine whose screen stays dark still
// tells what happened.
#include "lib/kernel_log.h"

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

// COM2, a 16550-compatible UART: 115200 baud (a byte leaves in 87 us, which
// is what a log byte costs on real hardware, with interrupts off), 8N1,
// FIFOs on, interrupts off.
constexpr unsigned short MIRROR_PORT = 0x2F8;
constexpr unsigned short MIRROR_INTERRUPT_ENABLE = MIRROR_PORT + 1;  // divisor high while latched
constexpr unsigned short MIRROR_FIFO_CONTROL = MIRROR_PORT + 2;
constexpr unsigned short MIRROR_LINE_CONTROL = MIRROR_PORT + 3;
constexpr unsigned short MIRROR_MODEM_CONTROL = MIRROR_PORT + 4;
constexpr unsigned short MIRROR_LINE_STATUS = MIRROR_PORT + 5;
constexpr unsigned short MIRROR_SCRATCH = MIRROR_PORT + 7;
constexpr unsigned char MIRROR_HOLDING_EMPTY = 0x20;
// Line-status polls before a byte is sent anyway: a stuck UART must not
// stop the kernel.
constexpr unsigned long MIRROR_POLLS = 100000;
bool mirror_on = false;

// Sends one byte to COM2 once its holding register is empty (or after
// MIRROR_POLLS polls).
void mirror_byte(char c) {
    for (unsigned long poll = 0; poll < MIRROR_POLLS; ++poll)
        if (inb(MIRROR_LINE_STATUS) & MIRROR_HOLDING_EMPTY) break;
    outb(MIRROR_PORT, static_cast<unsigned char>(c));
}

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
    if (mirror_on) mirror_byte(c);
    restore_interrupts(flags);
}

// Looks for COM2 (its scratch register must keep two patterns), programs it
// and sends it the bytes held so far; from then on every byte written.
// Returns whether the port was found. Works before paging (port I/O only).
bool kernel_log_mirror_start() {
    const unsigned long flags = disable_interrupts_and_save_flags();
    bool found = true;
    const unsigned char patterns[] = {0x5A, 0xA5};
    for (unsigned char pattern : patterns) {
        outb(MIRROR_SCRATCH, pattern);
        if (inb(MIRROR_SCRATCH) != pattern) found = false;
    }
    if (found && !mirror_on) {
        outb(MIRROR_INTERRUPT_ENABLE, 0x00);
        outb(MIRROR_LINE_CONTROL, 0x80);  // open the divisor latch
        outb(MIRROR_PORT, 1);             // 115200 / 1 = 115200 baud
        outb(MIRROR_INTERRUPT_ENABLE, 0);
        outb(MIRROR_LINE_CONTROL, 0x03);  // 8N1, latch closed
        outb(MIRROR_FIFO_CONTROL, 0xC7);  // enable and clear the FIFOs
        outb(MIRROR_MODEM_CONTROL, 0x03); // DTR, RTS
        for (unsigned long i = 0; i < log_size; ++i) mirror_byte(log_buffer[(log_start + i) & LOG_MASK]);
        mirror_on = true;
    }
    restore_interrupts(flags);
    return found;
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
