// Host stand-ins for everything the input calls reach outside their unit:
// the keyboard and mouse queues, the input focus and the live processes, the
// calling process, the tick counter and the input wait, the terminal
// attachment, the pointer's target and window raising, and the paging
// manager's user-range check over real memory mapped at a user address.
//
// The fake wait plays "the rest of the system" while the caller is blocked:
// it records the wait, then runs the wait hook, which may queue input, move
// the focus or advance the clock. Without a hook a bounded wait lets its
// ticks pass and an unbounded one fails the test (it would never return).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "abi/records.h"
#include "devices/ps2_mouse.h"

namespace fake {

// Memory for input records: a few pages of real, writable memory at this
// user address, mapped by reset_input_env.
constexpr unsigned long INPUT_AREA = 0x60000000;
constexpr unsigned long INPUT_AREA_PAGES = 2;

// Empty queues, processes 1 to 8 live, focus on 1, caller 1, tick 1000, no
// terminals, pointer target 1, both pages of the area mapped writable and
// zeroed, no hooks, nothing recorded.
void reset_input_env();

void queue_keys(const std::string& characters);
void queue_key(int character);
void queue_mouse(long dx, long dy, unsigned char buttons);
unsigned long keys_left();
unsigned long mouse_events_left();

void set_caller(unsigned long process_id);
// Sets the focus without recording it (as the system had it beforehand).
void set_focus(unsigned long process_id);
void set_live(unsigned long process_id, bool live);
void set_terminal_owner(unsigned long process_id, unsigned long terminal);
// The caller's stream state for the standard-input read.
void set_caller_has_terminal(bool attached);
// user_mode_stream_read writes these bytes (at most `length`) and returns
// their count, or `result` when it is not 0.
void set_stream_input(const std::string& bytes, int result = 0);

void set_ticks(unsigned long ticks);
unsigned long ticks();
// The next timer reads return these values in turn (then the last one stays).
void script_tick_reads(const std::vector<unsigned long>& values);

// graphics_mouse_target answers this process id.
void set_mouse_target(unsigned long process_id);
// Whether a graphics frame is open (kernel::syscall_graphics_frame_active).
void set_frame_open(bool open);
bool frame_open();

// Page `index` of the area: mapped or not, writable or read-only for ring 3.
void set_area_page(unsigned long index, bool mapped, bool writable);

// Runs inside every input wait, after the wait is recorded, with its ticks.
void set_wait_hook(std::function<void(unsigned long ticks)> hook);

// Side effects in order: "wait N", "focus N" (a focus change that took
// effect; it wakes the input waiters), "raise N", "target DX DY",
// "stream_read N".
const std::vector<std::string>& input_calls();
void clear_input_calls();

abi::InputEvent* record_at(unsigned long offset = 0);

}  // namespace fake
