// Checks made at entry, before anything else runs: whether this processor
// has what the kernel cannot do without, and a way to say why it stops when
// it has not, on every output that exists before bring-up (the kernel log
// and its COM2 mirror, the first serial port, and the screen the boot loader
// left: a linear frame buffer or the VGA text screen).
//
// The kernel needs:
//   - CPUID (the processor's vendor, its local APIC id and the feature words
//     are read through it everywhere);
//   - 4 MiB pages (PSE: the kernel's own memory is mapped with them).
// Everything else it uses exists on every 486 or later (invlpg, xadd,
// cmpxchg), is optional and checked where it is used (local APIC, MSRs,
// RDSEED), or is not used (TSC, CMOV, FPU, SSE: the code is built for i586
// without floating point).
#pragma once

#include "memory/multiboot.h"
#include "memory/vmm.h"

// EFLAGS.ID (bit 21) can be toggled: the processor has CPUID (boot.S).
extern "C" bool cpu_has_cpuid();

namespace kernel::boot {

// CPUID leaf 1 EDX bit for 4 MiB pages.
constexpr unsigned long CPUID_FEATURE_PSE = 1ul << 3;

// The message naming the first required processor feature that is missing,
// or null when the processor has them all.
const char* missing_processor_feature();

// KiB of memory above 1 MiB to manage: Multiboot's mem_upper (the memory
// that follows 1 MiB without a hole), or, when the boot loader's memory map
// (flag bit 6) lists available memory further up, up to the end of the
// highest available range below 4 GiB. Under a BIOS both agree; UEFI
// firmware leaves holes (e.g. at 8 MiB) that make mem_upper only a few MiB.
unsigned long memory_above_1mib(const mem::multiboot_info* info);

// After paging is set up for memory_above_1mib(info): withholds every frame
// from 16 MiB up to that end that no available range of the map covers
// entirely. Returns the number of frames withheld; nothing without a map.
unsigned long withhold_unlisted_frames(const mem::multiboot_info* info, mem::Vmm& vmm);

// Says `message` on every output the boot loader left, "[DIDED boot]" in
// the kernel log (and so on COM2), "DIDED baslatilamadi: " and the message
// on COM1, and the stop screen (kernel/core/screen.h) on the frame buffer at
// its physical address, any depth, or on the VGA text screen at 0xB8000 when
// there is none; then halts for ever. For use before paging, while physical
// addresses are reached directly.
[[noreturn]] void stop_before_bring_up(mem::multiboot_info* info, const char* message);

}  // namespace kernel::boot
