// The 8254 programmable interval timer, channel 0: the bootstrap processor's
// scheduling clock on legacy line 0 and the system's time base in ticks.
#pragma once

namespace kernel {

// Input clock of the 8254 in Hz.
constexpr unsigned long PIT_INPUT_HZ = 1193180;

// Line-0 interrupts since the timer was started; counted by handle_irq,
// wraps modulo 2^32.
extern volatile unsigned long g_timer_ticks;

// Programs channel 0 to `frequency` Hz (square wave) and unmasks line 0 on
// the primary interrupt controller. A frequency of 0 does nothing.
void timer_initialize(unsigned long frequency);

// The current tick count.
unsigned long timer_get_ticks();

}  // namespace kernel
