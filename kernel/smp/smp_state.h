// Processor identity tables and the local APIC base, shared between the
// kernel lock / cross-processor code and processor start-up. Internal to
// kernel/smp: other subsystems use smp/smp.h.
#pragma once

#include "smp/smp.h"

namespace kernel::smp {

// Where the local APIC registers are mapped in kernel space.
constexpr unsigned long LAPIC_VIRTUAL_ADDRESS = 0x01FFF000;
constexpr unsigned long APIC_ID_COUNT = 256;

// Processor index for each initial local APIC id (0 = bootstrap processor).
extern unsigned long apic_to_cpu[APIC_ID_COUNT];
// Local APIC id for each processor index.
extern unsigned long apic_ids[MAX_CPUS];
// 1 for each processor that runs the scheduler.
extern unsigned long online[MAX_CPUS];
// Number of processors online (starts at 1).
extern unsigned long cpu_count;
// 0 until the bootstrap processor releases the others.
extern unsigned long processors_released;
// The local APIC registers, null until they are mapped.
extern volatile unsigned long* lapic;

// The initial local APIC id of the calling processor (CPUID leaf 1, EBX 31..24).
unsigned long local_apic_id();

// Plain 32-bit (or byte) accesses that the compiler may not cache or merge:
// shared variables are read and written only through these.
inline unsigned long load(const unsigned long& word) {
    return *static_cast<const volatile unsigned long*>(&word);
}
inline void store(unsigned long& word, unsigned long value) {
    *static_cast<volatile unsigned long*>(&word) = value;
}
inline unsigned char load(const unsigned char& byte) {
    return *static_cast<const volatile unsigned char*>(&byte);
}
inline void store(unsigned char& byte, unsigned char value) {
    *static_cast<volatile unsigned char*>(&byte) = value;
}

}  // namespace kernel::smp
