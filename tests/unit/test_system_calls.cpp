// The system group (kernel/syscalls/system.cpp), the random call
// (cpu_rnd.cpp over kernel/lib/rnd.cpp) and the stream and terminal group
// (io.cpp), through their handlers with real frames.
//
// User memory is two real pages at a fixed address in user space, whose
// presence and writability the paging stand-in reports as the test sets
// them. The kernel log is the real one. CPUID answers come from the fake
// processor's table; the entropy source is a scripted sequence of raw values
// (an exhausted script is a failing RDSEED); the functions behind the stream
// calls record their arguments.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "abi/errors.h"
#include "abi/records.h"
#include "abi/syscalls.h"
#include "lib/kernel_log.h"
#include "lib/rnd.h"
#include "devices/rtc.h"
#include "fake_cpu.h"
#include "memory/alloc.h"
#include "memory/vmm.h"
#include "firmware/acpi.h"
#include "smp/smp.h"
#include "syscalls/common.h"
#include "syscalls/filesystem.h"
#include "syscalls/input.h"
#include "syscalls/syscall.h"
#include "task/thread.h"
#include "task/user_mode.h"

namespace {

// The page size shapes the edge cases below: addresses are written as AREA + PAGE plus or minus a
// few bytes, so that a buffer ends at, crosses or starts on the border between the two pages.
constexpr unsigned long PAGE = 4096;
constexpr unsigned long AREA = 0x60000000;  // two pages of real memory
// The highest address the range check accepts. It is inclusive, so it is compared with the last
// byte of a range, not with the address after it.
constexpr unsigned long USER_LAST = 0xFFBFFFFF;

// What the range check reports for one page. An unmapped page is refused for reading and writing
// alike; `writable` counts only when the caller asks to write.
struct PageState {
    bool mapped, writable;
};
PageState area_pages[2];

// Counters and devices behind the system calls.
unsigned long total_pages, free_pages, heap_used, tick_count, switches, online, timer_ticks;
bool clock_ok;
device::RtcDateTime clock_value;
unsigned long clock_reads, power_off_calls;

// The entropy source.
bool has_rdseed;
// Values are taken from the front, one per successful draw. An empty queue makes the next draw
// fail, so the length of the script also sets when the source gives out.
std::deque<unsigned long> raw_values;
// Counts values delivered, not attempts: a draw from an empty script leaves it as it was.
unsigned long draws;

// What the functions behind the stream calls saw.
std::vector<std::string> stream_calls;
long stream_result;

void record_call(const std::string& what) { stream_calls.push_back(what); }

// Lower-case digits without a 0x prefix, so AREA + 16 reads "60000010". The expected strings in
// the case tables depend on this exact form.
std::string hex(unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, "%lx", value);
    return text;
}

}  // namespace

// ---- Stand-ins ----

bool mem::Vmm::is_user_range(unsigned long start, unsigned long length, bool writable) const {
    // The address is checked before the length, so address 0 is refused even for an empty range.
    // The cases that pass a null buffer with length 0 therefore succeed only if the handler does
    // not let this answer decide about an empty buffer.
    if (start < 0x40000000 || start > USER_LAST) return false;
    // Must come before the subtraction below: with length 0 the last byte would lie before the
    // start and an empty range would be refused.
    if (length == 0) return true;
    const unsigned long last = start + length - 1;
    // The first comparison catches a range that wraps past the top of the address space, where the
    // last byte comes out lower than the start.
    if (last < start || last > USER_LAST) return false;
    // Starts at the page holding the first byte and visits each page touched. For 16 bytes at AREA
    // + PAGE - 8 these are both pages, since the last byte is at AREA + PAGE + 7.
    for (unsigned long page = start & ~(PAGE - 1); page <= last; page += PAGE) {
        // Addresses in user space but outside the two pages count as unmapped. This also keeps the
        // index into area_pages at 0 or 1.
        if (page < AREA || page >= AREA + 2 * PAGE) return false;
        const PageState& state = area_pages[(page - AREA) / PAGE];
        if (!state.mapped || (writable && !state.writable)) return false;
    }
    return true;
}
unsigned long mem::Vmm::get_total_page_count() { return total_pages; }
unsigned long mem::Vmm::get_free_page_count() { return free_pages; }
unsigned long mem::MemAlloc::get_kernel_heap_used() { return heap_used; }

namespace kernel {
unsigned long thread_tick_count() { return tick_count; }
unsigned long thread_switch_count() { return switches; }
unsigned long timer_get_ticks() { return timer_ticks; }
unsigned long smp::online_count() { return online; }

// Records the address and length without reading the buffer, so a null pointer with length 0 can
// be recorded like the others. The result does not depend on the length.
int user_mode_stream_write(const char* buffer, unsigned long length) {
    record_call("stream_write " + hex(reinterpret_cast<unsigned long>(buffer)) + " " + std::to_string(length));
    return static_cast<int>(stream_result);
}
int user_mode_terminal_attach() {
    record_call("terminal_attach");
    return static_cast<int>(stream_result);
}
int user_mode_terminal_read(char* buffer, unsigned long length) {
    record_call("terminal_read " + hex(reinterpret_cast<unsigned long>(buffer)) + " " + std::to_string(length));
    return static_cast<int>(stream_result);
}
int user_mode_terminal_send(unsigned long pid, const char* buffer, unsigned long length) {
    record_call("terminal_send " + std::to_string(pid) + " " + hex(reinterpret_cast<unsigned long>(buffer)) + " " +
                std::to_string(length));
    return static_cast<int>(stream_result);
}
int user_mode_terminal_interrupt(unsigned long pid) {
    record_call("terminal_interrupt " + std::to_string(pid));
    return static_cast<int>(stream_result);
}
}  // namespace kernel

