// The kernel heap (kernel/memory/alloc.cpp) over tests/fakes/fake_vmm.cpp,
// which maps real memory at the heap's addresses in this 32-bit process and
// hands out frames from a pool the test sizes. The kernel lock and mapping
// batches are the real kernel/smp/smp.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fake_cpu.h"
#include "fake_sched.h"
#include "fake_vmm.h"
#include "memory/alloc.h"
#include "memory/vmm.h"
#include "smp/smp.h"
#include "smp/smp_state.h"

namespace smp = kernel::smp;
using mem::MemAlloc;

namespace {

constexpr unsigned long HEAP = 0x02000000;
constexpr unsigned long POOL = 1024;  // frames: plenty for the ordinary tests

struct Block {
    unsigned long address, size;
    bool used;
    bool operator==(const Block&) const = default;
};

unsigned long& word(unsigned long address) { return *reinterpret_cast<unsigned long*>(address); }
unsigned long address_of(void* pointer) { return reinterpret_cast<unsigned long>(pointer); }
unsigned long header_of(void* pointer) { return address_of(pointer) - 16; }
Block block_at(unsigned long address) {
    return {address, word(address) & 0x7FFFFFFF, (word(address) & 0x80000000) != 0};
}

// The block list from the start to the break; fails the test if the blocks
// do not tile the heap exactly.
std::vector<Block> blocks() {
    std::vector<Block> list;
    unsigned long address = HEAP;
    while (address < mem::kernel_heap) {
        Block b = block_at(address);
        EXPECT_GE(b.size, 16ul);
        EXPECT_EQ(b.size % 16, 0ul);
        if (b.size < 16 || b.size > mem::kernel_heap - address) {
            ADD_FAILURE() << "bad block at " << std::hex << address;
            break;
        }
        list.push_back(b);
        address += b.size;
    }
    EXPECT_EQ(address, mem::kernel_heap);
    return list;
}

class HeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset_cpu();
        fake::reset_sched();
        fake::reset_cpu_tables();
        fake::reset_vmm(POOL);
        MemAlloc::initialize();
    }
    void TearDown() override {
        fake::set_pause_hook(nullptr);
        fake::become_cpu(0, 0);
        smp::suspend_kernel();
        fake::reset_cpu_tables();
        fake::reset_vmm(0);
        mem::kernel_heap = 0;
        mem::kernel_heap_used = 0;
    }
};

TEST_F(HeapTest, InitializeMapsOneFreePage) {
    EXPECT_EQ(MemAlloc::get_kernel_heap(), HEAP + 0x1000);
    EXPECT_EQ(MemAlloc::get_kernel_heap_used(), 0ul);
    EXPECT_EQ(blocks(), (std::vector<Block>{{HEAP, 4096, false}}));
    EXPECT_EQ(word(HEAP + 4), 0ul);
    auto mappings = fake::vmm_mappings();
    ASSERT_EQ(mappings.size(), 1u);
    EXPECT_EQ(mappings[0].virtual_address, HEAP);
    EXPECT_EQ(mappings[0].flags, 2);  // writable, supervisor
}

TEST_F(HeapTest, FirstAllocationOfOneByte) {
    void* p = MemAlloc::kmalloc(1);
    EXPECT_EQ(address_of(p), HEAP + 0x10);
    EXPECT_EQ(blocks(), (std::vector<Block>{{HEAP, 32, true}, {HEAP + 32, 4064, false}}));
    EXPECT_EQ(word(HEAP + 4), 0ul);
    EXPECT_EQ(word(HEAP + 32 + 4), 0ul);
    EXPECT_EQ(MemAlloc::get_kernel_heap_used(), 32ul);
}

