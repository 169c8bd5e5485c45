// Synthetic ACPI tables for host tests: a host buffer that stands for the
// first MiB (and one page past it) and the top 3 MiB of physical memory, as the kernel's ACPI
// readers see it, with helpers that write RSDPs and checksummed tables.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "firmware/acpi.h"

namespace acpi_test {

using Bytes = std::vector<uint8_t>;

void append32(Bytes& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Physical memory as the readers see it: the first MiB and the top 3 MiB of
// the 4 GiB space, one host buffer, contiguous modulo 2^32. One page past the
// first MiB is kept too: an RSDP in the last 16-byte slot of the BIOS area
// (0xFFFF0) is 20 bytes long and ends 4 bytes beyond it.
class PhysicalMemory {
public:
    static constexpr uint32_t HIGH_BEGIN = 0xFFD00000;
    static constexpr uint32_t LOW_END = 0x101000;

    PhysicalMemory() : bytes_((0u - HIGH_BEGIN) + LOW_END) {
        firmware::set_physical_memory_for_test(bytes_.data() + (0u - HIGH_BEGIN));
    }
    void clear() { std::fill(bytes_.begin(), bytes_.end(), 0); }
    uint8_t* at(uint32_t address) {
        return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(bytes_.data()) +
                                          (0u - HIGH_BEGIN) + address);
    }
    void put(uint32_t address, const Bytes& data) { std::memcpy(at(address), data.data(), data.size()); }
    void put16(uint32_t address, uint16_t value) { std::memcpy(at(address), &value, 2); }
    void put32(uint32_t address, uint32_t value) { std::memcpy(at(address), &value, 4); }
    uint32_t get32(uint32_t address) {
        uint32_t value;
        std::memcpy(&value, at(address), 4);
        return value;
    }
    // Makes the n bytes at `address` sum to 0 by adjusting the byte at `fix`.
    void checksum(uint32_t address, uint32_t n, uint32_t fix) {
        uint8_t sum = 0;
        *at(fix) = 0;
        for (uint32_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + *at(address + i));
        *at(fix) = static_cast<uint8_t>(-sum);
    }
    // Standard header and body; length = 36 + body, valid checksum.
    void table(uint32_t address, const char* signature, const Bytes& body) {
        Bytes header(36, 0);
        std::memcpy(header.data(), signature, 4);
        uint32_t length = 36 + static_cast<uint32_t>(body.size());
        std::memcpy(header.data() + 4, &length, 4);
        header[8] = 1;
        std::memcpy(header.data() + 10, "DIDEDT", 6);
        put(address, header);
        put(address + 36, body);
        seal(address);
    }
    // Recomputes a table's checksum from its length field.
    void seal(uint32_t address) { checksum(address, get32(address + 4), address + 9); }
    // Sets a table's length field and recomputes its checksum.
    void set_length(uint32_t address, uint32_t length) {
        put32(address + 4, length);
        seal(address);
    }
    void rsdp(uint32_t address, uint32_t rsdt) {
        Bytes record(20, 0);
        std::memcpy(record.data(), "RSD PTR ", 8);
        std::memcpy(record.data() + 9, "DIDEDT", 6);
        std::memcpy(record.data() + 16, &rsdt, 4);
        put(address, record);
        checksum(address, 20, address + 8);
    }
    void rsdt(uint32_t address, const std::vector<uint32_t>& entries) {
        Bytes body;
        for (uint32_t entry : entries) append32(body, entry);
        table(address, "RSDT", body);
    }

private:
    std::vector<uint8_t> bytes_;
};


}  // namespace acpi_test
