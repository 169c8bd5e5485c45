// The user heap: first-fit blocks of 16 bytes and up in the 32 MiB window at
// 0x41000000, pages mapped on first use and unmapped with their last block,
// zero-filled blocks, and the limits on alignment, size and block count.
#include "user_mode_fixture.h"

namespace {

using namespace user_mode_test;
using kernel::USER_HEAP_ADDRESS;

constexpr unsigned long HEAP = USER_HEAP_ADDRESS;

class UserHeapTest : public UserModeTest {
protected:
    // The base SetUp has to run first. The task's directory is kept in a field because
    // TearDownUnmapsTheHeapAndReturnsEveryFrame still counts its mappings after the space is gone.
    void SetUp() override {
        UserModeTest::SetUp();
        pid = start_user_task();
        directory = space_of(pid)->page_directory;
        fake::set_cr3(directory);  // a call runs in the caller's address space
    }
    unsigned long heap_pages() { return mapped_pages(directory, HEAP, kernel::USER_HEAP_BYTES); }
    // A result is either a block address or a negative error code. The window ends below
    // 0x43000000, so its addresses stay positive in an int and cannot be mistaken for errors.
    int alloc(unsigned long size, unsigned long alignment = 16) { return kernel::user_mode_heap_alloc(size, alignment); }
    int release(unsigned long address) { return kernel::user_mode_heap_free(address); }