TEST_F(HeapTest, BlockSizesAndSplitting) {
    struct Case {
        unsigned long size, block;  // block size taken from the fresh 4096-byte page
        bool remainder;             // a free block follows
    } cases[] = {
        {1, 32, true},    {15, 32, true},     {16, 32, true},    {17, 48, true},
        {100, 128, true}, {4064, 4080, true}, {4065, 4096, false}, {4080, 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        fake::reset_vmm(POOL);
        MemAlloc::initialize();
        void* p = MemAlloc::try_kmalloc(c.size);
        ASSERT_EQ(address_of(p), HEAP + 16);
        std::vector<Block> expected{{HEAP, c.block, true}};
        if (c.remainder) expected.push_back({HEAP + c.block, 4096 - c.block, false});
        EXPECT_EQ(blocks(), expected);
        EXPECT_EQ(MemAlloc::get_kernel_heap_used(), c.block);
        EXPECT_EQ(MemAlloc::get_kernel_heap(), HEAP + 0x1000);
        std::memset(p, 0xCC, c.size);  // the payload is really there
    }
}

TEST_F(HeapTest, FirstFitTakesTheEarliestBlockThatIsLargeEnough) {
    void* a = MemAlloc::kmalloc(100);  // 128
    void* b = MemAlloc::kmalloc(200);  // 224
    void* c = MemAlloc::kmalloc(100);  // 128
    MemAlloc::kfree(a);
    void* d = MemAlloc::kmalloc(50);   // 80: fits in a's 128, split 48
    EXPECT_EQ(d, a);
    EXPECT_EQ(block_at(header_of(d)), (Block{HEAP, 80, true}));
    EXPECT_EQ(block_at(HEAP + 80), (Block{HEAP + 80, 48, false}));
    void* e = MemAlloc::kmalloc(40);   // 64: not in the 48, goes after c
    EXPECT_EQ(address_of(e), address_of(c) + 128);
    void* f = MemAlloc::kmalloc(20);   // 48: exactly the hole
    EXPECT_EQ(address_of(f), HEAP + 80 + 16);
    EXPECT_EQ(block_at(header_of(f)).size, 48ul);
    // A header made inside used memory has its second word cleared.
    std::memset(b, 0xFF, 200);
    MemAlloc::kfree(b);
    void* g = MemAlloc::kmalloc(100);
    EXPECT_EQ(g, b);
    EXPECT_EQ(block_at(header_of(g) + 128), (Block{header_of(g) + 128, 96, false}));
    EXPECT_EQ(word(header_of(g) + 128 + 4), 0ul);
    EXPECT_EQ(MemAlloc::get_kernel_heap_used(), 80ul + 48 + 128 + 128 + 64);
}

TEST_F(HeapTest, FreeMergesForwardOnly) {
    void* a = MemAlloc::kmalloc(100);  // 128 at HEAP
    void* b = MemAlloc::kmalloc(100);  // 128
    void* c = MemAlloc::kmalloc(100);  // 128
    void* d = MemAlloc::kmalloc(100);  // 128, then a free tail of 3584
    EXPECT_EQ(MemAlloc::get_kernel_heap_used(), 512ul);

    MemAlloc::kfree(a);
    MemAlloc::kfree(b);  // predecessor a is free: no backward merge
    EXPECT_EQ(blocks(), (std::vector<Block>{{HEAP, 128, false},
                                            {HEAP + 128, 128, false},
                                            {HEAP + 256, 128, true},
                                            {HEAP + 384, 128, true},
                                            {HEAP + 512, 3584, false}}));
    EXPECT_EQ(MemAlloc::get_kernel_heap_used(), 256ul);

    // 240 bytes would fit in a and b together, but they are two blocks.
    void* big = MemAlloc::kmalloc(200);  // 224
    EXPECT_EQ(address_of(big), HEAP + 512 + 16);

    MemAlloc::kfree(d);    // its successor, big, is used: no merge
    MemAlloc::kfree(big);  // merges with the free tail
    MemAlloc::kfree(c);    // merges forward across d and the tail
    EXPECT_EQ(blocks(), (std::vector<Block>{{HEAP, 128, false},
                                            {HEAP + 128, 128, false},
                                            {HEAP + 256, 3840, false}}));
    EXPECT_EQ(MemAlloc::get_kernel_heap_used(), 0ul);
}

TEST_F(HeapTest, FreeMergesAFollowingRunOfFreeBlocks) {
    void* a = MemAlloc::kmalloc(100);
    void* b = MemAlloc::kmalloc(100);
    void* c = MemAlloc::kmalloc(100);
    void* guard = MemAlloc::kmalloc(100);
    MemAlloc::kfree(c);
    MemAlloc::kfree(b);  // b + c
    EXPECT_EQ(block_at(header_of(b)), (Block{header_of(b), 256, false}));
    MemAlloc::kfree(a);  // a + (b + c), stops at the used guard
    EXPECT_EQ(blocks(), (std::vector<Block>{{HEAP, 384, false}, {HEAP + 384, 128, true}, {HEAP + 512, 3584, false}}));
    (void)guard;
}

TEST_F(HeapTest, GrowsByTwoPagesFor5000Bytes) {
    void* p = MemAlloc::kmalloc(5000);  // need 5024: two pages, placed in the new block
    EXPECT_EQ(address_of(p), HEAP + 0x1000 + 16);
    EXPECT_EQ(MemAlloc::get_kernel_heap(), HEAP + 0x3000);
    EXPECT_EQ(blocks(), (std::vector<Block>{{HEAP, 4096, false},  // not merged with the new block
                                            {HEAP + 0x1000, 5024, true},
                                            {HEAP + 0x1000 + 5024, 8192 - 5024, false}}));
    EXPECT_EQ(MemAlloc::get_kernel_heap_used(), 5024ul);
    auto calls = fake::vmm_add_calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].virtual_address, HEAP + 0x1000);
    EXPECT_EQ(calls[2].virtual_address, HEAP + 0x2000);
    EXPECT_EQ(calls[1].flags, 2);
    EXPECT_EQ(calls[2].flags, 2);
    std::memset(p, 0x5A, 5000);

    // The free space is used again without growing.
    void* q = MemAlloc::kmalloc(3000);
    EXPECT_EQ(address_of(q), HEAP + 16);
    MemAlloc::kfree(p);
    void* r = MemAlloc::kmalloc(8000);
    EXPECT_EQ(address_of(r), HEAP + 0x1000 + 16);
    EXPECT_EQ(MemAlloc::get_kernel_heap(), HEAP + 0x3000);
}

