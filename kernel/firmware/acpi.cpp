// ACPI power-off. During bring-up (before paging) the RSDT is searched for
// the FADT, which gives the PM1a/PM1b control ports and the DSDT; the DSDT's
// `_S5_` package is found by a byte scan (there is no AML interpreter) and
// gives the S5 sleep types. power_off() writes them with SLP_EN set.
#include "firmware/acpi.h"

#include "arch/i386/cpu.h"
#include "lib/kprint.h"
#include "smp/smp.h"

namespace firmware {

namespace {

using acpi::HEADER_LENGTH;
using acpi::matches;
using acpi::read16;
using acpi::read32;
using acpi::read8;
using acpi::table_at;
using acpi::table_length;

// Where the RSDP may lie besides the extended BIOS data area.
constexpr unsigned long BIOS_BEGIN = 0xE0000;
constexpr unsigned long BIOS_END = 0x100000;
// Real-mode segment of the extended BIOS data area, and how much of it is searched.
constexpr unsigned long EBDA_SEGMENT_POINTER = 0x40E;
constexpr unsigned long EBDA_SCAN_LENGTH = 1024;
constexpr unsigned long RSDP_ALIGNMENT = 16;
constexpr unsigned long RSDP_CHECKSUM_LENGTH = 20;
constexpr unsigned long RSDP_RSDT_ADDRESS = 16;

// Highest address any byte of a table may reach, and the largest table taken.
constexpr unsigned long ADDRESS_LIMIT = 0xFFFFF000;
constexpr unsigned long MAX_TABLE_LENGTH = 0x100000;

constexpr unsigned long HEADER_LENGTH_FIELD = 4;

// FADT fields.
constexpr unsigned long FADT_DSDT_ADDRESS = 40;
constexpr unsigned long FADT_PM1A_CONTROL = 64;
constexpr unsigned long FADT_PM1B_CONTROL = 68;
constexpr unsigned long FADT_PM1_CONTROL_LENGTH = 89;
constexpr unsigned long FADT_MIN_LENGTH = 90;

// AML bytes of the `_S5_` package.
constexpr unsigned char AML_NAME_OP = 0x08;
constexpr unsigned char AML_ROOT_CHAR = '\\';
constexpr unsigned char AML_PACKAGE_OP = 0x12;
constexpr unsigned char AML_ZERO_OP = 0x00;
constexpr unsigned char AML_ONE_OP = 0x01;
constexpr unsigned char AML_BYTE_PREFIX = 0x0A;
constexpr unsigned char AML_WORD_PREFIX = 0x0B;
constexpr unsigned char AML_DWORD_PREFIX = 0x0C;
constexpr unsigned long S5_SCAN_MIN_REMAINING = 7;
constexpr unsigned long MAX_SLEEP_TYPE = 7;

// PM1 control register bits.
constexpr unsigned short PM1_SLP_TYP = 0x1C00;
constexpr unsigned long PM1_SLP_TYP_SHIFT = 10;
constexpr unsigned short PM1_SLP_EN = 0x2000;

// Host address standing for physical 0 (0 in the kernel).
unsigned long physical_base = 0;

// What power_off() needs, filled by initialize_power_off().
unsigned short power_control_a = 0;
unsigned short power_control_b = 0;
unsigned long sleep_type_a = 0;
unsigned long sleep_type_b = 0;
bool power_info_ready = false;

// The 8-bit sum of the n bytes at `address` is 0.
bool checksum_valid(unsigned long address, unsigned long n) {
    unsigned char sum = 0;
    for (unsigned long i = 0; i < n; ++i) sum = static_cast<unsigned char>(sum + acpi::read8(address + i));
    return sum == 0;
}

bool is_rsdp(unsigned long address) {
    return acpi::matches(address, "RSD PTR ", 8) && checksum_valid(address, RSDP_CHECKSUM_LENGTH);
}

// The RSDP: first in the first KiB of the extended BIOS data area, then in
// the BIOS area 0xE0000..0xFFFFF, on 16-byte boundaries. 0 if there is none.
unsigned long find_rsdp() {
    unsigned long ebda = acpi::read16(EBDA_SEGMENT_POINTER) * 16;
    for (unsigned long a = ebda; a < ebda + EBDA_SCAN_LENGTH && a < BIOS_BEGIN; a += RSDP_ALIGNMENT)
        if (is_rsdp(a)) return a;
    for (unsigned long a = BIOS_BEGIN; a < BIOS_END; a += RSDP_ALIGNMENT)
        if (is_rsdp(a)) return a;
    return 0;
}

// The RSDT named by the RSDP (its length a whole number of entries), or 0.
unsigned long find_rsdt() {
    unsigned long rsdp = find_rsdp();
    if (rsdp == 0) return 0;
    unsigned long rsdt = acpi::read32(rsdp + RSDP_RSDT_ADDRESS);
    if (!acpi::table_at(rsdt, HEADER_LENGTH) || !acpi::matches(rsdt, "RSDT", 4) ||
        acpi::table_length(rsdt) % 4 != 0)
        return 0;
    return rsdt;
}

// One AML integer at `position` (advanced past it), not reaching `end`:
// ZeroOp, OneOp, or a byte, word or dword prefix with its little-endian value.
bool read_integer(unsigned long& position, unsigned long end, unsigned long& value) {
    if (position >= end) return false;
    unsigned long prefix = read8(position++);
    unsigned long size;
    switch (prefix) {
    case AML_ZERO_OP: value = 0; return true;
    case AML_ONE_OP: value = 1; return true;
    case AML_BYTE_PREFIX: size = 1; break;
    case AML_WORD_PREFIX: size = 2; break;
    case AML_DWORD_PREFIX: size = 4; break;
    default: return false;
    }
    if (end - position < size) return false;
    value = 0;
    for (unsigned long i = 0; i < size; ++i) value |= read8(position + i) << (8 * i);
    position += size;
    return true;
}

// The body of the `_S5_` package starting at its PkgLength: the element
// count (at least 2), then SLP_TYPa and SLP_TYPb, each at most 7.
bool read_s5_package(unsigned long position, unsigned long end, unsigned long& type_a,
                     unsigned long& type_b) {
    if (position >= end) return false;
    unsigned long extra_length_bytes = read8(position++) >> 6;
    if (end - position < extra_length_bytes) return false;
    position += extra_length_bytes;
    if (position >= end || read8(position++) < 2) return false;
    if (!read_integer(position, end, type_a) || !read_integer(position, end, type_b)) return false;
    return type_a <= MAX_SLEEP_TYPE && type_b <= MAX_SLEEP_TYPE;
}

// The S5 sleep types from the first `_S5_` package of the DSDT at `dsdt`.
// A malformed first package is a failure; later ones are not looked at.
bool read_sleep_types(unsigned long dsdt, unsigned long& type_a, unsigned long& type_b) {
    if (!table_at(dsdt, HEADER_LENGTH) || !matches(dsdt, "DSDT", 4)) return false;
    unsigned long end = dsdt + table_length(dsdt);
    for (unsigned long position = dsdt + HEADER_LENGTH; end - position >= S5_SCAN_MIN_REMAINING;
         ++position) {
        if (read8(position) != AML_NAME_OP) continue;
        unsigned long name = position + 1;
        if (read8(name) == AML_ROOT_CHAR) ++name;
        if (end - name <= 4 || !matches(name, "_S5_", 4) || read8(name + 4) != AML_PACKAGE_OP)
            continue;
        return read_s5_package(name + 5, end, type_a, type_b);
    }
    return false;
}

// Read-modify-write of one PM1 control register: SLP_TYP = `type`, SLP_EN set.
void write_sleep_control(unsigned short port, unsigned long type) {
    unsigned short value = inw(port);
    value = static_cast<unsigned short>((value & ~PM1_SLP_TYP) |
                                        ((type << PM1_SLP_TYP_SHIFT) & PM1_SLP_TYP) | PM1_SLP_EN);
    outw(port, value);
}

}  // namespace

namespace acpi {

unsigned long read8(unsigned long address) { return *physical_pointer(address); }
unsigned long read16(unsigned long address) { return read8(address) | read8(address + 1) << 8; }
unsigned long read32(unsigned long address) {
    return read16(address) | read16(address + 2) << 16;
}

bool matches(unsigned long address, const char* text, unsigned long n) {
    for (unsigned long i = 0; i < n; ++i)
        if (read8(address + i) != static_cast<unsigned char>(text[i])) return false;
    return true;
}

unsigned long table_length(unsigned long address) { return read32(address + HEADER_LENGTH_FIELD); }

bool table_at(unsigned long address, unsigned long minimum) {
    if (address == 0 || address > ADDRESS_LIMIT - HEADER_LENGTH) return false;
    unsigned long length = table_length(address);
    if (length < minimum || length > MAX_TABLE_LENGTH || address + length > ADDRESS_LIMIT)
        return false;
    return checksum_valid(address, length);
}

unsigned long find_table(const char* signature, unsigned long minimum) {
    unsigned long rsdt = find_rsdt();
    if (rsdt == 0) return 0;
    unsigned long entries = (table_length(rsdt) - HEADER_LENGTH) / 4;
    for (unsigned long i = 0; i < entries; ++i) {
        unsigned long table = read32(rsdt + HEADER_LENGTH + i * 4);
        if (table_at(table, minimum) && matches(table, signature, 4)) return table;
    }
    return 0;
}

}  // namespace acpi

const unsigned char* physical_pointer(unsigned long address) {
    return reinterpret_cast<const unsigned char*>(physical_base + address);
}

void set_physical_memory_for_test(const void* physical_zero) {
    physical_base = reinterpret_cast<unsigned long>(physical_zero);
}

bool initialize_power_off() {
    power_info_ready = false;
    unsigned long fadt = acpi::find_table("FACP", FADT_MIN_LENGTH);
    if (fadt == 0) {
        _kprintf("[ACPI] Kapatma yok: %s.\n", find_rsdt() == 0 ? "RSDP veya RSDT bulunamadi" : "FADT bulunamadi");
        return false;
    }

    unsigned long dsdt = read32(fadt + FADT_DSDT_ADDRESS);
    unsigned long pm1a = read32(fadt + FADT_PM1A_CONTROL);
    unsigned long pm1b = read32(fadt + FADT_PM1B_CONTROL);
    unsigned long control_length = read8(fadt + FADT_PM1_CONTROL_LENGTH);
    if (pm1a == 0 || pm1a > 0xFFFF || control_length < 2) {
        _kprintf("[ACPI] Kapatma yok: FADT PM1a kontrol portu 0x%x, uzunluk %u.\n", pm1a, control_length);
        return false;
    }

    unsigned long type_a, type_b;
    if (!read_sleep_types(dsdt, type_a, type_b)) {
        _kprintf("[ACPI] Kapatma yok: DSDT icinde gecerli _S5_ paketi yok.\n");
        return false;
    }

    power_control_a = static_cast<unsigned short>(pm1a);
    power_control_b = pm1b <= 0xFFFF ? static_cast<unsigned short>(pm1b) : 0;
    sleep_type_a = type_a;
    sleep_type_b = type_b;
    power_info_ready = true;
    return true;
}

bool power_off() {
    if (!power_info_ready) return false;
    kernel::smp::pause_other_cpus();
    disable_interrupt();
    write_sleep_control(power_control_a, sleep_type_a);
    if (power_control_b != 0) write_sleep_control(power_control_b, sleep_type_b);
    for (;;) cpu_halt();
}

}  // namespace firmware
