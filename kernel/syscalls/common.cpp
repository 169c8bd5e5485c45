// Helpers shared by the call groups: user-pointer validation against the
// calling process's page tables and copies between user and kernel memory.
#include "syscalls/common.h"

#include "memory/vmm.h"

namespace kernel::syscalls {

// Checks user addresses through one shared paging manager and then dereferences them directly, so
// the calling process's address space must be current. The string copies check and read one byte
// at a time, while copy_to_user checks nothing and relies on an earlier successful user_range_ok.
mem::Vmm* active_virtual_memory = nullptr;

namespace {
// Longest thread name kept (its buffer holds one more byte for the NUL).
constexpr unsigned long THREAD_NAME_LENGTH = 23;

// The byte at `address` may be read by ring 3.
bool user_byte_readable(unsigned long address) {
    // Has no null test of its own, so both string copies test the manager before their loops.
    return active_virtual_memory->is_user_range(address, 1, false);
}
}  // namespace

bool user_range_ok(unsigned long address, unsigned long length, bool writable) {
    if (active_virtual_memory == nullptr) return false;
    return active_virtual_memory->is_user_range(address, length, writable);
}

bool copy_user_string(unsigned long user_address, char* buffer, unsigned long capacity) {
    if (buffer == nullptr || capacity == 0 || active_virtual_memory == nullptr) return false;
    for (unsigned long i = 0;; ++i) {
        const unsigned long address = user_address + i;
        // Unsigned addition wraps: from 0xFFFFFFFF, i = 1 gives address 0, which is below the
        // start and is refused.
        if (address < user_address || !user_byte_readable(address)) return false;
        const char c = *reinterpret_cast<const volatile char*>(address);
        buffer[i] = c;
        if (c == '\0') return i > 0;
        // With capacity 128, a non-NUL byte at i = 127 has filled the last slot, so the NUL
        // replaces it.
        if (i + 1 >= capacity) {
            buffer[capacity - 1] = '\0';
            return false;
        }
    }
}

long copy_user_text(unsigned long user_address, char* buffer, unsigned long capacity) {
    if (buffer == nullptr || capacity == 0 || active_virtual_memory == nullptr) return ERROR_BAD_ADDRESS;
    for (unsigned long i = 0;; ++i) {
        const unsigned long address = user_address + i;
        if (address < user_address || !user_byte_readable(address)) {
            buffer[i] = '\0';
            return ERROR_BAD_ADDRESS;
        }
        const char c = *reinterpret_cast<const volatile char*>(address);
        if (c == '\0' || i + 1 >= capacity) {
            buffer[i] = '\0';
            return c == '\0' ? static_cast<long>(i) : ERROR_INVALID_ARGUMENT;
        }
        buffer[i] = c;
    }
}

bool copy_thread_name(unsigned long user_pointer, char* buffer) {
    if (user_pointer == 0 || active_virtual_memory == nullptr) return false;
    for (unsigned long i = 0; i < THREAD_NAME_LENGTH; ++i) {
        const unsigned long address = user_pointer + i;
        if (address < user_pointer || !user_byte_readable(address)) return false;
        const char c = *reinterpret_cast<const volatile char*>(address);
        buffer[i] = c;
        if (c == '\0') return true;
    }
    // Reached after 23 non-NUL bytes in slots 0 to 22; the user's 24th byte is never read.
    buffer[THREAD_NAME_LENGTH] = '\0';
    return true;
}

void copy_to_user(unsigned long user_address, const void* source, unsigned long length) {
    constexpr unsigned long WORD = sizeof(unsigned long);
    auto* to_bytes = reinterpret_cast<volatile unsigned char*>(user_address);
    const auto* from = static_cast<const unsigned char*>(source);
    unsigned long i = 0;
    // Bytes up to the first word boundary of the destination, then whole
    // words stored at aligned addresses (the source may have any alignment:
    // each word is put together from its bytes), then the last bytes.
    for (; i < length && ((user_address + i) & (WORD - 1)) != 0; ++i) to_bytes[i] = from[i];
    for (; length - i >= WORD; i += WORD) {
        const unsigned long word = static_cast<unsigned long>(from[i]) |
                                   static_cast<unsigned long>(from[i + 1]) << 8 |
                                   static_cast<unsigned long>(from[i + 2]) << 16 |
                                   static_cast<unsigned long>(from[i + 3]) << 24;
        *reinterpret_cast<volatile unsigned long*>(user_address + i) = word;
    }
    for (; i < length; ++i) to_bytes[i] = from[i];
}

}  // namespace kernel::syscalls