TEST_F(HeapTest, KsbrkPage) {
    EXPECT_EQ(MemAlloc::ksbrk_page(0), mem::HEAP_GROW_FAILED);
    EXPECT_EQ(MemAlloc::ksbrk_page(-1), mem::HEAP_GROW_FAILED);
    EXPECT_EQ(MemAlloc::ksbrk_page(0x3E000), mem::HEAP_GROW_FAILED);  // more than remains below 1 GiB
    EXPECT_EQ(MemAlloc::get_kernel_heap(), HEAP + 0x1000);
    EXPECT_EQ(fake::vmm_add_calls().size(), 1u);

    EXPECT_EQ(MemAlloc::ksbrk_page(3), HEAP + 0x1000);
    EXPECT_EQ(MemAlloc::get_kernel_heap(), HEAP + 0x4000);
    EXPECT_EQ(block_at(HEAP + 0x1000), (Block{HEAP + 0x1000, 3 * 4096, false}));
    EXPECT_EQ(word(HEAP + 0x1000 + 4), 0ul);
}

TEST_F(HeapTest, ZeroAndOversizedRequestsGetNull) {
    const unsigned long frames = fake::frames_in_use();
    EXPECT_EQ(MemAlloc::try_kmalloc(0), nullptr);
    EXPECT_EQ(MemAlloc::kmalloc(0), nullptr);
    const unsigned long sizes[] = {0xFFFFFFE1, 0xFFFFFFFF,
                                   0xFFFFFFE0,               // allowed size, but beyond 1 GiB
                                   0x40000000 - HEAP - 0x1000 - 15};  // one byte more than fits
    for (unsigned long size : sizes) {
        SCOPED_TRACE(size);
        EXPECT_EQ(MemAlloc::try_kmalloc(size), nullptr);
    }
    EXPECT_EQ(MemAlloc::get_kernel_heap(), HEAP + 0x1000);
    EXPECT_EQ(MemAlloc::get_kernel_heap_used(), 0ul);
    EXPECT_EQ(fake::frames_in_use(), frames);
    EXPECT_EQ(fake::vmm_add_calls().size(), 1u);
    MemAlloc::kfree(nullptr);
    EXPECT_EQ(blocks(), (std::vector<Block>{{HEAP, 4096, false}}));
}

