// The input group of system calls (call 9) and the standard-input read of
// descriptor 0: which process receives the global keyboard and mouse queues.
//
// Everything here runs under the kernel lock; the only place that gives it up
// is thread_wait_for_input, after which the whole sequence of checks runs
// again, so a woken waiter only ever takes input it is entitled to.
#include "abi/keys.h"
#include "syscalls/input.h"

#include "abi/records.h"
#include "abi/syscalls.h"
#include "devices/ps2_keyboard.h"
#include "devices/ps2_mouse.h"
#include "interrupts/timer.h"
#include "syscalls/common.h"
#include "syscalls/graphics.h"
#include "syscalls/syscall.h"
#include "task/thread.h"
#include "task/user_mode.h"

namespace kernel::syscalls {

namespace {

// Buttons of the last mouse event call 9 took from the mouse queue; a left
// press is new when bit 0 was clear here.
unsigned char last_mouse_buttons = 0;

// The one click owed to a process that a left press gave the focus to (a
// newer one replaces it): its owner (0 = none), movement and buttons with
// the click mark already added.
unsigned long pending_mouse_process = 0;
struct PendingMovement {
    long dx;
    long dy;
};
PendingMovement pending_mouse = {0, 0};
unsigned long pending_mouse_buttons = 0;

constexpr unsigned char LEFT_BUTTON = 0x01;

bool record_writable(unsigned long record) { return user_range_ok(record, sizeof(abi::InputEvent), true); }

// Writes the event into the validated record; the result of call 9.
long deliver(unsigned long record, unsigned long type, unsigned long a, unsigned long b, unsigned long c) {
    const abi::InputEvent event = {static_cast<uint32_t>(type), static_cast<uint32_t>(a), static_cast<uint32_t>(b),
                                   static_cast<uint32_t>(c)};
    copy_to_user(record, &event, sizeof(event));
    return 1;
}

long deliver_none(unsigned long record) { return deliver(record, abi::INPUT_EVENT_NONE, 0, 0, 0); }

long deliver_key(unsigned long record, int character) {
    return deliver(record, abi::INPUT_EVENT_KEY, static_cast<unsigned long>(character), 0, 0);
}

long deliver_mouse(unsigned long record, long dx, long dy, unsigned long buttons) {
    return deliver(record, abi::INPUT_EVENT_MOUSE, static_cast<unsigned long>(dx), static_cast<unsigned long>(dy),
                   buttons);
}

}  // namespace

long input_poll(unsigned long record, unsigned long timeout_ticks) {
    if (!record_writable(record)) return ERROR_BAD_ADDRESS;
    const unsigned long caller = thread_current_process_id();
    const unsigned long start = timer_get_ticks();
    const unsigned long focus_at_start = process_input_focus();
    const unsigned long deadline = start + timeout_ticks;

    for (bool first_round = true;; first_round = false) {
        // Another thread of the caller may have unmapped the record while
        // this one waited without the lock.
        if (!first_round && !record_writable(record)) return ERROR_BAD_ADDRESS;

        const unsigned long focused = process_input_focus();
        if (focused != focus_at_start) return deliver_none(record);

        if (pending_mouse_process != 0 && caller == pending_mouse_process) {
            pending_mouse_process = 0;
            return deliver_mouse(record, pending_mouse.dx, pending_mouse.dy, pending_mouse_buttons);
        }

        // Which queues this caller may read in this round.
        bool take_keys = caller == focused;
        bool take_mouse = caller == focused;
        const unsigned long terminal = user_mode_terminal_owner(focused);
        if (terminal != 0 && device::keyboard_peek_char() == abi::KEY_CONTROL_C) {
            if (caller == terminal) {
                device::keyboard_read_char();
                return deliver_key(record, abi::KEY_CONTROL_C);
            }
            take_keys = false;  // Control+C stays queued for the terminal
        }

        if (take_keys) {
            const int character = device::keyboard_read_char();
            if (character >= 0) return deliver_key(record, character);
        }

        device::MouseEvent event = {};
        if (take_mouse && device::mouse_read_event(&event)) {
            const bool new_left_press = (event.buttons & LEFT_BUTTON) != 0 && (last_mouse_buttons & LEFT_BUTTON) == 0;
            last_mouse_buttons = event.buttons;
            if (!new_left_press) return deliver_mouse(record, event.dx, event.dy, event.buttons);
            const unsigned long target = graphics_mouse_target(event.dx, event.dy);
            const unsigned long marked = event.buttons + INPUT_CLICK_MARK;
            if (target == caller) return deliver_mouse(record, event.dx, event.dy, marked);
            pending_mouse_process = target;
            pending_mouse = {event.dx, event.dy};
            pending_mouse_buttons = marked;
            process_set_input_focus(target);
            syscall_window_raise(target);
            continue;  // the focus change is reported by the next round
        }

        // With a graphics frame open this processor keeps the kernel lock and
        // never switches, so no input and, on the processor that counts them,
        // no tick can arrive while the caller waits: report no event at once.
        if (syscall_graphics_frame_active()) return deliver_none(record);
        if (timeout_ticks == 0) {
            thread_wait_for_input(0);
            continue;
        }
        if (timer_get_ticks() - start >= timeout_ticks) return deliver_none(record);
        const unsigned long now = timer_get_ticks();
        if (now - start >= timeout_ticks) continue;
        thread_wait_for_input(deadline - now);
    }
}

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

void handle_input(Registers* frame) {
    if (frame->eax == abi::SYSCALL_INPUT_POLL) {
        set_result(frame, input_poll(frame->ebx, frame->ecx));
        return;
    }
    set_result(frame, ERROR_NO_SYSCALL);
}

}  // namespace kernel::syscalls
