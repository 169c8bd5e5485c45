// Test image: after bring-up, logs every character the keyboard driver
// queues and every event the mouse driver assembles, so that a system test
// can type and move the mouse like a person and read what arrived.
#include "arch/i386/cpu.h"
#include "lib/kprint.h"
#include "devices/ps2_keyboard.h"
#include "devices/ps2_mouse.h"
#include "smp/smp.h"

extern "C" void kernel_selftest() {
    _kprintf("[input] ready\n");
    for (;;) {
        enable_interrupt();
        cpu_halt();
        disable_interrupt();
        kernel::smp::kernel_enter();
        for (int c; (c = device::keyboard_read_char()) >= 0;) _kprintf("[input] key=%x\n", c);
        device::MouseEvent event;
        while (device::mouse_read_event(&event))
            _kprintf("[input] mouse dx=%d dy=%d b=%u\n", event.dx, event.dy, event.buttons);
        kernel::smp::kernel_leave();
    }
}