TEST_F(HeapTest, NoHeapBeforeInitialize) {
    mem::kernel_heap = 0;
    EXPECT_EQ(MemAlloc::try_kmalloc(16), nullptr);
    EXPECT_EQ(MemAlloc::ksbrk_page(1), mem::HEAP_GROW_FAILED);
    EXPECT_EQ(fake::vmm_add_calls().size(), 1u);
}

TEST_F(HeapTest, ExhaustionUndoesThePartialGrowth) {
    fake::set_free_frames(2);
    const unsigned long frames = fake::frames_in_use();
    EXPECT_EQ(MemAlloc::try_kmalloc(3 * 4096), nullptr);  // four pages needed, two available
    EXPECT_EQ(MemAlloc::get_kernel_heap(), HEAP + 0x1000);
    EXPECT_EQ(fake::vmm_mappings().size(), 1u);
    EXPECT_EQ(fake::frames_in_use(), frames);
    EXPECT_EQ(mem::Vmm().get_free_page_count(), 2ul);
    EXPECT_EQ(blocks(), (std::vector<Block>{{HEAP, 4096, false}}));
    EXPECT_EQ(MemAlloc::get_kernel_heap_used(), 0ul);

    // What does fit still works, with the frames that were given back.
    EXPECT_NE(MemAlloc::try_kmalloc(4000), nullptr);
    void* p = MemAlloc::try_kmalloc(5000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MemAlloc::get_kernel_heap(), HEAP + 0x3000);
    EXPECT_EQ(MemAlloc::try_kmalloc(5000), nullptr);
}

// The first page of each 4 MiB region needs a frame for its page table too. When
// the page's own frame was the last one, that is exhaustion as well: null, and
// the heap is as it was (the page mapped before it in the same growth undone).
TEST_F(HeapTest, ExhaustionByAPageTableIsNotAMappingConflict) {
    fake::reset_vmm(2 + 1022 + 2);
    MemAlloc::initialize();
    void* fill = MemAlloc::try_kmalloc(1022 * 4096 - 16);  // the break reaches 0x023FF000
    ASSERT_NE(fill, nullptr);
    ASSERT_EQ(MemAlloc::get_kernel_heap(), HEAP + 0x3FF000);
    const unsigned long frames = fake::frames_in_use();
    const unsigned long used = MemAlloc::get_kernel_heap_used();

    EXPECT_EQ(MemAlloc::try_kmalloc(5000), nullptr);  // 0x023FF000 fits, 0x02400000 needs a table
    EXPECT_EQ(MemAlloc::get_kernel_heap(), HEAP + 0x3FF000);
    EXPECT_EQ(fake::frames_in_use(), frames);
    EXPECT_EQ(fake::vmm_mappings().size(), 1u + 1022);
    EXPECT_EQ(mem::Vmm().get_free_page_count(), 2ul);
    EXPECT_EQ(MemAlloc::get_kernel_heap_used(), used);

    fake::set_free_frames(3);
    EXPECT_NE(MemAlloc::try_kmalloc(5000), nullptr);
    EXPECT_EQ(MemAlloc::get_kernel_heap(), HEAP + 0x401000);
}

