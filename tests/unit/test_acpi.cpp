// ACPI power-off (kernel/firmware/acpi.cpp): FADT and DSDT discovery over
// synthetic tables in a host buffer that stands for physical memory, the
// `_S5_` byte scan, and the PM1 control writes seen through the fake ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "acpi_memory.h"
#include "lib/kernel_log.h"
#include "fake_cpu.h"
#include "fake_ports.h"
#include "firmware/acpi.h"

namespace {
// Counts rendezvous made in this process. A successful power-off runs in a death test's child, so
// its increment never reaches the parent; there the stderr line printed by the stub is what proves
// the order.
int pause_calls = 0;
}  // namespace

// The rendezvous of the kernel lock unit: here it only reports itself, so
// that a power-off run shows that the others were parked before the writes.
namespace kernel::smp {
// Defined outside the unnamed namespace so that it has external linkage and the firmware code
// under test can link against it.
void pause_other_cpus() {
    ++pause_calls;
    std::fprintf(stderr, "[test] other processors parked\n");
}
}  // namespace kernel::smp

namespace {

using namespace acpi_test;

// Stored as a word at 0x40E by fresh_memory(). It is a real-mode segment, so the address is 16
// times as large: 0x9FC0 becomes 0x9FC00.
constexpr uint32_t EBDA_SEGMENT = 0x9FC0;
constexpr uint32_t EBDA = EBDA_SEGMENT * 16;
// Lies on a 16-byte boundary inside the BIOS area; TableAcceptance moves the record 8 bytes on to
// break that alignment.
constexpr uint32_t BIOS_RSDP = 0xF5A40;
constexpr uint32_t RSDT = 0x10000;
constexpr uint32_t FADT = 0x12000;
constexpr uint32_t DSDT = 0x13000;
constexpr uint16_t PM1A = 0x0604;
constexpr uint16_t PM1B = 0x0608;
constexpr uint16_t PM1A_BEFORE = 0xDC01;  // SCI_EN, stale SLP_TYP, bits 14 and 15
// Only a stale SLP_TYP of 7. Because all three type bits are set in both registers, a write that
// merely ORs in the new type would still carry 7 and miss the expected value.
constexpr uint16_t PM1B_BEFORE = 0x1C00;

// A FADT of 116 bytes (ACPI 1.0) with the fields power-off reads.
Bytes fadt_body(uint32_t dsdt, uint32_t pm1a, uint32_t pm1b, uint8_t control_length) {
    // PhysicalMemory::table() writes the 36-byte header itself, so the body is 80 bytes long and
    // each field sits at its table offset minus 36.
    Bytes body(116 - 36, 0);
    std::memcpy(&body[40 - 36], &dsdt, 4);
    std::memcpy(&body[64 - 36], &pm1a, 4);
    std::memcpy(&body[68 - 36], &pm1b, 4);
    // Offset 89 is the last byte these tests rely on, which is why TableAcceptance takes a FADT of
    // 90 bytes and refuses one of 89.
    body[89 - 36] = control_length;
    return body;
}

// NameOp, optional root prefix, "_S5_", PackageOp, then `package` (from PkgLength on).
Bytes s5(bool root, const Bytes& package) {
    // PkgLength and the element count come from the caller and are not checked here, so the cases
    // can pass malformed packages as well as good ones.
    Bytes aml{0x08};
    if (root) aml.push_back('\\');
    aml = aml + Bytes{'_', 'S', '5', '_', 0x12};
    return aml + package;
}
// AML around the package: a scope opener, an `_S4_` package and a stray NameOp byte.
const Bytes AML_BEFORE{0x10, 0x1F, '\\', '_', 'S', 'B', '_', 0x08, '_', 'S', '4', '_', 0x12,
                       0x06, 0x04, 0x0A, 0x04, 0x0A, 0x04, 0x00, 0x00, 0x08, 0x00, 0x5C};
const Bytes AML_AFTER{0x14, 0x08, '_', 'P', 'T', 'S', 0x01, 0x70, 0x68, 0x60, 0xA4, 0x00};
// Four elements: two byte-prefixed 5s, for PM1a and PM1b, then two zeros. Tests that are not about
// encodings use this one and expect type 5.
const Bytes VALID_S5 = s5(true, {0x0A, 0x04, 0x0A, 0x05, 0x0A, 0x05, 0x00, 0x00});

// The whole port space: PM1a reads PM1A_BEFORE, every other port
// PM1B_BEFORE; every write, to any port, is reported on stderr (which a
// death test sees) with its width and the interrupt flag.
class PortSpace : public fake::PortDevice {
public:
    uint32_t read(uint16_t port, int) override { return port == PM1A ? PM1A_BEFORE : PM1B_BEFORE; }
    void write(uint16_t port, uint32_t value, int size) override {
        // pm1_write() builds the same text, so the two formats have to change together.
        std::fprintf(stderr, "port 0x%04X <- 0x%04X size %d interrupts %s\n", port, value, size,
                     fake::interrupts_enabled() ? "on" : "off");
    }
};

// Builds the line PortSpace prints for a correct control write. It holds no regex metacharacters,
// so it can be spliced into a death test pattern as it is.
std::string pm1_write(uint16_t port, uint16_t before, unsigned type) {
    char line[80];
    // Clears the old type in bits 10 to 12, then adds the new type and the enable bit 13, keeping
    // the rest. With 0xDC01 and type 5: 0xC001, then 0xD401, then 0xF401.
    std::snprintf(line, sizeof line, "port 0x%04X <- 0x%04X size 2 interrupts off\n", port,
                  (before & ~0x1C00u) | type << 10 | 0x2000u);
    return line;
}

class AcpiTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset_cpu();
        fake::reset_ports();
        fake::attach_ports(0x0000, 0xFFFF, &pm1);  // any port write shows
        pause_calls = 0;
        fresh_memory();
    }
    // pm1 was attached by address and dies with the fixture, so the ports are reset before it
    // goes.
    void TearDown() override { fake::reset_ports(); }
    // Zeroed memory whose BIOS data area points at the EBDA.
    void fresh_memory() {
        memory.clear();
        // Without this word, the RSDP that one TableAcceptance case places in the EBDA could not
        // be found through the BIOS data area.
        memory.put16(0x40E, EBDA_SEGMENT);
    }
    // RSDP in the BIOS area -> RSDT -> FADT -> DSDT with `aml`.
    void standard_tables(const Bytes& aml, uint32_t pm1b = PM1B) {
        // The tables refer to each other by fixed addresses and each is checksummed as it is
        // written, so a test may later rewrite one of them alone.
        memory.rsdp(BIOS_RSDP, RSDT);
        memory.rsdt(RSDT, {FADT});
        memory.table(FADT, "FACP", fadt_body(DSDT, PM1A, pm1b, 2));
        memory.table(DSDT, "DSDT", aml);
    }
    // Powers off in a child process and expects exactly these port writes,
    // after the rendezvous and before the halt with interrupts disabled (the
    // halt shows the kernel log, which earlier cases may have written to).
    void expect_power_off_writes(const std::string& writes) {
        // Interrupts start enabled, so the "off" in the expected lines can only come from
        // power_off() itself.
        fake::set_interrupts_enabled(true);
        // The call runs in a child process, leaving this process's port record and pause_calls
        // untouched. The pattern wants the writes directly after the parked line; (.|\n)* then
        // spans the log text up to the halt message.
        EXPECT_EXIT(firmware::power_off(), ::testing::ExitedWithCode(86),
                    "\\[test\\] other processors parked\n" + writes +
                        "(.|\n)*\n\\[fake cpu\\] halted with interrupts disabled");
    }

    // Its constructor hands the buffer to the firmware's table reader, so every test, having its
    // own fixture, reads its own memory.
    PhysicalMemory memory;
    PortSpace pm1;
};

