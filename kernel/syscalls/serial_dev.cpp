// The serial-device group of system calls: call 56 sends a NUL-terminated
// string from the caller's memory to the first serial port, unchanged.
//
// The string has no length limit. It is walked first, page by page, to prove
// that every byte up to its NUL lies in the caller's readable user memory;
// nothing is sent for a string that leaves it. The proven bytes are then
// copied through a small kernel buffer and sent chunk by chunk, never reading
// past the proven length, so another thread rewriting the string meanwhile
// cannot make the kernel read outside the proven range. Page mappings cannot
// change during the call: that needs the kernel lock, which the call holds.
#include "abi/syscalls.h"
#include "devices/serial_device.h"
#include "syscalls/common.h"
#include "syscalls/syscall.h"

namespace kernel::syscalls {

namespace {

constexpr unsigned long PAGE_SIZE = 4096;
// Bytes sent per chunk (the buffer holds one more for the NUL).
constexpr unsigned long CHUNK = 128;

// The length of the string at `address` if every byte of it and its NUL may
// be read by ring 3; false when one may not (or the string wraps past the
// top of the address space).
bool proven_length(unsigned long address, unsigned long& length) {
    unsigned long proven_page = 0;
    bool have_page = false;
    for (unsigned long i = 0;; ++i) {
        const unsigned long byte = address + i;
        if (byte < address) return false;
        const unsigned long page = byte & ~(PAGE_SIZE - 1);
        if (!have_page || page != proven_page) {
            if (!user_range_ok(byte, 1, false)) return false;
            proven_page = page;
            have_page = true;
        }
        if (*reinterpret_cast<const volatile char*>(byte) == '\0') {
            length = i;
            return true;
        }
    }
}

// Call 56.
long serial_write(unsigned long address) {
    if (address == 0) return ERROR_NO_TEXT;
    unsigned long length = 0;
    if (!proven_length(address, length)) return ERROR_BAD_ADDRESS;
    char chunk[CHUNK + 1];
    for (unsigned long sent = 0; sent < length;) {
        unsigned long n = 0;
        bool ended = false;
        while (n < CHUNK && sent + n < length) {
            const char c = *reinterpret_cast<const volatile char*>(address + sent + n);
            if (c == '\0') {  // rewritten meanwhile: the string ends here now
                ended = true;
                break;
            }
            chunk[n++] = c;
        }
        chunk[n] = '\0';
        device::serial_write_text(chunk);
        if (ended) break;
        sent += n;
    }
    return 0;
}

}  // namespace

void handle_serialdev_write(Registers* frame) {
    if (frame->eax != abi::SYSCALL_SERIAL_WRITE) {
        set_result(frame, ERROR_NO_SYSCALL);
        return;
    }
    set_result(frame, serial_write(frame->ebx));
}

}  // namespace kernel::syscalls
