// The graphics group of system calls: the frame buffer in use and its
// frame state.
#include "syscalls/graphics.h"

#include "graphics/frame_buffer.h"

namespace kernel::syscalls {
namespace {
device::FrameBuffer* active_framebuffer = nullptr;
}  // namespace

void initialize_graphics(device::FrameBuffer* framebuffer) { active_framebuffer = framebuffer; }
}  // namespace kernel::syscalls

namespace kernel {
bool syscall_graphics_frame_active() {
    return syscalls::active_framebuffer != nullptr && syscalls::active_framebuffer->is_frame_active();
}
}  // namespace kernel
