// The stream and terminal group of system calls: standard output and input
// and the terminal protocol (calls 1, 2, 44, 45, 46, 50). Lengths are limited
// to 4096 bytes and user buffers are validated here, before the user-mode
// terminal functions touch them.
#include "abi/syscalls.h"
#include "syscalls/common.h"
#include "syscalls/filesystem.h"
#include "syscalls/input.h"
#include "syscalls/syscall.h"
#include "task/user_mode.h"

namespace kernel::syscalls {

namespace {

// The buffer of a transfer of `length` bytes is user memory (nothing to check
// for an empty transfer).
bool buffer_ok(unsigned long buffer, unsigned long length, bool writable) {
    return length == 0 || user_range_ok(buffer, length, writable);
}

long write(unsigned long descriptor, unsigned long buffer, unsigned long length) {
    if (descriptor != abi::STDOUT && descriptor != abi::STDERR) return ERROR_BAD_HANDLE;
    if (length > abi::STREAM_MAX_LENGTH) return ERROR_INVALID_ARGUMENT;
    if (!buffer_ok(buffer, length, false)) return ERROR_BAD_ADDRESS;
    return user_mode_stream_write(reinterpret_cast<const char*>(buffer), length);
}

long read(unsigned long descriptor, unsigned long buffer, unsigned long length) {
    if (descriptor == abi::STDIN) return read_input(buffer, length);
    if (descriptor == abi::STDOUT || descriptor == abi::STDERR) return ERROR_BAD_HANDLE;
    return read_file(descriptor, buffer, length);
}

long terminal_read(unsigned long buffer, unsigned long length) {
    if (length > abi::STREAM_MAX_LENGTH) return ERROR_INVALID_ARGUMENT;
    if (!buffer_ok(buffer, length, true)) return ERROR_BAD_ADDRESS;
    return user_mode_terminal_read(reinterpret_cast<char*>(buffer), length);
}

long terminal_send(unsigned long process_id, unsigned long buffer, unsigned long length) {
    if (length > abi::STREAM_MAX_LENGTH) return ERROR_INVALID_ARGUMENT;
    if (!buffer_ok(buffer, length, false)) return ERROR_BAD_ADDRESS;
    return user_mode_terminal_send(process_id, reinterpret_cast<const char*>(buffer), length);
}

}  // namespace

void handle_io(Registers* frame) {
    switch (frame->eax) {
    case abi::SYSCALL_WRITE:
        set_result(frame, write(frame->ebx, frame->ecx, frame->edx));
        return;
    case abi::SYSCALL_READ:
        set_result(frame, read(frame->ebx, frame->ecx, frame->edx));
        return;
    case abi::SYSCALL_TERMINAL_ATTACH:
        set_result(frame, user_mode_terminal_attach());
        return;
    case abi::SYSCALL_TERMINAL_READ:
        set_result(frame, terminal_read(frame->ebx, frame->ecx));
        return;
    case abi::SYSCALL_TERMINAL_SEND:
        set_result(frame, terminal_send(frame->ebx, frame->ecx, frame->edx));
        return;
    case abi::SYSCALL_TERMINAL_INTERRUPT:
        set_result(frame, user_mode_terminal_interrupt(frame->ebx));
        return;
    default:
        set_result(frame, ERROR_NO_SYSCALL);
        return;
    }
}

}  // namespace kernel::syscalls
