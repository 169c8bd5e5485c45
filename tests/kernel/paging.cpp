// Test image: proves from inside the running kernel that paging is on, that
// mappings read back, that the heap grows across pages and that the timer
// advances while the kernel waits with interrupts on. It then touches an
// unmapped kernel page, which must log the fault and panic.
#include "arch/i386/cpu.h"
#include "interrupts/timer.h"
#include "paging_checks.h"
#include "selftest.h"

namespace {
// Halts with interrupts on until the tick counter has moved by `ticks`,
// giving up after a bounded number of wake-ups.
bool timer_advances(unsigned long ticks) {
    unsigned long start = kernel::timer_get_ticks();
    enable_interrupt();
    for (unsigned long wakeups = 0; wakeups < 100000; ++wakeups) {
        if (kernel::timer_get_ticks() - start >= ticks) break;
        cpu_halt();
    }
    disable_interrupt();
    return kernel::timer_get_ticks() - start >= ticks;
}
}  // namespace

extern "C" void kernel_selftest() {
    selftest::check((read_cr0() & 0x80010000) == 0x80010000, "paging and write protection on");
    selftest::check(read_cr3() == 0x1000, "kernel directory at 0x1000");
    selftest::check((read_cr4() & 0x10) != 0, "4 MiB pages enabled");
    selftest::check(paging_check_map_readback(), "mapped page reads back");
    selftest::check(paging_check_heap_growth(), "heap grows across pages");
    selftest::check(paging_check_address_spaces(), "process directories share kernel space");
    selftest::check(timer_advances(10), "timer ticks while interrupts are on");
    selftest::finish();
    paging_trigger_kernel_fault();
}
