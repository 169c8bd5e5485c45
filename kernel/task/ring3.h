// Ring 3: setting up the user mode, running the first user program in place
// on thread 0 (the desktop, or a test kernel's first program) until it ends,
// the exit call, and processor exceptions raised by ring-3 code.
#pragma once

#include "interrupts/isr.h"

namespace mem {
class Vmm;
}
namespace graphics {
class FrameBuffer;
}

namespace kernel {

// Stores the paging manager, sets this processor's ring-0 stack to the
// interrupt stack of thread 0 and sets up the call interface. Always true.
bool user_mode_initialize(mem::Vmm& vmm, graphics::FrameBuffer* framebuffer);
// End of the ring-0 interrupt stack used by thread 0.
unsigned long user_mode_kernel_stack_top();
// The first user program is running (and with it the user task).
bool user_mode_is_active();
// Runs `image` as the first user process on the calling thread (thread 0)
// and returns its exit status when it ends; -22 for bad arguments or an
// active user task, -12 if it cannot be set up.
int user_mode_run_program(const void* image, unsigned long size);
// user_mode_run_program on the desktop image embedded in the kernel.
int user_mode_run_desktop();
// Ends the user task on behalf of thread 0 from inside a call that has no
// frame to rewrite (the first process ends itself): every other process is
// torn down, the lock is given up and control goes straight to the kernel
// flow that entered ring 3, which receives `status`.
[[noreturn]] void user_mode_end_task_in_place(int status);
// The exit call and the fault path: a spawned process ends; for thread 0 the
// whole user task ends and `frame` is rewritten to resume in the kernel flow
// that started it, which then receives `status`.
void user_mode_exit(Registers* frame, int status);
// A processor exception (vector 0..31) raised by ring-3 code: logged, and the
// faulting thread or process ends with status -128 - vector. With no user
// task running it is a kernel panic ("Unexpected exception from Ring 3").
void user_mode_handle_exception(Registers* frame);

}  // namespace kernel

extern "C" {
// Saved context of the kernel flow that entered ring 3 (user_mode.S).
extern unsigned long dided_user_saved_kernel_esp;
extern unsigned long dided_user_saved_kernel_eflags;
extern unsigned long dided_user_saved_kernel_cr3;
// Bounds of the embedded desktop image (user_desktop.S).
extern const unsigned char dided_user_desktop_start[];
extern const unsigned char dided_user_desktop_end[];
// Enters ring 3 at `entry` with the given stack and page directory; comes
// back (through user_mode_exit_trampoline) when the user task ends.
void user_mode_enter(unsigned long entry, unsigned long user_stack_pointer, unsigned long page_directory);
// Target of the rewritten exit frame: restores the context saved by
// user_mode_enter and returns from it.
void user_mode_exit_trampoline();
}
