// Error numbers of the call interface: a call that fails returns one of
// these (negative) values in EAX. Shared by the kernel and user programs; the
// kernel also sees them as kernel::ERROR_*.
#pragma once

#include <stdint.h>

namespace abi {
constexpr int32_t ERROR_NO_ENTRY = -2;           // no such file, thread or process
constexpr int32_t ERROR_IO = -5;                 // a device read failed
constexpr int32_t ERROR_BAD_HANDLE = -9;         // bad descriptor, no address space, not a terminal
constexpr int32_t ERROR_TRY_AGAIN = -11;         // nothing to read now, or no room to write now
constexpr int32_t ERROR_NO_MEMORY = -12;         // out of memory, slots or address spaces
constexpr int32_t ERROR_NOT_PERMITTED = -13;     // the caller may not act on the target process
constexpr int32_t ERROR_BAD_ADDRESS = -14;       // a user pointer fails validation
constexpr int32_t ERROR_NO_DEVICE = -19;         // the device or firmware service is missing
constexpr int32_t ERROR_IS_DIRECTORY = -21;      // a directory where a file is needed
constexpr int32_t ERROR_INVALID_ARGUMENT = -22;  // an argument is out of range
constexpr int32_t ERROR_TOO_MANY_FILES = -24;    // the open-file table is full
constexpr int32_t ERROR_NO_SPACE = -28;          // no space on the disk (no free block or inode record)
constexpr int32_t ERROR_BROKEN_PIPE = -32;       // the terminal is gone, or its input was closed
constexpr int32_t ERROR_NO_SYSCALL = -38;        // unassigned call, or not accepted in this state
constexpr int32_t ERROR_NOT_EMPTY = -39;         // directory not empty
constexpr int32_t ERROR_NO_TEXT = -40;           // null text pointer
}  // namespace abi

namespace kernel {
using abi::ERROR_BAD_ADDRESS;
using abi::ERROR_BAD_HANDLE;
using abi::ERROR_BROKEN_PIPE;
using abi::ERROR_INVALID_ARGUMENT;
using abi::ERROR_IO;
using abi::ERROR_IS_DIRECTORY;
using abi::ERROR_NO_DEVICE;
using abi::ERROR_NO_ENTRY;
using abi::ERROR_NO_MEMORY;
using abi::ERROR_NO_SPACE;
using abi::ERROR_NO_SYSCALL;
using abi::ERROR_NOT_EMPTY;
using abi::ERROR_NO_TEXT;
using abi::ERROR_NOT_PERMITTED;
using abi::ERROR_TOO_MANY_FILES;
using abi::ERROR_TRY_AGAIN;
}  // namespace kernel
