// The system-call entry (kernel/syscalls/syscall.cpp) and the user-memory
// helpers of kernel/syscalls/common.cpp.
//
// The paging manager's user-range check is replaced by a page table kept
// here: pages marked present (and writable) at addresses where the test maps
// real memory. The call groups are recording stand-ins, so the routing of
// every number can be compared with the group the list in abi/syscalls.h
// names for it. What set-up and the per-process reset do to the graphics
// and file state is checked over the real units in test_syscall_setup.cpp.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "abi/errors.h"
#include "abi/syscalls.h"
#include "memory/vmm.h"
#include "syscalls/common.h"
#include "syscalls/filesystem.h"
#include "syscalls/graphics.h"
#include "syscalls/syscall.h"

namespace {

constexpr unsigned long PAGE = 4096;
constexpr unsigned long USER_START = 0x40000000;
// Inclusive bound: 0xFFBFFFFF is the last user byte, so 0xFFC00000, one above it, serves further
// down as an address that must be refused.
constexpr unsigned long USER_LAST = 0xFFBFFFFF;
// Real memory for user strings: two pages at a fixed address in user space.
constexpr unsigned long AREA = 0x60000000;

// Presence has no field of its own: a page is present exactly while `pages` has an entry for it,
// so a test unmaps a page by erasing its key. Keys must be page-aligned, because the range check
// looks pages up by their rounded-down address.
struct PageState {
    bool user_writable;
};
std::map<unsigned long, PageState> pages;  // present user pages by address

bool user_task_active = true;
std::vector<std::string> calls;  // what the group stand-ins saw, in order

// Logs group and number, such as "io:1", before replacing eax. The number has to be read first,
// since eax carries it in and the result out. The 0x600D left behind lets a test see that the
// entry passes a handler's result on unaltered.
void record(const char* group, kernel::Registers* frame) {
    calls.push_back(std::string(group) + ":" + std::to_string(frame->eax));
    frame->eax = 0x600D;
}

}  // namespace

// ---- Stand-ins for what the entry calls ----

bool mem::Vmm::is_user_range(unsigned long start, unsigned long length, bool writable) const {
    // The start is tested before the length, so an empty range passes at a user address even if
    // its page is absent, yet fails at address 0.
    if (start < USER_START || start > USER_LAST) return false;
    if (length == 0) return true;
    // `last` is inclusive, so a range may end on the final byte of a page without needing the next
    // one. A sum that wraps round comes out below `start` and is refused.
    const unsigned long last = start + length - 1;
    if (last < start || last > USER_LAST) return false;
    // Rounding the start down covers a partial first page: 8 bytes at 0x60000FFC look up both
    // 0x60000000 and 0x60001000.
    for (unsigned long page = start & ~(PAGE - 1); page <= last; page += PAGE) {
        auto found = pages.find(page);
        if (found == pages.end() || (writable && !found->second.user_writable)) return false;
        if (page + PAGE < page) break;
    }
    return true;
}

namespace kernel {
bool user_mode_is_active() { return user_task_active; }
void interrupt_register(unsigned char, InterruptHandler) {}
}  // namespace kernel

namespace kernel::syscalls {
// Set-up's effects on these are checked in test_syscall_setup.cpp.
void initialize_graphics(graphics::FrameBuffer*) {}
void reset_graphics() {}
void reset_files() {}

void handle_process(Registers* frame) { record("process", frame); }
void handle_thread(Registers* frame) { record("thread", frame); }
void handle_memory(Registers* frame) { record("memory", frame); }
void handle_io(Registers* frame) { record("io", frame); }
void handle_system(Registers* frame) { record("system", frame); }
void handle_filesystem(Registers* frame) { record("filesystem", frame); }
void handle_input(Registers* frame) { record("input", frame); }
void handle_graphics(Registers* frame) { record("graphics", frame); }
void handle_audio(Registers* frame) { record("audio", frame); }
void handle_cpu_rnd(Registers* frame) { record("cpu_rnd", frame); }
void handle_serialdev_write(Registers* frame) { record("serialdev_write", frame); }
}  // namespace kernel::syscalls

