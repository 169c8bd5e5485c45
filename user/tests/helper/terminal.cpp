// Terminal roles of the helper program: a terminal ("term") and the programs
// it runs, checking the terminal protocol from both ends.
//
//   term      attaches, runs tprog and tparent, reports in its thread name
//   tprog     fills the output ring, says "full", reads the input once the
//             terminal says "sent", reports in its name and through the ring
//   tparent   spawns tchild and tgterm, then says "ready"
//   tchild    sleeps (ended by the terminal's interrupt)
//   tgterm    attaches itself as a terminal, says "attached", sleeps
//   tshort    attaches, runs torphan and ends as soon as it waits
//   torphan   checks its input before and after its terminal has ended
#include "helper/helper.h"

#include "runtime/text.h"

namespace {

constexpr uint32_t RING_HALF = 4096;
constexpr uint32_t INPUT_RING = 512;

void fill(char* buffer, uint32_t length, char c) { memset(buffer, c, length); }

bool all(const char* buffer, uint32_t length, char c) {
    for (uint32_t i = 0; i < length; ++i) {
        if (buffer[i] != c) return false;
    }
    return true;
}

// Reads the output ring until a newline; the line without it, or an empty
// text when none came.
bool read_line(char* line, uint32_t capacity) {
    uint32_t used = 0;
    for (uint32_t round = 0; round < test::WAIT_ROUNDS; ++round) {
        char c = 0;
        const long got = dided::terminal_read(&c, 1);
        if (got == 1) {
            if (c == '\n') {
                line[used] = '\0';
                return true;
            }
            if (used + 1 < capacity) line[used++] = c;
            continue;
        }
        test::pause_round(round);
    }
    line[used] = '\0';
    return false;
}

void terminal() {
    test::Checks c("", false);
    static_assert(abi::STREAM_MAX_LENGTH == RING_HALF);
    char buffer[RING_HALF + 1];
    const uint32_t self = test::own_pid();

    c.equal(dided::terminal_attach(), 0, "attach");
    c.equal(dided::terminal_read(buffer, 16), 0, "empty output ring");
    c.equal(dided::terminal_read(buffer, RING_HALF + 1), abi::ERROR_INVALID_ARGUMENT, "read of 4097");

    // Output: tprog fills the 8192-byte ring with two writes.
    const long program = dided::spawn(helper::PATH, "tprog");
    c.check(program > 0, "spawn tprog");
    c.equal(dided::input_focus(), self, "a child of a terminal leaves the focus alone");
    c.check(test::wait_name(program, "full", test::WAIT_ROUNDS), "tprog filled the ring");
    c.equal(dided::terminal_read(buffer, RING_HALF), RING_HALF, "first 4096 bytes");
    c.check(all(buffer, RING_HALF, 'A'), "first write's bytes");
    c.equal(dided::terminal_read(buffer, RING_HALF), RING_HALF, "second 4096 bytes");
    c.check(all(buffer, RING_HALF, 'B'), "second write's bytes");
    c.equal(dided::terminal_read(buffer, 16), 0, "ring drained");

    // Input: all or nothing into the 512-byte ring, then end of input.
    fill(buffer, INPUT_RING + 1, 'i');
    c.equal(dided::terminal_send(program, buffer, INPUT_RING + 1), abi::ERROR_TRY_AGAIN, "send of 513");
    c.equal(dided::terminal_send(program, buffer, INPUT_RING), INPUT_RING, "send of 512");
    c.equal(dided::terminal_send(program, buffer, 1), abi::ERROR_TRY_AGAIN, "send into a full ring");
    c.equal(dided::terminal_send(program, buffer, RING_HALF + 1), abi::ERROR_INVALID_ARGUMENT, "send of 4097");
    c.equal(dided::terminal_send(program, nullptr, 0), 0, "end of input");
    c.equal(dided::terminal_send(program, buffer, 1), abi::ERROR_BROKEN_PIPE, "send after end of input");
    c.equal(dided::terminal_send(self, buffer, 1), abi::ERROR_NOT_PERMITTED, "send to itself");
    c.equal(dided::terminal_send(1, buffer, 1), abi::ERROR_NOT_PERMITTED, "send to a process not attached");
    dided::set_thread_name("sent");

    // tprog's report arrives through the ring and matches its thread name.
    char line[64] = {};
    c.check(read_line(line, sizeof(line)), "tprog's report line");
    char name[24] = {};
    c.check(test::main_thread_name(program, name) && strcmp(line, name) == 0, "report through the ring");

    // Interrupts end the program and its children on this terminal only.
    const long parent = dided::spawn(helper::PATH, "tparent");
    c.check(parent > 0 && test::wait_name(parent, "ready", test::WAIT_ROUNDS), "tparent ready");
    const uint32_t child = test::find_child(parent, "tchild");
    const uint32_t grandchild_terminal = test::find_child(parent, "tgterm");
    c.check(child != 0 && grandchild_terminal != 0, "tparent's children");
    c.equal(dided::terminal_interrupt(self), abi::ERROR_NOT_PERMITTED, "interrupt itself");
    c.equal(dided::terminal_interrupt(grandchild_terminal), abi::ERROR_NOT_PERMITTED, "interrupt a terminal");
    c.equal(dided::terminal_interrupt(1), abi::ERROR_NOT_PERMITTED, "interrupt a process not attached");
    c.equal(dided::terminal_interrupt(0x7FFFFFF0), abi::ERROR_NO_ENTRY, "interrupt a missing process");
    c.equal(dided::terminal_interrupt(parent), 0, "interrupt tparent");
    c.check(!test::process_alive(parent), "tparent ended");
    c.check(!test::process_alive(child), "tchild ended with it");
    c.check(test::process_alive(grandchild_terminal), "a grandchild that is a terminal is spared");
    c.equal(dided::input_focus(), self, "the focus is the terminal's");
    c.equal(dided::terminal_interrupt(parent), abi::ERROR_NO_ENTRY, "interrupt an ended program");

    c.report_in_name();
}

void program() {
    test::Checks c("", false);
    char buffer[9000];

    c.equal(dided::read(abi::STDIN, buffer, 16), abi::ERROR_TRY_AGAIN, "empty open input");
    fill(buffer, RING_HALF, 'A');
    c.equal(dided::write(abi::STDOUT, buffer, RING_HALF), RING_HALF, "first 4096");
    fill(buffer, RING_HALF, 'B');
    c.equal(dided::write(abi::STDOUT, buffer, RING_HALF), RING_HALF, "second 4096");
    c.equal(dided::write(abi::STDOUT, buffer, 1), abi::ERROR_TRY_AGAIN, "ring full");
    c.equal(dided::write(abi::STDERR, buffer, 1), abi::ERROR_TRY_AGAIN, "error stream is the same ring");
    c.equal(dided::write(abi::STDOUT, buffer, sizeof(buffer)), abi::ERROR_INVALID_ARGUMENT, "write of 9000");
    c.equal(dided::write(0, buffer, 1), abi::ERROR_BAD_HANDLE, "write to descriptor 0");
    c.equal(dided::write(3, buffer, 1), abi::ERROR_BAD_HANDLE, "write to descriptor 3");
    c.equal(dided::read(abi::STDOUT, buffer, 1), abi::ERROR_BAD_HANDLE, "read of descriptor 1");
    c.equal(dided::read(3, buffer, 1), abi::ERROR_BAD_HANDLE, "read of descriptor 3 (not open)");
    c.equal(dided::read(abi::STDIN, buffer, RING_HALF + 1), abi::ERROR_INVALID_ARGUMENT, "read of 4097");
    c.equal(dided::read(abi::STDIN, reinterpret_cast<void*>(0x40000000), 4), abi::ERROR_BAD_ADDRESS,
            "read into the code");
    dided::set_thread_name("full");

    // The input until end of input: the rest first, then 0. The terminal
    // first checks that its sends stay all or nothing, so wait for it.
    abi::ProcessInfo me = {};
    c.check(test::own_process(me) && test::wait_name(me.parent_id, "sent", test::WAIT_ROUNDS),
            "the terminal has sent the input");
    uint32_t total = 0;
    long last = abi::ERROR_TRY_AGAIN;
    for (uint32_t round = 0; round < test::WAIT_ROUNDS; ++round) {
        last = dided::read(abi::STDIN, buffer + total, 100);
        if (last > 0) {
            total += static_cast<uint32_t>(last);
            if (total > INPUT_RING) break;
            continue;
        }
        if (last != abi::ERROR_TRY_AGAIN) break;
        test::pause_round(round);
    }
    c.equal(last, 0, "end of input read as 0");
    c.equal(total, INPUT_RING, "all the input");
    c.check(all(buffer, INPUT_RING, 'i'), "input bytes");
    c.equal(dided::read(abi::STDIN, buffer, 16), 0, "end of input again");

    c.report_in_name();
    char name[24] = {};
    test::main_thread_name(test::own_pid(), name);
    dided::Text line;
    line.add(name).add('\n');
    line.write();
}

void program_parent() {
    const long child = dided::spawn(helper::PATH, "tchild");
    const long terminal = dided::spawn(helper::PATH, "tgterm");
    if (child > 0 && terminal > 0 && test::wait_name(terminal, "attached", test::WAIT_ROUNDS)) {
        dided::set_thread_name("ready");
    }
}

void grandchild_terminal() {
    if (dided::terminal_attach() == 0) dided::set_thread_name("attached");
}

void short_terminal() {
    if (dided::terminal_attach() != 0) return;
    const long orphan = dided::spawn(helper::PATH, "torphan");
    if (orphan > 0) test::wait_name(orphan, "waiting", test::WAIT_ROUNDS);
    dided::exit(0);
}

void orphan() {
    test::Checks c("", false);
    char buffer[16];
    abi::ProcessInfo me = {};
    c.check(test::own_process(me), "own record");
    c.equal(dided::read(abi::STDIN, buffer, sizeof(buffer)), abi::ERROR_TRY_AGAIN, "empty open input");
    dided::set_thread_name("waiting");
    c.check(test::wait_gone(me.parent_id, test::WAIT_ROUNDS), "the terminal ended");
    c.equal(dided::read(abi::STDIN, buffer, sizeof(buffer)), 0, "input ends with the terminal");
    c.equal(dided::write(abi::STDOUT, "x", 1), abi::ERROR_BROKEN_PIPE, "output after the terminal ended");
    c.report_in_name();
}

}  // namespace

namespace helper {

bool run_terminal_role(const char* name) {
    struct Role {
        const char* name;
        void (*run)();
    };
    const Role roles[] = {{"term", terminal},          {"tprog", program},          {"tparent", program_parent},
                          {"tchild", test::idle_for_ever}, {"tgterm", grandchild_terminal},
                          {"tshort", short_terminal},  {"torphan", orphan}};
    for (const Role& role : roles) {
        if (strcmp(name, role.name) == 0) {
            role.run();
            return true;
        }
    }
    return false;
}

}  // namespace helper
