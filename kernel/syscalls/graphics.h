// The graphics group of system calls and the state it shares with the rest
// of the kernel: the frame buffer in use, whether a frame is open, and the
// window operations that process management and the input call use.
#pragma once

namespace device {
class FrameBuffer;
}

namespace kernel {
// True when a frame buffer exists and a user program has a graphics frame
// open. While it is, the kernel lock stays with the drawing processor and no
// thread switch happens, so the frame is drawn atomically.
bool syscall_graphics_frame_active();

// Removes the windows of process `pid` (when it ends); also abandons an open
// graphics frame without composing it. Nothing without a frame buffer.
void syscall_window_remove(unsigned long pid);
// Hides or shows the window of process `pid`. Nothing without a frame buffer
// or when the process has no window.
void syscall_window_set_visible(unsigned long pid, bool visible);
// Raises the window of process `pid` above all others. Nothing without a
// frame buffer or when the process has no window.
void syscall_window_raise(unsigned long pid);
}  // namespace kernel

namespace kernel::syscalls {
// Makes `framebuffer` the one the graphics calls draw on (may be null).
void initialize_graphics(device::FrameBuffer* framebuffer);
// Puts the graphics state back to its start: an open frame is ended and the
// clip rectangle covers the whole screen again.
void reset_graphics();
}  // namespace kernel::syscalls
