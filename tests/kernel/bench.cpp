// Benchmark kernel: the benchmark program (user/tests/bench) runs as the first
// program in place of the desktop. Before it starts, this file
//
// - installs the bare gate at vector 0x82 (ring 3 may raise it): a handler
//   that is one `iret`, the limit a system call's round trip is measured
//   against;
// - wraps the keyboard's interrupt handler so that every keyboard interrupt
//   records the time-stamp counter and what it queued. The record is taken
//   when the handler is entered, after the dispatcher has taken the kernel
//   lock, so a wait for that lock is not counted.
//
// - once the program has ended, copies a whole screen's bytes (1024 x 768 x 4)
//   in ring 0 with the same word loop and the same distance between source
//   and destination as the program's plain copy, and reports
//   "[bench] m copy_screen_ring0 CYCLES" (median of seven), against which the
//   host checks the ring-3 copy.
//
// - times, in ring 0 and without contention (the other processors are not
//   released yet), the kernel lock's enter and leave as the dispatchers use
//   them and one processor lookup: "[bench] m lock_pair CYCLES" and
//   "[bench] m cpu_lookup CYCLES" (median batch of 1000, per operation), the
//   parts of a null call the host lists beside it.
//
// When the program has ended, the records go out on the serial port, one line
// each, for the host to pair with the program's own receive times:
//   "[bench-irq] COUNT"  then  "[bench-irq] k INDEX TSC QUEUED"
// where QUEUED is the character the interrupt queued, -1 when it queued none
// (a key release, a prefix) and -2 when it cannot tell (the queue was not
// empty before), and finally "[bench-irq] bitti".
#include "arch/i386/cpu.h"
#include "lib/convert.h"
#include "lib/kprint.h"
#include "devices/ps2_keyboard.h"
#include "devices/serial_device.h"
#include "interrupts/descriptortables.h"
#include "interrupts/isr.h"
#include "memory/alloc.h"
#include "smp/smp.h"
#include "task/user_mode.h"

// kernel/arch/i386/bench.S
extern "C" {
void bench_return_gate();
unsigned long long bench_read_tsc();
}

namespace kernel {
// The dispatcher's handler table (interrupts/isr.cpp); read here once to find
// the keyboard driver's handler, which this file wraps.
extern InterruptHandler g_interrupt_handlers[256];
}  // namespace kernel

