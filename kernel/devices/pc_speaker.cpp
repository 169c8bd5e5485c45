// The PC speaker: channel-2 tone programming, the port 0x61 gate and the
// note's sleep.
#include "devices/pc_speaker.h"

#include "arch/i386/cpu.h"
#include "interrupts/timer.h"
#include "task/thread.h"

namespace device {

namespace {
constexpr unsigned short PIT_CHANNEL2_DATA = 0x42;
constexpr unsigned short PIT_MODE = 0x43;
constexpr unsigned char PIT_CHANNEL2_SQUARE_WAVE = 0xB6;  // channel 2, lo/hi byte, mode 3, binary
constexpr unsigned short SPEAKER_CONTROL = 0x61;
constexpr unsigned char SPEAKER_GATE = 0x01;  // channel-2 gate
constexpr unsigned char SPEAKER_DATA = 0x02;  // channel-2 output to the speaker
constexpr unsigned char SPEAKER_ON = SPEAKER_GATE | SPEAKER_DATA;
constexpr unsigned long MS_PER_TICK = 10;  // the system timer runs at 100 Hz

// Milliseconds rounded up to whole ticks (without overflowing near 2^32).
unsigned long ticks_for(unsigned long duration_ms) {
    return duration_ms / MS_PER_TICK + (duration_ms % MS_PER_TICK != 0 ? 1 : 0);
}
}  // namespace

void play_note(unsigned long frequency, unsigned long duration_ms) {
    if (frequency == 0) return;
    const unsigned long divisor = (kernel::PIT_INPUT_HZ / frequency) & 0xFFFF;
    outb(PIT_MODE, PIT_CHANNEL2_SQUARE_WAVE);
    outb(PIT_CHANNEL2_DATA, static_cast<unsigned char>(divisor & 0xFF));
    outb(PIT_CHANNEL2_DATA, static_cast<unsigned char>(divisor >> 8));

    const unsigned char control = inb(SPEAKER_CONTROL);
    if ((control & SPEAKER_ON) != SPEAKER_ON)
        outb(SPEAKER_CONTROL, static_cast<unsigned char>(control | SPEAKER_ON));

    kernel::thread_sleep(ticks_for(duration_ms));
    stop();
}

void stop() {
    const unsigned char control = inb(SPEAKER_CONTROL);
    outb(SPEAKER_CONTROL, static_cast<unsigned char>(control & ~SPEAKER_ON));
}

}  // namespace device
