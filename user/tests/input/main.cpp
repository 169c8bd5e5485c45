// The ring-3 program of the input-call system test: it waits for events with
// call 9 and logs each one, so that the test can type and click from outside
// and read who received what. One image plays three roles, chosen by the
// process:
//
//   process 1  the first program, owning the background: checks a time-out
//              wait, then logs its events; key "w" spawns the window role.
//              It also watches the thread names of processes 2 to 5 and logs
//              each change and each end ("name P TEXT", "gone P").
//   window     registers a window at (200, 200), 200 x 150, which gives it
//              the focus, and logs its events; key "t" makes it a terminal
//              that spawns the term role. From then on its output goes to its
//              own terminal ring, so it reports through its thread name:
//              Control+C ("ctrl-c", and it interrupts the term process) and
//              other keys ("terminal key 0xNN").
//   term       attached to that terminal; registers a window at (500, 200),
//              100 x 100, and reports the keys it receives in its thread name
//              ("term key 0xNN").
//
// Log lines: "[inputcalls] P key 0xNN", "[inputcalls] P mouse DX DY 0xC at
// X,Y" (the pointer position after the movement, which every role tracks
// with calls 37 and 14 like the desktop does), "[inputcalls] P none" (process
// 1 logs only type-3 records that came before its time-out ran out).
#include "common/check.h"
#include "runtime/text.h"

