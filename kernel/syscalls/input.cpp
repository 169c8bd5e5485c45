// The input group of system calls (call 9) and the standard-input read of
// descriptor 0.
//
// The input-poll call (9) is not served yet (-38): it needs the mouse
// pointer and window lookup of the graphics calls.
#include "syscalls/input.h"

#include "abi/syscalls.h"
#include "devices/ps2_keyboard.h"
#include "syscalls/common.h"
#include "syscalls/syscall.h"
#include "task/thread.h"
#include "task/user_mode.h"

namespace kernel::syscalls {

long read_input(unsigned long buffer, unsigned long length) {
    if (length > abi::STREAM_MAX_LENGTH) return ERROR_INVALID_ARGUMENT;
    if (length > 0 && !user_range_ok(buffer, length, true)) return ERROR_BAD_ADDRESS;
    if (user_mode_has_terminal()) return user_mode_stream_read(reinterpret_cast<char*>(buffer), length);
    if (process_input_focus() != thread_current_process_id()) return length > 0 ? ERROR_TRY_AGAIN : 0;
    auto* out = reinterpret_cast<volatile char*>(buffer);
    unsigned long count = 0;
    while (count < length) {
        const int c = device::keyboard_read_char();
        if (c < 0) break;
        out[count++] = static_cast<char>(c);
    }
    return static_cast<long>(count);
}

void handle_input(Registers* frame) { set_result(frame, ERROR_NO_SYSCALL); }

}  // namespace kernel::syscalls
