// Processor discovery: lists the enabled processor local APIC and x2APIC
// entries of the MADT. Runs during bring-up, before paging, reading the
// tables at their physical addresses through the ACPI table readers.
#include "smp/topology.h"

#include "arch/i386/cpu.h"
#include "lib/kprint.h"
#include "firmware/acpi.h"

namespace kernel::smp {

namespace {

// MADT layout.
constexpr unsigned long MADT_LOCAL_APIC_ADDRESS = 36;
constexpr unsigned long MADT_STRUCTURES = 44;
constexpr unsigned long MADT_MIN_LENGTH = 44;
constexpr unsigned long MADT_LOCAL_APIC = 0;
constexpr unsigned long MADT_LOCAL_APIC_LENGTH = 8;
constexpr unsigned long MADT_LOCAL_X2APIC = 9;
constexpr unsigned long MADT_LOCAL_X2APIC_LENGTH = 16;
constexpr unsigned long MADT_ENABLED = 1;

using firmware::acpi::read32;
using firmware::acpi::read8;
using firmware::acpi::table_length;

// Appends `id` unless the topology already lists it or is full; false when
// it was left out for lack of room.
bool add_processor(CpuTopology& topology, unsigned long id) {
    for (unsigned long i = 0; i < topology.count; ++i)
        if (topology.apic_ids[i] == id) return true;
    if (topology.count >= MAX_CPUS) return false;
    topology.apic_ids[topology.count++] = id;
    return true;
}

// Walks the MADT's interrupt controller structures and lists the enabled
// processors; stops at a malformed structure.
void read_madt(CpuTopology& topology, unsigned long madt) {
    topology.madt_found = true;
    topology.local_apic_address = read32(madt + MADT_LOCAL_APIC_ADDRESS);
    topology.has_local_apic = topology.local_apic_address != 0;

    unsigned long end = madt + table_length(madt);
    unsigned long entry = madt + MADT_STRUCTURES;
    unsigned long left_out = 0;
    while (end - entry >= 2) {
        unsigned long type = read8(entry);
        unsigned long length = read8(entry + 1);
        if (length < 2 || length > end - entry) {
            _kprintf("[SMP] MADT: bozuk girdi (tur %u, uzunluk %u); sonrasi okunmadi.\n", type, length);
            break;
        }
        bool added = true;
        if (type == MADT_LOCAL_APIC && length >= MADT_LOCAL_APIC_LENGTH) {
            if (read32(entry + 4) & MADT_ENABLED) added = add_processor(topology, read8(entry + 3));
        } else if (type == MADT_LOCAL_X2APIC && length >= MADT_LOCAL_X2APIC_LENGTH) {
            if (read32(entry + 8) & MADT_ENABLED) added = add_processor(topology, read32(entry + 4));
        }
        if (!added) ++left_out;
        entry += length;
    }
    if (left_out != 0)
        _kprintf("[SMP] MADT: %u etkin islemci daha var; en fazla %u islemci kullanilir, bunlar atlandi.\n",
                 left_out, MAX_CPUS);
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
    unsigned long madt = firmware::acpi::find_table("APIC", MADT_MIN_LENGTH);
    if (madt != 0) read_madt(topology, madt);
    if (topology.count == 0) {
        _kprintf("[SMP] %s: yalniz acilis islemcisi kullanilir.\n",
                 madt == 0 ? "ACPI MADT bulunamadi" : "MADT etkin islemci listelemiyor");
        add_processor(topology, calling_processor_apic_id());
    }
    return topology;
}

}  // namespace kernel::smp
