// The system group of system calls: the tick count (3), the kernel log as a
// snapshot (16) or read with a user cursor (47), the system information
// record (29), the real-time clock (41) and power-off (52). User buffers are
// validated before anything is read or written; a refused call changes
// nothing.
#include "abi/records.h"
#include "abi/syscalls.h"
#include "arch/i386/cpu.h"
#include "lib/kernel_log.h"
#include "lib/mem.h"
#include "devices/rtc.h"
#include "interrupts/timer.h"
#include "memory/alloc.h"
#include "memory/vmm.h"
#include "firmware/acpi.h"
#include "smp/smp.h"
#include "syscalls/common.h"
#include "syscalls/syscall.h"
#include "task/thread.h"

static_assert(sizeof(device::RtcDateTime) == sizeof(abi::DateTime), "the clock record is the clock's fields");

namespace kernel::syscalls {

namespace {

// The largest buffer of the two kernel-log calls.
constexpr unsigned long LOG_MAX_LENGTH = 4096;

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

// Fills `info` (zeroed by the caller): counters, then the processor's
// vendor, family and model, and its brand string when the extended leaves
// reach 0x80000004.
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

// Call 29.
long system_info(unsigned long user_record) {
    if (!user_range_ok(user_record, sizeof(abi::SystemInfo), true)) return ERROR_BAD_ADDRESS;
    abi::SystemInfo info = {};
    fill_system_info(info);
    copy_to_user(user_record, &info, sizeof(info));
    return 0;
}

// Call 41: the record is written only when the clock was read.
long rtc_time(unsigned long user_record) {
    if (!user_range_ok(user_record, sizeof(abi::DateTime), true)) return ERROR_BAD_ADDRESS;
    device::RtcDateTime now = {};
    if (!device::rtc_read(&now)) return ERROR_IO;
    const abi::DateTime record = {now.year, now.month, now.day, now.hour, now.minute, now.second};
    copy_to_user(user_record, &record, sizeof(record));
    return 0;
}

bool log_length_ok(unsigned long length) { return length >= 1 && length <= LOG_MAX_LENGTH; }

// Call 16.
long log_snapshot(unsigned long buffer, unsigned long length) {
    if (!log_length_ok(length)) return ERROR_INVALID_ARGUMENT;
    if (!user_range_ok(buffer, length, true)) return ERROR_BAD_ADDRESS;
    return static_cast<long>(lib::kernel_log_snapshot(reinterpret_cast<char*>(buffer), length));
}

// Call 47: the cursor is read into the kernel, advanced there and written
// back whatever the read returned.
long log_read(unsigned long buffer, unsigned long length, unsigned long user_cursor) {
    if (!log_length_ok(length)) return ERROR_INVALID_ARGUMENT;
    if (!user_range_ok(buffer, length, true)) return ERROR_BAD_ADDRESS;
    if (!user_range_ok(user_cursor, sizeof(uint32_t), true)) return ERROR_BAD_ADDRESS;
    auto* cursor_word = reinterpret_cast<volatile uint32_t*>(user_cursor);
    unsigned long cursor = *cursor_word;
    const unsigned long copied = lib::kernel_log_read(reinterpret_cast<char*>(buffer), length, &cursor);
    *cursor_word = static_cast<uint32_t>(cursor);
    return static_cast<long>(copied);
}

// Call 52: returns only when the machine cannot be switched off.
long power_off() {
    firmware::power_off();
    return ERROR_NO_DEVICE;
}

}  // namespace

void handle_system(Registers* frame) {
    switch (frame->eax) {
    case abi::SYSCALL_TICKS:
        frame->eax = timer_get_ticks();
        return;
    case abi::SYSCALL_LOG_SNAPSHOT:
        set_result(frame, log_snapshot(frame->ebx, frame->ecx));
        return;
    case abi::SYSCALL_SYSTEM_INFO:
        set_result(frame, system_info(frame->ebx));
        return;
    case abi::SYSCALL_RTC_TIME:
        set_result(frame, rtc_time(frame->ebx));
        return;
    case abi::SYSCALL_LOG_READ:
        set_result(frame, log_read(frame->ebx, frame->ecx, frame->edx));
        return;
    case abi::SYSCALL_POWER_OFF:
        set_result(frame, power_off());
        return;
    default:
        set_result(frame, ERROR_NO_SYSCALL);
        return;
    }
}

}  // namespace kernel::syscalls