// Random allocations and frees keep the blocks tiling the heap, the used count
// equal to the used blocks, and every payload intact.
TEST_F(HeapTest, RandomWorkloadKeepsTheInvariants) {
    struct Live {
        unsigned char* pointer;
        unsigned long size;
        unsigned char fill;
    };
    std::vector<Live> live;
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int step = 0; step < 600; ++step) {
        if (live.empty() || next() % 3 != 0) {
            unsigned long size = 1 + next() % (next() % 8 == 0 ? 9000 : 300);
            auto* p = static_cast<unsigned char*>(MemAlloc::kmalloc(size));
            ASSERT_EQ(address_of(p) % 16, 0ul);
            unsigned char fill = static_cast<unsigned char>(next());
            std::memset(p, fill, size);
            live.push_back({p, size, fill});
        } else {
            size_t index = next() % live.size();
            Live victim = live[index];
            for (unsigned long i = 0; i < victim.size; ++i) {
                ASSERT_EQ(victim.pointer[i], victim.fill) << "step " << step;
            }
            MemAlloc::kfree(victim.pointer);
            live.erase(live.begin() + static_cast<long>(index));
        }
        unsigned long used = 0;
        for (const Block& b : blocks()) used += b.used ? b.size : 0;
        ASSERT_EQ(used, MemAlloc::get_kernel_heap_used()) << "step " << step;
    }
    for (const Live& l : live) MemAlloc::kfree(l.pointer);
    EXPECT_EQ(MemAlloc::get_kernel_heap_used(), 0ul);
}

// Growth maps all its pages inside one mapping batch: one TLB shoot-down per growth.
TEST_F(HeapTest, GrowthSendsOneShootDown) {
    unsigned long apic_registers[1024] = {};
    constexpr unsigned long ICR_LOW = 0x300 / 4;
    fake::become_cpu(1, 5);
    fake::become_cpu(0, 0);
    smp::online[0] = smp::online[1] = 1;
    smp::cpu_count = 2;
    smp::processors_released = 1;
    smp::lapic = apic_registers;
    unsigned long interrupts = 0;
    fake::set_pause_hook([&] {
        if (apic_registers[ICR_LOW] != smp::TLB_VECTOR) return;
        apic_registers[ICR_LOW] = 0;
        ++interrupts;
        fake::become_cpu(1, 5);
        smp::handle_tlb_interrupt();
        fake::become_cpu(0, 0);
    });
    smp::kernel_enter();

    // Without a batch each mapping of the fake costs a shoot-down.
    mem::Vmm vmm;
    mem::VirtualAddress spare(0x03000000);
    mem::PhysicalAddress frame(vmm.acquire_page_frame_4k());
    ASSERT_TRUE(vmm.add_page_to_pd(spare, frame, 2));
    EXPECT_EQ(interrupts, 1ul);

    interrupts = 0;
    ASSERT_NE(MemAlloc::kmalloc(4 * 4096), nullptr);  // five pages
    EXPECT_EQ(MemAlloc::get_kernel_heap(), HEAP + 0x6000);
    EXPECT_EQ(interrupts, 1ul);
    smp::kernel_leave();
    smp::lapic = nullptr;
}

TEST_F(HeapTest, GrowthAfterReleaseRequiresTheKernelLock) {
    smp::processors_released = 1;
    EXPECT_DEATH(MemAlloc::kmalloc(5000), "SMP: mapping batch requires kernel lock");
}

enum class Damage { ZeroSize, TinySize, PastTheBreak, ShortOfTheBreak };

