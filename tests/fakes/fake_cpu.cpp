// Host stand-in for the processor primitives of kernel/arch/i386/cpu.h.
#include "fake_cpu.h"

#include <cstdio>
#include <map>
#include <unistd.h>

#include "arch/i386/cpu.h"
#include "lib/kernel_log.h"

namespace {
// Holds the processor state in file-level variables shared by two sides: the extern "C" primitives
// that kernel code calls and the fake:: functions a test uses to set up and inspect them. State
// carries over from one test to the next until reset_cpu runs. The hooks run inside cpu_halt and
// cpu_pause on the caller's stack, so they can change what a waiting loop sees before the call
// returns.
bool interrupt_flag = false;
uint32_t cr0_value = 0, cr2_value = 0, cr3_value = 0x1000, cr4_value = 0;
std::map<uint32_t, fake::CpuidLeaf> cpuid_table;
std::function<void()> halt_hook, pause_hook;
unsigned long invalidations = 0, directory_switches = 0;

// A halt with interrupts off never wakes up: show what the kernel logged
// (a panic's message among it) and end the process.
[[noreturn]] void halt_for_ever() {
    static char log[lib::KERNEL_LOG_CAPACITY + 1];
    lib::kernel_log_snapshot(log, sizeof log);
    std::fprintf(stderr, "%s\n[fake cpu] halted with interrupts disabled\n", log);
    std::fflush(stderr);
    // _exit runs no exit handlers and flushes no stdio buffers, hence the explicit flush before
    // it.
    _exit(86);
}
}  // namespace

namespace fake {
void reset_cpu() {
    interrupt_flag = false;
    cr0_value = cr2_value = cr4_value = 0;
    cr3_value = 0x1000;
    cpuid_table.clear();
    halt_hook = nullptr;
    pause_hook = nullptr;
    invalidations = directory_switches = 0;
}
bool interrupts_enabled() { return interrupt_flag; }
void set_interrupts_enabled(bool on) { interrupt_flag = on; }
void set_cpuid(uint32_t leaf, CpuidLeaf value) { cpuid_table[leaf] = value; }
void set_cr2(uint32_t value) { cr2_value = value; }
void set_cr3(uint32_t value) { cr3_value = value; }
uint32_t cr3() { return cr3_value; }
void set_halt_hook(std::function<void()> hook) { halt_hook = std::move(hook); }
void set_pause_hook(std::function<void()> hook) { pause_hook = std::move(hook); }
unsigned long invalidate_count() { return invalidations; }
unsigned long change_pd_count() { return directory_switches; }
}  // namespace fake

extern "C" {
void disable_interrupt() { interrupt_flag = false; }
void enable_interrupt() { interrupt_flag = true; }
// Bit 1 of EFLAGS reads as one on x86, so the result is 0x2 with interrupts off and 0x202 with
// them on.
unsigned long read_eflags() { return 0x2 | (interrupt_flag ? EFLAGS_IF : 0); }
void cpu_halt() {
    // The flag is tested before the hook, so the hook never runs with interrupts off; a hook that
    // clears the flag ends the process only at the next halt.
    if (!interrupt_flag) halt_for_ever();
    if (halt_hook) halt_hook();
}
void cpu_pause() {
    if (pause_hook) pause_hook();
}
unsigned long read_cr0() { return cr0_value; }
unsigned long read_cr2() { return cr2_value; }
unsigned long read_cr3() { return cr3_value; }
unsigned long read_cr4() { return cr4_value; }
void cpu_cpuid(unsigned long leaf, unsigned long* eax, unsigned long* ebx, unsigned long* ecx,
               unsigned long* edx) {
    fake::CpuidLeaf v{};
    auto it = cpuid_table.find(leaf);
    // Looking up with find, not operator[], keeps a query from adding an entry; a missing leaf
    // leaves v at zeros.
    if (it != cpuid_table.end()) v = it->second;
    *eax = v.eax;
    *ebx = v.ebx;
    *ecx = v.ecx;
    *edx = v.edx;
}
unsigned long atomic_exchange(volatile unsigned long* word, unsigned long value) {
    return __atomic_exchange_n(word, value, __ATOMIC_SEQ_CST);
}
unsigned long atomic_increment(volatile unsigned long* word) {
    // Returns the new value (a word of 4 gives 5), while atomic_exchange returns the old one.
    return __atomic_add_fetch(word, 1, __ATOMIC_SEQ_CST);
}
void _enable_paging(unsigned long directory) {
    cr3_value = directory;
    // Sets paging (bit 31) and write protect (bit 16) in CR0, then 4 MiB pages (bit 4) in CR4,
    // leaving other bits alone. This load of CR3 is not counted as a directory switch.
    cr0_value |= 0x80010000;
    cr4_value |= 0x10;
}
void change_pd(unsigned long directory) {
    cr3_value = directory;
    ++directory_switches;
}
void invalidate(unsigned long) { ++invalidations; }
void invalidate_local(unsigned long) { ++invalidations; }
}
