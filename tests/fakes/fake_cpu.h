// Host stand-in for the processor primitives of kernel/arch/i386/cpu.h.
//
// The interrupt flag is a plain variable; cpu_halt with interrupts off
// ends the process (exit status 86) after printing the kernel log to
// stderr, which is how death tests observe a panic. CPUID answers come from
// a table the test can fill; control registers are plain variables.
#pragma once

#include <cstdint>
#include <functional>

namespace fake {

struct CpuidLeaf {
    uint32_t eax, ebx, ecx, edx;
};

// Resets flags (interrupts off), control registers, CPUID table and hooks.
void reset_cpu();
bool interrupts_enabled();
void set_interrupts_enabled(bool on);
void set_cpuid(uint32_t leaf, CpuidLeaf value);  // unknown leaves answer zeros
void set_cr2(uint32_t value);
void set_cr3(uint32_t value);
uint32_t cr3();
// Called by cpu_halt when interrupts are on (a test can deliver an "interrupt").
void set_halt_hook(std::function<void()> hook);
// Called by cpu_pause (a test can let another party make progress).
void set_pause_hook(std::function<void()> hook);
// Number of invalidate() calls and change_pd() calls since reset.
unsigned long invalidate_count();
unsigned long change_pd_count();

}  // namespace fake
