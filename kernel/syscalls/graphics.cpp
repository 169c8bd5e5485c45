// The graphics group of system calls: the frame buffer in use, its frame
// state and the window operations used by process management.
//
// Served so far: the screen size (call 13). The drawing, frame, clip, pointer
// and window calls come with the window registry and answer -38 until then.
// No process can own a window yet (only the window calls create one), so the
// window operations reduce to abandoning an open frame when a process ends.
#include "syscalls/graphics.h"

#include "abi/syscalls.h"
#include "graphics/frame_buffer.h"
#include "syscalls/common.h"
#include "syscalls/syscall.h"
#include "task/thread.h"

namespace kernel::syscalls {
namespace {
device::FrameBuffer* active_framebuffer = nullptr;

// Call 13: width and height into two user words.
long screen_size(unsigned long user_words) {
    if (!user_range_ok(user_words, 2 * sizeof(unsigned long), true)) return ERROR_BAD_ADDRESS;
    const unsigned long size[2] = {active_framebuffer->get_width(), active_framebuffer->get_height()};
    copy_to_user(user_words, size, sizeof(size));
    return 0;
}
}  // namespace

void initialize_graphics(device::FrameBuffer* framebuffer) { active_framebuffer = framebuffer; }

void reset_graphics() {
    if (active_framebuffer == nullptr) return;
    if (active_framebuffer->is_frame_active()) active_framebuffer->end_frame();
    active_framebuffer->reset_clip();
}

void handle_graphics(Registers* frame) {
    if (active_framebuffer == nullptr) {
        set_result(frame, frame->eax == abi::SYSCALL_GRAPHICS_SCREEN_SIZE ? ERROR_NO_DEVICE : ERROR_NO_SYSCALL);
        return;
    }
    active_framebuffer->select_process(thread_current_process_id());
    if (frame->eax == abi::SYSCALL_GRAPHICS_SCREEN_SIZE) {
        set_result(frame, screen_size(frame->ebx));
        return;
    }
    set_result(frame, ERROR_NO_SYSCALL);
}
}  // namespace kernel::syscalls

namespace kernel {
bool syscall_graphics_frame_active() {
    return syscalls::active_framebuffer != nullptr && syscalls::active_framebuffer->is_frame_active();
}

void syscall_window_remove(unsigned long) {
    if (syscalls::active_framebuffer == nullptr) return;
    if (syscalls::active_framebuffer->is_frame_active()) syscalls::active_framebuffer->abort_frame();
}

void syscall_window_set_visible(unsigned long, bool) {}

void syscall_window_raise(unsigned long) {}
}  // namespace kernel
