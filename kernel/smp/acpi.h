// ACPI power-off: finds the PM1 control ports in the FADT and the S5 sleep
// types in the DSDT during bring-up, and switches the machine off on request.
// Also the window through which the ACPI readers see physical memory.
#pragma once

namespace firmware {

// Reads the FADT and the DSDT's `_S5_` package (before paging, tables at
// their physical addresses) and keeps the PM1a/PM1b control ports and the
// S5 sleep types. Returns true if power-off is possible; otherwise power-off
// stays unavailable.
bool initialize_power_off();

// Parks the other processors, disables interrupts, writes SLP_TYP | SLP_EN
// to PM1a (and PM1b if present) and halts for ever. Returns false, doing
// nothing, if `initialize_power_off` did not succeed.
bool power_off();

// The memory at `address` (physical). In the kernel the tables are read
// before paging, so this is the address itself.
const unsigned char* physical_pointer(unsigned long address);

// Host tests only: makes `physical_zero` the host address that stands for
// physical address 0. Addresses wrap modulo 2^32, so one host buffer can
// hold both the top of the 4 GiB space and the first megabyte.
void set_physical_memory_for_test(const void* physical_zero);

}  // namespace firmware
