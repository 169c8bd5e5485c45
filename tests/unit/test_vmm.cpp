// The physical frame bitmap of kernel/memory/vmm.cpp (set-up, allocation order,
// refusals, counts), the address wrappers, the user-range check and the
// kernel page-fault handler. The user-range check walks a directory and page
// tables the test builds in its own memory, seen through the page-table
// window moved onto them; mapping itself writes physical addresses and is
// covered by the in-kernel paging checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fake_cpu.h"
#include "memory/addr.h"
#include "memory/alloc.h"
#include "memory/vmm.h"
#include "smp/smp.h"

// Symbols vmm.cpp refers to from the page-table and bring-up paths, which these
// tests never take.
[[noreturn]] static void not_reached(const char* what) {
    std::fprintf(stderr, "test_vmm: %s reached\n", what);
    std::abort();
}
void kernel::interrupt_register(unsigned char, InterruptHandler) { not_reached("interrupt_register"); }
void kernel::smp::invalidate_remote_tlb() { not_reached("invalidate_remote_tlb"); }
void mem::MemAlloc::initialize() { not_reached("MemAlloc::initialize"); }

namespace {

constexpr unsigned long MEM_UPPER_128M = 130048;  // 127 MiB above the first one

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override { fake::reset_cpu(); }
    mem::Vmm vmm;
};

TEST_F(FrameTest, CountsFollowMemUpper) {
    struct Case {
        unsigned long mem_upper, total, free;
    } cases[] = {
        {MEM_UPPER_128M, 32768, 28672},
        {31 * 1024, 8192, 4096},             // 32 MiB
        {8 * 1024, 2304, 0},                  // 9 MiB: nothing above 16 MiB
        {0, 256, 0},
        {4 * 1024 * 1024 - 1024, 1048576, 1048576 - 4096},  // 4 GiB exactly
        {0xFFFFFFFF, 1048576, 1048576 - 4096},              // capped
        {MEM_UPPER_128M + 12, 32771, 28675},  // total not a multiple of 8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mem_upper);
        mem::initialize_frames(c.mem_upper);
        EXPECT_EQ(vmm.get_total_page_count(), c.total);
        EXPECT_EQ(vmm.get_free_page_count(), c.free);
        EXPECT_EQ(mem::g_total_page_count, c.total);
        EXPECT_EQ(mem::g_free_page_count, c.free);
    }
}

TEST_F(FrameTest, BitmapLayoutAfterSetUp) {
    mem::initialize_frames(MEM_UPPER_128M + 12);  // frames 0 .. 32770 exist
    EXPECT_EQ(mem::p_frame[0], 0xFF);
    EXPECT_EQ(mem::p_frame[511], 0xFF);           // frames 4088..4095: below 16 MiB
    EXPECT_EQ(mem::p_frame[512], 0x00);           // frames 4096..4103: free
    EXPECT_EQ(mem::p_frame[4095], 0x00);
    EXPECT_EQ(mem::p_frame[4096], 0xF8);          // 32768..32770 free, 32771.. absent
    EXPECT_EQ(mem::p_frame[4097], 0xFF);
    EXPECT_EQ(mem::p_frame[mem::FRAME_BITMAP_BYTES - 1], 0xFF);
}

TEST_F(FrameTest, LowestFreeFrameFirstFromSixteenMiB) {
    mem::initialize_frames(MEM_UPPER_128M);
    EXPECT_EQ(vmm.acquire_page_frame_4k(), 0x01000000ul);
    EXPECT_EQ(vmm.acquire_page_frame_4k(), 0x01001000ul);
    EXPECT_EQ(vmm.acquire_page_frame_4k(), 0x01002000ul);
    EXPECT_EQ(mem::p_frame[512], 0x07);  // least significant bit first
    EXPECT_EQ(vmm.get_free_page_count(), 28672ul - 3);

    EXPECT_TRUE(vmm.release_page_frame_4k(0x01001000));
    EXPECT_EQ(mem::p_frame[512], 0x05);
    EXPECT_EQ(vmm.get_free_page_count(), 28672ul - 2);
    EXPECT_EQ(vmm.acquire_page_frame_4k(), 0x01001000ul);  // the hole is filled first
    EXPECT_EQ(vmm.acquire_page_frame_4k(), 0x01003000ul);
}

