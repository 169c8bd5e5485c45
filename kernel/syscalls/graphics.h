// The graphics group of system calls (10..15, 17..20, 37..39) and the state
// it shares with the rest of the kernel: the frame buffer in use, whether a
// frame is open, the global clip stack, the mouse pointer painted on the
// hardware buffer, and the window operations that process management and the
// input call use.
#pragma once

namespace device {
class FrameBuffer;
}

namespace kernel {
// True when a frame buffer exists and a user program has a graphics frame
// open. While it is, the kernel lock stays with the drawing processor across
// the return to ring 3 and no thread switch happens, so the frame is drawn
// atomically.
bool syscall_graphics_frame_active();

// Abandons an open graphics frame without composing it (a thread that ends
// while its frame is open), empties the clip stack and paints the pointer
// again. Nothing when no frame is open.
void syscall_graphics_abandon_frame();

// Removes the window of process `pid` (when it ends): hides the pointer,
// abandons an open graphics frame without composing it, unregisters the
// window and paints the pointer again. Nothing without a frame buffer.
void syscall_window_remove(unsigned long pid);
// Hides or shows the window of process `pid` (pointer hidden around the
// recomposition). Nothing without a frame buffer or when the process has no
// window.
void syscall_window_set_visible(unsigned long pid, bool visible);
// Raises the window of process `pid` above all others (pointer hidden around
// the recomposition). Nothing without a frame buffer or when the process has
// no window.
void syscall_window_raise(unsigned long pid);
// The owner of the front-most visible window at (x, y); 1 (the desktop) over
// the background or without a frame buffer.
unsigned long syscall_window_at(unsigned long x, unsigned long y);
// The owner of the front-most visible window, 0 when no window is visible or
// without a frame buffer: where the input focus goes when the focused
// process ends or is minimised.
unsigned long syscall_window_front();
}  // namespace kernel

namespace kernel::syscalls {
// Makes `framebuffer` the one the graphics calls draw on (may be null). Only
// stores it; syscall_initialize calls reset_graphics right after.
void initialize_graphics(device::FrameBuffer* framebuffer);
// Puts the graphics state back to its start: an open frame is ended
// (composed), the pointer is hidden and placed at (0, 0), the clip stack is
// emptied (entry 0 = the whole screen, no overflow) and the frame buffer's
// clip covers the whole screen again.
void reset_graphics();

// The process under the point the pointer reaches after a mouse movement of
// (dx, dy) (dy grows upward): x = max(0, cursor_x + dx), y = max(0,
// cursor_y - dy), each limited to the last column and row, then window_at.
// Without a frame buffer, the calling process's id. Does not move the pointer.
unsigned long graphics_mouse_target(long dx, long dy);

// Places the pointer at (x, y) and shows or hides it: dropped while a frame
// is open, nothing when all three values are unchanged; otherwise the pointer
// is hidden, the values stored and the pointer painted (its position then
// limited to the last column and row).
void set_graphics_cursor(unsigned long x, unsigned long y, bool visible);
// Paints the pointer onto the hardware buffer at its position (white arrow,
// black outline), when it is visible, a frame buffer exists and no frame is
// open; the position is first limited to the last column and row.
void paint_graphics_cursor();
// Restores the 12 x 16 hardware pixels under a painted pointer from the
// presented buffer, when no frame is open.
void hide_graphics_cursor();
// The pointer position (its tip) and whether it is shown.
unsigned long graphics_cursor_x();
unsigned long graphics_cursor_y();
bool graphics_cursor_visible();
}  // namespace kernel::syscalls
