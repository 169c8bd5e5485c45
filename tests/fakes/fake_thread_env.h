// Host stand-ins for everything the thread unit calls outside itself: the
// processor index and kernel lock of kernel/smp, the tick counter, the TSS
// ring-0 stack, the end of a held graphics frame, the window and open-file
// operations of process end, minimise and focus (given process records), the
// kernel heap (over malloc, with injectable exhaustion) and the yield
// interrupt.
//
// The fake `int 0x81` does what the dispatcher does for that vector: it takes
// the kernel lock, runs one scheduling pass with a ring-0 frame of its own
// (int_no 0x81), leaves the lock as the stub does, and then calls the yield
// hook with the frame the pass chose. The hook plays "the rest of the system"
// while the yielding thread is switched away; when it returns, the thread has
// been resumed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "interrupts/isr.h"

namespace fake {

// Processor 0, tick 0, no held-frame ends, lock free on every processor,
// unlimited heap, no recorded stack loads or side calls, no yield hook,
// yield count 0.
void reset_thread_env();

void set_current_cpu(unsigned long cpu);
void set_ticks(unsigned long ticks);
// The caller's lock depth at each syscall_graphics_end_held_frame call (the
// step that ends a held graphics frame before a thread gives up the lock).
const std::vector<unsigned long>& held_frame_end_depths();

// Each smp::require_kernel_owned(where) since the reset, with whether the
// caller held the (fake) lock then.
struct LockCheck {
    std::string where;
    bool owned;
};
const std::vector<LockCheck>& lock_checks_made();
// The owner syscall_window_front reports (0: no visible window).
void set_front_window(unsigned long pid);

// Kernel lock depth held by processor `cpu` (the fake lock never blocks).
unsigned long lock_depth(unsigned long cpu);
void set_lock_depth(unsigned long cpu, unsigned long depth);

// Heap: the next `count` allocations succeed, later ones fail (as if
// exhausted). Requests above 64 MiB always fail. Fresh blocks are filled
// with 0xCD so that missing zero-filling shows.
void set_allocations_left(unsigned long count);
void set_unlimited_heap();
unsigned long live_allocations();

// Every set_kernel_stack(top) since the reset, in order.
const std::vector<unsigned long>& kernel_stack_loads();

// The window and file operations called since the reset, in order, as
// "remove 3", "visible 3 0", "visible 3 1", "raise 3" and "files 3" (the id
// of the process record they were given). Removing and closing clear the
// record's window link and file set, as the real ones do.
const std::vector<std::string>& process_side_calls();
void clear_process_side_calls();

// Called after the pass of each fake `int 0x81` with the frame it resumes.
void set_yield_hook(std::function<void(kernel::Registers* resumed)> hook);
unsigned long yield_count();
// The frame the fake interrupt handed to the last pass (valid inside the hook).
const kernel::Registers* last_yield_frame();

}  // namespace fake
