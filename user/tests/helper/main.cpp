// The helper program of the ring-3 tests, spawned from the test disk by the
// first program. Its process name says what to do:
//
//   quick      ends at once              sleeper    sleeps for ever
//   fdiv       divide error              fcode      writes its own code
//   fint81     int 0x81 from ring 3      fcli       cli from ring 3
//   fin        in from ring 3            fret       returns from main
//   heapfault  reads a freed heap page   oom        operator new of 48 MiB
//   focus      focus and minimize checks, reported in its thread name
//   texit      main thread calls exit_thread while another thread sleeps
//
// the terminal roles of terminal.cpp and those of arguments.cpp:
//
//   args       reads the argument string it was started with (call 58),
//              checks its words and the call's errors; reports in its name
//   args255    the same for a string of 255 'a'
//   ender      ends processes by id (call 61): only its own child
#include "helper/helper.h"

namespace {

void sleeping_thread(void*, uint32_t) { test::idle_for_ever(); }

// Reads the first of two blocks that shared a heap page after both were
// freed: the page is gone, so this faults.
void heap_fault() {
    const long first = dided::heap_alloc(16, 16);
    const long second = dided::heap_alloc(16, 16);
    if (first != 0x41000000 || second != 0x41000010) {
        dided::set_thread_name("bad heap");
        test::idle_for_ever();
    }
    *reinterpret_cast<volatile uint32_t*>(first) = 1;
    *reinterpret_cast<volatile uint32_t*>(second) = 2;
    dided::heap_free(first);
    // The second block keeps the page mapped.
    if (*reinterpret_cast<volatile uint32_t*>(second) != 2) dided::exit(1);
    dided::heap_free(second);
    (void)*reinterpret_cast<volatile uint32_t*>(first);
    dided::set_thread_name("no fault");
    test::idle_for_ever();
}

void out_of_memory() {
    volatile char* block = new char[0x3000000];
    block[0] = 1;
    dided::set_thread_name("no exit");
    test::idle_for_ever();
}

void focus_checks() {
    test::Checks c("[helper focus] ");
    const uint32_t self = test::own_pid();
    abi::ProcessInfo me = {};
    c.check(test::own_process(me), "own record");
    const uint32_t parent = me.parent_id;
    c.equal(dided::input_focus(), self, "a child spawned without a terminal has the focus");
    c.equal(dided::focus(parent), abi::ERROR_NOT_PERMITTED, "focus on the parent");
    const uint32_t sibling = test::find_child(parent, "sleeper");
    c.check(sibling != 0, "a sibling exists");
    c.equal(dided::focus(sibling), abi::ERROR_NOT_PERMITTED, "focus on a sibling");
    c.equal(dided::focus(self), 0, "focus on itself");
    c.equal(dided::is_minimized(0), 0, "not minimized");
    c.equal(dided::minimize(), 0, "minimize");
    c.equal(dided::is_minimized(0), 1, "is_minimized(0) reports the caller");
    c.equal(dided::is_minimized(self), 1, "is_minimized(own id)");
    c.equal(dided::input_focus(), parent, "minimizing passes the focus to the parent");
    c.equal(dided::focus(self), 0, "restore by focusing itself");
    c.equal(dided::is_minimized(0), 0, "restored");
    c.equal(dided::input_focus(), self, "focus back");
    c.report_in_name();
    test::idle_for_ever();
}

void thread_exit_of_main() {
    uint32_t anchor = 0;
    if (dided::create_thread(sleeping_thread, &anchor, 0, "sleeps") < 0) dided::exit(1);
    dided::exit_thread();
}

}  // namespace

DIDED_ENTRY int main() {
    abi::ProcessInfo me = {};
    if (!test::own_process(me)) dided::exit(1);
    const char* name = me.name;

    if (strcmp(name, "quick") == 0) dided::exit(0);
    if (strcmp(name, "sleeper") == 0) test::idle_for_ever();
    if (strcmp(name, "fdiv") == 0) asm volatile("xor %%ecx, %%ecx\n\tdiv %%ecx" ::: "eax", "ecx", "edx");
    if (strcmp(name, "fcode") == 0) *reinterpret_cast<volatile uint32_t*>(0x40000000) = 0;
    if (strcmp(name, "fint81") == 0) asm volatile("int $0x81");
    if (strcmp(name, "fcli") == 0) asm volatile("cli");
    if (strcmp(name, "fin") == 0) asm volatile("inb $0x60, %%al" ::: "eax");
    if (strcmp(name, "fret") == 0) return 0;
    if (strcmp(name, "heapfault") == 0) heap_fault();
    if (strcmp(name, "oom") == 0) out_of_memory();
    if (strcmp(name, "focus") == 0) focus_checks();
    if (strcmp(name, "texit") == 0) thread_exit_of_main();
    if (helper::run_terminal_role(name)) test::idle_for_ever();
    if (helper::run_argument_role(name)) test::idle_for_ever();

    // A fault that did not fault, or an unknown role: stay visible to the
    // parent, which then reports the process as not ended.
    dided::set_thread_name("not ended");
    test::idle_for_ever();
}
