// lib::panic: interrupts off, the other processors stopped, the panic
// screen, the log line, a halt for ever.
// The fake processor ends the program with status 86 (printing the kernel
// log) when it halts with interrupts off.
#include "lib/panic.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "fake_cpu.h"

// Stands in for the screen unit's panic screen; reports how it was called.
extern "C" void kernel_panic_screen(const char* message) {
    std::fprintf(stderr, "<screen: %s, interrupts %s>\n", message, fake::interrupts_enabled() ? "on" : "off");
}

// Stands in for the stop of the other processors; answers `stop_answer`
// (false: another processor is already stopping the system).
bool stop_answer = true;
extern "C" bool smp_stop_other_cpus() {
    std::fprintf(stderr, "<stop others, interrupts %s>\n", fake::interrupts_enabled() ? "on" : "off");
    return stop_answer;
}

namespace {

// Panics with interrupts on; a halt with interrupts still on would be a bug,
// so the halt hook (only called then) ends the child with another status.
void panic_with_interrupts_on(const char* message) {
    fake::set_interrupts_enabled(true);
    fake::set_halt_hook([] { _exit(1); });
    lib::panic(message);
}

TEST(PanicDeathTest, DrawsScreenLogsAndHalts) {
    EXPECT_EXIT(panic_with_interrupts_on("kmalloc(): corrupt heap block"), testing::ExitedWithCode(86),
                "<stop others, interrupts off>\n"
                "<screen: kmalloc\\(\\): corrupt heap block, interrupts off>\n"
                ".*\n\\[kernel::panic\\]=kmalloc\\(\\): corrupt heap block\n\\[fake cpu\\] halted");
}

// The message is logged as text, not used as a format.
TEST(PanicDeathTest, MessageIsNotAFormat) {
    EXPECT_EXIT(panic_with_interrupts_on("disk 100% full %d"), testing::ExitedWithCode(86),
                "\n\\[kernel::panic\\]=disk 100% full %d\n\\[fake cpu\\] halted");
}

// A second processor that panics while the first is stopping the system
// halts at once: no screen, no log line of its own.
void panic_while_another_stops() {
    stop_answer = false;
    fake::set_interrupts_enabled(true);
    fake::set_halt_hook([] { _exit(1); });
    lib::panic("second panic");
}

TEST(PanicDeathTest, APanicWhileAnotherProcessorStopsTheSystemOnlyHalts) {
    EXPECT_EXIT(panic_while_another_stops(), testing::ExitedWithCode(86),
                "^<stop others, interrupts off>\n\n\\[fake cpu\\] halted");
}

}  // namespace
