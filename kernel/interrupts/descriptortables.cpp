// Descriptor tables: builds each processor's GDT and TSS and the shared IDT,
// and programs the two 8259A interrupt controllers on the way.
#include "interrupts/descriptortables.h"

#include "arch/i386/cpu.h"
#include "interrupts/isr.h"
#include "smp/smp.h"

// Entry stubs of interrupt.S.
#define DIDED_EXCEPTION_STUBS(X)                                                               \
    X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15)     \
    X(16) X(17) X(18) X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29)      \
    X(30) X(31)
#define DIDED_IRQ_STUBS(X)                                                                     \
    X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15)

extern "C" {
#define DIDED_DECLARE_ISR(n) void isr##n();
#define DIDED_DECLARE_IRQ(n) void irq##n();
DIDED_EXCEPTION_STUBS(DIDED_DECLARE_ISR)
DIDED_IRQ_STUBS(DIDED_DECLARE_IRQ)
void isr128();
void isr129();
void isr208();
void isr225();
void isr242();
void isr255();
#undef DIDED_DECLARE_ISR
#undef DIDED_DECLARE_IRQ
}

namespace kernel {

alignas(8) GdtEntry cpu_gdt_entries[smp::MAX_CPUS][GDT_ENTRY_COUNT];
GdtPointer cpu_gdt_pointers[smp::MAX_CPUS];
alignas(8) Tss cpu_tss[smp::MAX_CPUS];
alignas(8) IdtEntry g_idt_entries[IDT_ENTRY_COUNT];
IdtPointer g_idt_pointer;

namespace {

constexpr unsigned char GATE_KERNEL = 0x8E;  // present, DPL 0, 32-bit interrupt gate
constexpr unsigned char GATE_USER = 0xEE;    // present, DPL 3, 32-bit interrupt gate
constexpr unsigned char TSS_AVAILABLE = 0x89;
constexpr unsigned char LDT_PRESENT = 0x82;  // present, DPL 0, system type 2 (LDT)
constexpr unsigned char FLAGS_4K_32BIT = 0xC0;
constexpr unsigned long FLAT_LIMIT = 0xFFFFF;
constexpr unsigned short TSS_IOMAP_BEYOND_LIMIT = sizeof(Tss);

constexpr unsigned short PIC1_COMMAND = 0x20;
constexpr unsigned short PIC1_DATA = 0x21;
constexpr unsigned short PIC2_COMMAND = 0xA0;
constexpr unsigned short PIC2_DATA = 0xA1;

// Writes descriptor `index` of the calling processor's GDT. The granularity
// byte takes the high nibble of `granularity` and bits 16..19 of `limit`.
void set_gdt_entry(long index, unsigned long base, unsigned long limit, unsigned char access,
                   unsigned char granularity) {
    GdtEntry& entry = cpu_gdt_entries[smp::current_cpu()][index];
    entry.limit_low = static_cast<unsigned short>(limit & 0xFFFF);
    entry.base_low = static_cast<unsigned short>(base & 0xFFFF);
    entry.base_middle = static_cast<unsigned char>((base >> 16) & 0xFF);
    entry.access = access;
    entry.granularity =
        static_cast<unsigned char>((granularity & 0xF0) | ((limit >> 16) & 0x0F));
    entry.base_high = static_cast<unsigned char>((base >> 24) & 0xFF);
}

// Writes one IDT gate.
void set_idt_entry(unsigned char vector, unsigned long handler, unsigned short selector,
                   unsigned char flags) {
    IdtEntry& gate = g_idt_entries[vector];
    gate.offset_low = static_cast<unsigned short>(handler & 0xFFFF);
    gate.selector = selector;
    gate.zero = 0;
    gate.flags = flags;
    gate.offset_high = static_cast<unsigned short>((handler >> 16) & 0xFFFF);
}

unsigned long stub_address(void (*stub)()) { return reinterpret_cast<unsigned long>(stub); }

// Builds and loads the calling processor's GDT and TSS. Descriptor 5 is
// always rewritten as an available TSS, so reloading the task register works
// even after the processor has marked it busy.
void gdt_initialize() {
    const unsigned long cpu = smp::current_cpu();
    GdtPointer& pointer = cpu_gdt_pointers[cpu];
    pointer.limit = sizeof(GdtEntry) * GDT_ENTRY_COUNT - 1;
    pointer.base = reinterpret_cast<unsigned long>(&cpu_gdt_entries[cpu][0]);

    set_gdt_entry(0, 0, 0, 0x00, 0x00);
    set_gdt_entry(1, 0, FLAT_LIMIT, 0x9A, FLAGS_4K_32BIT);
    set_gdt_entry(2, 0, FLAT_LIMIT, 0x92, FLAGS_4K_32BIT);
    set_gdt_entry(3, 0, FLAT_LIMIT, 0xFA, FLAGS_4K_32BIT);
    set_gdt_entry(4, 0, FLAT_LIMIT, 0xF2, FLAGS_4K_32BIT);

    Tss& tss = cpu_tss[cpu];
    tss = Tss{};
    tss.iomap_base = TSS_IOMAP_BEYOND_LIMIT;
    tss.esp0 = 0;
    tss.ss0 = KERNEL_DATA_SELECTOR;
    tss.cs = USER_CODE_SELECTOR;
    tss.ss = tss.ds = tss.es = tss.fs = tss.gs = USER_DATA_SELECTOR;

    set_gdt_entry(5, reinterpret_cast<unsigned long>(&tss), sizeof(Tss) - 1, TSS_AVAILABLE, 0x00);
    set_gdt_entry(6, 0, FLAT_LIMIT, 0x80, FLAGS_4K_32BIT);
    // This processor's LDT descriptor: one null entry (the GDT's own entry 0).
    for (unsigned long i = FIRST_CPU_LDT_ENTRY; i < GDT_ENTRY_COUNT; ++i) set_gdt_entry(i, 0, 0, 0x00, 0x00);
    set_gdt_entry(FIRST_CPU_LDT_ENTRY + cpu, reinterpret_cast<unsigned long>(&cpu_gdt_entries[cpu][0]),
                  sizeof(GdtEntry) - 1, LDT_PRESENT, 0x00);

    flush_gdt(&pointer);
    flush_tss();
    load_ldt(cpu_ldt_selector(cpu));
}

// Remaps the legacy lines to vectors 0x20..0x2F and masks everything except
// lines 0 and 1. The writes go out back to back, in this order.
void pic_initialize() {
    outb(PIC1_COMMAND, 0x11);
    outb(PIC2_COMMAND, 0x11);
    outb(PIC1_DATA, 0x20);
    outb(PIC2_DATA, 0x28);
    outb(PIC1_DATA, 0x04);
    outb(PIC2_DATA, 0x02);
    outb(PIC1_DATA, 0x01);
    outb(PIC2_DATA, 0x01);
    outb(PIC1_DATA, 0xFC);
    outb(PIC2_DATA, 0xFF);
}

// Builds the shared IDT, sets up the interrupt controllers and loads the IDT.
void idt_initialize() {
    g_idt_pointer.limit = sizeof(IdtEntry) * IDT_ENTRY_COUNT - 1;
    g_idt_pointer.base = reinterpret_cast<unsigned long>(&g_idt_entries[0]);
    for (IdtEntry& gate : g_idt_entries) gate = IdtEntry{};

    pic_initialize();

#define DIDED_SET_ISR(n) set_idt_entry(n, stub_address(isr##n), KERNEL_CODE_SELECTOR, GATE_KERNEL);
#define DIDED_SET_IRQ(n) \
    set_idt_entry(0x20 + n, stub_address(irq##n), KERNEL_CODE_SELECTOR, GATE_KERNEL);
    DIDED_EXCEPTION_STUBS(DIDED_SET_ISR)
    DIDED_IRQ_STUBS(DIDED_SET_IRQ)
#undef DIDED_SET_ISR
#undef DIDED_SET_IRQ
    set_idt_entry(0x80, stub_address(isr128), KERNEL_CODE_SELECTOR, GATE_USER);
    set_idt_entry(0x81, stub_address(isr129), KERNEL_CODE_SELECTOR, GATE_KERNEL);
    set_idt_entry(smp::TIMER_VECTOR, stub_address(isr208), KERNEL_CODE_SELECTOR, GATE_KERNEL);
    set_idt_entry(smp::TLB_VECTOR, stub_address(isr225), KERNEL_CODE_SELECTOR, GATE_KERNEL);
    set_idt_entry(smp::PARK_VECTOR, stub_address(isr242), KERNEL_CODE_SELECTOR, GATE_KERNEL);
    set_idt_entry(smp::SPURIOUS_VECTOR, stub_address(isr255), KERNEL_CODE_SELECTOR, GATE_KERNEL);

    flush_idt(&g_idt_pointer);
}

}  // namespace

void descriptor_tables_initialize() {
    gdt_initialize();
    idt_initialize();
    interrupt_clear_handlers();
    interrupt_register(0, cpu_zero_div_error);
}

void descriptor_tables_initialize_ap() {
    gdt_initialize();
    flush_idt(&g_idt_pointer);
}

void set_kernel_stack(unsigned long top) {
    Tss& tss = cpu_tss[smp::current_cpu()];
    tss.ss0 = KERNEL_DATA_SELECTOR;
    tss.esp0 = top;
}

}  // namespace kernel
