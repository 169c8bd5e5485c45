// The graphics group of system calls (10..15, 17..20, 37..39) and the state
// it shares with the rest of the kernel: the frame buffer in use, whether a
// frame is open, the global clip stack, the mouse pointer painted on the
// hardware buffer, and the window operations that process management and the
// input call use.
#pragma once

namespace graphics {
class FrameBuffer;
}

namespace kernel {
struct Registers;

// True when a frame buffer exists and a user program has a graphics frame
// open. An open frame holds one nesting of the kernel lock, so the drawing
// processor keeps the lock across the return to ring 3 (and, holding more
// than the tick's own entry, keeps its thread) until the frame closes.
bool syscall_graphics_frame_active();

// Abandons an open graphics frame without composing it (a thread that ends
// while its frame is open), empties the clip stack, paints the pointer again
// and gives the frame's hold on the kernel lock back. Nothing when no frame
// is open.
void syscall_graphics_abandon_frame();

// The calling thread is about to give the kernel lock up (yield, sleep,
// beep): a frame held on this processor is ended as by call 18 (what was
// drawn is composed) and its lock hold given back; the program's later call
// 18 then answers -22. Nothing without such a frame.
void syscall_graphics_end_held_frame();

// Call 18 composes the frame and gives the hold back; when the frame was
// open across a timer tick, the calling thread then yields the turn that
// tick could not take from it.

// A timer tick that runs the scheduler on this processor (kernel lock held):
// when it interrupted ring 3 and this processor's frame has been open for
// 10 ticks (100 ms) or more, the frame is abandoned exactly as when its
// thread ends and the log says "[Grafik] Cerceve N tik tutuldu, birakildi:
// islem P" once; the thread goes on without it.
void syscall_graphics_frame_watch(Registers* frame);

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
void initialize_graphics(graphics::FrameBuffer* framebuffer);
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
