// First program of the overlap test kernel (in the desktop's place, so it
// draws into the window background layer). It clears the background, puts
// the pointer on it with call 14, spawns /tests/ovlower and, once that window
// is drawn, /tests/ovupper (whose window therefore lies in front), collects
// both programs' reports from their thread names, prints
// "N passed, N failed" and stays, so that the screen can be inspected.
#include "common/check.h"
#include "overlap/overlap.h"

using namespace overlap_test;

DIDED_ENTRY int main() {
    test::Checks c("[overlap] ");
    c.equal(dided::graphics_begin_frame(), 0, "begin frame");
    c.equal(dided::graphics_clear(BACKGROUND), 0, "clear the background");
    c.equal(dided::graphics_end_frame(), 0, "end frame");
    c.equal(dided::graphics_set_cursor(POINTER_X, POINTER_Y, true), 0, "set cursor");

    const long lower = dided::spawn("/tests/ovlower", LOWER_NAME);
    c.check(lower > 1, "spawn /tests/ovlower");
    c.check(lower > 1 && test::wait_name(static_cast<uint32_t>(lower), "drawn", test::WAIT_ROUNDS),
            "the lower window is drawn");
    const long upper = dided::spawn("/tests/ovupper", UPPER_NAME);
    c.check(upper > 1, "spawn /tests/ovupper");

    uint32_t passed = 0, failed = 0, mask = 0;
    bool reported = upper > 1 && test::read_report(static_cast<uint32_t>(upper), test::WAIT_ROUNDS, passed, failed, mask);
    c.add_report(UPPER_NAME, reported, passed, failed, mask);
    reported = lower > 1 && test::read_report(static_cast<uint32_t>(lower), test::WAIT_ROUNDS, passed, failed, mask);
    c.add_report(LOWER_NAME, reported, passed, failed, mask);

    uint32_t x = 0, y = 0;
    c.equal(dided::graphics_cursor_position(&x, &y), 0, "cursor position");
    c.check(x == POINTER_X && y == POINTER_Y, "the pointer stayed where call 14 put it");
    c.summary();
    test::idle_for_ever();
}
