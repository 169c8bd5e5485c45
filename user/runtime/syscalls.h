// The call interface as seen from ring 3: the one routine that enters the
// kernel and a typed wrapper per call. Numbers come from abi/syscalls.h,
// records from abi/records.h, error numbers from abi/errors.h.
//
// Results are signed: a negative value is an error number.
#pragma once

#include <stdint.h>

#include "abi/errors.h"
#include "abi/records.h"
#include "abi/syscalls.h"

namespace dided {

// Enters the kernel with EAX = number, EBX = a, ECX = b, EDX = c, ESI = d,
// EDI = e (int 0x80) and returns EAX as a signed value.
long syscall(uint32_t number, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0,
             uint32_t e = 0);

// Entry function of a thread made with create_thread: it starts as if called
// entry(first, second), with a return address of 0 (returning faults).
using ThreadEntry = void (*)(void* first, uint32_t second);

namespace detail {
inline uint32_t word(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }
}  // namespace detail

// ---- Processes, threads and memory ----
// Ends the calling process (the first one: the whole user task) with `status`.
[[noreturn]] void exit(int32_t status);
inline long kernel_heap_used() { return syscall(abi::SYSCALL_KERNEL_HEAP_USED); }
inline long yield() { return syscall(abi::SYSCALL_YIELD); }
inline long sleep(uint32_t ticks) { return syscall(abi::SYSCALL_SLEEP, ticks); }
inline long thread_id() { return syscall(abi::SYSCALL_THREAD_ID); }
inline long thread_count() { return syscall(abi::SYSCALL_THREAD_COUNT); }
inline long switch_count() { return syscall(abi::SYSCALL_SWITCH_COUNT); }
inline long create_thread(ThreadEntry entry, void* first, uint32_t second, const char* name) {
    return syscall(abi::SYSCALL_CREATE_THREAD, reinterpret_cast<uint32_t>(entry), detail::word(first), second, 0,
                   detail::word(name));
}
// Ends the calling thread (the whole process for its main thread).
[[noreturn]] void exit_thread();
inline long thread_info(uint32_t index, abi::ThreadInfo* info) {
    return syscall(abi::SYSCALL_THREAD_INFO, index, detail::word(info));
}
inline long set_thread_name(const char* name) { return syscall(abi::SYSCALL_SET_THREAD_NAME, detail::word(name)); }
inline long thread_slot_count() { return syscall(abi::SYSCALL_THREAD_SLOT_COUNT); }
inline long process_count() { return syscall(abi::SYSCALL_PROCESS_COUNT); }
inline long process_info(uint32_t index, abi::ProcessInfo* info) {
    return syscall(abi::SYSCALL_PROCESS_INFO, index, detail::word(info));
}
inline long spawn(const char* path, const char* name) {
    return syscall(abi::SYSCALL_SPAWN, detail::word(path), detail::word(name));
}
inline long minimize() { return syscall(abi::SYSCALL_MINIMIZE); }
inline long is_minimized(uint32_t pid) { return syscall(abi::SYSCALL_IS_MINIMIZED, pid); }
inline long focus(uint32_t pid) { return syscall(abi::SYSCALL_FOCUS, pid); }
inline long input_focus() { return syscall(abi::SYSCALL_INPUT_FOCUS); }
inline long heap_alloc(uint32_t size, uint32_t alignment) { return syscall(abi::SYSCALL_HEAP_ALLOC, size, alignment); }
inline long heap_free(uint32_t address) { return syscall(abi::SYSCALL_HEAP_FREE, address); }

// ---- Streams and terminals ----
inline long write(uint32_t descriptor, const void* buffer, uint32_t length) {
    return syscall(abi::SYSCALL_WRITE, descriptor, detail::word(buffer), length);
}
inline long read(uint32_t descriptor, void* buffer, uint32_t length) {
    return syscall(abi::SYSCALL_READ, descriptor, detail::word(buffer), length);
}
inline long terminal_attach() { return syscall(abi::SYSCALL_TERMINAL_ATTACH); }
inline long terminal_read(void* buffer, uint32_t length) {
    return syscall(abi::SYSCALL_TERMINAL_READ, detail::word(buffer), length);
}
inline long terminal_send(uint32_t pid, const void* buffer, uint32_t length) {
    return syscall(abi::SYSCALL_TERMINAL_SEND, pid, detail::word(buffer), length);
}
inline long terminal_interrupt(uint32_t pid) { return syscall(abi::SYSCALL_TERMINAL_INTERRUPT, pid); }

// ---- System ----
inline long ticks() { return syscall(abi::SYSCALL_TICKS); }
inline long log_snapshot(char* buffer, uint32_t length) {
    return syscall(abi::SYSCALL_LOG_SNAPSHOT, detail::word(buffer), length);
}
inline long system_info(abi::SystemInfo* info) { return syscall(abi::SYSCALL_SYSTEM_INFO, detail::word(info)); }
// `date` receives year, month, day, hour, minute, second.
inline long rtc_time(uint32_t date[6]) { return syscall(abi::SYSCALL_RTC_TIME, detail::word(date)); }
inline long log_read(char* buffer, uint32_t length, uint32_t* cursor) {
    return syscall(abi::SYSCALL_LOG_READ, detail::word(buffer), length, detail::word(cursor));
}
inline long power_off() { return syscall(abi::SYSCALL_POWER_OFF); }
inline long random(uint32_t n) { return syscall(abi::SYSCALL_RANDOM, n); }
inline long audio_play_note(uint32_t frequency_hz, uint32_t duration_ms) {
    return syscall(abi::SYSCALL_AUDIO_PLAY_NOTE, frequency_hz, duration_ms);
}
inline long serial_write(const char* text) { return syscall(abi::SYSCALL_SERIAL_WRITE, detail::word(text)); }

// ---- Files ----
inline long file_open(const char* path) { return syscall(abi::SYSCALL_FILE_OPEN, detail::word(path), 0); }
inline long file_close(uint32_t descriptor) { return syscall(abi::SYSCALL_FILE_CLOSE, descriptor); }
// `entry` is a 60-byte directory-entry record.
inline long directory_child(uint32_t directory, uint32_t index, void* entry) {
    return syscall(abi::SYSCALL_DIRECTORY_CHILD, directory, index, detail::word(entry));
}
inline long file_root_inode() { return syscall(abi::SYSCALL_FILE_ROOT_INODE); }
inline long file_write(const char* path, const void* data, uint32_t length) {
    return syscall(abi::SYSCALL_FILE_WRITE, detail::word(path), detail::word(data), length);
}
inline long file_create(const char* path) { return syscall(abi::SYSCALL_FILE_CREATE, detail::word(path)); }
inline long directory_create(const char* path) { return syscall(abi::SYSCALL_DIRECTORY_CREATE, detail::word(path)); }

// ---- Input and graphics ----
inline long input_poll(abi::InputEvent* event, uint32_t timeout_ticks) {
    return syscall(abi::SYSCALL_INPUT_POLL, detail::word(event), timeout_ticks);
}
inline long graphics_clear(uint32_t colour) { return syscall(abi::SYSCALL_GRAPHICS_CLEAR, colour); }
inline long graphics_fill_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t colour) {
    return syscall(abi::SYSCALL_GRAPHICS_FILL_RECT, x, y, width, height, colour);
}
inline long graphics_draw_text(uint32_t x, uint32_t y, const char* text, uint32_t length, uint32_t colour) {
    return syscall(abi::SYSCALL_GRAPHICS_DRAW_TEXT, x, y, detail::word(text), length, colour);
}
// `size` receives width and height.
inline long graphics_screen_size(uint32_t size[2]) {
    return syscall(abi::SYSCALL_GRAPHICS_SCREEN_SIZE, detail::word(size));
}
inline long graphics_set_cursor(uint32_t x, uint32_t y, bool visible) {
    return syscall(abi::SYSCALL_GRAPHICS_SET_CURSOR, x, y, visible ? 1 : 0);
}
inline long graphics_blit(uint32_t x, uint32_t y, const uint32_t* pixels, uint32_t width, uint32_t height) {
    return syscall(abi::SYSCALL_GRAPHICS_BLIT, x, y, detail::word(pixels), width, height);
}
inline long graphics_begin_frame() { return syscall(abi::SYSCALL_GRAPHICS_BEGIN_FRAME); }
inline long graphics_end_frame() { return syscall(abi::SYSCALL_GRAPHICS_END_FRAME); }
inline long graphics_push_clip(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    return syscall(abi::SYSCALL_GRAPHICS_PUSH_CLIP, x, y, width, height);
}
inline long graphics_pop_clip() { return syscall(abi::SYSCALL_GRAPHICS_POP_CLIP); }
inline long graphics_cursor_position(uint32_t* x, uint32_t* y) {
    return syscall(abi::SYSCALL_GRAPHICS_CURSOR_POSITION, detail::word(x), detail::word(y));
}
inline long window_create(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    return syscall(abi::SYSCALL_WINDOW_CREATE, x, y, width, height);
}
inline long window_move(uint32_t x, uint32_t y) { return syscall(abi::SYSCALL_WINDOW_MOVE, x, y); }

}  // namespace dided
