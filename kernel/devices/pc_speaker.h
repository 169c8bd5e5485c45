// The PC speaker: a square wave from channel 2 of the 8254 interval timer,
// switched onto the speaker through the gate bits of port 0x61.
//
// No lock of its own: callers run under the kernel lock. Notes from two
// threads reprogram the same channel; the first one to end silences both.
#pragma once

namespace device {

// Plays `frequency` Hz for `duration_ms` milliseconds, rounded up to whole
// 10-millisecond timer ticks, sleeping the calling thread meanwhile (other
// threads run); the speaker is silenced afterwards. Nothing for frequency 0.
// The channel-2 divisor is 1193180 / frequency truncated to 16 bits, so
// frequencies below 19 Hz do not give their tone: callers keep to the
// audible range (the audio call accepts 20 to 20000 Hz).
void play_note(unsigned long frequency, unsigned long duration_ms);

// Silences the speaker: clears the gate and speaker bits of port 0x61,
// leaving its other bits as they are.
void stop();

}  // namespace device
