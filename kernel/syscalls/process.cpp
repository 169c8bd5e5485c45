// The process group of system calls: exit, the process list, spawning,
// minimize and focus (calls 0, 31 to 36, 40).
#include "abi/records.h"
#include "abi/syscalls.h"
#include "syscalls/common.h"
#include "syscalls/syscall.h"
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

// Both strings are copied to the kernel stack before the spawn starts, so a failed copy of either
// creates no process.
long spawn(unsigned long user_path, unsigned long user_name) {
    char path[PATH_CAPACITY] = {};
    char name[NAME_CAPACITY] = {};
    if (!copy_user_string(user_path, path, sizeof(path))) return ERROR_BAD_ADDRESS;
    if (!copy_user_string(user_name, name, sizeof(name))) return ERROR_BAD_ADDRESS;
    return user_mode_spawn_process(path, name);
}
}  // namespace

void handle_process(Registers* frame) {
    const unsigned long self = thread_current_process_id();
    switch (frame->eax) {
    case abi::SYSCALL_EXIT:
        // The exit path gets the whole frame and the status from ebx; no result is set here.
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
        // Id 0 stands for the caller: for process 7, ebx = 0 asks about 7 and ebx = 9 about 9.
        set_result(frame, process_is_minimized(frame->ebx != 0 ? frame->ebx : self) ? 1 : 0);
        return;
    case abi::SYSCALL_FOCUS:
        // The caller's id goes along with the target's; any refusal is reported as
        // ERROR_NOT_PERMITTED.
        set_result(frame, process_focus(self, frame->ebx) ? 0 : ERROR_NOT_PERMITTED);
        return;
    case abi::SYSCALL_INPUT_FOCUS:
        set_result(frame, static_cast<long>(process_input_focus()));
        return;
    default:
        set_result(frame, ERROR_NO_SYSCALL);
        return;
    }
}

}  // namespace kernel::syscalls
