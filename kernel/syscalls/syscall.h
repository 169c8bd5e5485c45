// The system-call entry on interrupt 0x80: set-up, the per-process reset, the
// dispatcher and the call groups it routes to (numbers in abi/syscalls.h).
#pragma once

#include "interrupts/isr.h"

namespace mem {
class Vmm;
}
namespace device {
class FrameBuffer;
}

namespace kernel {

// Stores `vmm` for the call groups, initializes and resets the graphics
// state, resets the open-file table and registers dispatch_syscall for vector
// 0x80. Called once from user_mode_initialize.
void syscall_initialize(mem::Vmm& vmm, device::FrameBuffer* framebuffer);
// Resets the graphics state and the open-file table; called before the first
// user process starts and after it ends.
void syscall_reset_process();
// The vector 0x80 handler (kernel lock held). Refuses with -38 a null-free
// frame that did not come from ring 3, any call while no user task is active
// or before syscall_initialize, and numbers above 56; otherwise hands the
// frame to the number's group, which writes the result into frame->eax.
void dispatch_syscall(Registers* frame);

}  // namespace kernel

namespace kernel::syscalls {

// The call groups. Each answers -38 for a number that is not its own and
// changes no register of the frame other than eax.
void handle_process(Registers* frame);          // 0, 31..36, 40
void handle_thread(Registers* frame);           // 21..28, 30, 51
void handle_memory(Registers* frame);           // 4, 42, 43
void handle_io(Registers* frame);               // 1, 2, 44, 45, 46, 50
void handle_system(Registers* frame);           // 3, 16, 29, 41, 47, 52
void handle_filesystem(Registers* frame);       // 5..8, 53..55
void handle_input(Registers* frame);            // 9
void handle_graphics(Registers* frame);         // 10..20, 37..39
void handle_audio(Registers* frame);            // 48
void handle_cpu_rnd(Registers* frame);          // 49
void handle_serialdev_write(Registers* frame);  // 56

}  // namespace kernel::syscalls
