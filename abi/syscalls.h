// The system-call interface on interrupt 0x80: the one list of every call
// with its number, its name, the kernel group that serves it and the shape
// of its user-side wrapper. The kernel's dispatch table, the call-number
// constants and the user-side wrappers (user/runtime/syscalls.h) are all
// generated from DIDED_SYSCALLS, so they cannot disagree; the host tests
// check the programmer's guide and the ring-3 test suites against it.
//
// Register convention: EAX = call number on entry and result on return (a
// value or a negative error number of abi/errors.h); EBX, ECX, EDX, ESI, EDI
// = arguments one to five. Every other register comes back unchanged.
//
// A new call is appended as the next number: numbers are never reused or
// moved, so programs built against an older list keep working.
#pragma once

#include <stdint.h>

// X(number, CONSTANT, name, group, returns, parameters, registers):
//   group       the kernel handler kernel::syscalls::handle_<group>
//   returns     `value`: the wrapper dided::name returns the signed result;
//               `never`: the wrapper is [[noreturn]] void (the runtime
//               waits should the kernel ever come back)
//   parameters  the wrapper's parameter list
//   registers   what the wrapper puts into EBX, ECX, EDX, ESI, EDI, in that
//               order, from its parameters: a pointer as its address, a
//               bool as 0 or 1; registers not named are 0
#define DIDED_SYSCALLS(X)                                                                                      \
    X(0, EXIT, exit, process, never, (int32_t status), (status))                                               \
    X(1, WRITE, write, io, value, (uint32_t descriptor, const void* buffer, uint32_t length),                  \
      (descriptor, buffer, length))                                                                            \
    X(2, READ, read, io, value, (uint32_t descriptor, void* buffer, uint32_t length),                          \
      (descriptor, buffer, length))                                                                            \
    X(3, TICKS, ticks, system, value, (), ())                                                                  \
    X(4, KERNEL_HEAP_USED, kernel_heap_used, memory, value, (), ())                                            \
    X(5, FILE_OPEN, file_open, filesystem, value, (const char* path), (path, 0))                               \
    X(6, FILE_CLOSE, file_close, filesystem, value, (uint32_t descriptor), (descriptor))                       \
    X(7, DIRECTORY_CHILD, directory_child, filesystem, value, (uint32_t directory, uint32_t index, void* entry), \
      (directory, index, entry))                                                                               \
    X(8, FILE_ROOT_INODE, file_root_inode, filesystem, value, (), ())                                          \
    X(9, INPUT_POLL, input_poll, input, value, (abi::InputEvent* event, uint32_t timeout_ticks),               \
      (event, timeout_ticks))                                                                                  \
    X(10, GRAPHICS_CLEAR, graphics_clear, graphics, value, (uint32_t colour), (colour))                        \
    X(11, GRAPHICS_FILL_RECT, graphics_fill_rect, graphics, value,                                             \
      (uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t colour), (x, y, width, height, colour)) \
    X(12, GRAPHICS_DRAW_TEXT, graphics_draw_text, graphics, value,                                             \
      (uint32_t x, uint32_t y, const char* text, uint32_t length, uint32_t colour), (x, y, text, length, colour)) \
    X(13, GRAPHICS_SCREEN_SIZE, graphics_screen_size, graphics, value, (uint32_t size[2]), (size))             \
    X(14, GRAPHICS_SET_CURSOR, graphics_set_cursor, graphics, value, (uint32_t x, uint32_t y, bool visible),   \
      (x, y, visible))                                                                                         \
    X(15, GRAPHICS_BLIT, graphics_blit, graphics, value,                                                       \
      (uint32_t x, uint32_t y, const uint32_t* pixels, uint32_t width, uint32_t height),                       \
      (x, y, pixels, width, height))                                                                           \
    X(16, LOG_SNAPSHOT, log_snapshot, system, value, (char* buffer, uint32_t length), (buffer, length))        \
    X(17, GRAPHICS_BEGIN_FRAME, graphics_begin_frame, graphics, value, (), ())                                 \
    X(18, GRAPHICS_END_FRAME, graphics_end_frame, graphics, value, (), ())                                     \
    X(19, GRAPHICS_PUSH_CLIP, graphics_push_clip, graphics, value,                                             \
      (uint32_t x, uint32_t y, uint32_t width, uint32_t height), (x, y, width, height))                        \
    X(20, GRAPHICS_POP_CLIP, graphics_pop_clip, graphics, value, (), ())                                       \
    X(21, YIELD, yield, thread, value, (), ())                                                                 \
    X(22, SLEEP, sleep, thread, value, (uint32_t ticks), (ticks))                                              \
    X(23, THREAD_ID, thread_id, thread, value, (), ())                                                         \
    X(24, THREAD_COUNT, thread_count, thread, value, (), ())                                                   \
    X(25, SWITCH_COUNT, switch_count, thread, value, (), ())                                                   \
    X(26, CREATE_THREAD, create_thread, thread, value,                                                         \
      (abi::ThreadEntry entry, void* first, uint32_t second, const char* name), (entry, first, second, 0, name)) \
    X(27, EXIT_THREAD, exit_thread, thread, never, (), ())                                                     \
    X(28, THREAD_INFO, thread_info, thread, value, (uint32_t index, abi::ThreadInfo* info), (index, info))     \
    X(29, SYSTEM_INFO, system_info, system, value, (abi::SystemInfo* info), (info))                            \
    X(30, SET_THREAD_NAME, set_thread_name, thread, value, (const char* name), (name))                         \
    X(31, PROCESS_COUNT, process_count, process, value, (), ())                                                \
    X(32, PROCESS_INFO, process_info, process, value, (uint32_t index, abi::ProcessInfo* info), (index, info)) \
    X(33, SPAWN, spawn, process, value, (const char* path, const char* name), (path, name))                    \
    X(34, MINIMIZE, minimize, process, value, (), ())                                                          \
    X(35, IS_MINIMIZED, is_minimized, process, value, (uint32_t pid), (pid))                                   \
    X(36, FOCUS, focus, process, value, (uint32_t pid), (pid))                                                 \
    X(37, GRAPHICS_CURSOR_POSITION, graphics_cursor_position, graphics, value, (uint32_t* x, uint32_t* y),     \
      (x, y))                                                                                                  \
    X(38, WINDOW_CREATE, window_create, graphics, value, (uint32_t x, uint32_t y, uint32_t width, uint32_t height), \
      (x, y, width, height))                                                                                   \
    X(39, WINDOW_MOVE, window_move, graphics, value, (uint32_t x, uint32_t y), (x, y))                         \
    X(40, INPUT_FOCUS, input_focus, process, value, (), ())                                                    \
    X(41, RTC_TIME, rtc_time, system, value, (uint32_t date[6]), (date))                                       \
    X(42, HEAP_ALLOC, heap_alloc, memory, value, (uint32_t size, uint32_t alignment), (size, alignment))       \
    X(43, HEAP_FREE, heap_free, memory, value, (uint32_t address), (address))                                  \
    X(44, TERMINAL_ATTACH, terminal_attach, io, value, (), ())                                                 \
    X(45, TERMINAL_READ, terminal_read, io, value, (void* buffer, uint32_t length), (buffer, length))          \
    X(46, TERMINAL_SEND, terminal_send, io, value, (uint32_t pid, const void* buffer, uint32_t length),        \
      (pid, buffer, length))                                                                                   \
    X(47, LOG_READ, log_read, system, value, (char* buffer, uint32_t length, uint32_t* cursor),                 \
      (buffer, length, cursor))                                                                                \
    X(48, AUDIO_PLAY_NOTE, audio_play_note, audio, value, (uint32_t frequency_hz, uint32_t duration_ms),       \
      (frequency_hz, duration_ms))                                                                             \
    X(49, RANDOM, random, cpu_rnd, value, (uint32_t n), (n))                                                   \
    X(50, TERMINAL_INTERRUPT, terminal_interrupt, io, value, (uint32_t pid), (pid))                            \
    X(51, THREAD_SLOT_COUNT, thread_slot_count, thread, value, (), ())                                         \
    X(52, POWER_OFF, power_off, system, value, (), ())                                                         \
    X(53, FILE_WRITE, file_write, filesystem, value, (const char* path, const void* data, uint32_t length),    \
      (path, data, length))                                                                                    \
    X(54, FILE_CREATE, file_create, filesystem, value, (const char* path), (path))                             \
    X(55, DIRECTORY_CREATE, directory_create, filesystem, value, (const char* path), (path))                   \
    X(56, SERIAL_WRITE, serial_write, serialdev_write, value, (const char* text), (text))                      \
    X(57, SPAWN_ARGS, spawn_args, process, value, (const char* path, const char* name, const char* arguments),  \
      (path, name, arguments))                                                                                 \
    X(58, PROCESS_ARGUMENTS, process_arguments, process, value, (char* buffer, uint32_t capacity),             \
      (buffer, capacity))                                                                                      \
    X(59, FILE_DELETE, file_delete, filesystem, value, (const char* path), (path))                             \
    X(60, FILE_RENAME, file_rename, filesystem, value, (const char* from, const char* to), (from, to))         \
    X(61, PROCESS_END, process_end, process, value, (uint32_t pid), (pid))