namespace {

using kernel::Registers;
using kernel::syscalls::copy_thread_name;
using kernel::syscalls::copy_user_string;
using kernel::syscalls::copy_user_text;

// A frame as ring 3 leaves it: user code selector, every register distinct.
Registers user_frame(unsigned long number) {
    // Fields not assigned below stay zero, so two frames built for the same number are equal and
    // can be compared byte by byte.
    Registers frame = {};
    frame.gs = frame.fs = frame.es = frame.ds = 0x23;
    frame.edi = 0xD1;
    frame.esi = 0x51;
    frame.ebp = 0xB9;
    frame.esp = 0x59;
    frame.ebx = 0xB1;
    frame.edx = 0xD2;
    frame.ecx = 0xC1;
    frame.eax = number;
    frame.int_no = 0x80;
    frame.eip = 0x40001234;
    // The low two bits of a selector hold its privilege level: 0x1B ends in binary 11, which is
    // ring 3.
    frame.cs = 0x1B;
    frame.eflags = 0x202;
    frame.useresp = 0x40060000;
    frame.ss = 0x23;
    return frame;
}

// Every field but eax is as user_frame made it.
void expect_only_eax_changed(const Registers& frame, unsigned long number) {
    Registers original = user_frame(number);
    original.eax = frame.eax;
    original.cs = frame.cs;
    EXPECT_EQ(0, std::memcmp(&original, &frame, sizeof frame));
}

// The group the list names for each call, in number order.
#define GROUP_NAME(number, CONSTANT, name, group, ...) #group,
const char* const GROUP_OF[] = {DIDED_SYSCALLS(GROUP_NAME)};
#undef GROUP_NAME
static_assert(sizeof(GROUP_OF) / sizeof(GROUP_OF[0]) == abi::SYSCALL_COUNT);

mem::Vmm vmm;

// Gives each test two present, writable, zeroed pages and an empty call log. It does not
// initialize the entry: the first test needs it uninitialized, the second calls
// syscall_initialize, and the later ones rely on the manager installed there. The tests must
// therefore run in the order they are written.
class SyscallEntry : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The host mapping stays readable and writable throughout; `pages` alone decides what the
        // code under test may touch. MAP_FIXED_NOREPLACE keeps mmap from replacing a mapping that
        // already occupies the address.
        void* area = mmap(reinterpret_cast<void*>(AREA), 2 * PAGE, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        ASSERT_EQ(reinterpret_cast<void*>(AREA), area);
    }
    void SetUp() override {
        pages.clear();
        pages[AREA] = {true};
        pages[AREA + PAGE] = {true};
        std::memset(reinterpret_cast<void*>(AREA), 0, 2 * PAGE);
        user_task_active = true;
        calls.clear();
    }
    // Puts `text` (with its NUL) at `address` in the test area.
    static unsigned long put(unsigned long address, const char* text) {
        std::memcpy(reinterpret_cast<void*>(address), text, std::strlen(text) + 1);
        return address;
    }
};

// Runs first: before syscall_initialize there is no paging manager.
TEST_F(SyscallEntry, BeforeInitializationEverythingIsRefused) {
    // The frame comes from ring 3 and a user task is active, so the missing paging manager is the
    // one reason left for a refusal.
    Registers frame = user_frame(abi::SYSCALL_THREAD_ID);
    kernel::dispatch_syscall(&frame);
    EXPECT_EQ(static_cast<unsigned long>(abi::ERROR_NO_SYSCALL), frame.eax);
    EXPECT_TRUE(calls.empty());
    char buffer[8];
    EXPECT_FALSE(copy_user_string(put(AREA, "abc"), buffer, sizeof buffer));
    EXPECT_FALSE(copy_thread_name(AREA, buffer));
    EXPECT_FALSE(kernel::syscalls::user_range_ok(AREA, 4, false));
}

