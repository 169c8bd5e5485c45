// Terminal attachment and the standard streams: the 8192-byte output ring of
// a terminal, the 512-byte input ring of each program, end of input, broken
// terminals, and interrupting a program with its descendants.
#include "user_mode_fixture.h"

#include <string>

namespace {

using namespace user_mode_test;
using Calls = std::vector<std::string>;

// The kernel functions act for the current process, which become() selects. Tests therefore switch
// to the program to write output or read input, and to the terminal for the opposite ends, before
// each group of calls.
class TerminalTest : public UserModeTest {
protected:
    // Desktop 1, terminal 2 (attached), program 3 of the terminal.
    void SetUp() override {
        UserModeTest::SetUp();
        desktop = start_user_task();
        terminal = make_process(desktop, "terminal");
        become(terminal);
        // Attaching applies to the current process, so become(terminal) has to come first.
        ASSERT_EQ(kernel::user_mode_terminal_attach(), 0);
        program = make_process(terminal, "program");
        // Links the program directly through its space; it uses the terminal without being one
        // itself.
        space_of(program)->terminal_id = terminal;
    }

    int write(const std::string& text) { return kernel::user_mode_stream_write(text.data(), text.size()); }
    int send(unsigned long pid, const std::string& text) {
        return kernel::user_mode_terminal_send(pid, text.data(), text.size());
    }
    // The current process must be a terminal. A negative result fails the test and gives an empty
    // string, as casting it to an unsigned length would ask for a huge buffer.
    std::string read_output(unsigned long length) {
        std::string buffer(length, '\0');
        int n = kernel::user_mode_terminal_read(buffer.data(), length);
        EXPECT_GE(n, 0);
        buffer.resize(n < 0 ? 0 : static_cast<unsigned long>(n));
        return buffer;
    }
    // The result is handed back separately because an empty string alone cannot tell end of input
    // (0) from an error such as -11.
    std::string read_input(unsigned long length, int* result) {
        std::string buffer(length, '\0');
        *result = kernel::user_mode_stream_read(buffer.data(), length);
        buffer.resize(*result < 0 ? 0 : static_cast<unsigned long>(*result));
        return buffer;
    }
    // Ends a process as its exit would, without the thread part.
    void end(unsigned long pid) {
        kernel::process_tear_down(pid);
    }

