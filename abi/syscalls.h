// The system-call interface on interrupt 0x80: the one list of every call
// with its number, its name and the kernel group that serves it. The kernel's
// dispatch table, the call-number constants and the user-side wrappers are
// all generated from DIDED_SYSCALLS, so they cannot disagree.
//
// Register convention: EAX = call number on entry and result on return (a
// value or a negative error number of abi/errors.h); EBX, ECX, EDX, ESI, EDI
// = arguments one to five. Every other register comes back unchanged.
#pragma once

#include <stdint.h>

// X(number, CONSTANT, name, group): `group` names the kernel handler
// kernel::syscalls::handle_<group>.
#define DIDED_SYSCALLS(X)                                        \
    X(0, EXIT, exit, process)                                    \
    X(1, WRITE, write, io)                                       \
    X(2, READ, read, io)                                         \
    X(3, TICKS, ticks, system)                                   \
    X(4, KERNEL_HEAP_USED, kernel_heap_used, memory)             \
    X(5, FILE_OPEN, file_open, filesystem)                       \
    X(6, FILE_CLOSE, file_close, filesystem)                     \
    X(7, DIRECTORY_CHILD, directory_child, filesystem)           \
    X(8, FILE_ROOT_INODE, file_root_inode, filesystem)           \
    X(9, INPUT_POLL, input_poll, input)                          \
    X(10, GRAPHICS_CLEAR, graphics_clear, graphics)              \
    X(11, GRAPHICS_FILL_RECT, graphics_fill_rect, graphics)      \
    X(12, GRAPHICS_DRAW_TEXT, graphics_draw_text, graphics)      \
    X(13, GRAPHICS_SCREEN_SIZE, graphics_screen_size, graphics)  \
    X(14, GRAPHICS_SET_CURSOR, graphics_set_cursor, graphics)    \
    X(15, GRAPHICS_BLIT, graphics_blit, graphics)                \
    X(16, LOG_SNAPSHOT, log_snapshot, system)                    \
    X(17, GRAPHICS_BEGIN_FRAME, graphics_begin_frame, graphics)  \
    X(18, GRAPHICS_END_FRAME, graphics_end_frame, graphics)      \
    X(19, GRAPHICS_PUSH_CLIP, graphics_push_clip, graphics)      \
    X(20, GRAPHICS_POP_CLIP, graphics_pop_clip, graphics)        \
    X(21, YIELD, yield, thread)                                  \
    X(22, SLEEP, sleep, thread)                                  \
    X(23, THREAD_ID, thread_id, thread)                          \
    X(24, THREAD_COUNT, thread_count, thread)                    \
    X(25, SWITCH_COUNT, switch_count, thread)                    \
    X(26, CREATE_THREAD, create_thread, thread)                  \
    X(27, EXIT_THREAD, exit_thread, thread)                      \
    X(28, THREAD_INFO, thread_info, thread)                      \
    X(29, SYSTEM_INFO, system_info, system)                      \
    X(30, SET_THREAD_NAME, set_thread_name, thread)              \
    X(31, PROCESS_COUNT, process_count, process)                 \
    X(32, PROCESS_INFO, process_info, process)                   \
    X(33, SPAWN, spawn, process)                                 \
    X(34, MINIMIZE, minimize, process)                           \
    X(35, IS_MINIMIZED, is_minimized, process)                   \
    X(36, FOCUS, focus, process)                                 \
    X(37, GRAPHICS_CURSOR_POSITION, graphics_cursor_position, graphics) \
    X(38, WINDOW_CREATE, window_create, graphics)                \
    X(39, WINDOW_MOVE, window_move, graphics)                    \
    X(40, INPUT_FOCUS, input_focus, process)                     \
    X(41, RTC_TIME, rtc_time, system)                            \
    X(42, HEAP_ALLOC, heap_alloc, memory)                        \
    X(43, HEAP_FREE, heap_free, memory)                          \
    X(44, TERMINAL_ATTACH, terminal_attach, io)                  \
    X(45, TERMINAL_READ, terminal_read, io)                      \
    X(46, TERMINAL_SEND, terminal_send, io)                      \
    X(47, LOG_READ, log_read, system)                            \
    X(48, AUDIO_PLAY_NOTE, audio_play_note, audio)               \
    X(49, RANDOM, random, cpu_rnd)                               \
    X(50, TERMINAL_INTERRUPT, terminal_interrupt, io)            \
    X(51, THREAD_SLOT_COUNT, thread_slot_count, thread)          \
    X(52, POWER_OFF, power_off, system)                          \
    X(53, FILE_WRITE, file_write, filesystem)                    \
    X(54, FILE_CREATE, file_create, filesystem)                  \
    X(55, DIRECTORY_CREATE, directory_create, filesystem)        \
    X(56, SERIAL_WRITE, serial_write, serialdev_write)

namespace abi {

// SYSCALL_EXIT = 0, SYSCALL_WRITE = 1, ...
#define DIDED_SYSCALL_CONSTANT(number, CONSTANT, name, group) \
    constexpr uint32_t SYSCALL_##CONSTANT = number;
DIDED_SYSCALLS(DIDED_SYSCALL_CONSTANT)
#undef DIDED_SYSCALL_CONSTANT

// Number of assigned calls; every number at or above it is unassigned.
#define DIDED_SYSCALL_ONE(number, CONSTANT, name, group) +1
constexpr uint32_t SYSCALL_COUNT = 0 DIDED_SYSCALLS(DIDED_SYSCALL_ONE);
#undef DIDED_SYSCALL_ONE
static_assert(SYSCALL_COUNT == 57, "the call interface has 57 calls");
static_assert(SYSCALL_SERIAL_WRITE == SYSCALL_COUNT - 1, "calls are numbered without gaps");

// Standard streams (calls 1 and 2).
constexpr uint32_t STDIN = 0;
constexpr uint32_t STDOUT = 1;
constexpr uint32_t STDERR = 2;
// The largest length of a stream or terminal transfer (calls 1, 2, 45, 46).
constexpr uint32_t STREAM_MAX_LENGTH = 4096;

}  // namespace abi
