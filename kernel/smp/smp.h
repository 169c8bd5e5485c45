// The kernel lock and cross-processor coordination: the one recursive,
// processor-owned lock that serialises kernel work, end of interrupt, TLB
// shoot-down with batching, and the park rendezvous.
#pragma once

#include "interrupts/isr.h"

namespace kernel::smp {

constexpr unsigned long MAX_CPUS = 32;
constexpr unsigned char TIMER_VECTOR = 0xD0;
constexpr unsigned char TLB_VECTOR = 0xE1;
constexpr unsigned char PARK_VECTOR = 0xF2;
constexpr unsigned char SPURIOUS_VECTOR = 0xFF;
constexpr unsigned long WAIT_LIMIT = 100000000;

// Index (0..31) of the calling processor; 0 on the bootstrap processor.
unsigned long current_cpu();
// Number of processors online (1 until others start).
unsigned long online_count();

void kernel_enter();
void kernel_leave();
bool kernel_owned();
bool kernel_waiting();
unsigned long suspend_kernel();
void resume_kernel(unsigned long depth);

void end_interrupt();
void invalidate_remote_tlb();
void handle_tlb_interrupt();
void pause_other_cpus();
void resume_other_cpus();
Registers* handle_park_interrupt(Registers* frame);

// Remote TLB flushes requested while a batch is open go out once, at its end.
class NewMappingBatch {
public:
    NewMappingBatch();
    ~NewMappingBatch();
    NewMappingBatch(const NewMappingBatch&) = delete;
    NewMappingBatch& operator=(const NewMappingBatch&) = delete;
};

// Parks every other processor for the scope's lifetime.
class CpuRendezvous {
public:
    CpuRendezvous() { pause_other_cpus(); }
    ~CpuRendezvous() { resume_other_cpus(); }
    CpuRendezvous(const CpuRendezvous&) = delete;
    CpuRendezvous& operator=(const CpuRendezvous&) = delete;
};

}  // namespace kernel::smp

extern "C" void smp_kernel_leave();
extern "C" void smp_invalidate_remote_tlb();
