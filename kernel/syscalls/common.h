// Helpers shared by the call groups: the paging manager they validate user
// pointers with, the user-pointer checks, string copies from user memory and
// the frame's argument and result registers.
#pragma once

#include "abi/errors.h"
#include "interrupts/isr.h"

namespace mem {
class Vmm;
}

namespace kernel::syscalls {

// The paging manager, set by syscall_initialize; null before.
extern mem::Vmm* active_virtual_memory;

// True if ring-3 code of the calling process may read (and, if `writable`,
// write) every byte of address .. address + length - 1: the range lies in
// 0x40000000 .. 0xFFBFFFFF and every page is present and user-accessible.
// False without a paging manager. Length 0 only checks the start address.
bool user_range_ok(unsigned long address, unsigned long length, bool writable);

// Copies the NUL-terminated user string at `user_address` into `buffer`,
// validating every byte before it is read. True only for a non-empty string
// of at most capacity - 1 characters; a longer one is refused (the buffer
// then ends with a NUL in its last position), as is an empty one, a null
// buffer, capacity 0, no paging manager, an unreadable byte or an address
// that wraps past 0xFFFFFFFF.
bool copy_user_string(unsigned long user_address, char* buffer, unsigned long capacity);

// Copies the NUL-terminated user text at `user_address` into `buffer`,
// validating every byte before it is read; unlike copy_user_string an empty
// text is accepted. Returns its length (without the NUL, at most
// capacity - 1); ERROR_BAD_ADDRESS for a null buffer, capacity 0, no paging
// manager, an unreadable byte or an address that wraps past 0xFFFFFFFF;
// ERROR_INVALID_ARGUMENT for a text of capacity characters or more (the
// buffer then ends with a NUL in its last position).
long copy_user_text(unsigned long user_address, char* buffer, unsigned long capacity);

// Copies a thread name from user memory into the 24-byte `buffer` (which the
// caller zeroed): false for a null pointer or an unreadable byte before the
// NUL; a name longer than 23 characters is cut to 23, an empty one accepted.
bool copy_thread_name(unsigned long user_pointer, char* buffer);

// Copies `length` bytes from kernel memory to a user range that the caller
// has validated (the calling process's space is the current one). Whole
// 32-bit words are stored at word-aligned user addresses, the unaligned
// head and tail byte by byte; the source may have any alignment.
void copy_to_user(unsigned long user_address, const void* source, unsigned long length);

// The result register: eax = value (negative values are error numbers).
inline void set_result(Registers* frame, long value) { frame->eax = static_cast<unsigned long>(value); }

}  // namespace kernel::syscalls