// Expands the `registers` column (a parenthesised list, possibly empty) to
// ", first, second, ...", for use after a call number in an argument list.
#define DIDED_SYSCALL_REGISTERS(...) __VA_OPT__(, ) __VA_ARGS__

namespace abi {

// Entry function of a thread made with call 26: it starts as if called
// entry(first, second), with a return address of 0 (returning faults).
using ThreadEntry = void (*)(void* first, uint32_t second);

// SYSCALL_EXIT = 0, SYSCALL_WRITE = 1, ...
#define DIDED_SYSCALL_CONSTANT(number, CONSTANT, ...) constexpr uint32_t SYSCALL_##CONSTANT = number;
DIDED_SYSCALLS(DIDED_SYSCALL_CONSTANT)
#undef DIDED_SYSCALL_CONSTANT

// The numbers in list order.
#define DIDED_SYSCALL_NUMBER(number, ...) number,
constexpr uint32_t SYSCALL_NUMBERS[] = {DIDED_SYSCALLS(DIDED_SYSCALL_NUMBER)};
#undef DIDED_SYSCALL_NUMBER

// Number of assigned calls; every number at or above it is unassigned.
constexpr uint32_t SYSCALL_COUNT = sizeof(SYSCALL_NUMBERS) / sizeof(SYSCALL_NUMBERS[0]);

// True when the list holds the numbers 0, 1, 2, ... in order.
constexpr bool syscalls_numbered_without_gaps() {
    for (uint32_t i = 0; i < SYSCALL_COUNT; ++i) {
        if (SYSCALL_NUMBERS[i] != i) return false;
    }
    return true;
}
static_assert(syscalls_numbered_without_gaps(), "calls are numbered without gaps");

// Standard streams (calls 1 and 2).
constexpr uint32_t STDIN = 0;
constexpr uint32_t STDOUT = 1;
constexpr uint32_t STDERR = 2;
// The largest length of a stream or terminal transfer (calls 1, 2, 45, 46).
constexpr uint32_t STREAM_MAX_LENGTH = 4096;
// The longest argument string a program is started with (call 57), without
// its NUL.
constexpr uint32_t ARGUMENTS_MAX_LENGTH = 255;

}  // namespace abi