namespace kernel::syscalls {
// Takes the address as a plain number and checks nothing, so the test sees the arguments just as
// the handler passed them on.
long read_input(unsigned long buffer, unsigned long length) {
    record_call("read_input " + hex(buffer) + " " + std::to_string(length));
    return stream_result;
}
long read_file(unsigned long descriptor, unsigned long buffer, unsigned long length) {
    record_call("read_file " + std::to_string(descriptor) + " " + hex(buffer) + " " + std::to_string(length));
    return stream_result;
}
}  // namespace kernel::syscalls

// Writes the date before reporting success or failure. A handler that passed the date on without
// looking at the result would thus change user memory, which the clock test would notice.
bool device::rtc_read(RtcDateTime* out) {
    ++clock_reads;
    *out = clock_value;
    return clock_ok;
}
// Returns, as a failed power-off does, so the handler has to come back with an error and the test
// can go on.
bool firmware::power_off() {
    ++power_off_calls;
    return false;
}

extern "C" bool is_rdseed() { return has_rdseed; }
extern "C" bool rdseed_generate(unsigned long* out) {
    // Both failures return before the count and before anything is written, so the caller's
    // variable keeps its old value when the source fails.
    if (out == nullptr || raw_values.empty()) return false;
    ++draws;
    *out = raw_values.front();
    raw_values.pop_front();
    return true;
}

namespace {

// Its address is what the tests need: SetUp stores it in active_virtual_memory, and is_user_range
// answers from area_pages, not from anything held in this object.
mem::Vmm vmm;

unsigned char* area() { return reinterpret_cast<unsigned char*>(AREA); }

// Maps the pages once per test process; later tests reuse them, so SetUp has to refill the
// contents. It returns void because ASSERT_EQ can be used only in such functions.
void map_area() {
    static bool mapped = false;
    if (mapped) return;
    // The host mapping stays readable and writable throughout. "Read-only" and "unmapped" exist
    // only in area_pages, so a handler that skipped the range check would really write, and the
    // fill pattern would show it instead of a crash. MAP_FIXED_NOREPLACE makes the call fail
    // rather than replace memory already mapped there.
    void* at = mmap(reinterpret_cast<void*>(AREA), 2 * PAGE, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(reinterpret_cast<void*>(AREA), at) << "cannot map the user area";
    mapped = true;
}

// Calls `handler` with eax = number and the given arguments; the result as a
// signed value. Every other register must come back unchanged.
long call(void (*handler)(kernel::Registers*), unsigned long number, unsigned long ebx = 0, unsigned long ecx = 0,
          unsigned long edx = 0) {
    kernel::Registers frame;
    // A non-zero pattern in the registers the call does not use makes it visible if a handler
    // clears or overwrites one of them.
    std::memset(&frame, 0x5A, sizeof frame);
    frame.eax = number;
    frame.ebx = ebx;
    frame.ecx = ecx;
    frame.edx = edx;
    // Copied after the arguments are in place, so the argument registers are compared as well.
    kernel::Registers before = frame;
    handler(&frame);
    // The result register is the one allowed to differ; taking it over lets a single memcmp cover
    // the whole frame.
    before.eax = frame.eax;
    EXPECT_EQ(0, std::memcmp(&before, &frame, sizeof frame)) << "call " << number << " changed a register besides eax";
    return static_cast<long>(frame.eax);
}

long system_call(unsigned long number, unsigned long ebx = 0, unsigned long ecx = 0, unsigned long edx = 0) {
    return call(kernel::syscalls::handle_system, number, ebx, ecx, edx);
}
long io_call(unsigned long number, unsigned long ebx = 0, unsigned long ecx = 0, unsigned long edx = 0) {
    return call(kernel::syscalls::handle_io, number, ebx, ecx, edx);
}
// The result is taken back as unsigned because values of 0x80000000 and above are valid here and
// would look negative as a signed result.
unsigned long random_call(unsigned long n) {
    return static_cast<unsigned long>(call(kernel::syscalls::handle_cpu_rnd, abi::SYSCALL_RANDOM, n));
}

// The kernel log's total byte count, found by reading it to the end.
unsigned long log_sequence() {
    static char sink[lib::KERNEL_LOG_CAPACITY];
    unsigned long cursor = 0;
    // Each read moves the cursor past what it returned, and a result of 0 means the end is
    // reached. The text is thrown away; the final cursor is the answer. The fixture does not empty
    // the log, so a test has to measure its start this way instead of assuming 0.
    while (lib::kernel_log_read(sink, sizeof sink, &cursor) > 0) {
    }
    return cursor;
}

void log_text(const std::string& text) {
    for (char c : text) lib::kernel_log_write_char(c);
}

// Copies exactly 16 bytes over the leaf's registers in the order EAX, EBX, ECX, EDX. The text may
// contain NULs, and its own terminator is not copied, so a string needs a full 16 characters
// before it.
void set_cpuid_text(uint32_t leaf, const char* sixteen) {
    fake::CpuidLeaf value;
    std::memcpy(&value, sixteen, 16);
    fake::set_cpuid(leaf, value);
}

class SystemCalls : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come first, since the fill further down writes to the mapped pages.
        map_area();
        kernel::syscalls::active_virtual_memory = &vmm;
        fake::reset_cpu();
        area_pages[0] = {true, true};
        area_pages[1] = {true, true};
        // 0xAB marks a byte nobody has written. The checks for writes before, after or in place of
        // a record all look for this value.
        std::memset(area(), 0xAB, 2 * PAGE);
        total_pages = free_pages = heap_used = tick_count = switches = online = timer_ticks = 0;
        clock_ok = true;
        clock_value = {};
        clock_reads = power_off_calls = 0;
        has_rdseed = true;
        raw_values.clear();
        draws = 0;
        stream_calls.clear();
        stream_result = 0;
    }
};

