// The user heap: first fit over the sorted block table of the caller's
// space, pages mapped in one batch per allocation and unmapped with the last
// block that touches them.
#include "task/user_heap.h"

#include "abi/errors.h"
#include "lib/mem.h"
#include "smp/smp.h"
#include "task/address_space.h"
#include "task/process.h"
#include "task/thread.h"

namespace kernel {

namespace {

constexpr unsigned long HEAP_GRANULE = 16;
constexpr unsigned long HEAP_MAX_ALIGNMENT = 0x100000;
constexpr unsigned long HEAP_LAST_ADDRESS = USER_HEAP_ADDRESS + USER_HEAP_BYTES - 1;

// Rounds up by masking, which works only when the alignment is a power of two: align_up(20, 16) is
// 35 & ~15 = 32. The allocator therefore rejects other alignments before it gets here.
unsigned long align_up(unsigned long value, unsigned long alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

}  // namespace

int user_mode_heap_alloc(unsigned long size, unsigned long alignment) {
    UserProcessSpace* space = process_caller_space();
    if (!space) return ERROR_INVALID_ARGUMENT;
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > HEAP_MAX_ALIGNMENT)
        return ERROR_INVALID_ARGUMENT;
    if (size > USER_HEAP_BYTES || space->heap_allocation_count >= USER_HEAP_ALLOCATION_COUNT)
        return ERROR_NO_MEMORY;

    if (alignment < HEAP_GRANULE) alignment = HEAP_GRANULE;
    size = size == 0 ? HEAP_GRANULE : align_up(size, HEAP_GRANULE);

    // First fit over the entries sorted by offset.
    UserProcessSpace::HeapAllocation* entries = space->heap_allocations;
    unsigned long count = space->heap_allocation_count;
    unsigned long cursor = 0;
    unsigned long position = count;
    // The cursor holds the end of the previous block. With blocks at 0 (size 32) and 64 (size 16),
    // a 32-byte request reaches i = 1 with cursor 32, fits exactly and takes position 1. If no gap
    // fits, position stays at count and the block goes behind the last one.
    for (unsigned long i = 0; i < count; ++i) {
        cursor = align_up(cursor, alignment);
        if (entries[i].offset >= cursor && entries[i].offset - cursor >= size) {
            position = i;
            break;
        }
        cursor = entries[i].offset + entries[i].size;
    }
    cursor = align_up(cursor, alignment);
    // The first comparison guards the second: once alignment has pushed the cursor past the
    // window, the unsigned subtraction would wrap to a huge value.
    if (cursor > USER_HEAP_BYTES || USER_HEAP_BYTES - cursor < size) return ERROR_NO_MEMORY;

    unsigned long first = cursor / USER_PAGE_BYTES;
    unsigned long last = (cursor + size - 1) / USER_PAGE_BYTES;
    {
        smp::NewMappingBatch batch;
        for (unsigned long page = first; page <= last; ++page) {
            if (space->heap_page_refs[page] != 0) continue;
            if (map_user_page(space, USER_HEAP_ADDRESS + page * USER_PAGE_BYTES, USER_PAGE_FLAGS, nullptr)) continue;
            // Reference counts are raised only after the whole range is mapped, so here a zero
            // count marks exactly the pages this call mapped. Pages shared with neighbouring
            // blocks stay.
            for (unsigned long undo = first; undo < page; ++undo) {
                if (space->heap_page_refs[undo] == 0) unmap_user_page(space, USER_HEAP_ADDRESS + undo * USER_PAGE_BYTES);
            }
            return ERROR_NO_MEMORY;
        }
    }
    for (unsigned long page = first; page <= last; ++page) ++space->heap_page_refs[page];

    for (unsigned long i = count; i > position; --i) entries[i] = entries[i - 1];
    entries[position] = {cursor, size};
    ++space->heap_allocation_count;

    // A page shared with other blocks was not mapped anew and may still hold bytes of a freed
    // block, so the block itself is cleared.
    memset(reinterpret_cast<void*>(USER_HEAP_ADDRESS + cursor), 0, size);
    return static_cast<int>(USER_HEAP_ADDRESS + cursor);
}

int user_mode_heap_free(unsigned long address) {
    UserProcessSpace* space = process_caller_space();
    if (!space) return ERROR_INVALID_ARGUMENT;
    if (address == 0) return 0;
    if (address < USER_HEAP_ADDRESS || address > HEAP_LAST_ADDRESS) return ERROR_BAD_ADDRESS;

    UserProcessSpace::HeapAllocation* entries = space->heap_allocations;
    unsigned long count = space->heap_allocation_count;
    unsigned long offset = address - USER_HEAP_ADDRESS;
    unsigned long index = 0;
    while (index < count && entries[index].offset != offset) ++index;
    if (index == count) return ERROR_INVALID_ARGUMENT;

    unsigned long first = offset / USER_PAGE_BYTES;
    // The last byte decides the last page: a block at offset 4080 of size 32 ends at byte 4111 and
    // touches pages 0 and 1.
    unsigned long last = (offset + entries[index].size - 1) / USER_PAGE_BYTES;
    // The pages are gone for every thread of the process when the call
    // returns: the batch ends with one remote TLB round for all of them.
    smp::NewMappingBatch batch;
    for (unsigned long page = first; page <= last; ++page) {
        if (--space->heap_page_refs[page] == 0) unmap_user_page(space, USER_HEAP_ADDRESS + page * USER_PAGE_BYTES);
    }
    // Moving the later entries down keeps the table sorted by offset, which the first-fit search
    // relies on.
    for (unsigned long i = index; i + 1 < count; ++i) entries[i] = entries[i + 1];
    --space->heap_allocation_count;
    return 0;
}

}  // namespace kernel
