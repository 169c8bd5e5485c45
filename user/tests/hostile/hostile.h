// The hostile-program suite: what the watching first program (main.cpp) and
// the offending child program (child.cpp, /hostile/child on the test disk)
// share.
//
// The child's process name is the name of one case of FAULT_CASES (or "int N"
// for the software interrupt to vector N, or one of the roles below). Each
// case ends the child with a ring-3 fault; the watcher checks that the child
// is gone, that the kernel logged "[Ring3] Hata: vector=V error=0xE ..." with
// the expected vector and error code, and that nothing else ended.
#pragma once

#include <stdint.h>

namespace hostile {

constexpr const char* CHILD = "/hostile/child";

// The page above the main stack is unmapped; the 16 bytes below its end
// lie above the initial stack pointer and are free for the program to use.
constexpr uint32_t STACK_END = 0x40061000;

// What a fault case expects: the vector, and the error code under a mask
// (error & mask == error_value).
struct Fault {
    const char* name;
    uint32_t vector;
    uint32_t error_value;
    uint32_t error_mask;
};

constexpr uint32_t EXACT = 0xFFFFFFFF;
// Any vector (with error mask 0: any error code).
constexpr uint32_t ANY_VECTOR = 0xFFFFFFFF;
// Page-fault error bits: present, write, user.
constexpr uint32_t PF_PRESENT = 1, PF_WRITE = 2, PF_USER = 4;
constexpr uint32_t PF_BITS = PF_PRESENT | PF_WRITE | PF_USER;

// Privileged and port instructions, segment loads, other exceptions and
// memory accesses, each ending only the child that makes it. Not repeated
// here: cli, in al 0x60, int 0x81 alone, a write to the first code byte and
// a divide error, which the user-mode checks already make.
constexpr Fault FAULT_CASES[] = {
    {"sti", 13, 0, EXACT},
    {"hlt", 13, 0, EXACT},
    {"lgdt", 13, 0, EXACT},
    {"lidt", 13, 0, EXACT},
    {"lldt", 13, 0, EXACT},
    {"ltr", 13, 0, EXACT},
    {"mov cr0", 13, 0, EXACT},
    {"mov cr3 read", 13, 0, EXACT},
    {"mov cr3 write", 13, 0, EXACT},
    {"mov cr4", 13, 0, EXACT},
    {"mov dr7", 13, 0, EXACT},
    {"clts", 13, 0, EXACT},
    {"invlpg", 13, 0, EXACT},
    {"wbinvd", 13, 0, EXACT},
    {"invd", 13, 0, EXACT},
    {"rdmsr", 13, 0, EXACT},
    {"wrmsr", 13, 0, EXACT},
    {"rdpmc", 13, 0, EXACT},
    {"sysenter", 13, 0, EXACT},
    {"sysexit", 13, 0, EXACT},
    {"out 0x80", 13, 0, EXACT},
    {"out dx 0x3f8", 13, 0, EXACT},
    {"in eax dx 0xcf8", 13, 0, EXACT},
    {"in ax dx 0x1f0", 13, 0, EXACT},
    {"out ax 0x64", 13, 0, EXACT},
    {"insb", 13, 0, EXACT},
    {"outsb", 13, 0, EXACT},
    {"popf iopl then in", 13, 0, EXACT},
    {"mov ds kernel", 13, 0x10, EXACT},
    {"mov ss user code", 13, 0x18, EXACT},
    {"far call kernel", 13, 0x08, EXACT},
    {"far jump kernel", 13, 0x08, EXACT},
    {"iret to ring 0", 13, 0x08, EXACT},
    {"int3", 13, 3 * 8 + 2, EXACT},
    {"into", 13, 4 * 8 + 2, EXACT},
    // ICEBP raises a debug exception (1) on processors; QEMU's TCG raises an
    // invalid opcode (6) instead. Either way only the child may end.
    {"icebp", ANY_VECTOR, 0, 0},
    {"bound", 5, 0, EXACT},
    {"ud2", 6, 0, EXACT},
    {"write last code page", 14, PF_PRESENT | PF_WRITE | PF_USER, PF_BITS},
    {"rep stos into code", 14, PF_PRESENT | PF_WRITE | PF_USER, PF_BITS},
    {"write 0x1000", 14, PF_PRESENT | PF_WRITE | PF_USER, PF_BITS},
    {"write 0x00100000", 14, PF_PRESENT | PF_WRITE | PF_USER, PF_BITS},
    {"read 0", 14, PF_PRESENT | PF_USER, PF_BITS},
    {"read 0x1000", 14, PF_PRESENT | PF_USER, PF_BITS},
    {"read 0x00100000", 14, PF_PRESENT | PF_USER, PF_BITS},
    {"read 0x00C00000", 14, PF_PRESENT | PF_USER, PF_BITS},
    {"read kernel heap", 14, PF_PRESENT | PF_USER, PF_BITS},
    {"read 0x3FFFFFFC", 14, PF_USER, PF_BITS},  // the last kernel page: not mapped
    {"read frame buffer", 14, PF_USER, PF_WRITE | PF_USER},
    {"read page tables", 14, PF_PRESENT | PF_USER, PF_BITS},
    {"read page directory", 14, PF_PRESENT | PF_USER, PF_BITS},
    {"write page directory", 14, PF_PRESENT | PF_WRITE | PF_USER, PF_BITS},
    {"exec kernel", 14, PF_PRESENT | PF_USER, PF_BITS},
    {"exec unmapped", 14, PF_USER, PF_BITS},
    {"read 0x80000000", 14, PF_USER, PF_BITS},
    {"write above stack", 14, PF_WRITE | PF_USER, PF_BITS},
    {"stack overflow", 14, PF_WRITE | PF_USER, PF_BITS},
    {"esp kernel syscall", 14, PF_PRESENT | PF_WRITE | PF_USER, PF_BITS},
    {"frame thread ud2", 6, 0, EXACT},
};
constexpr uint32_t FAULT_CASE_COUNT = sizeof(FAULT_CASES) / sizeof(FAULT_CASES[0]);

}  // namespace hostile
