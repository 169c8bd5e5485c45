// Processor discovery: finds the RSDP, the RSDT and the MADT and lists the
// enabled processor local APIC and x2APIC entries. Runs during bring-up,
// before paging, reading the tables at their physical addresses.
#include "smp/topology.h"

#include "arch/i386/cpu.h"
#include "smp/acpi.h"

namespace kernel::smp {

namespace {

// Where the RSDP may lie besides the extended BIOS data area.
constexpr unsigned long BIOS_SCAN_BEGIN = 0xE0000;
constexpr unsigned long BIOS_SCAN_END = 0x100000;
// Real-mode segment of the extended BIOS data area, and how much of it is searched.
constexpr unsigned long EBDA_SEGMENT_POINTER = 0x40E;
constexpr unsigned long EBDA_SCAN_LENGTH = 1024;
constexpr unsigned long RSDP_ALIGNMENT = 16;
constexpr unsigned long RSDP_CHECKSUM_LENGTH = 20;
constexpr unsigned long RSDP_RSDT_ADDRESS = 16;

// Highest address any byte of a table may reach, and the largest table taken.
constexpr unsigned long PHYSICAL_LIMIT = 0xFFFFF000;
constexpr unsigned long MAX_TABLE_LENGTH = 0x100000;

// Standard table header.
constexpr unsigned long HEADER_LENGTH = 36;
constexpr unsigned long HEADER_LENGTH_FIELD = 4;

// MADT layout.
constexpr unsigned long MADT_LOCAL_APIC_ADDRESS = 36;
constexpr unsigned long MADT_STRUCTURES = 44;
constexpr unsigned long MADT_MIN_LENGTH = 44;
constexpr unsigned long MADT_LOCAL_APIC = 0;
constexpr unsigned long MADT_LOCAL_APIC_LENGTH = 8;
constexpr unsigned long MADT_LOCAL_X2APIC = 9;
constexpr unsigned long MADT_LOCAL_X2APIC_LENGTH = 16;
constexpr unsigned long MADT_ENABLED = 1;

unsigned long read8(unsigned long address) { return *firmware::physical_pointer(address); }
unsigned long read16(unsigned long address) { return read8(address) | read8(address + 1) << 8; }
unsigned long read32(unsigned long address) {
    return read16(address) | read16(address + 2) << 16;
}

// The first n bytes at `address` are those of `text`.
bool matches(unsigned long address, const char* text, unsigned long n) {
    for (unsigned long i = 0; i < n; ++i)
        if (read8(address + i) != static_cast<unsigned char>(text[i])) return false;
    return true;
}

// The 8-bit sum of the n bytes at `address` is 0.
bool checksum_valid(unsigned long address, unsigned long n) {
    unsigned char sum = 0;
    for (unsigned long i = 0; i < n; ++i) sum = static_cast<unsigned char>(sum + read8(address + i));
    return sum == 0;
}

bool is_rsdp(unsigned long address) {
    return matches(address, "RSD PTR ", 8) && checksum_valid(address, RSDP_CHECKSUM_LENGTH);
}

// The RSDP: first in the first KiB of the extended BIOS data area, then in
// the BIOS area 0xE0000..0xFFFFF, on 16-byte boundaries. 0 if there is none.
unsigned long find_rsdp() {
    unsigned long ebda = read16(EBDA_SEGMENT_POINTER) * 16;
    for (unsigned long a = ebda; a < ebda + EBDA_SCAN_LENGTH && a < BIOS_SCAN_BEGIN;
         a += RSDP_ALIGNMENT)
        if (is_rsdp(a)) return a;
    for (unsigned long a = BIOS_SCAN_BEGIN; a < BIOS_SCAN_END; a += RSDP_ALIGNMENT)
        if (is_rsdp(a)) return a;
    return 0;
}

unsigned long table_length(unsigned long address) { return read32(address + HEADER_LENGTH_FIELD); }

// A table at `address` can be read if its header lies below the address
// limit and its length is at least `minimum`, at most 1 MiB and keeps it
// below the limit. The checksum is the caller's to check.
bool readable_table(unsigned long address, unsigned long minimum) {
    if (address == 0 || address > PHYSICAL_LIMIT - HEADER_LENGTH) return false;
    unsigned long length = table_length(address);
    return length >= minimum && length <= MAX_TABLE_LENGTH && address + length <= PHYSICAL_LIMIT;
}

// The RSDT named by the RSDP, or 0 if there is no valid one.
unsigned long find_rsdt() {
    unsigned long rsdp = find_rsdp();
    if (rsdp == 0) return 0;
    unsigned long rsdt = read32(rsdp + RSDP_RSDT_ADDRESS);
    if (!readable_table(rsdt, HEADER_LENGTH) || !matches(rsdt, "RSDT", 4)) return 0;
    unsigned long length = table_length(rsdt);
    if (length % 4 != 0 || !checksum_valid(rsdt, length)) return 0;
    return rsdt;
}

// The first RSDT entry that is a valid MADT, or 0.
unsigned long find_madt() {
    unsigned long rsdt = find_rsdt();
    if (rsdt == 0) return 0;
    unsigned long entries = (table_length(rsdt) - HEADER_LENGTH) / 4;
    for (unsigned long i = 0; i < entries; ++i) {
        unsigned long table = read32(rsdt + HEADER_LENGTH + i * 4);
        if (readable_table(table, MADT_MIN_LENGTH) && matches(table, "APIC", 4) &&
            checksum_valid(table, table_length(table)))
            return table;
    }
    return 0;
}

// Appends `id` unless the topology is full or already lists it.
void add_processor(CpuTopology& topology, unsigned long id) {
    if (topology.count >= MAX_CPUS) return;
    for (unsigned long i = 0; i < topology.count; ++i)
        if (topology.apic_ids[i] == id) return;
    topology.apic_ids[topology.count++] = id;
}

// Walks the MADT's interrupt controller structures and lists the enabled
// processors; stops at a malformed structure.
void read_madt(CpuTopology& topology, unsigned long madt) {
    topology.madt_found = true;
    topology.local_apic_address = read32(madt + MADT_LOCAL_APIC_ADDRESS);
    topology.has_local_apic = topology.local_apic_address != 0;

    unsigned long end = madt + table_length(madt);
    unsigned long entry = madt + MADT_STRUCTURES;
    while (end - entry >= 2) {
        unsigned long type = read8(entry);
        unsigned long length = read8(entry + 1);
        if (length < 2 || length > end - entry) break;
        if (type == MADT_LOCAL_APIC && length >= MADT_LOCAL_APIC_LENGTH) {
            if (read32(entry + 4) & MADT_ENABLED) add_processor(topology, read8(entry + 3));
        } else if (type == MADT_LOCAL_X2APIC && length >= MADT_LOCAL_X2APIC_LENGTH) {
            if (read32(entry + 8) & MADT_ENABLED) add_processor(topology, read32(entry + 4));
        }
        entry += length;
    }
}

// Initial local APIC id of the calling processor (CPUID leaf 1, EBX 31..24).
unsigned long calling_processor_apic_id() {
    unsigned long eax, ebx, ecx, edx;
    cpu_cpuid(1, &eax, &ebx, &ecx, &edx);
    return ebx >> 24;
}

}  // namespace

CpuTopology discover_cpus() {
    CpuTopology topology;
    unsigned long madt = find_madt();
    if (madt != 0) read_madt(topology, madt);
    if (topology.count == 0) add_processor(topology, calling_processor_apic_id());
    return topology;
}

}  // namespace kernel::smp
