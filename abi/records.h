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

// The machine, as reported by the system-information call.
struct SystemInfo {
    uint32_t total_pages;       // physical 4 KiB frames managed
    uint32_t free_pages;        // of which free
    uint32_t kernel_heap_used;  // bytes of kernel heap in use
    uint32_t ticks;             // timer ticks since boot (100 per second)
    uint32_t switches;          // thread switches since boot
    uint32_t cpu_family;
    uint32_t cpu_model;
    uint32_t cpu_count;         // processors online
    char vendor[12];            // CPUID leaf 0: EBX, EDX, ECX
    uint8_t vendor_end;         // 0
    char brand[48];             // CPUID 0x80000002..4, zero if absent
    uint8_t reserved[3];        // 0
};
static_assert(sizeof(SystemInfo) == 96, "SystemInfo is 96 bytes");
static_assert(offsetof(SystemInfo, ticks) == 12);
static_assert(offsetof(SystemInfo, cpu_family) == 20);
static_assert(offsetof(SystemInfo, cpu_model) == 24);
static_assert(offsetof(SystemInfo, cpu_count) == 28);
static_assert(offsetof(SystemInfo, vendor) == 32);
static_assert(offsetof(SystemInfo, vendor_end) == 44);
static_assert(offsetof(SystemInfo, brand) == 45);
static_assert(offsetof(SystemInfo, reserved) == 93);

// The date and time, as written by the clock call: six 32-bit words.
struct DateTime {
    uint32_t year;    // four digits
    uint32_t month;   // 1 to 12
    uint32_t day;     // 1 to 31
    uint32_t hour;    // 0 to 23
    uint32_t minute;  // 0 to 59
    uint32_t second;  // 0 to 59
};
static_assert(sizeof(DateTime) == 24, "DateTime is 24 bytes");
static_assert(offsetof(DateTime, second) == 20);

// Node types of DirectoryEntry::type.
constexpr uint32_t DIRECTORY_ENTRY_FILE = 1;
constexpr uint32_t DIRECTORY_ENTRY_DIRECTORY = 2;

// One child of a directory, as written by the directory-child call.
struct DirectoryEntry {
    uint32_t inode;  // inode index
    uint32_t type;   // DIRECTORY_ENTRY_FILE or DIRECTORY_ENTRY_DIRECTORY
    uint32_t size;   // bytes
    char name[48];   // NUL-terminated, zero padded
};
static_assert(sizeof(DirectoryEntry) == 60, "DirectoryEntry is 60 bytes");
static_assert(offsetof(DirectoryEntry, type) == 4);
static_assert(offsetof(DirectoryEntry, size) == 8);
static_assert(offsetof(DirectoryEntry, name) == 12);

// Input event types of the input-poll call.
constexpr uint32_t INPUT_EVENT_KEY = 1;
constexpr uint32_t INPUT_EVENT_MOUSE = 2;
constexpr uint32_t INPUT_EVENT_NONE = 3;

// One input event, as written by the input-poll call.
struct InputEvent {
    uint32_t type;  // INPUT_EVENT_*
    uint32_t a;     // key: character; mouse: dx (right positive)
    uint32_t b;     // mouse: dy (up positive)
    uint32_t c;     // mouse: buttons, plus 0x100 for a click that is the receiver's
};
static_assert(sizeof(InputEvent) == 16, "InputEvent is 16 bytes");

// The fifth argument of the window-create call: from the first process (the
// desktop, owner of the background layer) it makes the rectangle of the
// first four arguments the raised area, the part of the background shown in
// front of every window (an empty size lowers it); the result is then the
// number of free window records (0 to 7), so the desktop knows before it
// starts a program whether that program can open a window.
constexpr uint32_t WINDOW_CREATE_RAISED_AREA = 1;
// From any other process, a fifth argument whose low half is
// WINDOW_CREATE_PLACE, plus (rows << 16), lets the kernel choose the
// window's place: (x, y) is the wished place, the window lies wholly within the top `rows` rows of the
// screen (0: the whole screen; the rows above the desktop's taskbar) and
// covers no part of the top WINDOW_TITLE_ROWS rows (the title bar) of any
// visible window, by a cascade from the wished place where one fits. The
// result is then y << 16 | x of the place chosen. Any other fifth argument
// is ignored, as it always was.
constexpr uint32_t WINDOW_CREATE_PLACE = 2;
constexpr uint32_t WINDOW_TITLE_ROWS = 28;
// x and y of a result of a placed window create.
constexpr uint32_t placed_x(long result) { return static_cast<uint32_t>(result) & 0xFFFF; }
constexpr uint32_t placed_y(long result) { return static_cast<uint32_t>(result) >> 16; }

}  // namespace abi
