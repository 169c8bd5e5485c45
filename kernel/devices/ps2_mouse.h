// The PS/2 mouse on the 8042's auxiliary port: interrupt request line 12,
// standard three-byte packets. The driver enables the port and the mouse's
// data reporting, assembles packets into relative-movement events in a ring
// queue of at most 15 events, and hands them out merging runs of pure
// movement. The pointer position is not kept here.
//
// The interrupt handler is the only producer, mouse_read_event the only
// consumer; both run under the kernel lock.
#pragma once

#include <stdint.h>

namespace device {

// One mouse report.
struct MouseEvent {
    int32_t dx;       // horizontal movement, positive to the right
    int32_t dy;       // vertical movement, positive upward
    uint8_t buttons;  // bit 0 left, bit 1 right, bit 2 middle button held
};

// Enables the auxiliary port and its interrupt in the controller's
// configuration byte, sets the mouse to its defaults and enables data
// reporting (both must be acknowledged with 0xFA), then registers the
// handler for vector 44 (line 12) and unmasks line 12 at the secondary and
// the cascade line 2 at the primary interrupt controller. Stops at the
// first step that fails (a controller wait running out, a refused mouse
// command) and returns false; then no handler is installed. True when the
// mouse is ready. Called once during bring-up.
bool mouse_initialize();

// The line-12 handler reads one byte per interrupt, and only when the
// controller's status shows one waiting.

// Whether mouse_initialize completed.
bool mouse_is_ready();

// Moves the oldest queued event into `event`. When its buttons equal those
// of the event handed out before, the following queued events with the
// same buttons are removed too and their movement added in; an event that
// changes the buttons is handed out alone. False (nothing touched) for a
// null `event` or an empty queue.
bool mouse_read_event(MouseEvent* event);

}  // namespace device
