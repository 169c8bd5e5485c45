// ACPI: the readers of the firmware's tables (RSDP, RSDT and the tables it
// lists) shared by processor discovery and power-off, and power-off itself:
// the PM1 control ports from the FADT and the S5 sleep types from the DSDT,
// found during bring-up, written on request.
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

// Table readers, at physical addresses (before paging, through
// physical_pointer). Every multi-byte value is little-endian.
namespace acpi {
constexpr unsigned long HEADER_LENGTH = 36;  // the standard table header

unsigned long read8(unsigned long address);
unsigned long read16(unsigned long address);
unsigned long read32(unsigned long address);
// The first n bytes at `address` are those of `text`.
bool matches(unsigned long address, const char* text, unsigned long n);
// The length field of the table header at `address`.
unsigned long table_length(unsigned long address);
// A table at `address` is taken if its header lies below 0xFFFFF000, its
// length is at least `minimum`, at most 1 MiB and keeps it below that limit,
// and its bytes sum to 0.
bool table_at(unsigned long address, unsigned long minimum);
// The first table listed by the RSDT (found through the RSDP, first in the
// first KiB of the extended BIOS data area, then in 0xE0000..0xFFFFF) with
// this signature that is taken with this minimum length; 0 if none.
unsigned long find_table(const char* signature, unsigned long minimum);
}  // namespace acpi

}  // namespace firmware
