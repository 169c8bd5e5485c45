// The kernel lock and cross-processor coordination: the global recursive
// processor-owned lock, end of interrupt, TLB shoot-down with batching and
// the park rendezvous, plus the processor identity tables they rely on.
#include "smp/smp.h"

#include "arch/i386/cpu.h"
#include "core/panic.h"
#include "smp/smp_state.h"
#include "syscalls/graphics.h"
#include "task/thread.h"

namespace kernel::smp {

unsigned long apic_to_cpu[APIC_ID_COUNT];
unsigned long apic_ids[MAX_CPUS];
unsigned long online[MAX_CPUS];
unsigned long cpu_count = 1;
unsigned long processors_released = 0;
volatile unsigned long* lapic = nullptr;

namespace {

constexpr unsigned long NO_OWNER = 0xFFFFFFFF;
constexpr unsigned long KERNEL_PAGE_DIRECTORY = 0x1000;

// Local APIC register offsets and bits.
constexpr unsigned long APIC_ID = 0x20;
constexpr unsigned long APIC_EOI = 0xB0;
constexpr unsigned long APIC_ICR_LOW = 0x300;
constexpr unsigned long APIC_ICR_HIGH = 0x310;
constexpr unsigned long APIC_DELIVERY_PENDING = 1ul << 12;

// The lock.
unsigned long kernel_lock = 0;
unsigned long lock_owner = NO_OWNER;
unsigned long lock_depth[MAX_CPUS];
unsigned long waiting_for_kernel[MAX_CPUS];

// TLB shoot-down.
unsigned long tlb_generation = 0;
unsigned long tlb_ack[MAX_CPUS];
unsigned long mapping_batch_depth[MAX_CPUS];
unsigned char mapping_batch_pending[MAX_CPUS];

// Rendezvous.
unsigned long park_requested = 0;
unsigned long parked[MAX_CPUS];
unsigned long rendezvous_depth[MAX_CPUS];

// Saves the interrupt flag and disables interrupts for a scope.
class InterruptsOff {
public:
    InterruptsOff() : enabled_((read_eflags() & EFLAGS_IF) != 0) { disable_interrupt(); }
    ~InterruptsOff() {
        if (enabled_) enable_interrupt();
    }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;

private:
    bool enabled_;
};

unsigned long read_apic(unsigned long offset) { return lapic[offset / 4]; }

// Every write is followed by a read of the ID register so that it has
// completed before the next step.
void write_apic(unsigned long offset, unsigned long value) {
    lapic[offset / 4] = value;
    (void)read_apic(APIC_ID);
}

// Polls the delivery-status bit of the command register until it clears.
bool wait_delivery() {
    for (unsigned long i = 0; i < WAIT_LIMIT; ++i) {
        if ((read_apic(APIC_ICR_LOW) & APIC_DELIVERY_PENDING) == 0) return true;
        cpu_pause();
    }
    return false;
}

// Sends `command` (a fixed interrupt is just its vector) to the processor
// with local APIC id `apic_id`; reports whether it was delivered.
bool send_ipi(unsigned long apic_id, unsigned long command) {
    if (lapic == nullptr) return false;
    if (!wait_delivery()) return false;
    write_apic(APIC_ICR_HIGH, apic_id << 24);
    write_apic(APIC_ICR_LOW, command);
    return wait_delivery();
}

// Cross-processor work is needed only once others run the scheduler.
bool others_running() { return load(processors_released) != 0 && load(cpu_count) > 1; }

// Drops the lock completely.
void release_lock() {
    store(lock_owner, NO_OWNER);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    store(kernel_lock, 0);
}

// Waits until every other online processor's entry of `array` equals `value`.
void wait_ack(const unsigned long* array, unsigned long value) {
    const unsigned long self = current_cpu();
    for (unsigned long cpu = 0; cpu < MAX_CPUS; ++cpu) {
        if (cpu == self || load(online[cpu]) == 0) continue;
        unsigned long polls = 0;
        while (load(array[cpu]) != value) {
            if (++polls >= WAIT_LIMIT) lib::panic("SMP: processor did not acknowledge IPI");
            cpu_pause();
        }
    }
}

// Sends a fixed interrupt to every other online processor (optionally
// skipping parked ones); panics with `failure` when one is not delivered.
void send_to_others(unsigned char vector, bool skip_parked, const char* failure) {
    const unsigned long self = current_cpu();
    for (unsigned long cpu = 0; cpu < MAX_CPUS; ++cpu) {
        if (cpu == self || load(online[cpu]) == 0) continue;
        if (skip_parked && load(parked[cpu]) != 0) continue;
        if (!send_ipi(load(apic_ids[cpu]), vector)) lib::panic(failure);
    }
}

// Flushes this processor's TLB if a newer generation was requested.
void service_tlb() {
    const unsigned long cpu = current_cpu();
    const unsigned long generation = load(tlb_generation);
    if (load(tlb_ack[cpu]) != generation) {
        change_pd(read_cr3());
        store(tlb_ack[cpu], generation);
    }
}

}  // namespace

unsigned long local_apic_id() {
    unsigned long eax, ebx, ecx, edx;
    cpu_cpuid(1, &eax, &ebx, &ecx, &edx);
    return (ebx >> 24) & 0xFF;
}

unsigned long current_cpu() { return load(apic_to_cpu[local_apic_id()]); }

unsigned long online_count() { return load(cpu_count); }

void kernel_enter() {
    const bool enabled = (read_eflags() & EFLAGS_IF) != 0;
    disable_interrupt();
    const unsigned long cpu = current_cpu();
    if (load(lock_owner) == cpu) {
        store(lock_depth[cpu], load(lock_depth[cpu]) + 1);
    } else {
        store(waiting_for_kernel[cpu], 1);
        // Interrupts go on during the pause even inside a dispatcher, so
        // that the lock holder's TLB and park requests are answered.
        while (atomic_exchange(&kernel_lock, 1) != 0) {
            enable_interrupt();
            cpu_pause();
            disable_interrupt();
        }
        store(waiting_for_kernel[cpu], 0);
        store(lock_owner, cpu);
        store(lock_depth[cpu], 1);
    }
    if (enabled) enable_interrupt();
}

void kernel_leave() {
    InterruptsOff guard;
    const unsigned long cpu = current_cpu();
    if (load(lock_owner) != cpu) return;
    const unsigned long depth = load(lock_depth[cpu]);
    if (depth == 0) return;
    store(lock_depth[cpu], depth - 1);
    if (depth > 1) return;
    // An open graphics frame keeps the kernel on this processor, also in
    // ring 3, until a later leave finds the frame closed.
    if (kernel::syscall_graphics_frame_active()) return;
    release_lock();
}

bool kernel_owned() { return load(lock_owner) == current_cpu(); }

bool kernel_waiting() { return load(waiting_for_kernel[current_cpu()]) != 0; }

unsigned long suspend_kernel() {
    InterruptsOff guard;
    const unsigned long cpu = current_cpu();
    if (load(lock_owner) != cpu) return 0;
    const unsigned long depth = load(lock_depth[cpu]);
    store(lock_depth[cpu], 0);
    release_lock();
    return depth;
}

void resume_kernel(unsigned long depth) {
    if (depth == 0) return;
    kernel_enter();
    store(lock_depth[current_cpu()], depth);
}

void end_interrupt() {
    if (lapic != nullptr) write_apic(APIC_EOI, 0);
}

void invalidate_remote_tlb() {
    if (!others_running()) return;
    const unsigned long cpu = current_cpu();
    if (load(mapping_batch_depth[cpu]) > 0) {
        store(mapping_batch_pending[cpu], 1);
        return;
    }
    const unsigned long generation = atomic_increment(&tlb_generation);
    store(tlb_ack[cpu], generation);
    // Parked processors poll for new generations themselves.
    send_to_others(TLB_VECTOR, true, "SMP: TLB IPI delivery failed");
    wait_ack(tlb_ack, generation);
}

void handle_tlb_interrupt() {
    service_tlb();
    end_interrupt();
}

NewMappingBatch::NewMappingBatch() {
    if (load(processors_released) != 0 && !kernel_owned())
        lib::panic("SMP: mapping batch requires kernel lock");
    const unsigned long cpu = current_cpu();
    store(mapping_batch_depth[cpu], load(mapping_batch_depth[cpu]) + 1);
}

NewMappingBatch::~NewMappingBatch() {
    const unsigned long cpu = current_cpu();
    const unsigned long depth = load(mapping_batch_depth[cpu]);
    if (depth == 0) return;
    store(mapping_batch_depth[cpu], depth - 1);
    if (depth == 1 && load(mapping_batch_pending[cpu]) != 0) {
        store(mapping_batch_pending[cpu], 0);
        invalidate_remote_tlb();
    }
}

void pause_other_cpus() {
    if (!others_running()) return;
    const unsigned long cpu = current_cpu();
    const unsigned long depth = load(rendezvous_depth[cpu]);
    store(rendezvous_depth[cpu], depth + 1);
    if (depth > 0) return;
    store(park_requested, 1);
    send_to_others(PARK_VECTOR, false, "SMP: stop IPI delivery failed");
    wait_ack(parked, 1);
}

void resume_other_cpus() {
    if (!others_running()) return;
    const unsigned long cpu = current_cpu();
    const unsigned long depth = load(rendezvous_depth[cpu]);
    if (depth == 0) return;
    store(rendezvous_depth[cpu], depth - 1);
    if (depth > 1) return;
    store(park_requested, 0);
    wait_ack(parked, 0);
}

Registers* handle_park_interrupt(Registers* frame) {
    // Wait on the kernel directory, so that the address space this processor
    // was running in can be torn down meanwhile.
    const unsigned long directory = read_cr3();
    change_pd(KERNEL_PAGE_DIRECTORY);
    end_interrupt();
    const unsigned long cpu = current_cpu();
    store(parked[cpu], 1);
    while (load(park_requested) != 0) {
        service_tlb();
        cpu_pause();
    }
    service_tlb();
    store(parked[cpu], 0);

    if (kernel::thread_current_is_alive()) {
        change_pd(directory);
        if ((frame->cs & 3) == 0) return frame;
    }
    kernel_enter();
    return kernel::thread_schedule(frame, false);
}

}  // namespace kernel::smp

extern "C" void smp_kernel_leave() { kernel::smp::kernel_leave(); }

extern "C" void smp_invalidate_remote_tlb() { kernel::smp::invalidate_remote_tlb(); }
