// Test image: TLB shoot-down and the park rendezvous with every processor
// released and scheduling.
//
// How another processor's view of a page is observed: reader threads (more
// than processors, so every processor keeps running some) serve numbered
// requests from thread 0; each processor serves each request once, from
// whichever reader it runs, under the kernel lock (thread 0 serves for
// processor 0). A request reads one word of a page, checks a run of pages,
// or probes an unmapped page.
//
// A missing shoot-down shows as a stale translation: a processor that read
// page V while it mapped frame A keeps V -> A in its TLB until it flushes. So
// every check first has every processor read the page (its TLB now holds the
// translation), then thread 0 changes the mapping on processor 0, then every
// processor reads again. After a remap to frame B it must see B's contents,
// not A's. After an unmap it must fault: during the probe the page-fault
// vector goes to a handler here that counts the fault on the processor that
// took it and lets the read complete from a recovery frame; the reader then
// takes the page away again so the next processor faults too. A processor
// that read the old frame without faulting had a stale entry. The probe's
// own mapping changes must not flush the other processors (every shoot-down
// round reloads CR3 everywhere, which would wipe the very entries under
// test), so the handler and the reader write the page-table entry directly
// through the recursive window and invalidate it on their own processor only;
// no other processor ever touches the recovery mapping.
//
// Rounds of TLB interrupts are counted by the shoot-down generation: every
// round increments it once and waits until every other processor has flushed
// for it (tlb_ack). Park rounds are counted per processor (park_count).
#include "arch/i386/cpu.h"
#include "lib/kprint.h"
#include "interrupts/isr.h"
#include "interrupts/timer.h"
#include "memory/vmm.h"
#include "selftest.h"
#include "smp/smp.h"
#include "smp/smp_state.h"
#include "smp_checks.h"
#include "task/thread.h"

namespace smp = kernel::smp;
using smp_checks::KernelLock;