// Initialization is what makes calls possible: afterwards a ring-3 frame
// reaches its group.
TEST_F(SyscallEntry, AfterInitializationCallsReachTheirGroups) {
    kernel::syscall_initialize(vmm, nullptr);
    EXPECT_EQ(&vmm, kernel::syscalls::active_virtual_memory);
    Registers frame = user_frame(abi::SYSCALL_THREAD_ID);
    kernel::dispatch_syscall(&frame);
    EXPECT_EQ(std::vector<std::string>{"thread:23"}, calls);
    EXPECT_TRUE(kernel::syscalls::user_range_ok(AREA, 4, false));
}

TEST_F(SyscallEntry, EveryNumberReachesItsGroup) {
    for (unsigned long number = 0; number < abi::SYSCALL_COUNT; ++number) {
        calls.clear();
        Registers frame = user_frame(number);
        kernel::dispatch_syscall(&frame);
        EXPECT_EQ(std::vector<std::string>{std::string(GROUP_OF[number]) + ":" + std::to_string(number)}, calls)
            << "call " << number;
        EXPECT_EQ(0x600Du, frame.eax);
        expect_only_eax_changed(frame, number);
    }
}

TEST_F(SyscallEntry, RefusalsGiveMinus38AndChangeNothingElse) {
    struct Case {
        const char* what;
        unsigned long number;
        unsigned long cs;
        bool active;
    };
    const Case cases[] = {
        {"the first unassigned number", abi::SYSCALL_COUNT, 0x1B, true},
        {"one above it", abi::SYSCALL_COUNT + 1, 0x1B, true},
        {"number 0xFFFFFFFF", 0xFFFFFFFF, 0x1B, true},
        {"number 0x100", 0x100, 0x1B, true},
        {"from ring 0", abi::SYSCALL_THREAD_ID, 0x08, true},
        {"from ring 1 selector bits", abi::SYSCALL_THREAD_ID, 0x09, true},
        {"no user task", abi::SYSCALL_THREAD_ID, 0x1B, false},
    };
    for (const Case& c : cases) {
        calls.clear();
        user_task_active = c.active;
        Registers frame = user_frame(c.number);
        frame.cs = c.cs;
        kernel::dispatch_syscall(&frame);
        EXPECT_EQ(static_cast<unsigned long>(abi::ERROR_NO_SYSCALL), frame.eax) << c.what;
        EXPECT_TRUE(calls.empty()) << c.what;
        expect_only_eax_changed(frame, c.number);
    }
    kernel::dispatch_syscall(nullptr);  // nothing happens
    EXPECT_TRUE(calls.empty());
}

// The capacity includes the NUL, so 8 takes seven characters. A longer string is refused, but its
// first seven characters and a NUL are left in the buffer. An empty string is refused as well.
TEST_F(SyscallEntry, CopyUserStringAcceptsOnlyWhatFits) {
    struct Case {
        const char* what;
        std::string text;
        unsigned long capacity;
        bool accepted;
        std::string copied;  // buffer content afterwards, up to its first NUL
    };
    const std::string seven = "abcdefg";
    const Case cases[] = {
        {"fits with room", "abc", 8, true, "abc"},
        {"capacity - 1 characters", seven, 8, true, seven},
        {"capacity characters", seven + "h", 8, false, seven},
        {"much longer", seven + seven + seven, 8, false, seven},
        {"one character", "x", 2, true, "x"},
        {"capacity 1", "x", 1, false, ""},
        {"empty", "", 8, false, ""},
    };
    for (const Case& c : cases) {
        char buffer[32];
        // The filler makes stray writes visible. The buffer is larger than the largest capacity
        // used, 8, so the byte just past the capacity can be inspected.
        std::memset(buffer, '#', sizeof buffer);
        const unsigned long address = put(AREA + 100, c.text.c_str());
        EXPECT_EQ(c.accepted, copy_user_string(address, buffer, c.capacity)) << c.what;
        EXPECT_EQ(c.copied, std::string(buffer, strnlen(buffer, c.capacity))) << c.what;
        // The size condition leaves out the empty string, which is refused without having been
        // cut.
        if (!c.accepted && c.text.size() >= c.capacity) {
            EXPECT_EQ('\0', buffer[c.capacity - 1]) << c.what << ": the last position holds the NUL";
        }
        EXPECT_EQ('#', buffer[c.capacity]) << c.what << ": nothing written past the capacity";
    }
    char buffer[8];
    EXPECT_FALSE(copy_user_string(put(AREA, "abc"), nullptr, 8));
    EXPECT_FALSE(copy_user_string(AREA, buffer, 0));
}

