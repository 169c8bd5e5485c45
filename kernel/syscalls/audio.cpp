// The audio group of system calls: call 48 plays one note on the PC speaker,
// blocking the calling thread for the note's duration (other threads run).
#include "abi/syscalls.h"
#include "devices/pc_speaker.h"
#include "syscalls/common.h"
#include "syscalls/syscall.h"

namespace kernel::syscalls {

namespace {

constexpr unsigned long LOWEST_FREQUENCY = 20;     // Hz
constexpr unsigned long HIGHEST_FREQUENCY = 20000;  // Hz
constexpr unsigned long SHORTEST_NOTE = 1;         // ms
constexpr unsigned long LONGEST_NOTE = 2000;       // ms

// Call 48: -22 outside 20..20000 Hz or 1..2000 ms, else plays and gives 0.
long audio_play_note(unsigned long frequency, unsigned long duration_ms) {
    if (frequency < LOWEST_FREQUENCY || frequency > HIGHEST_FREQUENCY) return ERROR_INVALID_ARGUMENT;
    if (duration_ms < SHORTEST_NOTE || duration_ms > LONGEST_NOTE) return ERROR_INVALID_ARGUMENT;
    device::play_note(frequency, duration_ms);
    return 0;
}

}  // namespace

void handle_audio(Registers* frame) {
    if (frame->eax != abi::SYSCALL_AUDIO_PLAY_NOTE) {
        set_result(frame, ERROR_NO_SYSCALL);
        return;
    }
    set_result(frame, audio_play_note(frame->ebx, frame->ecx));
}

}  // namespace kernel::syscalls
