// The input calls (kernel/syscalls/input.cpp): call 9's order of checks on
// every round, the focus-moving click, the waits with and without time-out,
// and the standard-input read, over the stand-ins of fake_input_env.
//
// Several processes are modelled by switching the calling process; where
// another process must act while the caller is blocked, the wait hook makes
// that process's own call 9 from inside the caller's wait.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "abi/errors.h"
#include "abi/records.h"
#include "abi/syscalls.h"
#include "fake_input_env.h"
#include "memory/vmm.h"
#include "syscalls/common.h"
#include "syscalls/input.h"
#include "syscalls/syscall.h"
#include "task/thread.h"

namespace {

using kernel::syscalls::input_poll;
using kernel::syscalls::read_input;

constexpr unsigned long PAGE = 4096;
constexpr unsigned long RECORD = fake::INPUT_AREA;
// A second record, for calls made by another process inside a wait.
constexpr unsigned long OTHER_RECORD = fake::INPUT_AREA + 64;

mem::Vmm vmm;

std::string describe(const abi::InputEvent& e) {
    char text[64];
    switch (e.type) {
    case abi::INPUT_EVENT_KEY:
        std::snprintf(text, sizeof text, "key %u%s", e.a, e.b == 0 && e.c == 0 ? "" : " (b, c not 0)");
        break;
    case abi::INPUT_EVENT_MOUSE:
        std::snprintf(text, sizeof text, "mouse %d %d 0x%x", static_cast<int>(e.a), static_cast<int>(e.b), e.c);
        break;
    case abi::INPUT_EVENT_NONE:
        std::snprintf(text, sizeof text, "none%s", e.a == 0 && e.b == 0 && e.c == 0 ? "" : " (fields not 0)");
        break;
    default:
        std::snprintf(text, sizeof text, "type %u", e.type);
    }
    return text;
}

// Call 9 by process `caller`; the event it delivered, or "error N".
std::string poll_as(unsigned long caller, unsigned long timeout = 0, unsigned long record = RECORD) {
    fake::set_caller(caller);
    std::memset(reinterpret_cast<void*>(record), 0xAB, sizeof(abi::InputEvent));
    const long result = input_poll(record, timeout);
    if (result != 1) return "error " + std::to_string(result);
    return describe(*reinterpret_cast<abi::InputEvent*>(record));
}

std::vector<std::string> waits() {
    std::vector<std::string> found;
    for (const auto& call : fake::input_calls())
        if (call.rfind("wait ", 0) == 0) found.push_back(call);
    return found;
}

class InputCalls : public ::testing::Test {
protected:
    void SetUp() override {
        kernel::syscalls::active_virtual_memory = &vmm;
        fake::reset_input_env();
        // The call group keeps a pending click and the last buttons between
        // calls: hand any pending click to its owner and take one event
        // without buttons, so that every test starts from a clean state.
        for (unsigned long id = 1; id <= 8; ++id) {
            fake::set_focus(id);
            poll_as(id, 1);
        }
        fake::set_focus(1);
        fake::queue_mouse(0, 0, 0);
        poll_as(1);
        fake::reset_input_env();
    }
};

// ---- The record ----

TEST_F(InputCalls, RecordMustBeSixteenWritableUserBytes) {
    struct Case {
        const char* what;
        unsigned long address;
        bool page0_writable, page1_mapped;
        long result;
    };
    const Case cases[] = {
        {"kernel address", 0x00100000, true, true, abi::ERROR_BAD_ADDRESS},
        {"above user space", 0xFFC00000, true, true, abi::ERROR_BAD_ADDRESS},
        {"read-only page", RECORD, false, true, abi::ERROR_BAD_ADDRESS},
        {"runs into an unmapped page", RECORD + PAGE - 8, true, false, abi::ERROR_BAD_ADDRESS},
        {"spans two mapped pages", RECORD + PAGE - 8, true, true, 1},
        {"last 16 bytes of a page", RECORD + PAGE - 16, true, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset_input_env();
        fake::set_area_page(0, true, c.page0_writable);
        fake::set_area_page(1, c.page1_mapped, true);
        fake::queue_keys("q");
        EXPECT_EQ(c.result, input_poll(c.address, 5));
        EXPECT_EQ(c.result == 1 ? 0u : 1u, fake::keys_left()) << "a refused call takes nothing";
        if (c.result == 1) {
            abi::InputEvent event;
            std::memcpy(&event, reinterpret_cast<void*>(c.address), sizeof event);
            EXPECT_EQ("key 113", describe(event));
        }
    }
}

TEST_F(InputCalls, RecordUnmappedDuringTheWaitIsRefused) {
    fake::set_wait_hook([](unsigned long) {
        fake::set_area_page(0, false, false);
        fake::queue_keys("k");
    });
    EXPECT_EQ("error -14", poll_as(1, 0));
    EXPECT_EQ(1u, fake::keys_left()) << "the key stays queued";
}

TEST_F(InputCalls, CallNineIsServedByTheGroupAndOtherNumbersAreRefused) {
    fake::queue_keys("z");
    kernel::Registers frame = {};
    frame.eax = abi::SYSCALL_INPUT_POLL;
    frame.ebx = RECORD;
    frame.ecx = 10;
    frame.edx = 0x1234;
    frame.esi = 0x5678;
    kernel::Registers expected = frame;
    kernel::syscalls::handle_input(&frame);
    expected.eax = 1;
    EXPECT_EQ(0, std::memcmp(&expected, &frame, sizeof frame)) << "only eax changes";
    EXPECT_EQ("key 122", describe(*fake::record_at()));

    for (unsigned long number : {0ul, 2ul, 10ul, 40ul}) {
        frame.eax = number;
        kernel::syscalls::handle_input(&frame);
        EXPECT_EQ(static_cast<unsigned long>(abi::ERROR_NO_SYSCALL), frame.eax) << number;
    }
}

// ---- Keys ----

TEST_F(InputCalls, FocusedCallerTakesKeysOneAtATimeBeforeMouse) {
    fake::queue_mouse(3, 4, 0);
    fake::queue_keys("ab");
    fake::queue_key(0xE2);
    EXPECT_EQ("key 97", poll_as(1));
    EXPECT_EQ("key 98", poll_as(1));
    EXPECT_EQ("key 226", poll_as(1));
    EXPECT_EQ("mouse 3 4 0x0", poll_as(1));
    EXPECT_TRUE(waits().empty());
}

TEST_F(InputCalls, CallerWithoutFocusTimesOutAndLeavesInputQueued) {
    fake::set_focus(2);
    fake::queue_keys("xy");
    fake::queue_mouse(1, 1, 1);
    fake::set_wait_hook([](unsigned long ticks) {
        fake::queue_keys("z");  // typed meanwhile, for the focused process
        fake::set_ticks(fake::ticks() + ticks);
    });
    EXPECT_EQ("none", poll_as(3, 50));
    EXPECT_EQ(1050u, fake::ticks());
    EXPECT_EQ((std::vector<std::string>{"wait 50"}), waits());
    EXPECT_EQ(3u, fake::keys_left());
    EXPECT_EQ(1u, fake::mouse_events_left());
    EXPECT_EQ("key 120", poll_as(2));
}

TEST_F(InputCalls, ControlCGoesToTheTerminalOfTheFocusedProcess) {
    fake::set_focus(4);
    fake::set_terminal_owner(4, 1);
    fake::queue_key(3);
    fake::queue_keys("x");
    // The focused program and a bystander leave it queued and wait.
    EXPECT_EQ("none", poll_as(4, 5));
    EXPECT_EQ("none", poll_as(6, 5));
    EXPECT_EQ(2u, fake::keys_left());
    // The terminal takes it although it does not have the focus.
    EXPECT_EQ("key 3", poll_as(1, 5));
    EXPECT_EQ("key 120", poll_as(4, 5));
    // Only Control+C is the terminal's: other keys stay the focused one's.
    fake::queue_keys("y");
    EXPECT_EQ("none", poll_as(1, 5));
    EXPECT_EQ("key 121", poll_as(4, 5));
}

TEST_F(InputCalls, ControlCWithoutTerminalIsAnOrdinaryKey) {
    fake::set_focus(4);
    fake::queue_key(3);
    EXPECT_EQ("none", poll_as(1, 5));
    EXPECT_EQ("key 3", poll_as(4, 5));
}

TEST_F(InputCalls, FocusedProcessStillGetsMouseWhileControlCWaitsForTheTerminal) {
    fake::set_focus(4);
    fake::set_terminal_owner(4, 1);
    fake::queue_key(3);
    fake::queue_mouse(-2, 5, 0);
    EXPECT_EQ("mouse -2 5 0x0", poll_as(4, 5));
    EXPECT_EQ("none", poll_as(4, 5));
    EXPECT_EQ(1u, fake::keys_left());
}

// ---- Mouse ----

TEST_F(InputCalls, MouseButtonsAndTheClickMark) {
    fake::set_mouse_target(1);  // every press lands on the caller's window
    struct Step {
        long dx, dy;
        unsigned char buttons;
        const char* expected;
        bool asks_target;
    };
    const Step steps[] = {
        {7, -3, 0, "mouse 7 -3 0x0", false},   // movement
        {1, 2, 1, "mouse 1 2 0x101", true},    // new left press
        {4, 0, 1, "mouse 4 0 0x1", false},     // held and moved
        {0, 0, 3, "mouse 0 0 0x3", false},     // right added, left still held
        {0, 0, 0, "mouse 0 0 0x0", false},     // released
        {0, 0, 2, "mouse 0 0 0x2", false},     // right alone
        {-5, 6, 3, "mouse -5 6 0x103", true},  // left pressed while right held
        {0, 0, 4, "mouse 0 0 0x4", false},     // middle
        {0, 0, 5, "mouse 0 0 0x105", true},    // left again after its release
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.expected);
        fake::clear_input_calls();
        fake::queue_mouse(step.dx, step.dy, step.buttons);
        EXPECT_EQ(step.expected, poll_as(1));
        const std::vector<std::string> asked =
            step.asks_target
                ? std::vector<std::string>{"target " + std::to_string(step.dx) + " " + std::to_string(step.dy)}
                : std::vector<std::string>{};
        EXPECT_EQ(asked, fake::input_calls()) << "no focus change, no raise";
    }
}

TEST_F(InputCalls, PressOverAnotherWindowMovesFocusAndClick) {
    fake::set_focus(2);
    fake::set_mouse_target(3);
    fake::queue_mouse(6, -1, 1);
    fake::queue_keys("k");
    EXPECT_EQ("key 107", poll_as(2)) << "keys come before the mouse";
    EXPECT_EQ("none", poll_as(2)) << "the old owner is told of the focus change";
    EXPECT_EQ((std::vector<std::string>{"target 6 -1", "focus 3", "raise 3"}), fake::input_calls());
    EXPECT_EQ(3u, kernel::process_input_focus());
    // The new owner gets the click first, ahead of queued keys and mouse.
    fake::queue_keys("n");
    fake::queue_mouse(1, 1, 1);
    EXPECT_EQ("mouse 6 -1 0x101", poll_as(3));
    EXPECT_EQ("key 110", poll_as(3));
    EXPECT_EQ("mouse 1 1 0x1", poll_as(3)) << "still held: no new press";
    EXPECT_EQ("none", poll_as(3, 5)) << "the click was delivered once";
}

TEST_F(InputCalls, WaitingTargetHearsOfTheFocusChangeBeforeTheClick) {
    // Process 1 (the background's owner) waits without the focus; process 2
    // has it and reads a press over the background while 1 is blocked.
    fake::set_focus(2);
    fake::set_mouse_target(1);
    std::string seen_by_two;
    fake::set_wait_hook([&](unsigned long) {
        if (!seen_by_two.empty()) return;
        fake::queue_mouse(0, 0, 1);
        seen_by_two = poll_as(2, 0, OTHER_RECORD);
        fake::set_caller(1);
    });
    EXPECT_EQ("none", poll_as(1, 0));
    EXPECT_EQ("none", seen_by_two);
    EXPECT_EQ(1u, kernel::process_input_focus());
    EXPECT_EQ("mouse 0 0 0x101", poll_as(1, 0));
}

TEST_F(InputCalls, NewerPendingClickReplacesTheOlder) {
    fake::set_focus(2);
    fake::set_mouse_target(3);
    fake::queue_mouse(1, 0, 1);
    EXPECT_EQ("none", poll_as(2));
    // The focus moves on before process 3 polls, and its new owner's press
    // goes to process 6.
    fake::set_focus(5);
    fake::set_mouse_target(6);
    fake::queue_mouse(0, 0, 0);
    EXPECT_EQ("mouse 0 0 0x0", poll_as(5));
    fake::queue_mouse(2, 2, 1);
    EXPECT_EQ("none", poll_as(5));
    EXPECT_EQ(6u, kernel::process_input_focus());
    EXPECT_EQ("none", poll_as(3, 5)) << "the older click is gone";
    EXPECT_EQ("mouse 2 2 0x101", poll_as(6));
}

TEST_F(InputCalls, MouseIsReadOnlyByTheFocusedProcess) {
    fake::set_focus(2);
    fake::set_mouse_target(4);
    fake::queue_mouse(0, 0, 1);
    EXPECT_EQ("none", poll_as(4, 20));
    EXPECT_EQ(1u, fake::mouse_events_left()) << "no click moves the focus while the owner does not poll";
    EXPECT_EQ(2u, kernel::process_input_focus());
}

// ---- Waiting ----

TEST_F(InputCalls, BoundedWaits) {
    struct Case {
        const char* what;
        unsigned long start, timeout;
        std::vector<unsigned long> spurious_advances;  // ticks each wake lets pass, nothing queued
        bool key_on_last_wake;
        const char* expected;
        std::vector<std::string> waits;
    };
    const Case cases[] = {
        {"plain time-out", 1000, 50, {50}, false, "none", {"wait 50"}},
        {"woken early by a key", 1000, 50, {3}, true, "key 107", {"wait 50"}},
        {"woken for nothing waits the rest", 1000, 50, {10, 40}, false, "none", {"wait 50", "wait 40"}},
        {"woken late", 1000, 50, {70}, false, "none", {"wait 50"}},
        {"tick counter wraps", 0xFFFFFFE0, 0x40, {0x30, 0x10}, false, "none", {"wait 64", "wait 16"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset_input_env();
        fake::set_ticks(c.start);
        size_t wake = 0;
        fake::set_wait_hook([&](unsigned long) {
            ASSERT_LT(wake, c.spurious_advances.size());
            fake::set_ticks(fake::ticks() + c.spurious_advances[wake]);
            if (c.key_on_last_wake && wake + 1 == c.spurious_advances.size()) fake::queue_keys("k");
            ++wake;
        });
        EXPECT_EQ(c.expected, poll_as(1, c.timeout));
        EXPECT_EQ(c.waits, waits());
    }
}

TEST_F(InputCalls, TimeOutPassingBetweenTheTwoTickReadsEndsWithoutWaiting) {
    // Reads: start, elapsed check (49 ticks), the second read (50 ticks),
    // then the next round's elapsed check.
    fake::script_tick_reads({1000, 1049, 1050});
    EXPECT_EQ("none", poll_as(1, 50));
    EXPECT_TRUE(waits().empty());
}

TEST_F(InputCalls, WithAFrameOpenTheCallNeverWaits) {
    // The caller's processor keeps the kernel lock while its frame is open:
    // a wait could never end, so no input means a type 3 record at once,
    // whatever the time-out; input already queued is still delivered.
    fake::set_frame_open(true);
    EXPECT_EQ("none", poll_as(1, 0));
    EXPECT_EQ("none", poll_as(1, 100));
    EXPECT_TRUE(waits().empty());
    fake::queue_keys("a");
    EXPECT_EQ("key 97", poll_as(1, 0));
}

TEST_F(InputCalls, UnboundedWaitRepeatsUntilInputArrives) {
    int wakes = 0;
    fake::set_wait_hook([&](unsigned long) {
        fake::set_ticks(fake::ticks() + 1000);
        if (++wakes == 3) fake::queue_mouse(0, -4, 0);
    });
    EXPECT_EQ("mouse 0 -4 0x0", poll_as(1, 0));
    EXPECT_EQ((std::vector<std::string>{"wait 0", "wait 0", "wait 0"}), waits());
}

TEST_F(InputCalls, FocusChangeDuringTheWaitWinsOverQueuedInput) {
    fake::set_wait_hook([](unsigned long) {
        fake::queue_keys("k");
        fake::queue_mouse(1, 1, 0);
        kernel::process_set_input_focus(2);
    });
    EXPECT_EQ("none", poll_as(1, 0));
    EXPECT_EQ(1u, fake::keys_left());
    EXPECT_EQ("key 107", poll_as(2));
}

// ---- Standard input ----

TEST_F(InputCalls, ReadInput) {
    constexpr unsigned long BUFFER = fake::INPUT_AREA + 256;
    struct Case {
        const char* what;
        unsigned long buffer, length;
        unsigned long focus;
        bool terminal;
        const char* queued;
        long result;
        const char* read;  // bytes expected in the buffer
        unsigned long keys_left;
        bool asks_terminal;
    };
    const Case cases[] = {
        {"too long", BUFFER, 4097, 1, false, "ab", abi::ERROR_INVALID_ARGUMENT, "", 2, false},
        {"too long with a terminal", BUFFER, 4097, 1, true, "", abi::ERROR_INVALID_ARGUMENT, "", 0, false},
        {"bad buffer", 0x1000, 4, 1, false, "ab", abi::ERROR_BAD_ADDRESS, "", 2, false},
        {"bad buffer with a terminal", 0x1000, 4, 1, true, "", abi::ERROR_BAD_ADDRESS, "", 0, false},
        {"buffer beyond the mapped pages", fake::INPUT_AREA + 2 * PAGE - 2, 4, 1, false, "ab",
         abi::ERROR_BAD_ADDRESS, "", 2, false},
        {"terminal", BUFFER, 8, 1, true, "ab", 3, "tty", 2, true},
        {"without focus", BUFFER, 4, 2, false, "ab", abi::ERROR_TRY_AGAIN, "", 2, false},
        {"without focus, length 0", 0x1000, 0, 2, false, "ab", 0, "", 2, false},
        {"focused, fewer queued", BUFFER, 4, 1, false, "ab", 2, "ab", 0, false},
        {"focused, more queued", BUFFER, 2, 1, false, "abc", 2, "ab", 1, false},
        {"focused, nothing queued", BUFFER, 4, 1, false, "", 0, "", 0, false},
        {"focused, length 0", 0x1000, 0, 1, false, "ab", 0, "", 2, false},
        {"exactly 4096", fake::INPUT_AREA, 4096, 1, false, "q", 1, "q", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset_input_env();
        fake::set_focus(c.focus);
        fake::set_caller_has_terminal(c.terminal);
        fake::set_stream_input("tty");
        fake::queue_keys(c.queued);
        if (c.buffer >= fake::INPUT_AREA) std::memset(reinterpret_cast<void*>(BUFFER), 0, 16);
        EXPECT_EQ(c.result, read_input(c.buffer, c.length));
        if (c.result > 0) {
            EXPECT_EQ(std::string(c.read), std::string(reinterpret_cast<const char*>(c.buffer), c.result));
        }
        EXPECT_EQ(c.keys_left, fake::keys_left());
        EXPECT_EQ(c.asks_terminal, !fake::input_calls().empty() && fake::input_calls()[0].rfind("stream_read", 0) == 0);
        EXPECT_TRUE(waits().empty()) << "never waits";
    }
}

TEST_F(InputCalls, ReadInputPassesTheTerminalResultThrough) {
    fake::set_caller_has_terminal(true);
    for (int result : {abi::ERROR_TRY_AGAIN, abi::ERROR_BAD_HANDLE}) {
        fake::set_stream_input("", result);
        EXPECT_EQ(result, read_input(RECORD, 8));
    }
    fake::set_stream_input("");
    EXPECT_EQ(0, read_input(RECORD, 0)) << "end of input";
    EXPECT_EQ((std::vector<std::string>{"stream_read 8", "stream_read 8", "stream_read 0"}), fake::input_calls());
}

}  // namespace
