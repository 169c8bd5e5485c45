// The graphics group of system calls (10..15, 17..20, 37..39): clearing,
// rectangles, text, images with alpha, frames, the global clip stack, the
// mouse pointer and the caller's window. Every call draws into the calling
// process's layer (the desktop, process 1, into the window background, any
// other process into its own window), selected before dispatch.
//
// The same unit owns the mouse pointer: a 12 x 16 white arrow with a black
// outline painted straight onto the hardware buffer above the composed image
// and removed by copying the presented pixels back. Drawing outside a frame
// hides the pointer before and paints it after; inside a frame the pointer
// is frozen and repainted by call 18.
//
// It also offers the window operations process management and the input call
// use. An open frame is held as one nesting of the kernel lock, taken by call
// 17 and given back by whatever closes the frame (call 18, the end of the
// holding thread, its giving up of the processor, or the bound below), so
// the holder draws alone while other processors wait for the lock. A frame
// held longer than FRAME_HOLD_TICKS is abandoned at the holder's next timer
// tick in ring 3, exactly as when its thread ends, and the log says so once.
#include "syscalls/graphics.h"

#include <stdint.h>

#include "abi/records.h"
#include "abi/syscalls.h"
#include "arch/i386/cpu.h"
#include "lib/kprint.h"
#include "graphics/frame_buffer.h"
#include "interrupts/timer.h"
#include "smp/smp.h"
#include "syscalls/common.h"
#include "syscalls/syscall.h"
#include "task/thread.h"

