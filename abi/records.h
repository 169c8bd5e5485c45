// Records the kernel copies to user programs through the call interface.
//
// Shared by the kernel and user programs, so plain little-endian structures
// with fixed field widths only; text fields are fixed-size and NUL-terminated.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace abi {

// Bits of ThreadInfo::flags.
constexpr uint32_t THREAD_INFO_IDLE = 1u << 0;
constexpr uint32_t THREAD_INFO_USER = 1u << 1;
// ThreadInfo::cpu of a thread that no processor is running.
constexpr uint32_t THREAD_INFO_NO_CPU = 0xFFFFFFFFu;

// One thread, as reported by the thread-information call.
struct ThreadInfo {
    uint32_t id;           // thread index
    uint32_t process_id;   // owning process id, 0 for kernel threads
    uint32_t state;        // 1 ready, 2 running, 3 sleeping, 5 waiting for input
    uint32_t flags;        // THREAD_INFO_IDLE, THREAD_INFO_USER
    uint32_t run_ticks;    // timer ticks charged to the thread
    uint32_t stack_bytes;  // user stack plus two kernel stack pages, or 8192
    uint32_t cpu;          // processor running it, or THREAD_INFO_NO_CPU
    char name[24];
};
static_assert(sizeof(ThreadInfo) == 52, "ThreadInfo is 52 bytes");
static_assert(offsetof(ThreadInfo, id) == 0);
static_assert(offsetof(ThreadInfo, process_id) == 4);
static_assert(offsetof(ThreadInfo, state) == 8);
static_assert(offsetof(ThreadInfo, flags) == 12);
static_assert(offsetof(ThreadInfo, run_ticks) == 16);
static_assert(offsetof(ThreadInfo, stack_bytes) == 20);
static_assert(offsetof(ThreadInfo, cpu) == 24);
static_assert(offsetof(ThreadInfo, name) == 28);

// One live process, as reported by the process-information call.
struct ProcessInfo {
    uint32_t id;            // process id
    uint32_t parent_id;     // id of the creating process, 0 for the first one
    uint32_t main_thread;   // main thread index or 0xFFFFFFFF
    uint32_t thread_count;  // threads of the process that are neither free nor dead
    uint32_t run_ticks;     // sum of their run ticks
    char name[24];
};
static_assert(sizeof(ProcessInfo) == 44, "ProcessInfo is 44 bytes");
static_assert(offsetof(ProcessInfo, id) == 0);
static_assert(offsetof(ProcessInfo, parent_id) == 4);
static_assert(offsetof(ProcessInfo, main_thread) == 8);
static_assert(offsetof(ProcessInfo, thread_count) == 12);
static_assert(offsetof(ProcessInfo, run_ticks) == 16);
static_assert(offsetof(ProcessInfo, name) == 20);

}  // namespace abi
