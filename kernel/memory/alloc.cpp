// The kernel heap (see alloc.h): block walking, first-fit allocation with
// splitting, free with forward merging, and growth by whole pages.
#include "memory/alloc.h"

#include "lib/panic.h"
#include "memory/vmm.h"
#include "smp/smp.h"

namespace mem {

unsigned long kernel_heap = 0;
unsigned long kernel_heap_used = 0;

namespace {

Vmm vm;

// A header's first word: size in bits 0..30, used flag in bit 31.
inline volatile unsigned long* header(unsigned long block) {
    return reinterpret_cast<volatile unsigned long*>(block);
}
inline unsigned long block_size(unsigned long block) { return header(block)[0] & HEAP_SIZE_MASK; }
inline bool block_used(unsigned long block) { return (header(block)[0] & HEAP_BLOCK_USED) != 0; }

inline void write_header(unsigned long block, unsigned long size, bool used) {
    header(block)[0] = (size & HEAP_SIZE_MASK) | (used ? HEAP_BLOCK_USED : 0);
    header(block)[1] = 0;
}

// Whether a header at `block` (below the break) describes a block that fits.
inline bool block_size_sane(unsigned long block) {
    unsigned long size = block_size(block);
    return size >= HEAP_HEADER_SIZE && size <= kernel_heap - block;
}

inline unsigned long pages_left() { return (KERNEL_HEAP_LIMIT - kernel_heap) / PAGE_SIZE; }

// Unmaps the pages from `old_break` to the break, newest first, releases their
// frames and puts the break back.
void undo_growth(unsigned long old_break) {
    while (kernel_heap > old_break) {
        kernel_heap -= PAGE_SIZE;
        VirtualAddress page(kernel_heap);
        unsigned long frame = 0;
        if (vm.remove_page_from_pd(page, &frame)) vm.release_page_frame_4k(frame);
    }
}

}  // namespace

void MemAlloc::initialize() {
    kernel_heap = KERNEL_HEAP_START;
    kernel_heap_used = 0;
    if (ksbrk_page(1) == HEAP_GROW_FAILED) {
        lib::panic("MemAlloc::initialize(): could not map initial heap page");
    }
}

unsigned long MemAlloc::ksbrk_page(int count) {
    if (count <= 0 || kernel_heap == 0) return HEAP_GROW_FAILED;
    if (pages_left() < static_cast<unsigned long>(count)) return HEAP_GROW_FAILED;

    kernel::smp::NewMappingBatch batch;
    const unsigned long old_break = kernel_heap;
    for (int i = 0; i < count; ++i) {
        unsigned long frame = vm.acquire_page_frame_4k();
        if (frame == NO_FRAME) {
            undo_growth(old_break);
            return HEAP_GROW_FAILED;
        }
        VirtualAddress page(kernel_heap);
        PhysicalAddress physical(frame);
        if (!vm.add_page_to_pd(page, physical, PAGE_WRITABLE)) {
            // With no frame left the refusal came from the page table that this
            // page needed: that is exhaustion, not a mapping conflict.
            bool out_of_frames = vm.get_free_page_count() == 0;
            vm.release_page_frame_4k(frame);
            if (!out_of_frames) lib::panic("ksbrk_page(): virtual page is already mapped");
            undo_growth(old_break);
            return HEAP_GROW_FAILED;
        }
        kernel_heap += PAGE_SIZE;
    }
    write_header(old_break, static_cast<unsigned long>(count) * PAGE_SIZE, false);
    return old_break;
}

void* MemAlloc::try_kmalloc(unsigned long size) {
    if (size == 0 || kernel_heap == 0 || size > HEAP_MAX_REQUEST) return nullptr;
    const unsigned long need = (size + HEAP_HEADER_SIZE + 15) & ~15ul;  // no overflow: size <= 0xFFFFFFE0

    unsigned long block = KERNEL_HEAP_START;
    for (;;) {
        if (block == kernel_heap) {
            unsigned long pages = need / PAGE_SIZE + ((need % PAGE_SIZE) != 0 ? 1 : 0);
            if (pages > pages_left()) return nullptr;
            if (ksbrk_page(static_cast<int>(pages)) == HEAP_GROW_FAILED) return nullptr;
            continue;  // the same address now holds the new free block
        }
        if (block >= kernel_heap || kernel_heap - block < HEAP_HEADER_SIZE || !block_size_sane(block)) {
            lib::panic("kmalloc(): corrupt heap block");
        }
        unsigned long current = block_size(block);
        if (block_used(block) || current < need) {
            block += current;
            continue;
        }
        if (current - need >= HEAP_HEADER_SIZE) {
            write_header(block + need, current - need, false);
            current = need;
        }
        header(block)[0] = current | HEAP_BLOCK_USED;
        kernel_heap_used += current;
        return reinterpret_cast<void*>(block + HEAP_HEADER_SIZE);
    }
}

void* MemAlloc::kmalloc(unsigned long size) {
    void* pointer = try_kmalloc(size);
    if (pointer == nullptr && size != 0) lib::panic("kmalloc(): no memory left for kernel heap");
    return pointer;
}

void MemAlloc::kfree(void* pointer) {
    if (pointer == nullptr) return;
    const unsigned long target = reinterpret_cast<unsigned long>(pointer);

    for (unsigned long block = KERNEL_HEAP_START; block < kernel_heap; block += block_size(block)) {
        if (!block_size_sane(block)) lib::panic("kfree(): corrupt heap block");
        if (target != block + HEAP_HEADER_SIZE) continue;

        if (!block_used(block)) lib::panic("kfree(): block was already freed");
        unsigned long size = block_size(block);
        kernel_heap_used -= size;
        while (block + size != kernel_heap) {
            unsigned long next = block + size;
            if (!block_size_sane(next)) lib::panic("kfree(): corrupt adjacent heap block");
            if (block_used(next)) break;
            size += block_size(next);
        }
        header(block)[0] = size;  // free
        return;
    }
    lib::panic("kfree(): pointer is not an allocation");
}

unsigned long MemAlloc::get_kernel_heap_used() { return kernel_heap_used; }
unsigned long MemAlloc::get_kernel_heap() { return kernel_heap; }

}  // namespace mem
