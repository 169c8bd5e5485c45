// The desktop's start: a screen below 400 x 240, or none, ends the program
// with status -1 before anything is drawn; from 400 x 240 on it builds the
// desktop, starts the terminal and paints before its first wait. Each case
// runs the real entry function in a child process; call 0 and the first
// input wait end that child with a status the test reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "abi/syscalls.h"
#include "fake_user_calls.h"
#include "runtime/syscalls.h"

int desktop_main();

namespace fake = fake_user_calls;

// The program's end: the child process exits with the status's low byte.
[[noreturn]] void dided::exit(int32_t status) { _exit(status & 0xFF); }

namespace {

constexpr int REACHED_THE_MAIN_LOOP = 42;

// Answers the screen size (or fails call 13 when width is 0), counts the
// drawing calls and ends the child at the first input wait, reporting on
// standard error what was drawn and started.
void run_desktop(uint32_t width, uint32_t height) {
    fake::reset();
    fake::set_handler([=](const fake::Call& call) -> std::optional<long> {
        switch (call.number) {
            case abi::SYSCALL_GRAPHICS_SCREEN_SIZE: {
                if (width == 0) return -19;
                uint32_t* size = reinterpret_cast<uint32_t*>(uintptr_t(call.a));
                size[0] = width;
                size[1] = height;
                return 0;
            }
            case abi::SYSCALL_INPUT_POLL: {
                const auto frames = fake::calls_of(abi::SYSCALL_GRAPHICS_END_FRAME).size();
                const auto spawns = fake::calls_of(abi::SYSCALL_SPAWN);
                std::fprintf(stderr, "frames=%zu spawned=%s\n", frames,
                             spawns.empty() ? "none" : reinterpret_cast<const char*>(uintptr_t(spawns[0].a)));
                _exit(REACHED_THE_MAIN_LOOP);
            }
            case abi::SYSCALL_SPAWN:
                return 2;
            default:
                if (call.number >= abi::SYSCALL_GRAPHICS_CLEAR && call.number <= abi::SYSCALL_GRAPHICS_BLIT) {
                    std::fprintf(stderr, "drawn\n");
                }
                return std::nullopt;
        }
    });
    desktop_main();
}

TEST(DesktopStart, TooSmallOrMissingScreensEndWithMinusOneBeforeDrawing) {
    const struct {
        uint32_t width, height;
    } cases[] = {{399, 600}, {800, 239}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EXIT(run_desktop(c.width, c.height), testing::ExitedWithCode(0xFF), "^$");
    }
}

TEST(DesktopStart, TheSmallestScreenStartsTheTerminalAndPaints) {
    EXPECT_EXIT(run_desktop(400, 240), testing::ExitedWithCode(REACHED_THE_MAIN_LOOP),
                "frames=[1-9][0-9]* spawned=/apps/terminal.bin");
}

}  // namespace
