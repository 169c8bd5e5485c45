// Calls 57, 58 and 61 from the first program (process 1, the desktop's
// place): spawning with an argument string and its errors, the children's
// view of their arguments (helper roles "args" and "args255"), and ending
// processes: the desktop ends its children and grandchildren, a child only
// its own (helper role "ender"), each end with one kernel log line.
#include "usermode/usermode.h"

#include "helper/helper.h"
#include "runtime/text.h"

namespace usermode {

namespace {

// A kernel address and the end of the main stack (the page above it is
// not mapped).
constexpr uint32_t KERNEL = 0x00100000;
constexpr uint32_t STACK_END = 0x40061000;

// The kernel log from a cursor on (call 47).
struct Log {
    uint32_t cursor = 0;
    void skip() {
        char buffer[256];
        while (dided::log_read(buffer, sizeof(buffer), &cursor) > 0) {
        }
    }
    // Whether `line` was written since the last skip (at most 2 KiB are read).
    bool holds(const char* line) {
        char text[2048];
        uint32_t used = 0;
        for (long got; used + 1 < sizeof(text) &&
                       (got = dided::log_read(text + used, sizeof(text) - 1 - used, &cursor)) > 0;) {
            used += static_cast<uint32_t>(got);
        }
        text[used] = '\0';
        const uint32_t length = static_cast<uint32_t>(strlen(line));
        for (uint32_t i = 0; i + length <= used; ++i) {
            if (strncmp(text + i, line, length) == 0) return true;
        }
        return false;
    }
};

// "[Islem] <pid> (<name>) sonlandirildi: durum -9".
void end_line(dided::Text& line, uint32_t pid, const char* name) {
    line.add("[Islem] ").add_unsigned(pid).add(" (").add(name).add(") sonlandirildi: durum -9");
}

void spawn_args_checks(test::Checks& c) {
    const long processes = dided::process_count();
    char too_long[abi::ARGUMENTS_MAX_LENGTH + 2];
    memset(too_long, 'a', sizeof(too_long) - 1);
    too_long[sizeof(too_long) - 1] = '\0';
    c.equal(dided::spawn_args(HELPER, "x", too_long), abi::ERROR_INVALID_ARGUMENT, "256 characters of arguments");
    c.equal(dided::spawn_args(HELPER, "x", reinterpret_cast<const char*>(KERNEL)), abi::ERROR_BAD_ADDRESS,
            "arguments in kernel memory");
    c.equal(dided::spawn_args(HELPER, "x", nullptr), abi::ERROR_BAD_ADDRESS, "null arguments");
    // "abc" in the last bytes of the stack: the string runs into the unmapped page.
    char* edge = reinterpret_cast<char*>(STACK_END - 3);
    memcpy(edge, "abc", 3);
    c.equal(dided::spawn_args(HELPER, "x", edge), abi::ERROR_BAD_ADDRESS, "arguments running off the stack");
    c.equal(dided::spawn_args("/tests/missing", "x", "a"), abi::ERROR_NO_ENTRY, "spawn_args of a missing file");
    c.equal(dided::spawn_args("/tests/dir", "x", "a"), abi::ERROR_IS_DIRECTORY, "spawn_args of a directory");
    c.equal(dided::spawn_args("/tests/empty", "x", "a"), abi::ERROR_INVALID_ARGUMENT, "spawn_args of an empty file");
    c.equal(dided::spawn_args(HELPER, "", "a"), abi::ERROR_BAD_ADDRESS, "spawn_args with an empty name");
    c.equal(dided::process_count(), processes, "the refused spawns started nothing");

    // The first program was started without arguments.
    char own[4] = {'x', 'x', 'x', 'x'};
    c.equal(dided::process_arguments(own, sizeof(own)), 0, "the first program has no arguments");
    c.check(own[0] == '\0' && own[1] == 'x', "an empty string, its NUL only");
    c.equal(dided::process_arguments(own, 0), abi::ERROR_INVALID_ARGUMENT, "no room for the NUL");

    Log log;
    const char* const roles[] = {"args", "args255"};
    char longest[abi::ARGUMENTS_MAX_LENGTH + 1];
    memset(longest, 'a', abi::ARGUMENTS_MAX_LENGTH);
    longest[abi::ARGUMENTS_MAX_LENGTH] = '\0';
    const char* const strings[] = {helper::ARGUMENTS_TEXT, longest};
    for (uint32_t i = 0; i < 2; ++i) {
        const long pid = dided::spawn_args(HELPER, roles[i], strings[i]);
        uint32_t passed = 0, failed = 0, mask = 0;
        const bool reported = pid > 0 && test::read_report(static_cast<uint32_t>(pid), test::WAIT_ROUNDS,
                                                           passed, failed, mask);
        dided::Text who;
        who.add("helper ").add(roles[i]);
        c.add_report(who.data(), reported, passed, failed, mask);
        // It sleeps after its report: the desktop ends it.
        log.skip();
        c.equal(pid > 0 ? dided::process_end(static_cast<uint32_t>(pid)) : -1, 0, "the desktop ends its child");
        c.check(pid > 0 && test::wait_gone(static_cast<uint32_t>(pid), test::WAIT_ROUNDS), "the ended child is gone");
        dided::Text line;
        end_line(line, static_cast<uint32_t>(pid), roles[i]);
        c.check(log.holds(line.data()), "one log line names the ended child");
    }
    c.equal(dided::process_count(), processes, "no helper left");
}

void end_checks(test::Checks& c) {
    const long processes = dided::process_count();
    c.equal(dided::process_end(1), abi::ERROR_NOT_PERMITTED, "the first program cannot end itself");
    c.equal(dided::process_end(0), abi::ERROR_NO_ENTRY, "process 0");
    c.equal(dided::process_end(0x7FFFFFF0), abi::ERROR_NO_ENTRY, "no such process");

    // A sibling for the ender to be refused on, then the ender, which
    // starts a child of its own and ends it, and leaves a second one.
    const long sibling = dided::spawn(HELPER, "sleeper");
    c.check(sibling > 0, "a sleeping sibling");
    const long ender = dided::spawn(HELPER, "ender");
    uint32_t passed = 0, failed = 0, mask = 0;
    const bool reported =
        ender > 0 && test::read_report(static_cast<uint32_t>(ender), test::WAIT_ROUNDS, passed, failed, mask);
    c.add_report("helper ender", reported, passed, failed, mask);
    c.check(test::process_alive(static_cast<uint32_t>(sibling)), "the ender could not end its sibling");

    // The desktop ends a grandchild, then the ender and the sibling.
    Log log;
    const uint32_t grandchild = ender > 0 ? test::find_child(static_cast<uint32_t>(ender), "sleeper") : 0;
    c.check(grandchild != 0, "the ender's second child lives");
    log.skip();
    c.equal(dided::process_end(grandchild), 0, "the desktop ends a grandchild");
    dided::Text line;
    end_line(line, grandchild, "sleeper");
    c.check(log.holds(line.data()), "the grandchild's end is logged");
    c.check(test::wait_gone(grandchild, test::WAIT_ROUNDS), "the grandchild is gone");
    c.check(test::process_alive(static_cast<uint32_t>(ender)), "its parent lives on");
    c.equal(dided::process_end(grandchild), abi::ERROR_NO_ENTRY, "ended already");
    const long children[] = {ender, sibling};
    for (const long pid : children) {
        c.equal(pid > 0 ? dided::process_end(static_cast<uint32_t>(pid)) : -1, 0, "the desktop ends a child");
        c.check(pid > 0 && test::wait_gone(static_cast<uint32_t>(pid), test::WAIT_ROUNDS), "gone");
    }
    c.equal(dided::process_count(), processes, "everything started here has ended");
}

}  // namespace

void argument_checks(test::Checks& c) {
    spawn_args_checks(c);
    end_checks(c);
}

}  // namespace usermode