TEST_F(SyscallEntry, CopyUserStringValidatesEveryByte) {
    char buffer[64];
    // Runs from the first page into the second, which is not mapped.
    pages.erase(AREA + PAGE);
    // Four bytes remain in the first page, so "abcd" lies there and "efgh" with its NUL in the
    // second. The host could read it all; the refusal has to come from the page check.
    const unsigned long start = AREA + PAGE - 4;
    std::memcpy(reinterpret_cast<void*>(start), "abcdefgh", 9);
    EXPECT_FALSE(copy_user_string(start, buffer, sizeof buffer));
    // Ending just before the unmapped page is fine.
    std::memcpy(reinterpret_cast<void*>(start), "abc", 4);
    // The NUL is the page's last byte while the capacity of 64 reaches far into the absent page.
    // Checking the full capacity in advance would wrongly refuse this string.
    EXPECT_TRUE(copy_user_string(start, buffer, sizeof buffer));
    EXPECT_STREQ("abc", buffer);
    // Unmapped first byte; kernel memory, although the host can read it;
    // an address above user space.
    EXPECT_FALSE(copy_user_string(AREA + PAGE, buffer, sizeof buffer));
    static const char kernel_text[] = "kernel";
    // The refusal below is meaningful only if the array really lies beneath user space, so its
    // address is checked first.
    ASSERT_LT(reinterpret_cast<unsigned long>(kernel_text), USER_START);
    EXPECT_FALSE(copy_user_string(reinterpret_cast<unsigned long>(kernel_text), buffer, sizeof buffer));
    EXPECT_FALSE(copy_user_string(0xFFC00000, buffer, sizeof buffer));
    EXPECT_FALSE(copy_user_string(0, buffer, sizeof buffer));
}

TEST_F(SyscallEntry, CopyUserTextTakesTheEmptyTextAndSaysWhyItRefuses) {
    struct Case {
        const char* what;
        std::string text;
        unsigned long capacity;
        long result;
        std::string copied;
    };
    const std::string seven = "abcdefg";
    const Case cases[] = {
        {"empty", "", 8, 0, ""},
        {"empty, capacity 1", "", 1, 0, ""},
        {"fits with room", "a b", 8, 3, "a b"},
        {"capacity - 1 characters", seven, 8, 7, seven},
        {"capacity characters", seven + "h", 8, abi::ERROR_INVALID_ARGUMENT, seven},
        {"much longer", seven + seven, 8, abi::ERROR_INVALID_ARGUMENT, seven},
        {"capacity 1", "x", 1, abi::ERROR_INVALID_ARGUMENT, ""},
    };
    for (const Case& c : cases) {
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        const unsigned long address = put(AREA + 100, c.text.c_str());
        EXPECT_EQ(c.result, copy_user_text(address, buffer, c.capacity)) << c.what;
        EXPECT_EQ(c.copied, std::string(buffer, strnlen(buffer, c.capacity))) << c.what;
        EXPECT_EQ('#', buffer[c.capacity]) << c.what << ": nothing written past the capacity";
    }
    char buffer[64];
    pages.erase(AREA + PAGE);
    const unsigned long start = AREA + PAGE - 4;
    std::memcpy(reinterpret_cast<void*>(start), "abcdefgh", 9);
    EXPECT_EQ(abi::ERROR_BAD_ADDRESS, copy_user_text(start, buffer, sizeof buffer)) << "runs into an unmapped page";
    // Four readable bytes: with room for five the fifth is looked at and
    // unreadable; with room for four the text is too long before that.
    EXPECT_EQ(abi::ERROR_BAD_ADDRESS, copy_user_text(start, buffer, 5)) << "unreadable before too long";
    EXPECT_EQ(abi::ERROR_INVALID_ARGUMENT, copy_user_text(start, buffer, 4)) << "too long before unreadable";
    EXPECT_EQ(abi::ERROR_BAD_ADDRESS, copy_user_text(0, buffer, sizeof buffer));
    EXPECT_EQ(abi::ERROR_BAD_ADDRESS, copy_user_text(0xFFC00000, buffer, sizeof buffer));
    EXPECT_EQ(abi::ERROR_BAD_ADDRESS, copy_user_text(AREA, nullptr, 8));
    EXPECT_EQ(abi::ERROR_BAD_ADDRESS, copy_user_text(AREA, buffer, 0));
}

