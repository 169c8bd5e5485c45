// lib::panic: the end of the road for conditions the kernel cannot survive.
#include "lib/panic.h"

#include "arch/i386/cpu.h"
#include "lib/kprint.h"

// Draws the panic screen (screen unit). Weak, so that the kernel core also
// links, and panics cleanly, where no screen code is present.
extern "C" void kernel_panic_screen(const char* message) __attribute__((weak));
// Stops the other processors (kernel/smp); false when another processor is
// already stopping the system. Weak for the same reason.
extern "C" bool smp_stop_other_cpus() __attribute__((weak));

namespace lib {

// Disables interrupts, stops every other processor, shows the message on
// the panic screen, logs "\n[kernel::panic]=<message>" and halts this
// processor for ever. A processor that panics while another one is already
// stopping the system halts at once (it is about to be stopped anyway).
[[noreturn]] void panic(const char* message) {
    disable_interrupt();
    if (smp_stop_other_cpus && !smp_stop_other_cpus()) {
        for (;;) cpu_halt();
    }
    if (kernel_panic_screen) kernel_panic_screen(message);
    _kprintf("\n[kernel::panic]=%s", message);
    for (;;) cpu_halt();
}

}  // namespace lib
