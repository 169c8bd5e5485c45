// Host stand-ins for flush_gdt, flush_tss, load_ldt, flush_idt and the entry stubs.
#include "fake_tables.h"

namespace {
// Counts the descriptor-table and register loads made by the code under test, without touching any
// processor register, and keeps the last GDT and IDT pointers and the last LDT selector. flush_tss
// and load_ldt also look into the GDT recorded by the latest flush_gdt, so they capture an access
// byte only once a GDT has been loaded. The assembly block at the end supplies the entry stub
// symbols.
fake::TableLoads loads;
}

namespace fake {
void reset_tables() { loads = TableLoads{}; }
const TableLoads& table_loads() { return loads; }
}  // namespace fake

extern "C" {
void flush_gdt(kernel::GdtPointer* pointer) {
    ++loads.gdt_loads;
    loads.last_gdt = pointer;
}
void flush_tss() {
    ++loads.tss_loads;
    if (loads.last_gdt != nullptr) {
        const auto* table = reinterpret_cast<const kernel::GdtEntry*>(loads.last_gdt->base);
        // The byte is copied at the moment of the load, so later changes to the descriptor do not
        // alter what a test reads.
        loads.tss_access_at_load = table[kernel::TSS_SELECTOR / 8].access;
    }
}
void load_ldt(unsigned short selector) {
    ++loads.ldt_loads;
    loads.last_ldt = selector;
    if (loads.last_gdt != nullptr) {
        const auto* table = reinterpret_cast<const kernel::GdtEntry*>(loads.last_gdt->base);
        // Dividing by 8 drops the low three bits of the selector: 0x30 and 0x33 both pick entry 6.
        loads.ldt_access_at_load = table[selector / 8].access;
    }
}
void flush_idt(kernel::IdtPointer* pointer) {
    ++loads.idt_loads;
    loads.last_idt = pointer;
}
}

// Distinct addresses for every entry stub the IDT refers to.
#define FAKE_STUB(name) ".globl " #name "\n" #name ": ret\n"
// Each label is followed by its own ret instruction, which keeps two neighbouring stubs from
// sharing an address.
asm(".text\n"
    FAKE_STUB(isr0) FAKE_STUB(isr1) FAKE_STUB(isr2) FAKE_STUB(isr3) FAKE_STUB(isr4) FAKE_STUB(isr5)
    FAKE_STUB(isr6) FAKE_STUB(isr7) FAKE_STUB(isr8) FAKE_STUB(isr9) FAKE_STUB(isr10) FAKE_STUB(isr11)
    FAKE_STUB(isr12) FAKE_STUB(isr13) FAKE_STUB(isr14) FAKE_STUB(isr15) FAKE_STUB(isr16) FAKE_STUB(isr17)
    FAKE_STUB(isr18) FAKE_STUB(isr19) FAKE_STUB(isr20) FAKE_STUB(isr21) FAKE_STUB(isr22) FAKE_STUB(isr23)
    FAKE_STUB(isr24) FAKE_STUB(isr25) FAKE_STUB(isr26) FAKE_STUB(isr27) FAKE_STUB(isr28) FAKE_STUB(isr29)
    FAKE_STUB(isr30) FAKE_STUB(isr31) FAKE_STUB(isr128) FAKE_STUB(isr129) FAKE_STUB(isr208) FAKE_STUB(isr225)
    FAKE_STUB(isr242) FAKE_STUB(isr255) FAKE_STUB(irq0) FAKE_STUB(irq1) FAKE_STUB(irq2) FAKE_STUB(irq3)
    FAKE_STUB(irq4) FAKE_STUB(irq5) FAKE_STUB(irq6) FAKE_STUB(irq7) FAKE_STUB(irq8) FAKE_STUB(irq9)
    FAKE_STUB(irq10) FAKE_STUB(irq11) FAKE_STUB(irq12) FAKE_STUB(irq13) FAKE_STUB(irq14) FAKE_STUB(irq15));
