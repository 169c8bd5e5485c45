// Host stand-ins for the input calls' surroundings (see fake_input_env.h).
#include "fake_input_env.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "devices/ps2_keyboard.h"
#include "interrupts/timer.h"
#include "memory/vmm.h"
#include "syscalls/graphics.h"
#include "task/thread.h"
#include "task/user_mode.h"

namespace fake {
namespace {

// Plays the rest of the system around the input calls: device queues, focus, clock, terminal state
// and the check of user pointers. A test fills the variables through the functions in namespace
// fake, runs a call, and then looks at what is left in the queues and at the ordered log of side
// effects. The kernel functions at the end read those same variables. Blocking is simulated in
// thread_wait_for_input, where a hook or the advancing clock has to give the caller a reason to
// stop waiting. reset_input_env must run first, because it also maps the memory behind INPUT_AREA.
constexpr unsigned long PAGE = 4096;
// Unbounded waits without a hook, or more waits than any test needs, mean
// the call under test would never return.
constexpr unsigned long MAX_WAITS = 1000;

// Pretended permissions, consulted by is_user_range. The host memory itself stays readable and
// writable whatever these flags say, so a test can still inspect a page marked unmapped.
struct AreaPage {
    bool mapped;
    bool writable;
};

std::deque<int> keys;
std::deque<device::MouseEvent> mouse;
std::set<unsigned long> live;
std::map<unsigned long, unsigned long> terminal_owner;
unsigned long focus = 1;
unsigned long caller = 1;
unsigned long tick = 1000;
std::deque<unsigned long> tick_script;
unsigned long target = 1;
bool frame_open_flag = false;
bool caller_terminal = false;
std::string stream_bytes;
int stream_result = 0;
AreaPage area[INPUT_AREA_PAGES];
std::function<void(unsigned long)> wait_hook;
unsigned long waits = 0;
std::vector<std::string> calls;

void map_area_once() {
    static bool mapped = false;
    if (mapped) return;
    // MAP_FIXED_NOREPLACE refuses to displace an existing mapping. Kernels that do not know the
    // flag treat the address as a hint and may map elsewhere, so the result is compared with the
    // wanted address and not just with MAP_FAILED.
    void* at = mmap(reinterpret_cast<void*>(INPUT_AREA), INPUT_AREA_PAGES * PAGE, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (at != reinterpret_cast<void*>(INPUT_AREA)) {
        std::fprintf(stderr, "fake_input_env: cannot map the user area\n");
        std::abort();
    }
    mapped = true;
}

void note(const std::string& what) { calls.push_back(what); }

}  // namespace

void reset_input_env() {
    map_area_once();
    std::memset(reinterpret_cast<void*>(INPUT_AREA), 0, INPUT_AREA_PAGES * PAGE);
    keys.clear();
    mouse.clear();
    live.clear();
    for (unsigned long id = 1; id <= 8; ++id) live.insert(id);
    terminal_owner.clear();
    focus = 1;
    caller = 1;
    tick = 1000;
    tick_script.clear();
    target = 1;
    frame_open_flag = false;
    caller_terminal = false;
    stream_bytes.clear();
    stream_result = 0;
    for (auto& page : area) page = {true, true};
    wait_hook = nullptr;
    waits = 0;
    calls.clear();
}

void queue_keys(const std::string& characters) {
    // Going through unsigned char keeps bytes above 127 positive. As a signed char, 0xFF would be
    // queued as -1, which the read functions use for an empty queue.
    for (unsigned char c : characters) keys.push_back(c);
}
void queue_key(int character) { keys.push_back(character); }
void queue_mouse(long dx, long dy, unsigned char buttons) {
    mouse.push_back({static_cast<int32_t>(dx), static_cast<int32_t>(dy), buttons});
}
unsigned long keys_left() { return keys.size(); }
unsigned long mouse_events_left() { return mouse.size(); }

void set_caller(unsigned long process_id) { caller = process_id; }
void set_focus(unsigned long process_id) { focus = process_id; }
void set_live(unsigned long process_id, bool is_live) {
    if (is_live) live.insert(process_id);
    else live.erase(process_id);
}
void set_terminal_owner(unsigned long process_id, unsigned long terminal) { terminal_owner[process_id] = terminal; }
void set_caller_has_terminal(bool attached) { caller_terminal = attached; }
void set_stream_input(const std::string& bytes, int result) {
    stream_bytes = bytes;
    stream_result = result;
}

void set_ticks(unsigned long ticks) { tick = ticks; }
unsigned long ticks() { return tick; }
void script_tick_reads(const std::vector<unsigned long>& values) { tick_script.assign(values.begin(), values.end()); }

void set_mouse_target(unsigned long process_id) { target = process_id; }
void set_frame_open(bool open) { frame_open_flag = open; }
bool frame_open() { return frame_open_flag; }
void set_area_page(unsigned long index, bool mapped, bool writable) { area[index] = {mapped, writable}; }
void set_wait_hook(std::function<void(unsigned long)> hook) { wait_hook = std::move(hook); }

const std::vector<std::string>& input_calls() { return calls; }
void clear_input_calls() { calls.clear(); }

// The offset counts bytes, not records, so a test can place a record across a page boundary.
abi::InputEvent* record_at(unsigned long offset) { return reinterpret_cast<abi::InputEvent*>(INPUT_AREA + offset); }

}  // namespace fake

// ---- The kernel functions the input calls use ----

bool mem::Vmm::is_user_range(unsigned long start, unsigned long length, bool writable) const {
    if (start < 0x40000000 || start > 0xFFBFFFFF) return false;
    // An empty range passes on its start address alone, without a look at the page flags.
    if (length == 0) return true;
    const unsigned long last = start + length - 1;
    // The sum wraps when the range runs past the top of the address space: with 32-bit arithmetic,
    // start 0xFFB00000 and length 0x600000 give last = 0x000FFFFF, which is below start.
    if (last < start) return false;
    // Walks every page the range touches, starting from the page that holds its first byte. Eight
    // bytes at 0x60000FFC end at 0x60001003, so both 0x60000000 and 0x60001000 are checked.
    for (unsigned long page = start & ~(fake::PAGE - 1); page <= last; page += fake::PAGE) {
        if (page < fake::INPUT_AREA || page >= fake::INPUT_AREA + fake::INPUT_AREA_PAGES * fake::PAGE) return false;
        const fake::AreaPage& state = fake::area[(page - fake::INPUT_AREA) / fake::PAGE];
        if (!state.mapped || (writable && !state.writable)) return false;
    }
    return true;
}

namespace device {
int keyboard_peek_char() { return fake::keys.empty() ? -1 : fake::keys.front(); }
int keyboard_read_char() {
    if (fake::keys.empty()) return -1;
    const int c = fake::keys.front();
    fake::keys.pop_front();
    return c;
}
bool mouse_read_event(MouseEvent* event) {
    // With a null event the queue keeps its front entry.
    if (event == nullptr || fake::mouse.empty()) return false;
    *event = fake::mouse.front();
    fake::mouse.pop_front();
    return true;
}
}  // namespace device

namespace kernel {

unsigned long timer_get_ticks() {
    // A script overrides the clock on each read: with {5, 9} the reads give 5, 9, 9 and so on. The
    // last value is never popped, so ticks added by a wait or by set_ticks are overwritten at the
    // next read until the script is replaced by an empty one or reset.
    if (!fake::tick_script.empty()) {
        fake::tick = fake::tick_script.front();
        if (fake::tick_script.size() > 1) fake::tick_script.pop_front();
    }
    return fake::tick;
}

unsigned long thread_current_process_id() { return fake::caller; }
unsigned long process_input_focus() { return fake::focus; }
void process_set_input_focus(unsigned long process_id) {
    // Id 0 is accepted without a liveness check and leaves no process focused. A change to a
    // process that is not live is dropped and leaves no entry in the log.
    if (process_id != 0 && fake::live.count(process_id) == 0) return;
    fake::focus = process_id;
    fake::note("focus " + std::to_string(process_id));
}

void thread_wait_for_input(unsigned long timeout_ticks) {
    fake::note("wait " + std::to_string(timeout_ticks));
    // Counts waits since the last reset, not per call: the 1000th still passes and the next one
    // aborts.
    if (++fake::waits > fake::MAX_WAITS) {
        std::fprintf(stderr, "fake_input_env: the call keeps waiting\n");
        std::abort();
    }
    if (fake::wait_hook) {
        // With a hook installed the clock stands still unless the hook moves it, even for a
        // bounded wait.
        fake::wait_hook(timeout_ticks);
        return;
    }
    if (timeout_ticks == 0) {
        std::fprintf(stderr, "fake_input_env: unbounded wait with nothing to wake it\n");
        std::abort();
    }
    fake::tick += timeout_ticks;
}

unsigned long user_mode_terminal_owner(unsigned long process_id) {
    auto found = fake::terminal_owner.find(process_id);
    return found == fake::terminal_owner.end() ? 0 : found->second;
}
bool user_mode_has_terminal() { return fake::caller_terminal; }
int user_mode_stream_read(char* buffer, unsigned long length) {
    fake::note("stream_read " + std::to_string(length));
    if (fake::stream_result != 0) return fake::stream_result;
    // The bytes are not consumed: with "abc" set and a length of 2, each call returns "ab" again.
    const unsigned long count = fake::stream_bytes.size() < length ? fake::stream_bytes.size() : length;
    std::memcpy(buffer, fake::stream_bytes.data(), count);
    return static_cast<int>(count);
}

void syscall_window_raise(unsigned long pid) { fake::note("raise " + std::to_string(pid)); }
bool syscall_graphics_frame_active() { return fake::frame_open(); }

}  // namespace kernel

namespace kernel::syscalls {
unsigned long graphics_mouse_target(long dx, long dy) {
    fake::note("target " + std::to_string(dx) + " " + std::to_string(dy));
    return fake::target;
}
}  // namespace kernel::syscalls