namespace kernel::syscalls {
namespace {

// Largest image or rectangle, in pixels, calls 11 and 15 accept.
constexpr uint64_t MAX_AREA = 0x100000;
// Longest text call 12 accepts, in bytes.
constexpr unsigned long MAX_TEXT = 512;
// Nested clips the stack holds above its full-screen entry 0.
constexpr unsigned long MAX_CLIP_DEPTH = 16;
// Text lines and characters of call 12.
constexpr uint32_t LINE_HEIGHT = 18;
constexpr uint32_t CHAR_WIDTH = 8;

constexpr uint32_t POINTER_WIDTH = 12;
constexpr uint32_t POINTER_HEIGHT = 16;
constexpr uint32_t POINTER_FILL = 0xFFFFFFFF;
constexpr uint32_t POINTER_OUTLINE = 0xFF000000;

// The pointer: bit 11 is the leftmost of the 12 columns of each row.
constexpr uint16_t arrow[POINTER_HEIGHT] = {
    0x0800, 0x0C00, 0x0E00, 0x0F00, 0x0F80, 0x0FC0, 0x0FE0, 0x0FF0,
    0x0FF8, 0x0F80, 0x0DC0, 0x08E0, 0x0060, 0x0070, 0x0030, 0x0000,
};

struct ClipEntry {
    uint32_t left, top, right, bottom;  // right and bottom exclusive
};

graphics::FrameBuffer* active_framebuffer = nullptr;

uint32_t cursor_x = 0;
uint32_t cursor_y = 0;
bool cursor_visible = false;
bool cursor_drawn = false;  // the pointer is on the hardware now
// The first frame ever composed also writes one byte ('F') to the debug
// port 0xE9, so that a host capturing that port (QEMU's -debugcon, used by
// `make bench`) learns when the first picture reached the screen without
// reading the screen. Where no device listens the write goes nowhere.
constexpr unsigned short DEBUG_PORT = 0xE9;
bool first_frame_marked = false;

// Entry 0 is the whole screen; clip_depth indexes the current entry.
ClipEntry clip_stack[MAX_CLIP_DEPTH + 1] = {};
unsigned long clip_depth = 0;
// Pushes refused since the stack was full; while non-zero nothing is drawn.
uint32_t clip_overflow = 0;

// How long a frame may keep the kernel lock: 100 ms of the 100 Hz tick.
constexpr unsigned long FRAME_HOLD_TICKS = 10;

// The frame's hold on the kernel lock: taken by call 17 on `held_cpu` at
// tick `held_since` by `held_process`, given back exactly once.
bool frame_holds_lock = false;
unsigned long held_cpu = 0;
unsigned long held_since = 0;
unsigned long held_process = 0;

bool frame_open() { return active_framebuffer != nullptr && active_framebuffer->is_frame_active(); }

// Gives the frame's nesting of the kernel lock back, if it holds one.
void release_frame_hold() {
    if (!frame_holds_lock) return;
    frame_holds_lock = false;
    smp::kernel_leave();
}

uint32_t min32(uint64_t a, uint64_t b) { return static_cast<uint32_t>(a < b ? a : b); }
uint32_t max32(uint32_t a, uint32_t b) { return a > b ? a : b; }

// Whether pointer pixel (column, row) is part of the arrow; false outside it.
bool arrow_bit(long column, long row) {
    if (column < 0 || row < 0 || column >= static_cast<long>(POINTER_WIDTH) ||
        row >= static_cast<long>(POINTER_HEIGHT))
        return false;
    return (arrow[row] >> (POINTER_WIDTH - 1 - column)) & 1;
}

// A clear arrow pixel next to a set one (8 neighbours) is outline.
bool outline_bit(long column, long row) {
    for (long dy = -1; dy <= 1; ++dy)
        for (long dx = -1; dx <= 1; ++dx)
            if ((dx != 0 || dy != 0) && arrow_bit(column + dx, row + dy)) return true;
    return false;
}

// Makes the current clip-stack entry the frame buffer's clip.
void apply_current_clip() {
    const ClipEntry& entry = clip_stack[clip_depth];
    active_framebuffer->set_clip(entry.left, entry.top, entry.right - entry.left, entry.bottom - entry.top);
}

// Depth 0, no overflow, entry 0 = the whole screen, frame buffer clip reset.
void reset_clip_stack() {
    clip_depth = 0;
    clip_overflow = 0;
    if (active_framebuffer == nullptr) return;
    clip_stack[0] = {0, 0, active_framebuffer->get_width(), active_framebuffer->get_height()};
    active_framebuffer->reset_clip();
}

// Call 10: the caller's layer over the current clip.
long clear_layer(uint32_t colour) {
    hide_graphics_cursor();
    active_framebuffer->clear(colour);
    paint_graphics_cursor();
    return 0;
}

// Call 11: pixels covered after clipping.
long fill_rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t colour) {
    if (w == 0 || h == 0) return 0;
    if (static_cast<uint64_t>(w) * h > MAX_AREA) return ERROR_INVALID_ARGUMENT;
    graphics::FrameBuffer& fb = *active_framebuffer;
    if (x >= fb.get_width() || y >= fb.get_height() || clip_overflow > 0) return 0;
    const ClipEntry& clip = clip_stack[clip_depth];
    const uint32_t left = max32(x, clip.left);
    const uint32_t top = max32(y, clip.top);
    const uint32_t right = min32(static_cast<uint64_t>(x) + w, clip.right);
    const uint32_t bottom = min32(static_cast<uint64_t>(y) + h, clip.bottom);
    if (left >= right || top >= bottom) return 0;
    hide_graphics_cursor();
    fb.fill_rect(left, top, right - left, bottom - top, colour);
    paint_graphics_cursor();
    return static_cast<long>((right - left) * (bottom - top));
}

// Call 12: `length` bytes of text, newlines start a line 18 pixels lower.
long draw_text(uint32_t x, uint32_t y, unsigned long text, unsigned long length, uint32_t colour) {
    if (length > MAX_TEXT) return ERROR_INVALID_ARGUMENT;
    if (length == 0) {
        hide_graphics_cursor();
        paint_graphics_cursor();
        return 0;
    }
    if (!user_range_ok(text, length, false)) return ERROR_BAD_ADDRESS;
    graphics::FrameBuffer& fb = *active_framebuffer;
    const auto* bytes = reinterpret_cast<const volatile unsigned char*>(text);
    hide_graphics_cursor();
    uint32_t column = x;
    uint32_t row = y;
    for (unsigned long i = 0; i < length; ++i) {
        const unsigned char c = bytes[i];
        if (c == '\n') {
            if (row > 0xFFFFFFFFu - LINE_HEIGHT) break;
            column = x;
            row += LINE_HEIGHT;
            continue;
        }
        if (column < fb.get_width() && row < fb.get_height()) fb.draw_char(column, row, static_cast<char>(c), colour);
        if (column > 0xFFFFFFFFu - CHAR_WIDTH) break;
        column += CHAR_WIDTH;
    }
    paint_graphics_cursor();
    return static_cast<long>(length);
}

// Call 13: width and height into two user words.
long screen_size(unsigned long user_words) {
    if (!user_range_ok(user_words, 2 * sizeof(uint32_t), true)) return ERROR_BAD_ADDRESS;
    const uint32_t size[2] = {active_framebuffer->get_width(), active_framebuffer->get_height()};
    copy_to_user(user_words, size, sizeof(size));
    return 0;
}

// Call 15: a w x h image of 0xAARRGGBB pixels at (x, y), blended by alpha.
long blit(uint32_t x, uint32_t y, unsigned long pixels, uint32_t w, uint32_t h) {
    if (w == 0 || h == 0) return ERROR_INVALID_ARGUMENT;
    const uint64_t area = static_cast<uint64_t>(w) * h;
    if (area > MAX_AREA) return ERROR_INVALID_ARGUMENT;
    if (!user_range_ok(pixels, static_cast<unsigned long>(area * 4), false)) return ERROR_BAD_ADDRESS;
    graphics::FrameBuffer& fb = *active_framebuffer;
    if (x >= fb.get_width() || y >= fb.get_height()) return 0;
    const uint32_t visible_w = min32(static_cast<uint64_t>(x) + w, fb.get_width()) - x;
    const uint32_t visible_h = min32(static_cast<uint64_t>(y) + h, fb.get_height()) - y;
    const auto* source = reinterpret_cast<const volatile uint32_t*>(pixels);
    hide_graphics_cursor();
    for (uint32_t row = 0; row < visible_h; ++row)
        fb.blit_row(x, y + row, source + static_cast<unsigned long>(row) * w, visible_w);
    paint_graphics_cursor();
    return static_cast<long>(visible_w * visible_h);
}

// Call 17: an open frame keeps one nesting of the kernel lock.
long begin_frame(unsigned long pid) {
    if (active_framebuffer->is_frame_active()) return ERROR_INVALID_ARGUMENT;
    reset_clip_stack();
    if (!active_framebuffer->begin_frame()) return ERROR_NO_MEMORY;
    smp::kernel_enter();
    frame_holds_lock = true;
    held_cpu = smp::current_cpu();
    held_since = timer_get_ticks();
    held_process = pid;
    return 0;
}

// Closes an open frame: composed (`compose`) or dropped, the clip stack
// emptied, the pointer brought back on top, the lock hold given back.
void close_frame(bool compose) {
    if (compose) {
        active_framebuffer->end_frame();
    } else {
        active_framebuffer->abort_frame();
    }
    reset_clip_stack();
    paint_graphics_cursor();
    release_frame_hold();
}

// Call 18. A frame that was open across a timer tick kept its thread on
// the processor at that tick; the thread gives the turn it owes up now, so
// that frames drawn back to back cannot keep a processor (or, with one
// processor, the whole system) to themselves.
long end_frame() {
    if (!active_framebuffer->is_frame_active()) return ERROR_INVALID_ARGUMENT;
    const bool spanned_tick = frame_holds_lock && timer_get_ticks() != held_since;
    close_frame(true);
    if (!first_frame_marked) {
        first_frame_marked = true;
        outb(DEBUG_PORT, 'F');
    }
    if (spanned_tick) thread_yield();
    return 0;
}

// Call 19: the new clip is the intersection with the current one.
long push_clip(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (clip_depth == MAX_CLIP_DEPTH || clip_overflow > 0) {
        ++clip_overflow;
        active_framebuffer->set_clip(0, 0, 0, 0);
        return ERROR_INVALID_ARGUMENT;
    }
    const ClipEntry& current = clip_stack[clip_depth];
    ClipEntry entry;
    entry.left = max32(current.left, x);
    entry.top = max32(current.top, y);
    entry.right = min32(current.right, static_cast<uint64_t>(x) + w);
    entry.bottom = min32(current.bottom, static_cast<uint64_t>(y) + h);
    if (entry.left > entry.right) entry.left = entry.right;
    if (entry.top > entry.bottom) entry.top = entry.bottom;
    clip_stack[++clip_depth] = entry;
    apply_current_clip();
    return 0;
}

// Call 20: refused pushes are popped first.
long pop_clip() {
    if (clip_overflow > 0) {
        if (--clip_overflow == 0) apply_current_clip();
        return 0;
    }
    if (clip_depth == 0) return ERROR_INVALID_ARGUMENT;
    --clip_depth;
    apply_current_clip();
    return 0;
}

// Call 37: works without a frame buffer.
long cursor_position(unsigned long user_x, unsigned long user_y) {
    if (!user_range_ok(user_x, sizeof(uint32_t), true) || !user_range_ok(user_y, sizeof(uint32_t), true))
        return ERROR_BAD_ADDRESS;
    copy_to_user(user_x, &cursor_x, sizeof(cursor_x));
    copy_to_user(user_y, &cursor_y, sizeof(cursor_y));
    return 0;
}

// Call 38: the caller's window; it also receives the input focus. With
// WINDOW_CREATE_RAISED_AREA from process 1: the raised area of the
// background instead, and the result is the number of free window records;
// a non-empty area gives process 1 the input focus, so the desktop's menus
// and dialogs receive the keys. With WINDOW_CREATE_PLACE (plus the rows of
// the area in the high half) from another process: the kernel chooses the
// place (find_place) and the result is y << 16 | x.
long window_create(unsigned long pid, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t flags) {
    if (active_framebuffer == nullptr) return ERROR_NO_MEMORY;
    if (pid == 1 && flags == abi::WINDOW_CREATE_RAISED_AREA) {
        hide_graphics_cursor();
        const bool done = active_framebuffer->set_raised_area(x, y, w, h);
        paint_graphics_cursor();
        if (!done) return ERROR_NO_MEMORY;
        if (w != 0 && h != 0) process_set_input_focus(pid);
        return static_cast<long>(active_framebuffer->free_window_records());
    }
    const bool place = (flags & 0xFFFF) == abi::WINDOW_CREATE_PLACE;
    if (place && !active_framebuffer->find_place(w, h, flags >> 16, abi::WINDOW_TITLE_ROWS, &x, &y))
        return ERROR_NO_MEMORY;
    if (!active_framebuffer->register_window(pid, x, y, w, h)) return ERROR_NO_MEMORY;
    process_set_input_focus(pid);
    return place ? static_cast<long>(y << 16 | x) : 0;
}

// Call 39: only inside a frame; shows at its end.
long window_move(unsigned long pid, uint32_t x, uint32_t y) {
    if (active_framebuffer == nullptr || !active_framebuffer->is_frame_active() ||
        !active_framebuffer->move_window(pid, x, y))
        return ERROR_INVALID_ARGUMENT;
    return 0;
}

bool is_graphics_call(unsigned long number) {
    return (number >= abi::SYSCALL_GRAPHICS_CLEAR && number <= abi::SYSCALL_GRAPHICS_BLIT) ||
           (number >= abi::SYSCALL_GRAPHICS_BEGIN_FRAME && number <= abi::SYSCALL_GRAPHICS_POP_CLIP) ||
           (number >= abi::SYSCALL_GRAPHICS_CURSOR_POSITION && number <= abi::SYSCALL_WINDOW_MOVE);
}

// The result without a frame buffer.
long without_framebuffer(Registers* frame) {
    switch (frame->eax) {
    case abi::SYSCALL_GRAPHICS_CURSOR_POSITION: return cursor_position(frame->ebx, frame->ecx);
    case abi::SYSCALL_WINDOW_CREATE: return ERROR_NO_MEMORY;
    case abi::SYSCALL_WINDOW_MOVE: return ERROR_INVALID_ARGUMENT;
    default: return ERROR_NO_DEVICE;
    }
}

long dispatch(Registers* frame, unsigned long pid) {
    switch (frame->eax) {
    case abi::SYSCALL_GRAPHICS_CLEAR: return clear_layer(frame->ebx);
    case abi::SYSCALL_GRAPHICS_FILL_RECT: return fill_rect(frame->ebx, frame->ecx, frame->edx, frame->esi, frame->edi);
    case abi::SYSCALL_GRAPHICS_DRAW_TEXT: return draw_text(frame->ebx, frame->ecx, frame->edx, frame->esi, frame->edi);
    case abi::SYSCALL_GRAPHICS_SCREEN_SIZE: return screen_size(frame->ebx);
    case abi::SYSCALL_GRAPHICS_SET_CURSOR:
        set_graphics_cursor(frame->ebx, frame->ecx, frame->edx != 0);
        return 0;
    case abi::SYSCALL_GRAPHICS_BLIT: return blit(frame->ebx, frame->ecx, frame->edx, frame->esi, frame->edi);
    case abi::SYSCALL_GRAPHICS_BEGIN_FRAME: return begin_frame(pid);
    case abi::SYSCALL_GRAPHICS_END_FRAME: return end_frame();
    case abi::SYSCALL_GRAPHICS_PUSH_CLIP: return push_clip(frame->ebx, frame->ecx, frame->edx, frame->esi);
    case abi::SYSCALL_GRAPHICS_POP_CLIP: return pop_clip();
    case abi::SYSCALL_GRAPHICS_CURSOR_POSITION: return cursor_position(frame->ebx, frame->ecx);
    case abi::SYSCALL_WINDOW_CREATE:
        return window_create(pid, frame->ebx, frame->ecx, frame->edx, frame->esi, frame->edi);
    case abi::SYSCALL_WINDOW_MOVE: return window_move(pid, frame->ebx, frame->ecx);
    default: return ERROR_NO_SYSCALL;
    }
}

}  // namespace

