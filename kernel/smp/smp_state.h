// Processor identity tables, the local APIC base and the cross-processor
// state shared between the kernel lock / cross-processor code, processor
// start-up and the in-kernel checks. Internal to kernel/smp (and its tests):
// other subsystems use smp/smp.h.
#pragma once

#include "smp/smp.h"

namespace kernel::smp {

// Where the local APIC registers are mapped in kernel space.
constexpr unsigned long LAPIC_VIRTUAL_ADDRESS = 0x01FFF000;
constexpr unsigned long APIC_ID_COUNT = 256;
// Start-up stack of each application processor (later its idle thread's).
constexpr unsigned long AP_STACK_SIZE = 16384;
// The start-up program runs at BASE (start-up vector BASE >> 12) and reads
// its parameters from MAILBOX: page directory, stack top, entry function,
// processor index (four 32-bit words).
constexpr unsigned long BASE = 0x8000;
constexpr unsigned long MAILBOX = 0x9000;
constexpr unsigned long MAX_STARTUP_PROGRAM = 4096;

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

// TLB shoot-down: the newest generation requested, and the generation each
// processor has flushed for.
extern unsigned long tlb_generation;
extern unsigned long tlb_ack[MAX_CPUS];
// Rendezvous: set while the others must stay parked; 1 for each processor
// waiting in the park handler; how many times each processor was parked.
extern unsigned long park_requested;
extern unsigned long parked[MAX_CPUS];
extern unsigned long park_count[MAX_CPUS];
// Stop (kernel panic): set once by the processor that stops the others; 1
// for each processor that has halted on it.
extern unsigned long stop_requested_flag;
extern unsigned long stopped[MAX_CPUS];

// Low physical memory (the start-up program and its mailbox), reached
// through the kernel's identity mapping.
unsigned char* low_memory(unsigned long physical);
// Host tests only: makes `physical_zero` the host address that stands for
// physical address 0 in low_memory.
void set_low_memory_for_test(unsigned char* physical_zero);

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

extern "C" {
// The real-mode start-up program (firmware/trampoline.S), copied to BASE.
extern const unsigned char smp_trampoline_start[];
extern const unsigned char smp_trampoline_end[];
// 32-bit entry of a started processor, called by the start-up program with
// its processor index.
void smp_ap_entry(unsigned long index);
}