namespace {

constexpr uint32_t WATCH_TIMEOUT = 20;   // ticks per wait of process 1
constexpr uint32_t FIRST_TIMEOUT = 30;   // the time-out check before any input
constexpr uint32_t FIRST_WATCHED = 2;
constexpr uint32_t WATCHED = 4;          // processes 2 to 5
constexpr uint32_t WINDOW_COLOUR = 0xFF3060A0;
constexpr uint32_t TERM_COLOUR = 0xFFA06030;
const char* const IMAGE = "/tests/inputcalls";

void line_start(dided::Text& line, uint32_t pid) { line.add("[inputcalls] ").add_unsigned(pid).add(' '); }

// Moves the pointer by a mouse event's movement (dy grows upward); the new
// position.
void track(const abi::InputEvent& event, uint32_t& x, uint32_t& y) {
    uint32_t size[2] = {0, 0};
    dided::graphics_screen_size(size);
    dided::graphics_cursor_position(&x, &y);
    long nx = static_cast<long>(x) + static_cast<int32_t>(event.a);
    long ny = static_cast<long>(y) - static_cast<int32_t>(event.b);
    if (nx < 0) nx = 0;
    if (ny < 0) ny = 0;
    if (size[0] > 0 && nx >= static_cast<long>(size[0])) nx = size[0] - 1;
    if (size[1] > 0 && ny >= static_cast<long>(size[1])) ny = size[1] - 1;
    x = static_cast<uint32_t>(nx);
    y = static_cast<uint32_t>(ny);
    dided::graphics_set_cursor(x, y, true);
}

// Logs one event of process `pid` (and moves the pointer for mouse events).
void log_event(uint32_t pid, const abi::InputEvent& event) {
    dided::Text line;
    line_start(line, pid);
    if (event.type == abi::INPUT_EVENT_KEY) {
        line.add("key ").add_hex(event.a);
    } else if (event.type == abi::INPUT_EVENT_MOUSE) {
        uint32_t x = 0, y = 0;
        track(event, x, y);
        line.add("mouse ").add(static_cast<long>(static_cast<int32_t>(event.a))).add(' ');
        line.add(static_cast<long>(static_cast<int32_t>(event.b))).add(' ').add_hex(event.c);
        line.add(" at ").add_unsigned(x).add(',').add_unsigned(y);
    } else if (event.type == abi::INPUT_EVENT_NONE) {
        line.add("none");
    } else {
        line.add("FAIL type ").add_unsigned(event.type);
    }
    line.add('\n');
    line.write();
}

void name_with_key(const char* prefix, uint32_t key) {
    dided::Text name;
    name.add(prefix).add_hex(key);
    dided::set_thread_name(name.data());
}

struct Watched {
    bool alive;
    char name[24];
};

// Logs changes of the thread names of processes 2 to 5, and their ends.
void watch(Watched (&watched)[WATCHED]) {
    for (uint32_t i = 0; i < WATCHED; ++i) {
        const uint32_t pid = FIRST_WATCHED + i;
        char name[24] = {};
        const bool alive = test::main_thread_name(pid, name);
        dided::Text line;
        if (alive && (!watched[i].alive || strcmp(name, watched[i].name) != 0)) {
            line_start(line, 1);
            line.add("name ").add_unsigned(pid).add(' ').add(name).add('\n');
            line.write();
            memcpy(watched[i].name, name, sizeof name);
        } else if (!alive && watched[i].alive) {
            line_start(line, 1);
            line.add("gone ").add_unsigned(pid).add('\n');
            line.write();
        }
        watched[i].alive = alive;
    }
}

[[noreturn]] void first_program() {
    test::Checks c("[inputcalls] ");
    dided::graphics_set_cursor(0, 0, true);
    c.note("ready");

    // Nothing is typed before "timeout ok" appears.
    abi::InputEvent event = {};
    const long start = dided::ticks();
    const long result = dided::input_poll(&event, FIRST_TIMEOUT);
    const long waited = dided::ticks() - start;
    c.equal(result, 1, "input_poll result");
    c.equal(event.type, abi::INPUT_EVENT_NONE, "type of a time-out");
    c.check(waited >= static_cast<long>(FIRST_TIMEOUT), "the time-out wait lasted its ticks");
    c.equal(dided::input_poll(reinterpret_cast<abi::InputEvent*>(0x1000), 1), abi::ERROR_BAD_ADDRESS,
            "record in kernel memory");
    if (c.failed == 0) c.note("timeout ok");
    c.summary();

    Watched watched[WATCHED] = {};
    for (;;) {
        const long before = dided::ticks();
        if (dided::input_poll(&event, WATCH_TIMEOUT) != 1) c.note("FAIL input_poll");
        const bool early = dided::ticks() - before < static_cast<long>(WATCH_TIMEOUT);
        if (event.type != abi::INPUT_EVENT_NONE || early) log_event(1, event);
        if (event.type == abi::INPUT_EVENT_KEY && event.a == 'w') {
            dided::Text line;
            line.add("[inputcalls] spawned ").add(dided::spawn(IMAGE, "window")).add('\n');
            line.write();
        }
        watch(watched);
    }
}

[[noreturn]] void window_role(uint32_t pid) {
    dided::Text line;
    const long created = dided::window_create(200, 200, 200, 150);
    dided::graphics_fill_rect(200, 200, 200, 150, WINDOW_COLOUR);
    line_start(line, pid);
    line.add("window ").add(created).add('\n');
    line.write();
    abi::InputEvent event = {};
    bool terminal = false;
    long term = 0;
    for (;;) {
        if (dided::input_poll(&event, 0) != 1) dided::set_thread_name("FAIL input_poll");
        if (!terminal) {
            log_event(pid, event);
            if (event.type == abi::INPUT_EVENT_KEY && event.a == 't') {
                // Renamed before the program starts, so that the watcher
                // always sees the terminal before its program.
                terminal = dided::terminal_attach() == 0;
                dided::set_thread_name(terminal ? "terminal" : "FAIL terminal");
                term = dided::spawn(IMAGE, "term");
                if (term <= 0) dided::set_thread_name("FAIL spawn term");
            }
        } else if (event.type == abi::INPUT_EVENT_KEY && event.a == 3) {
            dided::set_thread_name("ctrl-c");
            dided::terminal_interrupt(static_cast<uint32_t>(term));
        } else if (event.type == abi::INPUT_EVENT_KEY) {
            name_with_key("terminal key ", event.a);
        }
    }
}

[[noreturn]] void term_role() {
    dided::window_create(500, 200, 100, 100);
    dided::graphics_fill_rect(500, 200, 100, 100, TERM_COLOUR);
    dided::set_thread_name("term ready");
    abi::InputEvent event = {};
    for (;;) {
        if (dided::input_poll(&event, 0) != 1) dided::set_thread_name("FAIL input_poll");
        if (event.type == abi::INPUT_EVENT_KEY) name_with_key("term key ", event.a);
    }
}

}  // namespace

DIDED_ENTRY int main() {
    abi::ProcessInfo me = {};
    if (!test::own_process(me)) dided::exit(1);
    if (me.id == 1) first_program();
    if (strcmp(me.name, "window") == 0) window_role(me.id);
    if (strcmp(me.name, "term") == 0) term_role();
    dided::set_thread_name("unknown role");
    test::idle_for_ever();
}
