// The kernel lock and cross-processor coordination: the one recursive,
// processor-owned lock that serialises kernel work (a hold kept across the
// return to ring 3, such as a graphics frame, is one more nesting of it),
// its owner check, end of interrupt, TLB shoot-down with batching, the park
// rendezvous, and the stop of every other processor on a panic.
#pragma once

#include "interrupts/isr.h"

namespace mem {
class Vmm;
}

namespace kernel::smp {

struct CpuTopology;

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
// The same as kernel_enter / kernel_leave for callers that already run with
// interrupts disabled (the dispatchers and the entry stubs): they leave the
// interrupt flag off instead of saving and restoring it. The wait for the
// lock still turns interrupts on during each pause, as kernel_enter does.
void kernel_enter_interrupts_off();
void kernel_leave_interrupts_off();
// The calling processor owns the lock.
bool kernel_owned();
// The owner check at the entry points of shared kernel state (file system,
// page tables, thread table): once the other processors run, a caller that
// does not own the lock is a kernel panic with `where` as its message.
// Before that the boot flow runs alone and needs no lock.
void require_kernel_owned(const char* where);
// How many times the calling processor has entered without leaving; 0 when
// it does not own the lock. Code that keeps the lock beyond one call (a
// graphics frame held across the return to ring 3) is one nesting more.
unsigned long kernel_depth();
bool kernel_waiting();
unsigned long suspend_kernel();
void resume_kernel(unsigned long depth);

void end_interrupt();
void invalidate_remote_tlb();
void handle_tlb_interrupt();
void pause_other_cpus();
void resume_other_cpus();
Registers* handle_park_interrupt(Registers* frame);

// Stops every other online processor for good (a kernel panic): sets the
// stop request and sends each of them a non-maskable interrupt, which it
// takes even with interrupts disabled or while it waits for the lock, and
// waits (at most WAIT_LIMIT polls each, never panicking) until each has
// stopped. Interrupts stay disabled on the caller. False, with nothing sent,
// when another processor has already asked (it is stopping the system).
bool stop_other_cpus();
// A stop has been requested (the non-maskable interrupt then means "stop").
bool stop_requested();
// Marks the calling processor stopped and halts it with interrupts off.
[[noreturn]] void halt_stopped_cpu();

// Processor start-up, on the bootstrap processor after the thread system
// exists: maps and enables its local APIC, calibrates the APIC timer against
// the 8254 and starts the other listed processors one at a time with
// INIT-SIPI-SIPI. `progress` (if given) is called with (1, listed or 1) first
// and with (started, listed) after each processor that came online. Returns
// the number of processors online, at least 1; any failure before the first
// start leaves the system uniprocessor.
unsigned long initialize(const CpuTopology& topology, mem::Vmm& vmm,
                         void (*progress)(unsigned long started, unsigned long total, void* context),
                         void* context);
// Lets the started processors, halted until now, start their APIC timers and
// enter the scheduler. Called once, when the first user program is launched.
void release_processors();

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

// Called by the entry stubs, with interrupts disabled.
extern "C" void smp_kernel_leave();
extern "C" void smp_invalidate_remote_tlb();
// kernel::smp::require_kernel_owned for units that are also built without
// kernel/smp (the host tools and tests), which declare it weak.
extern "C" void smp_require_kernel_lock(const char* where);
// kernel::smp::stop_other_cpus for the kernel core (lib::panic).
extern "C" bool smp_stop_other_cpus();