namespace {

constexpr unsigned char BARE_GATE_VECTOR = 0x82;
constexpr unsigned char GATE_USER = 0xEE;  // present, DPL 3, 32-bit interrupt gate
constexpr unsigned char KEYBOARD_VECTOR = 33;
constexpr unsigned long RECORD_CAPACITY = 1024;
constexpr int QUEUED_NONE = -1;
constexpr int QUEUED_UNKNOWN = -2;
constexpr unsigned long SCREEN_WORDS = 1024 * 768;
// The destination lies this many words past the end of the source: an odd
// number of pages and a bit, so that no source page and destination page
// share an entry of a direct-mapped TLB of any power-of-two size (QEMU's
// soft TLB is one). user/tests/bench uses the same distance.
constexpr unsigned long COPY_GAP_WORDS = 37 * 1024 + 16;
constexpr unsigned long COPY_RUNS = 7;

struct KeyInterrupt {
    unsigned long long tsc;
    int queued;
};

KeyInterrupt records[RECORD_CAPACITY];
unsigned long record_count = 0;  // interrupts seen; those past the capacity are not kept
kernel::InterruptHandler keyboard_handler = nullptr;

void timed_keyboard_irq(kernel::Registers* frame) {
    const unsigned long long now = bench_read_tsc();
    const bool was_empty = device::keyboard_peek_char() < 0;
    keyboard_handler(frame);
    const int head = device::keyboard_peek_char();
    const int queued = !was_empty ? QUEUED_UNKNOWN : (head < 0 ? QUEUED_NONE : head);
    if (record_count < RECORD_CAPACITY) records[record_count] = {now, queued};
    ++record_count;
}

void install_bare_gate() {
    const unsigned long address = reinterpret_cast<unsigned long>(&bench_return_gate);
    kernel::IdtEntry& gate = kernel::g_idt_entries[BARE_GATE_VECTOR];
    gate.offset_low = static_cast<unsigned short>(address & 0xFFFF);
    gate.selector = kernel::KERNEL_CODE_SELECTOR;
    gate.zero = 0;
    gate.flags = GATE_USER;
    gate.offset_high = static_cast<unsigned short>(address >> 16);
}

void serial_number(long long value) {
    char digits[24];
    if (value < 0) {
        device::serial_write_char('-');
        value = -value;
    }
    lib::itoa_long_long(static_cast<unsigned long long>(value), digits, 10);
    device::serial_write_text(digits);
}

void report_records() {
    device::serial_write_text("[bench-irq] ");
    serial_number(static_cast<long long>(record_count));
    device::serial_write_text("\n");
    const unsigned long kept = record_count < RECORD_CAPACITY ? record_count : RECORD_CAPACITY;
    for (unsigned long i = 0; i < kept; ++i) {
        device::serial_write_text("[bench-irq] k ");
        serial_number(static_cast<long long>(i));
        device::serial_write_char(' ');
        serial_number(static_cast<long long>(records[i].tsc));
        device::serial_write_char(' ');
        serial_number(records[i].queued);
        device::serial_write_text("\n");
    }
    device::serial_write_text("[bench-irq] bitti\n");
}

// The plain copy: one 32-bit word at a time, never turned into a library call.
__attribute__((optimize("no-tree-loop-distribute-patterns"))) void copy_words(unsigned long* to,
                                                                               const unsigned long* from,
                                                                               unsigned long words) {
    for (unsigned long i = 0; i < words; ++i) to[i] = from[i];
}

// Sorts `count` samples (insertion sort) and returns the median.
unsigned long long median_of(unsigned long long* samples, unsigned long count) {
    for (unsigned long i = 1; i < count; ++i)
        for (unsigned long j = i; j > 0 && samples[j - 1] > samples[j]; --j) {
            const unsigned long long swap = samples[j];
            samples[j] = samples[j - 1];
            samples[j - 1] = swap;
        }
    return samples[count / 2];
}

void report_figure(const char* name, unsigned long long value) {
    device::serial_write_text("[bench] m ");
    device::serial_write_text(name);
    device::serial_write_char(' ');
    serial_number(static_cast<long long>(value));
    device::serial_write_text("\n");
}

// Cycles per call of `operation`: the median of 11 batches of 1000.
template <typename Operation>
unsigned long long ring0_per_call(Operation operation) {
    constexpr unsigned long BATCHES = 11, PER_BATCH = 1000;
    unsigned long long samples[BATCHES];
    for (unsigned long batch = 0; batch < BATCHES; ++batch) {
        const unsigned long long start = bench_read_tsc();
        for (unsigned long i = 0; i < PER_BATCH; ++i) operation();
        samples[batch] = (bench_read_tsc() - start) / PER_BATCH;
    }
    return median_of(samples, BATCHES);
}

void measure_lock_parts() {
    namespace smp = kernel::smp;
    const unsigned long depth = smp::suspend_kernel();  // this flow's own hold, given back below
    const bool enabled = (read_eflags() & EFLAGS_IF) != 0;
    disable_interrupt();
    report_figure("lock_pair", ring0_per_call([] {
        smp::kernel_enter_interrupts_off();
        smp::kernel_leave_interrupts_off();
    }));
    // The lookup's result goes to a volatile word so the loop keeps it.
    static volatile unsigned long sink;
    report_figure("cpu_lookup", ring0_per_call([] { sink = smp::current_cpu(); }));
    (void)sink;
    if (enabled) enable_interrupt();
    smp::resume_kernel(depth);
}

void measure_ring0_copy() {
    const unsigned long words = 2 * SCREEN_WORDS + COPY_GAP_WORDS;
    auto* block = static_cast<unsigned long*>(mem::MemAlloc::try_kmalloc(words * 4));
    if (block == nullptr) {
        device::serial_write_text("[bench] hata cekirdek kopyasi icin bellek yok\n");
        return;
    }
    unsigned long* from = block;
    unsigned long* to = block + SCREEN_WORDS + COPY_GAP_WORDS;
    for (unsigned long i = 0; i < SCREEN_WORDS; ++i) from[i] = 0xFF336699 + i;
    copy_words(to, from, SCREEN_WORDS);  // every page touched once before timing
    unsigned long long samples[COPY_RUNS];
    for (unsigned long run = 0; run < COPY_RUNS; ++run) {
        const unsigned long long start = bench_read_tsc();
        copy_words(to, from, SCREEN_WORDS);
        samples[run] = bench_read_tsc() - start;
    }
    report_figure("copy_screen_ring0", median_of(samples, COPY_RUNS));
    mem::MemAlloc::kfree(block);
}

}  // namespace

extern "C" void kernel_selftest() {
    measure_lock_parts();
    install_bare_gate();
    keyboard_handler = kernel::g_interrupt_handlers[KEYBOARD_VECTOR];
    if (keyboard_handler != nullptr) kernel::interrupt_register(KEYBOARD_VECTOR, timed_keyboard_irq);
    _kprintf("[bench] cekirdek hazir: yalin kapi 0x82, klavye zaman damgasi %s\n",
             keyboard_handler != nullptr ? "acik" : "yok");
    const int status = kernel::user_mode_run_desktop();
    _kprintf("Kullanici alani masaustu sonlandi: %d\n", status);
    // After the program: the 6 MiB this copy takes from the kernel heap would
    // otherwise move every later kernel buffer (window layers, the composed
    // screen) and with them the program's own figures. The other processors
    // run by now, so the heap is used under the kernel lock.
    kernel::smp::kernel_enter();
    measure_ring0_copy();
    kernel::smp::kernel_leave();
    report_records();
}
