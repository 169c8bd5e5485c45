// The system group of system calls (calls 3, 16, 29, 41, 47, 52). Only the
// system-information call (29) is served so far; the others answer -38.
#include "abi/records.h"
#include "abi/syscalls.h"
#include "arch/i386/cpu.h"
#include "core/mem.h"
#include "memory/alloc.h"
#include "memory/vmm.h"
#include "smp/smp.h"
#include "syscalls/common.h"
#include "syscalls/syscall.h"
#include "task/thread.h"

namespace kernel::syscalls {

namespace {

constexpr unsigned long EXTENDED_LEAVES = 0x80000000;
constexpr unsigned long LAST_BRAND_LEAF = 0x80000004;
constexpr unsigned long EXTENDED_FAMILY_BASE = 15;
constexpr unsigned long P6_FAMILY = 6;

// Processor family and model from CPUID leaf 1 (both 0 without that leaf).
void read_family_model(abi::SystemInfo& info, unsigned long highest_leaf) {
    if (highest_leaf == 0) return;
    unsigned long eax, ebx, ecx, edx;
    cpu_cpuid(1, &eax, &ebx, &ecx, &edx);
    const unsigned long family = (eax >> 8) & 0xF;
    unsigned long model = (eax >> 4) & 0xF;
    info.cpu_family = family;
    if (family == EXTENDED_FAMILY_BASE) info.cpu_family = family + ((eax >> 20) & 0xFF);
    if (family == EXTENDED_FAMILY_BASE || family == P6_FAMILY) model += ((eax >> 16) & 0xF) << 4;
    info.cpu_model = model;
}

void fill_system_info(abi::SystemInfo& info) {
    info.total_pages = active_virtual_memory->get_total_page_count();
    info.free_pages = active_virtual_memory->get_free_page_count();
    info.kernel_heap_used = mem::MemAlloc::get_kernel_heap_used();
    info.ticks = thread_tick_count();
    info.switches = thread_switch_count();
    info.cpu_count = smp::online_count();

    unsigned long regs[4];
    cpu_cpuid(0, &regs[0], &regs[1], &regs[2], &regs[3]);
    memcpy(info.vendor, &regs[1], 4);
    memcpy(info.vendor + 4, &regs[3], 4);
    memcpy(info.vendor + 8, &regs[2], 4);
    read_family_model(info, regs[0]);

    cpu_cpuid(EXTENDED_LEAVES, &regs[0], &regs[1], &regs[2], &regs[3]);
    if (regs[0] < LAST_BRAND_LEAF) return;
    for (unsigned long leaf = 0; leaf < 3; ++leaf) {
        cpu_cpuid(EXTENDED_LEAVES + 2 + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
        memcpy(info.brand + leaf * 16, regs, 16);
    }
}

long system_info(unsigned long user_record) {
    if (!user_range_ok(user_record, sizeof(abi::SystemInfo), true)) return ERROR_BAD_ADDRESS;
    abi::SystemInfo info = {};
    fill_system_info(info);
    copy_to_user(user_record, &info, sizeof(info));
    return 0;
}

}  // namespace

void handle_system(Registers* frame) {
    if (frame->eax == abi::SYSCALL_SYSTEM_INFO) {
        set_result(frame, system_info(frame->ebx));
        return;
    }
    set_result(frame, ERROR_NO_SYSCALL);
}

}  // namespace kernel::syscalls