    unsigned long pid = 0;
    unsigned long directory = 0;
};

TEST_F(UserHeapTest, TwoSmallBlocksShareTheFirstPageUntilBothAreFreed) {
    EXPECT_EQ(alloc(16), static_cast<int>(HEAP));
    EXPECT_EQ(alloc(16), static_cast<int>(HEAP + 0x10));
    EXPECT_EQ(heap_pages(), 1u);
    // The count is the number of blocks that touch the page, not of bytes in use. Blocks at
    // offsets 0 and 0x10 both lie on page 0, so it takes two releases to unmap it.
    EXPECT_EQ(space_of(pid)->heap_page_refs[0], 2);
    EXPECT_EQ(release(HEAP), 0);
    EXPECT_TRUE(is_mapped(HEAP));
    EXPECT_EQ(release(HEAP + 0x10), 0);
    EXPECT_FALSE(is_mapped(HEAP));
    EXPECT_EQ(space_of(pid)->heap_allocation_count, 0u);
}

TEST_F(UserHeapTest, SizesRoundUpToSixteenAndZeroGivesSixteen) {
    // The start of the next block shows the rounded size of the one before: 0 becomes 16, so the
    // second starts at 0x10; 17 becomes 32, so the third starts at 0x30.
    EXPECT_EQ(alloc(0), static_cast<int>(HEAP));
    EXPECT_EQ(alloc(17), static_cast<int>(HEAP + 0x10));
    EXPECT_EQ(alloc(1), static_cast<int>(HEAP + 0x30));
    const auto* entries = space_of(pid)->heap_allocations;
    EXPECT_EQ(entries[0].size, 16u);
    EXPECT_EQ(entries[1].size, 32u);
    EXPECT_EQ(entries[2].size, 16u);
}

struct AlignmentCase {
    unsigned long alignment;
    int result;  // for a block asked after one 16-byte block
};

class HeapAlignment : public UserHeapTest, public ::testing::WithParamInterface<AlignmentCase> {};

TEST_P(HeapAlignment, PowersOfTwoUpToOneMebibyteAreHonoured) {
    ASSERT_EQ(alloc(16), static_cast<int>(HEAP));
    EXPECT_EQ(alloc(64, GetParam().alignment), GetParam().result);
}

// The 16-byte block ends at offset 0x10, which is then rounded up to the alignment: 64 gives 0x40
// and 4096 gives 0x1000. 0, 3 and 48 are not powers of two; 0x200000 is one but exceeds the 1 MiB
// limit.
INSTANTIATE_TEST_SUITE_P(Cases, HeapAlignment,
                         ::testing::Values(AlignmentCase{1, static_cast<int>(HEAP + 0x10)},
                                           AlignmentCase{8, static_cast<int>(HEAP + 0x10)},
                                           AlignmentCase{64, static_cast<int>(HEAP + 0x40)},
                                           AlignmentCase{4096, static_cast<int>(HEAP + 0x1000)},
                                           AlignmentCase{0x100000, static_cast<int>(HEAP + 0x100000)},
                                           AlignmentCase{0, -22}, AlignmentCase{3, -22},
                                           AlignmentCase{48, -22}, AlignmentCase{0x200000, -22}));

struct FreeCase {
    unsigned long address;
    int result;
};

class HeapFree : public UserHeapTest, public ::testing::WithParamInterface<FreeCase> {};

TEST_P(HeapFree, OnlyTheStartOfALiveBlockIsFreed) {
    ASSERT_EQ(alloc(32), static_cast<int>(HEAP));
    EXPECT_EQ(release(GetParam().address), GetParam().result);
    // The block must survive in all rows, also the one that returns 0, because releasing address 0
    // succeeds without freeing anything.
    EXPECT_EQ(space_of(pid)->heap_allocation_count, 1u);
    EXPECT_TRUE(is_mapped(HEAP));
}

// -22 is for addresses inside the window that start no block: the middle of the block, its end,
// and the last byte of the window. -14 is for addresses outside it, with HEAP - 1 and 0x43000000
// as the nearest on either side.
INSTANTIATE_TEST_SUITE_P(Cases, HeapFree,
                         ::testing::Values(FreeCase{0, 0}, FreeCase{HEAP + 8, -22}, FreeCase{HEAP + 32, -22},
                                           FreeCase{0x42FFFFFF, -22}, FreeCase{0x40000000, -14},
                                           FreeCase{HEAP - 1, -14}, FreeCase{0x43000000, -14}));

TEST_F(UserHeapTest, AFreedBlockIsFreedOnlyOnce) {
    ASSERT_EQ(alloc(32), static_cast<int>(HEAP));
    EXPECT_EQ(release(HEAP), 0);
    EXPECT_EQ(release(HEAP), -22);
}

TEST_F(UserHeapTest, FirstFitReusesTheFreedGapAndLargerBlocksGoAfterTheLast) {
    ASSERT_EQ(alloc(32), static_cast<int>(HEAP));
    ASSERT_EQ(alloc(32), static_cast<int>(HEAP + 0x20));
    ASSERT_EQ(alloc(32), static_cast<int>(HEAP + 0x40));
    ASSERT_EQ(release(HEAP), 0);
    // The freed gap is 32 bytes, too small for 48, so this block goes behind the last one, which
    // ends at 0x40 + 32 = 0x60. The two 16-byte blocks that follow then fill the gap exactly.
    EXPECT_EQ(alloc(48), static_cast<int>(HEAP + 0x60));
    EXPECT_EQ(alloc(16), static_cast<int>(HEAP));
    EXPECT_EQ(alloc(16), static_cast<int>(HEAP + 0x10));
    // The table stays sorted by offset.
    const kernel::UserProcessSpace* space = space_of(pid);
    ASSERT_EQ(space->heap_allocation_count, 5u);
    for (unsigned long i = 1; i < space->heap_allocation_count; ++i)
        EXPECT_LT(space->heap_allocations[i - 1].offset, space->heap_allocations[i].offset);
}

TEST_F(UserHeapTest, BlocksAreZeroFilledAlsoWhenTheyReuseAMappedPage) {
    ASSERT_EQ(alloc(64), static_cast<int>(HEAP));
    ASSERT_EQ(alloc(16), static_cast<int>(HEAP + 0x40));  // keeps the page mapped
    std::memset(reinterpret_cast<void*>(HEAP), 0xA5, 64);
    ASSERT_EQ(release(HEAP), 0);
    ASSERT_TRUE(is_mapped(HEAP));
    EXPECT_EQ(alloc(64), static_cast<int>(HEAP));
    // The page never left memory, so zeroing fresh pages would not be enough: the 0xA5 bytes go
    // away only if the allocation itself clears the block.
    EXPECT_TRUE(all_zero(HEAP, 64));
}

TEST_F(UserHeapTest, ABlockMapsEveryPageItTouchesInOneBatch) {
    unsigned long before = batches;
    ASSERT_EQ(alloc(16), static_cast<int>(HEAP));
    ASSERT_EQ(alloc(3 * 4096), static_cast<int>(HEAP + 0x10));  // touches pages 0..3
    EXPECT_EQ(heap_pages(), 4u);
    // One batch per allocation: the first maps page 0, the second maps pages 1 to 3 together. Its
    // 0x3000 bytes start at 0x10 and end at 0x3010, which is why a three-page block reaches a
    // fourth page.
    EXPECT_EQ(batches, before + 2);
    EXPECT_EQ(maps_outside_batch, 0u) << "heap pages are mapped inside a NewMappingBatch";
    const unsigned short* refs = space_of(pid)->heap_page_refs;
    EXPECT_EQ(refs[0], 2);
    EXPECT_EQ(refs[1], 1);
    EXPECT_EQ(refs[3], 1);
    EXPECT_EQ(refs[4], 0);
    ASSERT_EQ(release(HEAP + 0x10), 0);
    EXPECT_EQ(heap_pages(), 1u);
}

// Freeing a block unmaps each page it alone held inside one batch: one
// remote TLB round for all of them, before the call returns.
TEST_F(UserHeapTest, AFreeUnmapsAllItsPagesInOneBatch) {
    for (unsigned long pages : {1ul, 2ul, 9ul}) {
        SCOPED_TRACE(pages);
        const int block = alloc(pages * 4096);
        ASSERT_GT(block, 0);
        EXPECT_EQ(heap_pages(), pages);
        const unsigned long before = batches;
        ASSERT_EQ(release(static_cast<unsigned long>(block)), 0);
        EXPECT_EQ(heap_pages(), 0u);
        EXPECT_EQ(batches, before + 1);
        EXPECT_EQ(batch_depth, 0u);
        EXPECT_EQ(unmaps_outside_batch, 0u) << "heap pages are unmapped inside a NewMappingBatch";
    }
}

TEST_F(UserHeapTest, AFailedMappingUndoesExactlyThePagesItMapped) {
    ASSERT_EQ(alloc(16), static_cast<int>(HEAP));
    unsigned long in_use = frames_in_use();
    pool = 2;  // the block below needs pages 1..4 (page 0 is mapped already)
    EXPECT_EQ(alloc(4 * 4096), -12);
    EXPECT_EQ(heap_pages(), 1u);
    EXPECT_TRUE(is_mapped(HEAP));
    // Two of the four pages needed could be mapped before the pool ran dry. The undo has to give
    // those back but leave page 0, which belongs to the first block, mapped with its count at 1.
    EXPECT_EQ(frames_in_use(), in_use);
    EXPECT_EQ(space_of(pid)->heap_allocation_count, 1u);
    EXPECT_EQ(space_of(pid)->heap_page_refs[0], 1);
    EXPECT_EQ(space_of(pid)->heap_page_refs[1], 0);
}

TEST_F(UserHeapTest, TheWholeWindowFitsOnlyInAnEmptyHeapAndNothingLarger) {
    EXPECT_EQ(alloc(kernel::USER_HEAP_BYTES + 1), -12);
    ASSERT_EQ(alloc(kernel::USER_HEAP_BYTES), static_cast<int>(HEAP));
    EXPECT_EQ(heap_pages(), kernel::USER_HEAP_PAGES);
    // A size of 0 counts as 16 bytes, so it fails too when one block fills the window.
    EXPECT_EQ(alloc(0), -12);
    ASSERT_EQ(release(HEAP), 0);
    EXPECT_EQ(heap_pages(), 0u);
    ASSERT_EQ(alloc(16), static_cast<int>(HEAP));
    EXPECT_EQ(alloc(kernel::USER_HEAP_BYTES), -12);
}

TEST_F(UserHeapTest, AtMost1024BlocksLiveAtOnce) {
    for (unsigned long i = 0; i < kernel::USER_HEAP_ALLOCATION_COUNT; ++i)
        ASSERT_EQ(alloc(16), static_cast<int>(HEAP + i * 16)) << i;
    EXPECT_EQ(alloc(16), -12);
    // The limit hit here is the block table, not the window: 1024 * 16 bytes is 16 KiB, just four
    // pages. Freeing one block makes both a table entry and a gap available again.
    EXPECT_EQ(heap_pages(), 4u);
    ASSERT_EQ(release(HEAP + 500 * 16), 0);
    EXPECT_EQ(alloc(16), static_cast<int>(HEAP + 500 * 16));
}

TEST_F(UserHeapTest, OnlyUserThreadsOfARunningUserTaskWithASpaceMayUseIt) {
    ASSERT_EQ(alloc(16), static_cast<int>(HEAP));
    kernel::thread_set_current_kernel("Kernel ana");
    EXPECT_EQ(alloc(16), -22);
    EXPECT_EQ(release(HEAP), -22);
    become(pid);
    kernel::user_task_active = false;
    EXPECT_EQ(alloc(16), -22);
    EXPECT_EQ(release(HEAP), -22);
    kernel::user_task_active = true;
    become(kernel::process_create("no space", pid));
    EXPECT_EQ(alloc(16), -22);
    // Releasing 0 normally returns 0, so -22 shows that the caller is checked before the address.
    EXPECT_EQ(release(0), -22);
}

TEST_F(UserHeapTest, TearDownUnmapsTheHeapAndReturnsEveryFrame) {
    unsigned long free_before = pool;
    ASSERT_EQ(alloc(16), static_cast<int>(HEAP));
    ASSERT_EQ(alloc(5 * 4096, 4096), static_cast<int>(HEAP + 0x1000));
    ASSERT_EQ(alloc(16, 0x100000), static_cast<int>(HEAP + 0x100000));
    // One page for the first block, five for the page-aligned block at 0x1000 and one at 1 MiB
    // make seven, with a gap between them that the tear-down must cross.
    EXPECT_EQ(heap_pages(), 7u);
    fake::set_cr3(reinterpret_cast<unsigned long>(kernel_directory));
    kernel::cleanup_process_space(space_of(pid), false);
    EXPECT_EQ(mapped_pages(directory, 0, 0xFFFFFFFF), 0u);
    EXPECT_EQ(pool, free_before);  // heap pages and their page table
    EXPECT_EQ(frames_in_use(), 0u);
}

}  // namespace
