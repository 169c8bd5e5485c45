// The 8254 interval timer: channel-0 programming and the tick counter.
#include "interrupts/timer.h"

#include "arch/i386/cpu.h"

namespace kernel {

// Turns a requested rate into a channel-0 divisor; the count read here is advanced by handle_irq
// in interrupt context, hence volatile.
volatile unsigned long g_timer_ticks = 0;

namespace {
constexpr unsigned short PIT_CHANNEL0_DATA = 0x40;
constexpr unsigned short PIT_MODE = 0x43;
constexpr unsigned char PIT_CHANNEL0_SQUARE_WAVE = 0x36;  // channel 0, lo/hi byte, mode 3, binary
constexpr unsigned short PIC1_DATA = 0x21;
constexpr unsigned long DIVISOR_MIN = 1;
constexpr unsigned long DIVISOR_MAX = 65535;
}  // namespace

void timer_initialize(unsigned long frequency) {
    if (frequency == 0) return;
    unsigned long divisor = PIT_INPUT_HZ / frequency;
    if (divisor < DIVISOR_MIN) divisor = DIVISOR_MIN;
    // The divisor must fit 16 bits, so 18 Hz, which gives 66287, is cut to 65535 and runs at about
    // 18.2 Hz.
    if (divisor > DIVISOR_MAX) divisor = DIVISOR_MAX;

    outb(PIT_MODE, PIT_CHANNEL0_SQUARE_WAVE);
    // Low byte first, as the mode byte announced: 100 Hz gives 11931 (0x2E9B), sent as 0x9B, then
    // 0x2E.
    outb(PIT_CHANNEL0_DATA, static_cast<unsigned char>(divisor & 0xFF));
    outb(PIT_CHANNEL0_DATA, static_cast<unsigned char>((divisor >> 8) & 0xFF));

    // Read back first so the other lines keep their masks.
    const unsigned char mask = inb(PIC1_DATA);
    outb(PIC1_DATA, static_cast<unsigned char>(mask & ~0x01));
}

unsigned long timer_get_ticks() { return g_timer_ticks; }

}  // namespace kernel
