// Ring-3 faults in spawned helpers end the helper only; the first program
// watches them disappear from the process list.
#include "usermode/usermode.h"

#include "runtime/text.h"

namespace usermode {

void fault_checks(test::Checks& c) {
    // Each name makes the helper fault in its own way (see helper/main.cpp).
    const char* const faults[] = {"fdiv", "fcode", "fint81", "fcli", "fin", "fret", "heapfault", "oom"};
    const long processes = dided::process_count();
    const long threads = dided::thread_count();
    for (const char* name : faults) {
        dided::Text what;
        what.add(name).add(" ends");
        const long pid = dided::spawn(HELPER, name);
        c.check(pid > 0 && test::wait_gone(static_cast<uint32_t>(pid), test::WAIT_ROUNDS), what.data());
    }
    c.equal(dided::process_count(), processes, "only the faulting processes ended");
    c.equal(dided::thread_count(), threads, "their threads are gone");

    // The main thread calling exit_thread ends the whole process, its other
    // thread too.
    const long pid = dided::spawn(HELPER, "texit");
    c.check(pid > 0 && test::wait_gone(static_cast<uint32_t>(pid), test::WAIT_ROUNDS),
            "exit_thread of the main thread ends the process");
    c.equal(dided::thread_count(), threads, "with all its threads");
}

}  // namespace usermode
