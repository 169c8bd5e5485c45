// The terminal protocol, checked by helper programs on both ends: "term"
// (a terminal running "tprog" and "tparent") and "tshort" (a terminal that
// ends under its program "torphan"). Their results come back in their
// thread names.
#include "usermode/usermode.h"

namespace usermode {

namespace {

void collect(test::Checks& c, const char* who, uint32_t pid) {
    uint32_t passed = 0, failed = 0, mask = 0;
    const bool reported = pid != 0 && test::read_report(pid, test::WAIT_ROUNDS, passed, failed, mask);
    c.add_report(who, reported, passed, failed, mask);
}

}  // namespace

void terminal_checks(test::Checks& c) {
    const long terminal = dided::spawn(HELPER, "term");
    c.check(terminal > 0, "spawn term");
    c.equal(dided::input_focus(), terminal, "the terminal has the focus");
    collect(c, "term", static_cast<uint32_t>(terminal));
    collect(c, "tprog", test::find_child(static_cast<uint32_t>(terminal), "tprog"));

    const long short_terminal = dided::spawn(HELPER, "tshort");
    c.check(short_terminal > 0, "spawn tshort");
    c.check(test::wait_gone(static_cast<uint32_t>(short_terminal), test::WAIT_ROUNDS), "tshort ended");
    collect(c, "torphan", test::find_child(static_cast<uint32_t>(short_terminal), "torphan"));
}

}  // namespace usermode
