// The process group of system calls: exit, the process list, spawning (with
// or without an argument string), a process's own arguments, minimize,
// focus and ending another process (calls 0, 31 to 36, 40, 57, 58, 61).
#include "syscalls/process.h"

#include "abi/records.h"
#include "abi/syscalls.h"
#include "syscalls/common.h"
#include "syscalls/syscall.h"
#include "task/address_space.h"
#include "task/process.h"
#include "task/thread.h"
#include "task/user_mode.h"

namespace kernel::syscalls {

namespace {
// Buffers of the spawn call: a path of at most 127 characters and a process
// name of at most 23.
constexpr unsigned long PATH_CAPACITY = 128;
constexpr unsigned long NAME_CAPACITY = 24;

// The record is checked before the lookup, so a bad address wins over a bad index, and an index
// without a process leaves the user's record untouched.
long process_info(unsigned long index, unsigned long user_record) {
    if (!user_range_ok(user_record, sizeof(abi::ProcessInfo), true)) return ERROR_BAD_ADDRESS;
    // Zeroed first, so a field the lookup does not fill reaches the user as 0 and not as old
    // kernel stack contents.
    abi::ProcessInfo info = {};
    if (!process_get_info(index, &info)) return ERROR_NO_ENTRY;
    copy_to_user(user_record, &info, sizeof(info));
    return 0;
}

// Status an ended process is logged with (call 61).
constexpr int ENDED_BY_CALL_STATUS = -9;

long spawn(unsigned long user_path, unsigned long user_name) {
    char path[PATH_CAPACITY] = {};
    char name[NAME_CAPACITY] = {};
    if (!copy_user_string(user_path, path, sizeof(path))) return ERROR_BAD_ADDRESS;
    if (!copy_user_string(user_name, name, sizeof(name))) return ERROR_BAD_ADDRESS;
    return user_mode_spawn_process(path, name);
}

// Call 57: call 33 with an argument string of at most
// abi::ARGUMENTS_MAX_LENGTH characters (empty allowed); -14 for a string
// that cannot be read, -22 for a longer one, both before anything starts.
long spawn_args(unsigned long user_path, unsigned long user_name, unsigned long user_arguments) {
    char path[PATH_CAPACITY] = {};
    char name[NAME_CAPACITY] = {};
    char arguments[abi::ARGUMENTS_MAX_LENGTH + 1] = {};
    if (!copy_user_string(user_path, path, sizeof(path))) return ERROR_BAD_ADDRESS;
    if (!copy_user_string(user_name, name, sizeof(name))) return ERROR_BAD_ADDRESS;
    const long length = copy_user_text(user_arguments, arguments, sizeof(arguments));
    if (length < 0) return length;
    return user_mode_spawn_process(path, name, arguments);
}

// Call 58: the caller's argument string with its NUL into `capacity` bytes
// at `user_buffer`; its length, -9 without an address space, -14 for a
// buffer that is not writable user memory, -22 when it does not fit.
long process_arguments(unsigned long user_buffer, unsigned long capacity) {
    const UserProcessSpace* space = process_space(thread_current_process_id());
    if (space == nullptr) return ERROR_BAD_HANDLE;
    if (capacity > 0 && !user_range_ok(user_buffer, capacity, true)) return ERROR_BAD_ADDRESS;
    unsigned long length = 0;
    while (length < abi::ARGUMENTS_MAX_LENGTH && space->arguments[length] != '\0') ++length;
    if (capacity < length + 1) return ERROR_INVALID_ARGUMENT;
    copy_to_user(user_buffer, space->arguments, length + 1);
    return static_cast<long>(length);
}

// The parent of the live process `id`; false when there is none.
bool live_parent(unsigned long id, unsigned long* parent) {
    const unsigned long count = process_active_count();
    for (unsigned long index = 0; index < count; ++index) {
        abi::ProcessInfo info = {};
        if (!process_get_info(index, &info) || info.id != id) continue;
        *parent = info.parent_id;
        return true;
    }
    return false;
}

// Call 61: ends process `target` as if it had faulted, when the caller may.
long end_process(unsigned long caller, unsigned long target) {
    unsigned long parent = 0;
    if (target == 0 || !live_parent(target, &parent)) return ERROR_NO_ENTRY;
    if (!may_end_process(caller, target, parent)) return ERROR_NOT_PERMITTED;
    return process_end(target, ENDED_BY_CALL_STATUS) ? 0 : ERROR_NOT_PERMITTED;
}
}  // namespace

bool may_end_process(unsigned long caller, unsigned long target, unsigned long target_parent) {
    if (caller == 0 || target == 0 || target == caller || target == DESKTOP_PROCESS_ID) return false;
    return caller == DESKTOP_PROCESS_ID || target_parent == caller;
}

void handle_process(Registers* frame) {
    const unsigned long self = thread_current_process_id();
    switch (frame->eax) {
    case abi::SYSCALL_EXIT:
        user_mode_exit(frame, static_cast<int>(frame->ebx));
        return;
    case abi::SYSCALL_PROCESS_COUNT:
        set_result(frame, static_cast<long>(process_active_count()));
        return;
    case abi::SYSCALL_PROCESS_INFO:
        set_result(frame, process_info(frame->ebx, frame->ecx));
        return;
    case abi::SYSCALL_SPAWN:
        set_result(frame, spawn(frame->ebx, frame->ecx));
        return;
    case abi::SYSCALL_MINIMIZE:
        set_result(frame, process_minimize(self) ? 0 : ERROR_NO_ENTRY);
        return;
    case abi::SYSCALL_IS_MINIMIZED:
        set_result(frame, process_is_minimized(frame->ebx != 0 ? frame->ebx : self) ? 1 : 0);
        return;
    case abi::SYSCALL_FOCUS:
        set_result(frame, process_focus(self, frame->ebx) ? 0 : ERROR_NOT_PERMITTED);
        return;
    case abi::SYSCALL_INPUT_FOCUS:
        set_result(frame, static_cast<long>(process_input_focus()));
        return;
    case abi::SYSCALL_SPAWN_ARGS:
        set_result(frame, spawn_args(frame->ebx, frame->ecx, frame->edx));
        return;
    case abi::SYSCALL_PROCESS_ARGUMENTS:
        set_result(frame, process_arguments(frame->ebx, frame->ecx));
        return;
    case abi::SYSCALL_PROCESS_END:
        set_result(frame, end_process(self, frame->ebx));
        return;
    default:
        set_result(frame, ERROR_NO_SYSCALL);
        return;
    }
}

}  // namespace kernel::syscalls