TEST_F(AcpiTest, PowerOffWritesSleepTypeAndEnableToBothControlRegisters) {
    // The two types differ, so swapped registers would show: PM1a must get 0xF401 and PM1b 0x2C00.
    standard_tables(AML_BEFORE + s5(true, {0x0A, 0x02, 0x0A, 0x05, 0x0A, 0x03}) + AML_AFTER);
    ASSERT_TRUE(firmware::initialize_power_off());
    // Initialisation may only gather data; a port write at this stage would already touch the
    // power registers.
    EXPECT_TRUE(fake::port_writes().empty());
    expect_power_off_writes(pm1_write(PM1A, PM1A_BEFORE, 5) + pm1_write(PM1B, PM1B_BEFORE, 3));
}

TEST_F(AcpiTest, PowerOffWithoutPm1bWritesOnlyPm1a) {
    // Zero means there is no PM1b. 0x10608 does not fit a port number, and cut to 16 bits it would
    // become 0x0608, the usual PM1B, so truncation would show up as a second write.
    for (uint32_t pm1b : {0u, 0x10608u}) {
        SCOPED_TRACE(pm1b);
        standard_tables(VALID_S5, pm1b);
        ASSERT_TRUE(firmware::initialize_power_off());
        expect_power_off_writes(pm1_write(PM1A, PM1A_BEFORE, 5));
    }
}