void damage(unsigned long block, Damage how) {
    unsigned long used = word(block) & 0x80000000;
    switch (how) {
    case Damage::ZeroSize: word(block) = used | 0; break;
    // 8 bytes, with the rest of the block made to look like a block of its own.
    case Damage::TinySize: {
        unsigned long size = word(block) & 0x7FFFFFFF;
        word(block) = used | 8;
        word(block + 8) = used | (size - 8);
        break;
    }
    case Damage::PastTheBreak: word(block) = used | (mem::kernel_heap - block + 16); break;
    // Fits, but leaves a next "block" of 8 bytes before the break.
    case Damage::ShortOfTheBreak: word(block) = used | (mem::kernel_heap - block - 8); break;
    }
}

TEST_F(HeapTest, CorruptHeadersPanic) {
    for (Damage how : {Damage::ZeroSize, Damage::TinySize, Damage::PastTheBreak, Damage::ShortOfTheBreak}) {
        SCOPED_TRACE(static_cast<int>(how));
        EXPECT_DEATH(
            {
                void* a = MemAlloc::kmalloc(100);
                MemAlloc::kmalloc(100);
                damage(header_of(a), how);
                MemAlloc::kmalloc(100);
            },
            "\\[kernel::panic\\]=kmalloc\\(\\): corrupt heap block");
        EXPECT_DEATH(
            {
                void* a = MemAlloc::kmalloc(100);
                void* b = MemAlloc::kmalloc(100);
                damage(header_of(a), how);
                MemAlloc::kfree(b);
            },
            "\\[kernel::panic\\]=kfree\\(\\): corrupt heap block");
        EXPECT_DEATH(
            {
                void* a = MemAlloc::kmalloc(100);
                void* b = MemAlloc::kmalloc(100);
                MemAlloc::kmalloc(100);
                MemAlloc::kfree(b);
                damage(header_of(b), how);  // the free block after a
                MemAlloc::kfree(a);
            },
            "\\[kernel::panic\\]=kfree\\(\\): corrupt adjacent heap block");
    }
}

TEST_F(HeapTest, BadFreesPanic) {
    EXPECT_DEATH(
        {
            void* a = MemAlloc::kmalloc(100);
            MemAlloc::kfree(a);
            MemAlloc::kfree(a);
        },
        "\\[kernel::panic\\]=kfree\\(\\): block was already freed");
    int on_stack = 0;
    void* inside = static_cast<char*>(MemAlloc::kmalloc(100)) + 16;
    void* not_allocations[] = {inside, &on_stack, reinterpret_cast<void*>(HEAP),
                               reinterpret_cast<void*>(HEAP + 0x1000 + 16)};
    for (void* pointer : not_allocations) {
        SCOPED_TRACE(pointer);
        EXPECT_DEATH(MemAlloc::kfree(pointer), "\\[kernel::panic\\]=kfree\\(\\): pointer is not an allocation");
    }
}

TEST_F(HeapTest, ExhaustionAndMappingConflictsPanic) {
    EXPECT_DEATH(
        {
            fake::set_free_frames(1);
            MemAlloc::kmalloc(5000);
        },
        "\\[kernel::panic\\]=kmalloc\\(\\): no memory left for kernel heap");
    EXPECT_DEATH(MemAlloc::kmalloc(0xFFFFFFE1), "\\[kernel::panic\\]=kmalloc\\(\\): no memory left for kernel heap");
    EXPECT_DEATH(
        {
            fake::mark_page_taken(HEAP + 0x2000);
            MemAlloc::kmalloc(5000);
        },
        "\\[kernel::panic\\]=ksbrk_page\\(\\): virtual page is already mapped");
    for (unsigned long frames : {0ul, 1ul}) {  // one frame: the page table takes it
        SCOPED_TRACE(frames);
        EXPECT_DEATH(
            {
                fake::reset_vmm(frames);
                MemAlloc::initialize();
            },
            "\\[kernel::panic\\]=MemAlloc::initialize\\(\\): could not map initial heap page");
    }
}

}  // namespace