TEST_F(FrameTest, SkipsFullBytesAndRunsOut) {
    mem::initialize_frames(MEM_UPPER_128M + 12);  // 4099 frames allocatable
    for (unsigned long f = 4096; f < 32771; ++f) {
        ASSERT_EQ(vmm.acquire_page_frame_4k(), f * 4096) << f;
    }
    EXPECT_EQ(vmm.get_free_page_count(), 0ul);
    EXPECT_EQ(vmm.acquire_page_frame_4k(), mem::NO_FRAME);  // frames at or above the total stay set
    EXPECT_EQ(vmm.get_free_page_count(), 0ul);              // not below zero

    EXPECT_TRUE(vmm.release_page_frame_4k(32770ul * 4096));
    EXPECT_EQ(vmm.acquire_page_frame_4k(), 32770ul * 4096);
}

TEST_F(FrameTest, NoFrameWithoutMemoryAboveSixteenMiB) {
    mem::initialize_frames(8 * 1024);
    EXPECT_EQ(vmm.acquire_page_frame_4k(), mem::NO_FRAME);
    EXPECT_EQ(vmm.get_free_page_count(), 0ul);
    // A bit cleared behind the counter's back is handed out; the count stays at 0.
    mem::p_frame.clear_frame(5000);
    EXPECT_EQ(vmm.acquire_page_frame_4k(), 5000ul * 4096);
    EXPECT_EQ(vmm.get_free_page_count(), 0ul);
}

TEST_F(FrameTest, ReleaseRefusesWhatItDoesNotOwn) {
    mem::initialize_frames(MEM_UPPER_128M);
    const unsigned long taken = vmm.acquire_page_frame_4k();  // 0x01000000
    const unsigned long refused[] = {
        0x00800000,      // below 16 MiB
        0x00FFF000,      // last frame below 16 MiB
        0x00000000,
        taken + 1,       // unaligned
        taken + 0x800,
        32768ul * 4096,  // first frame at the total
        0xFFFFF000,
    };
    const unsigned long free_before = vmm.get_free_page_count();
    for (unsigned long address : refused) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(vmm.release_page_frame_4k(address));
        EXPECT_EQ(vmm.get_free_page_count(), free_before);
    }
    EXPECT_EQ(mem::p_frame[512], 0x01);
    EXPECT_EQ(mem::p_frame[4096], 0xFF);
    EXPECT_EQ(mem::p_frame[0], 0xFF);
}

TEST_F(FrameTest, DoubleReleaseIsHarmless) {
    mem::initialize_frames(MEM_UPPER_128M);
    const unsigned long frame = vmm.acquire_page_frame_4k();
    const unsigned long free_after_acquire = vmm.get_free_page_count();
    EXPECT_TRUE(vmm.release_page_frame_4k(frame));
    EXPECT_FALSE(vmm.release_page_frame_4k(frame));
    EXPECT_EQ(vmm.get_free_page_count(), free_after_acquire + 1);
    // A free frame that was never handed out is refused the same way.
    EXPECT_FALSE(vmm.release_page_frame_4k(0x02000000));
    EXPECT_EQ(vmm.get_free_page_count(), free_after_acquire + 1);
}

TEST(PageFrameTest, ByteAndBitOperations) {
    static mem::PageFrame frames;  // 128 KiB: not on the stack
    frames.set_frame(3, 0x00);
    frames.set_frame_used(24);
    frames.set_frame_used(31);
    EXPECT_EQ(frames[3], 0x81);
    EXPECT_TRUE(frames.clear_frame(31));
    EXPECT_FALSE(frames.clear_frame(31));
    EXPECT_FALSE(frames.clear_frame(25));
    EXPECT_EQ(frames[3], 0x01);
    frames[3] = 0xF0;
    EXPECT_TRUE(frames.clear_frame(28));
    EXPECT_EQ(frames[3], 0xE0);
}

