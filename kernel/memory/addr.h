// Address wrappers handed by reference to the paging operations of mem::Vmm.
//
// A PhysicalAddress is a plain 32-bit physical address. A VirtualAddress also
// carries the three parts the i386 two-level page walk uses, computed once at
// construction: the directory index (bits 31..22), the table index (bits
// 21..12) and the offset inside the page (bits 11..0).
#pragma once

namespace mem {

class PhysicalAddress {
public:
    // From a number.
    PhysicalAddress(unsigned long address) : address(address) {}
    // From a pointer (its numeric value).
    template <typename T>
    PhysicalAddress(T* pointer) : address(reinterpret_cast<unsigned long>(pointer)) {}

    // The address itself.
    unsigned long get() const { return address; }

private:
    unsigned long address;
};

class VirtualAddress {
public:
    // From a number.
    VirtualAddress(unsigned long address)
        : address(address),
          directory(address >> 22),
          table((address >> 12) & 0x3FF),
          page_offset(address & 0xFFF) {}
    // From a pointer (its numeric value).
    template <typename T>
    VirtualAddress(T* pointer) : VirtualAddress(reinterpret_cast<unsigned long>(pointer)) {}

    // The address itself.
    unsigned long get() const { return address; }
    // Page-directory index, 0..1023 (bits 31..22).
    unsigned long directory_index() const { return directory; }
    // Page-table index, 0..1023 (bits 21..12).
    unsigned long table_index() const { return table; }
    // Byte offset inside the 4 KiB page, 0..4095 (bits 11..0).
    unsigned long offset() const { return page_offset; }

private:
    unsigned long address;
    unsigned long directory;
    unsigned long table;
    unsigned long page_offset;
};

}  // namespace mem
