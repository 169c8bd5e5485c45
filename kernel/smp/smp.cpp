// The kernel lock and cross-processor coordination: the global recursive
// processor-owned lock, end of interrupt, TLB shoot-down with batching and
// the park rendezvous, plus the processor identity tables they rely on; and
// processor start-up: the local APIC, its timer calibrated against the 8254,
// the INIT-SIPI-SIPI start of every listed processor and their release into
// the scheduler.
#include "smp/smp.h"

#include "arch/i386/cpu.h"
#include "arch/i386/msr.h"
#include "lib/kprint.h"
#include "lib/mem.h"
#include "lib/panic.h"
#include "interrupts/descriptortables.h"
#include "memory/vmm.h"
#include "smp/smp_state.h"
#include "smp/topology.h"
#include "task/thread.h"

// The index the calling processor's LDT register encodes (arch/i386/
// interrupt.S; the register is loaded by interrupts/descriptortables.cpp).
// Weak: a program without it (the host tests) finds the index with CPUID alone.
extern "C" unsigned long cpu_ldt_index() __attribute__((weak));

namespace kernel::smp {

unsigned long apic_to_cpu[APIC_ID_COUNT];
unsigned long apic_ids[MAX_CPUS];
unsigned long online[MAX_CPUS];
unsigned long cpu_count = 1;
unsigned long processors_released = 0;
volatile unsigned long* lapic = nullptr;

unsigned long tlb_generation = 0;
unsigned long tlb_ack[MAX_CPUS];
unsigned long park_requested = 0;
unsigned long parked[MAX_CPUS];
unsigned long park_count[MAX_CPUS];
unsigned long stop_requested_flag = 0;
unsigned long stopped[MAX_CPUS];

namespace {

constexpr unsigned long NO_OWNER = 0xFFFFFFFF;
constexpr unsigned long KERNEL_PAGE_DIRECTORY = 0x1000;

// Local APIC register offsets.
constexpr unsigned long APIC_ID = 0x20;
constexpr unsigned long APIC_VERSION = 0x30;
constexpr unsigned long APIC_TASK_PRIORITY = 0x80;
constexpr unsigned long APIC_EOI = 0xB0;
constexpr unsigned long APIC_SPURIOUS = 0xF0;
constexpr unsigned long APIC_ICR_LOW = 0x300;
constexpr unsigned long APIC_ICR_HIGH = 0x310;
constexpr unsigned long APIC_LVT_TIMER = 0x320;
constexpr unsigned long APIC_LVT_THERMAL = 0x330;
constexpr unsigned long APIC_LVT_PERFORMANCE = 0x340;
constexpr unsigned long APIC_LVT_LINT0 = 0x350;
constexpr unsigned long APIC_LVT_LINT1 = 0x360;
constexpr unsigned long APIC_LVT_ERROR = 0x370;
constexpr unsigned long APIC_TIMER_INITIAL = 0x380;
constexpr unsigned long APIC_TIMER_CURRENT = 0x390;
constexpr unsigned long APIC_TIMER_DIVIDE = 0x3E0;

// Local APIC register values.
constexpr unsigned long APIC_DELIVERY_PENDING = 1ul << 12;
constexpr unsigned long LVT_MASKED = 0x10000;
constexpr unsigned long LVT_EXTERNAL_INTERRUPT = 0x700;
constexpr unsigned long LVT_NMI = 0x400;
constexpr unsigned long LVT_TIMER_PERIODIC = 0x20000;
constexpr unsigned long SPURIOUS_ENABLE = 0x100 | SPURIOUS_VECTOR;
constexpr unsigned long TIMER_DIVIDE_BY_16 = 3;

// Interrupt commands: INIT assert / de-assert, start-up at BASE, and fixed
// interrupts, whose command is just the vector.
constexpr unsigned long IPI_INIT_ASSERT = 0xC500;
constexpr unsigned long IPI_INIT_DEASSERT = 0x8500;
constexpr unsigned long IPI_STARTUP = 0x0600 | (BASE >> 12);
// A non-maskable interrupt (level assert), taken even with interrupts off.
constexpr unsigned long IPI_NMI = 0x4400;

// IA32_APIC_BASE bits; CPUID leaf 1 EDX feature bits.
constexpr unsigned long long APIC_BASE_X2APIC = 1ull << 10;
constexpr unsigned long long APIC_BASE_ENABLE = 1ull << 11;
constexpr unsigned long CPUID_MSR = 1ul << 5;
constexpr unsigned long CPUID_APIC = 1ul << 9;

// 8254 channel 2 and the port-0x61 gate (speaker bit 1, output bit 5).
constexpr unsigned long PIT_FREQUENCY = 1193182;
constexpr unsigned short PIT_CHANNEL2 = 0x42;
constexpr unsigned short PIT_MODE = 0x43;
constexpr unsigned short PIT_GATE_PORT = 0x61;
constexpr unsigned char PIT_CHANNEL2_MODE0 = 0xB0;  // channel 2, low then high byte, mode 0
constexpr unsigned char GATE_ON = 0x01;
constexpr unsigned char SPEAKER_ON = 0x02;
constexpr unsigned char CHANNEL2_OUTPUT = 0x20;

// Start-up timing.
constexpr unsigned long INIT_DELAY_US = 10000;
constexpr unsigned long STARTUP_DELAY_US = 200;
constexpr unsigned long ONLINE_POLL_US = 1000;
constexpr unsigned long ONLINE_POLLS = 100;
constexpr unsigned long CALIBRATION_US = 10000;

// The lock.
unsigned long kernel_lock = 0;
unsigned long lock_owner = NO_OWNER;
unsigned long lock_depth[MAX_CPUS];
unsigned long waiting_for_kernel[MAX_CPUS];

// TLB shoot-down batches.
unsigned long mapping_batch_depth[MAX_CPUS];
unsigned char mapping_batch_pending[MAX_CPUS];

// Rendezvous nesting.
unsigned long rendezvous_depth[MAX_CPUS];

// Start-up: local APIC timer ticks (divider 16) per 10 ms, and the start-up
// stacks (index 0 unused: the bootstrap processor keeps its boot stack).
unsigned long timer_count = 0;
alignas(16) unsigned char ap_stacks[MAX_CPUS][AP_STACK_SIZE];

// Host tests move low memory into a buffer; in the kernel it is identity-mapped.
unsigned char* low_memory_base = nullptr;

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

// A full memory barrier: earlier stores are visible before anything later.
void memory_barrier() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

unsigned long ap_stack_top(unsigned long index) {
    return reinterpret_cast<unsigned long>(ap_stacks[index] + AP_STACK_SIZE);
}

// Global enable in IA32_APIC_BASE, everything accepted, every local source
// masked except, on the bootstrap processor, the 8259 controllers (LINT0 as
// external interrupt) and NMI (LINT1); then software enable with the
// spurious vector.
void enable_local_apic(bool bootstrap) {
    write_msr(MSR_APIC_BASE, read_msr(MSR_APIC_BASE) | APIC_BASE_ENABLE);
    write_apic(APIC_TASK_PRIORITY, 0);
    write_apic(APIC_LVT_TIMER, LVT_MASKED);
    const unsigned long highest_lvt = (read_apic(APIC_VERSION) >> 16) & 0xFF;
    if (highest_lvt >= 4) write_apic(APIC_LVT_PERFORMANCE, LVT_MASKED);
    if (highest_lvt >= 5) write_apic(APIC_LVT_THERMAL, LVT_MASKED);
    write_apic(APIC_LVT_LINT0, bootstrap ? LVT_EXTERNAL_INTERRUPT : LVT_MASKED);
    write_apic(APIC_LVT_LINT1, bootstrap ? LVT_NMI : LVT_MASKED);
    write_apic(APIC_LVT_ERROR, LVT_MASKED);
    write_apic(APIC_SPURIOUS, SPURIOUS_ENABLE);
}

// Busy-waits about `microseconds` (at most 54925) on channel 2 of the 8254 in
// mode 0, leaving channel 0 (the system tick) alone; false if the channel's
// output never went high.
bool pit_delay(unsigned long microseconds) {
    const unsigned long count =
        static_cast<unsigned long>(static_cast<unsigned long long>(microseconds) * PIT_FREQUENCY / 1000000);
    const unsigned char saved = inb(PIT_GATE_PORT);
    outb(PIT_GATE_PORT, saved & ~(GATE_ON | SPEAKER_ON));
    outb(PIT_MODE, PIT_CHANNEL2_MODE0);
    outb(PIT_CHANNEL2, count & 0xFF);
    outb(PIT_CHANNEL2, (count >> 8) & 0xFF);
    outb(PIT_GATE_PORT, (saved | GATE_ON) & ~SPEAKER_ON);
    bool elapsed = false;
    for (unsigned long i = 0; i < WAIT_LIMIT; ++i) {
        if (inb(PIT_GATE_PORT) & CHANNEL2_OUTPUT) {
            elapsed = true;
            break;
        }
        cpu_pause();
    }
    outb(PIT_GATE_PORT, saved);
    return elapsed;
}

// Measures how many local APIC timer ticks (divider 16) pass in 10 ms.
bool calibrate_timer() {
    write_apic(APIC_TIMER_DIVIDE, TIMER_DIVIDE_BY_16);
    write_apic(APIC_TIMER_INITIAL, 0xFFFFFFFF);
    if (!pit_delay(CALIBRATION_US)) return false;
    timer_count = ~read_apic(APIC_TIMER_CURRENT);
    write_apic(APIC_TIMER_INITIAL, 0);
    return timer_count != 0;
}

// INIT, then up to two start-ups, then up to 100 ms for the processor to
// report itself online. True if it did.
bool start_processor(unsigned long apic_id, unsigned long index) {
    bool ok = send_ipi(apic_id, IPI_INIT_ASSERT) && pit_delay(INIT_DELAY_US) &&
              send_ipi(apic_id, IPI_INIT_DEASSERT) && pit_delay(STARTUP_DELAY_US) &&
              send_ipi(apic_id, IPI_STARTUP) && pit_delay(STARTUP_DELAY_US);
    if (ok && load(online[index]) == 0) ok = send_ipi(apic_id, IPI_STARTUP);
    for (unsigned long poll = 0; ok && poll < ONLINE_POLLS && load(online[index]) == 0; ++poll)
        ok = pit_delay(ONLINE_POLL_US);
    return load(online[index]) != 0;
}

// Holds a processor that did not come online in reset for good.
void abandon_processor(unsigned long apic_id, unsigned long index) {
    if (!send_ipi(apic_id, IPI_INIT_ASSERT) || !pit_delay(INIT_DELAY_US))
        lib::panic("SMP: failed processor could not be reset");
    store(online[index], 0);
    // A late processor reset between taking and leaving the kernel lock
    // would otherwise keep it for ever.
    if (load(lock_owner) == index) {
        store(lock_depth[index], 0);
        release_lock();
    }
}

}  // namespace

unsigned long local_apic_id() {
    unsigned long eax, ebx, ecx, edx;
    cpu_cpuid(1, &eax, &ebx, &ecx, &edx);
    return (ebx >> 24) & 0xFF;
}

unsigned long current_cpu() {
    // Once a processor has loaded its own LDT selector (set up with the
    // index computed below), one sldt tells the index without CPUID. Before
    // that the register holds 0, which gives no index below MAX_CPUS.
    if (cpu_ldt_index != nullptr) {
        const unsigned long index = cpu_ldt_index();
        if (index < MAX_CPUS) return index;
    }
    return load(apic_to_cpu[local_apic_id()]);
}

unsigned long online_count() { return load(cpu_count); }

void kernel_enter() {
    const bool enabled = (read_eflags() & EFLAGS_IF) != 0;
    disable_interrupt();
    kernel_enter_interrupts_off();
    if (enabled) enable_interrupt();
}

void kernel_enter_interrupts_off() {
    const unsigned long cpu = current_cpu();
    if (load(lock_owner) == cpu) {
        store(lock_depth[cpu], load(lock_depth[cpu]) + 1);
        return;
    }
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

void kernel_leave() {
    InterruptsOff guard;
    kernel_leave_interrupts_off();
}

void kernel_leave_interrupts_off() {
    const unsigned long cpu = current_cpu();
    if (load(lock_owner) != cpu) return;
    const unsigned long depth = load(lock_depth[cpu]);
    if (depth == 0) return;
    store(lock_depth[cpu], depth - 1);
    if (depth > 1) return;
    release_lock();
}

bool kernel_owned() { return load(lock_owner) == current_cpu(); }

void require_kernel_owned(const char* where) {
    if (load(processors_released) != 0 && !kernel_owned()) lib::panic(where);
}

unsigned long kernel_depth() {
    const unsigned long cpu = current_cpu();
    return load(lock_owner) == cpu ? load(lock_depth[cpu]) : 0;
}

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
    store(park_count[cpu], load(park_count[cpu]) + 1);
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

bool stop_requested() { return load(stop_requested_flag) != 0; }

void halt_stopped_cpu() {
    disable_interrupt();
    store(stopped[current_cpu()], 1);
    for (;;) cpu_halt();
}

bool stop_other_cpus() {
    disable_interrupt();
    if (atomic_exchange(&stop_requested_flag, 1) != 0) return false;
    if (lapic == nullptr) return true;
    const unsigned long self = current_cpu();
    // No panics on the way: this runs inside one. A processor that does not
    // take the interrupt or answer is left as it is.
    for (unsigned long cpu = 0; cpu < MAX_CPUS; ++cpu) {
        if (cpu == self || load(online[cpu]) == 0) continue;
        send_ipi(load(apic_ids[cpu]), IPI_NMI);
    }
    for (unsigned long cpu = 0; cpu < MAX_CPUS; ++cpu) {
        if (cpu == self || load(online[cpu]) == 0) continue;
        for (unsigned long polls = 0; load(stopped[cpu]) == 0 && polls < WAIT_LIMIT; ++polls) cpu_pause();
    }
    return true;
}

unsigned char* low_memory(unsigned long physical) {
    return reinterpret_cast<unsigned char*>(reinterpret_cast<unsigned long>(low_memory_base) + physical);
}

void set_low_memory_for_test(unsigned char* physical_zero) { low_memory_base = physical_zero; }

unsigned long initialize(const CpuTopology& topology, mem::Vmm& vmm,
                         void (*progress)(unsigned long started, unsigned long total, void* context),
                         void* context) {
    const unsigned long self = local_apic_id();
    store(apic_ids[0], self);
    store(apic_to_cpu[self], 0);
    store(online[0], 1);
    if (progress) progress(1, topology.count == 0 ? 1 : topology.count, context);

    // With more than one processor listed, why only this one runs.
    auto alone = [&](const char* reason) {
        _kprintf("[SMP] %u islemciden yalniz acilis islemcisi calisir: %s.\n", topology.count, reason);
        return 1ul;
    };
    if (topology.count <= 1) return 1;
    if (!topology.has_local_apic || topology.local_apic_address == 0) return alone("MADT yerel APIC adresi vermiyor");
    unsigned long eax, ebx, ecx, edx;
    cpu_cpuid(1, &eax, &ebx, &ecx, &edx);
    if ((edx & CPUID_APIC) == 0) return alone("islemcide yerel APIC yok (CPUID)");
    if ((edx & CPUID_MSR) == 0) return alone("islemcide MSR yok (CPUID)");
    const unsigned long long apic_base = read_msr(MSR_APIC_BASE);
    if ((apic_base & APIC_BASE_X2APIC) != 0 || (apic_base >> 32) != 0)
        return alone("yerel APIC x2APIC kipinde veya 4 GiB ustunde");

    mem::VirtualAddress registers(LAPIC_VIRTUAL_ADDRESS);
    mem::PhysicalAddress frame(static_cast<unsigned long>(apic_base) & mem::PAGE_FRAME_MASK);
    if (!vmm.add_page_to_pd(registers, frame, mem::PAGE_WRITABLE | mem::PAGE_CACHE_DISABLE))
        return alone("yerel APIC eslenemedi");
    lapic = reinterpret_cast<volatile unsigned long*>(LAPIC_VIRTUAL_ADDRESS);

    enable_local_apic(true);
    if (!calibrate_timer()) return alone("APIC zamanlayicisi olculemedi");

    const unsigned long program_size =
        static_cast<unsigned long>(smp_trampoline_end - smp_trampoline_start);
    if (program_size > MAX_STARTUP_PROGRAM) return alone("baslatma programi cok buyuk");
    memcpy(low_memory(BASE), smp_trampoline_start, program_size);

    unsigned long index = 1;
    for (unsigned long i = 0; i < topology.count && i < MAX_CPUS && index < MAX_CPUS; ++i) {
        const unsigned long id = topology.apic_ids[i];
        if (id == self || id >= APIC_ID_COUNT) continue;

        store(apic_ids[index], id);
        store(apic_to_cpu[id], index);
        volatile unsigned long* mailbox = reinterpret_cast<volatile unsigned long*>(low_memory(MAILBOX));
        mailbox[0] = KERNEL_PAGE_DIRECTORY;
        mailbox[1] = ap_stack_top(index);
        mailbox[2] = reinterpret_cast<unsigned long>(&smp_ap_entry);
        mailbox[3] = index;
        memory_barrier();

        if (!start_processor(id, index)) {
            _kprintf("[SMP] APIC %u baslatilamadi; diger islemcilerle devam\n", id);
            abandon_processor(id, index);
            break;
        }
        atomic_increment(&cpu_count);
        _kprintf("[SMP] CPU %u hazir | APIC %u\n", index, id);
        ++index;
        if (progress) progress(index, topology.count, context);
    }
    return load(cpu_count);
}

void release_processors() {
    store(processors_released, 1);
    memory_barrier();
    for (unsigned long cpu = 1; cpu < MAX_CPUS; ++cpu) {
        if (load(online[cpu]) == 0) continue;
        if (!send_ipi(load(apic_ids[cpu]), TLB_VECTOR)) lib::panic("SMP: processor wake IPI delivery failed");
    }
}

}  // namespace kernel::smp

extern "C" void smp_ap_entry(unsigned long index) {
    using namespace kernel::smp;
    disable_interrupt();
    kernel::descriptor_tables_initialize_ap();
    enable_local_apic(false);

    kernel_enter();
    if (!kernel::thread_attach_cpu(ap_stack_top(index))) {
        kernel_leave();
        for (;;) cpu_halt();  // interrupts stay off: never online
    }
    kernel_leave();
    store(online[index], 1);

    // Halted until released; the wake-up interrupt (or any other) re-checks.
    while (load(processors_released) == 0) {
        enable_interrupt_and_halt();
        disable_interrupt();
    }

    write_apic(APIC_TIMER_DIVIDE, TIMER_DIVIDE_BY_16);
    write_apic(APIC_LVT_TIMER, LVT_TIMER_PERIODIC | TIMER_VECTOR);
    write_apic(APIC_TIMER_INITIAL, timer_count);
    enable_interrupt();
    kernel::thread_yield();
    for (;;) cpu_halt();
}

extern "C" void smp_kernel_leave() { kernel::smp::kernel_leave_interrupts_off(); }

extern "C" void smp_invalidate_remote_tlb() { kernel::smp::invalidate_remote_tlb(); }

extern "C" void smp_require_kernel_lock(const char* where) { kernel::smp::require_kernel_owned(where); }

extern "C" bool smp_stop_other_cpus() { return kernel::smp::stop_other_cpus(); }
