// The thread group of system calls: yielding, sleeping, thread counts and
// information, creating, naming and ending threads (calls 21 to 28, 30, 51).
#include "abi/records.h"
#include "abi/syscalls.h"
#include "syscalls/common.h"
#include "syscalls/syscall.h"
#include "task/thread.h"
#include "task/user_mode.h"

namespace kernel::syscalls {

namespace {
// A thread name: 23 characters and the NUL.
constexpr unsigned long NAME_BUFFER = 24;

// The address range is checked before the index is looked up, so a bad pointer gives
// ERROR_BAD_ADDRESS even for an index that names no thread. The record is built in a zeroed kernel
// copy, and user memory is written only once the lookup has succeeded.
long thread_info(unsigned long index, unsigned long user_record) {
    if (!user_range_ok(user_record, sizeof(abi::ThreadInfo), true)) return ERROR_BAD_ADDRESS;
    abi::ThreadInfo info = {};
    if (!thread_get_info(index, &info)) return ERROR_NO_ENTRY;
    copy_to_user(user_record, &info, sizeof(info));
    return 0;
}

// The name pointer comes in edi and is copied into the kernel first, so an unreadable name fails
// before any thread exists. The other three arguments go on unchanged from ebx, ecx and edx.
long create_thread(const Registers* frame) {
    char name[NAME_BUFFER] = {};
    if (!copy_thread_name(frame->edi, name)) return ERROR_BAD_ADDRESS;
    return user_mode_create_thread(frame->ebx, frame->ecx, frame->edx, name);
}

long set_thread_name(unsigned long user_name) {
    char name[NAME_BUFFER] = {};
    if (!copy_thread_name(user_name, name)) return ERROR_BAD_ADDRESS;
    thread_set_current_name(name);
    return 0;
}
}  // namespace

void handle_thread(Registers* frame) {
    switch (frame->eax) {
    case abi::SYSCALL_YIELD:
        // Other threads may run before this call returns. The frame stays valid meanwhile because
        // it lies on the caller's own kernel stack.
        thread_yield();
        set_result(frame, 0);
        return;
    case abi::SYSCALL_SLEEP:
        thread_sleep(frame->ebx);
        set_result(frame, 0);
        return;
    case abi::SYSCALL_THREAD_ID:
        set_result(frame, thread_current_id());
        return;
    case abi::SYSCALL_THREAD_COUNT:
        set_result(frame, static_cast<long>(thread_active_count()));
        return;
    case abi::SYSCALL_SWITCH_COUNT:
        set_result(frame, static_cast<long>(thread_switch_count()));
        return;
    case abi::SYSCALL_CREATE_THREAD:
        set_result(frame, create_thread(frame));
        return;
    case abi::SYSCALL_EXIT_THREAD:
        user_mode_thread_exit();
    case abi::SYSCALL_THREAD_INFO:
        set_result(frame, thread_info(frame->ebx, frame->ecx));
        return;
    case abi::SYSCALL_SET_THREAD_NAME:
        set_result(frame, set_thread_name(frame->ebx));
        return;
    case abi::SYSCALL_THREAD_SLOT_COUNT:
        // This is the upper bound for walking indices with thread_info; slots below it without a
        // live thread answer ERROR_NO_ENTRY.
        set_result(frame, static_cast<long>(thread_slot_count()));
        return;
    default:
        set_result(frame, ERROR_NO_SYSCALL);
        return;
    }
}

}  // namespace kernel::syscalls
