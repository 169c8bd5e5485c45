// First program of dided-test-framehog (in the desktop's place): no ring-3
// program may stop the system by holding a graphics frame. It spawns the
// terminal role of /tests/framehog, which starts a ticker window, a spinner
// that opens a frame and then spins in ring 3 without a call, and a framer
// that opens frames back to back. For the next 10 s the clock must advance
// and the ticker must keep repainting while the spinner and the framer stay
// alive; then the first program asks for Control+C ("[framehog] ready for
// control-c"), and the terminal must end both with it. The kernel log says once that the frame was
// abandoned (checked by tests/system/test_frame_bound.py).
#include "common/check.h"
#include "framehog/framehog.h"
#include "runtime/text.h"

using namespace framehog_test;

namespace {

// The repaint count in the ticker's thread name ("n <count>"), 0 if unread.
uint32_t ticker_repaints(uint32_t ticker) {
    char name[24] = {};
    if (!test::main_thread_name(ticker, name) || name[0] != 'n' || name[1] != ' ') return 0;
    uint32_t position = 2;
    return test::parse_number(name, position);
}

// The id of the child of `parent` named `name`, waited for in bounded rounds.
uint32_t wait_child(uint32_t parent, const char* name) {
    for (uint32_t round = 0; round < test::WAIT_ROUNDS; ++round) {
        const uint32_t pid = test::find_child(parent, name);
        if (pid != 0) return pid;
        test::pause_round(round);
    }
    return 0;
}

}  // namespace

DIDED_ENTRY int main() {
    test::Checks c("[framehog] ");
    const long terminal = dided::spawn(PROGRAM, TERMINAL);
    c.check(terminal > 0, "spawn the terminal");
    const uint32_t ticker = wait_child(static_cast<uint32_t>(terminal), TICKER);
    const uint32_t spinner = wait_child(static_cast<uint32_t>(terminal), SPINNER);
    const uint32_t framer = wait_child(static_cast<uint32_t>(terminal), FRAMER);
    c.check(ticker != 0, "the ticker runs");
    c.check(spinner != 0, "the spinner runs");
    c.check(framer != 0, "the framer runs");
    c.check(test::wait_name(spinner, SPINNING, test::WAIT_ROUNDS), "the spinner opened its frame");
    const uint32_t start = static_cast<uint32_t>(dided::ticks());
    c.note("spinner holds a frame");

    // While it spins: the clock advances and the ticker keeps repainting.
    uint32_t last_tick = start;
    uint32_t last_repaints = ticker_repaints(ticker);
    uint32_t tick_steps = 0, repaint_steps = 0, rounds = 0;
    while (static_cast<uint32_t>(dided::ticks()) - start < SPIN_TICKS) {
        dided::sleep(2 * TICKER_PERIOD);
        ++rounds;
        const uint32_t now = static_cast<uint32_t>(dided::ticks());
        const uint32_t repaints = ticker_repaints(ticker);
        if (now != last_tick) ++tick_steps;
        if (repaints > last_repaints) ++repaint_steps;
        last_tick = now;
        last_repaints = repaints;
    }
    c.check(rounds >= 5 && tick_steps == rounds, "the clock advanced in every round");
    c.check(repaint_steps * 2 >= rounds, "the ticker kept repainting");
    char name[24] = {};
    c.check(test::main_thread_name(spinner, name) && strcmp(name, SPINNING) == 0, "the spinner still spins");
    c.check(test::process_alive(framer), "the framer still draws");
    // The framer holds most frames; one of the attempts finds none open.
    bool opened = false;
    for (uint32_t attempt = 0; attempt < 1000 && !opened; ++attempt) {
        opened = dided::graphics_begin_frame() == 0;
        if (!opened) dided::yield();
    }
    c.check(opened, "frames can be opened again");
    if (opened) c.equal(dided::graphics_end_frame(), 0, "and closed");

    c.note("ready for control-c");
    c.check(test::wait_gone(spinner, test::WAIT_ROUNDS), "Control+C ended the spinner");
    c.check(test::wait_gone(framer, test::WAIT_ROUNDS), "and the framer");
    uint32_t passed = 0, failed = 0, mask = 0;
    const bool reported = test::read_report(static_cast<uint32_t>(terminal), test::WAIT_ROUNDS, passed, failed, mask);
    c.add_report("the terminal's report", reported, passed, failed, mask);
    c.summary();
    test::idle_for_ever();
}
