// Descriptor tables: each processor's GDT and TSS, and the IDT shared by all
// processors, together with the set-up of the two 8259A interrupt controllers.
#pragma once

#include "smp/smp.h"

namespace kernel {

constexpr unsigned short KERNEL_CODE_SELECTOR = 0x08;
constexpr unsigned short KERNEL_DATA_SELECTOR = 0x10;
constexpr unsigned short USER_CODE_SELECTOR = 0x1B;
constexpr unsigned short USER_DATA_SELECTOR = 0x23;
constexpr unsigned short TSS_SELECTOR = 0x28;
// Descriptors 7 .. 7 + MAX_CPUS - 1 are one per processor: processor i's
// own GDT has an empty LDT at 7 + i (the others are null there) and its LDT
// register holds that selector, so that one sldt tells smp::current_cpu the
// index (cpu_ldt_index, interrupt.S). Nothing ever uses the LDT itself.
constexpr unsigned long FIRST_CPU_LDT_ENTRY = 7;
constexpr unsigned long GDT_ENTRY_COUNT = FIRST_CPU_LDT_ENTRY + smp::MAX_CPUS;
constexpr unsigned short cpu_ldt_selector(unsigned long cpu) {
    return static_cast<unsigned short>((FIRST_CPU_LDT_ENTRY + cpu) * 8);
}
constexpr unsigned long IDT_ENTRY_COUNT = 256;

// One segment descriptor in the hardware format.
struct GdtEntry {
    unsigned short limit_low;
    unsigned short base_low;
    unsigned char base_middle;
    unsigned char access;
    unsigned char granularity;  // flags in the high nibble, limit bits 16..19 in the low one
    unsigned char base_high;
};
static_assert(sizeof(GdtEntry) == 8, "a descriptor is eight bytes");

// The six-byte image loaded by lgdt.
struct [[gnu::packed]] GdtPointer {
    unsigned short limit;
    unsigned long base;
};
static_assert(sizeof(GdtPointer) == 6, "a GDTR image is six bytes");

// The hardware 32-bit task-state segment. Only esp0/ss0 matter: they give
// the processor its ring-0 stack when an interrupt arrives in ring 3.
struct Tss {
    unsigned long prev_task;
    unsigned long esp0, ss0;
    unsigned long esp1, ss1;
    unsigned long esp2, ss2;
    unsigned long cr3, eip, eflags;
    unsigned long eax, ecx, edx, ebx, esp, ebp, esi, edi;
    unsigned long es, cs, ss, ds, fs, gs;
    unsigned long ldt;
    unsigned short trap;
    unsigned short iomap_base;
};
static_assert(sizeof(Tss) == 104, "the 32-bit TSS is 104 bytes");

// One interrupt gate in the hardware format.
struct IdtEntry {
    unsigned short offset_low;
    unsigned short selector;
    unsigned char zero;
    unsigned char flags;
    unsigned short offset_high;
};
static_assert(sizeof(IdtEntry) == 8, "a gate is eight bytes");

// The six-byte image loaded by lidt.
struct [[gnu::packed]] IdtPointer {
    unsigned short limit;
    unsigned long base;
};
static_assert(sizeof(IdtPointer) == 6, "an IDTR image is six bytes");

// Per-processor tables, indexed by smp::current_cpu().
extern GdtEntry cpu_gdt_entries[smp::MAX_CPUS][GDT_ENTRY_COUNT];
extern GdtPointer cpu_gdt_pointers[smp::MAX_CPUS];
extern Tss cpu_tss[smp::MAX_CPUS];
// The one IDT of the system, written by the bootstrap processor only.
extern IdtEntry g_idt_entries[IDT_ENTRY_COUNT];
extern IdtPointer g_idt_pointer;

// Bootstrap processor: builds and loads its GDT and TSS, builds the IDT,
// remaps and masks the interrupt controllers, loads the IDT, clears the
// handler table and registers cpu_zero_div_error for vector 0.
void descriptor_tables_initialize();

// Application processor: builds and loads its own GDT and TSS, then loads
// the IDT already built by the bootstrap processor.
void descriptor_tables_initialize_ap();

// Sets the ring-0 stack (esp0 = top, ss0 = kernel data) of the calling
// processor's TSS, used by the next interrupt that arrives in ring 3.
void set_kernel_stack(unsigned long top);

}  // namespace kernel

// Table loaders (gdt.S, idt.S).
extern "C" {
// Loads the GDTR, 0x10 into DS, ES, FS, GS and SS, and 0x08 into CS.
void flush_gdt(kernel::GdtPointer* pointer);
// Loads the task register with 0x28.
void flush_tss();
// Loads the LDT register with `selector` (lldt).
void load_ldt(unsigned short selector);
// Loads the IDTR.
void flush_idt(kernel::IdtPointer* pointer);
}
