// The system-call entry on interrupt 0x80: set-up, the per-process reset, the
// dispatcher and the call groups it routes to (numbers in abi/syscalls.h).
#pragma once

#include "interrupts/isr.h"

namespace mem {
class Vmm;
}
namespace graphics {
class FrameBuffer;
}

namespace kernel {

// Stores `vmm` for the call groups, initializes and resets the graphics
// state, resets the open-file table and registers dispatch_syscall for vector
// 0x80. Called once from user_mode_initialize.
void syscall_initialize(mem::Vmm& vmm, graphics::FrameBuffer* framebuffer);
// Resets the graphics state and the open-file table; called before the first
// user process starts and after it ends.
void syscall_reset_process();
// The vector 0x80 handler (kernel lock held). Does nothing for a null frame.
// Refuses with -38 a frame that did not come from ring 3, any call while no
// user task is active or before syscall_initialize, and every number without
// a call (abi::SYSCALL_COUNT and above); otherwise hands the frame to the
// number's group, which writes the result into frame->eax.
void dispatch_syscall(Registers* frame);

}  // namespace kernel

namespace kernel::syscalls {

// The call groups: handle_GROUP serves the calls that the list in
// abi/syscalls.h gives to GROUP. Each answers -38 for a number that is not
// its own and changes no register of the frame other than eax.
void handle_process(Registers* frame);
void handle_thread(Registers* frame);
void handle_memory(Registers* frame);
void handle_io(Registers* frame);
void handle_system(Registers* frame);
void handle_filesystem(Registers* frame);
void handle_input(Registers* frame);
void handle_graphics(Registers* frame);
void handle_audio(Registers* frame);
void handle_cpu_rnd(Registers* frame);
void handle_serialdev_write(Registers* frame);

}  // namespace kernel::syscalls