TEST(AddressTest, VirtualAddressParts) {
    struct Case {
        unsigned long address, directory, table, offset;
    } cases[] = {
        {0x00000000, 0, 0, 0},
        {0x02000010, 8, 0, 0x10},
        {0x3FFFFFFF, 255, 1023, 0xFFF},
        {0x40000000, 256, 0, 0},
        {0xFFBFF123, 1022, 1023, 0x123},
        {0xFFFFF000, 1023, 1023, 0},
        {0x01FFF000, 7, 1023, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        mem::VirtualAddress v(c.address);
        EXPECT_EQ(v.get(), c.address);
        EXPECT_EQ(v.directory_index(), c.directory);
        EXPECT_EQ(v.table_index(), c.table);
        EXPECT_EQ(v.offset(), c.offset);
    }
    int object = 0;
    mem::VirtualAddress from_pointer(&object);
    EXPECT_EQ(from_pointer.get(), reinterpret_cast<unsigned long>(&object));
    EXPECT_EQ(from_pointer.offset(), reinterpret_cast<unsigned long>(&object) & 0xFFF);
    mem::PhysicalAddress physical(0x01234000ul), physical_pointer(&object);
    EXPECT_EQ(physical.get(), 0x01234000ul);
    EXPECT_EQ(physical_pointer.get(), reinterpret_cast<unsigned long>(&object));
}

// A current address space in test memory: 1024 pages laid out as the
// recursive window is (the table of directory entry i in page i, the
// directory in page 1023), with the paging manager's view moved onto it.
class UserRangeTest : public ::testing::Test {
protected:
    static constexpr unsigned long PAGE = 4096;
    static constexpr unsigned long P = mem::PAGE_PRESENT;
    static constexpr unsigned long RW = mem::PAGE_WRITABLE;
    static constexpr unsigned long U = mem::PAGE_USER;

    void SetUp() override {
        window = static_cast<unsigned long*>(std::aligned_alloc(mem::LARGE_PAGE_SIZE, mem::LARGE_PAGE_SIZE));
        ASSERT_NE(window, nullptr);
        std::memset(window, 0, mem::LARGE_PAGE_SIZE);
        mem::set_page_table_window(reinterpret_cast<unsigned long>(window));
    }
    void TearDown() override {
        mem::set_page_table_window(0);
        std::free(window);
    }
    unsigned long& directory(unsigned long address) { return window[1023 * 1024 + (address >> 22)]; }
    unsigned long& table(unsigned long address) { return window[(address >> 22) * 1024 + ((address >> 12) & 1023)]; }
    // Maps the 4 KiB page at `address` with the table entry's `bits`; the
    // directory entry gets `directory_bits` (added to what it has).
    void map(unsigned long address, unsigned long bits, unsigned long directory_bits = P | RW | U) {
        directory(address) |= 0x01000000 | directory_bits;
        table(address) = 0x02000000 | bits;
    }
    bool check(unsigned long start, unsigned long length, bool writable) {
        return vmm.is_user_range(start, length, writable);
    }

    unsigned long* window = nullptr;
    mem::Vmm vmm;
};

TEST_F(UserRangeTest, EveryPageNeedsPresentAndUserInBothLevelsAndWritableToWrite) {
    map(0x40000000, P | RW | U);  // read and write
    map(0x40001000, P | U);       // read only
    map(0x40002000, P | RW);      // kernel page
    map(0x40003000, RW | U);      // not present
    map(0x40400000, P | RW | U, P | RW);  // directory entry without the user bit
    map(0x40800000, P | RW | U, P | U);   // directory entry read only
    map(0x40C00000, P | RW | U, RW | U);  // directory entry not present
    struct Case {
        unsigned long start, length;
        bool read, write;
    } cases[] = {
        {0x40000000, 1, true, true},
        {0x40000000, PAGE, true, true},
        {0x40000FFF, 1, true, true},
        {0x40001000, PAGE, true, false},
        {0x40000800, PAGE, true, false},       // into the read-only page
        {0x40000000, 2 * PAGE, true, false},
        {0x40000000, 2 * PAGE + 1, false, false},  // one byte of the kernel page
        {0x40002000, 1, false, false},
        {0x40003000, 1, false, false},
        {0x40004000, 1, false, false},             // no table entry at all
        {0x40400000, 1, false, false},
        {0x40800000, PAGE, true, false},
        {0x40C00000, 1, false, false},
        {0x41000000, 1, false, false},             // no directory entry at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.start << " + " << c.length);
        EXPECT_EQ(check(c.start, c.length, false), c.read);
        EXPECT_EQ(check(c.start, c.length, true), c.write);
    }
}

TEST_F(UserRangeTest, RangesCrossTablesAndLargePagesNeedNoTable) {
    map(0x403FF000, P | RW | U);  // last page of directory entry 256
    map(0x40400000, P | RW | U);  // first page of entry 257
    directory(0x40800000) = 0x40800000 | P | RW | U | mem::PAGE_LARGE;  // a 4 MiB page
    directory(0x40C00000) = 0x40C00000 | P | U | mem::PAGE_LARGE;       // read only
    directory(0x41000000) = 0x41000000 | P | RW | mem::PAGE_LARGE;      // kernel only
    struct Case {
        unsigned long start, length;
        bool read, write;
    } cases[] = {
        {0x403FF000, 2 * PAGE, true, true},
        {0x403FFFFF, 2, true, true},
        {0x403FE000, 2 * PAGE, false, false},
        {0x40400000, 2 * PAGE, false, false},
        {0x40800000, mem::LARGE_PAGE_SIZE, true, true},
        {0x40800000, mem::LARGE_PAGE_SIZE + 1, true, false},  // into the read-only one
        {0x40C00000, mem::LARGE_PAGE_SIZE, true, false},
        {0x40FFFFFF, 2, false, false},
        {0x41000000, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.start << " + " << c.length);
        EXPECT_EQ(check(c.start, c.length, false), c.read);
        EXPECT_EQ(check(c.start, c.length, true), c.write);
    }
}

TEST_F(UserRangeTest, UserSpaceEndsBelowTheWindowAndKernelSpaceIsNeverUsers) {
    // Everything mapped for ring 3, so only the bounds can refuse.
    for (unsigned long entry = 0; entry < 1024; ++entry)
        window[1023 * 1024 + entry] = (entry << 22) | P | RW | U | mem::PAGE_LARGE;
    struct Case {
        unsigned long start, length;
        bool result;
    } cases[] = {
        {0x3FFFFFFF, 1, false},
        {0x3FFFFFFF, 2, false},
        {0x00000000, 1, false},
        {0x40000000, 1, true},
        {0xFFBFF000, PAGE, true},          // the last user page
        {0xFFBFFFFF, 1, true},
        {0xFFBFFFFF, 2, false},            // the window's first byte
        {0xFFC00000, 1, false},
        {0xFFFFF000, PAGE, false},         // the directory itself
        {0xFFFFFFFF, 1, false},
        {0xFFFFFFFF, 2, false},            // wraps around to 0
        {0x40000000, 0xC0000000, false},   // up to the top of the address space
        {0x40000000, 0xBFC00000, true},    // all of user space
        // Length 0 only asks whether start is user space.
        {0x40000000, 0, true},
        {0xFFBFFFFF, 0, true},
        {0x3FFFFFFF, 0, false},
        {0xFFC00000, 0, false},
        {0xFFFFFFFF, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.start << " + " << c.length);
        EXPECT_EQ(check(c.start, c.length, false), c.result);
        EXPECT_EQ(check(c.start, c.length, true), c.result);
    }
    // Length 0 does not look at the tables.
    std::memset(window, 0, mem::LARGE_PAGE_SIZE);
    EXPECT_TRUE(check(0x40000000, 0, true));
    EXPECT_FALSE(check(0x40000000, 1, false));
}

TEST(PageFaultTest, LogsTheFaultAndPanics) {
    EXPECT_DEATH(
        {
            fake::reset_cpu();
            fake::set_interrupts_enabled(true);
            fake::set_cr2(0x3FFFF000);
            fake::set_cr3(0x00C05000);
            kernel::Registers frame{};
            frame.eip = 0x00101A2B;
            frame.err_code = 0;
            frame.cs = 0x08;
            mem::hander_no_page(&frame);
        },
        "\\[PageFault\\] addr=0x3FFFF000 eip=0x101A2B error=0x0 cs=0x8 cr3=0xC05000\n"
        "\n\\[kernel::panic\\]=Paged Error");
}

TEST(PageFaultTest, WithoutFrameOnlyPanics) {
    // The child's log holds only what the handler writes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            fake::reset_cpu();
            fake::set_cr2(0x3FFFF000);
            mem::hander_no_page(nullptr);
        },
        "^\n\\[kernel::panic\\]=Paged Error\n\\[fake cpu\\]");
}

}  // namespace
