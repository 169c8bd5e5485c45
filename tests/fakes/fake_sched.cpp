// Host stand-ins for the scheduler, user-mode and graphics hooks.
#include "fake_sched.h"

#include "fake_cpu.h"
#include "smp/smp.h"
#include "smp/smp_state.h"
#include "syscalls/graphics.h"
#include "task/thread.h"
#include "task/user_mode.h"

namespace {
// Replaces the scheduler, user-exception and frame-watch entry points with versions that log their
// arguments and answer from variables a test sets. It also writes the kernel's own processor
// tables, so code that looks up the current processor can be run as any chosen one. The logs and
// answers last until reset_sched, while the tables have their own reset in reset_cpu_tables.
bool current_idle = false;
bool current_alive = true;
kernel::Registers* schedule_result = nullptr;
std::vector<fake::ScheduleCall> schedules;
std::vector<kernel::Registers*> user_exceptions;
std::vector<fake::ScheduleCall> frame_watches;
}  // namespace

namespace fake {
void reset_sched() {
    current_idle = false;
    current_alive = true;
    frame_watches.clear();
    schedule_result = nullptr;
    schedules.clear();
    user_exceptions.clear();
}
void set_current_idle(bool idle) { current_idle = idle; }
void set_current_alive(bool alive) { current_alive = alive; }
void set_schedule_result(kernel::Registers* frame) { schedule_result = frame; }
const std::vector<ScheduleCall>& schedule_calls() { return schedules; }
const std::vector<kernel::Registers*>& user_exception_calls() { return user_exceptions; }
const std::vector<ScheduleCall>& frame_watch_calls() { return frame_watches; }

void become_cpu(unsigned long index, unsigned long apic_id) {
    // Fills both directions of the mapping, then puts the APIC id in bits 31 to 24 of EBX for
    // CPUID leaf 1: id 3 gives 0x03000000. A later reset_cpu clears that leaf, so call this after
    // it.
    kernel::smp::apic_to_cpu[apic_id] = index;
    kernel::smp::apic_ids[index] = apic_id;
    set_cpuid(1, CpuidLeaf{0, static_cast<uint32_t>(apic_id << 24), 0, 0});
}

void reset_cpu_tables() {
    using namespace kernel::smp;
    for (unsigned long& entry : apic_to_cpu) entry = 0;
    for (unsigned long& entry : apic_ids) entry = 0;
    for (unsigned long& entry : online) entry = 0;
    // Must follow the clearing loops: processor 0 alone is left online, and every APIC id maps to
    // it.
    online[0] = 1;
    cpu_count = 1;
    processors_released = 0;
    lapic = nullptr;
}
}  // namespace fake

namespace kernel {
Registers* thread_schedule(Registers* frame, bool from_timer) {
    // Kernel ownership is sampled during the call, so a test can check afterwards whether it was
    // held at that moment.
    schedules.push_back({frame, from_timer, smp::kernel_owned()});
    return schedule_result != nullptr ? schedule_result : frame;
}
bool thread_current_is_idle() { return current_idle; }
bool thread_current_is_alive() { return current_alive; }
void user_mode_handle_exception(Registers* frame) { user_exceptions.push_back(frame); }
void syscall_graphics_frame_watch(Registers* frame) {
    // The watch has no timer argument, so the true here is a constant and tells a test nothing.
    frame_watches.push_back({frame, true, smp::kernel_owned()});
}
}  // namespace kernel
