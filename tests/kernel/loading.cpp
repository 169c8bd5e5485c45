// Test image: ends bring-up before the system console replaces the loading
// screen, so that a screenshot shows the screen as the last step left it.
#include "arch/i386/cpu.h"
#include "lib/kprint.h"

extern "C" void kernel_selftest() {
    _kprintf("[loading] holding the loading screen\n");
    enable_interrupt();
    for (;;) cpu_halt();
}
