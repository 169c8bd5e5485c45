// lib::panic: the end of the road for conditions the kernel cannot survive.
#include "core/panic.h"

#include "arch/i386/cpu.h"
#include "core/kprint.h"

// Draws the panic screen (screen unit). Weak, so that the kernel core also
// links, and panics cleanly, where no screen code is present.
extern "C" void kernel_panic_screen(const char* message) __attribute__((weak));

namespace lib {

// Disables interrupts, shows the message on the panic screen, logs
// "\n[kernel::panic]=<message>" and halts this processor for ever.
[[noreturn]] void panic(const char* message) {
    disable_interrupt();
    if (kernel_panic_screen) kernel_panic_screen(message);
    _kprintf("\n[kernel::panic]=%s", message);
    for (;;) cpu_halt();
}

}  // namespace lib