void initialize_graphics(graphics::FrameBuffer* framebuffer) { active_framebuffer = framebuffer; }

void reset_graphics() {
    if (frame_open()) {
        active_framebuffer->end_frame();
        release_frame_hold();
    }
    set_graphics_cursor(0, 0, false);
    reset_clip_stack();
}

void handle_graphics(Registers* frame) {
    if (!is_graphics_call(frame->eax)) {
        set_result(frame, ERROR_NO_SYSCALL);
        return;
    }
    if (active_framebuffer == nullptr) {
        set_result(frame, without_framebuffer(frame));
        return;
    }
    const unsigned long pid = thread_current_process_id();
    active_framebuffer->select_process(pid);
    set_result(frame, dispatch(frame, pid));
}

void paint_graphics_cursor() {
    if (!cursor_visible || active_framebuffer == nullptr || active_framebuffer->is_frame_active()) return;
    graphics::FrameBuffer& fb = *active_framebuffer;
    const uint32_t width = fb.get_width();
    const uint32_t height = fb.get_height();
    // An unusable frame buffer (no pixels) has no last column to limit to.
    if (width == 0 || height == 0) return;
    if (cursor_x >= width) cursor_x = width - 1;
    if (cursor_y >= height) cursor_y = height - 1;
    for (uint32_t row = 0; row < POINTER_HEIGHT; ++row) {
        for (uint32_t column = 0; column < POINTER_WIDTH; ++column) {
            if (arrow_bit(column, row))
                fb.draw_hardware_pixel(cursor_x + column, cursor_y + row, POINTER_FILL);
            else if (outline_bit(column, row))
                fb.draw_hardware_pixel(cursor_x + column, cursor_y + row, POINTER_OUTLINE);
        }
    }
    cursor_drawn = true;
}

