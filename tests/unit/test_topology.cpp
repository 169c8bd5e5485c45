// Processor discovery (kernel/smp/topology.cpp) over synthetic ACPI tables
// laid out in a host buffer that stands for physical memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "acpi_memory.h"
#include "lib/kernel_log.h"
#include "fake_cpu.h"
#include "firmware/acpi.h"
#include "smp/topology.h"

// acpi.cpp (linked for its physical-memory window) refers to the rendezvous;
// discovery must never power the machine off.
namespace kernel::smp {
void pause_other_cpus() { ADD_FAILURE() << "pause_other_cpus called during discovery"; }
}  // namespace kernel::smp

namespace {

using namespace acpi_test;

// A type 0 entry of 8 bytes. The processor number is the id plus 0x40, so code that reads that
// byte instead of the APIC id gives a wrong list.
Bytes local_apic(uint8_t id, uint32_t flags) {
    Bytes entry{0, 8, static_cast<uint8_t>(id + 0x40), id};
    append32(entry, flags);
    return entry;
}
// A type 9 entry with a 32-bit id. A length below 16 cuts the bytes to match the length field, so
// the entry is short but the next one still starts where the walk expects it.
Bytes local_x2apic(uint32_t id, uint32_t flags, uint8_t length = 16) {
    Bytes entry{9, length, 0, 0};
    append32(entry, id);
    append32(entry, flags);
    append32(entry, 0x77);
    entry.resize(length);
    return entry;
}
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// These 8 bytes follow the 36-byte table header, so the entries start at offset 44, the smallest
// length a MADT can have.
Bytes madt_body(uint32_t lapic_address, const Bytes& entries) {
    Bytes body;
    append32(body, lapic_address);
    append32(body, 1);  // PC-AT compatible
    return body + entries;
}

constexpr uint32_t EBDA_SEGMENT = 0x9FC0;
// The BIOS data area stores a real-mode segment; times 16 it gives the physical address 0x9FC00.
constexpr uint32_t EBDA = EBDA_SEGMENT * 16;
constexpr uint32_t RSDT = 0x10000;
constexpr uint32_t MADT = 0x11000;
constexpr uint32_t LAPIC = 0xFEE00000;
// Differs from the enabled ids in the tables below, so a result of 42 shows that the fallback was
// taken.
constexpr unsigned long CALLING_APIC_ID = 42;

class TopologyTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset_cpu();
        // CPUID leaf 1 reports the caller's initial APIC id in bits 24 to 31 of EBX, the second
        // value here.
        fake::set_cpuid(1, {0, CALLING_APIC_ID << 24 | 0x00010800, 0, 0});
        fresh_memory();
    }
    // Zeroed memory whose BIOS data area points at the EBDA.
    void fresh_memory() {
        memory.clear();
        memory.put16(0x40E, EBDA_SEGMENT);
    }
    // RSDP in the BIOS area -> RSDT -> one MADT with `entries`.
    void standard_tables(const Bytes& entries, uint32_t lapic = LAPIC) {
        memory.rsdp(0xF5A40, RSDT);
        memory.rsdt(RSDT, {MADT});
        memory.table(MADT, "APIC", madt_body(lapic, entries));
    }
    static std::vector<unsigned long> ids(const kernel::smp::CpuTopology& topology) {
        return std::vector<unsigned long>(topology.apic_ids, topology.apic_ids + topology.count);
    }

    PhysicalMemory memory;
};

TEST_F(TopologyTest, WithoutRsdpListsOnlyTheCallingProcessor) {
    kernel::smp::CpuTopology topology = kernel::smp::discover_cpus();
    EXPECT_EQ(ids(topology), std::vector<unsigned long>{CALLING_APIC_ID});
    EXPECT_FALSE(topology.madt_found);
    EXPECT_FALSE(topology.has_local_apic);
    EXPECT_EQ(topology.local_apic_address, 0u);
}

