// The physical frame bitmap of kernel/memory/vmm.cpp (set-up, allocation order,
// refusals, counts), the address wrappers and the kernel page-fault handler.
// The page-table side writes physical addresses and cannot run in a host
// process; the in-kernel paging checks cover it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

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