// Unlike copy_user_string, copy_thread_name accepts an empty string and shortens a long one: of 30
// characters the first 23 are kept, and the last of the 24 positions holds the NUL. Bad addresses
// are still refused.
TEST_F(SyscallEntry, ThreadNamesAreCutNotRefused) {
    struct Case {
        const char* what;
        std::string text;
        std::string name;
    };
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123";
    const Case cases[] = {
        {"short", "worker", "worker"},
        {"empty", "", ""},
        {"23 characters", alphabet.substr(0, 23), alphabet.substr(0, 23)},
        {"30 characters", alphabet, alphabet.substr(0, 23)},
    };
    for (const Case& c : cases) {
        char buffer[24] = {};
        EXPECT_TRUE(copy_thread_name(put(AREA + 200, c.text.c_str()), buffer)) << c.what;
        EXPECT_EQ(c.name, std::string(buffer, strnlen(buffer, sizeof buffer))) << c.what;
        EXPECT_EQ('\0', buffer[23]) << c.what;
    }
    char buffer[24] = {};
    EXPECT_FALSE(copy_thread_name(0, buffer));
    EXPECT_FALSE(copy_thread_name(0x1000, buffer));
    pages.erase(AREA + PAGE);
    std::memcpy(reinterpret_cast<void*>(AREA + PAGE - 3), "abc", 3);  // no NUL before the unmapped page
    EXPECT_FALSE(copy_thread_name(AREA + PAGE - 3, buffer));
}

TEST_F(SyscallEntry, UserRangesAndCopiesToUser) {
    using kernel::syscalls::user_range_ok;
    pages[AREA + PAGE] = {false};  // read-only
    EXPECT_TRUE(user_range_ok(AREA, 2 * PAGE, false));
    EXPECT_FALSE(user_range_ok(AREA, 2 * PAGE, true));
    EXPECT_TRUE(user_range_ok(AREA, PAGE, true));
    EXPECT_FALSE(user_range_ok(AREA + PAGE - 4, 8, true));
    EXPECT_FALSE(user_range_ok(0x1000, 4, false));

    // Every alignment of destination and source, lengths across word
    // boundaries: exactly the bytes given land, their neighbours stay (the
    // sanitizer build also checks that no store is misaligned).
    unsigned char source[24];
    for (unsigned i = 0; i < sizeof source; ++i) source[i] = static_cast<unsigned char>(0x41 + i);
    auto* user = reinterpret_cast<unsigned char*>(AREA);
    for (unsigned to = 0; to < 4; ++to)
        for (unsigned from = 0; from < 4; ++from)
            for (unsigned length = 0; length <= 13; ++length) {
                SCOPED_TRACE(testing::Message() << "to +" << to << ", from +" << from << ", " << length << " bytes");
                std::memset(user, 0xEE, 32);
                kernel::syscalls::copy_to_user(AREA + to, source + from, length);
                for (unsigned i = 0; i < 32; ++i) {
                    const bool inside = i >= to && i < to + length;
                    ASSERT_EQ(inside ? source[from + i - to] : 0xEE, user[i]) << "byte " << i;
                }
            }
}

}  // namespace
