// Spawning from the test disk: the errors of the lookup, consecutive ids and
// the input focus of children without a terminal.
#include "usermode/usermode.h"

namespace usermode {

void spawn_checks(test::Checks& c) {
    c.equal(dided::spawn("/tests/missing", "x"), abi::ERROR_NO_ENTRY, "spawn of a missing file");
    c.equal(dided::spawn("/tests/dir", "x"), abi::ERROR_IS_DIRECTORY, "spawn of a directory");
    c.equal(dided::spawn("/tests/empty", "x"), abi::ERROR_INVALID_ARGUMENT, "spawn of an empty file");
    const long processes = dided::process_count();
    c.equal(processes, 1, "the failed spawns made no process");

    const long first = dided::spawn(HELPER, "sleeper");
    c.check(first > 1, "spawn");
    c.equal(dided::input_focus(), first, "a child without a terminal takes the focus");
    const long second = dided::spawn(HELPER, "sleeper");
    c.equal(second, first + 1, "the next child gets the next id");
    c.equal(dided::input_focus(), second, "the newest child has the focus");
    abi::ProcessInfo info = {};
    c.check(test::find_process(static_cast<uint32_t>(second), info) && info.parent_id == 1 &&
                strcmp(info.name, "sleeper") == 0,
            "the child's record");
    c.check(info.main_thread != 0 && info.main_thread != 0xFFFFFFFF && info.thread_count == 1,
            "the child's main thread");
    c.equal(dided::process_count(), processes + 2, "process_count counts the children");

    // The parent may focus its children.
    c.equal(dided::focus(static_cast<uint32_t>(first)), 0, "focus on a child");
    c.equal(dided::input_focus(), first, "the child has the focus");
    c.equal(dided::focus(1), 0, "focus back on itself");

    // A child's own view: it may not focus its parent or a sibling.
    const long focus = dided::spawn(HELPER, "focus");
    uint32_t passed = 0, failed = 0, mask = 0;
    const bool reported = focus > 0 && test::read_report(static_cast<uint32_t>(focus), test::WAIT_ROUNDS,
                                                         passed, failed, mask);
    c.add_report("helper focus", reported, passed, failed, mask);
    c.equal(dided::focus(1), 0, "focus back on itself again");
}

}  // namespace usermode