void hide_graphics_cursor() {
    if (!cursor_drawn || active_framebuffer == nullptr || active_framebuffer->is_frame_active()) return;
    graphics::FrameBuffer& fb = *active_framebuffer;
    for (uint32_t row = 0; row < POINTER_HEIGHT; ++row)
        for (uint32_t column = 0; column < POINTER_WIDTH; ++column)
            fb.draw_hardware_pixel(cursor_x + column, cursor_y + row,
                                   fb.get_presented_pixel(cursor_x + column, cursor_y + row));
    cursor_drawn = false;
}

void set_graphics_cursor(unsigned long x, unsigned long y, bool visible) {
    if (frame_open()) return;
    if (x == cursor_x && y == cursor_y && visible == cursor_visible) return;
    hide_graphics_cursor();
    cursor_x = x;
    cursor_y = y;
    cursor_visible = visible;
    paint_graphics_cursor();
}

unsigned long graphics_cursor_x() { return cursor_x; }
unsigned long graphics_cursor_y() { return cursor_y; }
bool graphics_cursor_visible() { return cursor_visible; }

unsigned long graphics_mouse_target(long dx, long dy) {
    if (active_framebuffer == nullptr) return thread_current_process_id();
    const int64_t last_column = active_framebuffer->get_width() > 0 ? active_framebuffer->get_width() - 1 : 0;
    const int64_t last_row = active_framebuffer->get_height() > 0 ? active_framebuffer->get_height() - 1 : 0;
    int64_t x = static_cast<int64_t>(cursor_x) + dx;
    int64_t y = static_cast<int64_t>(cursor_y) - dy;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (x > last_column) x = last_column;
    if (y > last_row) y = last_row;
    return active_framebuffer->window_at(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

}  // namespace kernel::syscalls

namespace kernel {

bool syscall_graphics_frame_active() { return syscalls::frame_open(); }

void syscall_graphics_abandon_frame() {
    if (!syscalls::frame_open()) return;
    syscalls::close_frame(false);
}

void syscall_graphics_end_held_frame() {
    if (!syscalls::frame_open() || !syscalls::frame_holds_lock || syscalls::held_cpu != smp::current_cpu()) return;
    syscalls::close_frame(true);
}

void syscall_graphics_frame_watch(Registers* frame) {
    using namespace syscalls;
    if (frame == nullptr || (frame->cs & 3) != 3 || !frame_open() || !frame_holds_lock) return;
    if (held_cpu != smp::current_cpu()) return;
    const unsigned long held = timer_get_ticks() - held_since;
    if (held < FRAME_HOLD_TICKS) return;
    _kprintf("[Grafik] Cerceve %u tik tutuldu, birakildi: islem %u\n", held, held_process);
    close_frame(false);
}

void syscall_window_remove(unsigned long pid) {
    graphics::FrameBuffer* fb = syscalls::active_framebuffer;
    if (fb == nullptr) return;
    syscalls::hide_graphics_cursor();
    if (fb->is_frame_active()) {
        fb->abort_frame();
        syscalls::release_frame_hold();
    }
    fb->unregister_window(pid);
    syscalls::paint_graphics_cursor();
}

void syscall_window_set_visible(unsigned long pid, bool visible) {
    graphics::FrameBuffer* fb = syscalls::active_framebuffer;
    if (fb == nullptr) return;
    syscalls::hide_graphics_cursor();
    fb->set_window_visible(pid, visible);
    syscalls::paint_graphics_cursor();
}

void syscall_window_raise(unsigned long pid) {
    graphics::FrameBuffer* fb = syscalls::active_framebuffer;
    if (fb == nullptr) return;
    syscalls::hide_graphics_cursor();
    fb->raise_window(pid);
    syscalls::paint_graphics_cursor();
}

unsigned long syscall_window_at(unsigned long x, unsigned long y) {
    graphics::FrameBuffer* fb = syscalls::active_framebuffer;
    return fb == nullptr ? 1 : fb->window_at(x, y);
}

unsigned long syscall_window_front() {
    graphics::FrameBuffer* fb = syscalls::active_framebuffer;
    return fb == nullptr ? 0 : fb->front_window_owner();
}

}  // namespace kernel
