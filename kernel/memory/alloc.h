// The kernel heap: a first-fit list of blocks laid end to end from 32 MiB,
// grown a page at a time up to the 1 GiB end of kernel space. Every block has
// a 16-byte header (size with the used flag in bit 31, then a zero word), so
// payloads are 16-byte aligned. Every operation walks the blocks from the
// start and checks each header; an inconsistency is a panic. Freed blocks
// merge with the free blocks after them. Pages are never given back.
//
// No lock here: callers hold the kernel lock.
#pragma once

namespace mem {

constexpr unsigned long KERNEL_HEAP_START = 0x02000000;
constexpr unsigned long KERNEL_HEAP_LIMIT = 0x40000000;  // exclusive
constexpr unsigned long HEAP_HEADER_SIZE = 16;
constexpr unsigned long HEAP_BLOCK_USED = 0x80000000;    // bit 31 of a header's first word
constexpr unsigned long HEAP_SIZE_MASK = 0x7FFFFFFF;
constexpr unsigned long HEAP_MAX_REQUEST = 0xFFFFFFE0;   // larger requests get null
constexpr unsigned long HEAP_GROW_FAILED = 0xFFFFFFFF;   // ksbrk_page: no growth

// The heap break: first virtual address not mapped for the heap; 0 = no heap.
extern unsigned long kernel_heap;
// Sum of the sizes (headers included) of all blocks in use.
extern unsigned long kernel_heap_used;

// The allocator has no data members; use a temporary or the static members.
class MemAlloc {
public:
    // Starts the heap at 0x02000000 with one free page; panics if that page
    // cannot be mapped. Called at the end of paging initialisation.
    static void initialize();
    // Maps `count` fresh pages at the break (one TLB shoot-down batch) and makes
    // them one free block; its address, or 0xFFFFFFFF (nothing changed) when
    // count <= 0, there is no heap, the 1 GiB limit is in the way or frames run
    // out.
    static unsigned long ksbrk_page(int count);
    // A 16-byte aligned block of at least `size` bytes, or null when size is 0,
    // larger than 0xFFFFFFE0 or memory is exhausted.
    static void* try_kmalloc(unsigned long size);
    // As try_kmalloc, but exhaustion panics; null only for size 0.
    static void* kmalloc(unsigned long size);
    // Frees a block returned by the allocation calls; null is ignored. Any other
    // pointer, or a second free, panics.
    static void kfree(void* pointer);
    // Bytes in use, headers included.
    static unsigned long get_kernel_heap_used();
    // The heap break.
    static unsigned long get_kernel_heap();
};

}  // namespace mem
