// The graphics group of system calls and the state it shares with the rest
// of the kernel: the frame buffer in use and whether a frame is open.
#pragma once

namespace device {
class FrameBuffer;
}

namespace kernel {
// True when a frame buffer exists and a user program has a graphics frame
// open. While it is, the kernel lock stays with the drawing processor and no
// thread switch happens, so the frame is drawn atomically.
bool syscall_graphics_frame_active();
}  // namespace kernel

namespace kernel::syscalls {
// Makes `framebuffer` the one the graphics calls draw on.
void initialize_graphics(device::FrameBuffer* framebuffer);
}  // namespace kernel::syscalls
