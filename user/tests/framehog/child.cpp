// /tests/framehog on the frame-hog test disk, spawned in three roles (its
// process name):
//   terminal  attaches itself as a terminal, spawns the ticker and the
//             spinner on it, and on Control+C interrupts the spinner; then
//             reports "R passed failed mask" in its thread name
//   ticker    a window repainted in alternating colours inside short frames,
//             counting its repaints in its thread name ("n <count>")
//   spinner   opens a graphics frame and then spins in ring 3 without a
//             single call, for as long as it is left alone
//   framer    opens frames back to back, each held for a few ticks inside
//             the kernel's bound, for as long as it is left alone
#include "common/check.h"
#include "framehog/framehog.h"
#include "runtime/text.h"

using namespace framehog_test;

namespace {

[[noreturn]] void terminal() {
    test::Checks c("[framehog-terminal] ", false);
    c.equal(dided::terminal_attach(), 0, "attach");
    const long ticker = dided::spawn(PROGRAM, TICKER);
    const long spinner = dided::spawn(PROGRAM, SPINNER);
    const long framer = dided::spawn(PROGRAM, FRAMER);
    c.check(ticker > 0, "spawn the ticker");
    c.check(spinner > 0, "spawn the spinner");
    c.check(framer > 0, "spawn the framer");
    char drain[256];
    for (;;) {
        while (dided::terminal_read(drain, sizeof drain) > 0) {
        }
        abi::InputEvent event = {};
        if (dided::input_poll(&event, 10) != 1) continue;
        if (event.type != abi::INPUT_EVENT_KEY || event.a != 3) continue;
        c.equal(dided::terminal_interrupt(static_cast<uint32_t>(spinner)), 0, "interrupt the spinner");
        c.check(!test::process_alive(static_cast<uint32_t>(spinner)), "the spinner is gone");
        c.equal(dided::terminal_interrupt(static_cast<uint32_t>(framer)), 0, "interrupt the framer");
        c.check(!test::process_alive(static_cast<uint32_t>(framer)), "the framer is gone");
        c.check(test::process_alive(static_cast<uint32_t>(ticker)), "the ticker lives on");
        c.report_in_name();
        test::idle_for_ever();
    }
}

[[noreturn]] void ticker() {
    dided::window_create(TICKER_X, TICKER_Y, TICKER_W, TICKER_H);
    for (uint32_t n = 0;; ++n) {
        if (dided::graphics_begin_frame() == 0) {
            dided::graphics_fill_rect(TICKER_X, TICKER_Y, TICKER_W, TICKER_H, TICKER_COLOURS[n % 2]);
            dided::graphics_end_frame();
        }
        dided::Text name;
        name.add("n ").add_unsigned(n + 1);
        dided::set_thread_name(name.data());
        dided::sleep(TICKER_PERIOD);
    }
}

[[noreturn]] void spinner() {
    dided::sleep(50);  // the ticker's window first
    if (dided::graphics_begin_frame() != 0) dided::exit(1);
    dided::set_thread_name(SPINNING);
    volatile uint32_t turns = 0;
    for (;;) turns = turns + 1;
}

[[noreturn]] void framer() {
    for (;;) {
        if (dided::graphics_begin_frame() != 0) continue;
        const long start = dided::ticks();
        while (dided::ticks() - start < static_cast<long>(FRAMER_HOLD_TICKS)) {
        }
        dided::graphics_end_frame();
    }
}

}  // namespace

DIDED_ENTRY int main() {
    abi::ProcessInfo self = {};
    if (test::own_process(self)) {
        if (strcmp(self.name, TERMINAL) == 0) terminal();
        if (strcmp(self.name, TICKER) == 0) ticker();
        if (strcmp(self.name, SPINNER) == 0) spinner();
        if (strcmp(self.name, FRAMER) == 0) framer();
    }
    dided::exit(2);
}