TEST_F(AcpiTest, PowerOffIsRefusedWhenTheDataIsMissing) {
    standard_tables(VALID_S5);
    // This success leaves usable data behind, which the failed run below has to invalidate.
    ASSERT_TRUE(firmware::initialize_power_off());
    fresh_memory();  // a later failed initialisation leaves power-off unavailable
    EXPECT_FALSE(firmware::initialize_power_off());
    fake::set_interrupts_enabled(true);
    // A refused power-off returns, so it can be called in this process, where the checks below see
    // that it neither parked processors, wrote ports nor disabled interrupts.
    EXPECT_FALSE(firmware::power_off());
    EXPECT_EQ(pause_calls, 0);
    EXPECT_TRUE(fake::port_writes().empty());
    EXPECT_TRUE(fake::interrupts_enabled());
}

TEST_F(AcpiTest, RefusedPowerOffLogsWhichPieceIsMissing) {
    struct Case {
        const char* name;
        std::function<void()> tables;
        // Exact text that initialisation has to log; empty means it must succeed and log nothing.
        std::string log;
    } cases[] = {
        {"no RSDP", [] {}, "[ACPI] Kapatma yok: RSDP veya RSDT bulunamadi.\n"},
        {"an RSDT without FADT",
         [this] {
             memory.rsdp(BIOS_RSDP, RSDT);
             // An RSDT without entries is still a valid table of 36 bytes, so the search gets past
             // the RSDT and fails at the FADT.
             memory.rsdt(RSDT, {});
         },
         "[ACPI] Kapatma yok: FADT bulunamadi.\n"},
        {"no PM1a port",
         [this] {
             memory.rsdp(BIOS_RSDP, RSDT);
             memory.rsdt(RSDT, {FADT});
             // Only the PM1a port is missing: the DSDT written next is valid, so the message has
             // to name the port.
             memory.table(FADT, "FACP", fadt_body(DSDT, 0, PM1B, 2));
             memory.table(DSDT, "DSDT", VALID_S5);
         },
         "[ACPI] Kapatma yok: FADT PM1a kontrol portu 0x0, uzunluk 2.\n"},
        {"no _S5_ package", [this] { standard_tables(Bytes{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70}); },
         "[ACPI] Kapatma yok: DSDT icinde gecerli _S5_ paketi yok.\n"},
        {"everything there", [this] { standard_tables(VALID_S5); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_memory();
        c.tables();
        static char buffer[lib::KERNEL_LOG_CAPACITY];
        unsigned long cursor = 0;
        // Drains what earlier cases and tests logged. The cursor then stands at the end, and the
        // second read loop gets only the text added by this initialisation.
        while (lib::kernel_log_read(buffer, sizeof buffer, &cursor) != 0) {
        }
        const bool ready = firmware::initialize_power_off();
        EXPECT_EQ(ready, c.log.empty());
        std::string logged;
        for (unsigned long n; (n = lib::kernel_log_read(buffer, sizeof buffer, &cursor)) != 0;) logged.append(buffer, n);
        EXPECT_EQ(logged, c.log);
    }
}

// The `_S5_` package encodings. Each DSDT is AML_BEFORE + the case's bytes
// + AML_AFTER unless the case has to end the table itself.
TEST_F(AcpiTest, SleepTypeEncodings) {
    struct Case {
        const char* name;
        Bytes aml;
        // Leaves out AML_AFTER, so the table length cuts the package off at a chosen byte. With
        // 0x80, for instance, PkgLength announces two more bytes and only one is left.
        bool at_end;  // the bytes end the DSDT
        bool ok;
        // Expected SLP_TYP values for PM1a and PM1b, unused when ok is false. Multi-byte integers
        // are little-endian: 0x0B, 0x05, 0x01 is 0x0105, refused although its low byte alone would
        // pass as 5.
        unsigned type_a, type_b;
    } cases[] = {
        {"byte prefixes", VALID_S5, false, true, 5, 5},
        {"zero and one", s5(true, {0x06, 0x04, 0x00, 0x01, 0x00, 0x00}), false, true, 0, 1},
        {"word prefixes", s5(true, {0x08, 0x02, 0x0B, 0x03, 0x00, 0x0B, 0x06, 0x00}), false, true, 3, 6},
        {"dword prefixes",
         s5(true, {0x0C, 0x02, 0x0C, 0x07, 0, 0, 0, 0x0C, 0x02, 0, 0, 0}), false, true, 7, 2},
        {"without the root prefix", s5(false, {0x07, 0x02, 0x01, 0x0A, 0x04}), false, true, 1, 4},
        {"PkgLength with one extra byte", s5(true, {0x45, 0x00, 0x02, 0x0A, 6, 0x0A, 6}), false, true, 6, 6},
        {"PkgLength with three extra bytes",
         s5(true, {0xC0, 0, 0, 0, 0x02, 0x0A, 5, 0x0A, 2}), false, true, 5, 2},
        {"a package ending exactly at the table end", s5(true, {0x05, 0x02, 0x0A, 0x03, 0x00}), true,
         true, 3, 0},
        {"a NameOp _S5_ that is not a package is passed over",
         Bytes{0x08, '_', 'S', '5', '_', 0x0A, 0x07} + VALID_S5, false, true, 5, 5},
        {"bare bytes are not integers", s5(true, {0x06, 0x02, 0x05, 0x05}), false, false, 0, 0},
        {"0xFF (Ones) is not accepted", s5(true, {0x05, 0x02, 0xFF, 0x0A, 0x05}), false, false, 0, 0},
        {"0x0E (QWord) is not accepted",
         s5(true, {0x0C, 0x02, 0x0E, 5, 0, 0, 0, 0, 0, 0, 0, 0x0A, 5}), false, false, 0, 0},
        {"one element", s5(true, {0x06, 0x01, 0x0A, 0x05, 0x0A, 0x05}), false, false, 0, 0},
        {"sleep type above 7", s5(true, {0x06, 0x02, 0x0A, 0x08, 0x0A, 0x05}), false, false, 0, 0},
        {"word above 7", s5(true, {0x07, 0x02, 0x0A, 0x05, 0x0B, 0x05, 0x01}), false, false, 0, 0},
        {"dword above 7", s5(true, {0x0B, 0x02, 0x0C, 5, 0, 0, 1, 0x0A, 5}), false, false, 0, 0},
        {"integer cut off by the table end", s5(true, {0x06, 0x02, 0x0A, 0x05, 0x0B, 0x05}), true,
         false, 0, 0},
        {"PkgLength cut off by the table end", s5(true, {0x80, 0x00}), true, false, 0, 0},
        {"package op at the very end", s5(true, {}), true, false, 0, 0},
        {"a malformed first _S5_ is final", s5(true, {0x06, 0x02, 0x05, 0x05}) + VALID_S5, false,
         false, 0, 0},
        {"no _S5_", Bytes{}, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_memory();
        standard_tables(c.at_end ? AML_BEFORE + c.aml : AML_BEFORE + c.aml + AML_AFTER);
        // ASSERT rather than EXPECT, because the power-off below makes sense only after the
        // expected result; a mismatch ends the whole test.
        ASSERT_EQ(firmware::initialize_power_off(), c.ok);
        if (c.ok)
            expect_power_off_writes(pm1_write(PM1A, PM1A_BEFORE, c.type_a) +
                                    pm1_write(PM1B, PM1B_BEFORE, c.type_b));
    }
}

// Which FADT, DSDT and RSDP are used. Each case builds valid tables and
// then changes one thing.
TEST_F(AcpiTest, TableAcceptance) {
    using Change = std::function<void(PhysicalMemory&)>;
    // Returns a closure that owns a copy of the address, since the change runs later, from the
    // loop. The RSDT is rewritten to list only the moved FADT. At 0xFFFFF000 - 116 its 116 bytes
    // end exactly at the limit, at - 115 one byte past it.
    auto fadt_at = [](uint32_t address) {
        return [address](PhysicalMemory& m) {
            m.table(address, "FACP", fadt_body(DSDT, PM1A, PM1B, 2));
            m.rsdt(RSDT, {address});
        };
    };
    auto dsdt_of_length = [](uint32_t length) {
        return [length](PhysicalMemory& m) {
            Bytes aml = VALID_S5;
            // The length includes the 36-byte header, and zeros pad the body behind the package.
            aml.resize(length - 36, 0);
            // Placed in the high window because 1 MiB starting at DSDT would run past LOW_END, the
            // end of the low part of the buffer.
            m.table(0xFFE00000, "DSDT", aml);
            m.table(FADT, "FACP", fadt_body(0xFFE00000, PM1A, PM1B, 2));
        };
    };
    auto fadt_field = [](uint32_t offset, uint32_t value) {
        return [offset, value](PhysicalMemory& m) {
            m.put32(FADT + offset, value);
            // Resealing keeps the checksum valid, so a refusal comes from the field's value and
            // not from the sum.
            m.seal(FADT);
        };
    };
    struct Case {
        const char* name;
        Change change;
        bool ok;
    } cases[] = {
        {"valid tables", [](PhysicalMemory&) {}, true},
        {"no RSDP", [](PhysicalMemory& m) { std::memset(m.at(BIOS_RSDP), 0, 20); }, false},
        {"RSDP in the EBDA",
         [](PhysicalMemory& m) {
             // The standard RSDP has to go first, otherwise it would be found and the one in the
             // EBDA would prove nothing.
             std::memset(m.at(BIOS_RSDP), 0, 20);
             m.rsdp(EBDA + 0x100, RSDT);
         },
         true},
        {"RSDP beyond the first KiB of the EBDA",
         [](PhysicalMemory& m) {
             std::memset(m.at(BIOS_RSDP), 0, 20);
             // EBDA + 0x400 is 0xA0000, the first address after the searched KiB. The record
             // itself is valid, so only its place can rule it out.
             m.rsdp(EBDA + 0x400, RSDT);
         },
         false},
        {"RSDP not 16-byte aligned",
         [](PhysicalMemory& m) {
             std::memset(m.at(BIOS_RSDP), 0, 20);
             m.rsdp(BIOS_RSDP + 8, RSDT);
         },
         false},
        {"RSDP with a wrong checksum", [](PhysicalMemory& m) { ++*m.at(BIOS_RSDP + 8); }, false},
        {"RSDT with a wrong checksum", [](PhysicalMemory& m) { ++*m.at(RSDT + 12); }, false},
        {"RSDT length not a multiple of 4", [](PhysicalMemory& m) { m.set_length(RSDT, 41); }, false},
        {"no FACP entry", [](PhysicalMemory& m) { m.rsdt(RSDT, {0, DSDT}); }, false},
        {"an invalid FADT before a valid one",
         [](PhysicalMemory& m) {
             m.table(0x14000, "FACP", fadt_body(DSDT, PM1A, PM1B, 2));
             // Changes a byte without resealing, so this FADT fails its checksum; the search must
             // go on to the next RSDT entry instead of giving up.
             ++*m.at(0x14000 + 50);
             m.rsdt(RSDT, {0x14000, FADT});
         },
         true},
        {"FADT with a wrong checksum", [](PhysicalMemory& m) { ++*m.at(FADT + 50); }, false},
        {"FADT of 90 bytes", [](PhysicalMemory& m) { m.set_length(FADT, 90); }, true},
        {"FADT of 89 bytes", [](PhysicalMemory& m) { m.set_length(FADT, 89); }, false},
        {"FADT ending at 0xFFFFF000", fadt_at(0xFFFFF000 - 116), true},
        {"FADT ending past 0xFFFFF000", fadt_at(0xFFFFF000 - 115), false},
        {"PM1a port 0", fadt_field(64, 0), false},
        {"PM1a port above 0xFFFF", fadt_field(64, 0x10604), false},
        {"PM1 control length 1",
         [](PhysicalMemory& m) {
             *m.at(FADT + 89) = 1;
             m.seal(FADT);
         },
         false},
        {"DSDT address 0", fadt_field(40, 0), false},
        {"DSDT with a wrong checksum", [](PhysicalMemory& m) { ++*m.at(DSDT + 40); }, false},
        {"DSDT with a wrong signature",
         [](PhysicalMemory& m) {
             std::memcpy(m.at(DSDT), "SSDT", 4);
             // The new signature changes the byte sum, so the table is resealed to leave the
             // signature as its only defect.
             m.seal(DSDT);
         },
         false},
        {"DSDT of exactly 1 MiB", dsdt_of_length(0x100000), true},
        {"DSDT longer than 1 MiB", dsdt_of_length(0x100004), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_memory();
        standard_tables(VALID_S5);
        // Applied after the standard tables are complete, so each case differs from a working set
        // only by its own change.
        c.change(memory);
        EXPECT_EQ(firmware::initialize_power_off(), c.ok);
    }
}

}  // namespace
