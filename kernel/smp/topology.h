// The processors the firmware lists in the ACPI MADT, found during bring-up
// and used to start them.
#pragma once

#include "smp/smp.h"

namespace kernel::smp {

struct CpuTopology {
    unsigned long count = 0;                  // processors listed (0..MAX_CPUS)
    unsigned long apic_ids[MAX_CPUS] = {};    // the first `count`: local APIC ids, MADT order, no duplicates
    unsigned long local_apic_address = 0;     // physical address of the local APIC registers (0: no MADT)
    bool madt_found = false;                  // an ACPI MADT was found and parsed
    bool has_local_apic = false;              // the MADT's local APIC address is non-zero

    CpuTopology() = default;
    CpuTopology(CpuTopology&& other) = default;
};

// Reads the MADT (before paging, tables at their physical addresses) and
// lists its enabled processor local APIC and x2APIC entries, at most
// MAX_CPUS, each id once. If it lists none (or there is no MADT), the
// topology holds the calling processor alone, so `count` is at least 1.
CpuTopology discover_cpus();

}  // namespace kernel::smp