namespace {

constexpr unsigned long PROBE_PAGE = 0x3E000000;
constexpr unsigned long FILL_PAGE = 0x3E001000;
constexpr unsigned long SINGLE_PAGES = 0x3E002000;  // three pages mapped one by one
constexpr unsigned long NESTED_PAGES = 0x3E008000;  // three pages in nested batches
constexpr unsigned long BATCH_PAGES = 0x3E400000;   // a fresh page table's worth
constexpr unsigned long BATCH_COUNT = 100;
constexpr unsigned long PAGE_FAULT_VECTOR = 14;
constexpr unsigned long REQUEST_BOUND_TICKS = 3000;

constexpr unsigned long VALUE_A = 0xA1A1A1A1;
constexpr unsigned long VALUE_B = 0xB2B2B2B2;
constexpr unsigned long VALUE_RECOVERY = 0xC3C3C3C3;

enum Kind : unsigned long { READ_WORD, CHECK_PAGES, PROBE_UNMAPPED };

// The current request; thread 0 writes it under the kernel lock.
unsigned long request_phase = 0;
unsigned long request_kind = READ_WORD;
unsigned long request_address = 0;

// What each processor did for the newest request it served.
unsigned long served_phase[smp::MAX_CPUS];
unsigned long seen[smp::MAX_CPUS];
unsigned long wrong_pages[smp::MAX_CPUS];
unsigned long faults[smp::MAX_CPUS];

unsigned long stop_readers = 0;
unsigned long readers_running = 0;
unsigned long recovery_frame = 0;
unsigned long unexpected_faults = 0;

volatile unsigned long* word(unsigned long address) { return reinterpret_cast<volatile unsigned long*>(address); }

mem::Vmm vmm;

bool map(unsigned long address, unsigned long frame) {
    mem::VirtualAddress v(address);
    mem::PhysicalAddress p(frame);
    return vmm.add_page_to_pd(v, p, mem::PAGE_WRITABLE);
}

bool unmap(unsigned long address) {
    mem::VirtualAddress v(address);
    return vmm.remove_page_from_pd(v);
}

unsigned long page_value(unsigned long i) { return 0x5A000000 | i; }

// A fresh frame filled with `value` (through a scratch mapping); 0 if none.
unsigned long filled_frame(unsigned long value) {
    const unsigned long frame = vmm.acquire_page_frame_4k();
    if (frame == mem::NO_FRAME || !map(FILL_PAGE, frame)) return 0;
    for (unsigned long i = 0; i < 1024; ++i) word(FILL_PAGE)[i] = value;
    unmap(FILL_PAGE);
    return frame;
}

unsigned long generation() { return smp::load(smp::tlb_generation); }

// Every other online processor has flushed for generation g.
bool acknowledged(unsigned long g) {
    const unsigned long self = smp::current_cpu();
    for (unsigned long cpu = 0; cpu < smp::MAX_CPUS; ++cpu)
        if (cpu != self && smp::load(smp::online[cpu]) && smp::load(smp::tlb_ack[cpu]) != g) return false;
    return true;
}

bool others_parked(unsigned long value) {
    for (unsigned long cpu = 1; cpu < smp::MAX_CPUS; ++cpu)
        if (smp::load(smp::online[cpu]) && smp::load(smp::parked[cpu]) != value) return false;
    return true;
}

// The page-table entry of a kernel page (its table exists), through the
// recursive window of the kernel directory all these threads run in.
volatile unsigned long* page_entry(unsigned long address) {
    return word(mem::RECURSIVE_WINDOW + (address >> 12) * 4);
}

// Page faults while a probe is armed: count it and let the faulting read
// complete from the recovery frame, on this processor only. Anything else is
// a real fault.
void probe_fault(kernel::Registers* frame) {
    const unsigned long page = read_cr2() & mem::PAGE_FRAME_MASK;
    if (smp::load(request_kind) != PROBE_UNMAPPED || page != smp::load(request_address) ||
        (*page_entry(page) & mem::PAGE_PRESENT) != 0) {
        ++unexpected_faults;
        mem::hander_no_page(frame);
        return;
    }
    *page_entry(page) = recovery_frame | mem::PAGE_WRITABLE | mem::PAGE_PRESENT;
    invalidate_local(page);
    ++faults[smp::current_cpu()];
}

// Serves the current request once per processor.
void serve() {
    const unsigned long cpu = smp::current_cpu();
    const unsigned long phase = smp::load(request_phase);
    if (phase == 0 || smp::load(served_phase[cpu]) == phase) return;
    const unsigned long address = smp::load(request_address);
    switch (smp::load(request_kind)) {
        case READ_WORD:
            seen[cpu] = word(address)[0];
            break;
        case CHECK_PAGES:
            wrong_pages[cpu] = 0;
            for (unsigned long i = 0; i < BATCH_COUNT; ++i)
                if (word(address + i * mem::PAGE_SIZE)[i] != page_value(i)) ++wrong_pages[cpu];
            break;
        case PROBE_UNMAPPED:
            seen[cpu] = word(address)[0];  // faults unless this processor's TLB is stale
            *page_entry(address) = 0;      // for the next processor
            invalidate_local(address);
            break;
    }
    smp::store(served_phase[cpu], phase);
}

void reader(void*) {
    atomic_increment(&readers_running);
    while (smp::load(stop_readers) == 0) {
        serve();
        kernel::thread_sleep(1);
    }
    smp::store(readers_running, smp::load(readers_running) - 1);
}

bool request_served() {
    const unsigned long phase = smp::load(request_phase);
    for (unsigned long cpu = 0; cpu < smp::MAX_CPUS; ++cpu)
        if (smp::load(smp::online[cpu]) && smp::load(served_phase[cpu]) != phase) return false;
    return true;
}

// Posts a request, serves it for processor 0 and waits until every other
// processor has served it. Thread 0 keeps processor 0 meanwhile, so the
// readers are picked up by the other processors' scheduling passes.
bool ask_everyone(Kind kind, unsigned long address) {
    {
        KernelLock lock;
        smp::store(request_kind, kind);
        smp::store(request_address, address);
        smp::store(request_phase, smp::load(request_phase) + 1);
        serve();
    }
    const unsigned long start = kernel::timer_get_ticks();
    const bool served = smp_checks::spin_until(request_served, REQUEST_BOUND_TICKS);
    _kprintf("[smp-tlb] request %u %s after %u ticks\n", request_phase,
             served ? "served by every processor" : "NOT served by every processor",
             kernel::timer_get_ticks() - start);
    return served;
}

bool everyone_saw(unsigned long value) {
    bool ok = true;
    for (unsigned long cpu = 0; cpu < smp::MAX_CPUS; ++cpu) {
        if (!smp::load(smp::online[cpu]) || seen[cpu] == value) continue;
        _kprintf("[smp-tlb] processor %u read 0x%x, wanted 0x%x\n", cpu, seen[cpu], value);
        ok = false;
    }
    return ok;
}

bool everyone_faulted_once() {
    bool ok = true;
    for (unsigned long cpu = 0; cpu < smp::MAX_CPUS; ++cpu) {
        if (!smp::load(smp::online[cpu]) || faults[cpu] == 1) continue;
        _kprintf("[smp-tlb] processor %u faulted %u times\n", cpu, faults[cpu]);
        ok = false;
    }
    return ok;
}

// Every processor faults on `page` (which must be unmapped, and which every
// processor has read before) and reads the recovery frame.
bool probe_everyone(unsigned long page) {
    for (unsigned long& count : faults) count = 0;
    kernel::interrupt_register(PAGE_FAULT_VECTOR, probe_fault);
    const bool served = ask_everyone(PROBE_UNMAPPED, page);
    kernel::interrupt_register(PAGE_FAULT_VECTOR, mem::hander_no_page);
    return served && everyone_faulted_once() && everyone_saw(VALUE_RECOVERY);
}

void check_remap_and_unmap(unsigned long frame_a, unsigned long frame_b) {
    {
        KernelLock lock;
        map(PROBE_PAGE, frame_a);
    }
    selftest::check(ask_everyone(READ_WORD, PROBE_PAGE) && everyone_saw(VALUE_A), "every processor reads page A");
    unsigned long before, after;
    {
        KernelLock lock;
        before = generation();
        unmap(PROBE_PAGE);
        map(PROBE_PAGE, frame_b);
        after = generation();
        selftest::check(after > before && acknowledged(after), "the remap was acknowledged by every processor");
    }
    selftest::check(ask_everyone(READ_WORD, PROBE_PAGE) && everyone_saw(VALUE_B),
                    "after a remap every processor reads the new frame");
    {
        KernelLock lock;
        unmap(PROBE_PAGE);
    }
    selftest::check(probe_everyone(PROBE_PAGE), "after an unmap the page faults on every processor");
}

void check_batches() {
    unsigned long frames[BATCH_COUNT] = {};
    bool have = true;
    for (unsigned long i = 0; i < BATCH_COUNT && have; ++i) {
        KernelLock lock;
        frames[i] = filled_frame(page_value(i));
        have = frames[i] != 0;
    }
    selftest::check(have, "frames for the batch");
    if (!have) return;

    {
        KernelLock lock;
        const unsigned long before = generation();
        bool mapped = true;
        {
            kernel::smp::NewMappingBatch batch;
            for (unsigned long i = 0; i < BATCH_COUNT; ++i) mapped = map(BATCH_PAGES + i * mem::PAGE_SIZE, frames[i]) && mapped;
            selftest::check(generation() == before, "no TLB interrupts while the batch is open");
        }
        const unsigned long after = generation();
        _kprintf("[smp-tlb] 100 mappings in a batch: %u round(s)\n", after - before);
        selftest::check(mapped, "100 pages mapped");
        selftest::check(after == before + 1 && acknowledged(after), "a batch of 100 mappings costs one round");
    }
    selftest::check(ask_everyone(CHECK_PAGES, BATCH_PAGES), "every processor checked the batch");
    bool right = true;
    for (unsigned long cpu = 0; cpu < smp::MAX_CPUS; ++cpu)
        if (smp::load(smp::online[cpu]) && wrong_pages[cpu] != 0) right = false;
    selftest::check(right, "every processor sees all 100 new pages");

    // Unmapping in a batch: one round too, after which no processor may
    // still reach a page (every one of them read page 57 just before).
    {
        KernelLock lock;
        const unsigned long before = generation();
        bool unmapped = true;
        {
            kernel::smp::NewMappingBatch batch;
            for (unsigned long i = 0; i < BATCH_COUNT; ++i) unmapped = unmap(BATCH_PAGES + i * mem::PAGE_SIZE) && unmapped;
        }
        selftest::check(unmapped && generation() == before + 1 && acknowledged(before + 1),
                        "a batch of 100 unmappings costs one round");
    }
    selftest::check(probe_everyone(BATCH_PAGES + 57 * mem::PAGE_SIZE),
                    "after the batch every processor faults on an unmapped page");

    // One by one: at least one round per mapping.
    {
        KernelLock lock;
        const unsigned long before = generation();
        for (unsigned long i = 0; i < 3; ++i) map(SINGLE_PAGES + i * mem::PAGE_SIZE, frames[i]);
        const unsigned long rounds = generation() - before;
        _kprintf("[smp-tlb] 3 mappings without a batch: %u rounds\n", rounds);
        selftest::check(rounds >= 3, "mappings outside a batch flush at once");
        for (unsigned long i = 0; i < 3; ++i) unmap(SINGLE_PAGES + i * mem::PAGE_SIZE);
    }

    // Nested batches: the round goes out when the outermost one ends.
    {
        KernelLock lock;
        const unsigned long before = generation();
        {
            kernel::smp::NewMappingBatch outer;
            map(NESTED_PAGES, frames[3]);
            {
                kernel::smp::NewMappingBatch inner;
                map(NESTED_PAGES + mem::PAGE_SIZE, frames[4]);
            }
            selftest::check(generation() == before, "an inner batch sends nothing when it ends");
            map(NESTED_PAGES + 2 * mem::PAGE_SIZE, frames[5]);
        }
        selftest::check(generation() == before + 1 && acknowledged(before + 1),
                        "nested batches send one round when the outermost ends");
        for (unsigned long i = 0; i < 3; ++i) unmap(NESTED_PAGES + i * mem::PAGE_SIZE);
    }

    KernelLock lock;
    for (unsigned long frame : frames) vmm.release_page_frame_4k(frame);
}

void check_rendezvous(unsigned long frame_a, unsigned long frame_b) {
    unsigned long parks_before[smp::MAX_CPUS];
    for (unsigned long cpu = 0; cpu < smp::MAX_CPUS; ++cpu) parks_before[cpu] = smp::load(smp::park_count[cpu]);
    auto parked_times = [&](unsigned long times) {
        for (unsigned long cpu = 1; cpu < smp::MAX_CPUS; ++cpu)
            if (smp::load(smp::online[cpu]) && smp::load(smp::park_count[cpu]) != parks_before[cpu] + times)
                return false;
        return true;
    };

    {
        KernelLock lock;
        map(PROBE_PAGE, frame_a);
    }
    selftest::check(ask_everyone(READ_WORD, PROBE_PAGE) && everyone_saw(VALUE_A), "every processor reads page A again");
    {
        KernelLock lock;
        {
            kernel::smp::CpuRendezvous outer;
            selftest::check(others_parked(1) && parked_times(1), "a rendezvous parks every other processor once");
            {
                kernel::smp::CpuRendezvous inner;
                selftest::check(others_parked(1) && parked_times(1), "a nested rendezvous parks nobody again");
            }
            selftest::check(others_parked(1) && smp::load(smp::park_requested) == 1,
                            "the inner rendezvous does not release the others");
            // Changed while they are parked: they flush by polling.
            const unsigned long before = generation();
            unmap(PROBE_PAGE);
            map(PROBE_PAGE, frame_b);
            selftest::check(generation() > before && acknowledged(generation()),
                            "parked processors flush without interrupts");
        }
        selftest::check(others_parked(0), "the outer rendezvous releases every processor");
    }
    smp_checks::sleep_until([] { return false; }, 5);
    selftest::check(parked_times(1), "each processor was parked exactly once");
    selftest::check(ask_everyone(READ_WORD, PROBE_PAGE) && everyone_saw(VALUE_B),
                    "a remap made during the rendezvous is seen by every processor");
    KernelLock lock;
    unmap(PROBE_PAGE);
}

}  // namespace

