// /tests/ovlower on the overlap test disk: creates the lower window, draws it
// once and names its thread "drawn", then keeps filling the window (outside
// any frame, so every fill reaches the screen at once) and logs
// "[ovlower] draw N" after each fill, about every two ticks, until three
// rounds after /tests/ovupper has reported. Its draws must never fall inside
// the upper window's open frame. Reports "R passed failed mask" in its
// thread name and stays so that its window remains on the screen.
#include "common/check.h"
#include "overlap/overlap.h"
#include "runtime/text.h"

using namespace overlap_test;

namespace {

// Ticks the loop runs at most.
constexpr long LOOP_TICKS = 3000;

// Whether live process `pid` has put its report into its main thread's name.
bool has_reported(uint32_t pid) {
    char name[24] = {};
    return test::main_thread_name(pid, name) && name[0] == 'R' && name[1] == ' ';
}

}  // namespace

DIDED_ENTRY int main() {
    test::Checks c("[ovlower] ");
    abi::ProcessInfo self = {};
    c.check(test::own_process(self), "own process record");
    c.equal(dided::window_create(LOWER_X, LOWER_Y, LOWER_W, LOWER_H), 0, "window create");
    c.equal(dided::graphics_begin_frame(), 0, "begin frame");
    c.equal(dided::graphics_fill_rect(LOWER_X, LOWER_Y, LOWER_W, LOWER_H, LOWER_COLOUR), LOWER_W * LOWER_H,
            "fill the window");
    c.equal(dided::graphics_end_frame(), 0, "end frame");
    c.equal(dided::set_thread_name("drawn"), 0, "thread name");

    const long start = dided::ticks();
    uint32_t upper = 0, draws = 0, short_draws = 0, after_report = 0;
    bool upper_seen_alive = true;
    while (dided::ticks() - start < LOOP_TICKS) {
        const long round_start = dided::ticks();
        if (dided::graphics_fill_rect(LOWER_X, LOWER_Y, LOWER_W, LOWER_H, LOWER_COLOUR) !=
            static_cast<long>(LOWER_W * LOWER_H))
            ++short_draws;
        ++draws;
        dided::Text line;
        line.add("[ovlower] draw ").add_unsigned(draws).add('\n');
        line.write();
        if (upper == 0) upper = test::find_child(self.parent_id, UPPER_NAME);
        if (upper != 0) {
            if (!test::process_alive(upper)) {
                upper_seen_alive = false;
                break;
            }
            if (has_reported(upper) && ++after_report == 3) break;
        }
        // Keep the log light: about one line every two ticks.
        while (dided::ticks() - round_start < 2) {
            for (uint32_t i = 0; i < 1000; ++i) asm volatile("" ::: "memory");
        }
    }
    c.check(upper != 0 && upper_seen_alive, "/tests/ovupper ran");
    c.check(after_report == 3, "drew on after /tests/ovupper reported");
    c.equal(short_draws, 0, "every fill covered the window");

    c.report_in_name();
    test::idle_for_ever();
}