// ---- Call 29: the system information record ----

TEST_F(SystemCalls, SystemInfoRecordFromCounters) {
    // The six counters get different values, so two fields swapped in the record would be noticed.
    total_pages = 65536;
    free_pages = 60000;
    heap_used = 12345;
    tick_count = 777;
    switches = 4242;
    online = 3;
    // "GenuineIntel": EBX "Genu", EDX "ineI", ECX "ntel".
    set_cpuid_text(0, "\x0d\0\0\0GenuntelineI");
    // 0x000906EA has family 6 in bits 8 to 11, model 0xE in bits 4 to 7 and extended model 9 in
    // bits 16 to 19. Family 6 puts the extended model in front, which gives 0x9E.
    fake::set_cpuid(1, {0x000906EA, 0, 0, 0});
    fake::set_cpuid(0x80000000, {0x80000008, 0, 0, 0});
    set_cpuid_text(0x80000002, "Intel(R) Core(TM");
    set_cpuid_text(0x80000003, ") i7-8700 CPU @ ");
    set_cpuid_text(0x80000004, "3.20GHz\0\0\0\0\0\0\0\0\0");

    // The record starts 8 bytes into the page so that there is a marked byte in front of it to
    // check, as well as one behind its 96 bytes.
    ASSERT_EQ(0, system_call(abi::SYSCALL_SYSTEM_INFO, AREA + 8));
    abi::SystemInfo info;
    std::memcpy(&info, area() + 8, sizeof info);
    EXPECT_EQ(65536u, info.total_pages);
    EXPECT_EQ(60000u, info.free_pages);
    EXPECT_EQ(12345u, info.kernel_heap_used);
    EXPECT_EQ(777u, info.ticks);
    EXPECT_EQ(4242u, info.switches);
    EXPECT_EQ(3u, info.cpu_count);
    EXPECT_EQ(6u, info.cpu_family);
    EXPECT_EQ(0x9Eu, info.cpu_model);
    // The 12 letters fill the vendor field with no room for a NUL, so the length is given here and
    // the byte after them is checked on its own.
    EXPECT_EQ(std::string("GenuineIntel"), std::string(info.vendor, 12));
    EXPECT_EQ(0, info.vendor_end);
    EXPECT_STREQ("Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", info.brand);
    // The text is 39 characters long and the comparison above stops at its NUL; this looks at the
    // last of the 48 brand bytes.
    EXPECT_EQ(0, info.brand[47]);
    for (unsigned char b : info.reserved) EXPECT_EQ(0, b);
    EXPECT_EQ(0xAB, area()[7]) << "wrote before the record";
    EXPECT_EQ(0xAB, area()[8 + 96]) << "wrote past the record";
}