    unsigned long desktop = 0, terminal = 0, program = 0;
};

// The desktop is attached to nothing, yet its write succeeds in full.
TEST_F(TerminalTest, WithoutATerminalOutputGoesToTheKernelLog) {
    become(desktop);
    EXPECT_FALSE(kernel::user_mode_has_terminal());
    EXPECT_EQ(write("abc"), 3);
    char log[64];
    lib::kernel_log_snapshot(log, sizeof log);
    EXPECT_NE(std::string(log).find("abc"), std::string::npos);
}

TEST_F(TerminalTest, OutputFillsTheRingThenTriesAgainUntilTheTerminalReads) {
    become(program);
    EXPECT_TRUE(kernel::user_mode_has_terminal());
    EXPECT_EQ(write(std::string(4096, 'a')), 4096);
    EXPECT_EQ(write(std::string(4096, 'b')), 4096);
    // Two writes of 4096 have filled all 8192 bytes, so nothing of this one is stored. An empty
    // write needs no room and still returns 0.
    EXPECT_EQ(write("c"), -11);
    EXPECT_EQ(write(""), 0);
    become(terminal);
    EXPECT_EQ(read_output(100), std::string(100, 'a'));
    become(program);
    EXPECT_EQ(write(std::string(150, 'd')), 100);  // a partial write keeps what fits
    become(terminal);
    std::string all = read_output(9000);
    // Of the first 4096 bytes 100 were read, leaving 3996; with 4096 and the 100 that fitted, the
    // ring was full again at 8192.
    EXPECT_EQ(all, std::string(3996, 'a') + std::string(4096, 'b') + std::string(100, 'd'));
    // An empty output ring gives the terminal 0, where an empty input ring gives a program -11.
    EXPECT_EQ(read_output(10), "");
}

TEST_F(TerminalTest, ALongWriteIntoAnEmptyRingStoresWhatFits) {
    become(program);
    // The last 808 bytes are not stored; a writer has to look at the count and send the rest
    // again.
    EXPECT_EQ(write(std::string(9000, 'x')), 8192);
    EXPECT_EQ(write("y"), -11);
}

// Filling and draining first moves the ring's positions close to its end. The repeating alphabet
// then shows bytes that are lost or out of order, which a run of one letter would hide.
TEST_F(TerminalTest, TheRingsWrapAround) {
    std::string text;
    for (int i = 0; i < 600; ++i) text += static_cast<char>('a' + i % 26);
    become(program);
    ASSERT_EQ(write(std::string(8000, '-')), 8000);
    become(terminal);
    ASSERT_EQ(read_output(8000).size(), 8000u);
    become(program);
    // From position 8000 only 192 bytes are left before the end of the ring, so the other 408
    // continue at its start.
    ASSERT_EQ(write(text), 600);
    become(terminal);
    EXPECT_EQ(read_output(1000), text);

    ASSERT_EQ(send(program, std::string(500, '-')), 500);
    become(program);
    int result = 0;
    ASSERT_EQ(read_input(500, &result).size(), 500u);
    become(terminal);
    // The same for the input ring: 12 bytes fit after position 500 and 288 wrap round.
    ASSERT_EQ(send(program, text.substr(0, 300)), 300);
    become(program);
    EXPECT_EQ(read_input(512, &result), text.substr(0, 300));
}

// One ring takes both writers, so the text is read in the order in which it was written.
TEST_F(TerminalTest, TheTerminalsOwnOutputLandsInItsOwnRing) {
    become(terminal);
    EXPECT_EQ(write("prompt> "), 8);
    become(program);
    EXPECT_EQ(write("hello"), 5);
    become(terminal);
    EXPECT_EQ(read_output(64), "prompt> hello");
}

// Unlike output, which may be stored in part, input that does not fit is refused whole and leaves
// the ring as it was.
TEST_F(TerminalTest, SendsAreAllOrNothingWithinThe512ByteInputRing) {
    become(terminal);
    EXPECT_EQ(send(program, std::string(513, 'x')), -11);
    EXPECT_EQ(space_of(program)->input_count, 0u);
    EXPECT_EQ(send(program, std::string(512, 'x')), 512);
    EXPECT_EQ(send(program, "y"), -11);
    become(program);
    int result = 0;
    EXPECT_EQ(read_input(12, &result), std::string(12, 'x'));
    become(terminal);
    // Reading 12 bytes freed exactly 12: a send of 13 is refused, one of 12 fits.
    EXPECT_EQ(send(program, std::string(13, 'z')), -11);
    EXPECT_EQ(send(program, std::string(12, 'z')), 12);
}

TEST_F(TerminalTest, EndOfInputReadsTheRestThenZeroAndRefusesFurtherSends) {
    become(terminal);
    ASSERT_EQ(send(program, "last words"), 10);
    // An empty send marks the end of input. What is already in the ring stays readable, and later
    // sends get -32.
    EXPECT_EQ(send(program, ""), 0);
    EXPECT_EQ(send(program, "more"), -32);
    become(program);
    int result = 0;
    EXPECT_EQ(read_input(4, &result), "last");
    EXPECT_EQ(read_input(100, &result), " words");
    EXPECT_EQ(read_input(100, &result), "");
    EXPECT_EQ(result, 0);
    // A zero-length read is 0 whatever the ring holds.
    EXPECT_EQ(read_input(0, &result), "");
    EXPECT_EQ(result, 0);
}

TEST_F(TerminalTest, AnEmptyOpenInputTriesAgainUntilTheTerminalHasEnded) {
    become(program);
    int result = 0;
    read_input(16, &result);
    // -11 means that input may still come. Once the terminal has ended none can, so the same read
    // returns 0 and writes fail with -32.
    EXPECT_EQ(result, -11);
    end(terminal);
    become(program);
    read_input(16, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(write("x"), -32);
    EXPECT_EQ(kernel::user_mode_terminal_owner(program), 0u);
}

TEST_F(TerminalTest, OnlyATerminalSendsAndOnlyToItsOwnPrograms) {
    unsigned long stranger = make_process(desktop, "stranger");
    become(terminal);
    EXPECT_EQ(send(stranger, "x"), -13);      // not attached to the caller
    EXPECT_EQ(send(terminal, "x"), -13);      // itself
    EXPECT_EQ(send(99, "x"), -13);            // no such process
    become(program);
    EXPECT_EQ(send(program, "x"), -13);       // not a terminal
    become(stranger);
    // Being attached is not enough: sending and reading output both need the caller to be a
    // terminal itself.
    space_of(stranger)->terminal_id = terminal;  // attached, but not a terminal itself
    EXPECT_EQ(send(program, "x"), -13);
    // The caller's role is checked even for a read of no bytes, which would otherwise have nothing
    // to fail on.
    EXPECT_EQ(kernel::user_mode_terminal_read(nullptr, 0), -9);
}

TEST_F(TerminalTest, ACallerWithoutASpaceGetsTheNotedErrors) {
    // process_create alone makes a process without a space, and the terminal state is kept in the
    // space.
    become(kernel::process_create("bare", desktop));
    char buffer[4];
    EXPECT_EQ(kernel::user_mode_terminal_attach(), -22);
    EXPECT_EQ(kernel::user_mode_terminal_read(buffer, 4), -9);
    EXPECT_EQ(kernel::user_mode_stream_write("ab", 2), -9);
    EXPECT_EQ(kernel::user_mode_stream_read(buffer, 4), -9);
    EXPECT_EQ(kernel::user_mode_terminal_send(program, "a", 1), -13);
    EXPECT_FALSE(kernel::user_mode_has_terminal());
}

TEST_F(TerminalTest, TheOwnerIsTheLiveTerminalOfAProcess) {
    EXPECT_EQ(kernel::user_mode_terminal_owner(program), terminal);
    EXPECT_EQ(kernel::user_mode_terminal_owner(terminal), terminal);
    EXPECT_EQ(kernel::user_mode_terminal_owner(desktop), 0u);
    EXPECT_EQ(kernel::user_mode_terminal_owner(99), 0u);
    // A process attached to a terminal leaves it by attaching itself.
    become(program);
    ASSERT_EQ(kernel::user_mode_terminal_attach(), 0);
    // Attaching replaced the link to the old terminal, so the program now owns its output and can
    // read it back without a change of process.
    EXPECT_EQ(kernel::user_mode_terminal_owner(program), program);
    EXPECT_EQ(write("own"), 3);
    EXPECT_EQ(read_output(8), "own");
}

TEST_F(TerminalTest, InterruptEndsTheProgramAndItsSameTerminalDescendantsChildrenFirst) {
    unsigned long child = make_process(program, "child");
    space_of(child)->terminal_id = terminal;
    unsigned long grandchild = make_process(child, "grandchild");
    space_of(grandchild)->terminal_id = terminal;
    // The shell has a terminal of its own, so it must survive although its parent is ended.
    unsigned long shell = make_process(child, "own terminal");  // attached itself
    space_of(shell)->terminal_id = shell;
    space_of(shell)->is_terminal = true;
    unsigned long elsewhere = make_process(program, "elsewhere");  // another terminal's program
    // The id only has to differ from `terminal`: descent from the program is not enough to be
    // ended with it.
    space_of(elsewhere)->terminal_id = desktop;
    unsigned long bystander = make_process(terminal, "bystander");
    space_of(bystander)->terminal_id = terminal;
    kernel::process_set_input_focus(program);
    // Creating the processes may have left entries; from here on the list holds only what the
    // interrupt does.
    fake::clear_process_side_calls();

    become(terminal);
    EXPECT_EQ(kernel::user_mode_terminal_interrupt(program), 0);
    std::string g = std::to_string(grandchild), c = std::to_string(child), p = std::to_string(program);
    // Deepest first: grandchild, child, program, each with its "remove" before its "files".
    EXPECT_EQ(fake::process_side_calls(),
              (Calls{"remove " + g, "files " + g, "remove " + c, "files " + c, "remove " + p, "files " + p}));
    for (unsigned long gone : {program, child, grandchild}) EXPECT_EQ(space_of(gone), nullptr) << gone;
    for (unsigned long kept : {shell, elsewhere, bystander, terminal, desktop})
        EXPECT_NE(space_of(kept), nullptr) << kept;
    // Eight processes existed and three were ended. The input focus, which the program had held,
    // passes to the terminal.
    EXPECT_EQ(kernel::process_active_count(), 5u);
    EXPECT_EQ(kernel::process_input_focus(), terminal);
}

// A terminal may interrupt its own programs only, not itself or a terminal nested below it. These
// refusals give -13, while a target without a space or a process gives -2.
TEST_F(TerminalTest, InterruptIsRefusedForTheCallerTerminalsAndStrangers) {
    unsigned long other_terminal = make_process(terminal, "nested terminal");
    space_of(other_terminal)->terminal_id = other_terminal;
    space_of(other_terminal)->is_terminal = true;
    unsigned long stranger = make_process(desktop, "stranger");
    unsigned long bare = kernel::process_create("no space", terminal);

    become(terminal);
    EXPECT_EQ(kernel::user_mode_terminal_interrupt(terminal), -13);
    EXPECT_EQ(kernel::user_mode_terminal_interrupt(other_terminal), -13);
    EXPECT_EQ(kernel::user_mode_terminal_interrupt(stranger), -13);
    EXPECT_EQ(kernel::user_mode_terminal_interrupt(bare), -2);
    EXPECT_EQ(kernel::user_mode_terminal_interrupt(99), -2);
    become(desktop);  // not a terminal
    // The desktop is an ancestor of the program, but that gives it no right to interrupt.
    EXPECT_EQ(kernel::user_mode_terminal_interrupt(program), -13);
    // None of the refused calls ended anything: the three processes of the fixture and the three
    // made here are all still active.
    EXPECT_EQ(kernel::process_active_count(), 6u);
}

}  // namespace
