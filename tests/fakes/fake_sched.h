// Host stand-ins for the scheduler, user-mode and graphics hooks that the
// interrupt dispatcher and the kernel lock call, with answers a test sets,
// plus a helper that makes the test run "on" a given processor index.
#pragma once

#include <vector>

#include "interrupts/isr.h"

namespace fake {

struct ScheduleCall {
    kernel::Registers* frame;
    bool from_timer;
    bool lock_owned;  // whether the caller held the kernel lock at the call
};

// Idle/alive answers back to (false, true), call logs cleared,
// thread_schedule returning the frame it is given.
void reset_sched();
void set_current_idle(bool idle);
void set_current_alive(bool alive);
// Frame thread_schedule returns from now on; null = the frame it was given.
void set_schedule_result(kernel::Registers* frame);
const std::vector<ScheduleCall>& schedule_calls();
const std::vector<kernel::Registers*>& user_exception_calls();
// Frames the graphics frame-bound check (syscall_graphics_frame_watch) was
// given, with whether the lock was held then (in ScheduleCall's shape).
const std::vector<ScheduleCall>& frame_watch_calls();

// Makes CPUID report local APIC id `apic_id` and maps that id to processor
// `index` in the identity table, so that smp::current_cpu() answers `index`.
void become_cpu(unsigned long index, unsigned long apic_id);
// Clears the processor identity tables of smp_state.h (one processor online).
void reset_cpu_tables();

}  // namespace fake