TEST_F(SystemCalls, SystemInfoFamilyModelAndBrandRules) {
    struct Case {
        const char* what;
        // The two "highest" values are what leaf 0 and leaf 0x80000000 return in EAX. They say
        // which leaves may be used, whatever the other leaves contain.
        uint32_t highest_leaf, leaf1_eax, highest_extended;
        uint32_t family, model;
        bool brand;
    };
    // In 0x00A20F12 the family is 15, the extended family 0x0A, the model 1 and the extended model
    // 2, giving family 25 and model 0x21. In 0x0FF50543 the family is 5, so the extended model 5
    // is left out and the model stays 4.
    const Case cases[] = {
        {"family 6 takes the extended model", 0xD, 0x000906EA, 0x80000008, 6, 0x9E, true},
        {"family 15 adds the extended family and model", 0x10, 0x00A20F12, 0x80000004, 15 + 0x0A, 0x21, true},
        {"family 15 with extended family 0xFF", 0x10, 0x0FF00F00, 0x80000004, 15 + 0xFF, 0, true},
        {"family 5 ignores both extended fields", 0x1, 0x0FF50543, 0x80000004, 5, 4, true},
        {"highest leaf 0: family and model 0", 0, 0x000906EA, 0x80000004, 0, 0, true},
        {"highest extended leaf 0x80000003: no brand", 0xD, 0x000906EA, 0x80000003, 6, 0x9E, false},
        {"no extended leaves: no brand", 0xD, 0x000906EA, 0x0000000D, 6, 0x9E, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset_cpu();
        std::memset(area(), 0xAB, 2 * PAGE);
        fake::set_cpuid(0, {c.highest_leaf, 0x68747541, 0x444D4163, 0x69746E65});  // "AuthenticAMD"
        fake::set_cpuid(1, {c.leaf1_eax, 0, 0, 0});
        fake::set_cpuid(0x80000000, {c.highest_extended, 0, 0, 0});
        // The brand leaves are filled in for the cases without a brand too, so reading them
        // without first looking at the highest extended leaf would put text where zeros are
        // expected.
        set_cpuid_text(0x80000002, "AMD Ryzen 9 5950");
        set_cpuid_text(0x80000003, "X 16-Core Proces");
        set_cpuid_text(0x80000004, "sor             ");
        ASSERT_EQ(0, system_call(abi::SYSCALL_SYSTEM_INFO, AREA));
        abi::SystemInfo info;
        std::memcpy(&info, area(), sizeof info);
        EXPECT_EQ(c.family, info.cpu_family);
        EXPECT_EQ(c.model, info.cpu_model);
        EXPECT_EQ(std::string("AuthenticAMD"), std::string(info.vendor, 12));
        // The three leaves fill all 48 bytes with no NUL, so the field is compared by length,
        // including the padding spaces at its end.
        const std::string brand(info.brand, 48);
        const std::string want = c.brand ? "AMD Ryzen 9 5950X 16-Core Processor             " : std::string(48, '\0');
        EXPECT_EQ(want, brand);
    }
}

// A table of user ranges: which ones a record of `size` bytes may be written
// to. Refused ones must leave the user memory unchanged.
struct RangeCase {
    const char* what;
    unsigned long address;
    PageState page0, page1;
    bool accepted;
};

// For size 96, `AREA + PAGE - size + 4` leaves the last 4 bytes on the second page, and `size / 2`
// puts 48 bytes on each. The case ending exactly at the page end has the second page unmapped, so
// a check reaching one byte too far would refuse it.
std::vector<RangeCase> record_ranges(unsigned long size) {
    return {
        {"kernel address", 0x00100000, {true, true}, {true, true}, false},
        {"read-only page", AREA, {true, false}, {true, true}, false},
        {"runs into an unmapped page", AREA + PAGE - size + 4, {true, true}, {false, false}, false},
        {"runs into a read-only page", AREA + PAGE - size + 4, {true, true}, {true, false}, false},
        {"ends at the end of a page", AREA + PAGE - size, {true, true}, {false, false}, true},
        {"spans two writable pages", AREA + PAGE - size / 2, {true, true}, {true, true}, true},
    };
}

// Meaningful only after both pages have been filled with 0xAB and before the test itself writes to
// them.
bool area_untouched() {
    for (unsigned long i = 0; i < 2 * PAGE; ++i)
        if (area()[i] != 0xAB) return false;
    return true;
}

TEST_F(SystemCalls, RecordCallsNeedWholeWritableRecords) {
    clock_value = {2024, 5, 17, 13, 45, 9};
    struct Call {
        unsigned long number, size;
    };
    for (const Call& which : {Call{abi::SYSCALL_SYSTEM_INFO, 96}, Call{abi::SYSCALL_RTC_TIME, 24}}) {
        for (const auto& c : record_ranges(which.size)) {
            SCOPED_TRACE(std::string(c.what) + " for call " + std::to_string(which.number));
            area_pages[0] = c.page0;
            area_pages[1] = c.page1;
            std::memset(area(), 0xAB, 2 * PAGE);
            clock_reads = 0;
            EXPECT_EQ(c.accepted ? 0 : abi::ERROR_BAD_ADDRESS, system_call(which.number, c.address));
            // Works in both directions: a refused call must leave both pages alone, and an
            // accepted one must have changed something.
            EXPECT_EQ(!c.accepted, area_untouched());
            if (which.number == abi::SYSCALL_RTC_TIME) {
                // A refused address must be noticed before the clock is read, so the count stays
                // 0; an accepted call reads it once.
                EXPECT_EQ(c.accepted ? 1u : 0u, clock_reads);
            }
        }
    }
}

// ---- Call 41: the clock ----

TEST_F(SystemCalls, RtcTimeCopiesTheClockOrFailsWithIo) {
    clock_value = {2024, 5, 17, 13, 45, 9};
    ASSERT_EQ(0, system_call(abi::SYSCALL_RTC_TIME, AREA + 4));
    abi::DateTime date;
    std::memcpy(&date, area() + 4, sizeof date);
    EXPECT_EQ(2024u, date.year);
    EXPECT_EQ(5u, date.month);
    EXPECT_EQ(17u, date.day);
    EXPECT_EQ(13u, date.hour);
    EXPECT_EQ(45u, date.minute);
    EXPECT_EQ(9u, date.second);
    // The 24-byte record covers bytes 4 to 27, so this is the first byte behind it.
    EXPECT_EQ(0xAB, area()[28]);

    // The successful call above wrote a record, so the pattern has to be restored before the
    // failing call can be judged.
    std::memset(area(), 0xAB, 2 * PAGE);
    clock_ok = false;
    EXPECT_EQ(abi::ERROR_IO, system_call(abi::SYSCALL_RTC_TIME, AREA + 4));
    EXPECT_TRUE(area_untouched()) << "a failed clock read must not write the record";
}

// ---- Call 3 and call 52 ----

TEST_F(SystemCalls, TicksAndPowerOff) {
    timer_ticks = 0xFFFFFFF0;  // a large count comes back as the raw 32-bit value
    // As a signed value this count would be -16 and look like an error; casting back to unsigned
    // compares the bits.
    EXPECT_EQ(0xFFFFFFF0ul, static_cast<unsigned long>(system_call(abi::SYSCALL_TICKS)));
    timer_ticks = 321;
    EXPECT_EQ(321, system_call(abi::SYSCALL_TICKS));

    EXPECT_EQ(abi::ERROR_NO_DEVICE, system_call(abi::SYSCALL_POWER_OFF));
    EXPECT_EQ(1u, power_off_calls);
}

TEST_F(SystemCalls, OtherNumbersAreRefusedByEachGroup) {
    // The handlers are called directly, so each group has to refuse foreign numbers by itself. 49,
    // the number of the random call, is refused here and by the stream group.
    for (unsigned long number : {0ul, 1ul, 49ul, 53ul, 57ul, 0xFFFFFFFFul})
        EXPECT_EQ(abi::ERROR_NO_SYSCALL, system_call(number)) << number;
    for (unsigned long number : {0ul, 3ul, 47ul, 49ul, 57ul})
        EXPECT_EQ(abi::ERROR_NO_SYSCALL, io_call(number)) << number;
    for (unsigned long number : {0ul, 1ul, 48ul, 50ul})
        EXPECT_EQ(abi::ERROR_NO_SYSCALL, call(kernel::syscalls::handle_cpu_rnd, number, 6)) << number;
    EXPECT_EQ(0u, power_off_calls);
    EXPECT_EQ(0u, draws);
    EXPECT_TRUE(stream_calls.empty());
}

// ---- Calls 16 and 47: the kernel log ----

TEST_F(SystemCalls, LogCallsCheckLengthThenBuffers) {
    // The cursor sits on the second page while the buffer usually sits on the first, so changing
    // page1 can spoil the cursor without touching the buffer.
    const unsigned long cursor_at = AREA + PAGE + 64;
    struct Case {
        const char* what;
        unsigned long number, buffer, length, cursor;
        PageState page1;
        long result;
    };
    // A length of 4097 is one above the limit, and length 0 with a null buffer must report the
    // length, which shows the order of the checks. In the last case the 4-byte cursor starts 2
    // bytes before the end of the area, so half of it lies outside.
    const Case cases[] = {
        {"snapshot length 0", abi::SYSCALL_LOG_SNAPSHOT, AREA, 0, 0, {true, true}, abi::ERROR_INVALID_ARGUMENT},
        {"snapshot length 4097", abi::SYSCALL_LOG_SNAPSHOT, AREA, 4097, 0, {true, true}, abi::ERROR_INVALID_ARGUMENT},
        {"snapshot length 0, bad buffer", abi::SYSCALL_LOG_SNAPSHOT, 0, 0, 0, {true, true},
         abi::ERROR_INVALID_ARGUMENT},
        {"snapshot into kernel memory", abi::SYSCALL_LOG_SNAPSHOT, 0x1000, 16, 0, {true, true},
         abi::ERROR_BAD_ADDRESS},
        {"snapshot into a read-only page", abi::SYSCALL_LOG_SNAPSHOT, AREA + PAGE, 16, 0, {true, false},
         abi::ERROR_BAD_ADDRESS},
        {"snapshot into an unmapped page", abi::SYSCALL_LOG_SNAPSHOT, AREA + PAGE - 8,
         16, 0, {false, false}, abi::ERROR_BAD_ADDRESS},
        {"read length 0", abi::SYSCALL_LOG_READ, AREA, 0, cursor_at, {true, true}, abi::ERROR_INVALID_ARGUMENT},
        {"read length 4097", abi::SYSCALL_LOG_READ, AREA, 4097, cursor_at, {true, true},
         abi::ERROR_INVALID_ARGUMENT},
        {"read into a read-only page", abi::SYSCALL_LOG_READ, AREA + PAGE, 16, AREA, {true, false},
         abi::ERROR_BAD_ADDRESS},
        {"read with a read-only cursor", abi::SYSCALL_LOG_READ, AREA, 16, cursor_at, {true, false},
         abi::ERROR_BAD_ADDRESS},
        {"read with a cursor in kernel memory", abi::SYSCALL_LOG_READ, AREA, 16, 0x2000, {true, true},
         abi::ERROR_BAD_ADDRESS},
        {"read with a cursor running off the area", abi::SYSCALL_LOG_READ, AREA, 16, AREA + 2 * PAGE - 2,
         {true, true}, abi::ERROR_BAD_ADDRESS},
    };
    // Gives the log something to copy; with an empty log, untouched memory would prove nothing.
    log_text("some log text\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        area_pages[1] = c.page1;
        std::memset(area(), 0xAB, 2 * PAGE);
        EXPECT_EQ(c.result, system_call(c.number, c.buffer, c.length, c.cursor));
        EXPECT_TRUE(area_untouched());
    }
}

TEST_F(SystemCalls, LogSnapshotCopiesTheNewestBytes) {
    log_text("0123456789");
    // A buffer of 10 holds 9 bytes and the NUL, so the oldest digit, 0, is dropped and the result
    // counts the 9 without the NUL.
    EXPECT_EQ(9, system_call(abi::SYSCALL_LOG_SNAPSHOT, AREA, 10));
    EXPECT_EQ(std::string("123456789"), reinterpret_cast<char*>(area()));
    EXPECT_EQ(0xAB, area()[10]);

    EXPECT_EQ(0, system_call(abi::SYSCALL_LOG_SNAPSHOT, AREA + 100, 1));
    EXPECT_EQ(0, area()[100]) << "capacity 1 stores only the NUL";

    log_text(std::string(5000, 'x') + "end");
    // The buffer has 8 bytes on the first page and 4088 on the second, so the copy must cross the
    // border. Of the 4095 newest bytes, "end" takes 3 and the x's the other 4092.
    EXPECT_EQ(4095, system_call(abi::SYSCALL_LOG_SNAPSHOT, AREA + PAGE - 8, 4096));
    const std::string got(reinterpret_cast<char*>(area() + PAGE - 8));
    EXPECT_EQ(4095u, got.size());
    EXPECT_EQ(std::string(4092, 'x') + "end", got);
}

TEST_F(SystemCalls, LogReadAdvancesTheUserCursor) {
    // The cursor begins right after the first page, so a full 4096-byte read fills the page up to
    // the cursor without overlapping it.
    auto* cursor = reinterpret_cast<uint32_t*>(AREA + PAGE);
    char* buffer = reinterpret_cast<char*>(AREA);
    const unsigned long start = log_sequence();

    // Each byte once, in order, in pieces of the buffer's length.
    log_text("abcdefghij");
    *cursor = static_cast<uint32_t>(start);
    std::string pieces;
    // Ten bytes through a 4-byte buffer come out as 4, 4 and 2. The cursor in user memory is not
    // touched between the calls, so each call must have moved it on.
    for (const char* want : {"abcd", "efgh", "ij"}) {
        const long n = system_call(abi::SYSCALL_LOG_READ, AREA, 4, AREA + PAGE);
        ASSERT_EQ(static_cast<long>(std::strlen(want)), n);
        EXPECT_EQ(std::string(want), std::string(buffer, n));
        pieces += std::string(buffer, n);
    }
    EXPECT_EQ(start + 10, *cursor);
    EXPECT_EQ(0, system_call(abi::SYSCALL_LOG_READ, AREA, 4, AREA + PAGE));
    EXPECT_EQ(start + 10, *cursor) << "nothing new leaves the cursor where it was";

    // Overwritten bytes are skipped: the reader resumes with the oldest held.
    log_text(std::string(5000, 'y') + "tail");
    // Refills the first page alone; the second holds the cursor that the next call continues from.
    std::memset(area(), 0xAB, PAGE);
    EXPECT_EQ(4096, system_call(abi::SYSCALL_LOG_READ, AREA, 4096, AREA + PAGE));
    EXPECT_EQ(std::string(4092, 'y') + "tail", std::string(buffer, 4096));
    // 5004 bytes were added and 4096 are still held, so 908 were lost. The cursor counts these as
    // well and ends at the log's end.
    EXPECT_EQ(start + 10 + 5004, *cursor);

    // A bogus cursor ahead of the log reads the whole held log; the cursor
    // written back is the log's end. The user's word is not NUL-terminated
    // text: bytes after the copied ones stay as they were.
    *cursor = static_cast<uint32_t>(start + 10 + 5004 + 100);
    std::memset(area(), 0xAB, PAGE);
    EXPECT_EQ(100, system_call(abi::SYSCALL_LOG_READ, AREA, 100, AREA + PAGE));
    EXPECT_EQ(std::string(100, 'y'), std::string(buffer, 100));
    EXPECT_EQ(0xAB, area()[100]);
    // With room for 100 bytes, the read covers the first 100 of the 4096 held, so the cursor moves
    // back to 3996 bytes before the log's end.
    EXPECT_EQ(start + 10 + 5004 - 4096 + 100, *cursor);
}

// ---- Call 49: random values ----

TEST_F(SystemCalls, RandomRejectionSampling) {
    struct Case {
        const char* what;
        bool rdseed;
        unsigned long n;
        std::vector<unsigned long> raw;  // script of the entropy source (then it fails)
        unsigned long result;
        unsigned long draws;
    };
    // Raw values below 2^32 mod n are rejected, and the others give value % n + 1. For n = 6, 3 is
    // thrown away and 4 gives 5.
    std::vector<unsigned long> hundred_rejected(100, 3);  // 2^32 mod 6 = 4: 3 is rejected
    std::vector<unsigned long> accepted_last = hundred_rejected;
    accepted_last.back() = 4;
    // 100 rejected values followed by a good one. If the limit were one draw higher, the result
    // would be 5 instead of 0.
    std::vector<unsigned long> past_the_limit = hundred_rejected;
    past_the_limit.push_back(4);
    // For n = 2^31 + 1 the threshold is 0x7FFFFFFF: 0x7FFFFFFE is rejected, and 0x7FFFFFFF is kept
    // and becomes 0x80000000. For n = 8 the threshold is 0, so the raw value 0 is taken at once
    // and the 9 stays in the script.
    const Case cases[] = {
        {"n = 0", true, 0, {7}, 0, 0},
        {"no RDSEED", false, 6, {7}, 0, 0},
        {"no RDSEED, n = 1", false, 1, {7}, 0, 0},
        {"n = 1 takes any value", true, 1, {0}, 1, 1},
        {"n = 6 rejects values below 4", true, 6, {0, 3, 4}, 4 % 6 + 1, 3},
        {"n = 6, top value", true, 6, {0xFFFFFFFF}, 0xFFFFFFFFul % 6 + 1, 1},
        {"the source fails at once", true, 6, {}, 0, 0},
        {"the source fails after a rejection", true, 6, {1}, 0, 1},
        {"100 rejections give 0", true, 6, hundred_rejected, 0, 100},
        {"the 100th value is still taken", true, 6, accepted_last, 5, 100},
        {"no 101st value is drawn", true, 6, past_the_limit, 0, 100},
        {"n = 2^31 + 1: threshold 2^31 - 1", true, 0x80000001, {0x7FFFFFFE, 0x7FFFFFFF}, 0x80000000, 2},
        {"n = 2^32 - 1: threshold 1", true, 0xFFFFFFFF, {0, 0xFFFFFFFE}, 0xFFFFFFFF, 2},
        {"n = 2^32 - 1 above the threshold", true, 0xFFFFFFFF, {0xFFFFFFFF}, 1, 1},
        {"power of two: nothing rejected", true, 8, {0, 9}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        has_rdseed = c.rdseed;
        raw_values.assign(c.raw.begin(), c.raw.end());
        draws = 0;
        EXPECT_EQ(c.result, random_call(c.n));
        // A result of 0 can mean n = 0, no RDSEED, a failing source or too many rejections. The
        // number of draws tells some of these apart and shows that none is made after a value is
        // accepted.
        EXPECT_EQ(c.draws, draws);
    }
}

TEST_F(SystemCalls, RandomIsUniformOverWholeCycles) {
    // Raw values 4 .. 4 + 6k - 1 (all accepted for n = 6) give each result
    // 1..6 exactly k times; values 0..3 in between are rejected.
    unsigned long counts[7] = {};
    for (unsigned long value = 0; value < 4 + 6 * 50; ++value) {
        // The first value is 0 to 3 and is rejected, so the second decides. For values below 4
        // both are rejected and the script is empty at the third draw.
        raw_values.assign({value % 4, value});
        draws = 0;
        const unsigned long got = random_call(6);
        if (value < 4) {
            EXPECT_EQ(0u, got) << "script ran out after two rejections";
            continue;
        }
        ASSERT_GE(got, 1u);
        ASSERT_LE(got, 6u);
        ++counts[got];
    }
    // The values 4 to 303 are 300 accepted ones, or 50 full cycles of six, so the counts must be
    // exact rather than roughly equal.
    for (unsigned long result = 1; result <= 6; ++result) EXPECT_EQ(50u, counts[result]) << result;
}

// ---- Calls 1, 2, 44, 45, 46, 50: streams and terminals ----

TEST_F(SystemCalls, WriteRoutesDescriptorsAndChecksArguments) {
    struct Case {
        const char* what;
        unsigned long descriptor, buffer, length;
        PageState page1;
        long result;
        const char* seen;  // the stream write made, or "" for none
    };
    // The order of the checks is descriptor, length, buffer: 5000 bytes on descriptor 3 report the
    // handle, and 4097 bytes at address 0 report the length. The buffer is only read from, so a
    // read-only page will do. A length of 0 skips the buffer check but still reaches the stream.
    const Case cases[] = {
        {"standard output", 1, AREA, 3, {true, true}, 3, "stream_write 60000000 3"},
        {"standard error, same stream", 2, AREA, 3, {true, true}, 3, "stream_write 60000000 3"},
        {"read-only memory is readable", 1, AREA + PAGE, 4096, {true, false}, 3, "stream_write 60001000 4096"},
        {"descriptor 0", 0, AREA, 3, {true, true}, abi::ERROR_BAD_HANDLE, ""},
        {"descriptor 3", 3, AREA, 3, {true, true}, abi::ERROR_BAD_HANDLE, ""},
        {"descriptor 0xFFFFFFFF", 0xFFFFFFFF, AREA, 3, {true, true}, abi::ERROR_BAD_HANDLE, ""},
        {"bad descriptor before bad length", 3, AREA, 5000, {true, true}, abi::ERROR_BAD_HANDLE, ""},
        {"length 4097", 1, AREA, 4097, {true, true}, abi::ERROR_INVALID_ARGUMENT, ""},
        {"length before buffer", 1, 0, 4097, {true, true}, abi::ERROR_INVALID_ARGUMENT, ""},
        {"kernel buffer", 1, 0x00100000, 3, {true, true}, abi::ERROR_BAD_ADDRESS, ""},
        {"buffer into an unmapped page", 1, AREA + PAGE - 2, 3, {false, false}, abi::ERROR_BAD_ADDRESS, ""},
        {"length 0, null buffer", 1, 0, 0, {true, true}, 3, "stream_write 0 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        area_pages[1] = c.page1;
        stream_calls.clear();
        // Deliberately unrelated to the length: the 4096-byte case also expects 3, so the result
        // must come from the stream write and not from the arguments.
        stream_result = 3;
        EXPECT_EQ(c.result, io_call(abi::SYSCALL_WRITE, c.descriptor, c.buffer, c.length));
        const std::vector<std::string> want =
            *c.seen ? std::vector<std::string>{c.seen} : std::vector<std::string>{};
        EXPECT_EQ(want, stream_calls);
    }
    // Errors of the stream write come back unchanged.
    for (long error : {abi::ERROR_BAD_HANDLE, abi::ERROR_BROKEN_PIPE, abi::ERROR_TRY_AGAIN}) {
        // The last case left both pages usable, so the call reaches the stream write and its error
        // is what comes back.
        stream_result = error;
        EXPECT_EQ(error, io_call(abi::SYSCALL_WRITE, 1, AREA, 3));
    }
}

TEST_F(SystemCalls, ReadRoutesByDescriptor) {
    struct Case {
        unsigned long descriptor;
        long result;
        std::string seen;
    };
    // Descriptors 1 and 2 are refused before anything is called. From 3 upward the number is
    // passed on unchecked, even 0xFFFFFFFF, which is recorded as 4294967295.
    const Case cases[] = {
        {0, 7, "read_input 60000010 5000"},
        {1, abi::ERROR_BAD_HANDLE, ""},
        {2, abi::ERROR_BAD_HANDLE, ""},
        {3, 7, "read_file 3 60000010 5000"},
        {10, 7, "read_file 10 60000010 5000"},
        {11, 7, "read_file 11 60000010 5000"},
        {0xFFFFFFFF, 7, "read_file 4294967295 60000010 5000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptor);
        stream_calls.clear();
        stream_result = 7;
        // The length and buffer checks of descriptors 0 and 3.. belong to the
        // functions behind them: they get the arguments as they are.
        EXPECT_EQ(c.result, io_call(abi::SYSCALL_READ, c.descriptor, AREA + 16, 5000));
        EXPECT_EQ(c.seen.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.seen}, stream_calls);
    }
}

TEST_F(SystemCalls, TerminalCallsCheckLengthsAndBuffers) {
    struct Case {
        const char* what;
        // The registers change meaning with the call: a read has its buffer in ebx and length in
        // ecx, while a send has the process in ebx, the buffer in ecx and the length in edx.
        unsigned long number, ebx, ecx, edx;
        PageState page1;
        long result;
        std::string seen;
    };
    // A read writes to the user's buffer and needs a writable page, while a send is content with a
    // read-only one. Both take up to 4096 bytes, and with length 0 both pass a null buffer on
    // instead of refusing it.
    const Case cases[] = {
        {"attach", abi::SYSCALL_TERMINAL_ATTACH, 0, 0, 0, {true, true}, 9, "terminal_attach"},
        {"read", abi::SYSCALL_TERMINAL_READ, AREA, 4096, 0, {true, true}, 9, "terminal_read 60000000 4096"},
        {"read 4097", abi::SYSCALL_TERMINAL_READ, AREA, 4097, 0, {true, true}, abi::ERROR_INVALID_ARGUMENT, ""},
        {"read into read-only", abi::SYSCALL_TERMINAL_READ, AREA + PAGE, 8, 0, {true, false},
         abi::ERROR_BAD_ADDRESS, ""},
        {"read 0 into null", abi::SYSCALL_TERMINAL_READ, 0, 0, 0, {true, true}, 9, "terminal_read 0 0"},
        {"send", abi::SYSCALL_TERMINAL_SEND, 4, AREA + PAGE, 512, {true, false}, 9, "terminal_send 4 60001000 512"},
        {"send 4097", abi::SYSCALL_TERMINAL_SEND, 4, AREA, 4097, {true, true}, abi::ERROR_INVALID_ARGUMENT, ""},
        {"send from kernel memory", abi::SYSCALL_TERMINAL_SEND, 4, 0x1000, 1, {true, true}, abi::ERROR_BAD_ADDRESS,
         ""},
        {"send 0: end of input", abi::SYSCALL_TERMINAL_SEND, 4, 0, 0, {true, true}, 9, "terminal_send 4 0 0"},
        {"interrupt", abi::SYSCALL_TERMINAL_INTERRUPT, 12, 0, 0, {true, true}, 9, "terminal_interrupt 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        area_pages[1] = c.page1;
        stream_calls.clear();
        stream_result = 9;
        EXPECT_EQ(c.result, io_call(c.number, c.ebx, c.ecx, c.edx));
        // An empty `seen` means that no function behind the call may have run, so a refused call
        // is checked for having no effect as well as for its error.
        EXPECT_EQ(c.seen.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.seen}, stream_calls);
    }
}

}  // namespace
