// Helpers shared by the multiprocessor test images (see smp_checks.h).
#include "smp_checks.h"

#include "arch/i386/cpu.h"
#include "lib/kprint.h"
#include "interrupts/timer.h"
#include "selftest.h"
#include "smp/smp.h"
#include "task/thread.h"

namespace smp_checks {

bool prepare(bool release) {
    // A negative thread id is taken to mean that no thread system is running yet.
    const bool threads = kernel::thread_current_id() >= 0;
    selftest::check(threads, "bring-up started the thread system");
    const unsigned long online = kernel::smp::online_count();
    _kprintf("[smp-check] %u processors online\n", online);
    selftest::check(online >= 2, "bring-up started the other processors");
    // Tested only after both checks are logged, so one run reports both outcomes; on failure the
    // other processors stay unreleased.
    if (!threads || online < 2) return false;
    if (release) kernel::smp::release_processors();
    return true;
}

bool sleep_until(bool (*done)(), unsigned long bound_ticks) {
    const bool enabled = (read_eflags() & EFLAGS_IF) != 0;
    enable_interrupt();
    // Unsigned subtraction keeps the bound right across a counter wrap: start 0xFFFFFFFE and now 3
    // give 5 elapsed ticks.
    const unsigned long start = kernel::timer_get_ticks();
    while (!done() && kernel::timer_get_ticks() - start < bound_ticks) kernel::thread_sleep(1);
    if (!enabled) disable_interrupt();
    // Asked afresh, so a condition that comes true just as the bound expires still counts; `done`
    // must therefore tolerate repeated calls, here with the caller's interrupt state restored.
    return done();
}

// A caller holding the kernel lock would keep out the very threads it waits for, such as readers
// that serve requests under that lock.
bool spin_until(bool (*done)(), unsigned long bound_ticks) {
    const bool enabled = (read_eflags() & EFLAGS_IF) != 0;
    enable_interrupt();
    const unsigned long start = kernel::timer_get_ticks();
    while (!done() && kernel::timer_get_ticks() - start < bound_ticks) cpu_pause();
    if (!enabled) disable_interrupt();
    return done();
}

KernelLock::KernelLock() { kernel::smp::kernel_enter(); }
KernelLock::~KernelLock() { kernel::smp::kernel_leave(); }

}  // namespace smp_checks