TEST_F(TopologyTest, ReportsTheLocalApicAddress) {
    standard_tables(local_apic(0, 1) + local_apic(1, 1));
    kernel::smp::CpuTopology topology = kernel::smp::discover_cpus();
    EXPECT_TRUE(topology.madt_found);
    EXPECT_TRUE(topology.has_local_apic);
    EXPECT_EQ(topology.local_apic_address, LAPIC);
    EXPECT_EQ(ids(topology), (std::vector<unsigned long>{0, 1}));
}

TEST_F(TopologyTest, MadtWithoutLocalApicAddressIsStillFound) {
    // With a local APIC address of 0 the processor list is still used, so madt_found and
    // has_local_apic must be checked separately.
    standard_tables(local_apic(3, 1), 0);
    kernel::smp::CpuTopology topology = kernel::smp::discover_cpus();
    EXPECT_TRUE(topology.madt_found);
    EXPECT_FALSE(topology.has_local_apic);
    EXPECT_EQ(ids(topology), std::vector<unsigned long>{3});
}

TEST_F(TopologyTest, MadtEntries) {
    Bytes thirty_three;
    for (uint8_t id = 0; id < 33; ++id) thirty_three = thirty_three + local_apic(id, 1);
    std::vector<unsigned long> first_32;
    for (unsigned long id = 0; id < 32; ++id) first_32.push_back(id);
    const Bytes io_apic{1, 12, 9, 0, 0, 0, 0xC0, 0xFE, 0, 0, 0, 0};

    // Bit 0 of the flags decides: values 1 and 3 are listed, 0 and 2 are not. An entry that is too
    // short for its type is skipped by its own length, but a length of 0 or 1 cannot even cover
    // the type and length bytes, so the walk ends there and keeps what it has found.
    struct Case {
        const char* name;
        Bytes entries;
        std::vector<unsigned long> ids;
    } cases[] = {
        {"in MADT order", local_apic(5, 1) + local_apic(2, 1) + local_apic(7, 1), {5, 2, 7}},
        {"disabled and online-capable-only entries are not listed",
         local_apic(0, 1) + local_apic(1, 0) + local_apic(2, 2) + local_apic(3, 3), {0, 3}},
        {"duplicate ids are listed once",
         local_apic(4, 1) + local_apic(4, 1) + local_x2apic(4, 1) + local_apic(6, 1), {4, 6}},
        {"x2APIC entries give 32-bit ids",
         local_apic(0, 1) + local_x2apic(0x1234, 1) + local_x2apic(0x99, 0) + local_x2apic(0x98, 2),
         {0, 0x1234}},
        {"a 33rd processor is ignored", thirty_three, first_32},
        {"short processor entries are skipped, the walk goes on",
         Bytes{0, 6, 1, 9, 1, 0} + local_x2apic(10, 1, 12) + local_apic(1, 1), {1}},
        {"other structure types are skipped", io_apic + local_apic(8, 1), {8}},
        {"a length below 2 ends the walk",
         local_apic(1, 1) + Bytes{0, 1, 2} + local_apic(2, 1) + Bytes{0, 0} + local_apic(3, 1), {1}},
        {"a structure running past the end ends the walk",
         local_apic(1, 1) + Bytes{0, 9, 0, 2, 1, 0, 0, 0}, {1}},
        {"no enabled processor falls back to the calling one", local_apic(1, 0),
         {CALLING_APIC_ID}},
        {"an empty MADT falls back to the calling one", Bytes{}, {CALLING_APIC_ID}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's tables, so that bytes of a longer MADT cannot remain behind a
        // shorter one.
        fresh_memory();
        standard_tables(c.entries);
        kernel::smp::CpuTopology topology = kernel::smp::discover_cpus();
        EXPECT_TRUE(topology.madt_found);
        EXPECT_EQ(ids(topology), c.ids);
    }
}

// What the kernel log gains during one discovery.
std::string logged_by(const std::function<void()>& action) {
    static char buffer[lib::KERNEL_LOG_CAPACITY];
    unsigned long cursor = 0;
    while (lib::kernel_log_read(buffer, sizeof buffer, &cursor) != 0) {
    }
    action();
    std::string text;
    for (unsigned long n; (n = lib::kernel_log_read(buffer, sizeof buffer, &cursor)) != 0;) text.append(buffer, n);
    return text;
}

TEST_F(TopologyTest, LogsWhatIsLeftOutAndWhyOnlyOneProcessorIsUsed) {
    Bytes forty;
    for (uint8_t id = 0; id < 40; ++id) forty = forty + local_apic(id, 1);
    struct Case {
        const char* name;
        bool tables;
        Bytes entries;
        std::string log;
    } cases[] = {
        {"40 processors", true, forty,
         "[SMP] MADT: 8 etkin islemci daha var; en fazla 32 islemci kullanilir, bunlar atlandi.\n"},
        {"no RSDP", false, {}, "[SMP] ACPI MADT bulunamadi: yalniz acilis islemcisi kullanilir.\n"},
        {"no enabled processor", true, local_apic(1, 0),
         "[SMP] MADT etkin islemci listelemiyor: yalniz acilis islemcisi kullanilir.\n"},
        {"a broken structure", true, local_apic(1, 1) + Bytes{0, 1, 2},
         "[SMP] MADT: bozuk girdi (tur 0, uzunluk 1); sonrasi okunmadi.\n"},
        {"two processors", true, local_apic(0, 1) + local_apic(1, 1), ""},
        {"32 processors and a duplicate", true, Bytes(forty.begin(), forty.begin() + 32 * 8) + local_apic(3, 1), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_memory();
        if (c.tables) standard_tables(c.entries);
        EXPECT_EQ(logged_by([] { kernel::smp::discover_cpus(); }), c.log);
    }
}

// Where the RSDP is looked for. Each candidate leads to its own MADT with a
// distinct processor id, so the result names the RSDP that was used.
TEST_F(TopologyTest, RsdpSearch) {
    struct Candidate {
        uint32_t address;
        bool valid_checksum;
    };
    // EBDA + 0x3F0 is the last 16-byte slot of the first KiB, while EBDA + 0x400 is 0xA0000, one
    // slot too far. The order of candidates in a case is not the search order, so the winner may
    // be the second one.
    struct Case {
        const char* name;
        std::vector<Candidate> candidates;
        long used;  // index of the candidate whose tables are used, -1: none
    } cases[] = {
        {"in the first KiB of the EBDA", {{EBDA + 0x3F0, true}}, 0},
        {"in the BIOS area", {{0xF5A40, true}}, 0},
        {"at the last BIOS slot", {{0xFFFF0, true}}, 0},
        {"at the start of the BIOS area", {{0xE0000, true}}, 0},
        {"the EBDA wins over the BIOS area", {{0xF5A40, true}, {EBDA + 0x20, true}}, 1},
        {"the lowest BIOS address wins", {{0xF5A40, true}, {0xE1230, true}}, 1},
        {"bad checksum in the EBDA", {{EBDA + 0x20, false}, {0xF5A40, true}}, 1},
        {"beyond the first KiB of the EBDA", {{EBDA + 0x400, true}}, -1},
        {"not 16-byte aligned", {{0xF5A48, true}}, -1},
        {"below the BIOS area, outside the EBDA", {{0xD0000, true}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_memory();
        for (size_t i = 0; i < c.candidates.size(); ++i) {
            // Keeps the candidates' tables apart: the second one has its RSDT at 0x11000 and its
            // MADT at 0x11800, with processor id 2.
            uint32_t rsdt = RSDT + static_cast<uint32_t>(i) * 0x1000;
            uint32_t madt = rsdt + 0x800;
            memory.rsdp(c.candidates[i].address, rsdt);
            // Byte 8 is the RSDP's checksum. Adding one spoils the sum and leaves the signature
            // intact, so the search has to verify the sum to reject it.
            if (!c.candidates[i].valid_checksum) ++*memory.at(c.candidates[i].address + 8);
            memory.rsdt(rsdt, {madt});
            memory.table(madt, "APIC", madt_body(LAPIC, local_apic(static_cast<uint8_t>(i + 1), 1)));
        }
        kernel::smp::CpuTopology topology = kernel::smp::discover_cpus();
        EXPECT_EQ(topology.madt_found, c.used >= 0);
        EXPECT_EQ(ids(topology), std::vector<unsigned long>{
                                     c.used >= 0 ? static_cast<unsigned long>(c.used + 1)
                                                 : CALLING_APIC_ID});
    }
}

// Which tables are accepted. Each case builds a valid RSDP, RSDT and MADT
// (processor id 1) and then spoils one thing.
TEST_F(TopologyTest, TableAcceptance) {
    using Setup = std::function<void(PhysicalMemory&)>;
    // Builds a step that places a MADT of the given total length at the address and points the
    // RSDT to it. The header takes 36 bytes, so the body is padded with zeros to the rest; their
    // zero length ends the walk after processor 1.
    auto madt_at = [](uint32_t address, uint32_t length) {
        return [address, length](PhysicalMemory& m) {
            Bytes body = madt_body(LAPIC, local_apic(1, 1));
            body.resize(length - 36, 0);
            m.table(address, "APIC", body);
            m.rsdt(RSDT, {address});
        };
    };
    // Cases that change a signature or length seal the table again, so the checksum is right and
    // the changed field alone causes the rejection. An RSDT length of 42 leaves 6 bytes for
    // entries, which is not a whole number of 4-byte addresses.
    struct Case {
        const char* name;
        Setup spoil;
        bool found;
    } cases[] = {
        {"valid tables", [](PhysicalMemory&) {}, true},
        {"MADT with a wrong checksum", [](PhysicalMemory& m) { ++*m.at(MADT + 20); }, false},
        {"MADT with a wrong signature",
         [](PhysicalMemory& m) { std::memcpy(m.at(MADT), "APIX", 4); m.seal(MADT); }, false},
        {"MADT shorter than 44 bytes",
         [](PhysicalMemory& m) { m.put32(MADT + 4, 40); m.seal(MADT); }, false},
        {"RSDT with a wrong checksum", [](PhysicalMemory& m) { ++*m.at(RSDT + 20); }, false},
        {"RSDT with a wrong signature",
         [](PhysicalMemory& m) { std::memcpy(m.at(RSDT), "XSDT", 4); m.seal(RSDT); }, false},
        {"RSDT length not a multiple of 4",
         [](PhysicalMemory& m) { m.put32(RSDT + 4, 42); m.seal(RSDT); }, false},
        {"RSDP pointing nowhere", [](PhysicalMemory& m) { m.rsdp(0xF5A40, 0); }, false},
        {"an invalid entry before the MADT is passed over",
         [](PhysicalMemory& m) {
             m.table(0x12000, "APIC", madt_body(LAPIC, local_apic(9, 1)));
             // This MADT comes first in the RSDT but its checksum is now wrong. Its processor id
             // is 9, so the expected id 1 proves that the search went on to the valid one.
             ++*m.at(0x12000 + 20);
             m.table(0x13000, "FACP", Bytes(80, 0));
             m.rsdt(RSDT, {0, 0x12000, 0x13000, MADT});
         },
         true},
        {"MADT of exactly 1 MiB", madt_at(0xFFE00000, 0x100000), true},
        {"MADT longer than 1 MiB", madt_at(0xFFE00000, 0x100004), false},
        {"MADT ending at 0xFFFFF000", madt_at(0xFFFFE000, 0x1000), true},
        {"MADT ending past 0xFFFFF000", madt_at(0xFFFFE000, 0x1001), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_memory();
        standard_tables(local_apic(1, 1));
        // Runs after the valid tables are in place, because it edits or replaces them.
        c.spoil(memory);
        kernel::smp::CpuTopology topology = kernel::smp::discover_cpus();
        EXPECT_EQ(topology.madt_found, c.found);
        EXPECT_EQ(ids(topology), std::vector<unsigned long>{c.found ? 1ul : CALLING_APIC_ID});
    }
}

}  // namespace
