// The first program of the user-mode test kernel. It runs every section of
// checks, prints failures and the line "N passed, N failed" into the kernel
// log (it has no terminal), and ends the user task with status 5 while
// helper programs are still running, so that the kernel must end them.
#include "usermode/usermode.h"

#include "runtime/text.h"

namespace {

// Timer ticks since boot (100 per second), from the system information.
uint32_t ticks_now() {
    abi::SystemInfo info = {};
    return dided::system_info(&info) == 0 ? info.ticks : 0;
}

// Runs one section and logs how many ticks it took.
void run(test::Checks& c, const char* name, void (*section)(test::Checks&)) {
    const uint32_t start = ticks_now();
    section(c);
    dided::Text line;
    line.add("[usermode] ").add(name).add(": ").add_unsigned(ticks_now() - start).add(" ticks\n");
    line.write();
}

}  // namespace

DIDED_ENTRY int main() {
    test::Checks c("[usermode] ");
    abi::SystemInfo info = {};
    const uint32_t processors = dided::system_info(&info) == 0 ? info.cpu_count : 0;
    dided::Text line;
    line.add("[usermode] processors: ").add_unsigned(processors).add('\n');
    line.write();

    run(c, "heap", usermode::heap_checks);
    run(c, "calls", usermode::call_checks);
    const uint32_t start = ticks_now();
    usermode::thread_checks(c, processors);
    line.add("[usermode] threads: ").add_unsigned(ticks_now() - start).add(" ticks\n");
    line.write();
    run(c, "faults", usermode::fault_checks);
    run(c, "leaks", usermode::leak_checks);
    run(c, "spawn", usermode::spawn_checks);
    run(c, "terminal", usermode::terminal_checks);
    run(c, "arguments", usermode::argument_checks);

    line.add("[usermode] live processes at exit: ").add(dided::process_count()).add('\n');
    line.write();
    c.summary();
    dided::exit(5);
}