extern "C" void kernel_selftest() {
    if (!smp_checks::prepare(true)) return selftest::finish();
    const unsigned long online = smp::online_count();

    unsigned long frame_a, frame_b;
    {
        KernelLock lock;
        frame_a = filled_frame(VALUE_A);
        frame_b = filled_frame(VALUE_B);
        recovery_frame = filled_frame(VALUE_RECOVERY);
    }
    if (frame_a == 0 || frame_b == 0 || recovery_frame == 0) {
        selftest::check(false, "frames for the checks");
        return selftest::finish();
    }

    bool created = true;
    {
        KernelLock lock;  // released processors: the heap may only grow under the lock
        for (unsigned long i = 0; i < 2 * online + 1; ++i)
            created = kernel::thread_create(reader, nullptr) > 0 && created;
    }
    selftest::check(created, "reader threads created");

    check_remap_and_unmap(frame_a, frame_b);
    check_batches();
    check_rendezvous(frame_a, frame_b);

    smp::store(stop_readers, 1);
    smp_checks::sleep_until([] { return smp::load(readers_running) == 0; }, REQUEST_BOUND_TICKS);
    selftest::check(unexpected_faults == 0, "no other page faults");
    {
        KernelLock lock;
        vmm.release_page_frame_4k(frame_a);
        vmm.release_page_frame_4k(frame_b);
        vmm.release_page_frame_4k(recovery_frame);
    }
    selftest::finish();
}
