// Host stand-ins for the table and register loaders of gdt.S and idt.S and for the
// interrupt entry stubs, whose addresses the IDT records.
#pragma once

#include "interrupts/descriptortables.h"

namespace fake {

struct TableLoads {
    unsigned long gdt_loads = 0;
    unsigned long tss_loads = 0;
    unsigned long idt_loads = 0;
    kernel::GdtPointer* last_gdt = nullptr;
    kernel::IdtPointer* last_idt = nullptr;
    // Access byte of descriptor 5 (the TSS) of the loaded GDT when the task
    // register was last loaded.
    unsigned char tss_access_at_load = 0;
    unsigned long ldt_loads = 0;
    unsigned short last_ldt = 0;  // selector of the last LDT register load
    // Access byte of the descriptor that selector names in the loaded GDT, at that load.
    unsigned char ldt_access_at_load = 0;
};

void reset_tables();
const TableLoads& table_loads();

}  // namespace fake
